// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/Plot.h"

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
#include "plot/PaintTools.h"

namespace quellora {

// ---------------------------------------------------------------------------
// Colours and number texts

namespace {
// A colour reduced to 8 bits per channel, as the back buffer stores it.
QColor rgb(const QColor& c) {
  return QColor(c.rgb());
}

QPalette::ColorRole systemColorRole(std::int32_t color) {
  switch (color) {
  case ClBtnFace:
    return QPalette::Button;
  case ClBtnShadow:
    return QPalette::Dark;
  case ClBtnHighlight:
    return QPalette::Light;
  case ClWindowText:
    return QPalette::WindowText;
  default:
    return QPalette::Window;
  }
}
} // namespace

QColor colorToQColor(std::int32_t color) {
  if (color >= 0)
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return rgb(QApplication::palette().color(QPalette::Active, systemColorRole(color)));
}

std::int32_t qColorToColor(const QColor& color) {
  return colorValue(color.red(), color.green(), color.blue());
}

QColor mixColor(const QColor& c1, const QColor& c2, double t) {
  const auto mix = [t](int a, int b) {
    return std::clamp(static_cast<int>(roundHalfEven(t * b + (1 - t) * a)), 0, 255);
  };
  return QColor(mix(c1.red(), c2.red()), mix(c1.green(), c2.green()), mix(c1.blue(), c2.blue()));
}

QColor hotColor(const QColor& c) {
  return mixColor(c, QColor(128, 255, 0), 0.6);
}

std::string formatRatio(double x) {
  char buffer[64];
  if (x >= 1)
    std::snprintf(buffer, sizeof buffer, "%.0f:1", roundHalfEven(x));
  else
    std::snprintf(buffer, sizeof buffer, "1:%.0f", roundHalfEven(1 / x));
  return buffer;
}

std::string formatValueLabel(double v) {
  // Two decimals, the last rounded half away from zero; no "-0". The point
  // is "." whatever the locale (to_chars ignores it; printf would not once
  // the toolkit has taken the locale from the environment).
  double r = std::round(v * 100) / 100;
  if (r == 0)
    r = 0;
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 2);
  if (error != std::errc())
    return "0";
  std::string text(buffer, end);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  return text;
}

std::string formatLogLabel(double v) {
  if (std::fabs(v) >= 1000)
    return formatValueLabel(v / 1000) + "k";
  return formatValueLabel(v);
}

// ---------------------------------------------------------------------------
// Margins and the editing hooks

void Margins::store(int& field, int value, bool now) {
  field = std::max(value, 4);
  if (now)
    m_owner.paint();
  else
    m_owner.invalidate();
}

void Margins::setLeft(int value) {
  store(m_left, value, false);
}
void Margins::setRight(int value) {
  store(m_right, value, true);
}
void Margins::setTop(int value) {
  store(m_top, value, false);
}
void Margins::setBottom(int value) {
  store(m_bottom, value, false);
}

void PlotEditor::editMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void PlotEditor::editMouseMove(Qt::KeyboardModifiers, int, int) {}
void PlotEditor::editMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void PlotEditor::editDblClick() {}
void PlotEditor::editKeyDown(const KeyPress&) {}
EditView PlotEditor::view() const {
  return {};
}
int PlotEditor::lastDragNode() const {
  return -1;
}
bool PlotEditor::editStepPending() const {
  return false;
}
void PlotEditor::finishEditStep() {}
int PlotEditor::heldNode() const {
  return -1;
}

// ---------------------------------------------------------------------------
// Construction

