// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PreferencesDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "synth/audio/WaveOut.h"

namespace quellora {

namespace {

// Carries the playback device and buffer length between the user's settings and a form with two
// boxes. load() reads the stored values, the constructor turns them into selected entries, and
// chosen() reads the selection back as the same struct, which save() writes. The dialog itself
// stores nothing, so its caller has to save and apply what chosen() returns.
const char* const SettingsName = "Quellora";
const char* const DeviceKey = "playback/device";
const char* const BufferFramesKey = "playback/deviceBufferFrames";
// The buffer of the engine that rendered ahead, 1024 to 8192 frames; a
// quarter of it is as safe a device buffer on the same machine.
const char* const OldBufferFramesKey = "playback/bufferFrames";

// WaveOut::DefaultBufferFrames has to be one of these: the constructor falls back to its entry,
// and without one nothing would be selected and chosen() would return 0 frames.
const int BufferChoices[] = {64, 128, 256, 512, 1024, 2048, 4096};

// The text is both what the list shows and what the settings keep, so a change of its form makes
// stored choices match no entry.
QString deviceName(const WaveDevice& device) {
  return QString::fromStdString(device.hostApi + ": " + device.name);
}

QString bufferText(int frames) {
  const int ms = static_cast<int>(std::lround(1000.0 * frames / WaveOut::SampleRate));
  return QString("%1 frames (%2 ms)").arg(frames).arg(ms);
}

} // namespace

PlaybackPreferences PlaybackPreferences::load() {
  const QSettings settings(SettingsName, SettingsName);
  PlaybackPreferences result;
  result.device = settings.value(DeviceKey).toString();
  // A stored value wins even when it is 0. The old key is read only until save() has written the
  // new one.
  if (settings.contains(BufferFramesKey)) {
    result.bufferFrames = settings.value(BufferFramesKey, 0).toInt();
  } else if (const int old = settings.value(OldBufferFramesKey, 0).toInt(); old > 0) {
    // An old 4096 becomes 1024 before the clamp. The result need not be in BufferChoices: 3000
    // gives 750.
    result.bufferFrames = std::clamp(old / 4, WaveOut::MinBufferFrames, WaveOut::MaxBufferFrames);
  }
  return result;
}

void PlaybackPreferences::save() const {
  QSettings settings(SettingsName, SettingsName);
  settings.setValue(DeviceKey, device);
  settings.setValue(BufferFramesKey, bufferFrames);
}

PreferencesDialog::PreferencesDialog(const std::vector<WaveDevice>& devices,
                                     const PlaybackPreferences& current, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Preferences");
  m_deviceBox = new QComboBox(this);
  m_deviceBox->setObjectName("deviceBox");
  m_deviceBox->addItem("Default device", QString());
  for (const WaveDevice& device : devices)
    m_deviceBox->addItem(deviceName(device), deviceName(device));
  int deviceIndex = m_deviceBox->findData(current.device);
  if (deviceIndex < 0) {
    // A device chosen before that is not there now stays chosen.
    m_deviceBox->addItem(current.device + " (not present)", current.device);
    // The suffix is only in the shown text. The entry's data is the bare name, so accepting the
    // dialog unchanged keeps the same device.
    deviceIndex = m_deviceBox->count() - 1;
  }
  m_deviceBox->setCurrentIndex(deviceIndex);

  m_latencyBox = new QComboBox(this);
  m_latencyBox->setObjectName("latencyBox");
  for (const int frames : BufferChoices)
    m_latencyBox->addItem(bufferText(frames), frames);
  // An unset length (0) is shown as the default, and accepting the dialog then stores that number
  // instead of 0.
  const int frames = current.bufferFrames > 0 ? current.bufferFrames : WaveOut::DefaultBufferFrames;
  const int latencyIndex = m_latencyBox->findData(frames);
  // A length that is not offered, such as 750, selects the default, which replaces it on OK.
  m_latencyBox->setCurrentIndex(
      latencyIndex >= 0 ? latencyIndex : m_latencyBox->findData(WaveOut::DefaultBufferFrames));

  auto* form = new QFormLayout;
  form->addRow("Output device:", m_deviceBox);
  form->addRow("Buffer size:", m_latencyBox);
  auto* note = new QLabel("Shorter buffers let edits be heard sooner but may break up on a busy "
                          "machine. The choice applies from the next Play.",
                          this);
  note->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(buttons);
}

PlaybackPreferences PreferencesDialog::chosen() const {
  PlaybackPreferences result;
  result.device = m_deviceBox->currentData().toString();
  result.bufferFrames = m_latencyBox->currentData().toInt();
  return result;
}

} // namespace quellora
