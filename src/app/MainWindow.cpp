// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

#include "app/AboutBox.h"
#include "app/CommandLine.h"
#include "app/CurveMenu.h"
#include "app/Dialogs.h"
#include "app/DocumentController.h"
#include "app/FilterCommands.h"
#include "app/FilterList.h"
#include "app/FilterPanel.h"
#include "app/FrequencyMapPanel.h"
#include "app/Icons.h"
#include "app/LogFrequencyView.h"
#include "app/LoopController.h"
#include "app/LoopRegion.h"
#include "app/MeterPanel.h"
#include "app/PlaybackController.h"
#include "app/PlotStack.h"
#include "app/PositionDisplay.h"
#include "app/RecordingController.h"
#include "app/ReferencePage.h"
#include "app/SourceCommands.h"
#include "app/Transport.h"
#include "app/UserGuide.h"
#include "app/ViewFit.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "plot/Axis.h"
#include "plot/CurveEdit.h"
#include "plot/Plot.h"
#include "synth/Playback.h"
#include "synth/audio/PortAudioOut.h"

namespace quellora {

namespace {

// Builds the main window and connects its panels and controllers. The constructor creates them in
// order of need, since later ones take earlier ones, then lays the hidden window out, sets the
// axes and connects the controllers last. From there on, document notices refresh the undo actions
// and the playback, plot signals move the cursor and couple the time axes, and an event filter on
// the application handles the wheel, Insert and space before the controls see them. The destructor
// lets the document go only once playback has stopped and the plots hold no curve of it.
constexpr int WindowWidth = 860;
constexpr int WindowHeight = 706;
constexpr int ToolBarHeight = 25;
constexpr int StatusBarHeight = 19;
constexpr int StatusFieldWidth = 100;
constexpr int PointerFieldWidth = 230;
constexpr int FilterPanelWidth = 146;
constexpr int FilterListHeight = 208;
constexpr int StatusMessageTimeout = 5000; // ms
// The part of the screen's width and height a first run's window takes.
constexpr double FirstRunScreenShare = 0.88;

// Value axes at start: pixels per unit, then the value at the bottom row.
constexpr double StartScales[PlotStack::PlotCount] = {4.0, 1.0 / 192.0, 1.0, 3.0};
// Both tables are indexed by plot. The second plot, for example, starts with -2000 at its bottom
// row and 192 units to a pixel, so 100 pixels further up it shows 17200.
constexpr double StartPositions[PlotStack::PlotCount] = {-26.0, -2000.0, -10.0, -12.0};

// Settings of the window's layout.
const char* const GeometryKey = "window/geometry";
const char* const SplitterKey = "window/splitter";
const char* const FilterSplitterKey = "window/filterSplitter";
// Lock graphs as last chosen.
const char* const LockGraphsKey = "view/lockGraphs";
// The view/ keys are written as soon as their action is toggled, the window/ keys together in
// saveLayout.
const char* const AxisDetailsKey = "view/axisDetails";
const char* const MetersKey = "window/meters";
const char* const MapShownKey = "window/frequencyMap";

// The views of the value axes at start, which a fit gives plots without
// nodes too.
ViewFit::ValueViews startValueViews() {
  ViewFit::ValueViews views;
  for (int i = 0; i < PlotStack::PlotCount; ++i)
    views[i] = {StartPositions[i], StartScales[i]};
  return views;
}

// The document a drag carries: one local file of a kind the program reads.
QString droppedDocument(const QMimeData* data) {
  // An empty result means that the drag is refused. No data, two files at once, an address that is
  // not a local file and another suffix all give it, and dragEnterEvent and dropEvent both rely on
  // that.
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1)
    return {};
  const QUrl url = data->urls().front();
  if (!url.isLocalFile())
    return {};
  // The suffix is compared in lower case, so TUNE.CRV is taken as well; the path returned keeps
  // its own spelling.
  const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
  return suffix == "crv" || suffix == "txt" ? url.toLocalFile() : QString();
}

// A control that takes typed text, where space and letters are typed.
bool isTextField(const QWidget* widget) {
  // A combo box with a fixed list takes no typed text, so space there still plays; only an
  // editable one counts as a text field.
  if (const auto* box = qobject_cast<const QComboBox*>(widget))
    return box->isEditable();
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

// Returns a factory instead of an output, so no output is created until the constructor of the
// window calls it.
WaveOutFactory defaultWaveOut() {
  return [] { return std::make_unique<PortAudioOut>(); };
}

// waveOut may be empty and dialogs may be null; the PortAudio output and the Qt dialogs then take
// their place. The window owns the dialogs and passes them on by reference to the controllers that
// ask the user something.
MainWindow::MainWindow(WaveOutFactory waveOut, std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>()),
      m_document(std::make_unique<Document>()) {
  // Set before createActions opens QSettings(), which finds its storage by the application's name.
  QApplication::setApplicationName("Quellora");
  setWindowTitle("Quellora");
  resize(WindowWidth, WindowHeight);
  setAcceptDrops(true);

  m_documents = new DocumentController(*m_document, *m_dialogs, this);
  // The plots have to exist first: playback, transport, view fit and loop below all take them.
  createPanels();
  m_playback = new PlaybackController(*m_document, m_plotStack->plots(),
                                      (waveOut ? waveOut : defaultWaveOut())(), *m_dialogs, this);
  m_transport = new Transport(*m_document, *m_playback, m_plotStack->plots(), this);
  m_viewFit = new ViewFit(*m_document, m_plotStack->plots(), startValueViews(), this);
  m_meterPanel = new MeterPanel(m_playback->engine(), *m_document, this);
  // The panel gets a function rather than a list, so each call asks the playback for the filters
  // heard at that moment.
  m_meterPanel->setHeardFilters([this] { return m_playback->heardFilters(); });
  addDockWidget(Qt::BottomDockWidgetArea, m_meterPanel);
  m_source = new SourceController(*m_document, this);
  m_loop = new LoopController(m_plotStack->plots(), *m_playback, *m_documents, *m_document, this);
  m_recordings = new RecordingController(*m_documents, *m_frequencyMap, *m_dialogs, this);
  // The actions have to exist before the menus and the tool bar list them. createActions in turn
  // needs the plots, because the logarithmic view takes the frequency plot.
  createActions();
  createMenus();
  createToolBar();
  createStatusBar();
  // Comes after both bars, because their heights are taken from the room left for the plots.
  layOutHidden();

  for (Plot* plot : m_plotStack->plots()) {
    connectPlot(plot);
    plot->setScaleReadouts(m_axisDetailsAction->isChecked());
  }
  // The plot shows the document's own curve, not a copy, so the destructor has to take this
  // pointer away again.
  plot(PlotStack::AmplitudePlot)->curve = &m_document->ampCurve();
  setStartValueAxes();
  updateUndoActions();
  // The first layout keeps the scales just set (the last plot its range),
  // every later one keeps the value ranges.
  m_plotStack->layOutPlots();
  m_logFrequency->restore();
  // Connected only now, so that the first layout and the restored view above do not set off the
  // fit and the other handlers.
  connectControllers();
  m_filterPanel->redrawResponse();
  m_document->setFileName("default.crv");
  updateCaption();
  m_viewFit->fitToDocument();

  // Installed on the application, so eventFilter sees the events of other windows too, dialogs
  // included; the key and wheel helpers check belongsToWindow for that reason.
  qApp->installEventFilter(this);
  centreOnScreen();
}

MainWindow::~MainWindow() {
  // The order matters. The filter goes first, so that no event reaches a window half taken apart;
  // the subscriptions go while the document's notices still exist; and the engine stops before the
  // curves and filters it plays are freed.
  qApp->removeEventFilter(this);
  m_subscriptions.clear();
  m_playback->engine().stop();
  // The plots must not paint curves that go with the document.
  for (Plot* plot : m_plotStack->plots()) {
    plot->curve = nullptr;
    plot->backCurves.clear();
  }
  // The playback (a child object, with its engine) outlives the document.
  m_document.reset();
}

Plot* MainWindow::plot(int index) const {
  return m_plotStack->plot(index);
}

// --- Layout --------------------------------------------------------------------------

void MainWindow::createActions() {
  m_lockGraphsAction = makeToolAction("&Lock graphs", ToolIconKind::Lock, this);
  // Lock graphs is on while the button is down; each trigger toggles it.
  m_lockGraphsAction->setCheckable(true);
  m_lockGraphsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  // A first run shares one time axis, as a sequencer's lanes do.
  m_lockGraphsAction->setChecked(QSettings().value(LockGraphsKey, true).toBool());
  // Connected after the stored state is set, so that reading the setting does not write it back.
  connect(m_lockGraphsAction, &QAction::toggled, this,
          [](bool locked) { QSettings().setValue(LockGraphsKey, locked); });
  m_axisDetailsAction = new QAction("&Axis details", this);
  m_axisDetailsAction->setCheckable(true);
  m_axisDetailsAction->setChecked(QSettings().value(AxisDetailsKey, false).toBool());
  m_axisDetailsAction->setToolTip("Print each axis's tick grade and scale under the plots");
  // Connected after setChecked as well, so showAxisDetails does not run for the stored state; the
  // constructor gives the plots their first readouts itself.
  connect(m_axisDetailsAction, &QAction::toggled, this, &MainWindow::showAxisDetails);
  m_undoAction = makeToolAction("&Undo", ToolIconKind::Undo, this);
  m_redoAction = makeToolAction("&Redo", ToolIconKind::Redo, this);
  m_dumpHistoryAction = new QAction("UNDO buffer &dump", this);
  m_quitAction = new QAction("&Quit", this);
  // The role lets Qt move the action into the application menu on macOS, where users look for Quit
  // and About.
  m_quitAction->setMenuRole(QAction::QuitRole);
  m_aboutAction = new QAction("&About Quellora", this);
  m_aboutAction->setMenuRole(QAction::AboutRole);
  m_referenceAction = new QAction("&Keyboard and Mouse Reference", this);
  m_userGuideAction = new QAction("&User Guide", this);
  m_userGuideFiles = defaultUserGuideFiles();
  m_logFrequency = new LogFrequencyView(plot(PlotStack::FrequencyPlot), this);
  // These actions keep their text and only gain their shortcuts here.
  presentInMenu(m_undoAction, m_undoAction->text(), QKeySequence::Undo, Qt::CTRL | Qt::Key_Z);
  presentInMenu(m_redoAction, m_redoAction->text(), QKeySequence::Redo,
                Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
  presentInMenu(m_quitAction, m_quitAction->text(), QKeySequence::Quit, Qt::CTRL | Qt::Key_Q);
  presentInMenu(m_referenceAction, m_referenceAction->text(), QKeySequence::HelpContents,
                Qt::Key_F1);

  connect(m_undoAction, &QAction::triggered, this, &MainWindow::undo);
  connect(m_redoAction, &QAction::triggered, this, &MainWindow::redo);
  connect(m_dumpHistoryAction, &QAction::triggered, this, &MainWindow::dumpHistory);
  connect(m_quitAction, &QAction::triggered, this, &QWidget::close);
  connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
  connect(m_referenceAction, &QAction::triggered, this, &MainWindow::showReference);
  connect(m_userGuideAction, &QAction::triggered, this, &MainWindow::showUserGuide);
}

void MainWindow::presentInMenu(QAction* action, const QString& text, QKeySequence::StandardKey key,
                               const QKeySequence& otherwise) {
  action->setText(text);
  // Ours first (the menu shows it), then any other key the platform uses for
  // the command.
  QList<QKeySequence> keys = {otherwise};
  // Suppose ours is Ctrl+Shift+Z and the platform binds Redo to Ctrl+Y and Ctrl+Shift+Z: the list
  // becomes Ctrl+Shift+Z, Ctrl+Y, and the platform's own copy of ours is skipped.
  for (const QKeySequence& platformKey : QKeySequence::keyBindings(key))
    if (!keys.contains(platformKey))
      keys << platformKey;
  action->setShortcuts(keys);
}

void MainWindow::createMenus() {
  // These actions belong to the document controller and only get their menu texts and keys here.
  // The tool bar later shows the same objects, so a change to one shows in both places.
  presentInMenu(m_documents->newAction(), "&New", QKeySequence::New, Qt::CTRL | Qt::Key_N);
  presentInMenu(m_documents->openAction(), "&Open...", QKeySequence::Open, Qt::CTRL | Qt::Key_O);
  presentInMenu(m_documents->saveAction(), "&Save", QKeySequence::Save, Qt::CTRL | Qt::Key_S);
  presentInMenu(m_documents->saveAsAction(), "Save &As...", QKeySequence::SaveAs,
                Qt::CTRL | Qt::SHIFT | Qt::Key_S);
  m_documents->exportAction()->setText(QString::fromUtf8("&Export Audio\u2026"));

  QMenu* file = menuBar()->addMenu("&File");
  file->addAction(m_documents->newAction());
  file->addAction(m_recordings->newFromRecordingAction());
  file->addAction(m_recordings->compareAction());
  file->addAction(m_documents->openAction());
  m_recentMenu = file->addMenu("Open &Recent");
  m_recentMenu->setObjectName("recentMenu");
  // The list is rebuilt each time the submenu opens, since files can disappear while the program
  // runs.
  connect(m_recentMenu, &QMenu::aboutToShow, this, &MainWindow::rebuildRecentMenu);
  file->addAction(m_documents->saveAction());
  file->addAction(m_documents->saveAsAction());
  file->addAction(m_documents->exportAction());
  file->addSeparator();
  file->addAction(m_quitAction);

  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->addAction(m_undoAction);
  edit->addAction(m_redoAction);
  edit->addSeparator();
  m_playback->preferencesAction()->setText("&Preferences...");
  edit->addAction(m_playback->preferencesAction());

  QMenu* view = menuBar()->addMenu("&View");
  view->addAction(m_lockGraphsAction);
  view->addAction(m_viewFit->fitAction());
  view->addAction(m_transport->followAction());
  view->addAction(m_logFrequency->action());
  view->addAction(m_meterPanel->toggleViewAction());
  view->addAction(m_frequencyMap->showAction());
  view->addSeparator();
  view->addAction(m_axisDetailsAction);

  menuBar()->addMenu(m_source->menu());

  m_curveMenu = new CurveMenu(m_plotStack->plots(), this);
  m_curveMenu->setLoopRegion(m_loop->region());
  m_curveMenu->addTo(menuBar());

  // Space plays from wherever the focus is (see togglePlaybackOnSpace); the
  // shortcut is shown here and acts only while this menu is open.
  QAction* play = m_playback->playAction();
  play->setText("&Play");
  play->setShortcut(Qt::Key_Space);
  play->setShortcutContext(Qt::WidgetShortcut);
  QMenu* playback = menuBar()->addMenu("&Playback");
  playback->addAction(play);
  playback->addAction(m_playback->holdAction());
  playback->addAction(m_transport->homeAction());
  playback->addAction(m_transport->endAction());
  playback->addSeparator();
  m_loop->addToMenu(playback);

  createHelpMenu();
  // Fills the submenu once now and greys it out if there is nothing to list; otherwise it would
  // stand there enabled and empty until it was first opened.
  rebuildRecentMenu();
}

void MainWindow::createHelpMenu() {
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(m_userGuideAction);
  help->addAction(m_referenceAction);
  m_examplesMenu = help->addMenu("&Examples");
  m_examplesMenu->setObjectName("examplesMenu");
  connect(m_examplesMenu, &QMenu::aboutToShow, this, &MainWindow::rebuildExamplesMenu);
  // What a developer asks for in a bug report.
  m_diagnosticsMenu = help->addMenu("&Diagnostics");
  m_diagnosticsMenu->addAction(m_dumpHistoryAction);
  help->addSeparator();
  help->addAction(m_aboutAction);
  rebuildExamplesMenu();
}

// --- Help ------------------------------------------------------------------------

void MainWindow::showAbout() {
  // Created on first use and then kept as a child of the window, so a second request raises the
  // same box. The reference page and the user guide work in the same way.
  if (m_aboutBox == nullptr)
    m_aboutBox = new AboutBox(this);
  m_aboutBox->show();
  m_aboutBox->raise();
  m_aboutBox->activateWindow();
}

void MainWindow::showReference() {
  if (m_referencePage == nullptr)
    m_referencePage = new ReferencePage(this);
  m_referencePage->show();
  m_referencePage->raise();
  m_referencePage->activateWindow();
}

void MainWindow::showUserGuide() {
  if (m_userGuide == nullptr) {
    // Looked up on each request until a file is found, because m_userGuide stays null on failure;
    // a guide installed in the meantime is then found without a restart.
    const QString file = findUserGuide(m_userGuideFiles);
    if (file.isEmpty()) {
      QStringList places;
      // Tidied for reading: a path such as /opt/bin/../share/guide is printed as /opt/share/guide,
      // with the separators of the platform.
      for (const QString& each : m_userGuideFiles)
        places << QDir::toNativeSeparators(QDir::cleanPath(each));
      showError("The user guide is not installed; it was looked for as " + places.join(" and ") +
                ".");
      return;
    }
    m_userGuide = new UserGuide(file, this);
  }
  m_userGuide->show();
  m_userGuide->raise();
  m_userGuide->activateWindow();
}

void MainWindow::rebuildExamplesMenu() {
  // The first folder that holds an example of a name shows it.
  m_examplesMenu->clear();
  QStringList names;
  // The order of the folders decides. If two of them hold a.crv, only the first is listed, because
  // its name is already in names when the second turns up.
  for (const QString& folder : m_documents->exampleFolders()) {
    const QFileInfoList files =
        QDir(folder).entryInfoList({"*.crv"}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
      if (names.contains(file.fileName()))
        continue;
      names << file.fileName();
      const QString path = file.absoluteFilePath();
      // The leading & makes the first letter the mnemonic, and an & inside the name is doubled so
      // that it is shown as it is: R&B.crv becomes "&R&&B".
      QAction* entry = m_examplesMenu->addAction("&" + file.completeBaseName().replace("&", "&&"));
      // The path is captured by value, because the loop's own variables are gone by the time the
      // entry is chosen.
      connect(entry, &QAction::triggered, this, [this, path] { openChosenFile(path); });
    }
  }
  if (names.isEmpty())
    m_examplesMenu->addAction("(no examples installed)")->setEnabled(false);
}

// --- Open Recent and dropped files -------------------------------------------------

void MainWindow::rebuildRecentMenu() {
  // Pruned before the menu is filled, so that the entries below are taken from the shortened list;
  // the status bar names the files that were dropped.
  const QStringList missing = m_recentFiles.pruneMissing();
  if (!missing.isEmpty())
    statusBar()->showMessage(QString("Removed from Open Recent (no longer there): %1")
                                 .arg(QDir::toNativeSeparators(missing.join(", "))),
                             StatusMessageTimeout);
  m_recentMenu->clear();
  const QStringList& paths = m_recentFiles.paths();
  // The tenth entry, at i = 9, gets 10 % 10 = 0 as its number; an eleventh would share the 1 with
  // the first.
  for (int i = 0; i < paths.size(); ++i) {
    const QString path = paths[i];
    // Entries 1 to 9 and 0 get a mnemonic of their number.
    const QString text =
        QString("&%1 %2").arg((i + 1) % 10).arg(QDir::toNativeSeparators(path).replace("&", "&&"));
    QAction* entry = m_recentMenu->addAction(text);
    // The plain path is kept as data, because the text has its & doubled and uses native
    // separators.
    entry->setData(path);
    connect(entry, &QAction::triggered, this, [this, path] { openChosenFile(path); });
  }
  m_recentMenu->setEnabled(!paths.isEmpty());
}

void MainWindow::rememberDocumentFile() {
  // Called when a document was read or written: its file exists. An
  // untitled name (a design from a recording) names none.
  const QString path = QString::fromStdString(m_document->fileName());
  if (m_documents->hasFile() && QFileInfo(path).isFile()) {
    m_recentFiles.add(path);
    rebuildRecentMenu();
  }
}

// Shared by Open Recent, the examples and dropped files. The checks stand in this order on
// purpose: a running export blocks opening, then a missing file is reported, and only then is the
// user asked about unsaved changes. Nobody is asked to save for the sake of a file that is not
// there.
void MainWindow::openChosenFile(const QString& path) {
  if (m_documents->isExporting())
    return;
  if (!QFileInfo(path).isFile()) {
    m_recentFiles.remove(path);
    rebuildRecentMenu();
    m_dialogs->message(this, "Quellora",
                       QString("\"%1\" no longer exists; it has been removed from Open Recent.")
                           .arg(QDir::toNativeSeparators(path)));
    return;
  }
  if (!m_documents->maybeSave())
    return;
  m_documents->openFile(path);
}

// Qt sends no drop for a drag that was not accepted on entry, so this decides which drags get as
// far as dropEvent.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedDocument(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = droppedDocument(event->mimeData());
  if (path.isEmpty())
    return;
  event->acceptProposedAction();
  openChosenFile(path);
}

// --- Remembered layout -------------------------------------------------------------

void MainWindow::restoreLayout() {
  // Each part is restored only if its key was stored; parts without one keep the sizes and the
  // visibility they have. The geometry alone has another fallback, the first-run size of
  // fillScreen. The constructor does not call this, so it centres the window at its fixed start
  // size.
  const QSettings settings;
  if (settings.contains(GeometryKey))
    restoreGeometry(settings.value(GeometryKey).toByteArray());
  else
    fillScreen();
  if (settings.contains(SplitterKey))
    m_splitter->restoreState(settings.value(SplitterKey).toByteArray());
  // The inner splitter is found by its type below the filter panel. If there is none, this step is
  // skipped, here and in saveLayout alike.
  if (auto* inner = m_filterPanel->findChild<QSplitter*>();
      inner && settings.contains(FilterSplitterKey))
    inner->restoreState(settings.value(FilterSplitterKey).toByteArray());
  if (settings.contains(MetersKey))
    m_meterPanel->setVisible(settings.value(MetersKey).toBool());
  // Set through the action and not on the panel, so that the check mark in the View menu matches
  // the stored choice.
  if (settings.contains(MapShownKey))
    m_frequencyMap->showAction()->setChecked(settings.value(MapShownKey).toBool());
}

void MainWindow::saveLayout() const {
  QSettings settings;
  settings.setValue(GeometryKey, saveGeometry());
  settings.setValue(SplitterKey, m_splitter->saveState());
  if (const auto* inner = m_filterPanel->findChild<QSplitter*>())
    settings.setValue(FilterSplitterKey, inner->saveState());
  // isHidden asks for the panel's own state; isVisible would also be false whenever the window
  // around it is not shown, and the panel would then be stored as closed.
  settings.setValue(MetersKey, !m_meterPanel->isHidden());
  settings.setValue(MapShownKey, m_frequencyMap->showAction()->isChecked());
}

void MainWindow::createToolBar() {
  QToolBar* bar = addToolBar("Tools");
  bar->setObjectName("toolBar");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(16, 16));
  bar->setFixedHeight(ToolBarHeight);
  // PreventContextMenu also keeps the request from going on to the main window, whose own menu
  // would let the user hide the bar. NoContextMenu would pass it on.
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->addSeparator();
  bar->addAction(m_documents->newAction());
  bar->addAction(m_documents->openAction());
  bar->addAction(m_documents->saveAsAction());
  bar->addSeparator();
  bar->addAction(m_lockGraphsAction);
  bar->addAction(m_viewFit->fitAction());
  bar->addAction(m_undoAction);
  bar->addAction(m_redoAction);
  bar->addSeparator();
  bar->addAction(m_playback->playAction());
  bar->addWidget(m_transport->positionDisplay());
  // Tool buttons never take the focus, so that space reaches the window.
  for (QWidget* button : bar->findChildren<QWidget*>())
    button->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::createStatusBar() {
  QStatusBar* status = statusBar();
  status->setSizeGripEnabled(false);
  status->setFixedHeight(StatusBarHeight);
  m_timeLabel = new QLabel(status);
  m_diagnosticLabel = new QLabel(status);
  for (QLabel* field : {m_timeLabel, m_diagnosticLabel}) {
    field->setFixedWidth(StatusFieldWidth);
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->addWidget(field);
  }
  m_pointerLabel = new QLabel(status);
  m_pointerLabel->setObjectName("pointerLabel");
  m_pointerLabel->setFixedWidth(PointerFieldWidth);
  m_pointerLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  status->addWidget(m_pointerLabel);
  m_timeLabel->setToolTip("Playback position");
  m_diagnosticLabel->setToolTip("Audio blocks that reached the sound card late since Play "
                                "(each may be heard as a click)");
  m_pointerLabel->setToolTip("Time and value under the pointer, or of the node being dragged");
  // Permanent widgets stay visible while showMessage covers the fields on the left for a time.
  status->addPermanentWidget(m_documents->exportStatus());
  status->addPermanentWidget(m_recordings->status());
}

void MainWindow::createPanels() {
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_splitter->setObjectName("mainSplitter");
  // Neither the plots nor the filter panel can be dragged down to nothing.
  m_splitter->setChildrenCollapsible(false);
  setCentralWidget(m_splitter);

  m_plotStack = new PlotStack(m_splitter);
  m_plotStack->setObjectName("plotStack");
  m_frequencyMap = new FrequencyMapPanel(*m_document, m_plotStack->plots(), m_plotStack);
  m_plotStack->setStrip(m_frequencyMap);
  connect(m_frequencyMap, &FrequencyMapPanel::heightRequested, m_plotStack,
          &PlotStack::setStripHeight);
  m_filterPanel = new FilterPanel(*m_document, m_plotStack->plots(), *m_dialogs, m_splitter);
  m_filterPanel->setObjectName("filterPanel");
  m_splitter->addWidget(m_plotStack);
  m_splitter->addWidget(m_filterPanel);
  // Extra width goes to the plots; the filter panel keeps its own when the window grows.
  m_splitter->setStretchFactor(0, 1);
  m_splitter->setStretchFactor(1, 0);
  // With 860 - 146 this leaves 714 pixels to the plots. layOutHidden repeats the split once the
  // splitter has its real width.
  m_splitter->setSizes({WindowWidth - FilterPanelWidth, FilterPanelWidth});
}

void MainWindow::layOutHidden() {
  // Qt lays a hidden window out only when it is shown; the plots must have
  // their real heights before the value axes are set.
  ensurePolished();
  layout()->activate();
  // The layout is active now, so the split starts from the splitter's real width instead of
  // WindowWidth.
  m_splitter->setSizes({m_splitter->width() - FilterPanelWidth, FilterPanelWidth});
  m_filterPanel->setListHeight(FilterListHeight);
  m_plotStack->stackEqually();
}

void MainWindow::setStartValueAxes() {
  for (int i = 0; i < PlotStack::PlotCount; ++i) {
    plot(i)->valueAxis().setScale(StartScales[i]);
    plot(i)->valueAxis().setPos(StartPositions[i]);
  }
}

void MainWindow::centreOnScreen() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // On a free area of 1920 x 1040 at the origin the centre is (959, 519), so a window of 860 x
    // 706 goes to (529, 166).
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void MainWindow::fillScreen() {
  // A first run takes most of the screen: four plots, the map and the
  // meters need the room; the desktop stays visible around it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // An area of 1920 x 1040 gives a window of 1690 x 915, rounded from 1689.6 and 915.2. It is
    // centred afterwards, because the centring uses the new size.
    resize(screen->availableGeometry().size() * FirstRunScreenShare);
    centreOnScreen();
  }
}

// hasFile decides and not the name, since fileName can hold a name with no file behind it. The
// transport gets an empty string in that case.
QString MainWindow::documentFile() const {
  return m_documents->hasFile() ? QString::fromStdString(m_document->fileName()) : QString();
}

void MainWindow::updateCaption() {
  // "[*]" shows Qt's mark of a changed document; unchanged, the caption is
  // exactly the document's name and the program's.
  // A "[*]" in the file's own name is doubled, which Qt shows as it is.
  const QString name = QString::fromStdString(m_document->displayName()).replace("[*]", "[*][*]");
  setWindowTitle(name + "[*] - Quellora");
}

// --- Wiring --------------------------------------------------------------------------

void MainWindow::connectPlot(Plot* plot) {
  // The editor's change is complete: the document announces it.
  connect(plot, &Plot::curveChanged, this, [this] { m_document->announceCurveChanges(); });
  connect(plot, &Plot::timeChanged, this,
          [this, plot] { m_playback->moveCursor(plot->cursorTime()); });
  connect(plot, &Plot::doubleClicked, this, [this, plot] { m_plotStack->plotDoubleClicked(plot); });
  // Runs on each position change of this plot; coupleTimeAxes does nothing while the graphs are
  // not locked.
  connect(plot, &Plot::posChanged, this, [this, plot] { coupleTimeAxes(plot); });
  plot->reportErrors = true;
  connect(plot, &Plot::inputFailed, this, &MainWindow::showError);
  // The plot takes ownership of the editor, which in turn is given the plot it works on.
  plot->setEditor(std::make_unique<CurveEdit>(*plot));
  connect(plot, &Plot::pointerReadout, m_pointerLabel, &QLabel::setText);
}

void MainWindow::connectControllers() {
  followDocument();

  connect(m_documents, &DocumentController::modifiedChanged, this, &MainWindow::setWindowModified);
  connect(m_documents, &DocumentController::fileNameChanged, this, &MainWindow::updateCaption);
  connect(m_documents, &DocumentController::fileNameChanged, this,
          &MainWindow::rememberDocumentFile);
  // The map strip has shown or hidden with the document's notice: the fit
  // takes the plots' heights.
  connect(m_documents, &DocumentController::documentReplaced, this, [this] {
    m_viewFit->fitToDocument();
    m_transport->showDocument(documentFile());
  });
  connect(m_documents, &DocumentController::fileNameChanged, this,
          [this] { m_transport->renameDocument(documentFile()); });
  connect(m_documents, &DocumentController::statusMessage, this,
          [this](const QString& text) { statusBar()->showMessage(text, StatusMessageTimeout); });
  connect(m_recordings, &RecordingController::statusMessage, this,
          [this](const QString& text) { statusBar()->showMessage(text, StatusMessageTimeout); });
  connect(m_recordings, &RecordingController::choosing, m_playback,
          &PlaybackController::stopPlayback);

  // Both controllers get a pointer to the filter panel's own Listening, not a copy, so they read
  // the marks as they stand at that moment. listeningChanged then tells the playback that there is
  // something new to act on.
  m_playback->setListening(&m_filterPanel->listening());
  m_documents->setListening(&m_filterPanel->listening());
  m_documents->setLoopRegion(m_loop->region());
  connect(m_filterPanel, &FilterPanel::listeningChanged, m_playback,
          &PlaybackController::listeningChanged);
  connect(m_frequencyMap, &FrequencyMapPanel::cursorTimeChosen, m_playback,
          &PlaybackController::moveCursor);
  // The map shades the loop region as the plots do.
  connect(m_loop->region(), &LoopRegion::changed, m_frequencyMap, [this] {
    // An empty optional takes the shading away; a region from 2 to 5 goes over as the pair (2, 5).
    const LoopRegion& region = *m_loop->region();
    m_frequencyMap->setLoopRegion(
        region.hasRegion() ? std::optional(std::pair(region.start(), region.end())) : std::nullopt);
  });
  // Takes the position off the map as soon as the play button goes up, without waiting for the
  // next timeShown.
  connect(m_playback->playAction(), &QAction::toggled, m_frequencyMap, [this](bool playing) {
    if (!playing)
      m_frequencyMap->setPlaybackTime(std::nullopt);
  });
  connect(m_splitter, &QSplitter::splitterMoved, m_filterPanel, &FilterPanel::redrawResponse);
  connect(m_plotStack, &PlotStack::laidOut, m_viewFit, &ViewFit::keepFitted);

  connect(m_playback, &PlaybackController::timeShown, this, [this](double time) {
    m_timeLabel->setText(QString::fromStdString(formatTime(time)));
    m_filterPanel->redrawResponse();
    // A time can be shown while nothing plays, for instance after the cursor was moved; the map
    // then gets no playback position.
    m_frequencyMap->setPlaybackTime(m_playback->isPlaying() ? std::optional(time) : std::nullopt);
  });
  connect(m_playback, &PlaybackController::started, m_documents,
          &DocumentController::saveRecoveryCopy);
  connect(m_playback, &PlaybackController::diagnosticChanged, m_diagnosticLabel, &QLabel::setText);
  connect(m_playback, &PlaybackController::statusMessage, this,
          [this](const QString& text) { statusBar()->showMessage(text, StatusMessageTimeout); });
}

void MainWindow::followDocument() {
  // The subscriptions are kept in m_subscriptions, which the destructor clears while the document
  // still exists. The handlers use this window and the playback, so they must not be called after
  // that.
  DocumentNotices& notices = m_document->notices();
  // An edit after an Undo drops the redo records at once, before its step
  // closes; New and Open clear the history without a step.
  m_subscriptions.push_back(
      notices.historyChanged.subscribe([this](const HistoryChanged&) { updateUndoActions(); }));
  m_subscriptions.push_back(
      notices.curveChanged.subscribe([this](const CurveChanged&) { updateUndoActions(); }));
  m_subscriptions.push_back(
      notices.replaced.subscribe([this](const DocumentReplaced&) { updateUndoActions(); }));
  followWithPlayback();
}

void MainWindow::followWithPlayback() {
  DocumentNotices& notices = m_document->notices();
  PlaybackController* playback = m_playback;
  m_subscriptions.push_back(notices.curveChanged.subscribe(
      [playback](const CurveChanged&) { playback->updateAfterCurveChange(); }));
  // Called while a removed filter is still alive: the playback lets go of
  // it here.
  m_subscriptions.push_back(
      notices.filtersChanged.subscribe([playback](const FilterListChanged& change) {
        // Changes to the list that do not alter the sound leave a running playback alone.
        if (change.changesSound())
          playback->filtersChanged();
      }));
  m_subscriptions.push_back(notices.sourceChanged.subscribe(
      [playback](const SourceChanged&) { playback->sourceChanged(); }));
  // Playback stops at replacing and not at replaced, so that it no longer runs while the contents
  // of the document change.
  m_subscriptions.push_back(notices.replacing.subscribe(
      [playback](const DocumentReplacing&) { playback->stopPlayback(); }));
}

void MainWindow::showAxisDetails(bool shown) {
  QSettings().setValue(AxisDetailsKey, shown);
  for (Plot* each : m_plotStack->plots())
    each->setScaleReadouts(shown);
}

void MainWindow::showError(const QString& text) {
  m_dialogs->message(this, "Quellora", text);
}

// --- Lock graphs ---------------------------------------------------------------------

QAction* MainWindow::logFrequencyAction() const {
  return m_logFrequency->action();
}

bool MainWindow::timeAxesLocked() const {
  return m_lockGraphsAction->isChecked();
}

// Copies the position and the scale of the sender's time axis to the other plots; the sender is
// left out, as it already has them. Both values are set between beginUpdate and endUpdate, so that
// the update ends with the pair complete and not with a new position at the old scale.
void MainWindow::coupleTimeAxes(Plot* sender) {
  if (!timeAxesLocked())
    return;
  for (Plot* other : m_plotStack->plots()) {
    if (other == sender)
      continue;
    Axis& axis = other->timeAxis();
    axis.beginUpdate();
    axis.setPos(sender->timeAxis().pos());
    axis.setScale(sender->timeAxis().scale());
    axis.endUpdate(true);
  }
}

// --- Undo and redo -------------------------------------------------------------------

void MainWindow::updateUndoActions() {
  const UndoManager& history = m_document->undoManager();
  // A step still open counts: Undo closes it first.
  const int open = hasOpenStep(history) ? 1 : 0;
  // With 3 steps to undo out of 5, the hints read Undo [3] and Redo [2]. An open step adds one to
  // both numbers, so their difference, which is what Redo shows, stays the same.
  const int undoable = history.undoCount() + open;
  const int steps = history.stepCount() + open;
  m_undoAction->setEnabled(undoable != 0);
  m_undoAction->setToolTip(undoable == 0 ? QString("Undo") : QString("Undo [%1]").arg(undoable));
  m_redoAction->setEnabled(undoable != steps);
  m_redoAction->setToolTip(undoable == steps ? QString("Redo")
                                             : QString("Redo [%1]").arg(steps - undoable));
}

// Finds the curve by its address, not by its contents, so two equal curves are told apart. Filter
// curve k is shown in plot k + 1: curve 1 of filter 2 gives plot 2 and filter 2. The amplitude
// curve belongs to no filter, hence the -1. A null pointer or a curve found nowhere in the
// document gives a default place.
MainWindow::CurvePlace MainWindow::placeOf(const Curve* curve) const {
  if (curve == nullptr)
    return {};
  if (curve == &m_document->ampCurve())
    return {PlotStack::AmplitudePlot, -1};
  for (int j = 0; j < m_document->filterCount(); ++j)
    for (int k = 0; k < 3; ++k)
      if (curve == &m_document->filter(j).curve(k))
        return {k + 1, j};
  return {};
}

// A negative number skips its part: after an amplitude edit is undone, the plot gets the focus and
// the selected filter stays as it was.
void MainWindow::showPlace(const CurvePlace& place) {
  if (place.filter >= 0)
    m_filterPanel->selectFilter(place.filter);
  if (place.plot >= 0) {
    Plot* target = plot(place.plot);
    target->setFocus(Qt::OtherFocusReason);
    target->invalidate();
  }
}

// Undo and Redo share these steps and differ only in the two member functions passed in. nextCurve
// has to be asked before step runs, because the step moves the history on and a later answer would
// be about another step. The place is kept as numbers of plot and filter, which showPlace can use
// after the step.
void MainWindow::stepHistory(Curve* (UndoManager::*nextCurve)() const,
                             void (UndoManager::*step)()) {
  UndoManager& history = m_document->undoManager();
  // A burst of nudges still waiting for its timer is a step of its own.
  for (Plot* each : m_plotStack->plots())
    each->finishEditStep();
  const CurvePlace place = placeOf((history.*nextCurve)());
  (history.*step)();
  showPlace(place);
}

void MainWindow::undo() {
  stepHistory(&UndoManager::undoCurve, &UndoManager::undo);
}

void MainWindow::redo() {
  stepHistory(&UndoManager::redoCurve, &UndoManager::redo);
}

void MainWindow::dumpHistory() {
  // Caught here because this runs as a slot, and Qt does not support exceptions that leave one;
  // the user sees the reason as a message.
  try {
    m_document->undoManager().dump();
  } catch (const std::exception& error) {
    showError(error.what());
  }
}

// --- Close ---------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  // Asked before anything is stopped: if the user cancels, the window stays open and a running
  // export and the playback go on. The layout is stored only when the window really closes.
  if (!m_documents->maybeSave()) {
    event->ignore();
    return;
  }
  m_documents->abortExport();
  m_playback->stopPlayback();
  saveLayout();
  event->accept();
}

