// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a recording, its spectrogram and the design matched to it, on a
// worker thread: the window stays responsive, reports the progress and can
// cancel. A task started while another runs takes its place. The recording
// last read and its spectrogram are kept, so that other settings of the
// match read and analyse nothing again.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/MapJobRunner.h"
#include "app/RecordingChoice.h"

namespace quellora {

class RecordingTask : public QObject {
  Q_OBJECT

public:
  enum class Work { Analyse, Match };

  explicit RecordingTask(QObject* parent = nullptr);
  ~RecordingTask() override;

  // Reads and analyses the stretch Choice names and, for Match, fits the
  // design; ends in finished, failed or cancelled (a task replaced by
  // another ends in none).
  void start(const RecordingChoice& choice, Work work);
  void cancel();
  bool isRunning() const { return m_running; }

signals:
  // The recording is read and analysed; the match, when asked, follows.
  void analysed(std::shared_ptr<const Recording> recording,
                std::shared_ptr<const Spectrogram> spectrogram);
  // Percent of the whole, with what is being done ("Reading…").
  void progressed(int percent, const QString& stage);
  void finished(std::shared_ptr<RecordingOutcome> outcome);
  // The message of the reader or the fit, to be shown as it is.
  void failed(const QString& message);
  void cancelled();

private:
  void deliver(std::shared_ptr<RecordingOutcome> outcome, const QString& failure, int generation);
  void report(int percent, const QString& stage, int generation);
  void reportAnalysed(std::shared_ptr<const Recording> recording,
                      std::shared_ptr<const Spectrogram> spectrogram, int generation);

  bool m_running = false;
  int m_generation = 0; // a job delivers only while this is its own
  // The stretch read last, reused by a task that reads the same.
  std::optional<RecordingChoice> m_readChoice;
  std::shared_ptr<const Recording> m_read;
  std::shared_ptr<const Spectrogram> m_readSpectrogram;
  MapJobRunner m_runner; // last: joins its thread before anything it delivers to goes
};

} // namespace quellora
