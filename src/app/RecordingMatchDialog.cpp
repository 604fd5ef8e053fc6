// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecordingMatchDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <thread>

#include "app/FrequencyMapView.h"
#include "app/RecordingTask.h"
#include "doc/AudioFormat.h"
#include "doc/Document.h"
#include "doc/TimeFrequencyMap.h"

namespace quellora {

namespace {

// Turns the controls into a recording choice, has a worker task match a design to it, and draws
// recording and design one above the other. Edits pass through choiceChanged, which drops the
// outcome and restarts a timer; startMatch then hands the choice to the task. The task answers by
// signals: first the recording with its spectrogram, later the outcome, whose design is copied and
// mapped by a second background job. The widgets are touched only on the dialog's own thread, so
// that job posts its image back. A generation number tells a map still wanted from one overtaken
// by a newer request.
constexpr double LongestSeconds = 86400.0;
constexpr int PreviewHeight = 130;
constexpr int PreviewThreads = 2;
constexpr int DialogWidth = 720;
// The colours span this much below each preview's maximum, as the strip's
// default range.
constexpr double PreviewRange = 60.0;

// The source box's entries after "Chosen from the recording", in order.
constexpr SourceColor SourceColors[] = {SourceColor::White, SourceColor::Pink, SourceColor::Brown};

// The range is set before the value because a spin box clamps to the range it has: a start of 120
// s set first would be cut to the default maximum of 99.99. Without keyboard tracking, typing 12
// reports one change when the edit ends, not a first one for 1.
QDoubleSpinBox* secondsBox(double lowest, double value, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(lowest, LongestSeconds);
  box->setDecimals(2);
  box->setSingleStep(1.0);
  box->setSuffix(" s");
  box->setValue(value);
  box->setKeyboardTracking(false);
  return box;
}

QString capitalised(const char* word) {
  QString text = QString::fromUtf8(word);
  // An empty name has no first character to index.
  if (!text.isEmpty())
    text[0] = text[0].toUpper();
  return text;
}

// A label whose mnemonic focuses Buddy.
QLabel* labelFor(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, buddy->parentWidget());
  label->setBuddy(buddy);
  return label;
}

} // namespace

QString recordingFileFilter() {
  // Nothing is put between the star and the extension, so an extension has to bring its own dot:
  // ".wav" and ".flac" give "Recordings (*.wav *.flac);;All files (*)". The double semicolon
  // separates the filters in Qt's file dialogs.
  QStringList patterns;
  for (const AudioFormatInfo& format : audioFormats())
    patterns << QString("*%1").arg(format.extension);
  return QString("Recordings (%1);;All files (*)").arg(patterns.join(' '));
}

RecordingMatchDialog::RecordingMatchDialog(const RecordingChoice& choice, QWidget* parent,
                                           RecordingPlayer::DeviceFactory makeDevice)
    : QDialog(parent) {
  setObjectName("recordingMatchDialog");
  setWindowTitle("New from Recording");
  // The task, the player and the timer come before buildForm, which connects to the player and
  // lets the controls reach the timer through choiceChanged.
  m_task = new RecordingTask(this);
  m_player = new RecordingPlayer(std::move(makeDevice), this);
  m_matchTimer = new QTimer(this);
  m_matchTimer->setSingleShot(true);
  m_matchTimer->setInterval(MatchDelayMs);
  connect(m_matchTimer, &QTimer::timeout, this, &RecordingMatchDialog::startMatch);
  connect(m_task, &RecordingTask::analysed, this, &RecordingMatchDialog::showRecording);
  connect(m_task, &RecordingTask::progressed, this, &RecordingMatchDialog::showProgress);
  connect(m_task, &RecordingTask::finished, this, &RecordingMatchDialog::showOutcome);
  connect(m_task, &RecordingTask::failed, this, &RecordingMatchDialog::showFailure);
  connect(m_task, &RecordingTask::cancelled, this, &RecordingMatchDialog::showCancelled);
  buildForm(choice);
  resize(DialogWidth, sizeHint().height());
  if (!choice.path.isEmpty())
    startMatch();
}

