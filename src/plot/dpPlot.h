#pragma once
// The plot control: one editable curve over a time axis and a value axis,
// with pale background curves, grid, labels, an upright caption and a time
// cursor. Everything is painted into an off-screen image (Bitmap) first and
// then copied to the window. Curve editing is a separate object attached
// through TdPlotEditor; the plot dispatches input to it and draws what it
// reports.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "curve/Snap.h"
#include "plot/dpAxis.h"
#include "plot/dpMemBmp.h"

class QPainter;

namespace quellora {

class Curve;
class TdPlot;

enum class TdFrameStyle : int {
  bs_None,
  bs_Raised,
  bs_Lowered,
  bs_Gutter,
  bs_BlackRect,
  bs_BoldRect,
  bs_FocusRect
};

// 32-bit colour values (red in the low byte, then green, then blue) as curves
// store them; negative values name system colours resolved when drawing.
constexpr std::int32_t clBtnFace = static_cast<std::int32_t>(0x8000000F);
constexpr std::int32_t clBtnShadow = static_cast<std::int32_t>(0x80000010);
constexpr std::int32_t clBtnHighlight = static_cast<std::int32_t>(0x80000014);
constexpr std::int32_t clWindowText = static_cast<std::int32_t>(0x80000008);
constexpr std::int32_t ColorValue(int R, int G, int B) {
  return R | (G << 8) | (B << 16);
}
// Resolves a colour value (system colours through the application palette).
QColor ColorToQColor(std::int32_t Color);
std::int32_t QColorToColor(const QColor& Color);

// Per channel Round(T * C2 + (1 - T) * C1), halves to even: T = 0 gives C1.
QColor MixColor(const QColor& C1, const QColor& C2, double T);
// The colour of an item under the pointer.
QColor HotColor(const QColor& C);
// A scale as units per pixel: 0.5 -> "1:2", 2 -> "2:1".
std::string FormatRatio(double X);
// A value label: at most two decimals, trailing zeros dropped.
std::string FormatValueLabel(double V);
// A label of a logarithmic axis: thousands with "k" (20, 500, 1k, 20k).
std::string FormatLogLabel(double V);

// Pixels between the control's edge and the plot area. Values below 4 become
// 4. Left, Top and Bottom have the plot invalidated, Right repaints it now.
class TdMargins {
public:
  int Left() const { return FLeft; }
  int Right() const { return FRight; }
  int Top() const { return FTop; }
  int Bottom() const { return FBottom; }
  void SetLeft(int Value);
  void SetRight(int Value);
  void SetTop(int Value);
  void SetBottom(int Value);

  // Called after each setter; Now is true when the plot must repaint at once.
  std::function<void(bool Now)> OnChange;

private:
  friend class TdPlot;
  void Store(int& Field, int Value, bool Now);
  int FLeft = 44;
  int FRight = 16;
  int FTop = 16;
  int FBottom = 12;
};

// Plot area in client pixels; Right and Bottom are one past the last column
// and row.
struct TdPlotRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// A key press as the editing sees it: the Qt key code (Qt::Key_Comma,
// Qt::Key_Left...), the modifiers, and the platform's own codes of the key
// (0 when unknown), which tell a key by its position on the keyboard.
struct TdKeyPress {
  int key = 0;
  Qt::KeyboardModifiers Shift;
  std::uint32_t NativeScanCode = 0;
  std::uint32_t NativeVirtualKey = 0;
};

// What the editing shows; the painting reads it and never writes it.
// Positions are plot-area pixels.
struct TdEditView {
  int ActiveNode = -2;      // node whose handles are shown; -2 none
  int ActiveSide = 0;       // 0 the node, -1 incoming handle, +1 outgoing handle
  int HoverNode = -1;       // node under the pointer; -1 none
  int HoverSide = 0;        // part of HoverNode under the pointer
  bool HoverOnLine = false; // hovering a handle's line, not its end
  bool RubberBand = false;  // a rubber-band selection is open
  double BandTime = 0.0;    // its fixed corner
  double BandValue = 0.0;
  int MouseX = 0; // last pointer position the editing saw: the band's moving corner
  int MouseY = 0;
};

// The editing attached to a plot. The plot runs its navigation, then these
// input steps, then the owner's handler; positions are plot-area pixels. The
// editor owns every gesture state; the plot only asks it what to draw.
class TdPlotEditor {
public:
  virtual ~TdPlotEditor() = default;
  virtual void EditMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  virtual void EditMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  virtual void EditMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  virtual void EditDblClick();
  virtual void EditKeyDown(const TdKeyPress& Press);
  // The state to draw; the default shows no editing.
  virtual TdEditView View() const;
  // Node released by the last mouse release; -1 none.
  virtual int LastDragNode() const;
  // Whether an undo step waits to be closed by a timer, and closing it now.
  virtual bool EditStepPending() const;
  virtual void FinishEditStep();
  // Node (or left node of a segment) held by the mouse; -1 none.
  virtual int HeldNode() const;
};

// The colours of the plot area and its ticks for the widget's palette: the
// classic ones on a light palette; on a dark one colours of the same roles
// that keep their contrast.
struct TdAreaColors {
  bool Dark = false;
  QColor Area;      // the plot area's background (enabled)
  QColor Frame;     // the line around the area
  QColor Grid[3];   // minor, labelled and major grid lines
  QColor Tick;      // tick marks in the margins
  QColor TickShade; // the pixel beside each tick
  QColor Sheen;     // the lit edge of the frame around the area
  // The background a pale curve fades into.
  QColor Fade;
};

// A curve's own colour as drawn on Colors' area: on a dark area a colour
// too dark to see is lightened; on a light one it stays as it is.
QColor ReadableCurveColor(const TdAreaColors& Colors, const QColor& C);

class TdPlot : public QWidget, private TdAxisHost {
  Q_OBJECT
public:
  explicit TdPlot(QWidget* Parent = nullptr);
  ~TdPlot() override;

