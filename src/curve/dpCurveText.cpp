#include "curve/dpCurveText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "curve/dpCurve.h"
#include "curve/dpFloatCell.h"
#include "curve/dpReadOrder.h"
#include "curve/dpTextLines.h"
#include "curve/dpUndo.h"

namespace quellora {

namespace {

constexpr std::size_t MaxRestLength = 100000;

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

[[noreturn]] void ThrowNotA(std::string_view What, std::string_view Text) {
  throw std::runtime_error(QuotedForMessage(Text) + " is not a valid " + std::string(What));
}

// Converts Text, whose grammar the caller has checked, as a whole; out of
// range is an error too. from_chars takes no leading "+".
template <typename T> T FromChars(std::string_view Text, std::string_view What) {
  std::string_view Body = Text;
  if (Body.front() == '+')
    Body.remove_prefix(1);
  T Value{};
  const auto [End, Error] = std::from_chars(Body.data(), Body.data() + Body.size(), Value);
  if (Error != std::errc() || End != Body.data() + Body.size())
    ThrowNotA(What, Text);
  return Value;
}

// Skips a run of digits from Pos; returns how many there were.
std::size_t SkipDigits(std::string_view S, std::size_t& Pos) {
  const std::size_t Start = Pos;
  while (Pos < S.size() && IsDigit(S[Pos]))
    ++Pos;
  return Pos - Start;
}

// Whitespace-separated tokens of a text stream; a token ends at the first
// character up to and including the space.
class TTokenReader {
public:
  explicit TTokenReader(std::istream& F) : FStream(F) {}

  // False at the end of the stream.
  bool Next(std::string& Token) {
    Token.clear();
    std::istream::int_type C = FStream.get();
    while (C != std::istream::traits_type::eof() && IsBlank(static_cast<char>(C)))
      C = FStream.get();
    while (C != std::istream::traits_type::eof() && !IsBlank(static_cast<char>(C))) {
      Token.push_back(static_cast<char>(C));
      C = FStream.get();
    }
    if (C == '\n')
      FStream.unget(); // keeps the line end for SkipRestOfLine
    if (C == std::istream::traits_type::eof())
      FStream.clear(FStream.rdstate() & ~std::ios::failbit);
    return !Token.empty();
  }

  void SkipRestOfLine() {
    std::istream::int_type C = FStream.get();
    while (C != std::istream::traits_type::eof() && C != '\n')
      C = FStream.get();
    if (C == std::istream::traits_type::eof())
      FStream.clear(FStream.rdstate() & ~std::ios::failbit);
  }

private:
  std::istream& FStream;
};

// A node of the six numbers of the text forms: X, Y, XIn, YIn, XOut, YOut.
TdCurveNode NodeOf(const double (&Values)[6], bool Smooth) {
  TdCurveNode Node;
  Node.X = Values[0];
  Node.Y = Values[1];
  Node.XIn = Values[2];
  Node.YIn = Values[3];
  Node.XOut = Values[4];
  Node.YOut = Values[5];
  Node.Smooth = Smooth;
  return Node;
}

} // namespace

double TextToFloat(std::string_view Text) {
  // The grammar is checked here so that neither "inf", "nan" nor hexadecimal
  // forms slip through from_chars.
  std::size_t Pos = 0;
  if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-'))
    ++Pos;
  std::size_t Digits = SkipDigits(Text, Pos);
  if (Pos < Text.size() && Text[Pos] == '.') {
    ++Pos;
    Digits += SkipDigits(Text, Pos);
  }
  if (Digits == 0)
    ThrowNotA("number", Text);
  if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E')) {
    ++Pos;
    if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-'))
      ++Pos;
    if (SkipDigits(Text, Pos) == 0)
      ThrowNotA("number", Text);
  }
  if (Pos != Text.size())
    ThrowNotA("number", Text);
  return FromChars<double>(Text, "number");
}

int TextToInt(std::string_view Text) {
  std::size_t Pos = 0;
  if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-'))
    ++Pos;
  if (SkipDigits(Text, Pos) == 0 || Pos != Text.size())
    ThrowNotA("integer", Text);
  return FromChars<int>(Text, "integer");
}