namespace {

// The plot's font: "Small Fonts" with a character height of 8 pixels. Where
// no font of that name is installed the font matching stands in a sans font
// of the same pixel size (DejaVu Sans on our systems). Layout always uses the
// measured sizes of the font actually drawn.
QFont labelFont() {
  QFont font(QStringLiteral("Small Fonts"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(8);
  return font;
}

// The caption font: the application's default font (not the plot's) in
// outlines, at the largest size whose cell height (ascent + descent) is at
// most 10 pixels.
QFont captionCellFont() {
  QFont font = QApplication::font();
  font.setStyleStrategy(QFont::PreferOutline);
  for (int size = 10; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= 10)
      break;
  }
  return font;
}

bool isArrowKey(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// The focus leaves for another window or a popup and comes back with it.
bool isWindowReason(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

Plot::Plot(QWidget* parent)
    : QWidget(parent), m_bitmap(0, 0), m_timeAxis(this, AxisKind::Time),
      m_valueAxis(this, AxisKind::Value), m_margins(*this), m_captionFont(captionCellFont()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setFont(labelFont());
  resize(300, 80);
  m_timeAxis.setScale(1);
  m_valueAxis.setScale(1);
}

Plot::~Plot() {
  m_editor.reset();
}

void Plot::setEditor(std::unique_ptr<PlotEditor> editor) {
  m_editor = std::move(editor);
}

EditView Plot::editView() const {
  return m_editor ? m_editor->view() : EditView();
}

int Plot::lastDragNode() const {
  return m_editor ? m_editor->lastDragNode() : -1;
}

int Plot::heldNode() const {
  return m_editor ? m_editor->heldNode() : -1;
}

void Plot::finishEditStep() {
  if (m_editor)
    m_editor->finishEditStep();
}

bool Plot::editStepPending() const {
  return m_editor && m_editor->editStepPending();
}

// ---------------------------------------------------------------------------
// Properties

void Plot::setCaption(const QString& value) {
  m_caption = value;
  invalidate();
}

void Plot::setScaleReadouts(bool shown) {
  if (shown == m_scaleReadouts)
    return;
  m_scaleReadouts = shown;
  invalidate();
}

void Plot::setBorderStyle(FrameStyle value) {
  if (value == m_borderStyle)
    return;
  m_borderStyle = value;
  if (!m_bitmap.hasCanvas())
    return;
  // The window shows the new frame with the next paint.
  QPainter p(&m_bitmap.canvas());
  drawFrame(p, {0, 0, m_bitmap.width(), m_bitmap.height()}, m_borderStyle);
}

QColor Plot::color() const {
  return palette().color(QPalette::Active, QPalette::Window);
}

void Plot::setColor(const QColor& value) {
  QPalette colors = palette();
  colors.setColor(QPalette::Window, value);
  setPalette(colors);
}

QColor Plot::fontColor() const {
  return palette().color(QPalette::Active, QPalette::WindowText);
}

namespace {

// Below this a curve does not stand out from a dark area.
constexpr double MinCurveContrast = 3.0;
} // namespace

AreaColors Plot::areaColors() const {
  AreaColors c;
  const QColor window = palette().color(QPalette::Active, QPalette::Window);
  c.dark = window.lightness() < 128;
  if (!c.dark) {
    c.area = Qt::white;
    c.frame = Qt::black;
    c.grid[0] = QColor(224, 232, 240);
    c.grid[1] = QColor(200, 216, 224);
    c.grid[2] = QColor(176, 192, 208);
    c.tick = Qt::black;
    c.tickShade = Qt::white;
    c.sheen = Qt::white;
    c.fade = Qt::white;
    return c;
  }
  const QColor text = palette().color(QPalette::Active, QPalette::Text);
  c.area = rgb(palette().color(QPalette::Active, QPalette::Base));
  c.frame = mixColor(c.area, text, 0.55);
  // The light grid's blue tint, over the dark area.
  const QColor tint(176, 200, 224);
  c.grid[0] = mixColor(c.area, tint, 0.16);
  c.grid[1] = mixColor(c.area, tint, 0.26);
  c.grid[2] = mixColor(c.area, tint, 0.38);
  c.tick = rgb(fontColor());
  c.tickShade = rgb(window);
  c.sheen = mixColor(window, text, 0.3);
  c.fade = c.area;
  return c;
}

QColor readableCurveColor(const AreaColors& colors, const QColor& c) {
  if (!colors.dark || dpPaint::contrastRatio(c, colors.area) >= MinCurveContrast)
    return c;
  // Towards white until it stands out (a black curve becomes light grey).
  for (double t = 0.1; t < 1.0; t += 0.1) {
    const QColor lighter = mixColor(c, Qt::white, t);
    if (dpPaint::contrastRatio(lighter, colors.area) >= MinCurveContrast)
      return lighter;
  }
  return Qt::white;
}

double Plot::snapTime(double x) const {
  return quellora::snapTime(x);
}

QPoint Plot::screenToPlot(const QPoint& p) const {
  return mapFromGlobal(p) - QPoint(plotRect.left, plotRect.top);
}

// ---------------------------------------------------------------------------
// Repainting

void Plot::axisRepaint() {
  paint();
}
void Plot::axisInvalidate() {
  invalidate();
}

int Plot::axisTextWidth(const std::string& text) {
  return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(text));
}

void Plot::paint() {
  paintRect(rect());
}

void Plot::paintRect(const QRect& dirty) {
  if (m_painting) {
    // A handler called from inside a paint changed the view: paint again later.
    m_pending |= dirty;
    update();
    return;
  }
  update(paintBuffer(dirty));
}

void Plot::invalidate() {
  m_pending = rect();
  update();
}

void Plot::paintEvent(QPaintEvent* e) {
  // A new size or a move to a screen of another pixel density repaints all.
  const bool stale = m_bitmap.width() != width() || m_bitmap.height() != height() ||
                     m_bitmap.pixelRatio() != devicePixelRatioF();
  if (!m_pending.isEmpty() || stale)
    paintBuffer(stale ? rect() : m_pending);
  if (!m_bitmap.hasCanvas())
    return;
  QPainter p(this);
  for (const QRect& r : e->region())
    p.drawImage(QRectF(r), m_bitmap.canvas(), m_bitmap.deviceRect(r));
}

void Plot::resizeEvent(QResizeEvent*) {
  paint();
}

void Plot::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  switch (e->type()) {
  case QEvent::EnabledChange:
  case QEvent::PaletteChange:
  case QEvent::FontChange:
    invalidate();
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------
// The time cursor

void Plot::setCursorTime(double t) {
  m_cursorTime = t;
  const int c = m_timeAxis.valueToX(t);
  if (c == m_cursorPixel)
    return;
  if (m_bitmap.hasCanvas()) {
    // Exclusive-or on the back buffer: drawing the old line again erases it
    // exactly; only the two columns are copied to the screen.
    QPainter p(&m_bitmap.canvas());
    for (const int column : {m_cursorPixel, c})
      if (column >= 0 && column < plotWidth) {
        drawCursorLine(p, column);
        update(plotRect.left + column, plotRect.top, 1, plotHeight);
      }
  }
  m_cursorPixel = c;
  if (userTimeChange)
    emit timeChanged();
}

void Plot::drawCursorLine(QPainter& p, int column) {
  p.save();
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.fillRect(plotRect.left + column, plotRect.top, 1, plotHeight, Qt::white);
  p.restore();
}

// ---------------------------------------------------------------------------
// Focus, keys and pointer notifications

bool Plot::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    // Claim the arrows before any shortcut or focus navigation sees them,
    // and S, which smooths nodes here, before a window's shortcut does.
    auto* key = static_cast<QKeyEvent*>(e);
    const bool smoothKey = key->key() == Qt::Key_S && key->modifiers() == Qt::NoModifier;
    if ((wantArrows && isArrowKey(key->key())) || (smoothKey && m_editor)) {
      e->accept();
      return true;
    }
  }
  return QWidget::event(e);
}

void Plot::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // Getting the focus back with the window is no entering of the control.
  const bool entered = !(m_focusKeptByWindow && isWindowReason(e->reason()));
  m_focusKeptByWindow = false;
  if (entered) {
    wantArrows = true;
    emit focusEntered();
  }
  invalidate();
}

void Plot::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  m_focusKeptByWindow = isWindowReason(e->reason());
  if (!m_focusKeptByWindow)
    emit focusLeft();
  invalidate();
}

