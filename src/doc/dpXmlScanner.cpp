/*
 * Walks a text once as a small subset of XML and tells an optional handler of each element's start
 * and end. One position moves forward through the text, shared by all the scanning methods; the
 * first that meets something outside the subset returns false, which passes straight up and ends
 * the scan. Events go out during the walk, so a handler may have seen elements of a text that is
 * refused in the end. Text between tags is skipped and not reported.
 */
#include "doc/dpXmlScanner.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace quellora {

namespace {

bool IsSpace(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// ASCII only: a name with any other letter is refused.
bool IsNameStart(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || C == ':';
}

bool IsNameChar(char C) {
  return IsNameStart(C) || (C >= '0' && C <= '9') || C == '-' || C == '.';
}

bool EqualNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
    if (Lower(A[I]) != Lower(B[I]))
      return false;
  }
  return true;
}

// The caller keeps Code at or below 0x10FFFF, so four bytes are enough. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& Out, std::uint32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// Good for one Scan, since FPos is never set back. It keeps views of the text and the root name,
// which must outlive it.
class TScanner {
public:
  TScanner(std::string_view Text, std::string_view Root, TdXmlHandler* Handler)
      : FText(Text), FRoot(Root), FHandler(Handler) {}

  bool Scan() {
    // With no NUL in the text, the '\0' that Peek returns can only mean the end.
    if (std::memchr(FText.data(), '\0', FText.size()))
      return false;
    if (StartsWith("\xEF\xBB\xBF"))
      FPos += 3;
    // The blank after "<?xml" keeps a longer name such as "<?xml-stylesheet" from passing as a
    // declaration; that one is refused below, as '?' starts no name.
    if (StartsWith("<?xml") && IsSpace(Peek(5)) && !Declaration())
      return false;
    if (!Misc())
      return false;
    if (!(Peek() == '<' && IsNameStart(Peek(1))))
      return false;
    if (!Elements())
      return false;
    return Misc() && FPos == FText.size();
  }

private:
  char Peek(std::size_t Ahead = 0) const {
    return FPos + Ahead < FText.size() ? FText[FPos + Ahead] : '\0';
  }
  bool StartsWith(std::string_view S) const { return FText.substr(FPos, S.size()) == S; }
  bool SkipSpace() {
    const std::size_t Start = FPos;
    while (FPos < FText.size() && IsSpace(FText[FPos]))
      ++FPos;
    return FPos > Start;
  }
  bool Expect(char C) {
    if (Peek() != C)
      return false;
    ++FPos;
    return true;
  }
  bool Name(std::string_view& Out) {
    if (!IsNameStart(Peek()))
      return false;
    const std::size_t Start = FPos;
    while (FPos < FText.size() && IsNameChar(FText[FPos]))
      ++FPos;
    Out = FText.substr(Start, FPos - Start);
    return true;
  }

  // "<?xml ... ?>" at the very start; only UTF-8 (or no encoding) is plain.
  bool Declaration() {
    const std::size_t End = FText.find("?>", FPos);
    if (End == std::string_view::npos)
      return false;
    // The blank at offset 5 was checked by Scan, so End lies beyond it and the length cannot go
    // below zero.
    const std::string_view Body = FText.substr(FPos + 5, End - FPos - 5);
    FPos = End + 2;
    const std::size_t At = Body.find("encoding");
    if (At == std::string_view::npos)
      return true;
    std::size_t I = At + 8;
    while (I < Body.size() && IsSpace(Body[I]))
      ++I;
    if (I >= Body.size() || Body[I] != '=')
      return false;
    ++I;
    while (I < Body.size() && IsSpace(Body[I]))
      ++I;
    if (I >= Body.size() || (Body[I] != '"' && Body[I] != '\''))
      return false;
    const std::size_t Close = Body.find(Body[I], I + 1);
    return Close != std::string_view::npos &&
           EqualNoCase(Body.substr(I + 1, Close - I - 1), "utf-8");
  }

  bool Comment() {
    // Searching behind the opening four characters keeps "<!-->" from closing itself with its own
    // dashes.
    const std::size_t End = FText.find("-->", FPos + 4);
    if (End == std::string_view::npos)
      return false;
    FPos = End + 3;
    return true;
  }

  // Blanks and comments, outside the root element.
  bool Misc() {
    for (;;) {
      SkipSpace();
      if (!StartsWith("<!--"))
        return true;
      if (!Comment())
        return false;
    }
  }

  // "&...;" at FPos inside an attribute value.
  bool Reference(std::string& Out) {
    // The semicolon is part of each name, so "&lt" without it does not match. What is appended is
    // not scanned again: "&amp;lt;" yields the text "&lt;".
    static constexpr std::pair<std::string_view, char> Named[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto& [Text, Char] : Named)
      if (StartsWith(Text)) {
        Out += Char;
        FPos += Text.size();
        return true;
      }
    if (Peek(1) != '#')
      return false;
    FPos += 2;
    const bool Hex = Peek() == 'x';
    if (Hex)
      ++FPos;
    std::uint32_t Code = 0;
    std::size_t Digits = 0;
    for (;; ++FPos, ++Digits) {
      const char C = Peek();
      int Digit;
      if (C >= '0' && C <= '9')
        Digit = C - '0';
      else if (Hex && C >= 'a' && C <= 'f')
        Digit = C - 'a' + 10;
      else if (Hex && C >= 'A' && C <= 'F')
        Digit = C - 'A' + 10;
      else
        break;
      Code = Code * (Hex ? 16 : 10) + static_cast<std::uint32_t>(Digit);
      // Checked at every digit, so Code never grows past 32 bits however long the number is.
      // "&#x41;" runs through 4 to 65, the letter A.
      if (Code > 0x10FFFF)
        return false;
    }
    // NUL and the surrogate halves are not characters XML allows, even when written as numbers.
    if (Digits == 0 || !Expect(';') || Code == 0 || (Code >= 0xD800 && Code <= 0xDFFF))
      return false;
    AppendUtf8(Out, Code);
    return true;
  }

