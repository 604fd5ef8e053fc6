#include "plot/dpCurveEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "curve/Curve.h"
#include "curve/Undo.h"
#include "plot/dpCurveDraw.h"
#include "plot/dpNodeInspector.h"

namespace quellora {

namespace {

// A node or handle end is hit within this many pixels (exclusive) on both axes.
constexpr int PointReach = 4;
// Tolerance of the segment hit test, and how far left and right of the
// pointer segments are looked for.
constexpr int SegmentReach = 4;
// Pixels kept between a point scrolled to by the keys and the area's edge.
constexpr int KeyScrollMargin = 10;
// Half length in pixels of the level handles of an inserted node.
constexpr double InsertHandlePixels = 32.0;

constexpr NodeSide SideOf(int Side) {
  return Side < 0 ? NodeSide::In : Side > 0 ? NodeSide::Out : NodeSide::Node;
}

bool Near(int AX, int AY, int BX, int BY) {
  return std::abs(AX - BX) < PointReach && std::abs(AY - BY) < PointReach;
}

// Where Index ends after the node at From was moved to To by exchanges with
// its neighbours (the nodes in between shift by one towards From).
int FollowReorder(int Index, int From, int To) {
  if (Index == From)
    return To;
  if (From < To && Index > From && Index <= To)
    return Index - 1;
  if (To < From && Index >= To && Index < From)
    return Index + 1;
  return Index;
}

// X11 and Wayland report the key's position as an evdev key code plus 8.
constexpr std::uint32_t ScanGrave = 49;
constexpr std::uint32_t ScanComma = 59;
constexpr std::uint32_t ScanPeriod = 60;
// Windows names the keys at those positions by these virtual keys
// (VK_OEM_3, VK_OEM_COMMA, VK_OEM_PERIOD).
constexpr std::uint32_t VirtualGrave = 0xC0;
constexpr std::uint32_t VirtualComma = 0xBC;
constexpr std::uint32_t VirtualPeriod = 0xBE;

bool IsEditingKey(int QtKey) {
  switch (QtKey) {
  case Qt::Key_Comma:
  case Qt::Key_Period:
  case Qt::Key_Left:
  case Qt::Key_Right:
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_Insert:
  case Qt::Key_Delete:
  case Qt::Key_S:
  case Qt::Key_A:
  case Qt::Key_C:
  case Qt::Key_V:
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return true;
  default:
    return false;
  }
}

} // namespace

Qt::Key EditingKey(int QtKey, std::uint32_t NativeScanCode, std::uint32_t NativeVirtualKey,
                   const char* Platform) {
  const std::string_view Name = Platform ? Platform : "";
  const bool Windows = Name == "windows";
  const bool Evdev = Name == "xcb" || Name.starts_with("wayland");
  const bool HasVirtualKey = Windows && NativeVirtualKey != 0;
  const bool HasScanCode = Evdev && NativeScanCode != 0;

  // The key left of 1: by its position where known, else by its US symbols.
  if (HasVirtualKey) {
    if (NativeVirtualKey == VirtualGrave)
      return Qt::Key_QuoteLeft;
  } else if (HasScanCode) {
    if (NativeScanCode == ScanGrave)
      return Qt::Key_QuoteLeft;
  } else if (QtKey == Qt::Key_QuoteLeft || QtKey == Qt::Key_AsciiTilde) {
    return Qt::Key_QuoteLeft;
  }

  // Comma and period whatever the modifiers: with Shift held a US layout
  // reports them as < and >.
  if (HasVirtualKey && NativeVirtualKey == VirtualComma)
    return Qt::Key_Comma;
  if (HasVirtualKey && NativeVirtualKey == VirtualPeriod)
    return Qt::Key_Period;
  if (HasScanCode && QtKey == Qt::Key_Less && NativeScanCode == ScanComma)
    return Qt::Key_Comma;
  if (HasScanCode && QtKey == Qt::Key_Greater && NativeScanCode == ScanPeriod)
    return Qt::Key_Period;

  return IsEditingKey(QtKey) ? static_cast<Qt::Key>(QtKey) : Qt::Key_unknown;
}

void TdQtClipboard::setText(const std::string& Text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
}

std::string TdQtClipboard::text() const {
  return QGuiApplication::clipboard()->text().toStdString();
}

TdCurveEdit::TdCurveEdit(TdPlot& Plot) : FPlot(Plot), FClipboard(&FSystemClipboard) {
  FNudgeTimer.setInterval(500);
  QObject::connect(&FNudgeTimer, &QTimer::timeout, &FNudgeTimer, [this] { FinishEditStep(); });
}

TdCurveEdit::~TdCurveEdit() {
  // The inspector applies through this editor.
  delete FInspector.data();
}

void TdCurveEdit::FinishEditStep() {
  if (!FNudgeTimer.isActive())
    return;
  FNudgeTimer.stop();
  CloseStep();
}

void TdCurveEdit::SetClipboard(Clipboard* clipboard) {
  FClipboard = clipboard ? clipboard : &FSystemClipboard;
}

bool TdCurveEdit::IsNode(int Index) const {
  return FPlot.curve && Index >= 0 && Index < FPlot.curve->count();
}

double TdCurveEdit::TimeOf(int X) const {
  return FPlot.TimeAxis().XToValue(X);
}

double TdCurveEdit::ValueOf(int Y) const {
  return FPlot.ValueAxis().YToValue(Y);
}

double TdCurveEdit::Aspect(int Index) const {
  const TdAxis& Values = FPlot.ValueAxis();
  const double Scale = IsNode(Index) ? Values.ScaleAt(FPlot.curve->nodes(Index).y) : Values.Scale();
  return FPlot.TimeAxis().Scale() / Scale;
}

void TdCurveEdit::CurveChanged() {
  if (FPlot.OnCurveChange)
    FPlot.OnCurveChange(&FPlot, FPlot.curve);
}

void TdCurveEdit::CloseStep() {
  if (FPlot.curve && FPlot.curve->undoManager)
    FPlot.curve->undoManager->endStep();
}

// --- Hit testing -------------------------------------------------------------

bool TdCurveEdit::HitHandle(int Index, bool EndsOnly, int X, int Y) {
  if (!IsNode(Index))
    return false;
  const CurveNode& N = FPlot.curve->nodes(Index);
  const TdAxis& TA = FPlot.TimeAxis();
  const TdAxis& VA = FPlot.ValueAxis();
  const int NX = TA.ValueToX(N.x);
  const int NY = VA.ValueToY(N.y);
  for (const int Side : {-1, +1}) {
    const int EX = TA.ValueToX(N.x + (Side < 0 ? N.xIn : N.xOut));
    const int EY = VA.ValueToY(N.y + (Side < 0 ? N.yIn : N.yOut));
    int QX = EX;
    int QY = EY;
    const bool Hit = EndsOnly
                         ? Near(EX, EY, X, Y)
                         : PointNearSegment(NX, NY, EX, EY, X, Y, FPlot.HandleTolerance, QX, QY);
    if (Hit) {
      FView.HoverNode = Index;
      FView.HoverSide = Side;
      FGrabDX = QX - X;
      FGrabDY = QY - Y;
      FView.HoverOnLine = !EndsOnly;
      return true;
    }
  }
  return false;
}

void TdCurveEdit::HitTest(int X, int Y) {
  FView.HoverNode = -1;
  if (!FPlot.curve)
    return;
  // Only the active node and its neighbours show their handles.
  const int A = FView.ActiveNode;
  const int Offering[] = {A, A - 1, A + 1};
  for (const int I : Offering)
    if (HitHandle(I, true, X, Y))
      return;

  const Curve& C = *FPlot.curve;
  for (int I = 0; I < C.count(); ++I) {
    const int NX = FPlot.TimeAxis().ValueToX(C.nodes(I).x);
    const int NY = FPlot.ValueAxis().ValueToY(C.nodes(I).y);
    if (Near(NX, NY, X, Y)) {
      FView.HoverNode = I;
      FView.HoverSide = 0;
      FGrabDX = NX - X;
      FGrabDY = NY - Y;
      return;
    }
  }

  for (const int I : Offering)
    if (HitHandle(I, false, X, Y))
      return;
}

// --- Mouse -----------------------------------------------------------------

void TdCurveEdit::EditMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  if (X < 0 || X >= FPlot.PlotWidth || Y < 0 || Y >= FPlot.PlotHeight)
    return;
  if (Button == Qt::LeftButton && FSkipNextDown) {
    FSkipNextDown = false; // the second press of a double click
    return;
  }
  if (!FPlot.curve)
    return;
  HitTest(X, Y);
  if (Button == Qt::LeftButton) {
    FPressShift = Shift;
    FPressX = X;
    FPressOnSegment = false;
    PressLeft(Shift, X, Y);
  } else if (Button == Qt::RightButton)
    PressRight();
  FPlot.Paint();
}