void Plot::enterEvent(QEnterEvent*) {
  emit mouseEntered();
}

void Plot::leaveEvent(QEvent*) {
  if (heldNode() < 0)
    showReadout(QString());
  emit mouseLeft();
}

template <class Step> void Plot::guarded(Step&& s) {
  if (!reportErrors) {
    s();
    return;
  }
  try {
    s();
  } catch (const std::exception& error) {
    emit inputFailed(QString::fromStdString(error.what()));
  }
}

void Plot::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (isArrowKey(key) && !wantArrows) {
    // Unclaimed arrows move the focus, as in a dialog.
    focusNextPrevChild(key == Qt::Key_Right || key == Qt::Key_Down);
    return;
  }
  guarded([&] { keyDown({key, e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey()}); });
}

namespace {
QPoint eventPoint(const QMouseEvent* e) {
  return e->position().toPoint();
}
} // namespace

void Plot::mousePressEvent(QMouseEvent* e) {
  const QPoint p = eventPoint(e);
  guarded(
      [&] { mouseDown(e->button(), e->modifiers(), p.x() - plotRect.left, p.y() - plotRect.top); });
}

void Plot::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = eventPoint(e);
  guarded([&] { mouseMove(e->modifiers(), p.x() - plotRect.left, p.y() - plotRect.top); });
}

