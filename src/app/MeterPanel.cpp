// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MeterPanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/SpectrumView.h"
#include "doc/Document.h"
#include "synth/ChainResponse.h"
#include "synth/LiveSpectrum.h"
#include "synth/Playback.h"

namespace quellora {

namespace {

// Measures the sound the device has played and shows it as bars, loudness numbers, a clip light
// and a spectrum. Each timer step goes through advance(), where readTap() moves the engine's
// frames into a buffer, feed() runs them through the level meter and the live spectrum, and
// showReadings() hands the results to the widgets. While it feeds, the spectrum can call back into
// predict(), which relies on the anchor frame, anchor time and filter list that feed() sets
// beforehand. The meters are tied to one sample rate and are made anew when the playback rate
// differs.
const QColor RmsColor(48, 160, 72);
const QColor PeakColor(150, 214, 160);
const QColor HoldColor(32, 96, 48);
const QColor OverColor(208, 48, 32);
const QColor TroughColor(236, 236, 236);
constexpr double OverDb = -0.1; // a hold this close to full scale is drawn red
constexpr double LoudnessFloor = -70.0;
constexpr int BarLabelPixels = 9;
constexpr int BarsTop = 1;   // px above the left bar
constexpr int BarGap = 2;    // px under each bar
constexpr int ScaleTick = 3; // px of the scale's ticks

// The display frequencies at Rate: 20 Hz to the lower of 20 kHz and half
// the rate, evenly on the log scale.
std::vector<double> displayFrequencies(double rate) {
  // At 44100 Hz the top is 20000 Hz; at 32000 Hz half the rate is lower, so it is 16000 Hz.
  const double top = std::min(20000.0, rate / 2.0);
  std::vector<double> f(MeterPanel::FrequencyCount);
  // The exponent runs from 0 to 1, so the first entry is LowestFrequency, the last is top, and
  // neighbours differ by a constant ratio.
  for (int i = 0; i < MeterPanel::FrequencyCount; ++i)
    f[static_cast<std::size_t>(i)] =
        SpectrumView::LowestFrequency *
        std::pow(top / SpectrumView::LowestFrequency,
                 static_cast<double>(i) / (MeterPanel::FrequencyCount - 1));
  return f;
}

} // namespace

// ------------------------------------------------------------------ LevelBars

LevelBars::LevelBars(QWidget* parent) : QWidget(parent) {
  setMinimumSize(140, 36);
}

void LevelBars::setLevels(const ChannelLevel& left, const ChannelLevel& right) {
  m_levels = {left, right};
  update();
}

QString LevelBars::readout(double db) {
  // The floor itself still reads as a number: -60.0 gives "-60.0", while -60.1 gives "-inf".
  return db < FloorDb ? QString("-inf") : QString::number(db, 'f', 1);
}

QFont LevelBars::labelFont() const {
  QFont font = this->font();
  font.setPixelSize(BarLabelPixels);
  return font;
}

LevelBars::Layout LevelBars::layout() const {
  const QFontMetrics metrics(labelFont());
  // The channel letter takes its width on the left and the widest usual readout on the right; the
  // bars get what remains, at least 1 px so that the span stays positive in a very narrow widget.
  Layout l;
  l.left = metrics.horizontalAdvance("R ");
  l.span = std::max(width() - metrics.horizontalAdvance(" -00.0") - l.left, 1);
  // The scale's ticks and its labels, descenders included, fit under the
  // bars: the rest of the height goes to the bars.
  const int scaleHeight = ScaleTick + metrics.height();
  // With a height of 48 and a font 11 px high the scale needs 14, so each bar gets (48 - 1 - 14) /
  // 2 - 2 = 14 px and the scale starts at 1 + 2 * 16 = 33. In a widget too low for this the bars
  // stay 3 px high and the scale may be cut off.
  l.barHeight = std::max((height() - BarsTop - scaleHeight) / 2 - BarGap, 3);
  l.scaleTop = BarsTop + 2 * (l.barHeight + BarGap);
  return l;
}

int LevelBars::xOf(const Layout& l, double db) {
  // Maps FloorDb to 0 and full scale to 1: -30 dB gives 0.5, -6 dB gives 0.9. Clamping first keeps
  // levels below the floor, minus infinity included, and levels above 0 dB on the bar.
  const double t = (std::clamp(db, FloorDb, 0.0) - FloorDb) / -FloorDb;
  return l.left + static_cast<int>(std::lround(t * l.span));
}

std::vector<LevelBars::ScaleLabel> LevelBars::scaleLabels() const {
  const QFontMetrics metrics(labelFont());
  const Layout l = layout();
  std::vector<ScaleLabel> labels;
  // Every 12 dB and the top 6 dB.
  for (const double db : {-60.0, -48.0, -36.0, -24.0, -12.0, -6.0, 0.0}) {
    const QString label = QString::number(db, 'f', 0);
    const int w = metrics.horizontalAdvance(label);
    // Each label is centred on its tick, then pushed inwards where it would leave the widget. The
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    const int x = std::clamp(xOf(l, db) - w / 2, 0, std::max(width() - w, 0));
    labels.push_back({db, label, QRect(x, l.scaleTop + ScaleTick, w, metrics.height())});
  }
  return labels;
}

void LevelBars::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.setFont(labelFont());
  const QFontMetrics metrics(painter.font());
  const Layout l = layout();
  const int right = l.left + l.span;
  for (int c = 0; c < 2; ++c) {
    const ChannelLevel& level = m_levels[static_cast<std::size_t>(c)];
    const int top = BarsTop + c * (l.barHeight + BarGap);
    // Puts the middle of the font's ascent at the middle of the bar, since drawText takes the
    // baseline and not the top of the text.
    const int baseline = top + (l.barHeight + metrics.ascent()) / 2;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPoint(0, baseline), c == 0 ? "L" : "R");
    painter.fillRect(QRect(l.left, top, l.span, l.barHeight), TroughColor);
    // The order matters: the RMS bar is painted over the peak bar, so the paler colour stays
    // visible only from the RMS level up to the peak.
    painter.fillRect(QRect(l.left, top, xOf(l, level.peak) - l.left, l.barHeight), PeakColor);
    painter.fillRect(QRect(l.left, top, xOf(l, level.rms) - l.left, l.barHeight), RmsColor);
    // A hold below the floor gets no mark, only the "-inf" readout. At 0 dB xOf() gives the right
    // edge, so the mark is moved back by its own 2 px to stay inside the trough.
    if (level.hold >= FloorDb) {
      const int x = std::min(xOf(l, level.hold), right - 2);
      painter.fillRect(QRect(x, top, 2, l.barHeight), level.hold >= OverDb ? OverColor : HoldColor);
    }
    painter.setPen(level.hold >= OverDb ? OverColor : palette().color(QPalette::WindowText));
    const QString number = readout(level.hold);
    painter.drawText(QPoint(width() - metrics.horizontalAdvance(number) - 1, baseline), number);
  }
  painter.setPen(palette().color(QPalette::WindowText));
  for (const ScaleLabel& label : scaleLabels()) {
    const int x = xOf(l, label.db);
    painter.drawLine(x, l.scaleTop, x, l.scaleTop + ScaleTick - 1);
    painter.drawText(label.box, Qt::AlignLeft | Qt::AlignTop, label.text);
  }
}

