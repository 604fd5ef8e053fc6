#include "plot/dpPlot.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>

#include "curve/Curve.h"
#include "curve/NodeValueText.h"
#include "plot/dpPaintTools.h"

namespace quellora {

// ---------------------------------------------------------------------------
// Colours and number texts

namespace {
// A colour reduced to 8 bits per channel, as the back buffer stores it.
QColor Rgb(const QColor& C) {
  return QColor(C.rgb());
}

QPalette::ColorRole SystemColorRole(std::int32_t Color) {
  switch (Color) {
  case clBtnFace:
    return QPalette::Button;
  case clBtnShadow:
    return QPalette::Dark;
  case clBtnHighlight:
    return QPalette::Light;
  case clWindowText:
    return QPalette::WindowText;
  default:
    return QPalette::Window;
  }
}
} // namespace

QColor ColorToQColor(std::int32_t Color) {
  if (Color >= 0)
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  return Rgb(QApplication::palette().color(QPalette::Active, SystemColorRole(Color)));
}

std::int32_t QColorToColor(const QColor& Color) {
  return ColorValue(Color.red(), Color.green(), Color.blue());
}

QColor MixColor(const QColor& C1, const QColor& C2, double T) {
  const auto Mix = [T](int A, int B) {
    return std::clamp(static_cast<int>(roundHalfEven(T * B + (1 - T) * A)), 0, 255);
  };
  return QColor(Mix(C1.red(), C2.red()), Mix(C1.green(), C2.green()), Mix(C1.blue(), C2.blue()));
}

QColor HotColor(const QColor& C) {
  return MixColor(C, QColor(128, 255, 0), 0.6);
}

std::string FormatRatio(double X) {
  char Buffer[64];
  if (X >= 1)
    std::snprintf(Buffer, sizeof Buffer, "%.0f:1", roundHalfEven(X));
  else
    std::snprintf(Buffer, sizeof Buffer, "1:%.0f", roundHalfEven(1 / X));
  return Buffer;
}

std::string FormatValueLabel(double V) {
  // Two decimals, the last rounded half away from zero; no "-0". The point
  // is "." whatever the locale (to_chars ignores it; printf would not once
  // the toolkit has taken the locale from the environment).
  double R = std::round(V * 100) / 100;
  if (R == 0)
    R = 0;
  char Buffer[400];
  const auto [End, Error] =
      std::to_chars(Buffer, Buffer + sizeof Buffer, R, std::chars_format::fixed, 2);
  if (Error != std::errc())
    return "0";
  std::string Text(Buffer, End);
  if (Text.find('.') != std::string::npos) {
    while (Text.back() == '0')
      Text.pop_back();
    if (Text.back() == '.')
      Text.pop_back();
  }
  return Text;
}

std::string FormatLogLabel(double V) {
  if (std::fabs(V) >= 1000)
    return FormatValueLabel(V / 1000) + "k";
  return FormatValueLabel(V);
}

// ---------------------------------------------------------------------------
// Margins and the editing hooks

void TdMargins::Store(int& Field, int Value, bool Now) {
  Field = std::max(Value, 4);
  if (OnChange)
    OnChange(Now);
}

void TdMargins::SetLeft(int Value) {
  Store(FLeft, Value, false);
}
void TdMargins::SetRight(int Value) {
  Store(FRight, Value, true);
}
void TdMargins::SetTop(int Value) {
  Store(FTop, Value, false);
}
void TdMargins::SetBottom(int Value) {
  Store(FBottom, Value, false);
}

void TdPlotEditor::EditMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TdPlotEditor::EditMouseMove(Qt::KeyboardModifiers, int, int) {}
void TdPlotEditor::EditMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TdPlotEditor::EditDblClick() {}
void TdPlotEditor::EditKeyDown(const TdKeyPress&) {}
TdEditView TdPlotEditor::View() const {
  return {};
}
int TdPlotEditor::LastDragNode() const {
  return -1;
}
bool TdPlotEditor::EditStepPending() const {
  return false;
}
void TdPlotEditor::FinishEditStep() {}
int TdPlotEditor::HeldNode() const {
  return -1;
}

// ---------------------------------------------------------------------------
// Construction

namespace {

// The plot's font: "Small Fonts" with a character height of 8 pixels. Where
// no font of that name is installed the font matching stands in a sans font
// of the same pixel size (DejaVu Sans on our systems). Layout always uses the
// measured sizes of the font actually drawn.
QFont LabelFont() {
  QFont Font(QStringLiteral("Small Fonts"));
  Font.setStyleHint(QFont::SansSerif);
  Font.setPixelSize(8);
  return Font;
}

// The caption font: the application's default font (not the plot's) in
// outlines, at the largest size whose cell height (ascent + descent) is at
// most 10 pixels.
QFont CaptionCellFont() {
  QFont Font = QApplication::font();
  Font.setStyleStrategy(QFont::PreferOutline);
  for (int Size = 10; Size > 1; --Size) {
    Font.setPixelSize(Size);
    if (QFontMetrics(Font).height() <= 10)
      break;
  }
  return Font;
}

bool IsArrowKey(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// The focus leaves for another window or a popup and comes back with it.
bool IsWindowReason(Qt::FocusReason Reason) {
  return Reason == Qt::ActiveWindowFocusReason || Reason == Qt::PopupFocusReason;
}

} // namespace

TdPlot::TdPlot(QWidget* Parent)
    : QWidget(Parent), FBitmap(0, 0), FTimeAxis(this, TdAxisKind::ak_Time),
      FValueAxis(this, TdAxisKind::ak_Value), FCaptionFont(CaptionCellFont()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setFont(LabelFont());
  resize(300, 80);
  FTimeAxis.SetScale(1);
  FValueAxis.SetScale(1);
  FMargins.OnChange = [this](bool Now) {
    if (Now)
      Paint();
    else
      Invalidate();
  };
}

TdPlot::~TdPlot() {
  FEditor.reset();
}

void TdPlot::SetEditor(std::unique_ptr<TdPlotEditor> Editor) {
  FEditor = std::move(Editor);
}

TdEditView TdPlot::EditView() const {
  return FEditor ? FEditor->View() : TdEditView();
}

int TdPlot::LastDragNode() const {
  return FEditor ? FEditor->LastDragNode() : -1;
}

int TdPlot::HeldNode() const {
  return FEditor ? FEditor->HeldNode() : -1;
}

void TdPlot::FinishEditStep() {
  if (FEditor)
    FEditor->FinishEditStep();
}

bool TdPlot::EditStepPending() const {
  return FEditor && FEditor->EditStepPending();
}

std::unique_lock<std::mutex> TdPlot::LockRender() const {
  return RenderLock ? RenderLock() : std::unique_lock<std::mutex>();
}

// ---------------------------------------------------------------------------
// Properties

void TdPlot::SetCaption(const QString& Value) {
  FCaption = Value;
  Invalidate();
}

void TdPlot::SetBorderStyle(TdFrameStyle Value) {
  if (Value == FBorderStyle)
    return;
  FBorderStyle = Value;
  if (!FBitmap.HasCanvas())
    return;
  // The window shows the new frame with the next paint.
  QPainter P(&FBitmap.Canvas());
  DrawFrame(P, {0, 0, FBitmap.Width(), FBitmap.Height()}, FBorderStyle);
}

QColor TdPlot::Color() const {
  return palette().color(QPalette::Active, QPalette::Window);
}

void TdPlot::SetColor(const QColor& Value) {
  QPalette Palette = palette();
  Palette.setColor(QPalette::Window, Value);
  setPalette(Palette);
}

QColor TdPlot::FontColor() const {
  return palette().color(QPalette::Active, QPalette::WindowText);
}

namespace {

// Below this a curve does not stand out from a dark area.
constexpr double MinCurveContrast = 3.0;
} // namespace

TdAreaColors TdPlot::AreaColors() const {
  TdAreaColors C;
  const QColor Window = palette().color(QPalette::Active, QPalette::Window);
  C.Dark = Window.lightness() < 128;
  if (!C.Dark) {
    C.Area = Qt::white;
    C.Frame = Qt::black;
    C.Grid[0] = QColor(224, 232, 240);
    C.Grid[1] = QColor(200, 216, 224);
    C.Grid[2] = QColor(176, 192, 208);
    C.Tick = Qt::black;
    C.TickShade = Qt::white;
    C.Sheen = Qt::white;
    C.Fade = Qt::white;
    return C;
  }
  const QColor Text = palette().color(QPalette::Active, QPalette::Text);
  C.Area = Rgb(palette().color(QPalette::Active, QPalette::Base));
  C.Frame = MixColor(C.Area, Text, 0.55);
  // The light grid's blue tint, over the dark area.
  const QColor Tint(176, 200, 224);
  C.Grid[0] = MixColor(C.Area, Tint, 0.16);
  C.Grid[1] = MixColor(C.Area, Tint, 0.26);
  C.Grid[2] = MixColor(C.Area, Tint, 0.38);
  C.Tick = Rgb(FontColor());
  C.TickShade = Rgb(Window);
  C.Sheen = MixColor(Window, Text, 0.3);
  C.Fade = C.Area;
  return C;
}

QColor ReadableCurveColor(const TdAreaColors& Colors, const QColor& C) {
  if (!Colors.Dark || dpPaint::ContrastRatio(C, Colors.Area) >= MinCurveContrast)
    return C;
  // Towards white until it stands out (a black curve becomes light grey).
  for (double T = 0.1; T < 1.0; T += 0.1) {
    const QColor Lighter = MixColor(C, Qt::white, T);
    if (dpPaint::ContrastRatio(Lighter, Colors.Area) >= MinCurveContrast)
      return Lighter;
  }
  return Qt::white;
}

double TdPlot::SnapTime(double X) const {
  return quellora::snapTime(X);
}

QPoint TdPlot::ScreenToPlot(const QPoint& P) const {
  return mapFromGlobal(P) - QPoint(PlotRect.Left, PlotRect.Top);
}

// ---------------------------------------------------------------------------
// Repainting

void TdPlot::AxisRepaint() {
  Paint();
}
void TdPlot::AxisInvalidate() {
  Invalidate();
}

int TdPlot::AxisTextWidth(const std::string& Text) {
  return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(Text));
}

void TdPlot::Paint() {
  PaintRect(rect());
}

void TdPlot::PaintRect(const QRect& Dirty) {
  if (FPainting) {
    // A handler called from inside a paint changed the view: paint again later.
    FPending |= Dirty;
    update();
    return;
  }
  update(PaintBuffer(Dirty));
}

void TdPlot::Invalidate() {
  FPending = rect();
  update();
}

void TdPlot::paintEvent(QPaintEvent* E) {
  // A new size or a move to a screen of another pixel density repaints all.
  const bool Stale = FBitmap.Width() != width() || FBitmap.Height() != height() ||
                     FBitmap.PixelRatio() != devicePixelRatioF();
  if (!FPending.isEmpty() || Stale)
    PaintBuffer(Stale ? rect() : FPending);
  if (!FBitmap.HasCanvas())
    return;
  QPainter P(this);
  for (const QRect& R : E->region())
    P.drawImage(QRectF(R), FBitmap.Canvas(), FBitmap.DeviceRect(R));
}

void TdPlot::resizeEvent(QResizeEvent*) {
  Paint();
}

void TdPlot::changeEvent(QEvent* E) {
  QWidget::changeEvent(E);
  switch (E->type()) {
  case QEvent::EnabledChange:
  case QEvent::PaletteChange:
  case QEvent::FontChange:
    Invalidate();
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------
// The time cursor

void TdPlot::SetCursorTime(double T) {
  FCursorTime = T;
  const int C = FTimeAxis.ValueToX(T);
  if (C == FCursorPixel)
    return;
  if (FBitmap.HasCanvas()) {
    // Exclusive-or on the back buffer: drawing the old line again erases it
    // exactly; only the two columns are copied to the screen.
    QPainter P(&FBitmap.Canvas());
    for (const int Column : {FCursorPixel, C})
      if (Column >= 0 && Column < PlotWidth) {
        DrawCursorLine(P, Column);
        update(PlotRect.Left + Column, PlotRect.Top, 1, PlotHeight);
      }
  }
  FCursorPixel = C;
  if (UserTimeChange && OnTimeChange)
    OnTimeChange(this);
}

void TdPlot::DrawCursorLine(QPainter& P, int Column) {
  P.save();
  P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  P.fillRect(PlotRect.Left + Column, PlotRect.Top, 1, PlotHeight, Qt::white);
  P.restore();
}

// ---------------------------------------------------------------------------
// Focus, keys and pointer notifications

bool TdPlot::event(QEvent* E) {
  if (E->type() == QEvent::ShortcutOverride && WantArrows) {
    // Claim the arrows before any shortcut or focus navigation sees them.
    auto* key = static_cast<QKeyEvent*>(E);
    if (IsArrowKey(key->key())) {
      E->accept();
      return true;
    }
  }
  return QWidget::event(E);
}

void TdPlot::focusInEvent(QFocusEvent* E) {
  QWidget::focusInEvent(E);
  // Getting the focus back with the window is no entering of the control.
  const bool Entered = !(FFocusKeptByWindow && IsWindowReason(E->reason()));
  FFocusKeptByWindow = false;
  if (Entered) {
    WantArrows = true;
    if (OnEnter)
      OnEnter(this);
  }
  Invalidate();
}

void TdPlot::focusOutEvent(QFocusEvent* E) {
  QWidget::focusOutEvent(E);
  FFocusKeptByWindow = IsWindowReason(E->reason());
  if (!FFocusKeptByWindow && OnExit)
    OnExit(this);
  Invalidate();
}

void TdPlot::enterEvent(QEnterEvent*) {
  if (OnMouseEnter)
    OnMouseEnter(this);
}

void TdPlot::leaveEvent(QEvent*) {
  if (HeldNode() < 0)
    ShowReadout(QString());
  if (OnMouseLeave)
    OnMouseLeave(this);
}

template <class Step> void TdPlot::Guarded(Step&& S) {
  if (!OnError) {
    S();
    return;
  }
  try {
    S();
  } catch (const std::exception& Error) {
    OnError(this, Error.what());
  }
}

void TdPlot::keyPressEvent(QKeyEvent* E) {
  const int key = E->key();
  if (IsArrowKey(key) && !WantArrows) {
    // Unclaimed arrows move the focus, as in a dialog.
    focusNextPrevChild(key == Qt::Key_Right || key == Qt::Key_Down);
    return;
  }
  Guarded([&] { KeyDown({key, E->modifiers(), E->nativeScanCode(), E->nativeVirtualKey()}); });
}

namespace {
QPoint EventPoint(const QMouseEvent* E) {
  return E->position().toPoint();
}
} // namespace

void TdPlot::mousePressEvent(QMouseEvent* E) {
  const QPoint P = EventPoint(E);
  Guarded(
      [&] { MouseDown(E->button(), E->modifiers(), P.x() - PlotRect.Left, P.y() - PlotRect.Top); });
}

void TdPlot::mouseMoveEvent(QMouseEvent* E) {
  const QPoint P = EventPoint(E);
  Guarded([&] { MouseMove(E->modifiers(), P.x() - PlotRect.Left, P.y() - PlotRect.Top); });
}

void TdPlot::mouseReleaseEvent(QMouseEvent* E) {
  const QPoint P = EventPoint(E);
  Guarded(
      [&] { MouseUp(E->button(), E->modifiers(), P.x() - PlotRect.Left, P.y() - PlotRect.Top); });
}

void TdPlot::mouseDoubleClickEvent(QMouseEvent* E) {
  // Qt delivers the second press of a double click as this event alone; the
  // editing expects the double click followed by that press. Only the left
  // button double-clicks: two quick right-button pans are two presses.
  if (E->button() == Qt::LeftButton)
    Guarded([&] { DblClick(); });
  mousePressEvent(E);
}

void TdPlot::wheelEvent(QWheelEvent* E) {
  const int Delta = E->angleDelta().y();
  if (Delta == 0) {
    E->ignore();
    return;
  }
  const bool Handled =
      MouseWheel(E->modifiers(), Delta, E->globalPosition().toPoint(), E->position().toPoint());
  E->setAccepted(Handled);
}

// ---------------------------------------------------------------------------
// Input dispatch: navigation, then editing, then the owner's handler

void TdPlot::StartPanAt(int X, int Y) {
  DragStartX = X;
  DragStartY = Y;
  DragStartTimePos = FTimeAxis.Pos();
  DragStartValuePos = FValueAxis.Pos();
}

double TdPlot::RangeDragTime(int X) const {
  return SnapTime(FTimeAxis.XToValue(std::clamp(X, 0, PlotWidth)));
}

void TdPlot::SetShadedRange(double Start, double End) {
  if (!(Start < End))
    Start = End = 0.0;
  if (Start == FShadeStart && End == FShadeEnd)
    return;
  FShadeStart = Start;
  FShadeEnd = End;
  Invalidate();
}

void TdPlot::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  setFocus(Qt::MouseFocusReason);
  if (Button == Qt::LeftButton && (Shift & Qt::ShiftModifier) && OnRangeDrag && Y < 0 && X >= 0 &&
      X <= PlotWidth) {
    FRangeDrag = true;
    FRangeFrom = RangeDragTime(X);
    return;
  }
  if (Button == Qt::RightButton) {
    StartPanAt(X, Y);
    FIsMouseDrag = true;
  }
  if (FEditor)
    FEditor->EditMouseDown(Button, Shift, X, Y);
  if (OnMouseDown)
    OnMouseDown(this, Button, Shift, X, Y);
  if (Button == Qt::LeftButton && Y < 0 && X >= 0 && X <= PlotWidth) {
    CursorDrag = true;
    UserTimeChange = true;
    SetCursorTime(FTimeAxis.XToValue(X));
    UserTimeChange = false;
  }
  ShowReadout(ReadoutText(X, Y));
}

void TdPlot::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) {
  if (FRangeDrag) {
    if (OnRangeDrag)
      OnRangeDrag(this, FRangeFrom, RangeDragTime(X), false);
    return;
  }
  const bool Inside = X >= 0 && X < PlotWidth && Y >= 0 && Y < PlotHeight;
  if (FIsMouseDrag) {
    setCursor(Qt::SizeAllCursor);
    FTimeAxis.BeginUpdate();
    FValueAxis.BeginUpdate();
    FTimeAxis.SetPos(DragStartTimePos - (X - DragStartX) / FTimeAxis.Scale());
    if (!(Shift & Qt::ControlModifier))
      FValueAxis.SetPos(DragStartValuePos - (DragStartY - Y) / FValueAxis.Scale());
    FValueAxis.EndUpdate(false);
    FTimeAxis.EndUpdate(true);
  }
  // Taken after the pan, so that a zoom keeps the point now under the pointer.
  if (Inside) {
    PointerTime = FTimeAxis.XToValue(X);
    PointerValue = FValueAxis.YToValue(Y);
  }
  if (FEditor)
    FEditor->EditMouseMove(Shift, X, Y);
  if (OnMouseMove)
    OnMouseMove(this, Shift, X, Y);
  if (CursorDrag) {
    UserTimeChange = true;
    SetCursorTime(FTimeAxis.XToValue(X));
    UserTimeChange = false;
  }
  if (FIsMouseDrag && X != DragStartX && OnPosChange)
    OnPosChange(this);
  ShowReadout(ReadoutText(X, Y));
}

void TdPlot::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  if (FRangeDrag) {
    FRangeDrag = false;
    if (OnRangeDrag)
      OnRangeDrag(this, FRangeFrom, RangeDragTime(X), true);
    return;
  }
  unsetCursor();
  FIsMouseDrag = false;
  CursorDrag = false;
  if (FEditor)
    FEditor->EditMouseUp(Button, Shift, X, Y);
  if (OnMouseUp)
    OnMouseUp(this, Button, Shift, X, Y);
  ShowReadout(ReadoutText(X, Y));
}