void Plot::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = eventPoint(e);
  guarded(
      [&] { mouseUp(e->button(), e->modifiers(), p.x() - plotRect.left, p.y() - plotRect.top); });
}

void Plot::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt delivers the second press of a double click as this event alone; the
  // editing expects the double click followed by that press. Only the left
  // button double-clicks: two quick right-button pans are two presses.
  if (e->button() == Qt::LeftButton)
    guarded([&] { dblClick(); });
  mousePressEvent(e);
}

void Plot::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta == 0) {
    e->ignore();
    return;
  }
  const bool handled =
      mouseWheel(e->modifiers(), delta, e->globalPosition().toPoint(), e->position().toPoint());
  e->setAccepted(handled);
}

// ---------------------------------------------------------------------------
// Input dispatch: navigation, then editing, then the owner's handler

void Plot::startPanAt(int x, int y) {
  dragStartX = x;
  dragStartY = y;
  dragStartTimePos = m_timeAxis.pos();
  dragStartValuePos = m_valueAxis.pos();
}

double Plot::rangeDragTime(int x) const {
  return snapTime(m_timeAxis.xToValue(std::clamp(x, 0, plotWidth)));
}

void Plot::setShadedRange(double start, double end) {
  if (!(start < end))
    start = end = 0.0;
  if (start == m_shadeStart && end == m_shadeEnd)
    return;
  m_shadeStart = start;
  m_shadeEnd = end;
  invalidate();
}

void Plot::mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  setFocus(Qt::MouseFocusReason);
  if (button == Qt::LeftButton && (shift & Qt::ShiftModifier) && wantRangeDrags && y < 0 &&
      x >= 0 && x <= plotWidth) {
    m_rangeDrag = true;
    m_rangeFrom = rangeDragTime(x);
    return;
  }
  if (button == Qt::RightButton) {
    startPanAt(x, y);
    m_isMouseDrag = true;
  }
  if (m_editor)
    m_editor->editMouseDown(button, shift, x, y);
  emit mousePressed(button, shift, x, y);
  if (button == Qt::LeftButton && y < 0 && x >= 0 && x <= plotWidth) {
    cursorDrag = true;
    userTimeChange = true;
    setCursorTime(m_timeAxis.xToValue(x));
    userTimeChange = false;
  }
  showReadout(readoutText(x, y));
}

