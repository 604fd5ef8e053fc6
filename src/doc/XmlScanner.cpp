// SPDX-License-Identifier: MIT
#include "doc/XmlScanner.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace quellora {

namespace {

// Checks XML text in one forward pass and passes its tags to an optional handler, without building
// a tree. The scan takes the prologue, then the root element with all it contains, then trailing
// blanks and comments, and must end exactly at the end of the text. The parsing methods share one
// position that moves only forwards; a false from any of them ends the whole scan. Names are views
// into the text, while attribute values are decoded into strings reused from tag to tag.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Folds ASCII letters only, independent of the locale.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// The caller has ruled out surrogates and codes above 0x10FFFF, so four bytes suffice. 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Serves a single scan, since the position is never reset. It keeps views of the text and the root
// name, so both must outlive it.
class Scanner {
public:
  Scanner(std::string_view text, std::string_view root, XmlHandler* handler)
      : m_text(text), m_root(root), m_handler(handler) {}

  bool scan() {
    // With NUL refused here, the '\0' that peek returns past the end can't be mistaken for a
    // character of the text.
    if (std::memchr(m_text.data(), '\0', m_text.size()))
      return false;
    if (startsWith("\xEF\xBB\xBF"))
      m_pos += 3;
    // The blank after "<?xml" tells a declaration from an instruction whose name merely begins so;
    // the latter is refused at the root check below.
    if (startsWith("<?xml") && isSpace(peek(5)) && !declaration())
      return false;
    if (!misc())
      return false;
    if (!(peek() == '<' && isNameStart(peek(1))))
      return false;
    if (!elements())
      return false;
    // A second root element or stray text after the first leaves the position short of the end,
    // which refuses the text.
    return misc() && m_pos == m_text.size();
  }

private:
  char peek(std::size_t ahead = 0) const {
    return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
  }
  // Near the end substr gives a shorter view, which compares unequal. The position never exceeds
  // the text's size, where substr would throw.
  bool startsWith(std::string_view s) const { return m_text.substr(m_pos, s.size()) == s; }
  // Tells whether any blank was there, which startTag needs between attributes.
  bool skipSpace() {
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
      ++m_pos;
    return m_pos > start;
  }
  bool expect(char c) {
    if (peek() != c)
      return false;
    ++m_pos;
    return true;
  }
  bool name(std::string_view& out) {
    if (!isNameStart(peek()))
      return false;
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
      ++m_pos;
    out = m_text.substr(start, m_pos - start);
    return true;
  }

  // "<?xml ... ?>" at the very start; only UTF-8 (or no encoding) is plain.
  bool declaration() {
    const std::size_t end = m_text.find("?>", m_pos);
    if (end == std::string_view::npos)
      return false;
    const std::string_view body = m_text.substr(m_pos + 5, end - m_pos - 5);
    m_pos = end + 2;
    const std::size_t at = body.find("encoding");
    if (at == std::string_view::npos)
      return true;
    std::size_t i = at + 8;
    while (i < body.size() && isSpace(body[i]))
      ++i;
    if (i >= body.size() || body[i] != '=')
      return false;
    ++i;
    while (i < body.size() && isSpace(body[i]))
      ++i;
    if (i >= body.size() || (body[i] != '"' && body[i] != '\''))
      return false;
    // The value ends at the same kind of quote that opened it; 'UTF-8' and "utf-8" both pass.
    const std::size_t close = body.find(body[i], i + 1);
    return close != std::string_view::npos &&
           equalNoCase(body.substr(i + 1, close - i - 1), "utf-8");
  }

  bool comment() {
    // The search starts behind "<!--", so the dashes of "<!-->" can't also serve as the comment's
    // end.
    const std::size_t end = m_text.find("-->", m_pos + 4);
    if (end == std::string_view::npos)
      return false;
    m_pos = end + 3;
    return true;
  }

  // Blanks and comments, outside the root element.
  bool misc() {
    for (;;) {
      skipSpace();
      if (!startsWith("<!--"))
        return true;
      if (!comment())
        return false;
    }
  }

  // "&...;" at m_pos inside an attribute value.
  bool reference(std::string& out) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto& [text, character] : named)
      if (startsWith(text)) {
        out += character;
        m_pos += text.size();
        return true;
      }
    // Any other named entity ends the scan here, as does a bare ampersand.
    if (peek(1) != '#')
      return false;
    m_pos += 2;
    // Only a small x marks hexadecimal: in "&#X41;" the X is no digit, so the reference has none
    // and is refused.
    const bool hex = peek() == 'x';
    if (hex)
      ++m_pos;
    std::uint32_t code = 0;
    std::size_t digits = 0;
    for (;; ++m_pos, ++digits) {
      const char c = peek();
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        break;
      // The limit is tested after every digit, so the product can't overflow 32 bits however many
      // digits follow. "&#65;" runs through 6 to 65, the letter A.
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      if (code > 0x10FFFF)
        return false;
    }
    if (digits == 0 || !expect(';') || code == 0 || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    appendUtf8(out, code);
    return true;
  }

