// SPDX-License-Identifier: MIT
#pragma once
// The two file forms of a document: the XML form that is written and read,
// and the older tab-and-space text form that is only read.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "doc/Document.h"

namespace quellora {

// The number form of the XML file: at most three decimals, "." as decimal
// point whatever the locale, no trailing zeros (-1.23456 -> "-1.235").
std::string floatText(double value);
// "0x" and the colour's 32 bits in upper-case hexadecimal, at least 6 digits.
std::string colorText(std::int32_t color);
// "0x" followed by hexadecimal digits, or a decimal integer.
std::int32_t textToColor(std::string_view text);
// "True" or "False" in any letter case, or a number (non-zero is true).
bool textToBool(std::string_view text);

// The form a file's text is in: XML when its first line contains "xml".
FileForm detectFileForm(std::string_view text);

// The readers add what the text holds to Doc as it stands: filters are
// appended, the amplitude curve is replaced when the text has one. They throw
// on the first fault (WrongFormat, std::runtime_error) and leave Doc as far
// as they got, so a caller that must keep its document reads into a fresh one
// (Document::Open does).
void loadXMLtext(Document& doc, std::string_view text);
// The same through a tree of the whole text in memory, for every text the
// XML parser takes; loadXMLtext falls back to it for anything beyond the
// plain form the program writes. Both read alike.
void loadXMLtree(Document& doc, std::string_view text);
void loadXMLfile(Document& doc, const std::string& path);
void loadOldText(Document& doc, std::istream& f);
// Either form, chosen by detectFileForm.
FileForm loadDocumentText(Document& doc, std::string_view text);

// The whole content of a file; throws std::runtime_error with the system's
// error text.
std::string readWholeFile(const std::string& path);
// The whole content of an open descriptor (a pipe too), up to the size a
// document can have; throws std::runtime_error.
std::string readWholeDescriptor(int fd);

// The XML form of the document exactly as Save writes it (UTF-8, CR LF line
// ends, two spaces of indentation per level).
std::string documentXMLText(const Document& doc);

} // namespace quellora