void CheckNodeRange(const TdCurveNode& Node) {
  for (const double Value : {Node.X, Node.Y, Node.XIn, Node.YIn, Node.XOut, Node.YOut})
    if (!(std::fabs(Value) <= MaxNodeMagnitude)) {
      char Text[32];
      const auto Result = std::to_chars(Text, Text + sizeof Text, Value);
      throw std::runtime_error("a node value of " + std::string(Text, Result.ptr) +
                               " is beyond the range a curve accepts (1e100)");
    }
}

void AddReadNode(TdCurve& Curve, const TdCurveNode& Node) {
  CheckNodeRange(Node);
  int Index = Curve.AddNode(Node);
  Curve.AlignHandles(Index);
  Curve.ReorderNode(Index);
}

TdReadNodePlacer::TdReadNodePlacer(TdCurve& Curve)
    : FCurve(Curve), FRecording(Curve.UndoManager != nullptr && Curve.UndoManager->Recording) {}

TdReadNodePlacer::~TdReadNodePlacer() {
  try {
    Finish();
  } catch (...) {
    // Out of memory while placing: the curve keeps the nodes it had.
  }
}

void TdReadNodePlacer::Take(const TdCurveNode& Node) {
  if (FRecording) {
    AddReadNode(FCurve, Node);
    return;
  }
  CheckNodeRange(Node);
  TdCurveNode Aligned = Node;
  TdCurve::AlignNodeHandles(Aligned);
  if (!FOrder) {
    // ReorderNode would leave it at the end: no node lies more than the
    // tolerance after it.
    const int Last = FCurve.Count() - 1;
    if (Last < 0 || !(FCurve.Nodes(Last).X - TdCurve::TimeTolerance > Aligned.X)) {
      FCurve.AddNode(Aligned);
      return;
    }
    FOrder = std::make_unique<TdReadOrder>(FCurve);
  }
  FOrder->Add(Aligned);
}

void TdReadNodePlacer::Finish() {
  if (!FOrder)
    return;
  const std::vector<TdCurveNode> Nodes = FOrder->Ordered();
  FOrder.reset();
  FCurve.Clear();
  for (const TdCurveNode& Node : Nodes)
    FCurve.AddNode(Node);
}

void AddReadNodes(TdCurve& Curve, const std::function<void(const TdTakeNode&)>& Read) {
  TdReadNodePlacer Placer(Curve);
  Read([&](const TdCurveNode& Node) { Placer.Take(Node); });
  Placer.Finish();
}

void SplitField(std::string& S, std::string_view Delimiter, std::string& Head) {
  const std::size_t At = Delimiter.empty() ? std::string::npos : S.find(Delimiter);
  if (At == std::string::npos) {
    Head = std::string(Trimmed(S));
    S.clear();
    return;
  }
  const std::string_view All(S);
  const std::string_view Before = All.substr(0, At);
  const std::string_view After = All.substr(At + Delimiter.size(), MaxRestLength);
  std::string NewHead(Trimmed(Before));
  std::string Rest(Trimmed(After));
  Head = std::move(NewHead);
  S = std::move(Rest);
}

void LoadFromText(TdCurve& Curve, std::istream& F) {
  Curve.Clear();

  std::string Line;
  if (!std::getline(F, Line))
    throw std::runtime_error("unexpected end of file where a curve block should begin");
  std::string Count;
  SplitField(Line, "\t", Count);
  const int N = TextToInt(Count);
  Curve.Name = Line;

  if (Curve.UndoManager)
    Curve.UndoManager->Clear();
  const TdRecordingOff Off(Curve.UndoManager);

  // The announced count bounds the loop and what is reserved, but no further
  // than the text still to read could hold (a node takes at least 14 bytes):
  // the block ends where the stream does.
  constexpr std::streamsize MinNodeText = 14;
  const std::streamsize Left = F.rdbuf() ? F.rdbuf()->in_avail() : 0;
  if (Left > 0)
    Curve.ReserveNodes(static_cast<int>(std::min<std::streamsize>(N, Left / MinNodeText)));
  TTokenReader Tokens(F);
  AddReadNodes(Curve, [&](const TdTakeNode& Take) {
    std::string Token;
    for (int I = 0; I < N; ++I) {
      double Values[6];
      int Read = 0;
      for (; Read < 6 && Tokens.Next(Token); ++Read)
        Values[Read] = TextToFloat(Token);
      if (Read < 6 || !Tokens.Next(Token))
        return; // the stream ended inside this node: it is not added
      const TdCurveNode Node = NodeOf(Values, TextToInt(Token) != 0);
      Tokens.SkipRestOfLine();
      Take(Node);
    }
  });
}