// ------------------------------------------------------------------ ClipLight

ClipLight::ClipLight(QWidget* parent) : QAbstractButton(parent) {
  setObjectName("clipLight");
  setText("CLIP");
  setToolTip("Lights when a played sample is held at the limit (the design clips); click to "
             "clear");
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, &ClipLight::clear);
}

void ClipLight::light() {
  // feed() calls this in each step that finds limited samples; a light that is already lit is not
  // repainted.
  if (m_lit)
    return;
  m_lit = true;
  update();
}

void ClipLight::clear() {
  if (!m_lit)
    return;
  m_lit = false;
  update();
}

QSize ClipLight::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 10, metrics.height() + 4};
}

void ClipLight::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and height;
  // the smaller box keeps its right and bottom edges inside the widget.
  const QRect box = rect().adjusted(0, 0, -1, -1);
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(m_lit ? OverColor : TroughColor);
  painter.drawRect(box);
  painter.setPen(m_lit ? QColor(Qt::white) : palette().color(QPalette::Mid));
  painter.drawText(box, Qt::AlignCenter, text());
}

// ----------------------------------------------------------------- MeterPanel

MeterPanel::MeterPanel(PlayEngine& engine, const Document& document, QWidget* parent)
    : QDockWidget("Meters", parent), m_engine(engine), m_document(document) {
  setObjectName("meterPanel");
  setFeatures(QDockWidget::DockWidgetClosable);
  toggleViewAction()->setText("&Meters");
  // The tap is enabled before it is asked for. The buffer then holds as many frames as the ring,
  // so that one readTap() can take a full ring.
  m_engine.enableTap();
  if (SampleRing* tap = m_engine.tap())
    m_frames.resize(std::size_t{tap->capacityFrames()} * SampleRing::Channels);
  // Must come before showReadings(), which dereferences both meters. This rate holds until
  // advance() sees the engine's own.
  makeMeters(WaveOut::SampleRate);

  auto* contents = new QWidget(this);
  auto* row = new QHBoxLayout(contents);
  row->setContentsMargins(4, 2, 4, 2);
  auto* levels = new QVBoxLayout;
  m_bars = new LevelBars(contents);
  m_momentary = new QLabel(contents);
  m_shortTerm = new QLabel(contents);
  m_clip = new ClipLight(contents);
  auto* loudness = new QHBoxLayout;
  loudness->addWidget(m_momentary);
  loudness->addWidget(m_shortTerm);
  loudness->addWidget(m_clip);
  levels->addWidget(m_bars, 1);
  levels->addLayout(loudness);
  row->addLayout(levels, 2);
  m_spectrumView = new SpectrumView(contents);
  row->addWidget(m_spectrumView, 3);
  setWidget(contents);
  showReadings();

  m_timer = new QTimer(this);
  m_timer->setInterval(RefreshInterval);
  connect(m_timer, &QTimer::timeout, this, &MeterPanel::refresh);
  // Started before the timer, as restart() in refresh() needs a running clock to give the time
  // since the last step.
  m_clock.start();
  m_timer->start();
}

