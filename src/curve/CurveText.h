// SPDX-License-Identifier: MIT
#pragma once
// Text forms of a curve: the curve block of the older document form and the
// "CurveData" text that carries selected nodes through the clipboard.
// Numbers are always written and read with "." as the decimal point.

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace quellora {

class Curve;
class CurveSelection;
struct CurveNode;
class ReadOrder;

// Plain-text clipboard as the curve code needs it. The window plugs the
// system clipboard in; tests use MemoryClipboard.
class Clipboard {
public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's whole content by Text.
  virtual void setText(const std::string& text) = 0;
  // The clipboard's plain text; empty when it holds none.
  virtual std::string text() const = 0;
};

class MemoryClipboard : public Clipboard {
public:
  void setText(const std::string& text) override { m_text = text; }
  std::string text() const override { return m_text; }

private:
  std::string m_text;
};

// Locale-independent number conversions of the text forms. textToFloat takes
// an optional sign, digits with "." as decimal point and an optional
// exponent; textToInt an optional sign and decimal digits (32-bit range).
// Both throw std::runtime_error quoting the text when it does not convert.
double textToFloat(std::string_view text);
int textToInt(std::string_view text);

// Text taken from a file, in double quotes, for a message that must stay one
// printable line: bytes that are no printable UTF-8 character (NUL, line
// ends, escape sequences, stray bytes) are shown as \xNN and a text longer
// than about maxShown bytes is cut with "...".
std::string quotedForMessage(std::string_view text, std::size_t maxShown = 40);

// Largest magnitude a node field read from text may have: far beyond any
// time or value a curve uses, and small enough that aligning handles cannot
// overflow.
inline constexpr double MaxNodeMagnitude = 1e100;
// Throws std::runtime_error when a field of Node is beyond MaxNodeMagnitude.
void checkNodeRange(const CurveNode& node);
// Adds a node read from a file or the clipboard as every reader does: the
// range is checked, the add is reported with the node as given, then its
// handles are aligned (unrecorded) and it moves to its place in time order,
// whose index is returned.
int addReadNode(Curve& curve, const CurveNode& node);
// Adds every node that Read hands to its argument as addReadNode would, one
// after another; while the curve records nothing (as when a file is read)
// each node is placed in O(log n) instead of by one exchange per place. The
// nodes handed over before Read throws are in the curve when it leaves.
using TakeNode = std::function<void(const CurveNode&)>;
void addReadNodes(Curve& curve, const std::function<void(const TakeNode&)>& read);

// The same for a reader that is handed its nodes one at a time (a streaming
// parser): each Take adds a node as addReadNode would; the nodes are placed
// in the curve by Finish, or on destruction when a fault ended the reading.
// Nodes that arrive in time order (as every written file has them) go
// straight into the curve; only from the first one out of order on are they
// placed through a search tree.
class ReadNodePlacer {
public:
  explicit ReadNodePlacer(Curve& curve);
  ~ReadNodePlacer();
  ReadNodePlacer(const ReadNodePlacer&) = delete;
  ReadNodePlacer& operator=(const ReadNodePlacer&) = delete;

  void take(const CurveNode& node);
  void finish();

private:
  Curve& m_curve;
  bool m_recording;                   // each node is added and reordered as an edit
  std::unique_ptr<ReadOrder> m_order; // once a node came out of order
};

// Splits S at the first Delimiter: Head gets the part before it, S the part
// after it (at most 100000 characters), both trimmed of characters up to and
// including the space. Without Delimiter, Head is all of S trimmed and S empty.
void splitField(std::string& s, std::string_view delimiter, std::string& head);

// Replaces the curve's content by one curve block read from F (a line
// "count TAB name", then one line of seven numbers per node) and leaves F
// after the block. Nothing is recorded; the curve's undo history is cleared.
// Throws std::runtime_error on a count or number that does not parse; a block
// that announces more nodes than F holds ends at the end of F.
void loadFromText(Curve& curve, std::istream& f);

// The "CurveData" text of the selected nodes of Selection's curve, as
// copyToClipboard puts it on the clipboard (CR LF line ends).
std::string curveDataText(const CurveSelection& selection);

// Puts the selected nodes on the clipboard as "CurveData" text.
void copyToClipboard(const CurveSelection& selection, Clipboard& clipboard);

// Adds the nodes of the clipboard's "CurveData" text to Curve, shifted so
// that the first lies at Time, as one undo step, and adds them to Selection,
// a selection of Curve. Text that does not start with the line "CurveData"
// is ignored. A malformed node line throws std::runtime_error: the nodes
// added before it stay, recorded and selected, and the undo step stays open.
void pasteFromClipboard(Curve& curve, CurveSelection& selection, const Clipboard& clipboard,
                        double time);

} // namespace quellora