  // --- Owned parts -------------------------------------------------------
  TdAxis& TimeAxis() { return FTimeAxis; }
  TdAxis& ValueAxis() { return FValueAxis; }
  const TdAxis& TimeAxis() const { return FTimeAxis; }
  const TdAxis& ValueAxis() const { return FValueAxis; }
  TdMargins& Margins() { return FMargins; }
  const TdMemBmp& Bitmap() const { return FBitmap; }
  // Closes at once the undo step of a nudge burst whose timer still runs, so
  // that an Undo takes back the burst and nothing before it.
  void FinishEditStep();
  // A nudge burst's undo step is still open.
  bool EditStepPending() const;
  // The rotated caption is drawn in this font (the application's default
  // font at a cell height of 10 pixels).
  const QFont& CaptionFont() const { return FCaptionFont; }

  // The editing attached to this plot; the plot owns it and deletes it first
  // on destruction. Null: input is only navigated and passed to the owner.
  void SetEditor(std::unique_ptr<TdPlotEditor> Editor);
  TdPlotEditor* Editor() const { return FEditor.get(); }
  // What the editor shows (nothing without one).
  TdEditView EditView() const;
  // Node released by the last mouse release; -1 none.
  int LastDragNode() const;
  // Node held by the mouse now; -1 none.
  int HeldNode() const;

