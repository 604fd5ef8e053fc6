// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Curve "Generate...": fills a time range of a plot's curve with the nodes of
// a smoothed random walk (generated gusts). While the dialog is open the plot
// shows the curve as it would become, the curve as it is drawn pale behind
// it; the curve itself and its history stay untouched until OK, which
// replaces the range's nodes as one undo step. Cancel leaves everything as
// it was.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "curve/Curve.h"
#include "curve/GustGenerator.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quellora {

class CurveSelection;
class Plot;

// Where a range Generate offers comes from.
enum class GenerateSpan { Selection, LoopRegion, Visible };

struct GenerateRange {
  GenerateSpan span = GenerateSpan::Visible;
  double start = 0.0;
  double end = 0.0;
};

// A loop region's start and end, when one is set.
using LoopSpan = std::optional<std::pair<double, double>>;

// What a generation works on: the plot and its curve, the time range and
// where it came from, the other ranges it may take instead, and the values
// the curve may take.
struct GenerateTarget {
  Plot* plot = nullptr;
  Curve* curve = nullptr;
  double start = 0.0;
  double end = 0.0;
  bool fromSelection = false;        // the span of the selected nodes
  std::vector<GenerateRange> ranges; // the choices, the one taken first
  ValueLimits limits;
  QString unit; // of the curve's values: "dB", "Hz", "%"
};

// The ranges Generate offers on plot, the first of them taken: the span of
// its curve's selected nodes when two or more are selected, the loop region
// when one is set, and the plot's visible time range.
void chooseGenerateRange(const Plot& plot, const LoopSpan& loop, GenerateTarget& target);
// Takes the range as the target's.
void takeGenerateRange(const GenerateRange& range, GenerateTarget& target);

class GenerateDialog : public QDialog {
  Q_OBJECT
public:
  // Starts the preview on target's plot at once.
  GenerateDialog(const GenerateTarget& target, const GustParams& params, QWidget* parent = nullptr);
  ~GenerateDialog() override;

  GustParams params() const;
  // The nodes the present parameters make.
  const std::vector<CurveNode>& generated() const { return m_generated; }
  // The curve as OK would leave it, shown by the plot while the dialog is open.
  const Curve& preview() const { return m_preview; }

  QDoubleSpinBox* rateBox() const { return m_rate; }
  QDoubleSpinBox* depthBox() const { return m_depth; }
  QDoubleSpinBox* smoothnessBox() const { return m_smoothness; }
  QDoubleSpinBox* pullBox() const { return m_pull; }
  QSpinBox* seedBox() const { return m_seed; }
  QPushButton* newSeedButton() const { return m_newSeed; }
  QLabel* rangeLabel() const { return m_rangeLabel; }
  // The ranges offered: "Selected nodes", "Loop region", "Visible part".
  QComboBox* rangeBox() const { return m_rangeBox; }
  // Enabled while the parameters make nodes.
  QPushButton* okButton() const { return m_ok; }

  void done(int result) override;

signals:
  // OK replaced the range's nodes; the plot has reported the change.
  void applied();

private:
  void buildForm(const GustParams& params);
  void chooseRange(int index);
  void showRange();
  void regenerate();
  void startPreview();
  // Gives the plot its curve back; false when the plot no longer shows the
  // preview (it or its curve went while the dialog was open).
  bool endPreview();
  void apply();
  // The plot's editor's selection of Curve; null without such an editor.
  CurveSelection* selectionOf(const Curve& curve) const;
  void keepSpanSelected(CurveSelection* selection) const;

  GenerateTarget m_target;
  QPointer<Plot> m_plot;
  std::vector<Curve*> m_backCurves; // the plot's own pale curves
  bool m_previewing = false;
  Curve m_preview;
  std::vector<CurveNode> m_generated;
  QDoubleSpinBox* m_rate = nullptr;
  QDoubleSpinBox* m_depth = nullptr;
  QDoubleSpinBox* m_smoothness = nullptr;
  QDoubleSpinBox* m_pull = nullptr;
  QSpinBox* m_seed = nullptr;
  QPushButton* m_newSeed = nullptr;
  QPushButton* m_ok = nullptr;
  QLabel* m_rangeLabel = nullptr;
  QComboBox* m_rangeBox = nullptr;
  QLabel* m_countLabel = nullptr;
};

} // namespace quellora