void TdPlot::DblClick() {
  if (FEditor)
    FEditor->EditDblClick();
  if (OnDblClick)
    OnDblClick(this);
}

void TdPlot::KeyDown(const TdKeyPress& Press) {
  if (FEditor)
    FEditor->EditKeyDown(Press);
  if (OnKeyDown)
    OnKeyDown(this, Press.key, Press.Shift);
}

bool TdPlot::MouseWheel(Qt::KeyboardModifiers Shift, int Delta, QPoint ScreenPos, QPoint Local) {
  const int X = Local.x() - PlotRect.Left;
  const int Y = Local.y() - PlotRect.Top;
  double TimeScale = 0;
  double ValueScale = 0;
  bool Handled = false;
  if (X >= 0 && X < PlotWidth && Y >= 0 && Y < PlotHeight) {
    if (InvertWheel)
      Delta = -Delta;
    const int Steps = TakeWheelSteps(Delta);
    const int N = Steps > 0 ? -1 : 1;
    for (int i = 0; i < std::abs(Steps); ++i) {
      TimeScale = FTimeAxis.StepScale(N);
      ValueScale = FValueAxis.StepScale(N);
      if (Shift & Qt::ShiftModifier)
        TimeScale = 0;
      if (Shift & Qt::ControlModifier)
        ValueScale = 0;
      ZoomAt(TimeScale, ValueScale);
    }
    StartPanAt(X, Y); // a pan in progress continues without a jump
    Handled = true;
  }
  if (OnMouseWheel)
    OnMouseWheel(this, Shift, Delta, ScreenPos, Handled);
  if (TimeScale != 0 && OnPosChange)
    OnPosChange(this);
  return Handled;
}

