// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One audio export running on a worker thread. It renders its own deep copy
// of the document (own curves, own generator), so
// that playback and editing of the document go on meanwhile. Progress and the
// end are reported on the thread that made the export.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/Dialogs.h"
#include "doc/RenderFile.h"

namespace quellora {

class Document;

class AudioExport : public QObject {
  Q_OBJECT

public:
  // Starts rendering the request from copy at once.
  AudioExport(std::unique_ptr<Document> copy, const ExportRequest& request,
              QObject* parent = nullptr);
  // Cancels a render still running and waits for the worker: a cancelled
  // render leaves no file.
  ~AudioExport() override;

  const ExportRequest& request() const { return m_request; }
  // What the files written hold, in order; empty until finished reports
  // a written export.
  const std::vector<RenderReport>& reports() const { return m_reports; }
  // Asks the worker to stop before its next buffer; finished follows.
  void cancel() { m_cancel = true; }

  // Parts per thousand of the frames rendered.
  static constexpr int ProgressSteps = 1000;

signals:
  void progressed(int done);
  // The worker has ended: written is false when the export was cancelled
  // (failure empty) or failed (failure says why).
  void finished(bool written, const QString& failure);

private:
  void render();
  void poll();

  std::unique_ptr<Document> m_copy;
  ExportRequest m_request;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_done{false};
  std::atomic<std::int64_t> m_framesDone{0};
  std::atomic<std::int64_t> m_framesTotal{1};
  // Written by the worker before m_done is set, read after.
  bool m_written = false;
  std::vector<RenderReport> m_reports;
  QString m_failure;
  QTimer m_poll;
  std::thread m_worker; // last: starts after everything above exists
};

// The files an export writes: the path, or its variations.
QStringList exportFiles(const ExportRequest& request);
// Renders the request from the document (see DocumentRenderer), the
// variations on all cores but one, which is left to playback and the
// window. The reports of the files written in order, or
// nothing when cancelled; throws as renderAudioFile does.
std::optional<std::vector<RenderReport>>
renderExport(Document& document, const ExportRequest& request, const RenderControl& control);
// What an export wrote, for the status bar: the file (or the first and last
// variation), its length and rate, its loudness and peak as written when it
// was brought to a level (and how it misses the level asked, if it does),
// the samples that did not fit, if any did, and for variations the seed of
// each file (of a set of more than eight, the first eight and the last).
QString exportReport(const std::vector<RenderReport>& reports, const RenderSettings& settings = {});

} // namespace quellora