void TdCurveEdit::PressLeft(Qt::KeyboardModifiers Shift, int X, int Y) {
  FView.BandTime = TimeOf(X);
  FView.BandValue = ValueOf(Y);
  if (FView.HoverNode >= 0)
    PressOnHit(Shift);
  else
    PressOnNothing(Shift, X, Y);
}

void TdCurveEdit::PressOnHit(Qt::KeyboardModifiers Shift) {
  Curve& C = *FPlot.curve;
  const int H = FView.HoverNode;
  if (Shift & Qt::ControlModifier) {
    C.toggleSelected(H);
    FSelAnchor = H;
  } else if ((Shift & Qt::ShiftModifier) && IsNode(FSelAnchor)) {
    C.deselectAll();
    const int From = std::min(FSelAnchor, H);
    const int To = std::max(FSelAnchor, H);
    for (int I = From; I <= To; ++I)
      C.selectNode(I);
  } else if (FView.HoverSide != 0 || !C.nodes(H).selected) {
    C.deselectAll();
    C.selectNode(H);
    FSelAnchor = H;
  } // else a press on a node of the selection keeps the group for dragging
  FView.ActiveNode = H;
  FDragNode = H;
  FView.ActiveSide = FView.HoverSide;
}

void TdCurveEdit::PressOnNothing(Qt::KeyboardModifiers Shift, int X, int Y) {
  Curve& C = *FPlot.curve;
  if (!(Shift & (Qt::ControlModifier | Qt::ShiftModifier)))
    C.deselectAll();

  const int Lo = C.indexAfter(TimeOf(X - SegmentReach));
  const int Hi = C.indexAfter(TimeOf(X + SegmentReach));
  C.resetCursor(0); // HitSegment evaluates through cursor 0
  for (int S = Lo - 1; S <= Hi - 1; ++S) {
    if (S < 0 || S + 1 >= C.count())
      continue;
    QPoint Grab;
    if (HitSegment(FPlot, C, S, SegmentReach, X, Y, Grab)) {
      FGrabDX = Grab.x();
      FGrabDY = Grab.y();
      FDragNode = S;
      FView.ActiveNode = S;
      FView.ActiveSide = 0;
      FView.HoverNode = -1;
      FView.HoverSide = 0;
      C.selectNode(S);
      C.selectNode(S + 1);
      FPressOnSegment = true;
    }
  }

  if (FDragNode < 0) {
    FSelAnchor = -1;
    FView.ActiveNode = -2;
    FView.RubberBand = true;
    FBandShown = false;
  }
}

