// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File "New from Recording...": the recording to match, the stretch of it
// and the settings of the match, with a preview of the recording's
// spectrogram over the predicted map of the design matched to it. Each
// change of the choice matches again on a worker thread a moment later
// (reading and analysing only when the stretch changed). Create Design
// takes the design shown once it describes the choice as it stands, and
// before that the choice alone (the window then matches it in the
// background); a recording that could not be read or matched is not taken.
// Play plays the stretch read as it is.

#include <QDialog>
#include <memory>

#include "app/MapJobRunner.h"
#include "app/RecordingChoice.h"
#include "app/RecordingPlayer.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace quellora {

class FrequencyMapView;
class RecordingTask;
struct MapImage;

class RecordingMatchDialog : public QDialog {
  Q_OBJECT

public:
  // A change of the choice rests this long before the match starts.
  static constexpr int MatchDelayMs = 300;

  // Starts from Choice; with a path in it the preview starts at once. Play
  // plays through a device MakeDevice makes (none: the sound card).
  explicit RecordingMatchDialog(const RecordingChoice& choice, QWidget* parent = nullptr,
                                RecordingPlayer::DeviceFactory makeDevice = {});
  ~RecordingMatchDialog() override;

  // The choice as the controls stand.
  RecordingChoice choice() const;
  // The design matched for the present choice, once shown; null before
  // (and after a change of the choice until it is matched again).
  std::shared_ptr<RecordingOutcome> outcome() const { return m_outcome; }
  // A match runs or waits for its delay.
  bool isMatching() const;

  QLineEdit* fileEdit() const { return m_file; }
  QPushButton* browseButton() const { return m_browse; }
  QDoubleSpinBox* startBox() const { return m_start; }
  // 0 stands for "To the end".
  QDoubleSpinBox* durationBox() const { return m_duration; }
  QSpinBox* filtersBox() const { return m_filters; }
  QDoubleSpinBox* detailBox() const { return m_detail; }
  // "Chosen from the recording", "White", "Pink", "Brown".
  QComboBox* sourceBox() const { return m_source; }
  FrequencyMapView* recordingView() const { return m_recordingView; }
  FrequencyMapView* designView() const { return m_designView; }
  QProgressBar* progressBar() const { return m_progress; }
  QLabel* statusLabel() const { return m_status; }
  QLabel* notesLabel() const { return m_notes; }
  // "Recording: LENGTH s from START s, RATE Hz, CHANNELS" once read.
  QLabel* recordingLabel() const { return m_recordingLabel; }
  QPushButton* okButton() const { return m_ok; }
  // "Play" while a recording is shown, "Stop" while it plays.
  QPushButton* playButton() const { return m_play; }
  RecordingTask* task() const { return m_task; }
  RecordingPlayer* player() const { return m_player; }

  void done(int result) override;

signals:
  // The recording could not be read or matched: the message to show.
  void failed(const QString& message);
  // The design of the present choice is shown (its predicted map too).
  void previewShown();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void buildForm(const RecordingChoice& choice);
  void browse();
  // The choice changed: what is shown no longer describes it.
  void choiceChanged();
  void startMatch();
  void showRecording(std::shared_ptr<const Recording> recording,
                     std::shared_ptr<const Spectrogram> spectrogram);
  void showProgress(int percent, const QString& stage);
  void showOutcome(std::shared_ptr<RecordingOutcome> outcome);
  void showFailure(const QString& message);
  void showCancelled();
  // Nothing of a recording or a design is shown.
  void clearPreviews();
  void togglePlaying();
  // Create Design is offered for a file that has not failed.
  void updateOk();
  // The previews' time axes span the recording's length.
  void layOutPreviews();
  void computeDesignMap();
  void showDesignMap(std::shared_ptr<MapImage> image, int generation);

  RecordingTask* m_task = nullptr;
  QTimer* m_matchTimer = nullptr;
  std::shared_ptr<RecordingOutcome> m_outcome;
  std::shared_ptr<const Document> m_shownDesign; // a copy of the outcome's, for its map
  std::shared_ptr<const Recording> m_shownRecording;
  RecordingPlayer* m_player = nullptr;
  double m_seconds = 0.0;    // of the recording shown
  int m_mapGeneration = 0;   // a map delivers only while this is its own
  bool m_mapPending = false; // the design's map of the present grid is awaited
  bool m_failed = false;     // the present choice could not be read or matched
  QLineEdit* m_file = nullptr;
  QPushButton* m_browse = nullptr;
  QDoubleSpinBox* m_start = nullptr;
  QDoubleSpinBox* m_duration = nullptr;
  QSpinBox* m_filters = nullptr;
  QDoubleSpinBox* m_detail = nullptr;
  QComboBox* m_source = nullptr;
  FrequencyMapView* m_recordingView = nullptr;
  FrequencyMapView* m_designView = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QLabel* m_notes = nullptr;
  QLabel* m_recordingLabel = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_play = nullptr;
  MapJobRunner m_mapRunner; // last: joins its thread before anything it delivers to goes
};

// The file filter of the dialogs that choose a recording: the audio
// formats' extensions, and all files (libsndfile reads more).
QString recordingFileFilter();

} // namespace quellora