  // Copies runs of ordinary characters in one go and stops only at those needing treatment. A raw
  // line end turns into a space, but one written as "&#10;" stays a line end, because Reference
  // appends it directly.
  bool AttributeValue(std::string& Out) {
    const char Quote = Peek();
    if (Quote != '"' && Quote != '\'')
      return false;
    ++FPos;
    Out.clear();
    for (;;) {
      const std::size_t Start = FPos;
      while (FPos < FText.size()) {
        const char C = FText[FPos];
        if (C == Quote || C == '&' || C == '<' || C == '\t' || C == '\r' || C == '\n')
          break;
        ++FPos;
      }
      Out.append(FText.substr(Start, FPos - Start));
      if (FPos >= FText.size() || Peek() == '<')
        return false;
      const char C = Peek();
      if (C == Quote) {
        ++FPos;
        return true;
      }
      if (C == '&') {
        if (!Reference(Out))
          return false;
        continue;
      }
      // Tabs and line ends become spaces, CR LF a single one.
      Out += ' ';
      ++FPos;
      if (C == '\r' && Peek() == '\n')
        ++FPos;
    }
  }

  // "<name attributes>" or "<name attributes/>" at FPos; Empty tells which.
  bool StartTag(std::string_view& Tag, bool& Empty) {
    ++FPos;
    if (!Name(Tag))
      return false;
    std::size_t Count = 0;
    for (;;) {
      const bool Spaced = SkipSpace();
      if (Peek() == '>') {
        ++FPos;
        Empty = false;
        break;
      }
      if (Peek() == '/') {
        if (Peek(1) != '>')
          return false;
        FPos += 2;
        Empty = true;
        break;
      }
      // Attributes must be set apart by blanks: a="1"b="2" is refused at the b.
      if (!Spaced)
        return false;
      // The entries are reused from tag to tag and grow only to the largest number met; Count, not
      // the vector's size, tells how many belong to this tag.
      if (Count == FAttributes.size())
        FAttributes.emplace_back();
      TdXmlAttribute& Attribute = FAttributes[Count];
      if (!Name(Attribute.Name))
        return false;
      SkipSpace();
      if (!Expect('='))
        return false;
      SkipSpace();
      if (!AttributeValue(Attribute.Value))
        return false;
      ++Count;
    }
    // Called once the whole tag has been read. The next tag overwrites the attributes, so a
    // handler must copy any value it wants to keep.
    if (FHandler)
      FHandler->StartElement(Tag, std::span<const TdXmlAttribute>(FAttributes.data(), Count));
    return true;
  }

  bool EndTag(std::string_view Open) {
    FPos += 2;
    std::string_view Tag;
    if (!Name(Tag) || Tag != Open)
      return false;
    SkipSpace();
    if (!Expect('>'))
      return false;
    if (FHandler)
      FHandler->EndElement();
    return true;
  }

  // The root element and everything inside it, without recursion, so that
  // no nesting depth can exhaust the stack.
  bool Elements() {
    // Names of the elements not yet closed, innermost last. For "<a><b/></a>" it holds a
    // throughout, as b is closed at once, and the scan ends when "</a>" empties it.
    std::vector<std::string_view> Open;
    std::string_view Tag;
    bool Empty = false;
    // The name is compared after StartTag has run, so a handler has already been told of a root
    // that is then refused.
    if (!StartTag(Tag, Empty) || Tag != FRoot)
      return false;
    if (Empty) {
      if (FHandler)
        FHandler->EndElement();
      return true;
    }
    Open.push_back(Tag);
    while (!Open.empty()) {
      const std::size_t Next = FText.find('<', FPos);
      if (Next == std::string_view::npos)
        return false;
      FPos = Next;
      if (Peek(1) == '/') {
        if (!EndTag(Open.back()))
          return false;
        Open.pop_back();
      } else if (StartsWith("<!--")) {
        if (!Comment())
          return false;
      } else if (IsNameStart(Peek(1))) {
        if (!StartTag(Tag, Empty))
          return false;
        // An empty element gets its end at once, so the handler sees one end for each start in an
        // accepted text.
        if (Empty) {
          if (FHandler)
            FHandler->EndElement();
        } else {
          Open.push_back(Tag);
        }
      } else {
        // CDATA sections, processing instructions and a stray '<' end up here and refuse the text.
        return false;
      }
    }
    return true;
  }

  std::string_view FText;
  std::string_view FRoot;
  TdXmlHandler* FHandler;
  std::size_t FPos = 0;
  std::vector<TdXmlAttribute> FAttributes;
};

} // namespace

// Without a handler this only checks whether the text fits the subset and has the root asked for.
bool ScanPlainXml(std::string_view Text, std::string_view Root, TdXmlHandler* Handler) {
  return TScanner(Text, Root, Handler).Scan();
}

} // namespace quellora