  // --- Properties --------------------------------------------------------
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& Value);
  TdFrameStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TdFrameStyle Value);
  // Fills the margins; the colour into which labels fade (the palette's
  // window colour, normally inherited from the parent).
  QColor Color() const;
  void SetColor(const QColor& Value);
  // Colour of labels and caption.
  QColor FontColor() const;
  // The area's colours for the present palette.
  TdAreaColors AreaColors() const;
  bool IsMouseDrag() const { return FIsMouseDrag; }
  double CursorTime() const { return FCursorTime; }
  // Column at which the cursor stands drawn (or would, outside the area).
  int CursorPixel() const { return FCursorPixel; }
  // A time range shaded across the plot area under the curves (a loop
  // region); Start >= End shades nothing.
  void SetShadedRange(double Start, double End);
  void ClearShadedRange() { SetShadedRange(0.0, 0.0); }
  bool HasShadedRange() const { return FShadeStart < FShadeEnd; }
  double ShadeStart() const { return FShadeStart; }
  double ShadeEnd() const { return FShadeEnd; }

  // --- Curves ------------------------------------------------------------
  Curve* curve = nullptr;         // shown and edited; not owned
  std::string ValueUnit;          // unit of the curve's values ("Hz", "dB")
  std::vector<Curve*> BackCurves; // drawn pale behind Curve; not owned

  // --- Layout of the last paint ------------------------------------------
  TdPlotRect PlotRect;
  int PlotWidth = 0;
  int PlotHeight = 0;

  // --- Settings and view state -------------------------------------------
  bool UserTimeChange = false; // while set, SetCursorTime fires OnTimeChange
  bool WantArrows = false;     // while set, the arrow keys reach the plot
  bool InvertWheel = false;    // reverses the wheel's zoom direction
  // Wheel angle of one zoom step (a notch of a classic wheel); finer wheels
  // and touchpads add up to it.
  static constexpr int WheelStep = 120;
  // Time quantum of snapTime and curve drawing (the program never changes it).
  static constexpr double SnapStep = quellora::SnapStep;
  int HandleTolerance = 3; // pixels within which a handle line is hit

  // --- Navigation state --------------------------------------------------
  int DragStartX = 0; // where the right-button pan started
  int DragStartY = 0;
  double DragStartTimePos = 0.0;
  double DragStartValuePos = 0.0;
  double PointerTime = 0.0; // data point under the last move inside the area
  double PointerValue = 0.0;
  bool CursorDrag = false; // the time cursor follows the pointer

  // Set by the window while playback runs: node changes are made holding the
  // lock it returns. Null while idle.
  std::function<std::unique_lock<std::mutex>()> RenderLock;
  // The render lock when one is set, else an empty lock.
  std::unique_lock<std::mutex> LockRender() const;

  // --- Events (each gets the plot as sender) -------------------------------
  std::function<void(TdPlot*)> OnPosChange;
  std::function<void(TdPlot*, Curve*)> OnCurveChange;
  std::function<void(TdPlot*)> OnTimeChange;
  // A left drag with Shift held in the time-axis band above the area: the
  // snapped times of the press and of the pointer now, in either order;
  // Done on the release. Without a handler the press moves the cursor.
  std::function<void(TdPlot*, double From, double To, bool Done)> OnRangeDrag;
  // Each paint, after the curves, with the painter clipped to the plot area
  // (client coordinates).
  std::function<void(TdPlot*, QPainter&)> OnDraw;
  std::function<void(TdPlot*)> OnMouseEnter;
  std::function<void(TdPlot*)> OnMouseLeave;
  std::function<void(TdPlot*)> OnEnter;
  std::function<void(TdPlot*)> OnExit;
  std::function<void(TdPlot*)> OnDblClick;
  std::function<void(TdPlot*, int key, Qt::KeyboardModifiers Shift)> OnKeyDown;
  std::function<void(TdPlot*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)> OnMouseDown;
  std::function<void(TdPlot*, Qt::KeyboardModifiers, int X, int Y)> OnMouseMove;
  std::function<void(TdPlot*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)> OnMouseUp;
  // Delta after the InvertWheel inversion; Handled may be changed.
  std::function<void(TdPlot*, Qt::KeyboardModifiers, int Delta, QPoint ScreenPos, bool& Handled)>
      OnMouseWheel;
  // An input step failed (a paste of faulty clipboard text, say); the owner
  // shows the text. Without a handler the error propagates.
  std::function<void(TdPlot*, const std::string& Text)> OnError;

  // --- Operations ----------------------------------------------------------
  // Paints the whole back buffer now and schedules its copy to the screen, so
  // the state a paint leaves (layout, ticks, cursor pixel) holds on return.
  void Paint();
  // The same for a part of the control (client coordinates); the rest of the
  // back buffer stays as it was.
  void PaintRect(const QRect& Dirty);
  // Deferred repaint of the whole control.
  void Invalidate();

  void SetCursorTime(double T);
  // X rounded to the nearest multiple of SnapStep, halves away from zero.
  double SnapTime(double X) const;
  // Screen point to plot-area coordinates of the last paint.
  QPoint ScreenToPlot(const QPoint& P) const;

  // New scales keeping (PointerTime, PointerValue) at its pixel; 0 leaves an
  // axis alone.
  void ZoomAt(double NewTimeScale, double NewValueScale);
  // Scrolls so that the point lies inside the plot area with Margin to spare.
  void EnsureVisible(int Margin, bool Invalidate, double Time, double Value);
  // Scrolls to node Index of Crv (Side 0) or one of its handle ends (-1, +1),
  // then raises OnPosChange; an invalid index only repaints.
  void ScrollToNode(Curve* Crv, int Margin, int Index, int Side, bool NodeFirst);

  // The time and value under the pointer at plot-area point (X, Y), or
  // those of the node the mouse holds: "Node 3: 1.25 s, 440 Hz". Empty for a
  // point outside the plot area while nothing is held.
  QString ReadoutText(int X, int Y) const;

  QSize sizeHint() const override { return {300, 80}; }