void TdCurveEdit::PressRight() {
  const int H = FView.HoverNode;
  if (H < 0)
    return;
  Curve& C = *FPlot.curve;
  C.deselectAll();
  C.selectNode(H);
  FSelAnchor = H;
  FView.ActiveNode = H;
  FDragNode = H;
  FView.ActiveSide = FView.HoverSide;
}

void TdCurveEdit::EditMouseMove(Qt::KeyboardModifiers, int X, int Y) {
  FView.MouseX = X;
  FView.MouseY = Y;
  // The held point keeps its offset from the pointer.
  double T = TimeOf(X + FGrabDX);
  const double V = ValueOf(Y + FGrabDY);

  if (FView.RubberBand) {
    // Keep the moving corner in view; the repaint shows the nodes inside.
    FPlot.EnsureVisible(0, true, TimeOf(X), ValueOf(Y));
    TrackBand();
    return;
  }
  if (FView.ActiveSide == 0)
    T = FPlot.SnapTime(T);
  if (!FPlot.curve)
    return;

  if (FDragNode == -1) {
    const int OldNode = FView.HoverNode;
    const int OldSide = FView.HoverSide;
    const bool OldOnLine = FView.HoverOnLine;
    HitTest(X, Y);
    if (OldNode != FView.HoverNode || OldSide != FView.HoverSide || OldOnLine != FView.HoverOnLine)
      FPlot.Paint();
    return;
  }
  if (!IsNode(FDragNode))
    return; // the curve was changed under the held node

  if (FView.ActiveSide != 0) {
    DragHandle(T, V, FView.HoverOnLine);
  } else if (!DragNodes(T, V, X, Y)) {
    return;
  }
  CurveChanged();
}

