// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ExportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace quellora {

namespace {

// Collects the settings of an audio export in a dialog and keeps the choices in the settings for
// the next time. The constructor fills the widgets from the remembered choices and a proposal for
// the document at hand, and connects their signals last. From then on edits lead to check, which
// has refusal judge the request built from the widgets, shows the reason and disables OK while
// there is one. The path and the format box steer each other, with signals blocked so that neither
// answers the other's change. Accepting stores the choices before the dialog closes.
const char* const SettingsName = "Quellora";
const char* const SuffixKey = "export/suffix";
const char* const RateKey = "export/sampleRate";
const char* const BitsKey = "export/bits";
const char* const ChannelsKey = "export/channels";
const char* const QualityKey = "export/quality";
const char* const LevelModeKey = "export/levelMode";
const char* const LevelTargetKey = "export/levelTarget";
const char* const LoopKey = "export/loop";
const char* const LoopFadeKey = "export/loopFade";
const char* const SeedKey = "export/seed";
const char* const VariationsKey = "export/variations";
const char* const VaryKey = "export/vary";

// Only suggestions: the rate box is editable and takes other whole numbers too.
const int RatePresets[] = {44100, 48000, 96000};
constexpr double DefaultPeakTarget = -1.0;      // dBFS
constexpr double DefaultLoudnessTarget = -23.0; // LUFS, broadcast
// One day, the upper bound of the start, duration and cross-fade boxes; the start may also go as
// far below zero.
constexpr double MaxSeconds = 86400.0;
// The range choice's rows: the whole design, then the loop region.
constexpr int LoopRegionRow = 1;

struct BitsEntry {
  const char* name;
  SampleBits bits;
};
// Ordered from shallow to deep. offerFormatOptions compares row numbers to find the nearest lower
// depth, so a new entry must keep this order.
const BitsEntry BitDepths[] = {
    {"16-bit", SampleBits::Bits16},
    {"24-bit", SampleBits::Bits24},
    {"32-bit float", SampleBits::Float32},
};

// "WAV audio (*.wav);;...;;All files (*)": every format, then any file.
QString audioFileFilter() {
  QString filter;
  for (const AudioFormatInfo& format : audioFormats())
    filter += QString("%1 audio (*%2);;").arg(format.name, format.extension);
  return filter + "All files (*)";
}

QString unknownTypeText() {
  return QString::fromStdString("the output file must end in " + audioExtensionList("or"));
}

// The extension without its dot, as QFileInfo gives a suffix.
QString suffixOf(const AudioFormatInfo& format) {
  return QString(format.extension).mid(1);
}

QDoubleSpinBox* secondsBox(double value, double minimum, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  // Numbers on screen use "." whatever the locale, as the plots do.
  box->setLocale(QLocale::c());
  // Decimals come before the range and the value because the box rounds both to its current
  // precision: at the default two decimals a minimum of 0.001 would become 0. The range comes
  // before the value, which is clamped to it.
  box->setDecimals(3);
  box->setRange(minimum, MaxSeconds);
  box->setSingleStep(0.5);
  box->setSuffix(" s");
  box->setValue(value);
  return box;
}

// The path with its extension replaced by suffix (or suffix added).
QString withSuffix(const QString& path, const QString& suffix) {
  // The suffix is what follows the last dot, so "mix.v2.ogg" with "wav" becomes "mix.v2.wav", and
  // "mix" becomes "mix.wav". The extra 1 taken off the length is the dot.
  const QFileInfo info(path);
  const QString base =
      info.suffix().isEmpty() ? path : path.left(path.size() - info.suffix().size() - 1);
  return base + "." + suffix;
}

std::optional<AudioFileType> typeOf(const QString& path) {
  return audioFileTypeOf(path.toStdString());
}

// The curve variation the text asks for (none for an empty text); nothing
// when the text cannot be read.
std::optional<CurveVariation> varyOf(const QString& text) {
  if (text.trimmed().isEmpty())
    return CurveVariation();
  try {
    return parseCurveVariation(text.toStdString());
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// Falls back to the first row when no row carries the data, so that an unexpected stored value
// still leaves the box with a selection whose data can be read.
int comboIndexOf(const QComboBox* box, int data) {
  const int index = box->findData(data);
  return index >= 0 ? index : 0;
}

} // namespace

// Only the digits are raised to upper case, as toUpper binds to the number before the prefix is
// joined: 255 gives "0xFF". parseSeed reads this form back.
QString seedText(std::uint32_t seed) {
  return "0x" + QString::number(seed, 16).toUpper();
}

std::optional<std::uint32_t> parseSeed(const QString& text) {
  const QString trimmed = text.trimmed();
  const bool hex = trimmed.startsWith("0x", Qt::CaseInsensitive);
  bool ok = false;
  // Read as 64 bits so that a number too large for a seed is recognised instead of wrapping:
  // "0x100000000" parses as 4294967296 and is turned away by the next test. A bare "0x" leaves no
  // digits and fails through ok. Zero passes here.
  const qulonglong value = hex ? trimmed.mid(2).toULongLong(&ok, 16) : trimmed.toULongLong(&ok, 10);
  if (!ok || value > 0xFFFFFFFFull)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// --- Remembered choices -------------------------------------------------------------

ExportChoices ExportChoices::load() {
  // Each value falls back to the default of a fresh ExportChoices when its key is absent. Settings
  // can hold any number, so the enumerations and the channel count are tested before they are
  // taken over; the quality and the variations are brought into range by their spin boxes later.
  const QSettings stored(SettingsName, SettingsName);
  ExportChoices choices;
  choices.suffix = stored.value(SuffixKey, choices.suffix).toString();
  RenderSettings& settings = choices.settings;
  settings.sampleRate = stored.value(RateKey, settings.sampleRate).toInt();
  const int bits = stored.value(BitsKey, static_cast<int>(settings.bits)).toInt();
  // Tested before the cast, which would otherwise produce a value outside the enumeration. The
  // test takes Float32 as the last enumerator; one added after it needs this bound moved, as does
  // one added after Loudness for the level mode below.
  if (bits >= 0 && bits <= static_cast<int>(SampleBits::Float32))
    settings.bits = static_cast<SampleBits>(bits);
  const int channels = stored.value(ChannelsKey, settings.channels).toInt();
  if (channels == 1 || channels == 2)
    settings.channels = channels;
  settings.quality = stored.value(QualityKey, settings.quality).toInt();
  const int mode = stored.value(LevelModeKey, static_cast<int>(settings.level.mode)).toInt();
  if (mode >= 0 && mode <= static_cast<int>(LevelMode::Loudness))
    settings.level.mode = static_cast<LevelMode>(mode);
  settings.level.target = stored.value(LevelTargetKey, settings.level.target).toDouble();
  choices.loop = stored.value(LoopKey, choices.loop).toBool();
  choices.loopFade = stored.value(LoopFadeKey, choices.loopFade).toDouble();
  // An absent key reads as an empty string, which parseSeed rejects, so the default seed stays.
  // The variation below likewise falls back to none when its text is empty or unreadable.
  settings.seed = parseSeed(stored.value(SeedKey).toString()).value_or(settings.seed);
  choices.variations = stored.value(VariationsKey, choices.variations).toInt();
  settings.vary = varyOf(stored.value(VaryKey).toString()).value_or(CurveVariation());
  return choices;
}

// The path, start, duration and as-heard mark are left out, so they do not carry over from one
// document to the next. Enumerations are stored as their numbers, so renumbering them would change
// the meaning of settings already stored.
void ExportChoices::save() const {
  QSettings stored(SettingsName, SettingsName);
  stored.setValue(SuffixKey, suffix);
  stored.setValue(RateKey, settings.sampleRate);
  stored.setValue(BitsKey, static_cast<int>(settings.bits));
  stored.setValue(ChannelsKey, settings.channels);
  stored.setValue(QualityKey, settings.quality);
  stored.setValue(LevelModeKey, static_cast<int>(settings.level.mode));
  stored.setValue(LevelTargetKey, settings.level.target);
  stored.setValue(LoopKey, loop);
  stored.setValue(LoopFadeKey, loopFade);
  stored.setValue(SeedKey, seedText(settings.seed));
  stored.setValue(VariationsKey, variations);
  stored.setValue(VaryKey, QString::fromStdString(curveVariationText(settings.vary)));
}

ExportChoices ExportChoices::of(const ExportRequest& request) {
  ExportChoices choices;
  choices.suffix = QFileInfo(request.path).suffix().toLower();
  choices.settings = request.settings;
  // A request has no separate loop flag: a cross-fade of 0 means no loop. In that case loopFade
  // keeps its default here, since the request no longer holds the length that was set.
  choices.loop = request.settings.loopFade > 0.0;
  if (choices.loop)
    choices.loopFade = request.settings.loopFade;
  choices.variations = request.variations;
  return choices;
}

// --- The dialog ---------------------------------------------------------------------

ExportDialog::ExportDialog(const ExportProposal& proposal, const ExportChoices& choices,
                           QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Export Audio");
  // The order matters. levelModeChosen ends in check, which needs the OK button that layOut
  // creates. Signals are connected after the values are in place, so filling the widgets does not
  // set off the handlers, and the closing check judges the finished state once.
  createWidgets(proposal, choices);
  layOut();
  offerFormatOptions();
  levelModeChosen();
  // levelModeChosen has just put the mode's default in the box, so the remembered target must be
  // set after it: with Peak at -3 the box goes to -1 and then to -3. With Off the default stays,
  // ready for a later switch to Peak.
  m_levelTarget->setValue(choices.settings.level.mode == LevelMode::Off
                              ? m_levelTarget->value()
                              : choices.settings.level.target);
  connectWidgets();
  check();
}

void ExportDialog::createWidgets(const ExportProposal& proposal, const ExportChoices& choices) {
  const RenderSettings& settings = choices.settings;
  m_path = new QLineEdit(this);
  m_path->setObjectName("path");
  m_path->setMinimumWidth(320);
  m_browse = new QPushButton("Browse...", this);

  m_format = new QComboBox(this);
  m_format->setObjectName("format");
  for (const AudioFormatInfo& format : audioFormats())
    if (format.available())
      m_format->addItem(format.name, static_cast<int>(format.type));
  // The dot makes the bare suffix look like the end of a file name, which is what typeOf examines.
  // A suffix that is unknown, or whose format is not available and so not in the box, falls back
  // to WAV.
  const std::optional<AudioFileType> chosenType = typeOf("." + choices.suffix);
  const AudioFileType type = chosenType && m_format->findData(static_cast<int>(*chosenType)) >= 0
                                 ? *chosenType
                                 : AudioFileType::Wav;
  m_format->setCurrentIndex(comboIndexOf(m_format, static_cast<int>(type)));
  // The proposed path takes the extension of the chosen format, so that path and format agree
  // before pathEdited and formatChosen are connected to keep them so.
  m_path->setText(withSuffix(proposal.path, suffixOf(audioFormat(type))));

  m_rate = new QComboBox(this);
  m_rate->setObjectName("sampleRate");
  m_rate->setEditable(true);
  // Without this, pressing Enter on a typed rate would add it to the list of presets. The
  // validator keeps the text to digits; whether the rate can be rendered is left to
  // checkRenderSettings.
  m_rate->setInsertPolicy(QComboBox::NoInsert);
  m_rate->setValidator(new QIntValidator(0, 9999999, m_rate));
  for (const int rate : RatePresets)
    m_rate->addItem(QString::number(rate));
  m_rate->setCurrentText(QString::number(settings.sampleRate));

  m_bits = new QComboBox(this);
  m_bits->setObjectName("bits");
  for (const BitsEntry& depth : BitDepths)
    m_bits->addItem(depth.name, static_cast<int>(depth.bits));
  m_bits->setCurrentIndex(comboIndexOf(m_bits, static_cast<int>(settings.bits)));

  m_channels = new QComboBox(this);
  m_channels->setObjectName("channels");
  m_channels->addItem("Stereo", 2);
  m_channels->addItem("Mono", 1);
  m_channels->setCurrentIndex(comboIndexOf(m_channels, settings.channels));
  m_channels->setToolTip("Mono writes the left channel alone; a design without stereo width "
                         "sounds the same in both");

  m_quality = new QSpinBox(this);
  m_quality->setObjectName("quality");
  m_quality->setRange(VorbisQuality.min, VorbisQuality.max);
  m_quality->setValue(settings.quality);

  m_level = new QComboBox(this);
  m_level->setObjectName("level");
  m_level->addItem("Off", static_cast<int>(LevelMode::Off));
  m_level->addItem("Peak", static_cast<int>(LevelMode::Peak));
  m_level->addItem("Loudness", static_cast<int>(LevelMode::Loudness));
  m_level->setCurrentIndex(comboIndexOf(m_level, static_cast<int>(settings.level.mode)));
  m_levelTarget = new QDoubleSpinBox(this);
  m_levelTarget->setObjectName("levelTarget");
  m_levelTarget->setLocale(QLocale::c());
  m_levelTarget->setDecimals(1);
  // Above 0 the render refuses, and says why.
  m_levelTarget->setRange(-70.0, 10.0);
  m_levelTarget->setSingleStep(0.5);

  m_loop = new QCheckBox("Seamless loop, cross-fade:", this);
  m_loop->setObjectName("loop");
  m_loop->setChecked(choices.loop);
  // A period in the proposal takes precedence over the remembered cross-fade. The minimum above
  // zero means a ticked loop gives a positive cross-fade, which is how ExportChoices::of
  // recognises a loop.
  m_loopFade = secondsBox(proposal.period.value_or(choices.loopFade), 0.001, this);
  m_loopFade->setObjectName("loopFade");
  m_loopFade->setEnabled(choices.loop);

  m_seed = new QLineEdit(seedText(settings.seed), this);
  m_seed->setObjectName("seed");
  m_seed->setToolTip("The noise generator's starting state, 1 to 4294967295, decimal or "
                     "hexadecimal after 0x");
  m_variations = new QSpinBox(this);
  m_variations->setObjectName("variations");
  m_variations->setRange(1, MaxVariations);
  m_variations->setValue(std::clamp(choices.variations, 1, MaxVariations));
  m_variations->setToolTip("More than one writes NAME-1, NAME-2 ... each from its own seed");
  m_vary = new QLineEdit(QString::fromStdString(curveVariationText(settings.vary)), this);
  m_vary->setObjectName("vary");
  m_vary->setPlaceholderText("time:5%,level:2dB,freq:10%");
  m_vary->setToolTip("Vary the curves, from each file's seed: node times by up to time % of "
                     "their shorter segment, the amplitude by up to level dB, the filter "
                     "frequencies by up to freq %; empty for the design as it is");

  // Kept as first and last time, while the widgets show start and duration: a start of 2 and a
  // length of 10 are stored as 2 and 12, and rangeChosen subtracts to get 10 back.
  m_whole = {proposal.start, proposal.start + proposal.length};
  m_loopRegion = proposal.loopRegion;
  m_range = new QComboBox(this);
  m_range->setObjectName("range");
  m_range->addItem("Whole design");
  m_range->addItem("Loop region");
  // A combo box has no call of its own to disable one row, so this goes through its item model.
  // The cast holds because a QComboBox uses a QStandardItemModel unless given another; replacing
  // the model would make it null.
  qobject_cast<QStandardItemModel*>(m_range->model())
      ->item(LoopRegionRow)
      ->setEnabled(m_loopRegion.has_value());
  m_range->setToolTip(m_loopRegion
                          ? "Fill the start and the duration from the design or the loop region"
                          : "Set a loop region to export it");

  m_start = secondsBox(proposal.start, -MaxSeconds, this);
  m_start->setObjectName("start");
  m_length = secondsBox(proposal.length, 0.001, this);
  m_length->setObjectName("length");

  m_asHeard = new QCheckBox("As heard (mute and solo)", this);
  m_asHeard->setObjectName("asHeard");
  m_asHeard->setEnabled(proposal.listening);
  m_asHeard->setToolTip("Leave out the filters that mute and solo silence while listening; "
                        "otherwise every filter is rendered");

  m_refusal = new QLabel(this);
  m_refusal->setObjectName("refusal");
  m_refusal->setWordWrap(true);
  m_refusal->setStyleSheet("color: #b00000");
}

void ExportDialog::layOut() {
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(m_path);
  pathRow->addWidget(m_browse);
  auto* rateRow = new QHBoxLayout;
  rateRow->addWidget(m_rate, 1);
  rateRow->addWidget(new QLabel("Hz", this));
  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(m_level);
  levelRow->addWidget(m_levelTarget, 1);
  auto* loopRow = new QHBoxLayout;
  loopRow->addWidget(m_loop);
  loopRow->addWidget(m_loopFade, 1);

  auto* form = new QFormLayout;
  form->addRow("File:", pathRow);
  form->addRow("Format:", m_format);
  form->addRow("Sample rate:", rateRow);
  form->addRow("Bit depth:", m_bits);
  form->addRow("Channels:", m_channels);
  form->addRow("Ogg quality:", m_quality);
  form->addRow("Normalize:", levelRow);
  form->addRow("Loop:", loopRow);
  form->addRow("Seed:", m_seed);
  form->addRow("Variations:", m_variations);
  form->addRow("Vary curves:", m_vary);
  form->addRow("Range:", m_range);
  form->addRow("Start:", m_start);
  form->addRow("Duration:", m_length);
  form->addRow("Filters:", m_asHeard);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // check enables and disables this button, so it has to exist before the first handler that calls
  // check runs.
  m_ok = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_refusal);
  layout->addWidget(buttons);
}

// The path, format and level handlers call check themselves; rangeChosen relies on the start and
// duration boxes connected here to do it. A new widget that affects the request's validity needs
// its own connection, or the refusal shown goes stale.
void ExportDialog::connectWidgets() {
  connect(m_browse, &QPushButton::clicked, this, &ExportDialog::browse);
  connect(m_path, &QLineEdit::textChanged, this, &ExportDialog::pathEdited);
  connect(m_format, &QComboBox::currentIndexChanged, this, &ExportDialog::formatChosen);
  connect(m_level, &QComboBox::currentIndexChanged, this, &ExportDialog::levelModeChosen);
  connect(m_loop, &QCheckBox::toggled, m_loopFade, &QWidget::setEnabled);
  connect(m_rate, &QComboBox::currentTextChanged, this, &ExportDialog::check);
  connect(m_bits, &QComboBox::currentIndexChanged, this, &ExportDialog::check);
  connect(m_channels, &QComboBox::currentIndexChanged, this, &ExportDialog::check);
  connect(m_range, &QComboBox::currentIndexChanged, this, &ExportDialog::rangeChosen);
  connect(m_quality, &QSpinBox::valueChanged, this, &ExportDialog::check);
  connect(m_levelTarget, &QDoubleSpinBox::valueChanged, this, &ExportDialog::check);
  connect(m_loop, &QCheckBox::toggled, this, &ExportDialog::check);
  connect(m_loopFade, &QDoubleSpinBox::valueChanged, this, &ExportDialog::check);
  connect(m_seed, &QLineEdit::textChanged, this, &ExportDialog::check);
  connect(m_variations, &QSpinBox::valueChanged, this, &ExportDialog::check);
  connect(m_vary, &QLineEdit::textChanged, this, &ExportDialog::check);
  connect(m_start, &QDoubleSpinBox::valueChanged, this, &ExportDialog::check);
  connect(m_length, &QDoubleSpinBox::valueChanged, this, &ExportDialog::check);
}

void ExportDialog::browse() {
  // The export itself asks before it replaces a file.
  const QString chosen =
      QFileDialog::getSaveFileName(this, "Export Audio", m_path->text(), audioFileFilter(), nullptr,
                                   QFileDialog::DontConfirmOverwrite);
  // An empty result means the file dialog was cancelled, and the path stays. Otherwise setText
  // sets off pathEdited, so the format box follows the extension chosen.
  if (!chosen.isEmpty())
    m_path->setText(chosen);
}

void ExportDialog::pathEdited() {
  const std::optional<AudioFileType> type = typeOf(m_path->text());
  const int index = type ? m_format->findData(static_cast<int>(*type)) : -1;
  // An extension without a row in the box leaves the format alone, as happens while a name is half
  // typed; check then reports what is wrong with it.
  if (index >= 0 && index != m_format->currentIndex()) {
    // Unblocked, the new index would run formatChosen, which rewrites the path under the user's
    // cursor. As that handler is skipped, the format's options have to be updated here.
    const QSignalBlocker blocker(m_format);
    m_format->setCurrentIndex(index);
    offerFormatOptions();
  }
  check();
}

void ExportDialog::formatChosen() {
  const auto type = static_cast<AudioFileType>(m_format->currentData().toInt());
  {
    // Keeps pathEdited from answering this change. The inner scope ends the block before the
    // options are updated and checked. Switching to WAV turns "take.ogg" into "take.wav".
    const QSignalBlocker blocker(m_path);
    m_path->setText(withSuffix(m_path->text(), suffixOf(audioFormat(type))));
  }
  offerFormatOptions();
  check();
}

void ExportDialog::offerFormatOptions() {
  const auto type = static_cast<AudioFileType>(m_format->currentData().toInt());
  const AudioFormatInfo& format = audioFormat(type);
  m_bits->setEnabled(!format.lossy);
  m_quality->setEnabled(format.quality.has_value());
  // The bit depth is left as chosen though disabled, so going back to a lossless format finds it
  // again.
  if (format.lossy)
    return;
  auto* model = qobject_cast<QStandardItemModel*>(m_bits->model());
  // Example: with 32-bit float chosen (row 2) and a format that holds the 16-bit and 24-bit rows,
  // held ends at 1 and the choice drops to 24-bit. It does not move to a deeper row: if nothing at
  // or below the choice is held, it stays -1 and the selection is untouched.
  int held = -1; // the deepest held at or below the current choice
  for (int row = 0; row < m_bits->count(); ++row) {
    const bool holds = format.bits.holds(static_cast<SampleBits>(m_bits->itemData(row).toInt()));
    model->item(row)->setEnabled(holds);
    if (holds && row <= m_bits->currentIndex())
      held = row;
  }
  if (held >= 0)
    m_bits->setCurrentIndex(held);
}

void ExportDialog::levelModeChosen() {
  const auto mode = static_cast<LevelMode>(m_level->currentData().toInt());
  m_levelTarget->setEnabled(mode != LevelMode::Off);
  // Suffix and value change together, so the value's signal is held back and check runs once at
  // the end. The target is reset on each switch because a peak in dBFS and a loudness in LUFS are
  // different scales: -23 fits one and not the other.
  const QSignalBlocker blocker(m_levelTarget);
  if (mode == LevelMode::Loudness) {
    m_levelTarget->setSuffix(" LUFS");
    m_levelTarget->setValue(DefaultLoudnessTarget);
  } else {
    m_levelTarget->setSuffix(" dBFS");
    m_levelTarget->setValue(DefaultPeakTarget);
  }
  check();
}

// Only fills the two boxes; request reads those, not this choice, so the times can still be edited
// afterwards. Each setValue that changes something runs check, the last of them with both new
// values in place.
void ExportDialog::rangeChosen() {
  const TimeSpan range =
      m_range->currentIndex() == LoopRegionRow && m_loopRegion ? *m_loopRegion : m_whole;
  m_start->setValue(range.first);
  m_length->setValue(range.last - range.first);
}

// Builds a request from whatever the widgets hold, even when that is not valid: an empty rate
// becomes 0, an unreadable seed 0 and an unreadable variation none. It is fit for use once refusal
// returns an empty text.
ExportRequest ExportDialog::request() const {
  ExportRequest request;
  request.path = m_path->text().trimmed();
  RenderSettings& settings = request.settings;
  settings.start = m_start->value();
  settings.duration = m_length->value();
  settings.sampleRate = m_rate->currentText().toInt();
  const auto type = typeOf(request.path);
  // A lossy file keeps no bit depth; the standard one keeps the render plain.
  if (!type || !audioFormat(*type).lossy)
    settings.bits = static_cast<SampleBits>(m_bits->currentData().toInt());
  settings.channels = m_channels->currentData().toInt();
  settings.quality = m_quality->value();
  settings.level.mode = static_cast<LevelMode>(m_level->currentData().toInt());
  // Set to 0 while the level is off, so that a number left in the disabled box does not travel
  // with the request.
  settings.level.target = settings.level.mode == LevelMode::Off ? 0.0 : m_levelTarget->value();
  settings.loopFade = m_loop->isChecked() ? m_loopFade->value() : 0.0;
  settings.seed = parseSeed(m_seed->text()).value_or(0);
  settings.vary = varyOf(m_vary->text()).value_or(CurveVariation());
  request.variations = m_variations->value();
  // Both conditions count, so the mark has no effect in a dialog whose proposal came without
  // listening marks.
  request.asHeard = m_asHeard->isEnabled() && m_asHeard->isChecked();
  return request;
}

// Returns the first reason against the export, or an empty text. The seed and variation are tested
// on their raw text, because request has already replaced unreadable ones and checkRenderSettings
// would judge the replacement instead.
QString ExportDialog::refusal() const {
  const ExportRequest asked = request();
  const std::optional<AudioFileType> type = typeOf(asked.path);
  if (asked.path.isEmpty() || !type)
    return unknownTypeText();
  if (!parseSeed(m_seed->text()))
    return "the seed must be a whole number from 1 to 4294967295, decimal or hexadecimal after 0x";
  try {
    // Parsed again, although varyOf has done so, because varyOf drops the exception and its
    // message is what the user needs to see. An empty text is skipped as it means no variation.
    if (!m_vary->text().trimmed().isEmpty())
      parseCurveVariation(m_vary->text().toStdString());
  } catch (const std::invalid_argument& error) {
    return QString::fromUtf8(error.what());
  }
  try {
    // The limits that depend on the render and the file type are decided here, and the exception's
    // text becomes the refusal. Exceptions of other kinds pass through.
    checkRenderSettings(asked.settings, *type);
  } catch (const std::invalid_argument& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

void ExportDialog::check() {
  const QString reason = refusal();
  m_refusal->setText(reason);
  m_refusal->setVisible(!reason.isEmpty());
  m_ok->setEnabled(reason.isEmpty());
}

// Checks again before closing, since a call to this slot does not depend on the OK button being
// enabled. Cancel goes to reject, so the choices of a cancelled dialog are not stored.
void ExportDialog::accept() {
  check();
  if (!refusal().isEmpty())
    return;
  // Goes through the request so that what is stored matches what is exported; the suffix comes
  // from the path in lower case, so "TAKE.WAV" is remembered as "wav".
  ExportChoices choices = ExportChoices::of(request());
  // A cross-fade set while the loop is off is still the one to offer next.
  choices.loopFade = m_loopFade->value();
  choices.save();
  QDialog::accept();
}

} // namespace quellora