QString TdPlot::ReadoutText(int X, int Y) const {
  const int Held = HeldNode();
  if (curve && Held >= 0 && Held < curve->count()) {
    const CurveNode& N = curve->nodes(Held);
    return QString("Node %1: %2, %3")
        .arg(Held)
        .arg(QString::fromStdString(formatTimeText(N.x)))
        .arg(QString::fromStdString(formatValueText(N.y, ValueUnit)));
  }
  if (X < 0 || X >= PlotWidth || Y < 0 || Y >= PlotHeight)
    return {};
  return QString("%1, %2")
      .arg(QString::fromStdString(formatTimeText(FTimeAxis.XToValue(X))))
      .arg(QString::fromStdString(formatValueText(FValueAxis.YToValue(Y), ValueUnit)));
}

void TdPlot::ShowReadout(const QString& Text) {
  if (Text == FReadout)
    return;
  FReadout = Text;
  emit PointerReadout(Text);
}

int TdPlot::TakeWheelSteps(int Delta) {
  // A turn the other way starts afresh, so that it answers at once.
  if (FWheelRest != 0 && (Delta > 0) != (FWheelRest > 0))
    FWheelRest = 0;
  FWheelRest += Delta;
  const int Steps = FWheelRest / WheelStep;
  FWheelRest -= Steps * WheelStep;
  return Steps;
}