// Defined here and not in the header, where LiveSpectrum is only declared: unique_ptr needs the
// complete type to delete it.
MeterPanel::~MeterPanel() = default;

QString MeterPanel::loudnessText(const char* name, double lufs) {
  const QString value = lufs < LoudnessFloor ? QString("--") : QString::number(lufs, 'f', 1);
  return QString("%1 %2 LUFS").arg(name, value);
}

void MeterPanel::makeMeters(double rate) {
  // Both are replaced together, so they share one rate; whatever the old ones had measured is
  // lost.
  m_meter = std::make_unique<LevelMeter>(rate);
  m_spectrum = std::make_unique<LiveSpectrum>(rate, displayFrequencies(rate));
}

void MeterPanel::refresh() {
  const double seconds = m_clock.restart() / 1000.0;
  advance(seconds);
}

void MeterPanel::advance(double seconds) {
  SampleRing* tap = m_engine.tap();
  if (tap == nullptr)
    return;
  if (!isVisible()) {
    // Nothing is shown: what plays meanwhile is not measured, and the
    // panel shows silence when it opens again.
    tap->discard();
    if (!m_meter->silent())
      m_meter->reset();
    m_spectrum->clear();
    return;
  }
  // Checked before the tap is read, so the new frames go to meters made for the current rate.
  if (m_engine.ready() && m_engine.playbackRate() != m_meter->sampleRate())
    makeMeters(m_engine.playbackRate());
  // Three cases: new frames are measured; no frames while playing leaves the measurements as they
  // are until more arrive; no frames while stopped counts as silence.
  if (readTap(*tap) > 0) {
    feed();
  } else if (!m_engine.playing()) {
    // Once everything has fallen to silence, the steps end here and cause no more repaints.
    if (m_meter->silent() && !m_spectrum->hasSpectrum())
      return;
    // The elapsed time becomes frames of silence: 0.03 s at 44100 Hz is 1323. A negative time is
    // raised to 0, since it could not be converted to an unsigned count.
    m_meter->addSilence(static_cast<std::size_t>(std::max(seconds, 0.0) * m_meter->sampleRate()));
    m_spectrum->clear();
  }
  showReadings();
}