void Plot::mouseMove(Qt::KeyboardModifiers shift, int x, int y) {
  if (m_rangeDrag) {
    emit rangeDragged(m_rangeFrom, rangeDragTime(x), false);
    return;
  }
  const bool inside = x >= 0 && x < plotWidth && y >= 0 && y < plotHeight;
  if (m_isMouseDrag) {
    setCursor(Qt::SizeAllCursor);
    m_timeAxis.beginUpdate();
    m_valueAxis.beginUpdate();
    m_timeAxis.setPos(dragStartTimePos - (x - dragStartX) / m_timeAxis.scale());
    if (!(shift & Qt::ControlModifier))
      m_valueAxis.setPos(dragStartValuePos - (dragStartY - y) / m_valueAxis.scale());
    m_valueAxis.endUpdate(false);
    m_timeAxis.endUpdate(true);
  }
  // Taken after the pan, so that a zoom keeps the point now under the pointer.
  if (inside) {
    pointerTime = m_timeAxis.xToValue(x);
    pointerValue = m_valueAxis.yToValue(y);
  }
  if (m_editor)
    m_editor->editMouseMove(shift, x, y);
  emit mouseMoved(shift, x, y);
  if (cursorDrag) {
    userTimeChange = true;
    setCursorTime(m_timeAxis.xToValue(x));
    userTimeChange = false;
  }
  if (m_isMouseDrag && x != dragStartX)
    emit posChanged();
  showReadout(readoutText(x, y));
}

void Plot::mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  if (m_rangeDrag) {
    m_rangeDrag = false;
    emit rangeDragged(m_rangeFrom, rangeDragTime(x), true);
    return;
  }
  unsetCursor();
  m_isMouseDrag = false;
  cursorDrag = false;
  if (m_editor)
    m_editor->editMouseUp(button, shift, x, y);
  emit mouseReleased(button, shift, x, y);
  showReadout(readoutText(x, y));
}

void Plot::dblClick() {
  if (m_editor)
    m_editor->editDblClick();
  emit doubleClicked();
}

void Plot::keyDown(const KeyPress& press) {
  if (m_editor)
    m_editor->editKeyDown(press);
  emit keyPressed(press.key, press.shift);
}

bool Plot::mouseWheel(Qt::KeyboardModifiers shift, int delta, QPoint screenPos, QPoint local) {
  const int x = local.x() - plotRect.left;
  const int y = local.y() - plotRect.top;
  double timeScale = 0;
  double valueScale = 0;
  bool handled = false;
  if (x >= 0 && x < plotWidth && y >= 0 && y < plotHeight) {
    if (invertWheel)
      delta = -delta;
    const int steps = takeWheelSteps(delta);
    const int n = steps > 0 ? -1 : 1;
    for (int i = 0; i < std::abs(steps); ++i) {
      timeScale = m_timeAxis.stepScale(n);
      valueScale = m_valueAxis.stepScale(n);
      if (shift & Qt::ShiftModifier)
        timeScale = 0;
      if (shift & Qt::ControlModifier)
        valueScale = 0;
      zoomAt(timeScale, valueScale);
    }
    startPanAt(x, y); // a pan in progress continues without a jump
    handled = true;
  }
  PlotWheel wheel{shift, delta, screenPos, handled};
  emit wheelTurned(&wheel);
  if (timeScale != 0)
    emit posChanged();
  return wheel.handled;
}

