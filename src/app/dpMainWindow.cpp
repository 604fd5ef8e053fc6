#include "app/dpMainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/dpFilterList.h"
#include "app/dpIcons.h"
#include "app/dpResponseView.h"
#include "curve/dpCurve.h"
#include "doc/dpDocument.h"
#include "plot/dpCurveEdit.h"
#include "plot/dpPlot.h"
#include "synth/audio/dpPortAudioOut.h"
#include "synth/dpPlayback.h"

namespace {

constexpr int WindowWidth = 860;
constexpr int WindowHeight = 706;
constexpr int ToolBarHeight = 25;
constexpr int StatusBarHeight = 19;
constexpr int StatusPanelWidth = 100;
constexpr int Panel2Width = 146;
constexpr int Panel3Height = 21;
constexpr int FilterListHeight = 208;
constexpr int Splitter1Width = 3;
constexpr int TimerInterval = 30; // ms
constexpr int MinimumPanel1Height = 240;

const char* const PlotCaptions[4] = {"Amplitude,dB", "Frequency (F),Hz", "Bandwidth(Q),%",
                                     "Gain(G),dB"};
// Value axes at start: pixels per unit, then the value at the bottom row.
constexpr double StartScales[4] = {4.0, 1.0 / 192.0, 1.0, 3.0};
constexpr double StartPositions[4] = {-26.0, -2000.0, -10.0, -12.0};

// A widget that reports its size changes to its owner: the plot panel lays
// its plots out again, the response view redraws at its new size.
template <class Base> class TResizeReporting : public Base {
public:
  using Base::Base;
  std::function<void()> OnResize;

protected:
  void resizeEvent(QResizeEvent* Event) override {
    Base::resizeEvent(Event);
    if (OnResize)
      OnResize();
  }
};

} // namespace

TWaveOutFactory DefaultWaveOut() {
  return [] { return std::make_unique<TPortAudioOut>(); };
}

TForm1::TForm1(TWaveOutFactory WaveOut, std::unique_ptr<TDialogs> Dialogs, QWidget* Parent)
    : QMainWindow(Parent), FDialogs(Dialogs ? std::move(Dialogs) : std::make_unique<TQtDialogs>()),
      FWaveOut(WaveOut ? std::move(WaveOut) : DefaultWaveOut()) {
  QApplication::setApplicationName("Quellora");
  setWindowTitle("Quellora");
  resize(WindowWidth, WindowHeight);

  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreatePanels();
  LayOutHidden();

  // 1. The type items of the context menu.
  CreateFilterMenu();
  // 2. The plots and their events.
  for (TdPlot* Plot : Plots)
    BindPlotEvents(Plot);
  AttachEditors();
  // 3. and 4. The document: history, empty filter list, amplitude filter.
  FDocument = std::make_unique<TdDocument>();
  FDocument->OnFiltersDestroying = [this] {
    StopPlayback();
    UnbindFilterCurves();
  };
  SelectedFilter = -1;
  Plots[0]->Curve = &FDocument->AmpCurve();
  // 5. Value axes.
  SetStartValueAxes();
  // 6. The undo display follows the history.
  FDocument->UndoManager().OnChange = [this](TdUndoManager&, int) {
    FixMenu_UNDO();
    SetModified(true);
  };
  FixMenu_UNDO();
  // 7. Plot heights: the first layout keeps the scales just set (the last
  // plot its range), every later one keeps the value ranges.
  EnlargedPlot = -2;
  LastEnlarged = -3;
  LastPanelHeight = -1;
  Panel1Resize();
  // 8. The colour swatch of the "Color" item.
  ColorSwatch = QPixmap(12, 15);
  ColorSwatch.fill(Qt::white);
  Color1->setIcon(QIcon(ColorSwatch));
  // 9. Playback and the response view.
  NoiseState = NoiseStartState;
  FEngine = std::make_unique<TPlayEngine>(FWaveOut());
  Timer1 = new QTimer(this);
  Timer1->setInterval(TimerInterval);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();
  DrawFR();
  // 10. No document named: the default name.
  FDocument->SetFileName("default.crv");
  UpdateCaption();

  qApp->installEventFilter(this);
  CentreOnScreen();
}

