// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File "Export Audio...": the file and its format, the sample rate and bit
// depth, stereo or mono, the Ogg quality, a peak or loudness level, a
// seamless loop, the generator's seed, the number of variations, the time
// range (the whole design, the loop region, or typed), whether to render the
// filters as heard (with mute and solo), and how the curves vary from each
// variation's seed. A
// combination the render cannot make is refused in the dialog with the
// render's own reason; the choices (all but the file's folder and name and
// the time range, which belong to the document, and "as heard", which
// belongs to this listening) are remembered for the next export.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/Dialogs.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quellora {

// The choices kept between exports in the user's settings of the program
// (QSettings, organization and application "Quellora").
struct ExportChoices {
  QString suffix = "wav";  // the file type, as its extension
  RenderSettings settings; // its Start, Duration and loopFade are not kept
  bool loop = false;
  double loopFade = 1.0; // seconds, for a document whose curves do not repeat
  int variations = 1;

  static ExportChoices load();
  void save() const;
  // The choices a request makes.
  static ExportChoices of(const ExportRequest& request);
};

class ExportDialog : public QDialog {
  Q_OBJECT
public:
  // The proposal's file takes the chosen type's extension; the loop's
  // cross-fade is one period for a document whose curves repeat.
  ExportDialog(const ExportProposal& proposal, const ExportChoices& choices,
               QWidget* parent = nullptr);

  // The export as the dialog stands (the refusal aside).
  ExportRequest request() const;
  // Why the render cannot be made as the dialog stands; empty when it can.
  QString refusal() const;

  // Accepts only a request the render can make, and then remembers its
  // choices.
  void accept() override;

  QLineEdit* pathEdit() const { return m_path; }
  QComboBox* formatBox() const { return m_format; }
  QComboBox* rateBox() const { return m_rate; }
  QComboBox* bitsBox() const { return m_bits; }
  QComboBox* channelsBox() const { return m_channels; }
  QSpinBox* qualityBox() const { return m_quality; }
  QComboBox* levelBox() const { return m_level; }
  QDoubleSpinBox* levelTargetBox() const { return m_levelTarget; }
  QCheckBox* loopBox() const { return m_loop; }
  QDoubleSpinBox* loopFadeBox() const { return m_loopFade; }
  QLineEdit* seedEdit() const { return m_seed; }
  QSpinBox* variationsBox() const { return m_variations; }
  // "Whole design" or "Loop region" (offered while a loop region exists):
  // fills the start and the duration.
  QComboBox* rangeBox() const { return m_range; }
  // "time:5%,level:2dB,freq:10%", as quellora-cli render --vary takes it.
  QLineEdit* varyEdit() const { return m_vary; }
  QDoubleSpinBox* startBox() const { return m_start; }
  QDoubleSpinBox* lengthBox() const { return m_length; }
  // Offered only while mute or solo silences a filter; never ticked at first.
  QCheckBox* asHeardBox() const { return m_asHeard; }
  QLabel* refusalLabel() const { return m_refusal; }
  QPushButton* okButton() const { return m_ok; }

private:
  void createWidgets(const ExportProposal& proposal, const ExportChoices& choices);
  void layOut();
  void connectWidgets();
  void browse();
  // The format follows a known extension typed in the file name, and the
  // extension follows the format chosen.
  void pathEdited();
  void formatChosen();
  // Only the bit depths the format holds are offered; a lossy format has
  // none, and only Ogg Vorbis a quality.
  void offerFormatOptions();
  void levelModeChosen();
  void rangeChosen();
  // Shows the refusal, if any, and offers OK only without one.
  void check();

  QLineEdit* m_path = nullptr;
  QComboBox* m_format = nullptr;
  QComboBox* m_rate = nullptr;
  QComboBox* m_bits = nullptr;
  QComboBox* m_channels = nullptr;
  QSpinBox* m_quality = nullptr;
  QComboBox* m_level = nullptr;
  QDoubleSpinBox* m_levelTarget = nullptr;
  QCheckBox* m_loop = nullptr;
  QDoubleSpinBox* m_loopFade = nullptr;
  QLineEdit* m_seed = nullptr;
  QSpinBox* m_variations = nullptr;
  QComboBox* m_range = nullptr;
  QLineEdit* m_vary = nullptr;
  QDoubleSpinBox* m_start = nullptr;
  QDoubleSpinBox* m_length = nullptr;
  TimeSpan m_whole;                     // the proposal's start and end
  std::optional<TimeSpan> m_loopRegion; // the proposal's
  QCheckBox* m_asHeard = nullptr;
  QLabel* m_refusal = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_browse = nullptr;
};

// The generator seed as the dialog writes it: hexadecimal after "0x".
QString seedText(std::uint32_t seed);
// A seed in decimal or hexadecimal after "0x"; nothing for any other text
// or a value beyond 32 bits.
std::optional<std::uint32_t> parseSeed(const QString& text);

} // namespace quellora