  bool attributeValue(std::string& out) {
    const char quote = peek();
    if (quote != '"' && quote != '\'')
      return false;
    ++m_pos;
    out.clear();
    for (;;) {
      // Plain characters are appended as one run up to the next quote, ampersand, '<' or blank
      // that needs treatment.
      const std::size_t start = m_pos;
      while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c == quote || c == '&' || c == '<' || c == '\t' || c == '\r' || c == '\n')
          break;
        ++m_pos;
      }
      out.append(m_text.substr(start, m_pos - start));
      if (m_pos >= m_text.size() || peek() == '<')
        return false;
      const char c = peek();
      if (c == quote) {
        ++m_pos;
        return true;
      }
      // A decoded character goes straight to the value and is not looked at again: "&#10;" stays a
      // line feed, whereas a raw one becomes a space, and "&quot;" does not close the value.
      if (c == '&') {
        if (!reference(out))
          return false;
        continue;
      }
      // Tabs and line ends become spaces, CR LF a single one.
      out += ' ';
      ++m_pos;
      if (c == '\r' && peek() == '\n')
        ++m_pos;
    }
  }

  // "<name attributes>" or "<name attributes/>" at m_pos; Empty tells which.
  bool startTag(std::string_view& tag, bool& empty) {
    ++m_pos;
    if (!name(tag))
      return false;
    std::size_t count = 0;
    for (;;) {
      // The blank is demanded only once both tag ends are ruled out: <a/> passes, but two
      // attributes with nothing between them do not.
      const bool spaced = skipSpace();
      if (peek() == '>') {
        ++m_pos;
        empty = false;
        break;
      }
      if (peek() == '/') {
        if (peek(1) != '>')
          return false;
        m_pos += 2;
        empty = true;
        break;
      }
      if (!spaced)
        return false;
      // Slots are kept from earlier tags so that their strings can reuse memory. Those from count
      // onwards may hold old attributes.
      if (count == m_attributes.size())
        m_attributes.emplace_back();
      XmlAttribute& attribute = m_attributes[count];
      if (!name(attribute.name))
        return false;
      skipSpace();
      if (!expect('='))
        return false;
      skipSpace();
      if (!attributeValue(attribute.value))
        return false;
      ++count;
    }
    // The span covers only this tag's slots. The next tag overwrites them, so a handler must copy
    // any value it wants to keep.
    if (m_handler)
      m_handler->startElement(tag, std::span<const XmlAttribute>(m_attributes.data(), count));
    return true;
  }

  bool endTag(std::string_view open) {
    m_pos += 2;
    std::string_view tag;
    if (!name(tag) || tag != open)
      return false;
    skipSpace();
    if (!expect('>'))
      return false;
    if (m_handler)
      m_handler->endElement();
    return true;
  }

  // The root element and everything inside it, without recursion, so that
  // no nesting depth can exhaust the stack.
  bool elements() {
    // Names of the elements still open, innermost last; each end tag must match the last one.
    std::vector<std::string_view> open;
    std::string_view tag;
    bool empty = false;
    // The name is compared after startTag has reported it, so a handler sees even a root that is
    // then refused.
    if (!startTag(tag, empty) || tag != m_root)
      return false;
    if (empty) {
      if (m_handler)
        m_handler->endElement();
      return true;
    }
    open.push_back(tag);
    while (!open.empty()) {
      // Text up to the next tag is skipped unread, references included.
      const std::size_t next = m_text.find('<', m_pos);
      if (next == std::string_view::npos)
        return false;
      m_pos = next;
      if (peek(1) == '/') {
        if (!endTag(open.back()))
          return false;
        open.pop_back();
      } else if (startsWith("<!--")) {
        if (!comment())
          return false;
      } else if (isNameStart(peek(1))) {
        if (!startTag(tag, empty))
          return false;
        // An empty element gets its end reported at once and is never pushed, so starts and ends
        // stay paired for the handler.
        if (empty) {
          if (m_handler)
            m_handler->endElement();
        } else {
          open.push_back(tag);
        }
      } else {
        // DOCTYPE, CDATA sections and processing instructions inside the root end up here.
        return false;
      }
    }
    return true;
  }

  std::string_view m_text;
  std::string_view m_root;
  // Not owned; null when the text is only to be checked.
  XmlHandler* m_handler;
  std::size_t m_pos = 0;
  std::vector<XmlAttribute> m_attributes;
};

} // namespace

bool scanPlainXml(std::string_view text, std::string_view root, XmlHandler* handler) {
  return Scanner(text, root, handler).scan();
}

} // namespace quellora