TForm1::~TForm1() {
  qApp->removeEventFilter(this);
  FDocument->OnFiltersDestroying = nullptr;
  FEngine->Stop();
  // The plots must not paint curves that go with the document.
  for (TdPlot* Plot : Plots) {
    Plot->RenderLock = nullptr;
    Plot->Curve = nullptr;
    Plot->BackCurves.clear();
  }
  // The locks (in the engine) outlive the document.
  FDocument.reset();
  FEngine.reset();
}

void TForm1::CreateActions() {
  const auto Make = [this](const QString& Text, TToolIcon Icon) {
    auto* Action = new QAction(ToolIcon(Icon), Text, this);
    Action->setToolTip(Text);
    return Action;
  };
  ToolButton10 = Make("New", TToolIcon::ti_New);
  ToolButton2 = Make("Open", TToolIcon::ti_Open);
  ToolButton3 = Make("Save As", TToolIcon::ti_SaveAs);
  ToolButton9 = Make("Lock graphs", TToolIcon::ti_Lock);
  // Lock graphs is on while the button is down; each click toggles it.
  ToolButton9->setCheckable(true);
  ToolButton5 = Make("Undo", TToolIcon::ti_Undo);
  ToolButton6 = Make("Redo", TToolIcon::ti_Redo);
  ToolButton8 = Make("Play", TToolIcon::ti_Play);
  ToolButton8->setCheckable(true);

  connect(ToolButton10, &QAction::triggered, this, &TForm1::ToolButton10Click);
  connect(ToolButton2, &QAction::triggered, this, &TForm1::Load1Click);
  connect(ToolButton3, &QAction::triggered, this, &TForm1::ToolButton3Click);
  connect(ToolButton5, &QAction::triggered, this, &TForm1::UndoCtrlZ1Click);
  connect(ToolButton6, &QAction::triggered, this, &TForm1::Redo1Click);
  connect(ToolButton8, &QAction::triggered, this, &TForm1::ToolButton8Click);
}

void TForm1::CreateMenus() {
  QMenu* File = menuBar()->addMenu("File");
  QAction* Open = File->addAction("Open");
  connect(Open, &QAction::triggered, this, &TForm1::Load1Click);
  MenuSave = File->addAction("Save");
  MenuSave->setShortcut(QKeySequence::Save);
  connect(MenuSave, &QAction::triggered, this, &TForm1::Save1Click);
  MenuSaveAs = File->addAction("Save As");
  connect(MenuSaveAs, &QAction::triggered, this, &TForm1::ToolButton3Click);
  MenuExport = File->addAction(QString::fromUtf8("Export Audio\u2026"));
  connect(MenuExport, &QAction::triggered, this, &TForm1::ExportAudio1Click);
  QAction* Dump = File->addAction("UNDO buffer dump");
  connect(Dump, &QAction::triggered, this, &TForm1::Dump1Click);
  File->addSeparator();
  QAction* Exit = File->addAction("Exit");
  connect(Exit, &QAction::triggered, this, &QWidget::close);

  QMenu* Edit = menuBar()->addMenu("Edit");
  MenuUndo = Edit->addAction("Undo");
  MenuUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  connect(MenuUndo, &QAction::triggered, this, &TForm1::UndoCtrlZ1Click);
  MenuRedo = Edit->addAction("Redo");
  MenuRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  connect(MenuRedo, &QAction::triggered, this, &TForm1::Redo1Click);
}

void TForm1::CreateToolBar() {
  QToolBar* Bar = addToolBar("Tools");
  Bar->setObjectName("ToolBar1");
  Bar->setMovable(false);
  Bar->setFloatable(false);
  Bar->setIconSize(QSize(16, 16));
  Bar->setFixedHeight(ToolBarHeight);
  Bar->setContextMenuPolicy(Qt::PreventContextMenu);
  Bar->addSeparator();
  Bar->addAction(ToolButton10);
  Bar->addAction(ToolButton2);
  Bar->addAction(ToolButton3);
  Bar->addSeparator();
  Bar->addAction(ToolButton9);
  Bar->addAction(ToolButton5);
  Bar->addAction(ToolButton6);
  Bar->addSeparator();
  Bar->addAction(ToolButton8);
  // Tool buttons never take the focus, so that space reaches the window.
  for (QWidget* Button : Bar->findChildren<QWidget*>())
    Button->setFocusPolicy(Qt::NoFocus);

  QStatusBar* Status = statusBar();
  Status->setSizeGripEnabled(false);
  Status->setFixedHeight(StatusBarHeight);
  for (QLabel*& Panel : StatusPanels) {
    Panel = new QLabel(Status);
    Panel->setFixedWidth(StatusPanelWidth);
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Status->addWidget(Panel);
  }
}