// A dialog can be destroyed without passing through done(), so the task is cancelled here as well.
// The task itself is a child object and goes later, with the QObject base.
RecordingMatchDialog::~RecordingMatchDialog() {
  m_task->cancel();
}

// Values go into the controls before their change signals are connected, near the end, so that
// filling the form does not count as a change of the choice and starts no match.
void RecordingMatchDialog::buildForm(const RecordingChoice& choice) {
  auto* form = new QFormLayout;
  m_file = new QLineEdit(choice.path, this);
  m_file->setObjectName("recordingFileEdit");
  m_file->setPlaceholderText("A WAV, FLAC, Ogg or Opus file, mono or stereo");
  m_browse = new QPushButton(QString::fromUtf8("Browse\u2026"), this);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(m_file, 1);
  fileRow->addWidget(m_browse);
  form->addRow(labelFor("&Recording:", m_file), fileRow);

  m_start = secondsBox(0.0, choice.start, this);
  m_start->setToolTip("Where the stretch to match starts in the file");
  m_duration = secondsBox(0.0, choice.duration.value_or(0.0), this);
  // Qt shows this text in place of the box's lowest value, which is why the lowest is 0 here. A
  // choice without a duration is entered as 0, and choice() turns 0 back into no duration.
  m_duration->setSpecialValueText("To the end");
  m_duration->setToolTip("How long a stretch to match; at least a second");
  auto* stretchRow = new QHBoxLayout;
  stretchRow->addWidget(m_start);
  stretchRow->addWidget(labelFor("&Duration:", m_duration));
  stretchRow->addWidget(m_duration);
  stretchRow->addStretch(1);
  form->addRow(labelFor("&Start:", m_start), stretchRow);

  m_filters = new QSpinBox(this);
  m_filters->setRange(1, MaxMatchFilters);
  m_filters->setValue(choice.settings.filters);
  m_filters->setKeyboardTracking(false);
  m_filters->setToolTip("Sections in the design's chain");
  m_detail = new QDoubleSpinBox(this);
  m_detail->setRange(MinMatchDetail, MaxMatchDetail);
  m_detail->setDecimals(1);
  m_detail->setSingleStep(0.5);
  m_detail->setSuffix(" nodes/s");
  m_detail->setValue(choice.settings.nodesPerSecond);
  m_detail->setKeyboardTracking(false);
  m_detail->setToolTip("The most nodes per second on each curve");
  m_source = new QComboBox(this);
  // Item 0 means no fixed colour. The colours follow in the order of SourceColors, one place
  // further on: Pink, at index 1 of the array, is item 2. choice() relies on the same offset, so
  // an item put in between has to change both.
  m_source->addItem("Chosen from the recording");
  for (const SourceColor color : SourceColors)
    m_source->addItem(capitalised(sourceColorName(color)));
  if (choice.settings.source)
    m_source->setCurrentIndex(
        1 + static_cast<int>(std::find(std::begin(SourceColors), std::end(SourceColors),
                                       *choice.settings.source) -
                             std::begin(SourceColors)));
  m_source->setToolTip("The noise the design's filters start from");
  auto* settingsRow = new QHBoxLayout;
  settingsRow->addWidget(m_filters);
  settingsRow->addWidget(labelFor("D&etail:", m_detail));
  settingsRow->addWidget(m_detail);
  settingsRow->addWidget(labelFor("S&ource:", m_source));
  settingsRow->addWidget(m_source);
  settingsRow->addStretch(1);
  form->addRow(labelFor("&Filters:", m_filters), settingsRow);

  m_recordingView = new FrequencyMapView(this);
  m_recordingView->setObjectName("recordingPreview");
  m_recordingView->setMode(MapMode::Recording);
  m_designView = new FrequencyMapView(this);
  m_designView->setObjectName("designPreview");
  for (FrequencyMapView* view : {m_recordingView, m_designView}) {
    view->setMinimumHeight(PreviewHeight);
    view->setRange(PreviewRange);
    // For one signal Qt calls the slots in the order they were connected. The design view's time
    // axis is therefore laid out again before computeDesignMap, connected below, reads the view's
    // columns.
    connect(view, &FrequencyMapView::gridChanged, this, &RecordingMatchDialog::layOutPreviews);
  }
  connect(m_designView, &FrequencyMapView::gridChanged, this,
          &RecordingMatchDialog::computeDesignMap);

  m_progress = new QProgressBar(this);
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_progress->setMaximumWidth(160);
  m_status = new QLabel(this);
  m_status->setObjectName("recordingMatchStatus");
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(m_progress);
  statusRow->addWidget(m_status, 1);
  m_notes = new QLabel(this);
  m_notes->setWordWrap(true);
  m_notes->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  m_ok->setText("Create Design");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  m_play = new QPushButton("Play", this);
  m_play->setEnabled(false);
  m_play->setToolTip("Hear the stretch of the recording read");
  auto* recordingRow = new QHBoxLayout;
  m_recordingLabel = new QLabel("Recording", this);
  recordingRow->addWidget(m_recordingLabel, 1);
  recordingRow->addWidget(m_play);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(recordingRow);
  layout->addWidget(m_recordingView, 1);
  layout->addWidget(new QLabel("Design matched to it (predicted)", this));
  layout->addWidget(m_designView, 1);
  layout->addLayout(statusRow);
  layout->addWidget(m_notes);
  layout->addWidget(buttons);

  connect(m_browse, &QPushButton::clicked, this, &RecordingMatchDialog::browse);
  connect(m_play, &QPushButton::clicked, this, &RecordingMatchDialog::togglePlaying);
  // The button's text goes back here however the playing ended: by the button, at the recording's
  // end, or because another recording or a failure stopped it.
  connect(m_player, &RecordingPlayer::stopped, this, [this] { m_play->setText("Play"); });
  // Each keystroke only lifts the mark of a failure, so that Create Design can be offered for the
  // new name. Matching waits until the edit is finished, as half a path names no file worth
  // reading.
  connect(m_file, &QLineEdit::textChanged, this, [this] {
    m_failed = false;
    updateOk();
  });
  // Return on an unchanged path also finishes an edit; a design already matched for that path is
  // then kept. With no outcome yet, the match is scheduled anew.
  connect(m_file, &QLineEdit::editingFinished, this, [this] {
    if (!m_outcome || m_outcome->choice.path != m_file->text())
      choiceChanged();
  });
  for (QDoubleSpinBox* box : {m_start, m_duration, m_detail})
    connect(box, &QDoubleSpinBox::valueChanged, this, &RecordingMatchDialog::choiceChanged);
  connect(m_filters, &QSpinBox::valueChanged, this, &RecordingMatchDialog::choiceChanged);
  connect(m_source, &QComboBox::currentIndexChanged, this, &RecordingMatchDialog::choiceChanged);
  m_status->setText("Choose a recording to match");
  updateOk();
}

