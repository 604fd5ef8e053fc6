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

class TdCurve;
struct TdCurveNode;
class TdReadOrder;

// Plain-text clipboard as the curve code needs it. The window plugs the
// system clipboard in; tests use TdMemoryClipboard.
class TdClipboard {
public:
  virtual ~TdClipboard() = default;
  // Replaces the clipboard's whole content by Text.
  virtual void SetText(const std::string& Text) = 0;
  // The clipboard's plain text; empty when it holds none.
  virtual std::string Text() const = 0;
};

class TdMemoryClipboard : public TdClipboard {
public:
  void SetText(const std::string& Text) override { FText = Text; }
  std::string Text() const override { return FText; }

private:
  std::string FText;
};

// Locale-independent number conversions of the text forms. TextToFloat takes
// an optional sign, digits with "." as decimal point and an optional
// exponent; TextToInt an optional sign and decimal digits (32-bit range).
// Both throw std::runtime_error quoting the text when it does not convert.
double TextToFloat(std::string_view Text);
int TextToInt(std::string_view Text);

// Text taken from a file, in double quotes, for a message that must stay one
// printable line: bytes that are no printable UTF-8 character (NUL, line
// ends, escape sequences, stray bytes) are shown as \xNN and a text longer
// than about MaxShown bytes is cut with "...".
std::string QuotedForMessage(std::string_view Text, std::size_t MaxShown = 40);

// Largest magnitude a node field read from text may have: far beyond any
// time or value a curve uses, and small enough that aligning handles cannot
// overflow.
inline constexpr double MaxNodeMagnitude = 1e100;
// Throws std::runtime_error when a field of Node is beyond MaxNodeMagnitude.
void CheckNodeRange(const TdCurveNode& Node);
// Adds a node read from a file or the clipboard as every reader does: the
// range is checked, the add is reported with the node as given, then its
// handles are aligned (unrecorded) and it moves to its place in time order.
void AddReadNode(TdCurve& Curve, const TdCurveNode& Node);
// Adds every node that Read hands to its argument as AddReadNode would, one
// after another; while the curve records nothing (as when a file is read)
// each node is placed in O(log n) instead of by one exchange per place. The
// nodes handed over before Read throws are in the curve when it leaves.
using TdTakeNode = std::function<void(const TdCurveNode&)>;
void AddReadNodes(TdCurve& Curve, const std::function<void(const TdTakeNode&)>& Read);

// The same for a reader that is handed its nodes one at a time (a streaming
// parser): each Take adds a node as AddReadNode would; the nodes are placed
// in the curve by Finish, or on destruction when a fault ended the reading.
// Nodes that arrive in time order (as every written file has them) go
// straight into the curve; only from the first one out of order on are they
// placed through a search tree.
class TdReadNodePlacer {
public:
  explicit TdReadNodePlacer(TdCurve& Curve);
  ~TdReadNodePlacer();
  TdReadNodePlacer(const TdReadNodePlacer&) = delete;
  TdReadNodePlacer& operator=(const TdReadNodePlacer&) = delete;

  void Take(const TdCurveNode& Node);
  void Finish();

private:
  TdCurve& FCurve;
  bool FRecording;                     // each node is added and reordered as an edit
  std::unique_ptr<TdReadOrder> FOrder; // once a node came out of order
};

// Splits S at the first Delimiter: Head gets the part before it, S the part
// after it (at most 100000 characters), both trimmed of characters up to and
// including the space. Without Delimiter, Head is all of S trimmed and S empty.
void SplitField(std::string& S, std::string_view Delimiter, std::string& Head);

// Replaces the curve's content by one curve block read from F (a line
// "count TAB name", then one line of seven numbers per node) and leaves F
// after the block. Nothing is recorded; the curve's undo history is cleared.
// Throws std::runtime_error on a count or number that does not parse; a block
// that announces more nodes than F holds ends at the end of F.
void LoadFromText(TdCurve& Curve, std::istream& F);

// The "CurveData" text of the curve's selected nodes, as CopyToClipboard puts
// it on the clipboard (CR LF line ends).
std::string CurveDataText(const TdCurve& Curve);

// Puts the selected nodes on the clipboard as "CurveData" text.
void CopyToClipboard(const TdCurve& Curve, TdClipboard& Clipboard);

// Adds the nodes of the clipboard's "CurveData" text, shifted so that the
// first lies at Time, selected, as one undo step. Text that does not start
// with the line "CurveData" is ignored. A malformed node line throws
// std::runtime_error: the nodes added before it stay, recorded, and the undo
// step stays open.
void PasteFromClipboard(TdCurve& Curve, const TdClipboard& Clipboard, double Time);

} // namespace quellora