void TForm1::CreatePanels() {
  Splitter2 = new QSplitter(Qt::Horizontal, this);
  Splitter2->setObjectName("Splitter2");
  Splitter2->setChildrenCollapsible(false);
  setCentralWidget(Splitter2);

  auto* Plots1 = new TResizeReporting<QWidget>(Splitter2);
  Plots1->setObjectName("Panel1");
  // Every plot keeps a plot area of some pixels, also next to an enlarged
  // one, so that its value range survives any window size.
  Plots1->setMinimumSize(100, MinimumPanel1Height);
  Plots1->OnResize = [this] { Panel1Resize(); };
  Panel1 = Plots1;
  CreatePlots();

  Panel2 = new QWidget(Splitter2);
  Panel2->setObjectName("Panel2");
  auto* Column = new QVBoxLayout(Panel2);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(0);

  auto* Panel3 = new QWidget(Panel2);
  Panel3->setObjectName("Panel3");
  Panel3->setFixedHeight(Panel3Height);
  auto* Radios = new QHBoxLayout(Panel3);
  Radios->setContentsMargins(4, 0, 4, 0);
  RadioButton1 = new QRadioButton("Left", Panel3);
  RadioButton2 = new QRadioButton("Right", Panel3);
  RadioButton1->setChecked(true);
  Radios->addWidget(RadioButton1);
  Radios->addWidget(RadioButton2);
  Column->addWidget(Panel3);

  Splitter1 = new QSplitter(Qt::Vertical, Panel2);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(Splitter1Width);
  Splitter1->setOpaqueResize(true);
  Splitter1->setChildrenCollapsible(false);
  CheckListBox1 = new TFilterList(Splitter1);
  CheckListBox1->setObjectName("CheckListBox1");
  auto* View = new TResizeReporting<TResponseView>(Splitter1);
  View->setObjectName("Image1");
  View->OnResize = [this] { DrawFR(); };
  Image1 = View;
  Splitter1->setSizes({FilterListHeight, WindowHeight});
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Column->addWidget(Splitter1, 1);

  Splitter2->addWidget(Panel1);
  Splitter2->addWidget(Panel2);
  Splitter2->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(1, 0);
  Splitter2->setSizes({WindowWidth - Panel2Width, Panel2Width});
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { DrawFR(); });
  connect(Splitter2, &QSplitter::splitterMoved, this, [this] { DrawFR(); });

  connect(CheckListBox1, &TFilterList::ItemClicked, this, [this] { CheckListBox1Click(); });
  connect(CheckListBox1, &TFilterList::CheckToggled, this, [this] { CheckListBox1ClickCheck(); });
  connect(CheckListBox1, &TFilterList::ContextRequested, this, &TForm1::CheckListBox1ContextPopup);
}

void TForm1::CreatePlots() {
  for (int I = 0; I < 4; ++I) {
    auto* Plot = new TdPlot(Panel1);
    Plot->setObjectName(QString("dPlot%1").arg(I + 1));
    Plot->SetCaption(PlotCaptions[I]);
    Plot->SetBorderStyle(TdFrameStyle::bs_Raised);
    Plots[I] = Plot;
  }
}