// --- Keys and wheel for the whole window -----------------------------------------------

bool MainWindow::belongsToWindow(QObject* object) const {
  // Events also go to objects that are no widgets, for which the cast gives null. For a widget
  // inside a dialog, window() is the dialog, so dialogs are left out too.
  const auto* widget = qobject_cast<QWidget*>(object);
  return widget != nullptr && widget->window() == this;
}

bool MainWindow::isInsideWindow(const QPoint& globalPos) const {
  // The comparisons are strict, so the outermost left column and top row do not count: with a left
  // edge of 100 and a width of 860, x is inside from 101 to 959.
  const QRect r = frameGeometry();
  return r.left() < globalPos.x() && globalPos.x() < r.left() + r.width() &&
         r.top() < globalPos.y() && globalPos.y() < r.top() + r.height();
}

QWidget* MainWindow::focusableAt(const QPoint& globalPos) const {
  QWidget* widget = QApplication::widgetAt(globalPos);
  // Climbs to the nearest parent that takes the focus, so that pointing at a label or a plain
  // frame means the control around it. The climb stops at the window itself.
  while (widget != nullptr && widget->focusPolicy() == Qt::NoFocus && widget != this)
    widget = widget->parentWidget();
  // Finding only the window means that no control is under the pointer. A widget of another window
  // lying on top is refused as well, so the focus stays in this window.
  if (widget == nullptr || widget == this || widget->window() != this)
    return nullptr;
  return widget;
}