// ---------------------------------------------------------------------------
// View navigation

namespace {
// New Pos keeping the value Fixed at its pixel when the scale becomes NewScale.
void ZoomAxis(TdAxis& Axis, double Fixed, double NewScale) {
  const double D = Axis.ToCoord(Fixed) - Axis.Pos();
  Axis.SetPos(Axis.Pos() + D - D * Axis.Scale() / NewScale);
  Axis.SetScale(NewScale);
  Axis.SnapPos();
}
} // namespace

void TdPlot::ZoomAt(double NewTimeScale, double NewValueScale) {
  if (NewTimeScale == 0 && NewValueScale == 0)
    return;
  FTimeAxis.BeginUpdate();
  FValueAxis.BeginUpdate();
  if (NewValueScale != 0)
    ZoomAxis(FValueAxis, PointerValue, NewValueScale);
  if (NewTimeScale != 0)
    ZoomAxis(FTimeAxis, PointerTime, NewTimeScale);
  FTimeAxis.EndUpdate(false);
  FValueAxis.EndUpdate(true);
}

void TdPlot::EnsureVisible(int Margin, bool Invalidate, double Time, double Value) {
  FTimeAxis.BeginUpdate();
  FValueAxis.BeginUpdate();
  // The last column and row are PlotWidth - 1 and PlotHeight - 1.
  const int LastX = PlotWidth - 1 - Margin;
  const int PX = FTimeAxis.ValueToX(Time);
  if (PX > LastX)
    FTimeAxis.SetPos(Time - LastX / FTimeAxis.Scale());
  if (PX < Margin)
    FTimeAxis.SetPos(Time - Margin / FTimeAxis.Scale());
  // Rows count down from the top: row R shows Pos + (PlotHeight - 1 - R) / Scale.
  // A value without a place on a logarithmic axis is not scrolled to.
  const int LastY = PlotHeight - 1 - Margin;
  const int PY = FValueAxis.ValueToY(Value);
  const double C = FValueAxis.ToCoord(Value);
  if (FValueAxis.HasPlace(Value)) {
    if (PY > LastY)
      FValueAxis.SetPos(C - Margin / FValueAxis.Scale());
    if (PY < Margin)
      FValueAxis.SetPos(C - LastY / FValueAxis.Scale());
  }
  FTimeAxis.EndUpdate(Invalidate);
  FValueAxis.EndUpdate(false);
}

void TdPlot::ScrollToNode(Curve* Crv, int Margin, int Index, int Side, bool NodeFirst) {
  if (!Crv || Index < 0 || Index >= Crv->count()) {
    Paint();
    return;
  }
  const CurveNode N = Crv->nodes(Index);
  if (Side == 0) {
    EnsureVisible(Margin, true, N.x, N.y);
  } else {
    if (NodeFirst)
      EnsureVisible(Margin, false, N.x, N.y);
    if (Side < 0)
      EnsureVisible(Margin, true, N.x + N.xIn, N.y + N.yIn);
    else
      EnsureVisible(Margin, true, N.x + N.xOut, N.y + N.yOut);
  }
  if (OnPosChange)
    OnPosChange(this);
}

} // namespace quellora