void TForm1::BindPlotEvents(TdPlot* Plot) {
  Plot->OnCurveChange = [this](TdPlot* Sender, TdCurve* Crv) { dPlot1CurveChange(Sender, Crv); };
  Plot->OnTimeChange = [this](TdPlot* Sender) { dPlot1TimeChange(Sender); };
  Plot->OnDblClick = [this](TdPlot* Sender) { dPlot1DblClick(Sender); };
  Plot->OnPosChange = [this](TdPlot* Sender) { dPlot1PosChange(Sender); };
  Plot->OnError = [this](TdPlot*, const std::string& Text) {
    ShowError(QString::fromStdString(Text));
  };
  // While playback runs, node changes are made holding the render lock.
  Plot->RenderLock = [this] {
    if (FEngine && FEngine->Playing())
      return std::unique_lock<std::mutex>(FEngine->RenderLock());
    return std::unique_lock<std::mutex>();
  };
}

void TForm1::AttachEditors() {
  for (TdPlot* Plot : Plots)
    Plot->SetEditor(std::make_unique<TdCurveEdit>(*Plot));
}

void TForm1::LayOutHidden() {
  // Qt lays a hidden window out only when it is shown; the plots must have
  // their real heights before the value axes are set.
  ensurePolished();
  layout()->activate();
  Splitter2->setSizes({Splitter2->width() - Panel2Width, Panel2Width});
  Splitter1->setSizes({FilterListHeight, Splitter1->height() - FilterListHeight});
  const int H = Panel1->height();
  const int N = static_cast<int>(Plots.size());
  int Y = 0;
  for (int I = 0; I < N; ++I) {
    const int Height = I < N - 1 ? H / N : H - Y;
    Plots[I]->setGeometry(0, Y, Panel1->width(), Height);
    Plots[I]->Paint();
    Y += Height;
  }
}

void TForm1::SetStartValueAxes() {
  for (int I = 0; I < 4; ++I) {
    Plots[I]->ValueAxis().SetScale(StartScales[I]);
    Plots[I]->ValueAxis().SetPos(StartPositions[I]);
  }
}

void TForm1::CentreOnScreen() {
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->availableGeometry();
    move(Area.center() - QPoint(WindowWidth / 2, WindowHeight / 2));
  }
}

void TForm1::UpdateCaption() {
  // "[*]" shows Qt's mark of a changed document; unchanged, the caption is
  // exactly the document's name and the program's.
  // A "[*]" in the file's own name is doubled, which Qt shows as it is.
  const QString Name = QString::fromStdString(FDocument->DisplayName()).replace("[*]", "[*][*]");
  setWindowTitle(Name + "[*] - Quellora");
}

void TForm1::SetModified(bool Modified) {
  setWindowModified(Modified);
}

bool TForm1::LockGraphs() const {
  return ToolButton9->isChecked();
}

// --- Binding the selected filter ----------------------------------------------

void TForm1::CheckListBox1Click() {
  const int I = CheckListBox1->currentRow();
  if (I < 0 || I >= FDocument->FilterCount())
    return;
  SelectedFilter = I;
  TdFilter& Filter = FDocument->Filter(I);
  for (int K = 1; K <= 3; ++K) {
    Plots[K]->Curve = &Filter.Curve(K - 1);
    Plots[K]->setEnabled(K <= Filter.ParamCount());
    Plots[K]->Invalidate();
  }
  DrawFR();
}

void TForm1::UnbindFilterCurves() {
  for (int K = 1; K <= 3; ++K) {
    Plots[K]->Curve = nullptr;
    Plots[K]->BackCurves.clear();
    Plots[K]->Invalidate();
  }
}

// --- Plot heights ----------------------------------------------------------------

void TForm1::Panel1Resize() {
  const int H = Panel1->height();
  const int W = Panel1->width();
  if (H != LastPanelHeight || LastEnlarged != EnlargedPlot) {
    LastPanelHeight = H;
    LastEnlarged = EnlargedPlot;
    const int N = static_cast<int>(Plots.size());
    const int Equal = H / N;
    const int Big = 2 * (H / N);
    const int Small = (H - Big) / (N - 1);
    // Under FixMax a plot keeps its visible value range and its scale follows
    // the new height; the paint takes the new size into the axis now.
    const auto SetHeight = [W](TdPlot* Plot, int Height, bool KeepRange) {
      Plot->ValueAxis().FixMax = KeepRange;
      Plot->resize(W, Height);
      Plot->Paint();
      Plot->ValueAxis().FixMax = false;
    };
    int Sum = 0;
    for (int I = N - 2; I >= 0; --I) {
      const int Height = EnlargedPlot < 0 ? Equal : (I == EnlargedPlot ? Big : Small);
      SetHeight(Plots[I], Height, EnlargedPlot >= -1);
      Sum += Plots[I]->height();
    }
    SetHeight(Plots[N - 1], H - Sum, true);
    if (EnlargedPlot < -1)
      EnlargedPlot = -1;
  }
  // The plots are stacked from the top at the panel's full width.
  int Y = 0;
  for (TdPlot* Plot : Plots) {
    Plot->setGeometry(0, Y, W, Plot->height());
    Y += Plot->height();
  }
}