std::size_t MeterPanel::readTap(SampleRing& ring) {
  m_reads.clear();
  const auto capacity = static_cast<std::uint32_t>(m_frames.size() / SampleRing::Channels);
  std::uint32_t used = 0;
  // A pop may return less than was asked for, and each piece carries its own device frame number,
  // so the pieces are kept apart in m_reads while their samples lie end to end in m_frames. The
  // loop ends at an empty ring or a full buffer, even if frames keep arriving.
  while (used < capacity) {
    const SampleRing::Read read =
        ring.pop(m_frames.data() + std::size_t{used} * SampleRing::Channels, capacity - used);
    if (read.frames == 0)
      break;
    m_reads.push_back(read);
    used += read.frames;
  }
  return used;
}

void MeterPanel::feed() {
  // One look at the engine's clock for the whole step: the newest frame's
  // time, from which every frame's follows.
  const SampleRing::Read& last = m_reads.back();
  // The number of the last frame, not one past it: a piece of 256 frames from 1000 on gives 1255.
  // m_reads must not be empty, which advance() ensures by calling feed() only after frames were
  // read.
  m_anchorFrame = last.deviceFrame + last.frames - 1;
  m_anchorTime = m_engine.fetchedFrameTime(m_anchorFrame);
  // Collected afresh in each step, since the list holds plain pointers to filters that it does not
  // own.
  m_predictedFilters.clear();
  if (m_heardFilters)
    m_predictedFilters = m_heardFilters();
  else
    for (const auto& filter : m_document.filters())
      m_predictedFilters.push_back(filter.get());
  const LiveSpectrum::Predictor predictor =
      [this](std::uint64_t centre, const std::vector<double>& frequencies,
             std::vector<double>& gainDb) { return predict(centre, frequencies, gainDb); };
  const std::int16_t* frames = m_frames.data();
  // The meter's count runs on across steps, so only a rise during this step lights the clip light;
  // one that was cleared stays dark until new samples are limited.
  const std::int64_t limited = m_meter->limitedSamples();
  for (const SampleRing::Read& read : m_reads) {
    m_meter->addFrames(frames, read.frames);
    m_spectrum->addFrames(frames, read.frames, read.deviceFrame, predictor);
    frames += std::size_t{read.frames} * SampleRing::Channels;
  }
  if (m_meter->limitedSamples() > limited)
    m_clip->light();
}

bool MeterPanel::predict(std::uint64_t centre, const std::vector<double>& frequencies,
                         std::vector<double>& gainDb) const {
  // Without a document time for the anchor frame no other frame can be dated either, so there is
  // no prediction.
  if (!m_anchorTime)
    return false;
  // A centre before the anchor wraps round in the unsigned subtraction, and the signed cast turns
  // it back into a negative distance: 1000 - 1255 becomes -255, about 5.8 ms earlier at 44100 Hz.
  const double offset = static_cast<double>(static_cast<std::int64_t>(centre - m_anchorFrame));
  const double time = *m_anchorTime + offset / m_spectrum->sampleRate();
  const ChainResponse response =
      chainResponseAt(m_predictedFilters, m_document.ampFilter(), std::max(time, 0.0));
  const SourceColor color = m_document.source().color;
  const auto rate = static_cast<float>(m_spectrum->sampleRate());
  // Levels in dB add where gains multiply, so the sum is the source's spectrum after the filter
  // chain. gainDb is written by index and not resized: it must already hold an entry for each
  // frequency.
  for (std::size_t i = 0; i < frequencies.size(); ++i)
    gainDb[i] = chainLevelDb(response, frequencies[i]) + sourceLevelDb(color, frequencies[i], rate);
  return true;
}

void MeterPanel::showReadings() {
  m_bars->setLevels(m_meter->channel(0), m_meter->channel(1));
  m_momentary->setText(loudnessText("M", m_meter->momentary()));
  m_shortTerm->setText(loudnessText("S", m_meter->shortTerm()));
  if (!m_spectrum->hasSpectrum()) {
    m_spectrumView->clear();
    return;
  }
  // An empty vector stands for a missing prediction, so the measured spectrum can be shown without
  // one.
  m_spectrumView->setSpectra(m_spectrum->frequencies(), m_spectrum->measuredDb(),
                             m_spectrum->hasPrediction() ? m_spectrum->predictedDb()
                                                         : std::vector<double>{},
                             m_spectrum->sampleRate() / 2.0);
}

} // namespace quellora
