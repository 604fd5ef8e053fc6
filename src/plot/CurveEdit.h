// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Editing of a plot's curve with the mouse and the keyboard: hit testing of
// nodes, handles and segments, selection, dragging, the rubber band, smoothing,
// nudging with the arrow keys, inserting, deleting, copying and pasting.
// Attached to a Plot as its editor. Every gesture state lives here: the
// plot forwards its input and draws what View reports.

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "curve/CurveSelection.h"
#include "curve/CurveText.h"
#include "plot/NodeInspector.h"
#include "plot/Plot.h"

namespace quellora {

// The key the editing acts on for a key press, as a Qt key: Qt::Key_QuoteLeft
// stands for the key left of 1 whatever the layout prints on it, and
// Qt::Key_unknown for a key the editing ignores. nativeScanCode and
// nativeVirtualKey are the platform's codes (0 when unknown); Platform is the
// Qt platform name. The key left of 1 is recognised by its position where
// the platform tells it (by its virtual key on Windows, its key code on X11
// and Wayland), by its US symbols otherwise; comma and period also with
// Shift held.
Qt::Key editingKey(int qtKey, std::uint32_t nativeScanCode, std::uint32_t nativeVirtualKey,
                   const char* platform);

// The system clipboard as plain text.
class QtClipboard : public Clipboard {
public:
  void setText(const std::string& text) override;
  std::string text() const override;
};

class CurveEdit : public PlotEditor, private NodeInspectorTarget {
public:
  // Plot outlives the editor (the plot owns it). The clipboard starts as the
  // system clipboard.
  explicit CurveEdit(Plot& plot);
  ~CurveEdit() override;
  CurveEdit(const CurveEdit&) = delete;
  CurveEdit& operator=(const CurveEdit&) = delete;

  // Clipboard of Ctrl+C and Ctrl+V; not owned. Null restores the system one.
  void setClipboard(Clipboard* clipboard);

  EditView view() const override;
  // The selection of Curve in this editor, which keeps one for each curve it
  // has shown; a view of its own, not shared with other plots.
  CurveSelection& selectionOf(const Curve& curve) { return m_selections.of(curve); }
  int lastDragNode() const override { return m_lastDragNode; }
  bool editStepPending() const override { return m_nudgeTimer.isActive(); }
  void finishEditStep() override;
  // Node (or left node of a segment) held by the mouse; -1 none.
  int dragNode() const { return m_dragNode; }
  int heldNode() const override { return m_dragNode; }
  // Anchor of a range selection; -1 none.
  int selAnchor() const { return m_selAnchor; }
  // The next left press is swallowed (the second press of a double click).
  bool skipNextDown() const { return m_skipNextDown; }
  // Makes node Index (or none, -2) the one whose handles are shown.
  void setActiveNode(int index) { m_view.activeNode = index; }
  // Closes the undo step of a burst of key nudges 500 ms after the last one;
  // every nudge restarts it.
  QTimer& nudgeTimer() { return m_nudgeTimer; }

  // Tests the incoming, then the outgoing handle of node Index: by their end
  // points (endsOnly) or by their lines. True on a hit, which sets the hover
  // and the grab offset.
  bool hitHandle(int index, bool endsOnly, int x, int y);
  // Handle ends of the active node and its neighbours, then nodes, then those
  // handles' lines. A miss leaves hoverNode -1 and the rest unchanged.
  void hitTest(int x, int y);
  // Moves every selected node by (deltaTime, deltaValue), snaps its time and
  // puts it in time order; Index follows its node through the reordering.
  // On a logarithmic value axis node Index changes by deltaValue and the
  // others move by the same distance on the axis.
  void moveSelected(int& index, double deltaTime, double deltaValue);

  // Opens the node inspector on the active node (Enter, or Alt and a double
  // click on a node); nothing without an active node.
  void openInspector();
  // The inspector while it is open; null otherwise.
  NodeInspector* inspector() const { return m_inspector; }

  void editMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
  void editMouseMove(Qt::KeyboardModifiers shift, int x, int y) override;
  void editMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
  void editDblClick() override;
  void editKeyDown(const KeyPress& press) override;

private:
  bool isNode(int index) const;
  // The selection of the plot's curve; only while it has one.
  CurveSelection& selection() { return m_selections.of(*m_plot.curve); }
  double timeOf(int x) const;
  double valueOf(int y) const;
  // The time scale over the value scale at node Index's value: handle
  // lengths and directions as they look on screen.
  double aspect(int index) const;
  void curveChanged();
  void closeStep();

  void pressLeft(Qt::KeyboardModifiers shift, int x, int y);
  void pressOnHit(Qt::KeyboardModifiers shift);
  void pressOnNothing(Qt::KeyboardModifiers shift, int x, int y);
  void pressRight();
  void dragHandle(double t, double v, bool keepLength);
  bool dragNodes(double t, double v, int x, int y);
  void trackBand();
  void selectBand();

  void stepActive(int direction);
  void cycleSide();
  void nudge(Qt::Key key, bool tenfold);
  void insertAtPointer();
  // Inserts a smooth node with level handles at (Time snapped, Value),
  // selected and active, as one undo step.
  void insertNodeAt(double time, double value);
  void addOnSegment(int segment, int x);
  std::string applyInspector(const NodeEdit& edit) override;
  void loadInspector();
  void deleteSelected();
  void toggleSmooth();
  void pasteAtPointer();

  Plot& m_plot;
  QtClipboard m_systemClipboard;
  Clipboard* m_clipboard;
  EditView m_view;
  CurveSelections m_selections;
  int m_dragNode = -1;
  int m_lastDragNode = -1;
  int m_selAnchor = -1;
  bool m_skipNextDown = false;
  // The last left press: its modifiers and point, and whether it took a
  // segment; the double click that follows acts on them.
  Qt::KeyboardModifiers m_pressShift;
  int m_pressX = 0;
  bool m_pressOnSegment = false;
  // The open band was large enough to be drawn at some time.
  bool m_bandShown = false;
  int m_grabDX = 0; // pointer offset to the point found by the last hit
  int m_grabDY = 0;
  // The nodes inside the rubber band as last shown; selected on release.
  std::vector<int> m_bandNodes;
  QTimer m_nudgeTimer;
  QPointer<NodeInspector> m_inspector;
};

} // namespace quellora