RecordingChoice RecordingMatchDialog::choice() const {
  RecordingChoice choice;
  choice.path = m_file->text().trimmed();
  choice.start = m_start->value();
  if (m_duration->value() > 0.0)
    choice.duration = m_duration->value();
  choice.settings.filters = m_filters->value();
  choice.settings.nodesPerSecond = m_detail->value();
  // Item 0 leaves the source unset, so the match picks it; item 2 reads SourceColors[1], Pink.
  if (m_source->currentIndex() > 0)
    choice.settings.source = SourceColors[m_source->currentIndex() - 1];
  return choice;
}

// Three stages count as matching: the delay, the task's work and the drawing of the design's map.
// It can thus still be true when outcome() is already set.
bool RecordingMatchDialog::isMatching() const {
  return m_matchTimer->isActive() || m_task->isRunning() || m_mapPending;
}

void RecordingMatchDialog::browse() {
  const QString start = QFileInfo(m_file->text()).absolutePath();
  const QString path =
      QFileDialog::getOpenFileName(this, "Recording", start, recordingFileFilter());
  if (path.isEmpty())
    return;
  // Setting the text from code emits textChanged but not editingFinished, so the change has to be
  // announced by hand.
  m_file->setText(path);
  choiceChanged();
}

// The previews stay up until new results replace them; only the outcome goes at once. Starting a
// running timer begins its delay again: changes at 0, 200 and 400 ms lead to one match, at 700 ms.
void RecordingMatchDialog::choiceChanged() {
  m_outcome.reset();
  m_failed = false;
  updateOk();
  m_matchTimer->start();
}

