// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot control: one editable curve over a time axis and a value axis,
// with pale background curves, grid, labels, an upright caption and a time
// cursor. Everything is painted into an off-screen image (Bitmap) first and
// then copied to the window. Curve editing is a separate object attached
// through PlotEditor; the plot dispatches input to it and draws what it
// reports.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "curve/Snap.h"
#include "plot/Axis.h"
#include "plot/MemBmp.h"

class QPainter;

namespace quellora {

class Curve;
class CurveSelection;
class Plot;

enum class FrameStyle : int { None, Raised, Lowered, Gutter, BlackRect, BoldRect, FocusRect };

// 32-bit colour values (red in the low byte, then green, then blue) as curves
// store them; negative values name system colours resolved when drawing.
constexpr std::int32_t ClBtnFace = static_cast<std::int32_t>(0x8000000F);
constexpr std::int32_t ClBtnShadow = static_cast<std::int32_t>(0x80000010);
constexpr std::int32_t ClBtnHighlight = static_cast<std::int32_t>(0x80000014);
constexpr std::int32_t ClWindowText = static_cast<std::int32_t>(0x80000008);
constexpr std::int32_t colorValue(int r, int g, int b) {
  return r | (g << 8) | (b << 16);
}
// Resolves a colour value (system colours through the application palette).
QColor colorToQColor(std::int32_t color);
std::int32_t qColorToColor(const QColor& color);

// Per channel Round(T * C2 + (1 - T) * C1), halves to even: T = 0 gives C1.
QColor mixColor(const QColor& c1, const QColor& c2, double t);
// The colour of an item under the pointer.
QColor hotColor(const QColor& c);
// A scale as units per pixel: 0.5 -> "1:2", 2 -> "2:1".
std::string formatRatio(double x);
// A value label: at most two decimals, trailing zeros dropped.
std::string formatValueLabel(double v);
// A label of a logarithmic axis: thousands with "k" (20, 500, 1k, 20k).
std::string formatLogLabel(double v);

// Pixels between the control's edge and the plot area. Values below 4 become
// 4. Left, Top and Bottom have the plot invalidated, Right repaints it now.
class Margins {
public:
  int left() const { return m_left; }
  int right() const { return m_right; }
  int top() const { return m_top; }
  int bottom() const { return m_bottom; }
  void setLeft(int value);
  void setRight(int value);
  void setTop(int value);
  void setBottom(int value);

private:
  friend class Plot;
  explicit Margins(Plot& owner) : m_owner(owner) {}
  // Stores Value and has the plot repainted: at once when Now is set.
  void store(int& field, int value, bool now);
  Plot& m_owner;
  int m_left = 44;
  int m_right = 16;
  int m_top = 16;
  int m_bottom = 12;
};

// Plot area in client pixels; Right and Bottom are one past the last column
// and row.
struct PlotRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A key press as the editing sees it: the Qt key code (Qt::Key_Comma,
// Qt::Key_Left...), the modifiers, and the platform's own codes of the key
// (0 when unknown), which tell a key by its position on the keyboard.
struct KeyPress {
  int key = 0;
  Qt::KeyboardModifiers shift;
  std::uint32_t nativeScanCode = 0;
  std::uint32_t nativeVirtualKey = 0;
};

// A wheel turn as the owner of a plot sees it: Delta after the invertWheel
// inversion; the owner may set Handled, which the wheel event then reports.
struct PlotWheel {
  Qt::KeyboardModifiers shift;
  int delta = 0;
  QPoint screenPos;
  bool handled = false;
};

// What the editing shows; the painting reads it and never writes it.
// Positions are plot-area pixels.
struct EditView {
  int activeNode = -2;      // node whose handles are shown; -2 none
  int activeSide = 0;       // 0 the node, -1 incoming handle, +1 outgoing handle
  int hoverNode = -1;       // node under the pointer; -1 none
  int hoverSide = 0;        // part of hoverNode under the pointer
  bool hoverOnLine = false; // hovering a handle's line, not its end
  bool rubberBand = false;  // a rubber-band selection is open
  double bandTime = 0.0;    // its fixed corner
  double bandValue = 0.0;
  int mouseX = 0; // last pointer position the editing saw: the band's moving corner
  int mouseY = 0;
  // The selected nodes of the plot's curve; null: none selected.
  const CurveSelection* selection = nullptr;
};

// The editing attached to a plot. The plot runs its navigation, then these
// input steps, then the owner's handler; positions are plot-area pixels. The
// editor owns every gesture state; the plot only asks it what to draw.
class PlotEditor {
public:
  virtual ~PlotEditor() = default;
  virtual void editMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  virtual void editMouseMove(Qt::KeyboardModifiers shift, int x, int y);
  virtual void editMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  virtual void editDblClick();
  virtual void editKeyDown(const KeyPress& press);
  // The state to draw; the default shows no editing.
  virtual EditView view() const;
  // Node released by the last mouse release; -1 none.
  virtual int lastDragNode() const;
  // Whether an undo step waits to be closed by a timer, and closing it now.
  virtual bool editStepPending() const;
  virtual void finishEditStep();
  // Node (or left node of a segment) held by the mouse; -1 none.
  virtual int heldNode() const;
};

// The colours of the plot area and its ticks for the widget's palette: the
// classic ones on a light palette; on a dark one colours of the same roles
// that keep their contrast.
struct AreaColors {
  bool dark = false;
  QColor area;      // the plot area's background (enabled)
  QColor frame;     // the line around the area
  QColor grid[3];   // minor, labelled and major grid lines
  QColor tick;      // tick marks in the margins
  QColor tickShade; // the pixel beside each tick
  QColor sheen;     // the lit edge of the frame around the area
  // The background a pale curve fades into.
  QColor fade;
};

// A curve's own colour as drawn on Colors' area: on a dark area a colour
// too dark to see is lightened; on a light one it stays as it is.
QColor readableCurveColor(const AreaColors& colors, const QColor& c);

class Plot : public QWidget, private AxisHost {
  Q_OBJECT
  Q_MOC_INCLUDE("curve/Curve.h")
  Q_MOC_INCLUDE(<QPainter>)
public:
  explicit Plot(QWidget* parent = nullptr);
  ~Plot() override;

  // --- Owned parts -------------------------------------------------------
  Axis& timeAxis() { return m_timeAxis; }
  Axis& valueAxis() { return m_valueAxis; }
  const Axis& timeAxis() const { return m_timeAxis; }
  const Axis& valueAxis() const { return m_valueAxis; }
  Margins& margins() { return m_margins; }
  const MemBmp& bitmap() const { return m_bitmap; }
  // Closes at once the undo step of a nudge burst whose timer still runs, so
  // that an Undo takes back the burst and nothing before it.
  void finishEditStep();
  // A nudge burst's undo step is still open.
  bool editStepPending() const;
  // The rotated caption is drawn in this font (the application's default
  // font at a cell height of 10 pixels).
  const QFont& captionFont() const { return m_captionFont; }

  // The editing attached to this plot; the plot owns it and deletes it first
  // on destruction. Null: input is only navigated and passed to the owner.
  void setEditor(std::unique_ptr<PlotEditor> editor);
  PlotEditor* editor() const { return m_editor.get(); }
  // What the editor shows (nothing without one).
  EditView editView() const;
  // Node released by the last mouse release; -1 none.
  int lastDragNode() const;
  // Node held by the mouse now; -1 none.
  int heldNode() const;

  // --- Properties --------------------------------------------------------
  QString caption() const { return m_caption; }
  void setCaption(const QString& value);
  // The axes' grade and scale printed under the plot area, for tuning the
  // tick series; off unless asked for.
  bool scaleReadouts() const { return m_scaleReadouts; }
  void setScaleReadouts(bool shown);
  FrameStyle borderStyle() const { return m_borderStyle; }
  void setBorderStyle(FrameStyle value);
  // Fills the margins; the colour into which labels fade (the palette's
  // window colour, normally inherited from the parent).
  QColor color() const;
  void setColor(const QColor& value);
  // Colour of labels and caption.
  QColor fontColor() const;
  // The area's colours for the present palette.
  AreaColors areaColors() const;
  bool isMouseDrag() const { return m_isMouseDrag; }
  double cursorTime() const { return m_cursorTime; }
  // Column at which the cursor stands drawn (or would, outside the area).
  int cursorPixel() const { return m_cursorPixel; }
  // A time range shaded across the plot area under the curves (a loop
  // region); Start >= End shades nothing.
  void setShadedRange(double start, double end);
  void clearShadedRange() { setShadedRange(0.0, 0.0); }
  bool hasShadedRange() const { return m_shadeStart < m_shadeEnd; }
  double shadeStart() const { return m_shadeStart; }
  double shadeEnd() const { return m_shadeEnd; }

  // --- Curves ------------------------------------------------------------
  Curve* curve = nullptr;         // shown and edited; not owned
  std::string valueUnit;          // unit of the curve's values ("Hz", "dB")
  std::vector<Curve*> backCurves; // drawn pale behind Curve; not owned

  // --- Layout of the last paint ------------------------------------------
  PlotRect plotRect;
  int plotWidth = 0;
  int plotHeight = 0;

  // --- Settings and view state -------------------------------------------
  bool userTimeChange = false; // while set, setCursorTime emits timeChanged
  bool wantArrows = false;     // while set, the arrow keys reach the plot
  bool invertWheel = false;    // reverses the wheel's zoom direction
  // While set, a left drag with Shift held in the time-axis band above the
  // area emits rangeDragged; while clear, the press moves the cursor.
  bool wantRangeDrags = false;
  // While set, an input step that fails (a paste of faulty clipboard text,
  // say) emits inputFailed for the owner to show; while clear, its error
  // propagates.
  bool reportErrors = false;
  // Wheel angle of one zoom step (a notch of a classic wheel); finer wheels
  // and touchpads add up to it.
  static constexpr int WheelStep = 120;
  // Time quantum of snapTime and curve drawing (the program never changes it).
  static constexpr double SnapStep = quellora::SnapStep;
  int handleTolerance = 3; // pixels within which a handle line is hit

  // --- Navigation state --------------------------------------------------
  int dragStartX = 0; // where the right-button pan started
  int dragStartY = 0;
  double dragStartTimePos = 0.0;
  double dragStartValuePos = 0.0;
  double pointerTime = 0.0; // data point under the last move inside the area
  double pointerValue = 0.0;
  bool cursorDrag = false; // the time cursor follows the pointer

  // --- Operations ----------------------------------------------------------
  // Paints the whole back buffer now and schedules its copy to the screen, so
  // the state a paint leaves (layout, ticks, cursor pixel) holds on return.
  void paint();
  // The same for a part of the control (client coordinates); the rest of the
  // back buffer stays as it was.
  void paintRect(const QRect& dirty);
  // Deferred repaint of the whole control.
  void invalidate();

  void setCursorTime(double t);
  // X rounded to the nearest multiple of SnapStep, halves away from zero.
  double snapTime(double x) const;
  // Screen point to plot-area coordinates of the last paint.
  QPoint screenToPlot(const QPoint& p) const;

  // New scales keeping (pointerTime, pointerValue) at its pixel; 0 leaves an
  // axis alone.
  void zoomAt(double newTimeScale, double newValueScale);
  // Scrolls so that the point lies inside the plot area with Margin to spare.
  void ensureVisible(int margin, bool invalidate, double time, double value);
  // Scrolls to node Index of Crv (Side 0) or one of its handle ends (-1, +1),
  // then emits posChanged; an invalid index only repaints.
  void scrollToNode(Curve* crv, int margin, int index, int side, bool nodeFirst);

  // The time and value under the pointer at plot-area point (X, Y), or
  // those of the node the mouse holds: "Node 3: 1.25 s, 440 Hz". Empty for a
  // point outside the plot area while nothing is held.
  QString readoutText(int x, int y) const;

  QSize sizeHint() const override { return {300, 80}; }

signals:
  // The readout changed: the pointer moved, or the held node with it; empty
  // when the pointer left the plot area.
  void pointerReadout(const QString& text);
  // The view scrolled or zoomed (a pan, the wheel, scrollToNode).
  void posChanged();
  // The curve's nodes changed (Crv is the curve, or null when only the view
  // of it changed).
  void curveChanged(quellora::Curve* crv);
  // The user moved the cursor (setCursorTime while userTimeChange is set).
  void timeChanged();
  // A range drag (see wantRangeDrags): the snapped times of the press and of
  // the pointer now, in either order; Done on the release.
  void rangeDragged(double from, double to, bool done);
  // Each paint, after the curves, with the painter clipped to the plot area
  // (client coordinates).
  void curvesDrawn(QPainter* painter);
  void mouseEntered();
  void mouseLeft();
  // The keyboard focus came in or went out (not with the window).
  void focusEntered();
  void focusLeft();
  // The owner's part of each input step, after the navigation and the
  // editing; positions are plot-area pixels.
  void doubleClicked();
  void keyPressed(int key, Qt::KeyboardModifiers shift);
  void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void mouseMoved(Qt::KeyboardModifiers shift, int x, int y);
  void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void wheelTurned(quellora::PlotWheel* wheel);
  // An input step failed (see reportErrors).
  void inputFailed(const QString& text);

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

private:
  // AxisHost
  void axisRepaint() override;
  void axisInvalidate() override;
  int axisTextWidth(const std::string& text) override;

  // Paints the back buffer within Dirty, or all of it when the layout or the
  // cursor's column changed; returns what was painted.
  QRect paintBuffer(const QRect& dirty);
  void drawFrame(QPainter& p, const PlotRect& r, FrameStyle style);
  void fillMargins(QPainter& p, int w, int h);
  void drawCaption(QPainter& p);
  void drawPlotArea(QPainter& p, const QRect& box);
  void drawFocusFrame(QPainter& p);
  void drawScaleReadouts(QPainter& p);
  void drawGrid(QPainter& p);
  void drawTimeTicks(QPainter& p);
  void drawValueTicks(QPainter& p);
  void drawTimeLabel(QPainter& p, int x, int y, const QString& text, int lo, int hi, int fade,
                     const QColor& back);
  // A value label ending before column Right, its cell's top at row Y.
  void drawValueLabel(QPainter& p, int right, int y, const QString& text, int lo, int hi, int fade,
                      const QColor& back);
  // The leftmost column a value label may cover.
  int valueLabelsLeft() const;
  void drawCursorLine(QPainter& p, int column);
  void drawShadedRange(QPainter& p);
  // The range drag's time at column X.
  double rangeDragTime(int x) const;

  // A pan from here moves the view from its present position.
  void startPanAt(int x, int y);
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void mouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void dblClick();
  void keyDown(const KeyPress& press);
  // Runs one input step; while reportErrors is set its error goes to
  // inputFailed, so that no exception unwinds through the event dispatch.
  template <class Step> void guarded(Step&& s);
  bool mouseWheel(Qt::KeyboardModifiers shift, int delta, QPoint screenPos, QPoint local);
  // Whole zoom steps in Delta and the rest kept from earlier wheel events:
  // positive away from the user.
  int takeWheelSteps(int delta);
  void showReadout(const QString& text);

  MemBmp m_bitmap;
  Axis m_timeAxis;
  Axis m_valueAxis;
  Margins m_margins;
  QFont m_captionFont;
  QString m_caption;
  FrameStyle m_borderStyle = FrameStyle::None;
  double m_cursorTime = 0.0;
  int m_cursorPixel = 0;
  bool m_isMouseDrag = false;
  bool m_rangeDrag = false;
  double m_rangeFrom = 0.0;
  double m_shadeStart = 0.0;
  double m_shadeEnd = 0.0;
  bool m_scaleReadouts = false;
  bool m_painting = false;
  bool m_focusKeptByWindow = false; // the focus left with the window
  QRect m_pending;                  // part of the back buffer still to be painted
  int m_wheelRest = 0;              // wheel angle short of a whole zoom step
  QString m_readout;                // the readout last announced
  // Declared last so that it goes first: the editor refers to the plot.
  std::unique_ptr<PlotEditor> m_editor;
};

} // namespace quellora