signals:
  // The readout changed: the pointer moved, or the held node with it; empty
  // when the pointer left the plot area.
  void PointerReadout(const QString& Text);

protected:
  bool event(QEvent* E) override;
  void paintEvent(QPaintEvent* E) override;
  void resizeEvent(QResizeEvent* E) override;
  void changeEvent(QEvent* E) override;
  void focusInEvent(QFocusEvent* E) override;
  void focusOutEvent(QFocusEvent* E) override;
  void enterEvent(QEnterEvent* E) override;
  void leaveEvent(QEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;
  void mouseDoubleClickEvent(QMouseEvent* E) override;
  void keyPressEvent(QKeyEvent* E) override;
  void wheelEvent(QWheelEvent* E) override;

private:
  // TdAxisHost
  void AxisRepaint() override;
  void AxisInvalidate() override;
  int AxisTextWidth(const std::string& Text) override;

  // Paints the back buffer within Dirty, or all of it when the layout or the
  // cursor's column changed; returns what was painted.
  QRect PaintBuffer(const QRect& Dirty);
  void DrawFrame(QPainter& P, const TdPlotRect& R, TdFrameStyle Style);
  void FillMargins(QPainter& P, int W, int H);
  void DrawCaption(QPainter& P);
  void DrawPlotArea(QPainter& P, const QRect& Box);
  void DrawFocusFrame(QPainter& P);
  void DrawScaleReadouts(QPainter& P);
  void DrawGrid(QPainter& P);
  void DrawTimeTicks(QPainter& P);
  void DrawValueTicks(QPainter& P);
  void DrawTimeLabel(QPainter& P, int X, int Y, const QString& Text, int Lo, int Hi, int Fade,
                     const QColor& Back);
  // A value label ending before column Right, its cell's top at row Y.
  void DrawValueLabel(QPainter& P, int Right, int Y, const QString& Text, int Lo, int Hi, int Fade,
                      const QColor& Back);
  // The leftmost column a value label may cover.
  int ValueLabelsLeft() const;
  void DrawCursorLine(QPainter& P, int Column);
  void DrawShadedRange(QPainter& P);
  // The range drag's time at column X.
  double RangeDragTime(int X) const;

  // A pan from here moves the view from its present position.
  void StartPanAt(int X, int Y);
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void DblClick();
  void KeyDown(const TdKeyPress& Press);
  // Runs one input step; its error goes to OnError, so that no exception
  // unwinds through the toolkit's event dispatch.
  template <class Step> void Guarded(Step&& S);
  bool MouseWheel(Qt::KeyboardModifiers Shift, int Delta, QPoint ScreenPos, QPoint Local);
  // Whole zoom steps in Delta and the rest kept from earlier wheel events:
  // positive away from the user.
  int TakeWheelSteps(int Delta);
  void ShowReadout(const QString& Text);

  TdMemBmp FBitmap;
  TdAxis FTimeAxis;
  TdAxis FValueAxis;
  TdMargins FMargins;
  QFont FCaptionFont;
  QString FCaption;
  TdFrameStyle FBorderStyle = TdFrameStyle::bs_None;
  double FCursorTime = 0.0;
  int FCursorPixel = 0;
  bool FIsMouseDrag = false;
  bool FRangeDrag = false;
  double FRangeFrom = 0.0;
  double FShadeStart = 0.0;
  double FShadeEnd = 0.0;
  bool FPainting = false;
  bool FFocusKeptByWindow = false; // the focus left with the window
  QRect FPending;                  // part of the back buffer still to be painted
  int FWheelRest = 0;              // wheel angle short of a whole zoom step
  QString FReadout;                // the readout last announced
  // Declared last so that it goes first: the editor refers to the plot.
  std::unique_ptr<TdPlotEditor> FEditor;
};

} // namespace quellora