std::string CurveDataText(const TdCurve& Curve) {
  std::string Text = "CurveData\r\n";
  for (int I = 0; I < Curve.Count(); ++I) {
    const TdCurveNode& Node = Curve.Nodes(I);
    if (!Node.Selected)
      continue;
    for (const double Value : {Node.X, Node.Y, Node.XIn, Node.YIn, Node.XOut, Node.YOut}) {
      Text += FloatCell(Value);
      Text += '\t';
    }
    Text += Node.Smooth ? "1" : "0";
    Text += "\r\n";
  }
  return Text;
}

void CopyToClipboard(const TdCurve& Curve, TdClipboard& Clipboard) {
  Clipboard.SetText(CurveDataText(Curve));
}

void PasteFromClipboard(TdCurve& Curve, const TdClipboard& Clipboard, double Time) {
  const std::string Text = Clipboard.Text();
  const std::vector<std::string_view> Lines = SplitCrLfLines(Text);
  if (Lines.empty() || Lines.front() != "CurveData")
    return;

  double Offset = Time;
  bool FirstNode = true;
  for (std::size_t L = 1; L < Lines.size(); ++L) {
    const std::string LineNo = "clipboard line " + std::to_string(L + 1) + ": ";
    std::string Rest(Lines[L]);
    std::string Field;
    SplitField(Rest, "\t", Field);
    if (Field.empty())
      throw std::runtime_error(LineNo + "empty first field");
    const char First = Field.front();
    if (First != '+' && First != '-' && !IsDigit(First))
      continue;
    try {
      const double X = TextToFloat(Field);
      if (FirstNode) {
        Offset = Time - X;
        FirstNode = false;
      }
      double Values[6] = {X + Offset};
      for (int V = 1; V < 6; ++V) {
        SplitField(Rest, "\t", Field);
        if (Field.empty())
          throw std::runtime_error("missing field");
        Values[V] = TextToFloat(Field);
      }
      SplitField(Rest, "\t", Field);
      if (Field.empty())
        throw std::runtime_error("missing smooth flag");
      TdCurveNode Node = NodeOf(Values, TextToInt(Field) != 0);
      Node.Selected = true;
      AddReadNode(Curve, Node);
    } catch (const std::runtime_error& E) {
      throw std::runtime_error(LineNo + E.what());
    }
  }
  if (Curve.UndoManager)
    Curve.UndoManager->EndStep();
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of Text that stands
// for a printable character, or 0 (control characters, C1 controls, stray
// or truncated bytes).
std::size_t PrintableSequenceAt(std::string_view Text) {
  const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = Byte(0);
  if (Lead >= 0x20 && Lead < 0x7F)
    return 1;
  const std::size_t Length = Lead >= 0xC2 && Lead <= 0xDF   ? 2
                             : Lead >= 0xE0 && Lead <= 0xEF ? 3
                             : Lead >= 0xF0 && Lead <= 0xF4 ? 4
                                                            : 0;
  if (Length == 0 || Text.size() < Length)
    return 0;
  for (std::size_t I = 1; I < Length; ++I)
    if ((Byte(I) & 0xC0) != 0x80)
      return 0;
  if (Lead == 0xC2 && Byte(1) < 0xA0) // U+0080..U+009F
    return 0;
  return Length;
}

} // namespace

// Bytes that do not make a printable character are shown as \xNN, so that
// what a file holds cannot break the line or steer the terminal.
std::string QuotedForMessage(std::string_view Text, std::size_t MaxShown) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Quoted = "\"";
  std::size_t I = 0;
  while (I < Text.size() && I < MaxShown) {
    const std::size_t Length = PrintableSequenceAt(Text.substr(I));
    if (Length > 0) {
      Quoted.append(Text.substr(I, Length));
      I += Length;
      continue;
    }
    const unsigned char C = static_cast<unsigned char>(Text[I++]);
    Quoted += "\\x";
    Quoted += Hex[C >> 4];
    Quoted += Hex[C & 0xF];
  }
  if (I < Text.size())
    Quoted += "...";
  return Quoted + "\"";
}

} // namespace quellora