void TdCurveEdit::DragHandle(double T, double V, bool KeepLength) {
  Curve& C = *FPlot.curve;
  const int I = FDragNode;
  {
    const auto Lock = FPlot.LockRender();
    C.beginNodeChange(I);
    C.moveNodePart(I, SideOf(FView.ActiveSide), T, V, true, KeepLength, Aspect(I));
    C.endNodeChange(I);
  }
  if (KeepLength)
    FPlot.Paint(); // the handle only turns about its node
  else
    FPlot.ScrollToNode(&C, 0, I, FView.ActiveSide, false);
}

bool TdCurveEdit::DragNodes(double T, double V, int X, int Y) {
  const CurveNode& Held = FPlot.curve->nodes(FDragNode);
  // A node that Ctrl has just taken out of the selection does not move, and
  // must not drive the rest of the selection either: its position never
  // catches up with the pointer, so every move would push the others again.
  if (!Held.selected)
    return false;
  int Index = FDragNode;
  MoveSelected(Index, T - Held.x, V - Held.y);
  FDragNode = Index;
  FView.ActiveNode = Index;
  FView.HoverNode = Index;
  FPlot.EnsureVisible(0, true, TimeOf(X), ValueOf(Y));
  return true;
}

void TdCurveEdit::MoveSelected(int& Index, double DeltaTime, double DeltaValue) {
  if (!FPlot.curve)
    return;
  Curve& C = *FPlot.curve;
  // On a logarithmic axis the others move by the distance node Index moves;
  // values without a place on such an axis move by the difference.
  const TdAxis& Values = FPlot.ValueAxis();
  bool ByDistance = false;
  double Distance = 0.0;
  if (Values.LogScale() && IsNode(Index)) {
    const double Y = C.nodes(Index).y;
    ByDistance = Values.HasPlace(Y) && Values.HasPlace(Y + DeltaValue);
    Distance = Values.ToCoord(Y + DeltaValue) - Values.ToCoord(Y);
  }
  const auto Lock = FPlot.LockRender();
  for (int I = 0; I < C.count(); ++I)
    C.nodes(I).mark = 0;

  // Nodes moving right are taken from the right end and nodes moving left
  // from the left end, so a moved node only passes nodes that stay.
  const bool Upward = DeltaTime < 0;
  const int Step = Upward ? 1 : -1;
  int I = Upward ? 0 : C.count() - 1;
  while (I >= 0 && I < C.count()) {
    CurveNode& N = C.nodes(I);
    if (N.selected && N.mark == 0) {
      double DV = DeltaValue;
      if (ByDistance && I != Index && Values.HasPlace(N.y))
        DV = Values.FromCoord(Values.ToCoord(N.y) + Distance) - N.y;
      C.beginNodeChange(I);
      C.moveNodePart(I, NodeSide::Node, DeltaTime, DV, false, false, 1.0);
      N.x = FPlot.SnapTime(N.x);
      C.endNodeChange(I);
      N.mark = MovedMark; // a node passed by the scan later is not moved twice
      // Snapping alone can carry a node past an unsnapped neighbour, so the
      // order is restored even when the time did not change.
      int J = I;
      C.reorderNode(J);
      Index = FollowReorder(Index, I, J);
      if (J != I)
        continue; // another node now stands at I
    }
    I += Step;
  }
}

void TdCurveEdit::EditMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  if (!FPlot.curve)
    return;
  FLastDragNode = FDragNode;
  FDragNode = -1;
  FView.HoverOnLine = false;
  if (FView.RubberBand) {
    // Ctrl and a click on empty space, without drawing a band, adds a node
    // there; Shift keeps it a plain selecting click.
    const bool AddsNode =
        !FBandShown && (FPressShift & Qt::ControlModifier) && !(FPressShift & Qt::ShiftModifier);
    SelectBand();
    if (AddsNode)
      InsertNodeAt(FView.BandTime, FView.BandValue);
  }
  FPlot.Paint();
  CloseStep(); // one press, drag and release make one undo step
}

