// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecordingTask.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "doc/Document.h"

namespace quellora {

namespace {

// The part of the whole each stage ends at, in percent.
constexpr int ReadEnd = 5;
// Matching takes the remaining 85 points. When both the recording and its spectrogram are handed
// in, the two earlier stages are skipped and the first report of a match is already 15.
constexpr int AnalyseEnd = 15;

using Progress = std::function<void(int percent, const QString& stage)>;
using Analysed = std::function<void(std::shared_ptr<const Recording> recording,
                                    std::shared_ptr<const Spectrogram> spectrogram)>;

QString readingStage() {
  return QString::fromUtf8("Reading\u2026");
}
QString analysingStage() {
  return QString::fromUtf8("Analysing\u2026");
}
QString matchingStage() {
  return QString::fromUtf8("Matching\u2026");
}

// The fraction is clamped first, so a stage can't report outside its own span, and the product is
// cut rather than rounded: from 5 to 15 at 0.57 gives 5 + 5 = 10. From 15 to 100, the 100 appears
// only at a fraction of 1; 0.999 still gives 99.
int percentBetween(int from, int to, double fraction) {
  return from + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * (to - from));
}

// The stages the task runs; none when cancelled. Read and Spectrogram, when
// given, are the stretch the choice names, read before.
std::shared_ptr<RecordingOutcome> runStages(const RecordingChoice& choice, RecordingTask::Work work,
                                            std::shared_ptr<const Recording> read,
                                            std::shared_ptr<const Spectrogram> spectrogram,
                                            const std::atomic<bool>& cancel,
                                            const Progress& progress, const Analysed& analysed) {
  // The choice travels with the result because deliver() keeps it as the key under which recording
  // and spectrogram are reused.
  auto outcome = std::make_shared<RecordingOutcome>();
  outcome->choice = choice;
  if (!read) {
    progress(0, readingStage());
    read = std::make_shared<const Recording>(
        readRecording(choice.path.toStdString(), choice.start, choice.duration));
    // A spectrogram belongs to the recording it was computed from, so a fresh read never goes on
    // with one handed in.
    spectrogram.reset();
  }
  // The read is given no cancel flag, so a cancel during it takes effect here, once it has
  // returned.
  if (cancel)
    return nullptr;
  outcome->recording = read;
  if (!spectrogram) {
    progress(ReadEnd, analysingStage());
    AnalysisRequest request = recordingGrid(*read);
    // The request holds the address of the flag and its callback a reference to progress; both
    // belong to the caller and outlive this call.
    request.cancel = &cancel;
    request.onProgress = [&progress](double fraction) {
      progress(percentBetween(ReadEnd, AnalyseEnd, fraction), analysingStage());
    };
    std::optional<Spectrogram> result = analyseRecording(*read, request);
    if (!result)
      return nullptr;
    spectrogram = std::make_shared<const Spectrogram>(std::move(*result));
  }
  outcome->spectrogram = spectrogram;
  // Announced before the match starts, so the spectrogram can be used while the fit still runs. A
  // reused pair is announced in the same way.
  analysed(read, spectrogram);
  if (work == RecordingTask::Work::Analyse)
    return outcome;
  progress(AnalyseEnd, matchingStage());
  std::optional<MatchResult> match = matchRecording(
      *read, choice.settings,
      [&progress](double fraction) {
        progress(percentBetween(AnalyseEnd, 100, fraction), matchingStage());
      },
      &cancel);
  // The flag is looked at once more, so a cancel that comes just as the match completes still
  // drops its result.
  if (!match || cancel)
    return nullptr;
  outcome->design = std::move(match->design);
  outcome->notes = std::move(match->notes);
  return outcome;
}

} // namespace

RecordingTask::RecordingTask(QObject* parent) : QObject(parent) {}

RecordingTask::~RecordingTask() = default;