void TForm1::dPlot1DblClick(TdPlot* Sender) {
  if (Sender->Curve != nullptr && Sender->LastDragNode >= 0)
    return;
  const int I = static_cast<int>(std::find(Plots.begin(), Plots.end(), Sender) - Plots.begin());
  if (I >= static_cast<int>(Plots.size()))
    return;
  EnlargedPlot = EnlargedPlot == I ? -1 : I;
  Panel1Resize();
}

// --- Lock graphs -------------------------------------------------------------------

void TForm1::dPlot1PosChange(TdPlot* Sender) {
  if (!LockGraphs())
    return;
  for (TdPlot* Plot : Plots) {
    if (Plot == Sender)
      continue;
    TdAxis& Axis = Plot->TimeAxis();
    Axis.BeginUpdate();
    Axis.SetPos(Sender->TimeAxis().Pos());
    Axis.SetScale(Sender->TimeAxis().Scale());
    Axis.EndUpdate(true);
  }
}

// --- Undo and redo ------------------------------------------------------------------

void TForm1::FixMenu_UNDO() {
  const TdUndoManager& Undo = FDocument->UndoManager();
  const int U = Undo.UndoCount();
  const int S = Undo.StepCount();
  MenuUndo->setEnabled(U != 0);
  ToolButton5->setEnabled(U != 0);
  ToolButton5->setToolTip(U == 0 ? QString("Undo") : QString("Undo [%1]").arg(U));
  MenuRedo->setEnabled(U != S);
  ToolButton6->setEnabled(U != S);
  ToolButton6->setToolTip(U == S ? QString("Redo") : QString("Redo [%1]").arg(S - U));
}

std::pair<int, int> TForm1::FindPanel(const TdCurve* Curve) const {
  if (Curve == nullptr)
    return {-1, -1};
  if (Curve == &FDocument->AmpCurve())
    return {0, -1};
  for (int J = 0; J < FDocument->FilterCount(); ++J)
    for (int K = 0; K < 3; ++K)
      if (Curve == &FDocument->Filter(J).Curve(K))
        return {K + 1, J};
  return {-1, -1};
}

void TForm1::FocusPanel(int Panel, int Filter) {
  if (Filter >= 0) {
    CheckListBox1->setCurrentRow(Filter);
    CheckListBox1Click();
  }
  if (Panel >= 0) {
    TdPlot* Plot = Plots[Panel];
    Plot->setFocus(Qt::OtherFocusReason);
    Plot->Invalidate();
    if (Plot->OnCurveChange)
      Plot->OnCurveChange(Plot, nullptr);
  }
}

void TForm1::StepHistory(TdCurve* (TdUndoManager::*NextCurve)() const,
                         void (TdUndoManager::*Step)()) {
  TdUndoManager& Undo = FDocument->UndoManager();
  // A burst of nudges still waiting for its timer is a step of its own.
  for (TdPlot* Plot : Plots)
    Plot->FinishEditStep();
  const auto [Panel, Filter] = FindPanel((Undo.*NextCurve)());
  {
    // Released before FocusPanel raises OnCurveChange, whose live update
    // takes it again.
    const auto Lock = Plots[0]->LockRender();
    (Undo.*Step)();
  }
  FocusPanel(Panel, Filter);
}

void TForm1::UndoCtrlZ1Click() {
  StepHistory(&TdUndoManager::UndoCurve, &TdUndoManager::Undo);
}

void TForm1::Redo1Click() {
  StepHistory(&TdUndoManager::RedoCurve, &TdUndoManager::Redo);
}