void TdCurveEdit::TrackBand() {
  // A band too small to be drawn keeps the nodes it last showed.
  if (FPlot.curve && BandShown(FPlot, FView)) {
    FBandShown = true;
    FBandNodes = NodesInBand(FPlot, *FPlot.curve, FView);
  }
}

void TdCurveEdit::SelectBand() {
  TrackBand();
  Curve& C = *FPlot.curve;
  int Highest = -1;
  for (const int I : FBandNodes)
    if (IsNode(I)) {
      C.selectNode(I);
      Highest = I;
    }
  FBandNodes.clear();
  FView.RubberBand = false;
  if (Highest >= 0) {
    FView.ActiveNode = Highest;
    FView.ActiveSide = 0;
  }
}

void TdCurveEdit::EditDblClick() {
  if (!FPlot.curve)
    return;
  const int I = FLastDragNode;
  if (IsNode(I) && (FPressShift & Qt::AltModifier)) {
    // Alt: a node opens the inspector, a segment gets a node at the pointer.
    if (FPressOnSegment)
      AddOnSegment(I, FPressX);
    else
      OpenInspector();
  } else if (IsNode(I)) {
    Curve& C = *FPlot.curve;
    {
      const auto Lock = FPlot.LockRender();
      C.beginNodeChange(I);
      C.nodes(I).smooth = !C.nodes(I).smooth;
      C.alignHandles(I);
      C.endNodeChange(I);
    }
    FPlot.Paint();
    CurveChanged();
  }
  // The press that follows belongs to this double click; the release after
  // it closes the undo step.
  FSkipNextDown = true;
}

// --- Keys --------------------------------------------------------------------

void TdCurveEdit::EditKeyDown(const TdKeyPress& Press) {
  const Qt::Key key = EditingKey(Press.key, Press.NativeScanCode, Press.NativeVirtualKey,
                                 QGuiApplication::platformName().toStdString().c_str());
  if (!FPlot.curve)
    return;
  const Qt::KeyboardModifiers Shift = Press.Shift;
  const bool Ctrl = Shift & Qt::ControlModifier;
  switch (key) {
  case Qt::Key_Comma:
    StepActive(-1);
    break;
  case Qt::Key_Period:
    StepActive(+1);
    break;
  case Qt::Key_QuoteLeft:
    CycleSide();
    break;
  case Qt::Key_Left:
  case Qt::Key_Right:
  case Qt::Key_Up:
  case Qt::Key_Down:
    Nudge(key, Ctrl);
    break;
  case Qt::Key_Insert:
    InsertAtPointer();
    break;
  case Qt::Key_Delete:
    DeleteSelected();
    break;
  case Qt::Key_S:
    if (!Ctrl && !(Shift & Qt::ShiftModifier))
      ToggleSmooth();
    break;
  case Qt::Key_A:
    if (Ctrl) {
      FPlot.curve->selectAll();
      FPlot.Paint();
    }
    break;
  case Qt::Key_C:
    if (Ctrl)
      copyToClipboard(*FPlot.curve, *FClipboard);
    break;
  case Qt::Key_V:
    if (Ctrl)
      PasteAtPointer();
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    OpenInspector();
    break;
  default:
    break;
  }
}

void TdCurveEdit::StepActive(int Direction) {
  Curve& C = *FPlot.curve;
  const int N = C.count();
  if (N == 0) {
    FPlot.WantArrows = false; // the arrows go back to the focus navigation
    return;
  }
  int& A = FView.ActiveNode;
  if (Direction < 0) {
    A = A - 1;
    if (A < 0)
      A = N - 1;
  } else {
    A = A + 1;
    if (A < 0)
      A = A + 1; // from none (-2) to the first node
    if (A > N - 1)
      A = 0;
  }
  C.deselectAll();
  if (IsNode(A))
    C.selectNode(A);
  FPlot.ScrollToNode(&C, KeyScrollMargin, A, FView.ActiveSide, true);
}

