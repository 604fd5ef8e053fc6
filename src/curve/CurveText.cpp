// SPDX-License-Identifier: MIT
#include "curve/CurveText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveSelection.h"
#include "curve/FloatCell.h"
#include "curve/ReadOrder.h"
#include "curve/TextLines.h"
#include "curve/Undo.h"

namespace quellora {

namespace {

constexpr std::size_t MaxRestLength = 100000;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

[[noreturn]] void throwNotA(std::string_view what, std::string_view text) {
  throw std::runtime_error(quotedForMessage(text) + " is not a valid " + std::string(what));
}

// Converts Text, whose grammar the caller has checked, as a whole; out of
// range is an error too. from_chars takes no leading "+".
template <typename T> T fromChars(std::string_view text, std::string_view what) {
  std::string_view body = text;
  if (body.front() == '+')
    body.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size())
    throwNotA(what, text);
  return value;
}

// Skips a run of digits from Pos; returns how many there were.
std::size_t skipDigits(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && isDigit(s[pos]))
    ++pos;
  return pos - start;
}

// Whitespace-separated tokens of a text stream; a token ends at the first
// character up to and including the space.
class TokenReader {
public:
  explicit TokenReader(std::istream& f) : m_stream(f) {}

  // False at the end of the stream.
  bool next(std::string& token) {
    token.clear();
    std::istream::int_type c = m_stream.get();
    while (c != std::istream::traits_type::eof() && isBlank(static_cast<char>(c)))
      c = m_stream.get();
    while (c != std::istream::traits_type::eof() && !isBlank(static_cast<char>(c))) {
      token.push_back(static_cast<char>(c));
      c = m_stream.get();
    }
    if (c == '\n')
      m_stream.unget(); // keeps the line end for skipRestOfLine
    if (c == std::istream::traits_type::eof())
      m_stream.clear(m_stream.rdstate() & ~std::ios::failbit);
    return !token.empty();
  }

  void skipRestOfLine() {
    std::istream::int_type c = m_stream.get();
    while (c != std::istream::traits_type::eof() && c != '\n')
      c = m_stream.get();
    if (c == std::istream::traits_type::eof())
      m_stream.clear(m_stream.rdstate() & ~std::ios::failbit);
  }

private:
  std::istream& m_stream;
};

// A node of the six numbers of the text forms: X, Y, XIn, YIn, XOut, YOut.
CurveNode nodeOf(const double (&values)[6], bool smooth) {
  CurveNode node;
  node.x = values[0];
  node.y = values[1];
  node.xIn = values[2];
  node.yIn = values[3];
  node.xOut = values[4];
  node.yOut = values[5];
  node.smooth = smooth;
  return node;
}

} // namespace

double textToFloat(std::string_view text) {
  // The grammar is checked here so that neither "inf", "nan" nor hexadecimal
  // forms slip through from_chars.
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    ++pos;
  std::size_t digits = skipDigits(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    digits += skipDigits(text, pos);
  }
  if (digits == 0)
    throwNotA("number", text);
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
      ++pos;
    if (skipDigits(text, pos) == 0)
      throwNotA("number", text);
  }
  if (pos != text.size())
    throwNotA("number", text);
  return fromChars<double>(text, "number");
}

int textToInt(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    ++pos;
  if (skipDigits(text, pos) == 0 || pos != text.size())
    throwNotA("integer", text);
  return fromChars<int>(text, "integer");
}

void checkNodeRange(const CurveNode& node) {
  for (const double value : {node.x, node.y, node.xIn, node.yIn, node.xOut, node.yOut})
    if (!(std::fabs(value) <= MaxNodeMagnitude)) {
      char text[32];
      const auto result = std::to_chars(text, text + sizeof text, value);
      throw std::runtime_error("a node value of " + std::string(text, result.ptr) +
                               " is beyond the range a curve accepts (1e100)");
    }
}

int addReadNode(Curve& curve, const CurveNode& node) {
  checkNodeRange(node);
  int index = curve.addNode(node);
  curve.alignHandles(index);
  curve.reorderNode(index);
  return index;
}

ReadNodePlacer::ReadNodePlacer(Curve& curve)
    : m_curve(curve), m_recording(curve.undoManager != nullptr && curve.undoManager->recording) {}

ReadNodePlacer::~ReadNodePlacer() {
  try {
    finish();
  } catch (...) {
    // Out of memory while placing: the curve keeps the nodes it had.
  }
}

void ReadNodePlacer::take(const CurveNode& node) {
  if (m_recording) {
    addReadNode(m_curve, node);
    return;
  }
  checkNodeRange(node);
  CurveNode aligned = node;
  Curve::alignNodeHandles(aligned);
  if (!m_order) {
    // reorderNode would leave it at the end: no node lies more than the
    // tolerance after it.
    const int last = m_curve.count() - 1;
    if (last < 0 || !(m_curve.nodes(last).x - Curve::TimeTolerance > aligned.x)) {
      m_curve.addNode(aligned);
      return;
    }
    m_order = std::make_unique<ReadOrder>(m_curve);
  }
  m_order->add(aligned);
}

void ReadNodePlacer::finish() {
  if (!m_order)
    return;
  const std::vector<CurveNode> nodes = m_order->ordered();
  m_order.reset();
  m_curve.clear();
  for (const CurveNode& node : nodes)
    m_curve.addNode(node);
}

