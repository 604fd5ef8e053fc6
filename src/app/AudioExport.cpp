// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AudioExport.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>

#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "doc/UsableCpus.h"

namespace quellora {

namespace {

// Progress is signalled at most about 20 times a second, and the end of the render is noticed up
// to this much late.
constexpr int PollInterval = 50; // ms

QString decibels(double linear) {
  return QString::number(levelDecibels(linear), 'f', 1);
}

// The most files of a set whose seeds the status names one by one.
constexpr std::size_t SeedsListed = 8;

QString seedOf(const RenderReport& report) {
  return QFileInfo(QString::fromStdString(report.path)).fileName() + " " +
         QString::fromStdString(seedHexText(report.seed));
}

// "seeds gust-1.wav 0x6BEE0DED, gust-2.wav 0xE1658AC3": the seed that
// renders each file alone; of a longer set the first files' and the last's.
QString seedsText(const std::vector<RenderReport>& reports) {
  // With 12 reports this lists the first eight, then an ellipsis and the twelfth.
  QStringList seeds;
  for (std::size_t k = 0; k < reports.size() && k < SeedsListed; ++k)
    seeds << seedOf(reports[k]);
  if (reports.size() > SeedsListed)
    seeds << QString::fromUtf8("\u2026 ") + seedOf(reports.back());
  return "seeds " + seeds.join(", ");
}

// What to do about a file's clipped samples, in the dialog's terms.
QString clipAdvice(const ClipReport& clips) {
  if (clips.kept)
    return "a float file keeps them, but players may clip them; a level or a lower amplitude "
           "avoids it";
  // A peak up to 1.0 is within full scale, so more bits are enough; a peak of 1.3, say, needs
  // float.
  return QString("export at %1, or with a level, or lower the amplitude")
      .arg(clips.peak <= 1.0 ? "24-bit or 32-bit float" : "32-bit float");
}

// The first file's samples that did not fit, with how many files have such.
QString clipReport(const std::vector<RenderReport>& reports) {
  const auto clipped = std::count_if(reports.begin(), reports.end(),
                                     [](const RenderReport& r) { return r.clips.has_value(); });
  if (clipped == 0)
    return {};
  // The search cannot come back empty, since the count above is not zero here.
  const RenderReport& first = *std::find_if(
      reports.begin(), reports.end(), [](const RenderReport& r) { return r.clips.has_value(); });
  QString text = "; " + QString::fromStdString(clipFactsText(*first.clips));
  if (reports.size() > 1)
    text += QString(" in %1 (%2 of %3 files)")
                .arg(QFileInfo(QString::fromStdString(first.path)).fileName())
                .arg(clipped)
                .arg(reports.size());
  return text + "; " + clipAdvice(*first.clips);
}

} // namespace

// Takes ownership of the document copy, so the worker renders from a document of its own. The
// worker runs render() while poll(), on this object's thread, emits progressed until m_done is set
// and then finished once.
AudioExport::AudioExport(std::unique_ptr<Document> copy, const ExportRequest& request,
                         QObject* parent)
    : QObject(parent), m_copy(std::move(copy)), m_request(request) {
  // The worker only sets atomics; the timer turns them into signals here.
  m_poll.setInterval(PollInterval);
  connect(&m_poll, &QTimer::timeout, this, &AudioExport::poll);
  m_poll.start();
  // Started last, when the members that render() uses are already set up.
  m_worker = std::thread([this] { render(); });
}

AudioExport::~AudioExport() {
  // The flag goes up before the join so that the render can stop early. The join itself is
  // required: the worker uses this object's members, and destroying a thread that is still
  // joinable ends the program. After poll() has joined, there is nothing left to wait for.
  m_cancel = true;
  if (m_worker.joinable())
    m_worker.join();
}

void AudioExport::render() {
  // An exception that left the thread's function would end the program, so every one becomes text
  // in m_failure for poll() to pass on.
  try {
    RenderControl control;
    control.cancel = &m_cancel;
    control.onProgress = [this](std::int64_t done, std::int64_t total) {
      // At least 1, because poll() divides by it.
      m_framesTotal = std::max<std::int64_t>(total, 1);
      m_framesDone = done;
    };
    std::optional<std::vector<RenderReport>> reports = renderExport(*m_copy, m_request, control);
    // No reports and no exception leaves m_written false without a failure text, which tells this
    // outcome apart from an error.
    m_written = reports.has_value();
    if (reports)
      m_reports = std::move(*reports);
  } catch (const FileError& error) {
    // One file of a set: which one.
    m_failure = QDir::toNativeSeparators(QString::fromStdString(error.path())) + ": " +
                QString::fromUtf8(error.what());
  } catch (const std::exception& error) {
    m_failure = QString::fromUtf8(error.what());
  } catch (...) {
    m_failure = "Unknown error";
  }
  // Must stay the last step: the release store pairs with the acquire load in poll(), so whoever
  // sees m_done set also sees the results and the failure text written before it.
  m_done.store(true, std::memory_order_release);
}

void AudioExport::poll() {
  if (!m_done.load(std::memory_order_acquire)) {
    // Multiplies before dividing, as the integer quotient of done and total alone would stay 0
    // until the end.
    emit progressed(static_cast<int>(m_framesDone * ProgressSteps / m_framesTotal));
    return;
  }
  // The timer stops first so that finished is emitted only once. The join is short, since setting
  // m_done was the worker's last step, and it leaves the destructor nothing to join.
  m_poll.stop();
  m_worker.join();
  emit finished(m_written, m_failure);
}

QStringList exportFiles(const ExportRequest& request) {
  // A count of 1 or less means the path as given; a count of 3 gives the variation paths numbered
  // 1 to 3.
  if (request.variations <= 1)
    return {request.path};
  QStringList files;
  const std::string path = request.path.toStdString();
  for (int k = 1; k <= request.variations; ++k)
    files << QString::fromStdString(variationPath(path, k));
  return files;
}

// Blocks until the render ends. A single file's report is wrapped in a list of one, so callers
// treat both cases alike; an empty optional from the render is passed on as such.
std::optional<std::vector<RenderReport>>
renderExport(Document& document, const ExportRequest& request, const RenderControl& control) {
  const std::string path = request.path.toStdString();
  if (request.variations > 1) {
    // Leaves one processor free for the rest of the program: 8 usable ones give 7 jobs, and a
    // single one still gives 1.
    const int jobs = std::max(1, usableCpuCount() - 1);
    return renderVariations(document, path, request.settings, request.variations, jobs, control);
  }
  std::optional<RenderReport> report = renderAudioFile(document, path, request.settings, control);
  if (!report)
    return std::nullopt;
  return std::vector<RenderReport>{std::move(*report)};
}

// Length, loudness and level remarks describe the first file only, also for a set; clips and seeds
// are gathered from all the reports.
QString exportReport(const std::vector<RenderReport>& reports, const RenderSettings& settings) {
  if (reports.empty())
    return "Exported nothing";
  const RenderReport& first = reports.front();
  QString text = "Exported " + QFileInfo(QString::fromStdString(first.path)).fileName();
  if (reports.size() > 1)
    text += QString::fromUtf8(" \u2026 ") +
            QFileInfo(QString::fromStdString(reports.back().path)).fileName() +
            QString(" (%1 files)").arg(reports.size());
  // The cast avoids integer division: 72000 frames at 48000 Hz read "1.500 s".
  const double seconds = static_cast<double>(first.frames) / first.sampleRate;
  text += QString(": %1 s at %2 Hz").arg(QString::number(seconds, 'f', 3)).arg(first.sampleRate);
  if (first.loudness)
    text += QString(", %1 LUFS, peak %2 dBFS, true peak %3 dBTP")
                .arg(QString::number(first.loudness->integrated, 'f', 1),
                     decibels(first.loudness->samplePeak), decibels(first.loudness->truePeak));
  if (first.peakLimited)
    text += " (held below the true-peak ceiling)";
  if (const std::optional<std::string> shortfall = levelShortfallText(first, settings.level)) {
    text += "; " + QString::fromStdString(*shortfall);
    const std::optional<AudioFileType> type = audioFileTypeOf(first.path);
    // A path of no known type counts as not lossy, so the advice below can still appear for it.
    const bool lossy = type && audioFormat(*type).lossy;
    if (settings.level.mode == LevelMode::Peak && settings.bits == SampleBits::Bits16 && !lossy)
      text += "; export at 24-bit or 32-bit float";
  }
  text += clipReport(reports);
  // Only a set lists its seeds, one for each file named.
  if (reports.size() > 1)
    text += "; " + seedsText(reports);
  return text;
}

} // namespace quellora
