#pragma once
// The program's only window: four stacked plots over a common time axis, the
// filter list with the frequency-response picture below it, a tool bar, a menu
// bar and a status bar. It owns the document for the whole run.
//
// The window's code is split by subject:
//   dpMainWindow.cpp     layout, start-up, binding the selected filter, plot
//                        heights, Lock graphs, undo and redo, keys and wheel
//   dpFilterPanel.cpp    the filter list's handlers and context menu
//   dpPlaybackController.cpp Play, the position timer and the live updates
//   dpDocumentController.cpp New, Open, Save, Export Audio, closing

#include <QMainWindow>
#include <QPixmap>
#include <array>
#include <functional>
#include <memory>

#include "app/dpDialogs.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QRadioButton;
class QSplitter;
class QTimer;
class QWidget;
class TdCurve;
class TdDocument;
class TdPlot;
class TdUndoManager;
class TFilterList;
class TPlayEngine;
class TResponseView;
class TWaveOut;

// Makes the wave output each playback engine plays through.
using TWaveOutFactory = std::function<std::unique_ptr<TWaveOut>()>;
// PortAudio's default output device.
TWaveOutFactory DefaultWaveOut();

class TForm1 : public QMainWindow {
  Q_OBJECT

public:
  // The window as at start, with an empty document named "default.crv".
  // Null arguments take the sound card and the platform's dialogs.
  explicit TForm1(TWaveOutFactory WaveOut = {}, std::unique_ptr<TDialogs> Dialogs = {},
                  QWidget* Parent = nullptr);
  ~TForm1() override;

  // Opens the document named on the command line, without a dialog.
  void OpenStartDocument(const QString& Path);

  // --- Controls (public for the tests) -------------------------------------
  std::array<TdPlot*, 4> Plots{}; // dPlot1 .. dPlot4: amplitude, F, Q, G
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QSplitter* Splitter2 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  TFilterList* CheckListBox1 = nullptr;
  TResponseView* Image1 = nullptr;
  std::array<QLabel*, 2> StatusPanels{};
  QAction* ToolButton10 = nullptr; // New
  QAction* ToolButton2 = nullptr;  // Open
  QAction* ToolButton3 = nullptr;  // Save As
  QAction* ToolButton9 = nullptr;  // Lock graphs
  QAction* ToolButton5 = nullptr;  // Undo
  QAction* ToolButton6 = nullptr;  // Redo
  QAction* ToolButton8 = nullptr;  // Play
  QAction* MenuUndo = nullptr;
  QAction* MenuRedo = nullptr;
  QAction* MenuSave = nullptr;
  QAction* MenuSaveAs = nullptr;
  QAction* MenuExport = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* AddFilter1 = nullptr;
  QAction* DeleteFilter1 = nullptr;
  QAction* Color1 = nullptr;
  QMenu* TypeMenu = nullptr;
  std::array<QAction*, 8> TypeItems{}; // FTyp0 .. FTyp7
  QTimer* Timer1 = nullptr;
  QPixmap ColorSwatch;

  // --- State -----------------------------------------------------------------
  int SelectedFilter = -1;
  int EnlargedPlot = -2;
  int LastEnlarged = -3;
  int LastPanelHeight = -1;

  TdDocument& Document() { return *FDocument; }
  TPlayEngine& Engine() { return *FEngine; }
  bool LockGraphs() const;
  // The document has changed since it was opened, saved or emptied by New.
  bool IsModified() const { return isWindowModified(); }

  // --- Handlers ---------------------------------------------------------------
  // Binding and layout (dpMainWindow.cpp).
  void CheckListBox1Click();
  void Panel1Resize();
  void dPlot1DblClick(TdPlot* Sender);
  void dPlot1PosChange(TdPlot* Sender);
  void FixMenu_UNDO();
  void UndoCtrlZ1Click();
  void Redo1Click();
  // (plot index, filter index) of a curve: amplitude (0, -1), curve k of
  // filter j (k + 1, j), anything else (-1, -1).
  std::pair<int, int> FindPanel(const TdCurve* Curve) const;
  void FocusPanel(int Panel, int Filter);
  void DrawFR();
  void Dump1Click();

  // The filter list (dpFilterPanel.cpp).
  void CheckListBox1ClickCheck();
  void CheckListBox1ContextPopup(int Row, const QPoint& GlobalPos);
  void PopupMenu1Popup();
  void AddFilter1Click();
  void DeleteFilter1Click();
  void Color1Click();
  void FilterTypeClick(QAction* Sender);

  // Playback (dpPlaybackController.cpp).
  void ToolButton8Click();
  void Timer1Timer();
  void dPlot1CurveChange(TdPlot* Sender, TdCurve* Crv);
  void dPlot1TimeChange(TdPlot* Sender);
  void StopPlayback();

  // The document (dpDocumentController.cpp).
  void ToolButton10Click(); // New
  void Load1Click();        // Open
  void ToolButton3Click();  // Save As (tool bar and File menu)
  void Save1Click();        // Save without a dialog once the file is known
  void ExportAudio1Click();
  // Asks whether to save a changed document; false when the user cancelled
  // (or the save failed), so the caller must not go on.
  bool ConfirmDiscard();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreatePanels();
  void CreatePlots();
  void CreateFilterMenu();
  void BindPlotEvents(TdPlot* Plot);
  void AttachEditors();
  void SetStartValueAxes();
  void CentreOnScreen();
  void LayOutHidden();
  void UpdateCaption();
  void SetModified(bool Modified);
  // The parameter plots show no curve and none pale.
  void UnbindFilterCurves();
  // Undo or Redo: the change is made under the render lock, then the plot
  // and the filter it happened in are shown.
  void StepHistory(TdCurve* (TdUndoManager::*NextCurve)() const, void (TdUndoManager::*Step)());

  // Document helpers (dpDocumentController.cpp).
  void BindDocument();
  void FillFilterList();
  bool SaveTo(const QString& Path);
  void ShowError(const QString& Text);
  // The error of reading or writing the document's file, naming the file.
  void ShowFileError(const QString& Path, const char* What);

  // Routing of the wheel and of Insert to the control under the pointer.
  bool RouteWheel(QObject* Watched, QEvent* Event);
  bool RouteInsert(QObject* Watched, QEvent* Event);
  bool HandleSpace(QObject* Watched, QEvent* Event);
  // A burst of nudges in one plot is a step of its own: a press or a key in
  // another plot closes it before that plot edits.
  void FinishOtherEditSteps(QObject* Watched);
  bool IsInsideWindow(const QPoint& GlobalPos) const;
  QWidget* FocusableAt(const QPoint& GlobalPos) const;
  bool BelongsToWindow(QObject* Object) const;

  std::unique_ptr<TDialogs> FDialogs;
  TWaveOutFactory FWaveOut;
  std::unique_ptr<TdDocument> FDocument;
  std::unique_ptr<TPlayEngine> FEngine;
  QActionGroup* FTypeGroup = nullptr;
  bool FHasFile = false;       // FileName names a file read or written
  bool FRoutingInsert = false; // Insert is being delivered to its target
  bool FExporting = false;     // an audio export is running
};