void TForm1::Dump1Click() {
  try {
    FDocument->UndoManager().Dump();
  } catch (const std::exception& Error) {
    ShowError(Error.what());
  }
}

void TForm1::DrawFR() {
  // An export copies the document's filters on its worker thread, and the
  // picture moves their interpolation state; it is drawn again afterwards.
  if (FDocument && Image1 && !FExporting)
    Image1->Draw(*FDocument, SelectedFilter, Plots[0]->CursorTime());
}

// --- Keys and wheel for the whole window ----------------------------------------------

bool TForm1::BelongsToWindow(QObject* Object) const {
  const auto* Widget = qobject_cast<QWidget*>(Object);
  return Widget != nullptr && Widget->window() == this;
}

bool TForm1::IsInsideWindow(const QPoint& GlobalPos) const {
  const QRect R = frameGeometry();
  return R.left() < GlobalPos.x() && GlobalPos.x() < R.left() + R.width() &&
         R.top() < GlobalPos.y() && GlobalPos.y() < R.top() + R.height();
}

QWidget* TForm1::FocusableAt(const QPoint& GlobalPos) const {
  QWidget* Widget = QApplication::widgetAt(GlobalPos);
  while (Widget != nullptr && Widget->focusPolicy() == Qt::NoFocus && Widget != this)
    Widget = Widget->parentWidget();
  if (Widget == nullptr || Widget == this || Widget->window() != this)
    return nullptr;
  return Widget;
}

bool TForm1::RouteWheel(QObject* Watched, QEvent* Event) {
  // The control under the pointer takes the focus, so the wheel acts there.
  const QPoint Pos = static_cast<QWheelEvent*>(Event)->globalPosition().toPoint();
  if (BelongsToWindow(Watched) && IsInsideWindow(Pos))
    if (QWidget* Target = FocusableAt(Pos); Target != nullptr && !Target->hasFocus())
      Target->setFocus(Qt::MouseFocusReason);
  return false;
}

bool TForm1::RouteInsert(QObject* Watched, QEvent* Event) {
  // The first widget that sees the key press is the focused one; the copy
  // sent to the control under the pointer passes through untouched.
  if (FRoutingInsert || !BelongsToWindow(Watched))
    return false;
  const QPoint Pos = QCursor::pos();
  if (IsInsideWindow(Pos)) {
    if (QWidget* Target = FocusableAt(Pos)) {
      Target->setFocus(Qt::OtherFocusReason);
      const std::unique_ptr<QEvent> Copy(Event->clone());
      FRoutingInsert = true;
      QCoreApplication::sendEvent(Target, Copy.get());
      FRoutingInsert = false;
    }
  }
  return true;
}

bool TForm1::HandleSpace(QObject* Watched, QEvent* Event) {
  const auto* Key = static_cast<QKeyEvent*>(Event);
  if (Key->isAutoRepeat() || Key->text() != " " || Watched != QApplication::focusWidget() ||
      !BelongsToWindow(Watched))
    return false;
  const bool ListFocused =
      Watched == CheckListBox1 || CheckListBox1->isAncestorOf(static_cast<QWidget*>(Watched));
  if (!ListFocused)
    ToolButton8Click();
  return false; // the focused control gets the key as well
}

void TForm1::FinishOtherEditSteps(QObject* Watched) {
  const auto IsWatched = [Watched](TdPlot* Plot) { return Plot == Watched; };
  if (std::none_of(Plots.begin(), Plots.end(), IsWatched))
    return;
  for (TdPlot* Plot : Plots)
    if (Plot != Watched)
      Plot->FinishEditStep();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
  case QEvent::Wheel:
    return RouteWheel(Watched, Event);
  case QEvent::MouseButtonPress:
    FinishOtherEditSteps(Watched);
    return false;
  case QEvent::KeyPress:
    FinishOtherEditSteps(Watched);
    if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Insert)
      return RouteInsert(Watched, Event);
    return HandleSpace(Watched, Event);
  case QEvent::KeyRelease:
    // Insert's release belongs to the press that was routed.
    return static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Insert && !FRoutingInsert &&
           BelongsToWindow(Watched);
  default:
    return false;
  }
}