void TdCurveEdit::CycleSide() {
  // node (0), outgoing handle (+1), incoming handle (-1), node
  FView.ActiveSide = FView.ActiveSide >= 1 ? -1 : FView.ActiveSide + 1;
  FPlot.ScrollToNode(FPlot.curve, KeyScrollMargin, FView.ActiveNode, FView.ActiveSide, true);
}

void TdCurveEdit::Nudge(Qt::Key key, bool Tenfold) {
  Curve& C = *FPlot.curve;
  if (C.count() == 0 || C.selCount() == 0)
    return;
  const double Steps = Tenfold ? 10.0 : 1.0;
  const double TimeScale = FPlot.TimeAxis().Scale();
  double DT = 0.0;
  double DV = 0.0;
  if (key == Qt::Key_Left || key == Qt::Key_Right) {
    // Nodes move by whole grid steps when a pixel is less than half a step;
    // handles, and nodes at coarse zooms, move by pixels.
    const bool GridSteps =
        FView.ActiveSide == 0 && FPlot.SnapTime(1.0 / (Steps * TimeScale)) == 0.0;
    DT = GridSteps ? Steps * FPlot.SnapStep : Steps / TimeScale;
    if (key == Qt::Key_Left)
      DT = -DT;
  } else if (!FPlot.ValueAxis().LogScale()) {
    DV = Steps / FPlot.ValueAxis().Scale();
    if (key == Qt::Key_Down)
      DV = -DV;
  } else {
    // The point moved (node or handle end) goes the pixels up or down.
    const TdAxis& Values = FPlot.ValueAxis();
    const double Pixels = (key == Qt::Key_Down ? -Steps : Steps) / Values.Scale();
    int Ref = FView.ActiveNode;
    if (!IsNode(Ref))
      for (int I = 0; I < C.count() && !IsNode(Ref); ++I)
        if (C.nodes(I).selected)
          Ref = I;
    double Y = C.nodes(Ref).y;
    if (FView.ActiveSide != 0 && Ref == FView.ActiveNode)
      Y += FView.ActiveSide < 0 ? C.nodes(Ref).yIn : C.nodes(Ref).yOut;
    DV = Values.HasPlace(Y) ? Values.FromCoord(Values.ToCoord(Y) + Pixels) - Y : Pixels;
  }

  if (FView.ActiveSide == 0) {
    int Index = FView.ActiveNode;
    MoveSelected(Index, DT, DV);
    FView.ActiveNode = Index;
  } else if (IsNode(FView.ActiveNode)) {
    const int I = FView.ActiveNode;
    const auto Lock = FPlot.LockRender();
    C.beginNodeChange(I);
    C.moveNodePart(I, SideOf(FView.ActiveSide), DT, DV, false, false, Aspect(I));
    C.endNodeChange(I);
  }
  FPlot.ScrollToNode(&C, KeyScrollMargin, FView.ActiveNode, FView.ActiveSide, true);
  // A burst of nudges is one undo step, closed 500 ms after the last one.
  FNudgeTimer.start();
  CurveChanged();
}

void TdCurveEdit::InsertAtPointer() {
  const int MX = FView.MouseX;
  const int MY = FView.MouseY;
  if (MX < 0 || MX > FPlot.PlotWidth || MY < 0 || MY > FPlot.PlotHeight)
    return;
  InsertNodeAt(TimeOf(MX), ValueOf(MY));
}

void TdCurveEdit::AddOnSegment(int Segment, int X) {
  Curve& C = *FPlot.curve;
  if (!IsNode(Segment + 1))
    return;
  // On the curve as it is drawn there, at the snapped time.
  const double T = FPlot.SnapTime(TimeOf(X));
  C.resetCursor(0);
  C.selectSegment(0, Segment);
  const double V = C.valueInSegment(0, T);
  C.deselectAll();
  InsertNodeAt(T, V);
}