QString Plot::readoutText(int x, int y) const {
  const int held = heldNode();
  if (curve && held >= 0 && held < curve->count()) {
    const CurveNode& n = curve->nodes(held);
    return QString("Node %1: %2, %3")
        .arg(held)
        .arg(QString::fromStdString(formatTimeText(n.x)))
        .arg(QString::fromStdString(formatValueText(n.y, valueUnit)));
  }
  if (x < 0 || x >= plotWidth || y < 0 || y >= plotHeight)
    return {};
  return QString("%1, %2")
      .arg(QString::fromStdString(formatTimeText(m_timeAxis.xToValue(x))))
      .arg(QString::fromStdString(formatValueText(m_valueAxis.yToValue(y), valueUnit)));
}

void Plot::showReadout(const QString& text) {
  if (text == m_readout)
    return;
  m_readout = text;
  emit pointerReadout(text);
}

int Plot::takeWheelSteps(int delta) {
  // A turn the other way starts afresh, so that it answers at once.
  if (m_wheelRest != 0 && (delta > 0) != (m_wheelRest > 0))
    m_wheelRest = 0;
  m_wheelRest += delta;
  const int steps = m_wheelRest / WheelStep;
  m_wheelRest -= steps * WheelStep;
  return steps;
}

// ---------------------------------------------------------------------------
// View navigation

namespace {
// New Pos keeping the value Fixed at its pixel when the scale becomes newScale.
void zoomAxis(Axis& axis, double fixed, double newScale) {
  const double d = axis.toCoord(fixed) - axis.pos();
  axis.setPos(axis.pos() + d - d * axis.scale() / newScale);
  axis.setScale(newScale);
  axis.snapPos();
}
} // namespace

void Plot::zoomAt(double newTimeScale, double newValueScale) {
  if (newTimeScale == 0 && newValueScale == 0)
    return;
  m_timeAxis.beginUpdate();
  m_valueAxis.beginUpdate();
  if (newValueScale != 0)
    zoomAxis(m_valueAxis, pointerValue, newValueScale);
  if (newTimeScale != 0)
    zoomAxis(m_timeAxis, pointerTime, newTimeScale);
  m_timeAxis.endUpdate(false);
  m_valueAxis.endUpdate(true);
}

void Plot::ensureVisible(int margin, bool invalidate, double time, double value) {
  m_timeAxis.beginUpdate();
  m_valueAxis.beginUpdate();
  // The last column and row are plotWidth - 1 and plotHeight - 1.
  const int lastX = plotWidth - 1 - margin;
  const int px = m_timeAxis.valueToX(time);
  if (px > lastX)
    m_timeAxis.setPos(time - lastX / m_timeAxis.scale());
  if (px < margin)
    m_timeAxis.setPos(time - margin / m_timeAxis.scale());
  // Rows count down from the top: row R shows Pos + (plotHeight - 1 - R) / Scale.
  // A value without a place on a logarithmic axis is not scrolled to.
  const int lastY = plotHeight - 1 - margin;
  const int py = m_valueAxis.valueToY(value);
  const double c = m_valueAxis.toCoord(value);
  if (m_valueAxis.hasPlace(value)) {
    if (py > lastY)
      m_valueAxis.setPos(c - margin / m_valueAxis.scale());
    if (py < margin)
      m_valueAxis.setPos(c - lastY / m_valueAxis.scale());
  }
  m_timeAxis.endUpdate(invalidate);
  m_valueAxis.endUpdate(false);
}

void Plot::scrollToNode(Curve* crv, int margin, int index, int side, bool nodeFirst) {
  if (!crv || index < 0 || index >= crv->count()) {
    paint();
    return;
  }
  const CurveNode n = crv->nodes(index);
  if (side == 0) {
    ensureVisible(margin, true, n.x, n.y);
  } else {
    if (nodeFirst)
      ensureVisible(margin, false, n.x, n.y);
    if (side < 0)
      ensureVisible(margin, true, n.x + n.xIn, n.y + n.yIn);
    else
      ensureVisible(margin, true, n.x + n.xOut, n.y + n.yOut);
  }
  emit posChanged();
}

} // namespace quellora