void RecordingMatchDialog::updateOk() {
  m_ok->setEnabled(!m_file->text().trimmed().isEmpty() && !m_failed);
}

void RecordingMatchDialog::startMatch() {
  // The constructor calls this directly, without the delay; a timer still waiting would otherwise
  // start the same match a second time.
  m_matchTimer->stop();
  const RecordingChoice chosen = choice();
  if (chosen.path.isEmpty()) {
    m_task->cancel();
    clearPreviews();
    m_status->setText("Choose a recording to match");
    return;
  }
  // Takes away the red that showFailure gave the label.
  m_status->setStyleSheet(QString());
  m_task->start(chosen, RecordingTask::Work::Match);
}

void RecordingMatchDialog::showRecording(std::shared_ptr<const Recording> recording,
                                         std::shared_ptr<const Spectrogram> spectrogram) {
  // Compares the objects, not their contents: when the task delivers the same recording again,
  // what is playing goes on, while another one silences it.
  if (recording != m_shownRecording)
    m_player->stop();
  m_shownRecording = recording;
  m_play->setEnabled(true);
  m_recordingLabel->setText(QString("Recording: %1 s from %2 s, %3 Hz, %4")
                                .arg(recording->seconds(), 0, 'f', 1)
                                .arg(recording->start, 0, 'f', 2)
                                .arg(recording->sampleRate)
                                .arg(recording->channels == 1 ? QString("mono")
                                     : recording->channels == 2
                                         ? QString("stereo")
                                         : QString("%1 channels mixed").arg(recording->channels)));
  // The length has to be known before layOutPreviews below, which does nothing while it is 0. The
  // design view takes the recording's rate only until computeDesignMap sets the one for the
  // design.
  m_seconds = recording->seconds();
  m_recordingView->setSampleRate(recording->sampleRate);
  m_designView->setSampleRate(recording->sampleRate);
  m_recordingView->setRecording(*spectrogram);
  layOutPreviews();
}

void RecordingMatchDialog::showProgress(int percent, const QString& stage) {
  m_progress->setValue(percent);
  // A percent sign with no digit after it is left alone by arg(), so a stage "Reading" at 40 reads
  // "Reading 40 %".
  m_status->setText(QString("%1 %2 %").arg(stage).arg(percent));
}

void RecordingMatchDialog::showOutcome(std::shared_ptr<RecordingOutcome> outcome) {
  const Document& design = *outcome->design;
  m_progress->setValue(m_progress->maximum());
  m_status->setText(QString("%1 over %2 s, %3 noise")
                        .arg(designCounts(design))
                        .arg(outcome->recording->seconds(), 0, 'f', 1)
                        .arg(sourceColorName(design.source().color)));
  QStringList notes;
  for (const std::string& note : outcome->notes)
    notes << QString::fromStdString(note);
  m_notes->setText(notes.join('\n'));
  m_notes->setVisible(!notes.isEmpty());
  // The copy is made before the outcome is moved away. The map job reads it on another thread, so
  // it must not be the design that whoever takes the outcome may change. The outcome is stored
  // before computeDesignMap, which emits previewShown only when there is one.
  m_shownDesign = design.clone();
  m_outcome = std::move(outcome);
  computeDesignMap();
}

void RecordingMatchDialog::showFailure(const QString& message) {
  m_progress->setValue(0);
  m_status->setStyleSheet("color: #c00000");
  m_status->setText("Cannot match: " + message);
  m_failed = true;
  updateOk();
  clearPreviews();
  emit failed(message);
}

void RecordingMatchDialog::clearPreviews() {
  m_shownDesign.reset();
  // A map still being computed now carries an old number and is dropped on arrival, so it cannot
  // draw a design that is gone. As it will not clear the pending flag either, that is done here.
  ++m_mapGeneration;
  m_mapPending = false;
  m_designView->clearPredicted();
  m_recordingView->clearPredicted();
  m_recordingView->setRecording(std::nullopt);
  m_player->stop();
  m_shownRecording.reset();
  m_play->setEnabled(false);
  m_recordingLabel->setText("Recording");
  m_notes->hide();
}

