// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/CurveEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "curve/Undo.h"
#include "plot/CurveDraw.h"
#include "plot/NodeInspector.h"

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

constexpr NodeSide sideOf(int side) {
  return side < 0 ? NodeSide::In : side > 0 ? NodeSide::Out : NodeSide::Node;
}

bool near(int ax, int ay, int bx, int by) {
  return std::abs(ax - bx) < PointReach && std::abs(ay - by) < PointReach;
}

// Where Index ends after the node at From was moved to To by exchanges with
// its neighbours (the nodes in between shift by one towards From).
int followReorder(int index, int from, int to) {
  if (index == from)
    return to;
  if (from < to && index > from && index <= to)
    return index - 1;
  if (to < from && index >= to && index < from)
    return index + 1;
  return index;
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

bool isEditingKey(int qtKey) {
  switch (qtKey) {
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

Qt::Key editingKey(int qtKey, std::uint32_t nativeScanCode, std::uint32_t nativeVirtualKey,
                   const char* platform) {
  const std::string_view name = platform ? platform : "";
  const bool windows = name == "windows";
  const bool evdev = name == "xcb" || name.starts_with("wayland");
  const bool hasVirtualKey = windows && nativeVirtualKey != 0;
  const bool hasScanCode = evdev && nativeScanCode != 0;

  // The key left of 1: by its position where known, else by its US symbols.
  if (hasVirtualKey) {
    if (nativeVirtualKey == VirtualGrave)
      return Qt::Key_QuoteLeft;
  } else if (hasScanCode) {
    if (nativeScanCode == ScanGrave)
      return Qt::Key_QuoteLeft;
  } else if (qtKey == Qt::Key_QuoteLeft || qtKey == Qt::Key_AsciiTilde) {
    return Qt::Key_QuoteLeft;
  }

  // Comma and period whatever the modifiers: with Shift held a US layout
  // reports them as < and >.
  if (hasVirtualKey && nativeVirtualKey == VirtualComma)
    return Qt::Key_Comma;
  if (hasVirtualKey && nativeVirtualKey == VirtualPeriod)
    return Qt::Key_Period;
  if (hasScanCode && qtKey == Qt::Key_Less && nativeScanCode == ScanComma)
    return Qt::Key_Comma;
  if (hasScanCode && qtKey == Qt::Key_Greater && nativeScanCode == ScanPeriod)
    return Qt::Key_Period;

  return isEditingKey(qtKey) ? static_cast<Qt::Key>(qtKey) : Qt::Key_unknown;
}

void QtClipboard::setText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::string QtClipboard::text() const {
  return QGuiApplication::clipboard()->text().toStdString();
}

CurveEdit::CurveEdit(Plot& plot) : m_plot(plot), m_clipboard(&m_systemClipboard) {
  m_nudgeTimer.setInterval(500);
  QObject::connect(&m_nudgeTimer, &QTimer::timeout, &m_nudgeTimer, [this] { finishEditStep(); });
}

CurveEdit::~CurveEdit() {
  // The inspector applies through this editor.
  delete m_inspector.data();
}

void CurveEdit::finishEditStep() {
  if (!m_nudgeTimer.isActive())
    return;
  m_nudgeTimer.stop();
  closeStep();
}

EditView CurveEdit::view() const {
  EditView shown = m_view;
  shown.selection = m_plot.curve ? m_selections.find(*m_plot.curve) : nullptr;
  return shown;
}

void CurveEdit::setClipboard(Clipboard* clipboard) {
  m_clipboard = clipboard ? clipboard : &m_systemClipboard;
}

bool CurveEdit::isNode(int index) const {
  return m_plot.curve && index >= 0 && index < m_plot.curve->count();
}

double CurveEdit::timeOf(int x) const {
  return m_plot.timeAxis().xToValue(x);
}

double CurveEdit::valueOf(int y) const {
  return m_plot.valueAxis().yToValue(y);
}

double CurveEdit::aspect(int index) const {
  const Axis& values = m_plot.valueAxis();
  const double scale =
      isNode(index) ? values.scaleAt(m_plot.curve->nodes(index).y) : values.scale();
  return m_plot.timeAxis().scale() / scale;
}

void CurveEdit::curveChanged() {
  emit m_plot.curveChanged(m_plot.curve);
}

void CurveEdit::closeStep() {
  if (m_plot.curve && m_plot.curve->undoManager)
    m_plot.curve->undoManager->endStep();
}

// --- Hit testing -------------------------------------------------------------

bool CurveEdit::hitHandle(int index, bool endsOnly, int x, int y) {
  if (!isNode(index))
    return false;
  const CurveNode& n = m_plot.curve->nodes(index);
  const Axis& ta = m_plot.timeAxis();
  const Axis& va = m_plot.valueAxis();
  const int nx = ta.valueToX(n.x);
  const int ny = va.valueToY(n.y);
  for (const int side : {-1, +1}) {
    const int ex = ta.valueToX(n.x + (side < 0 ? n.xIn : n.xOut));
    const int ey = va.valueToY(n.y + (side < 0 ? n.yIn : n.yOut));
    int qx = ex;
    int qy = ey;
    const bool hit = endsOnly
                         ? near(ex, ey, x, y)
                         : pointNearSegment(nx, ny, ex, ey, x, y, m_plot.handleTolerance, qx, qy);
    if (hit) {
      m_view.hoverNode = index;
      m_view.hoverSide = side;
      m_grabDX = qx - x;
      m_grabDY = qy - y;
      m_view.hoverOnLine = !endsOnly;
      return true;
    }
  }
  return false;
}

void CurveEdit::hitTest(int x, int y) {
  m_view.hoverNode = -1;
  if (!m_plot.curve)
    return;
  // Only the active node and its neighbours show their handles.
  const int a = m_view.activeNode;
  const int offering[] = {a, a - 1, a + 1};
  for (const int i : offering)
    if (hitHandle(i, true, x, y))
      return;

  const Curve& c = *m_plot.curve;
  for (int i = 0; i < c.count(); ++i) {
    const int nx = m_plot.timeAxis().valueToX(c.nodes(i).x);
    const int ny = m_plot.valueAxis().valueToY(c.nodes(i).y);
    if (near(nx, ny, x, y)) {
      m_view.hoverNode = i;
      m_view.hoverSide = 0;
      m_grabDX = nx - x;
      m_grabDY = ny - y;
      return;
    }
  }

  for (const int i : offering)
    if (hitHandle(i, false, x, y))
      return;
}

// --- Mouse -----------------------------------------------------------------

void CurveEdit::editMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  if (x < 0 || x >= m_plot.plotWidth || y < 0 || y >= m_plot.plotHeight)
    return;
  if (button == Qt::LeftButton && m_skipNextDown) {
    m_skipNextDown = false; // the second press of a double click
    return;
  }
  if (!m_plot.curve)
    return;
  hitTest(x, y);
  if (button == Qt::LeftButton) {
    m_pressShift = shift;
    m_pressX = x;
    m_pressOnSegment = false;
    pressLeft(shift, x, y);
  } else if (button == Qt::RightButton)
    pressRight();
  m_plot.paint();
}

void CurveEdit::pressLeft(Qt::KeyboardModifiers shift, int x, int y) {
  m_view.bandTime = timeOf(x);
  m_view.bandValue = valueOf(y);
  if (m_view.hoverNode >= 0)
    pressOnHit(shift);
  else
    pressOnNothing(shift, x, y);
}

void CurveEdit::pressOnHit(Qt::KeyboardModifiers shift) {
  CurveSelection& sel = selection();
  const int h = m_view.hoverNode;
  if (shift & Qt::ControlModifier) {
    sel.toggle(h);
    m_selAnchor = h;
  } else if ((shift & Qt::ShiftModifier) && isNode(m_selAnchor)) {
    sel.clear();
    const int from = std::min(m_selAnchor, h);
    const int to = std::max(m_selAnchor, h);
    for (int i = from; i <= to; ++i)
      sel.select(i);
  } else if (m_view.hoverSide != 0 || !sel.isSelected(h)) {
    sel.clear();
    sel.select(h);
    m_selAnchor = h;
  } // else a press on a node of the selection keeps the group for dragging
  m_view.activeNode = h;
  m_dragNode = h;
  m_view.activeSide = m_view.hoverSide;
}

void CurveEdit::pressOnNothing(Qt::KeyboardModifiers shift, int x, int y) {
  Curve& c = *m_plot.curve;
  CurveSelection& sel = selection();
  if (!(shift & (Qt::ControlModifier | Qt::ShiftModifier)))
    sel.clear();

  const int lo = c.indexAfter(timeOf(x - SegmentReach));
  const int hi = c.indexAfter(timeOf(x + SegmentReach));
  for (int s = lo - 1; s <= hi - 1; ++s) {
    if (s < 0 || s + 1 >= c.count())
      continue;
    QPoint grab;
    if (hitSegment(m_plot, c, s, SegmentReach, x, y, grab)) {
      m_grabDX = grab.x();
      m_grabDY = grab.y();
      m_dragNode = s;
      m_view.activeNode = s;
      m_view.activeSide = 0;
      m_view.hoverNode = -1;
      m_view.hoverSide = 0;
      sel.select(s);
      sel.select(s + 1);
      m_pressOnSegment = true;
    }
  }

  if (m_dragNode < 0) {
    m_selAnchor = -1;
    m_view.activeNode = -2;
    m_view.rubberBand = true;
    m_bandShown = false;
  }
}

void CurveEdit::pressRight() {
  const int h = m_view.hoverNode;
  if (h < 0)
    return;
  CurveSelection& sel = selection();
  sel.clear();
  sel.select(h);
  m_selAnchor = h;
  m_view.activeNode = h;
  m_dragNode = h;
  m_view.activeSide = m_view.hoverSide;
}

void CurveEdit::editMouseMove(Qt::KeyboardModifiers, int x, int y) {
  m_view.mouseX = x;
  m_view.mouseY = y;
  // The held point keeps its offset from the pointer.
  double t = timeOf(x + m_grabDX);
  const double v = valueOf(y + m_grabDY);

  if (m_view.rubberBand) {
    // Keep the moving corner in view; the repaint shows the nodes inside.
    m_plot.ensureVisible(0, true, timeOf(x), valueOf(y));
    trackBand();
    return;
  }
  if (m_view.activeSide == 0)
    t = m_plot.snapTime(t);
  if (!m_plot.curve)
    return;

  if (m_dragNode == -1) {
    const int oldNode = m_view.hoverNode;
    const int oldSide = m_view.hoverSide;
    const bool oldOnLine = m_view.hoverOnLine;
    hitTest(x, y);
    if (oldNode != m_view.hoverNode || oldSide != m_view.hoverSide ||
        oldOnLine != m_view.hoverOnLine)
      m_plot.paint();
    return;
  }
  if (!isNode(m_dragNode))
    return; // the curve was changed under the held node

  if (m_view.activeSide != 0) {
    dragHandle(t, v, m_view.hoverOnLine);
  } else if (!dragNodes(t, v, x, y)) {
    return;
  }
  curveChanged();
}

void CurveEdit::dragHandle(double t, double v, bool keepLength) {
  Curve& c = *m_plot.curve;
  const int i = m_dragNode;
  c.beginNodeChange(i);
  c.moveNodePart(i, sideOf(m_view.activeSide), t, v, true, keepLength, aspect(i));
  c.endNodeChange(i);
  if (keepLength)
    m_plot.paint(); // the handle only turns about its node
  else
    m_plot.scrollToNode(&c, 0, i, m_view.activeSide, false);
}

bool CurveEdit::dragNodes(double t, double v, int x, int y) {
  const CurveNode& held = m_plot.curve->nodes(m_dragNode);
  // A node that Ctrl has just taken out of the selection does not move, and
  // must not drive the rest of the selection either: its position never
  // catches up with the pointer, so every move would push the others again.
  if (!selection().isSelected(m_dragNode))
    return false;
  int index = m_dragNode;
  moveSelected(index, t - held.x, v - held.y);
  m_dragNode = index;
  m_view.activeNode = index;
  m_view.hoverNode = index;
  m_plot.ensureVisible(0, true, timeOf(x), valueOf(y));
  return true;
}

void CurveEdit::moveSelected(int& index, double deltaTime, double deltaValue) {
  if (!m_plot.curve)
    return;
  Curve& c = *m_plot.curve;
  // On a logarithmic axis the others move by the distance node Index moves;
  // values without a place on such an axis move by the difference.
  const Axis& values = m_plot.valueAxis();
  bool byDistance = false;
  double distance = 0.0;
  if (values.logScale() && isNode(index)) {
    const double y = c.nodes(index).y;
    byDistance = values.hasPlace(y) && values.hasPlace(y + deltaValue);
    distance = values.toCoord(y + deltaValue) - values.toCoord(y);
  }
  const CurveSelection& sel = selection();
  // A node passed by the scan later is not moved twice.
  std::unordered_set<NodeId> moved;

  // Nodes moving right are taken from the right end and nodes moving left
  // from the left end, so a moved node only passes nodes that stay.
  const bool upward = deltaTime < 0;
  const int step = upward ? 1 : -1;
  int i = upward ? 0 : c.count() - 1;
  while (i >= 0 && i < c.count()) {
    CurveNode& n = c.nodes(i);
    if (sel.isSelected(i) && moved.insert(c.nodeId(i)).second) {
      double dv = deltaValue;
      if (byDistance && i != index && values.hasPlace(n.y))
        dv = values.fromCoord(values.toCoord(n.y) + distance) - n.y;
      c.beginNodeChange(i);
      c.moveNodePart(i, NodeSide::Node, deltaTime, dv, false, false, 1.0);
      n.x = m_plot.snapTime(n.x);
      c.endNodeChange(i);
      // Snapping alone can carry a node past an unsnapped neighbour, so the
      // order is restored even when the time did not change.
      int j = i;
      c.reorderNode(j);
      index = followReorder(index, i, j);
      if (j != i)
        continue; // another node now stands at I
    }
    i += step;
  }
}

void CurveEdit::editMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  if (!m_plot.curve)
    return;
  m_lastDragNode = m_dragNode;
  m_dragNode = -1;
  m_view.hoverOnLine = false;
  if (m_view.rubberBand) {
    // Ctrl and a click on empty space, without drawing a band, adds a node
    // there; Shift keeps it a plain selecting click.
    const bool addsNode =
        !m_bandShown && (m_pressShift & Qt::ControlModifier) && !(m_pressShift & Qt::ShiftModifier);
    selectBand();
    if (addsNode)
      insertNodeAt(m_view.bandTime, m_view.bandValue);
  }
  m_plot.paint();
  closeStep(); // one press, drag and release make one undo step
}

void CurveEdit::trackBand() {
  // A band too small to be drawn keeps the nodes it last showed.
  if (m_plot.curve && bandShown(m_plot, m_view)) {
    m_bandShown = true;
    m_bandNodes = nodesInBand(m_plot, *m_plot.curve, m_view);
  }
}

void CurveEdit::selectBand() {
  trackBand();
  CurveSelection& sel = selection();
  int highest = -1;
  for (const int i : m_bandNodes)
    if (isNode(i)) {
      sel.select(i);
      highest = i;
    }
  m_bandNodes.clear();
  m_view.rubberBand = false;
  if (highest >= 0) {
    m_view.activeNode = highest;
    m_view.activeSide = 0;
  }
}

void CurveEdit::editDblClick() {
  if (!m_plot.curve)
    return;
  const int i = m_lastDragNode;
  if (isNode(i) && (m_pressShift & Qt::AltModifier)) {
    // Alt: a node opens the inspector, a segment gets a node at the pointer.
    if (m_pressOnSegment)
      addOnSegment(i, m_pressX);
    else
      openInspector();
  } else if (isNode(i)) {
    Curve& c = *m_plot.curve;
    c.beginNodeChange(i);
    c.nodes(i).smooth = !c.nodes(i).smooth;
    c.alignHandles(i);
    c.endNodeChange(i);
    m_plot.paint();
    curveChanged();
  }
  // The press that follows belongs to this double click; the release after
  // it closes the undo step.
  m_skipNextDown = true;
}

// --- Keys --------------------------------------------------------------------

void CurveEdit::editKeyDown(const KeyPress& press) {
  const Qt::Key key = editingKey(press.key, press.nativeScanCode, press.nativeVirtualKey,
                                 QGuiApplication::platformName().toStdString().c_str());
  if (!m_plot.curve)
    return;
  const Qt::KeyboardModifiers shift = press.shift;
  const bool ctrl = shift & Qt::ControlModifier;
  switch (key) {
  case Qt::Key_Comma:
    stepActive(-1);
    break;
  case Qt::Key_Period:
    stepActive(+1);
    break;
  case Qt::Key_QuoteLeft:
    cycleSide();
    break;
  case Qt::Key_Left:
  case Qt::Key_Right:
  case Qt::Key_Up:
  case Qt::Key_Down:
    nudge(key, ctrl);
    break;
  case Qt::Key_Insert:
    insertAtPointer();
    break;
  case Qt::Key_Delete:
    deleteSelected();
    break;
  case Qt::Key_S:
    if (!ctrl && !(shift & Qt::ShiftModifier))
      toggleSmooth();
    break;
  case Qt::Key_A:
    if (ctrl) {
      selection().selectAll();
      m_plot.paint();
    }
    break;
  case Qt::Key_C:
    if (ctrl)
      copyToClipboard(selection(), *m_clipboard);
    break;
  case Qt::Key_V:
    if (ctrl)
      pasteAtPointer();
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    openInspector();
    break;
  default:
    break;
  }
}

void CurveEdit::stepActive(int direction) {
  Curve& c = *m_plot.curve;
  const int n = c.count();
  if (n == 0) {
    m_plot.wantArrows = false; // the arrows go back to the focus navigation
    return;
  }
  int& a = m_view.activeNode;
  if (direction < 0) {
    a = a - 1;
    if (a < 0)
      a = n - 1;
  } else {
    a = a + 1;
    if (a < 0)
      a = a + 1; // from none (-2) to the first node
    if (a > n - 1)
      a = 0;
  }
  selection().clear();
  if (isNode(a))
    selection().select(a);
  m_plot.scrollToNode(&c, KeyScrollMargin, a, m_view.activeSide, true);
}

void CurveEdit::cycleSide() {
  // node (0), outgoing handle (+1), incoming handle (-1), node
  m_view.activeSide = m_view.activeSide >= 1 ? -1 : m_view.activeSide + 1;
  m_plot.scrollToNode(m_plot.curve, KeyScrollMargin, m_view.activeNode, m_view.activeSide, true);
}

void CurveEdit::nudge(Qt::Key key, bool tenfold) {
  Curve& c = *m_plot.curve;
  const CurveSelection& sel = selection();
  if (c.count() == 0 || sel.count() == 0)
    return;
  const double steps = tenfold ? 10.0 : 1.0;
  const double timeScale = m_plot.timeAxis().scale();
  double dt = 0.0;
  double dv = 0.0;
  if (key == Qt::Key_Left || key == Qt::Key_Right) {
    // Nodes move by whole grid steps when a pixel is less than half a step;
    // handles, and nodes at coarse zooms, move by pixels.
    const bool gridSteps =
        m_view.activeSide == 0 && m_plot.snapTime(1.0 / (steps * timeScale)) == 0.0;
    dt = gridSteps ? steps * m_plot.SnapStep : steps / timeScale;
    if (key == Qt::Key_Left)
      dt = -dt;
  } else if (!m_plot.valueAxis().logScale()) {
    dv = steps / m_plot.valueAxis().scale();
    if (key == Qt::Key_Down)
      dv = -dv;
  } else {
    // The point moved (node or handle end) goes the pixels up or down.
    const Axis& values = m_plot.valueAxis();
    const double pixels = (key == Qt::Key_Down ? -steps : steps) / values.scale();
    int ref = m_view.activeNode;
    if (!isNode(ref))
      for (int i = 0; i < c.count() && !isNode(ref); ++i)
        if (sel.isSelected(i))
          ref = i;
    double y = c.nodes(ref).y;
    if (m_view.activeSide != 0 && ref == m_view.activeNode)
      y += m_view.activeSide < 0 ? c.nodes(ref).yIn : c.nodes(ref).yOut;
    dv = values.hasPlace(y) ? values.fromCoord(values.toCoord(y) + pixels) - y : pixels;
  }

  if (m_view.activeSide == 0) {
    int index = m_view.activeNode;
    moveSelected(index, dt, dv);
    m_view.activeNode = index;
  } else if (isNode(m_view.activeNode)) {
    const int i = m_view.activeNode;
    c.beginNodeChange(i);
    c.moveNodePart(i, sideOf(m_view.activeSide), dt, dv, false, false, aspect(i));
    c.endNodeChange(i);
  }
  m_plot.scrollToNode(&c, KeyScrollMargin, m_view.activeNode, m_view.activeSide, true);
  // A burst of nudges is one undo step, closed 500 ms after the last one.
  m_nudgeTimer.start();
  curveChanged();
}

void CurveEdit::insertAtPointer() {
  const int mx = m_view.mouseX;
  const int my = m_view.mouseY;
  if (mx < 0 || mx > m_plot.plotWidth || my < 0 || my > m_plot.plotHeight)
    return;
  insertNodeAt(timeOf(mx), valueOf(my));
}

void CurveEdit::addOnSegment(int segment, int x) {
  Curve& c = *m_plot.curve;
  if (!isNode(segment + 1))
    return;
  // On the curve as it is drawn there, at the snapped time.
  const double t = m_plot.snapTime(timeOf(x));
  CurveReader reader;
  reader.selectSegment(c.allNodes(), segment);
  const double v = reader.valueInSegment(c.allNodes(), t);
  selection().clear();
  insertNodeAt(t, v);
}

void CurveEdit::insertNodeAt(double t, double v) {
  Curve& c = *m_plot.curve;
  int i = std::clamp(c.indexAfter(t), 0, c.count());
  const double handleTime = InsertHandlePixels / m_plot.timeAxis().scale();
  CurveNode node;
  node.x = m_plot.snapTime(t);
  node.y = v;
  node.xIn = -handleTime;
  node.xOut = handleTime;
  node.smooth = true;
  c.insertNode(i, node);
  // The snapped time can pass a neighbour that is off the grid.
  c.reorderNode(i);
  selection().select(i);
  m_view.activeNode = i;
  m_view.activeSide = 0;
  m_plot.scrollToNode(&c, KeyScrollMargin, i, 0, true);
  closeStep();
  curveChanged();
}

void CurveEdit::deleteSelected() {
  Curve& c = *m_plot.curve;
  CurveSelection& sel = selection();
  if (c.count() == 0 || sel.count() == 0)
    return;
  for (int i = c.count() - 1; i >= 0; --i) {
    if (!sel.isSelected(i))
      continue;
    c.deleteNode(i);
    if (i < m_view.activeNode)
      --m_view.activeNode;
  }
  // A deleted active node gives way to the node after it, or to the last.
  if (m_view.activeNode >= c.count() - 1)
    m_view.activeNode = c.count() - 1;
  if (m_view.activeNode >= 0)
    sel.select(m_view.activeNode);
  m_view.activeSide = 0;
  m_plot.scrollToNode(&c, KeyScrollMargin, m_view.activeNode, 0, true);
  closeStep();
  curveChanged();
}

void CurveEdit::toggleSmooth() {
  Curve& c = *m_plot.curve;
  const int i = m_view.activeNode;
  if (!isNode(i))
    return;
  c.beginNodeChange(i);
  c.nodes(i).smooth = !c.nodes(i).smooth;
  c.alignHandles(i);
  c.endNodeChange(i);
  m_plot.scrollToNode(&c, KeyScrollMargin, i, m_view.activeSide, true);
  closeStep();
  curveChanged();
}

void CurveEdit::pasteAtPointer() {
  Curve& c = *m_plot.curve;
  const double t = m_plot.snapTime(timeOf(m_view.mouseX));
  try {
    pasteFromClipboard(c, selection(), *m_clipboard, t);
  } catch (...) {
    // The nodes pasted before the faulty line stay: show and play them.
    m_plot.paint();
    curveChanged();
    throw;
  }
  curveChanged();
  m_plot.paint();
}

// --- The node inspector ---------------------------------------------------------

void CurveEdit::openInspector() {
  if (!isNode(m_view.activeNode))
    return;
  // A burst of nudges before is a step of its own.
  finishEditStep();
  if (!m_inspector) {
    m_inspector = new NodeInspector(&m_plot);
    m_inspector->setAttribute(Qt::WA_DeleteOnClose);
    m_inspector->setWindowModality(Qt::WindowModal);
    m_inspector->setTarget(this);
  }
  loadInspector();
  m_inspector->show();
  m_inspector->raise();
  m_inspector->activateWindow();
}

void CurveEdit::loadInspector() {
  const int a = m_view.activeNode;
  if (!m_inspector || !isNode(a))
    return;
  const int count = static_cast<int>(nodeEditTargets(m_plot, a).size());
  m_inspector->load(m_plot.curve->nodes(a), a, count, m_plot.valueUnit);
}

std::string CurveEdit::applyInspector(const NodeEdit& edit) {
  if (!isNode(m_view.activeNode))
    return "The node is no longer there.";
  int a = m_view.activeNode;
  const std::string error = applyNodeEdit(m_plot, a, edit);
  if (!error.empty())
    return error;
  m_view.activeNode = a;
  if (edit.empty())
    return {};
  m_plot.scrollToNode(m_plot.curve, KeyScrollMargin, a, 0, true);
  closeStep();
  curveChanged();
  loadInspector();
  return {};
}

} // namespace quellora
