#pragma once
// The two file forms of a document: the XML form that is written and read,
// and the older tab-and-space text form that is only read.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "doc/dpDocument.h"

namespace quellora {

// The number form of the XML file: at most three decimals, "." as decimal
// point whatever the locale, no trailing zeros (-1.23456 -> "-1.235").
std::string FloatText(double Value);
// "0x" and the colour's 32 bits in upper-case hexadecimal, at least 6 digits.
std::string ColorText(std::int32_t Color);
// "0x" followed by hexadecimal digits, or a decimal integer.
std::int32_t TextToColor(std::string_view Text);
// "True" or "False" in any letter case, or a number (non-zero is true).
bool TextToBool(std::string_view Text);

// The form a file's text is in: XML when its first line contains "xml".
TdFileForm DetectFileForm(std::string_view Text);

// The readers add what the text holds to Doc as it stands: filters are
// appended, the amplitude curve is replaced when the text has one. They throw
// on the first fault (TdWrongFormat, std::runtime_error) and leave Doc as far
// as they got, so a caller that must keep its document reads into a fresh one
// (TdDocument::Open does).
void LoadXMLtext(TdDocument& Doc, std::string_view Text);
// The same through a tree of the whole text in memory, for every text the
// XML parser takes; LoadXMLtext falls back to it for anything beyond the
// plain form the program writes. Both read alike.
void LoadXMLtree(TdDocument& Doc, std::string_view Text);
void LoadXMLfile(TdDocument& Doc, const std::string& Path);
void LoadOldText(TdDocument& Doc, std::istream& F);
// Either form, chosen by DetectFileForm.
TdFileForm LoadDocumentText(TdDocument& Doc, std::string_view Text);

// The whole content of a file; throws std::runtime_error with the system's
// error text.
std::string ReadWholeFile(const std::string& Path);
// The whole content of an open descriptor (a pipe too), up to the size a
// document can have; throws std::runtime_error.
std::string ReadWholeDescriptor(int Fd);

// The XML form of the document exactly as Save writes it (UTF-8, CR LF line
// ends, two spaces of indentation per level).
std::string DocumentXMLText(const TdDocument& Doc);

} // namespace quellora
