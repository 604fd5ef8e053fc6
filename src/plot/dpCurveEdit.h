#pragma once
// Editing of a plot's curve with the mouse and the keyboard: hit testing of
// nodes, handles and segments, selection, dragging, the rubber band, smoothing,
// nudging with the arrow keys, inserting, deleting, copying and pasting.
// Attached to a TdPlot as its editor. Every gesture state lives here: the
// plot forwards its input and draws what View reports.

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "curve/CurveText.h"
#include "plot/dpNodeInspector.h"
#include "plot/dpPlot.h"

namespace quellora {

// Mark of a node already moved in the current MoveSelected pass.
constexpr std::int32_t MovedMark = 0xFD2C;

// The key the editing acts on for a key press, as a Qt key: Qt::Key_QuoteLeft
// stands for the key left of 1 whatever the layout prints on it, and
// Qt::Key_unknown for a key the editing ignores. NativeScanCode and
// NativeVirtualKey are the platform's codes (0 when unknown); Platform is the
// Qt platform name. The key left of 1 is recognised by its position where
// the platform tells it (by its virtual key on Windows, its key code on X11
// and Wayland), by its US symbols otherwise; comma and period also with
// Shift held.
Qt::Key EditingKey(int QtKey, std::uint32_t NativeScanCode, std::uint32_t NativeVirtualKey,
                   const char* Platform);

// The system clipboard as plain text.
class TdQtClipboard : public Clipboard {
public:
  void setText(const std::string& Text) override;
  std::string text() const override;
};

class TdCurveEdit : public TdPlotEditor {
public:
  // Plot outlives the editor (the plot owns it). The clipboard starts as the
  // system clipboard.
  explicit TdCurveEdit(TdPlot& Plot);
  ~TdCurveEdit() override;
  TdCurveEdit(const TdCurveEdit&) = delete;
  TdCurveEdit& operator=(const TdCurveEdit&) = delete;

  // Clipboard of Ctrl+C and Ctrl+V; not owned. Null restores the system one.
  void SetClipboard(Clipboard* clipboard);

  TdEditView View() const override { return FView; }
  int LastDragNode() const override { return FLastDragNode; }
  bool EditStepPending() const override { return FNudgeTimer.isActive(); }
  void FinishEditStep() override;
  // Node (or left node of a segment) held by the mouse; -1 none.
  int DragNode() const { return FDragNode; }
  int HeldNode() const override { return FDragNode; }
  // Anchor of a range selection; -1 none.
  int SelAnchor() const { return FSelAnchor; }
  // The next left press is swallowed (the second press of a double click).
  bool SkipNextDown() const { return FSkipNextDown; }
  // Makes node Index (or none, -2) the one whose handles are shown.
  void SetActiveNode(int Index) { FView.ActiveNode = Index; }
  // Closes the undo step of a burst of key nudges 500 ms after the last one;
  // every nudge restarts it.
  QTimer& NudgeTimer() { return FNudgeTimer; }

  // Tests the incoming, then the outgoing handle of node Index: by their end
  // points (EndsOnly) or by their lines. True on a hit, which sets the hover
  // and the grab offset.
  bool HitHandle(int Index, bool EndsOnly, int X, int Y);
  // Handle ends of the active node and its neighbours, then nodes, then those
  // handles' lines. A miss leaves HoverNode -1 and the rest unchanged.
  void HitTest(int X, int Y);
  // Moves every selected node by (DeltaTime, DeltaValue), snaps its time and
  // puts it in time order; Index follows its node through the reordering.
  // On a logarithmic value axis node Index changes by DeltaValue and the
  // others move by the same distance on the axis.
  void MoveSelected(int& Index, double DeltaTime, double DeltaValue);

  // Opens the node inspector on the active node (Enter, or Alt and a double
  // click on a node); nothing without an active node.
  void OpenInspector();
  // The inspector while it is open; null otherwise.
  TdNodeInspector* Inspector() const { return FInspector; }

  void EditMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void EditMouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;
  void EditMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void EditDblClick() override;
  void EditKeyDown(const TdKeyPress& Press) override;

private:
  bool IsNode(int Index) const;
  double TimeOf(int X) const;
  double ValueOf(int Y) const;
  // The time scale over the value scale at node Index's value: handle
  // lengths and directions as they look on screen.
  double Aspect(int Index) const;
  void CurveChanged();
  void CloseStep();

  void PressLeft(Qt::KeyboardModifiers Shift, int X, int Y);
  void PressOnHit(Qt::KeyboardModifiers Shift);
  void PressOnNothing(Qt::KeyboardModifiers Shift, int X, int Y);
  void PressRight();
  void DragHandle(double T, double V, bool KeepLength);
  bool DragNodes(double T, double V, int X, int Y);
  void TrackBand();
  void SelectBand();

  void StepActive(int Direction);
  void CycleSide();
  void Nudge(Qt::Key key, bool Tenfold);
  void InsertAtPointer();
  // Inserts a smooth node with level handles at (Time snapped, Value),
  // selected and active, as one undo step.
  void InsertNodeAt(double Time, double Value);
  void AddOnSegment(int Segment, int X);
  std::string ApplyInspector(const TdNodeEdit& Edit);
  void LoadInspector();
  void DeleteSelected();
  void ToggleSmooth();
  void PasteAtPointer();

  TdPlot& FPlot;
  TdQtClipboard FSystemClipboard;
  Clipboard* FClipboard;
  TdEditView FView;
  int FDragNode = -1;
  int FLastDragNode = -1;
  int FSelAnchor = -1;
  bool FSkipNextDown = false;
  // The last left press: its modifiers and point, and whether it took a
  // segment; the double click that follows acts on them.
  Qt::KeyboardModifiers FPressShift;
  int FPressX = 0;
  bool FPressOnSegment = false;
  // The open band was large enough to be drawn at some time.
  bool FBandShown = false;
  int FGrabDX = 0; // pointer offset to the point found by the last hit
  int FGrabDY = 0;
  // The nodes inside the rubber band as last shown; selected on release.
  std::vector<int> FBandNodes;
  QTimer FNudgeTimer;
  QPointer<TdNodeInspector> FInspector;
};

} // namespace quellora
