// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of playback: the Play action that starts and stops it at
// the time cursor, the Hold action that freezes the moment playing, the 30 ms
// timer that follows the position heard with the time cursor of all four
// plots (and notices a device that failed), the cursors' return to where the
// user put them when playback stops, the live updates that publish a
// snapshot of the design after a curve edit, a change of the filter list or
// of the source, the seek after a move of the time cursor, and the playback
// preferences.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/PlotStack.h"
#include "app/PreferencesDialog.h"
#include "synth/Noise.h"

class QAction;
class QTimer;
class QWidget;

namespace quellora {

class Dialogs;
class Listening;
class Document;
class PlayEngine;
class WaveOut;

class PlaybackController : public QObject {
  Q_OBJECT

public:
  // Plays the document through device. The document, the plots and the
  // dialogs outlive the controller; window is the parent of its messages.
  PlaybackController(Document& document, const PlotStack::Plots& plots,
                     std::unique_ptr<WaveOut> device, Dialogs& dialogs, QWidget* window);
  ~PlaybackController() override;

  // Play: checked while playback runs, also after a failed start until the
  // next trigger.
  QAction* playAction() const { return m_playAction; }
  // Playback "Hold" (H): checked while the moment playing is held.
  QAction* holdAction() const { return m_holdAction; }
  // Edit "Preferences...": the output device and the buffer size.
  QAction* preferencesAction() const { return m_preferencesAction; }
  bool isPlaying() const;
  PlayEngine& engine() { return *m_engine; }
  // The generator state the next playback starts from.
  std::uint32_t playbackNoise() const { return m_noise; }
  // The mute and solo marks the sound follows (it outlives the controller);
  // without them every filter plays.
  void setListening(const Listening* listening) { m_listening = listening; }

  // The chain the sound is made of: the document's filters that act, or,
  // when every one is silenced, the bypass section alone.
  std::vector<const Filter*> heardFilters() const;

public slots:
  void togglePlayback();
  // Holds the moment under the playing position (the noise goes on through
  // the filters as they stand there), or lets it go on.
  void setHold(bool hold);
  void stopPlayback();
  // The timer's step: moves the time cursors to the time now playing (in
  // the document: see documentPosition) and shows it.
  void followPlayingPosition();
  // Live update after a curve change: a snapshot of the design goes to the
  // engine, which plays it from its next block boundary.
  void updateAfterCurveChange();
  // Live update after a change of the document's filter list: a filter
  // added, deleted, retyped or moved (also by Undo or Redo). Call it once
  // the list is changed. The engine plays copies, so a filter taken out of
  // the list may be destroyed at any time. Deleting the last filter stops
  // playback.
  void filtersChanged();
  // Live update after a change of the document's source (its colour or
  // stereo width, also by Undo or Redo).
  void sourceChanged();
  // Live update after a filter was muted, soloed or let go of either.
  void listeningChanged() { filtersChanged(); }
  // Shows the preferences dialog; what it accepts applies from the next
  // Play and is remembered.
  void editPreferences();
  // The user moved the time cursor to time: all cursors follow, and while
  // playing the sound continues from there. Play starts at the cursor, and
  // the cursors come back to it when playback stops.
  void moveCursor(double time);
  // The loop region playback repeats (active false: none), from the next
  // start on and, while playing, from the engine's next block boundary on.
  void setLoopRegion(bool active, double start, double end);

signals:
  // Playback has started: the stream runs, so that work done here (the
  // recovery copy with its flush to disk) does not hold up the sound.
  void started();
  // The time display changed to time (the playing position or the cursor).
  void timeShown(double time);
  // The device's diagnostic text (its late buffers) changed.
  void diagnosticChanged(const QString& text);
  // A notice for the status bar (the rate a playback runs at).
  void statusMessage(const QString& text);

private:
  void startPlayback();
  // Publishes the design as it stands; false when nothing plays.
  bool publishDesign();
  void applyPreferences(const PlaybackPreferences& preferences);
  // Stops a playback whose device failed and says why; false when it did
  // not fail.
  bool reportDeviceFailure();
  void showPlaybackRate();
  // Playback stopped: the cursors leave the time last playing for the time
  // cursor.
  void returnToCursor();

  Document& m_document;
  PlotStack::Plots m_plots;
  Dialogs& m_dialogs;
  QWidget* m_window;
  const Listening* m_listening = nullptr;
  // A section of type None passes its input unchanged: the chain of a
  // document whose filters are all muted.
  Filter m_bypass;
  std::unique_ptr<PlayEngine> m_engine;
  QAction* m_playAction = nullptr;
  QAction* m_holdAction = nullptr;
  QAction* m_preferencesAction = nullptr;
  PlaybackPreferences m_preferences;
  // The playback's rate is shown once it runs.
  bool m_rateShown = false;
  QTimer* m_positionTimer = nullptr;
  QString m_diagnostic;
  // The time cursor where the user put it; while playing the plots' cursors
  // show the time playing instead.
  double m_cursorTime = 0.0;
  // Where the noise sequence stands: each playback continues from where the
  // previous one stopped.
  std::uint32_t m_noise = NoiseStartState;
};

} // namespace quellora
