/*
 * Renders the document it holds to an audio file on a worker thread and reports by signals from
 * the object's own thread. The worker leaves its result in plain members and sets m_done last; a
 * timer's poll sends progress until it sees that flag, then joins the worker and emits finished.
 * Destroying the object earlier cancels the render.
 */
#include "app/dpAudioExport.h"

#include <algorithm>
#include <exception>

#include "doc/dpDocument.h"
#include "doc/dpRenderFile.h"

namespace quellora {

namespace {

constexpr int PollInterval = 50; // ms

} // namespace

AudioExport::AudioExport(std::unique_ptr<TdDocument> copy, const ExportRequest& request,
                         QObject* parent)
    : QObject(parent), m_copy(std::move(copy)), m_request(request) {
  // The worker only sets atomics; the timer turns them into signals here.
  m_poll.setInterval(PollInterval);
  connect(&m_poll, &QTimer::timeout, this, &AudioExport::poll);
  m_poll.start();
  m_worker = std::thread([this] { render(); });
}

AudioExport::~AudioExport() {
  // The worker uses members of this object, so it must have ended before they go; after finished
  // it is already joined.
  m_cancel = true;
  if (m_worker.joinable())
    m_worker.join();
}

void AudioExport::render() {
  try {
    TdRenderControl control;
    control.Cancel = &m_cancel;
    control.OnProgress = [this](std::int64_t done, std::int64_t total) {
      m_framesTotal = std::max<std::int64_t>(total, 1);
      m_framesDone = done;
    };
    m_written = RenderToFile(*m_copy, m_request.path.toStdString(), m_request.start,
                             m_request.length, control);
  } catch (const std::exception& error) {
    m_failure = QString::fromUtf8(error.what());
  } catch (...) {
    m_failure = "Unknown error";
  }
  // The release pairs with the acquire in poll, which makes m_written and m_failure readable
  // there.
  m_done.store(true, std::memory_order_release);
}

void AudioExport::poll() {
  if (!m_done.load(std::memory_order_acquire)) {
    emit progressed(static_cast<int>(m_framesDone * ProgressSteps / m_framesTotal));
    return;
  }
  m_poll.stop();
  m_worker.join();
  emit finished(m_written, m_failure);
}

} // namespace quellora