// Neither the previews nor the failure mark change: stopping says nothing about whether the
// recording can be matched.
void RecordingMatchDialog::showCancelled() {
  m_progress->setValue(0);
  m_status->setText("Stopped");
}

void RecordingMatchDialog::togglePlaying() {
  if (m_player->isPlaying()) {
    m_player->stop();
    return;
  }
  if (!m_shownRecording)
    return;
  if (!m_player->play(*m_shownRecording)) {
    m_status->setText("Cannot play: " + m_player->failureText());
    return;
  }
  m_play->setText("Stop");
}

void RecordingMatchDialog::layOutPreviews() {
  // Written so that a length that is not a number is refused along with 0; the length divides
  // below.
  if (!(m_seconds > 0.0))
    return;
  for (FrequencyMapView* view : {m_recordingView, m_designView}) {
    // The left margin keeps the frequencies' labels.
    const int left = view->mapArea().left();
    const int width = std::max(view->width() - left - 1, 1);
    // The second argument is pixels per second: a view 700 wide with a left margin of 50 leaves
    // 649 pixels, which for 10 s makes 64.9. Both views thus fit the whole recording into their
    // width.
    view->setTimeAxis(0.0, width / m_seconds, left, width);
  }
}

void RecordingMatchDialog::computeDesignMap() {
  if (!m_shownDesign || !(m_seconds > 0.0))
    return;
  MapRequest request;
  // Everything the job needs from the view is read here, since widgets may not be used from its
  // thread.
  request.times = m_designView->columnTimes();
  request.rows = m_designView->frequencyAxis().rows;
  request.threads = PreviewThreads;
  if (request.times.empty() || request.rows <= 0) {
    // No room to draw it (a dialog not laid out): the design is all there is.
    if (m_outcome)
      emit previewShown();
    return;
  }
  m_designView->setSampleRate(mapSampleRate(*m_shownDesign));
  const int generation = ++m_mapGeneration;
  m_mapPending = true;
  // The job holds its own share of the design, so clearPreviews or a newer outcome may let go of
  // it meanwhile.
  std::shared_ptr<const Document> design = m_shownDesign;
  m_mapRunner.submit(
      [this, design, request = std::move(request),
       generation](const std::atomic<bool>& cancel) mutable {
        request.cancel = &cancel;
        std::shared_ptr<MapImage> image;
        try {
          if (std::optional<MapImage> map = computeFrequencyMap(*design, request))
            image = std::make_shared<MapImage>(std::move(*map));
        } catch (const std::exception&) {
          // A preview that cannot be computed (memory) stays blank.
        }
        // Delivered even without an image, so that the pending flag is cleared after a failure
        // too. The queued call runs on the dialog's thread.
        QMetaObject::invokeMethod(
            this, [this, image, generation] { showDesignMap(image, generation); },
            Qt::QueuedConnection);
      },
      true);
}

void RecordingMatchDialog::showDesignMap(std::shared_ptr<MapImage> image, int generation) {
  // The pending flag is left alone here: it belongs to a newer request, or clearPreviews has
  // already cleared it.
  if (generation != m_mapGeneration)
    return;
  m_mapPending = false;
  if (!image)
    return;
  const ColorScale scale = m_designView->levelScale(image->max());
  QImage picture = mapPicture(*image, scale, MapNoDataColor);
  // The recording takes the design's colours, so that the two compare.
  m_recordingView->setPredicted(*image, picture, scale);
  // Comes second because it moves the image and the picture away, which the recording's view has
  // to copy first.
  m_designView->setPredicted(std::move(*image), std::move(picture), scale);
  if (m_outcome)
    emit previewShown();
}

void RecordingMatchDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A new width changes the pixels per second, though the length shown stays the same.
  layOutPreviews();
}

void RecordingMatchDialog::done(int result) {
  // OK takes a recording that can be read and matched; the window
  // matches it when the preview is not there yet.
  if (result == QDialog::Accepted && !m_ok->isEnabled())
    return;
  // Nothing goes on behind a closed dialog, and the player gives its device back. The outcome is
  // kept, so the caller can still read it after the dialog closes.
  m_matchTimer->stop();
  m_task->cancel();
  m_mapRunner.cancel();
  m_player->stop();
  QDialog::done(result);
}

} // namespace quellora