bool MainWindow::focusControlUnderWheel(QObject* watched, QEvent* event) {
  // The control under the pointer takes the focus, so the wheel acts there.
  const QPoint pos = static_cast<QWheelEvent*>(event)->globalPosition().toPoint();
  if (belongsToWindow(watched) && isInsideWindow(pos))
    if (QWidget* target = focusableAt(pos); target != nullptr && !target->hasFocus())
      target->setFocus(Qt::MouseFocusReason);
  // Only the focus has changed; the wheel event itself still goes on to its receiver.
  return false;
}

bool MainWindow::routeInsertKey(QObject* watched, QEvent* event) {
  // The first widget that sees the key press is the focused one; the copy
  // sent to the control under the pointer passes through untouched.
  if (m_routingInsert || !belongsToWindow(watched))
    return false;
  const QPoint pos = QCursor::pos();
  if (isInsideWindow(pos)) {
    if (QWidget* target = focusableAt(pos)) {
      target->setFocus(Qt::OtherFocusReason);
      // A clone is sent, since the original is still being delivered while this filter runs; the
      // pointer frees it after the call.
      const std::unique_ptr<QEvent> copy(event->clone());
      // sendEvent passes the application's filters again, so the copy comes back to this function.
      // The flag lets it through; without it the copy would be routed again without end.
      m_routingInsert = true;
      QCoreApplication::sendEvent(target, copy.get());
      m_routingInsert = false;
    }
  }
  // The original is swallowed even when no control is under the pointer, so Insert does not act on
  // the focused control instead.
  return true;
}