void TdCurveEdit::InsertNodeAt(double T, double V) {
  Curve& C = *FPlot.curve;
  int I = std::clamp(C.indexAfter(T), 0, C.count());
  const double HandleTime = InsertHandlePixels / FPlot.TimeAxis().Scale();
  CurveNode Node;
  Node.x = FPlot.SnapTime(T);
  Node.y = V;
  Node.xIn = -HandleTime;
  Node.xOut = HandleTime;
  Node.smooth = true;
  Node.selected = true;
  {
    const auto Lock = FPlot.LockRender();
    C.insertNode(I, Node);
    // The snapped time can pass a neighbour that is off the grid.
    C.reorderNode(I);
  }
  FView.ActiveNode = I;
  FView.ActiveSide = 0;
  FPlot.ScrollToNode(&C, KeyScrollMargin, I, 0, true);
  CloseStep();
  CurveChanged();
}

void TdCurveEdit::DeleteSelected() {
  Curve& C = *FPlot.curve;
  if (C.count() == 0 || C.selCount() == 0)
    return;
  {
    const auto Lock = FPlot.LockRender();
    for (int I = C.count() - 1; I >= 0; --I) {
      if (!C.nodes(I).selected)
        continue;
      C.deleteNode(I);
      if (I < FView.ActiveNode)
        --FView.ActiveNode;
    }
  }
  // A deleted active node gives way to the node after it, or to the last.
  if (FView.ActiveNode >= C.count() - 1)
    FView.ActiveNode = C.count() - 1;
  if (FView.ActiveNode >= 0)
    C.selectNode(FView.ActiveNode);
  FView.ActiveSide = 0;
  FPlot.ScrollToNode(&C, KeyScrollMargin, FView.ActiveNode, 0, true);
  CloseStep();
  CurveChanged();
}

void TdCurveEdit::ToggleSmooth() {
  Curve& C = *FPlot.curve;
  const int I = FView.ActiveNode;
  if (!IsNode(I))
    return;
  {
    const auto Lock = FPlot.LockRender();
    C.beginNodeChange(I);
    C.nodes(I).smooth = !C.nodes(I).smooth;
    C.alignHandles(I);
    C.endNodeChange(I);
  }
  FPlot.ScrollToNode(&C, KeyScrollMargin, I, FView.ActiveSide, true);
  CloseStep();
  CurveChanged();
}

void TdCurveEdit::PasteAtPointer() {
  Curve& C = *FPlot.curve;
  // The system clipboard may have to ask another program: read it before
  // the render lock is taken.
  MemoryClipboard Snapshot;
  Snapshot.setText(FClipboard->text());
  const double T = FPlot.SnapTime(TimeOf(FView.MouseX));
  try {
    const auto Lock = FPlot.LockRender();
    pasteFromClipboard(C, Snapshot, T);
  } catch (...) {
    // The nodes pasted before the faulty line stay: show and play them.
    FPlot.Paint();
    CurveChanged();
    throw;
  }
  CurveChanged();
  FPlot.Paint();
}

// --- The node inspector ---------------------------------------------------------

void TdCurveEdit::OpenInspector() {
  if (!IsNode(FView.ActiveNode))
    return;
  // A burst of nudges before is a step of its own.
  FinishEditStep();
  if (!FInspector) {
    FInspector = new TdNodeInspector(&FPlot);
    FInspector->setAttribute(Qt::WA_DeleteOnClose);
    FInspector->setWindowModality(Qt::WindowModal);
    FInspector->OnApply = [this](const TdNodeEdit& Edit) { return ApplyInspector(Edit); };
  }
  LoadInspector();
  FInspector->show();
  FInspector->raise();
  FInspector->activateWindow();
}

void TdCurveEdit::LoadInspector() {
  const int A = FView.ActiveNode;
  if (!FInspector || !IsNode(A))
    return;
  const int Count = static_cast<int>(NodeEditTargets(FPlot, A).size());
  FInspector->Load(FPlot.curve->nodes(A), A, Count, FPlot.ValueUnit);
}

std::string TdCurveEdit::ApplyInspector(const TdNodeEdit& Edit) {
  if (!IsNode(FView.ActiveNode))
    return "The node is no longer there.";
  int A = FView.ActiveNode;
  const std::string Error = ApplyNodeEdit(FPlot, A, Edit);
  if (!Error.empty())
    return Error;
  FView.ActiveNode = A;
  if (Edit.Empty())
    return {};
  FPlot.ScrollToNode(FPlot.curve, KeyScrollMargin, A, 0, true);
  CloseStep();
  CurveChanged();
  LoadInspector();
  return {};
}

} // namespace quellora
