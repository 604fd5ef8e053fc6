#pragma once
// The window's side of playback: the Play action that starts and stops it,
// the 30 ms timer that follows the device position with the time cursor of
// all four plots, and the live updates that re-render the queued sound after
// a curve edit or a move of the time cursor.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/dpPlotStack.h"
#include "synth/dpNoise.h"

class QAction;
class QTimer;
class QWidget;
class Dialogs;
class TdDocument;
class TPlayEngine;
class TWaveOut;

class PlaybackController : public QObject {
  Q_OBJECT

public:
  // Plays the document through device. The document, the plots and the
  // dialogs outlive the controller; window is the parent of its messages.
  PlaybackController(TdDocument& document, const PlotStack::Plots& plots,
                     std::unique_ptr<TWaveOut> device, Dialogs& dialogs, QWidget* window);
  ~PlaybackController() override;

  // Play: checked while playback runs, also after a failed start until the
  // next trigger.
  QAction* playAction() const { return m_playAction; }
  bool isPlaying() const;
  TPlayEngine& engine() { return *m_engine; }
  // The generator state the next playback starts from.
  std::uint32_t playbackNoise() const { return m_noise; }
  // Held around every change of curve nodes: the render lock while playback
  // runs, else an empty lock.
  std::unique_lock<std::mutex> lockRenderWhilePlaying();

public slots:
  void togglePlayback();
  void stopPlayback();
  // The timer's step: moves the time cursors to the time now playing and
  // pages the plots along.
  void followPlayingPosition();
  // Live update after a curve change.
  void updateAfterCurveChange();
  // The user moved the time cursor to time: all cursors follow, and while
  // playing the sound continues from there.
  void moveCursor(double time);

signals:
  // Playback is about to start (a recovery copy is written here).
  void aboutToStart();
  // The time display changed to time (the playing position or the cursor).
  void timeShown(double time);
  // The audio thread's diagnostic text changed.
  void diagnosticChanged(const QString& text);

private:
  TdDocument& m_document;
  PlotStack::Plots m_plots;
  Dialogs& m_dialogs;
  QWidget* m_window;
  std::unique_ptr<TPlayEngine> m_engine;
  QAction* m_playAction = nullptr;
  QTimer* m_positionTimer = nullptr;
  QString m_diagnostic;
  // Where the noise sequence stands: each playback continues from where the
  // previous one stopped.
  std::uint32_t m_noise = NoiseStartState;
};
