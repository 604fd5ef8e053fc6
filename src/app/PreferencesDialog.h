// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Edit "Preferences...": the output device and the latency (the length of
// the device's buffer), remembered between sessions.

#include <QDialog>
#include <QString>
#include <vector>

#include "synth/audio/WaveOut.h"

class QComboBox;

namespace quellora {

// What the user chose for playback, kept in the user's settings of the
// program (QSettings, organization and application "Quellora").
struct PlaybackPreferences {
  QString device;       // "hostApi: Name" as the back end lists it; "" for the default
  int bufferFrames = 0; // frames per device buffer; 0 for the default

  static PlaybackPreferences load();
  void save() const;
};

class PreferencesDialog : public QDialog {
  Q_OBJECT
public:
  // Lists devices (and the current choice, also when it is not among them)
  // and the buffer lengths to choose from, current selected.
  PreferencesDialog(const std::vector<WaveDevice>& devices, const PlaybackPreferences& current,
                    QWidget* parent = nullptr);

  PlaybackPreferences chosen() const;
  QComboBox* deviceBox() const { return m_deviceBox; }
  QComboBox* latencyBox() const { return m_latencyBox; }

private:
  QComboBox* m_deviceBox = nullptr;
  QComboBox* m_latencyBox = nullptr;
};

} // namespace quellora