bool MainWindow::togglePlaybackOnSpace(QObject* watched, QEvent* event) {
  const auto* key = static_cast<QKeyEvent*>(event);
  // Qt offers a key press that a widget ignores to its parents in turn, and each delivery passes
  // this filter. Comparing with the focus widget makes only the first one count. In a text field
  // the space goes through and is typed.
  if (key->text() != " " || watched != QApplication::focusWidget() || !belongsToWindow(watched) ||
      isTextField(static_cast<QWidget*>(watched)))
    return false;
  // Space is the transport's key wherever the focus is: it neither ticks a
  // check box nor presses a button.
  if (!key->isAutoRepeat())
    m_playback->togglePlayback();
  // The repeats of a held key are swallowed too but do not toggle; otherwise playback would start
  // and stop for as long as space is down.
  return true;
}

// Acts only when the event goes to a plot, so a click on a button leaves a burst of nudges open. A
// press in one plot closes the pending edits of the others as steps of their own, while the
// pressed plot's stay open and can still grow.
void MainWindow::closeOtherEditSteps(QObject* watched) {
  const auto& plots = m_plotStack->plots();
  const auto isWatched = [watched](Plot* each) { return each == watched; };
  if (std::none_of(plots.begin(), plots.end(), isWatched))
    return;
  for (Plot* each : plots)
    if (each != watched)
      each->finishEditStep();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Returning true swallows the event, false lets it go on to its receiver. The type tested here
  // is what makes the casts in the helpers valid, so they must not be called for other events.
  switch (event->type()) {
  case QEvent::Wheel:
    return focusControlUnderWheel(watched, event);
  case QEvent::MouseButtonPress:
    closeOtherEditSteps(watched);
    return false;
  case QEvent::KeyPress:
    // Runs before Insert is routed. The routed copy passes this filter again with its target as
    // watched, so the steps of the other plots are closed for that plot as well.
    closeOtherEditSteps(watched);
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Insert)
      return routeInsertKey(watched, event);
    return togglePlaybackOnSpace(watched, event);
  case QEvent::KeyRelease:
    // Insert's release belongs to the press that was routed.
    return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Insert && !m_routingInsert &&
           belongsToWindow(watched);
  default:
    return false;
  }
}

} // namespace quellora
