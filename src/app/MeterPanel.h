// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The meters while playing, in a panel under the plots (View → Meters): peak
// and RMS of both channels in dBFS with the peak hold, the momentary and
// short-term loudness, a clip light, and the live spectrum beside the
// predicted one. A
// timer reads what the device played from the engine's tap every 30 ms on
// the window's thread; while nothing plays the readings fall to silence.

#include <QAbstractButton>
#include <QDockWidget>
#include <QElapsedTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "doc/LevelMeter.h"
#include "synth/SampleRing.h"

class QLabel;
class QTimer;

namespace quellora {

class SpectrumView;
class Document;
class Filter;
class LiveSpectrum;
class PlayEngine;

// Two horizontal bars, left channel above right: the RMS level filled, the
// peak beyond it paler, the hold a mark, from FloorDb to 0 dBFS, and the
// hold's value as a number.
class LevelBars : public QWidget {
  Q_OBJECT

public:
  static constexpr double FloorDb = -60.0;

  explicit LevelBars(QWidget* parent = nullptr);
  void setLevels(const ChannelLevel& left, const ChannelLevel& right);
  const std::array<ChannelLevel, 2>& levels() const { return m_levels; }
  // The hold's readout of a channel: one decimal, "-inf" below the floor.
  static QString readout(double db);

  QSize sizeHint() const override { return {240, 48}; }
  // A mark of the scale: its level, its label and where the label is drawn.
  struct ScaleLabel {
    double db;
    QString text;
    QRect box;
  };
  std::vector<ScaleLabel> scaleLabels() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // Where the bars go at the widget's size.
  struct Layout {
    int left = 0;      // where 0 % starts
    int span = 1;      // px from FloorDb to 0 dB
    int barHeight = 3; // of each bar
    int scaleTop = 0;  // the scale's ticks start here, its labels under them
  };
  QFont labelFont() const;
  Layout layout() const;
  static int xOf(const Layout& layout, double db);

  std::array<ChannelLevel, 2> m_levels;
};

// The clip light beside the loudness: lit once a played sample stood at the
// 16-bit render's limit (as the render's clip report counts them), and kept
// lit until it is clicked.
class ClipLight : public QAbstractButton {
  Q_OBJECT

public:
  explicit ClipLight(QWidget* parent = nullptr);
  bool lit() const { return m_lit; }
  void light();
  void clear();

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool m_lit = false;
};

class MeterPanel : public QDockWidget {
  Q_OBJECT

public:
  static constexpr int RefreshInterval = 30; // ms
  static constexpr int FrequencyCount = 160;

  // Enables the engine's tap (the engine is not playing yet). The engine and
  // the document outlive the panel.
  MeterPanel(PlayEngine& engine, const Document& document, QWidget* parent = nullptr);
  ~MeterPanel() override;

  // The filters the sound is made of (mute and solo leave some out); the
  // prediction takes the document's whole list without it.
  using HeardFilters = std::function<std::vector<const Filter*>()>;
  void setHeardFilters(HeardFilters heard) { m_heardFilters = std::move(heard); }

  const LevelMeter& levelMeter() const { return *m_meter; }
  const LiveSpectrum& liveSpectrum() const { return *m_spectrum; }
  LevelBars* levelBars() const { return m_bars; }
  SpectrumView* spectrumView() const { return m_spectrumView; }
  QLabel* momentaryLabel() const { return m_momentary; }
  QLabel* shortTermLabel() const { return m_shortTerm; }
  ClipLight* clipLight() const { return m_clip; }
  // A loudness readout: "M -23.0 LUFS", "--" for silence.
  static QString loudnessText(const char* name, double lufs);

public slots:
  // The timer's step.
  void refresh();
  // The step after seconds: takes what the device played since the last
  // one, or when nothing plays lets the readings fall for that long.
  void advance(double seconds);

private:
  void makeMeters(double rate);
  // Reads everything the tap holds into m_frames; the pieces go to m_reads.
  std::size_t readTap(SampleRing& ring);
  void feed();
  bool predict(std::uint64_t centre, const std::vector<double>& frequencies,
               std::vector<double>& gainDb) const;
  void showReadings();

  PlayEngine& m_engine;
  const Document& m_document;
  HeardFilters m_heardFilters;
  // The filters the frames of one step are predicted with.
  std::vector<const Filter*> m_predictedFilters;
  std::unique_ptr<LevelMeter> m_meter;
  std::unique_ptr<LiveSpectrum> m_spectrum;
  std::vector<std::int16_t> m_frames;
  std::vector<SampleRing::Read> m_reads;
  // The newest frame read and the document time it was rendered for.
  std::uint64_t m_anchorFrame = 0;
  std::optional<double> m_anchorTime;
  LevelBars* m_bars = nullptr;
  QLabel* m_momentary = nullptr;
  QLabel* m_shortTerm = nullptr;
  ClipLight* m_clip = nullptr;
  SpectrumView* m_spectrumView = nullptr;
  QTimer* m_timer = nullptr;
  QElapsedTimer m_clock;
};

} // namespace quellora