void addReadNodes(Curve& curve, const std::function<void(const TakeNode&)>& read) {
  ReadNodePlacer placer(curve);
  read([&](const CurveNode& node) { placer.take(node); });
  placer.finish();
}

void splitField(std::string& s, std::string_view delimiter, std::string& head) {
  const std::size_t at = delimiter.empty() ? std::string::npos : s.find(delimiter);
  if (at == std::string::npos) {
    head = std::string(trimmed(s));
    s.clear();
    return;
  }
  const std::string_view all(s);
  const std::string_view before = all.substr(0, at);
  const std::string_view after = all.substr(at + delimiter.size(), MaxRestLength);
  std::string newHead(trimmed(before));
  std::string rest(trimmed(after));
  head = std::move(newHead);
  s = std::move(rest);
}

void loadFromText(Curve& curve, std::istream& f) {
  curve.clear();

  std::string line;
  if (!std::getline(f, line))
    throw std::runtime_error("unexpected end of file where a curve block should begin");
  std::string count;
  splitField(line, "\t", count);
  const int n = textToInt(count);
  curve.name = line;

  if (curve.undoManager)
    curve.undoManager->clear();
  const RecordingOff off(curve.undoManager);

  // The announced count bounds the loop and what is reserved, but no further
  // than the text still to read could hold (a node takes at least 14 bytes):
  // the block ends where the stream does.
  constexpr std::streamsize minNodeText = 14;
  const std::streamsize left = f.rdbuf() ? f.rdbuf()->in_avail() : 0;
  if (left > 0)
    curve.reserveNodes(static_cast<int>(std::min<std::streamsize>(n, left / minNodeText)));
  TokenReader tokens(f);
  addReadNodes(curve, [&](const TakeNode& take) {
    std::string token;
    for (int i = 0; i < n; ++i) {
      double values[6];
      int read = 0;
      for (; read < 6 && tokens.next(token); ++read)
        values[read] = textToFloat(token);
      if (read < 6 || !tokens.next(token))
        return; // the stream ended inside this node: it is not added
      const CurveNode node = nodeOf(values, textToInt(token) != 0);
      tokens.skipRestOfLine();
      take(node);
    }
  });
}

std::string curveDataText(const CurveSelection& selection) {
  std::string text = "CurveData\r\n";
  for (const int i : selection.indices()) {
    const CurveNode& node = selection.curve().nodes(i);
    for (const double value : {node.x, node.y, node.xIn, node.yIn, node.xOut, node.yOut}) {
      text += floatCell(value);
      text += '\t';
    }
    text += node.smooth ? "1" : "0";
    text += "\r\n";
  }
  return text;
}

void copyToClipboard(const CurveSelection& selection, Clipboard& clipboard) {
  clipboard.setText(curveDataText(selection));
}

void pasteFromClipboard(Curve& curve, CurveSelection& selection, const Clipboard& clipboard,
                        double time) {
  if (!selection.isOf(curve))
    throw std::logic_error("Paste into a curve through another curve's selection");
  const std::string text = clipboard.text();
  const std::vector<std::string_view> lines = splitCrLfLines(text);
  if (lines.empty() || lines.front() != "CurveData")
    return;

  double offset = time;
  bool firstNode = true;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::string lineNo = "clipboard line " + std::to_string(l + 1) + ": ";
    std::string rest(lines[l]);
    std::string field;
    splitField(rest, "\t", field);
    if (field.empty())
      throw std::runtime_error(lineNo + "empty first field");
    const char first = field.front();
    if (first != '+' && first != '-' && !isDigit(first))
      continue;
    try {
      const double x = textToFloat(field);
      if (firstNode) {
        offset = time - x;
        firstNode = false;
      }
      double values[6] = {x + offset};
      for (int v = 1; v < 6; ++v) {
        splitField(rest, "\t", field);
        if (field.empty())
          throw std::runtime_error("missing field");
        values[v] = textToFloat(field);
      }
      splitField(rest, "\t", field);
      if (field.empty())
        throw std::runtime_error("missing smooth flag");
      selection.select(addReadNode(curve, nodeOf(values, textToInt(field) != 0)));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(lineNo + e.what());
    }
  }
  if (curve.undoManager)
    curve.undoManager->endStep();
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of Text that stands
// for a printable character, or 0 (control characters, C1 controls, stray
// or truncated bytes).
std::size_t printableSequenceAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F)
    return 1;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || text.size() < length)
    return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
  if (lead == 0xC2 && byte(1) < 0xA0) // U+0080..U+009F
    return 0;
  return length;
}

} // namespace

// Bytes that do not make a printable character are shown as \xNN, so that
// what a file holds cannot break the line or steer the terminal.
std::string quotedForMessage(std::string_view text, std::size_t maxShown) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  std::size_t i = 0;
  while (i < text.size() && i < maxShown) {
    const std::size_t length = printableSequenceAt(text.substr(i));
    if (length > 0) {
      quoted.append(text.substr(i, length));
      i += length;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    quoted += "\\x";
    quoted += hex[c >> 4];
    quoted += hex[c & 0xF];
  }
  if (i < text.size())
    quoted += "...";
  return quoted + "\"";
}

} // namespace quellora
