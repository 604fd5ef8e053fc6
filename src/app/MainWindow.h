// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's only window: the plot stack on the left, the filter panel on
// the right, a tool bar, a menu bar and a status bar. It owns the document for
// the whole run and wires the parts together; the document's commands, the
// playback and the filter list are controllers of their own:
//   dpPlotStack          the four plots and their heights
//   dpFilterPanel        the filter list, its context menu, the response view
//   dpPlaybackController Play, the position timer and the live updates
//   dpMeterPanel         the meters and the live spectrum while playing
//   dpDocumentController New, Open, Save, Export Audio, the modified state
//   dpTransport          Home, End, the position display, Follow playback
//   dpViewFit            View Fit, and every document starting fitted
//   dpCurveMenu          the Curve menu: Generate... on the focused plot's curve
//   dpSourceCommands     the Sound menu: the source colour and the stereo width
//   RecordingController  File New from Recording..., Compare with Recording...
// The window itself keeps Lock graphs (remembered between runs), Undo and
// Redo, the routing of the wheel, Insert and space, the Help menu, Open
// Recent, dropped files and its remembered layout.

#include <QKeySequence>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/Dialogs.h"
#include "app/RecentFiles.h"
#include "doc/Subscribers.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;

namespace quellora {

class AboutBox;
class CurveMenu;
class ReferencePage;
class UserGuide;
class DocumentController;
class FilterPanel;
class LogFrequencyView;
class MeterPanel;
class LoopController;
class FrequencyMapPanel;
class PlaybackController;
class PlotStack;
class RecordingController;
class Transport;
class ViewFit;
class SourceController;
class Curve;
class Document;
class Plot;
class UndoManager;
class WaveOut;

// Makes the wave output the playback plays through.
using WaveOutFactory = std::function<std::unique_ptr<WaveOut>()>;
// PortAudio's default output device.
WaveOutFactory defaultWaveOut();

class MainWindow : public QMainWindow {
  Q_OBJECT

public:
  // The window as at start, with an empty document named "default.crv".
  // Null arguments take the sound card and the platform's dialogs.
  explicit MainWindow(WaveOutFactory waveOut = {}, std::unique_ptr<Dialogs> dialogs = {},
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  Document& document() { return *m_document; }
  DocumentController* documents() const { return m_documents; }
  PlaybackController* playback() const { return m_playback; }
  // The Sound menu: the source colour and the stereo width.
  SourceController* source() const { return m_source; }
  LoopController* loop() const { return m_loop; }
  FilterPanel* filterPanel() const { return m_filterPanel; }
  PlotStack* plotStack() const { return m_plotStack; }
  Transport* transport() const { return m_transport; }
  ViewFit* viewFit() const { return m_viewFit; }
  // The meters while playing, under the plots (View → Meters).
  MeterPanel* meterPanel() const { return m_meterPanel; }
  CurveMenu* curveMenu() const { return m_curveMenu; }
  FrequencyMapPanel* frequencyMap() const { return m_frequencyMap; }
  RecordingController* recordings() const { return m_recordings; }
  // Plot 0 amplitude, 1 frequency, 2 bandwidth, 3 gain.
  Plot* plot(int index) const;

  QAction* lockGraphsAction() const { return m_lockGraphsAction; }
  // View "Logarithmic Frequency".
  QAction* logFrequencyAction() const;
  QAction* undoAction() const { return m_undoAction; }
  QAction* redoAction() const { return m_redoAction; }
  // Help → Diagnostics → "UNDO buffer dump".
  QAction* dumpHistoryAction() const { return m_dumpHistoryAction; }
  QMenu* diagnosticsMenu() const { return m_diagnosticsMenu; }
  // View → Axis details: the plots' grade and scale readouts (off at first,
  // remembered).
  QAction* axisDetailsAction() const { return m_axisDetailsAction; }
  QAction* quitAction() const { return m_quitAction; }
  QAction* aboutAction() const { return m_aboutAction; }
  QAction* referenceAction() const { return m_referenceAction; }
  QAction* userGuideAction() const { return m_userGuideAction; }
  // Where Help → User Guide looks for the guide, the first found taken.
  void setUserGuideFiles(const QStringList& files) { m_userGuideFiles = files; }
  // File "Open Recent" and Help "Examples".
  QMenu* recentMenu() const { return m_recentMenu; }
  QMenu* examplesMenu() const { return m_examplesMenu; }
  const RecentFiles& recentFiles() const { return m_recentFiles; }
  // The Help boxes once shown (they stay for the next time).
  AboutBox* aboutBox() const { return m_aboutBox; }
  ReferencePage* referencePage() const { return m_referencePage; }
  UserGuide* userGuide() const { return m_userGuide; }
  // The status bar's fields: the time display and the audio diagnostic.
  QLabel* timeLabel() const { return m_timeLabel; }
  QLabel* diagnosticLabel() const { return m_diagnosticLabel; }
  // The time and value under the pointer, or of the node being dragged.
  QLabel* pointerLabel() const { return m_pointerLabel; }
  // Lock graphs is on: a zoom or scroll of one plot's time axis moves all.
  bool timeAxesLocked() const;

  // The window's size, place and splitter positions of the last run (in a
  // first run most of the screen, centred); the program calls this, tests
  // leave the layout as built.
  void restoreLayout();
  void saveLayout() const;

public slots:
  void undo();
  void redo();
  void dumpHistory();
  void showAbout();
  void showReference();
  void showUserGuide();
  // Opens a file chosen from Open Recent, Examples or dropped on the window,
  // after the question about unsaved changes.
  void openChosenFile(const QString& path);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  // Where a change of a curve is shown: the plot that edits the curve and
  // the filter that owns it (-1 for none of either).
  struct CurvePlace {
    int plot = -1;
    int filter = -1;
  };

  void createActions();
  void createMenus();
  void createHelpMenu();
  // Gives an action of a controller its menu text and standard keys.
  void presentInMenu(QAction* action, const QString& text, QKeySequence::StandardKey key,
                     const QKeySequence& otherwise);
  void rebuildRecentMenu();
  void rebuildExamplesMenu();
  void rememberDocumentFile();
  void createToolBar();
  void createStatusBar();
  void createPanels();
  void connectControllers();
  void connectPlot(Plot* plot);
  void setStartValueAxes();
  void centreOnScreen();
  // The first run's size and place, without a remembered layout.
  void fillScreen();
  void layOutHidden();
  void updateCaption();
  // The file of the document shown; empty for a document of none (after
  // New, an example).
  QString documentFile() const;
  void updateUndoActions();
  void showError(const QString& text);
  void showAxisDetails(bool shown);
  // The window's own controls and the playback follow the document's
  // notices; the panels follow them on their own.
  void followDocument();
  void followWithPlayback();
  // With Lock graphs on, the other plots take the time axis of sender.
  void coupleTimeAxes(Plot* sender);
  CurvePlace placeOf(const Curve* curve) const;
  // Selects the filter and focuses the plot of a change that was undone or
  // redone (the document announces the change itself).
  void showPlace(const CurvePlace& place);
  // Undo or Redo, then the place of the change is shown.
  void stepHistory(Curve* (UndoManager::*nextCurve)() const, void (UndoManager::*step)());

  // Routing of the wheel and of Insert to the control under the pointer,
  // and of space to Play.
  bool focusControlUnderWheel(QObject* watched, QEvent* event);
  bool routeInsertKey(QObject* watched, QEvent* event);
  bool togglePlaybackOnSpace(QObject* watched, QEvent* event);
  // A burst of nudges in one plot is a step of its own: a press or a key in
  // another plot closes it before that plot edits.
  void closeOtherEditSteps(QObject* watched);
  bool isInsideWindow(const QPoint& globalPos) const;
  QWidget* focusableAt(const QPoint& globalPos) const;
  bool belongsToWindow(QObject* object) const;

  // The document outlives everything that refers to it but the plots' last
  // paint and the playback's locks; see the destructor.
  std::unique_ptr<Dialogs> m_dialogs;
  std::unique_ptr<Document> m_document;
  DocumentController* m_documents = nullptr;
  PlaybackController* m_playback = nullptr;
  SourceController* m_source = nullptr;
  LoopController* m_loop = nullptr;
  PlotStack* m_plotStack = nullptr;
  Transport* m_transport = nullptr;
  ViewFit* m_viewFit = nullptr;
  FrequencyMapPanel* m_frequencyMap = nullptr;
  RecordingController* m_recordings = nullptr;
  FilterPanel* m_filterPanel = nullptr;
  MeterPanel* m_meterPanel = nullptr;
  CurveMenu* m_curveMenu = nullptr;
  QSplitter* m_splitter = nullptr;
  QLabel* m_timeLabel = nullptr;
  QLabel* m_diagnosticLabel = nullptr;
  QLabel* m_pointerLabel = nullptr;
  LogFrequencyView* m_logFrequency = nullptr;
  QAction* m_lockGraphsAction = nullptr;
  QAction* m_undoAction = nullptr;
  QAction* m_redoAction = nullptr;
  QAction* m_dumpHistoryAction = nullptr;
  QAction* m_axisDetailsAction = nullptr;
  QAction* m_quitAction = nullptr;
  QAction* m_aboutAction = nullptr;
  QAction* m_referenceAction = nullptr;
  QAction* m_userGuideAction = nullptr;
  QMenu* m_recentMenu = nullptr;
  QMenu* m_examplesMenu = nullptr;
  QMenu* m_diagnosticsMenu = nullptr;
  AboutBox* m_aboutBox = nullptr;
  ReferencePage* m_referencePage = nullptr;
  UserGuide* m_userGuide = nullptr;
  QStringList m_userGuideFiles;
  RecentFiles m_recentFiles;
  bool m_routingInsert = false; // Insert is being delivered to its target
  std::vector<Subscription> m_subscriptions;
};

} // namespace quellora