void RecordingTask::start(const RecordingChoice& choice, Work work) {
  // Each start takes a new number, and what the job queues carries it. If job 1 is replaced by job
  // 2, whatever job 1 still has in the event queue no longer equals m_generation and is ignored.
  const int generation = ++m_generation;
  m_running = true;
  std::shared_ptr<const Recording> read;
  std::shared_ptr<const Spectrogram> spectrogram;
  // The kept pair is picked here, on the caller's thread, and handed to the job as shared
  // pointers. The job itself never touches these members, so they need no lock.
  if (m_readChoice && m_readChoice->readsAsThe(choice)) {
    read = m_read;
    spectrogram = m_readSpectrogram;
  }
  m_runner.submit(
      [this, choice, work, read, spectrogram, generation](const std::atomic<bool>& cancel) {
        // No percent equals -1, so the first report always passes. The variable lives in the job's
        // own call, and progress, which refers to it, is used only within that call.
        int shownPercent = -1;
        const Progress progress = [this, &shownPercent, generation](int percent,
                                                                    const QString& stage) {
          // A report per percent at most: the window's thread keeps up.
          if (percent == shownPercent)
            return;
          shownPercent = percent;
          // Queued, so that report() runs in the thread this object lives in and signals aren't
          // emitted from the worker.
          QMetaObject::invokeMethod(
              this, [this, percent, stage, generation] { report(percent, stage, generation); },
              Qt::QueuedConnection);
        };
        const Analysed analysed = [this, generation](std::shared_ptr<const Recording> recording,
                                                     std::shared_ptr<const Spectrogram> result) {
          QMetaObject::invokeMethod(
              this,
              [this, recording, result, generation] {
                reportAnalysed(recording, result, generation);
              },
              Qt::QueuedConnection);
        };
        std::shared_ptr<RecordingOutcome> outcome;
        QString failure;
        // An exception becomes the failure text and leaves outcome null, which is how deliver()
        // tells a failure from a result.
        try {
          outcome = runStages(choice, work, read, spectrogram, cancel, progress, analysed);
        } catch (const std::exception& error) {
          failure = QString::fromStdString(error.what());
        }
        // Posted last from the same thread to the same object, so it arrives after the progress
        // and analysed calls queued before it. The lambda is mutable because the outcome is moved
        // on out of its capture.
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome), failure, generation]() mutable {
              deliver(std::move(outcome), failure, generation);
            },
            Qt::QueuedConnection);
      },
      true);
}

void RecordingTask::cancel() {
  if (!m_running)
    return;
  // Whatever the job still delivers is dropped.
  ++m_generation;
  // The task counts as ended at once, without waiting for the job to notice the flag. As the
  // number has moved on, the job's own end is ignored and cancelled() isn't emitted twice.
  m_running = false;
  m_runner.cancel();
  emit cancelled();
}

void RecordingTask::report(int percent, const QString& stage, int generation) {
  if (generation == m_generation && m_running)
    emit progressed(percent, stage);
}

void RecordingTask::reportAnalysed(std::shared_ptr<const Recording> recording,
                                   std::shared_ptr<const Spectrogram> spectrogram, int generation) {
  if (generation == m_generation && m_running)
    emit analysed(std::move(recording), std::move(spectrogram));
}

void RecordingTask::deliver(std::shared_ptr<RecordingOutcome> outcome, const QString& failure,
                            int generation) {
  // A stale job must return before m_running is cleared, since that flag may already belong to the
  // task that replaced it.
  if (generation != m_generation)
    return;
  m_running = false;
  if (outcome) {
    // Stored before finished() is emitted, so a slot that starts another match at once already
    // finds the recording to reuse. A run that fails or is cancelled leaves the earlier pair in
    // place.
    m_readChoice = outcome->choice;
    m_read = outcome->recording;
    m_readSpectrogram = outcome->spectrogram;
    emit finished(std::move(outcome));
  } else if (!failure.isEmpty()) {
    emit failed(failure);
  } else {
    // Neither a result nor a message: runStages() gave up and returned null.
    emit cancelled();
  }
}

} // namespace quellora
