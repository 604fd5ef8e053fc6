// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GenerateDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "curve/CurveSelection.h"
#include "curve/TimeText.h"
#include "curve/Undo.h"
#include "plot/CurveEdit.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// Lets the user tune a random walk while the plot previews it, by pointing the plot at a scratch
// curve in place of its own. chooseGenerateRange fills the target's ranges before the dialog is
// built; the constructor then makes the form, swaps the preview in and generates once. Later
// changes of a number, the seed or the range come back to regenerate(), which rebuilds the scratch
// curve from the untouched one. done() swaps the real curve back first and, on OK, writes the
// nodes last previewed into it, without drawing new ones.
constexpr double MinRate = 0.05; // one change in 20 s

QDoubleSpinBox* numberBox(double lowest, double highest, int decimals, double step, double value,
                          QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(lowest, highest);
  // Set before the value, because the box rounds a value to the decimals it has at that moment:
  // 0.126 would become 0.13 at the default two.
  box->setDecimals(decimals);
  box->setSingleStep(step);
  box->setValue(value);
  // Typed digits are reported only once the entry is finished, so typing 12 does not generate for
  // 1 first.
  box->setKeyboardTracking(false);
  return box;
}

QString timeText(double seconds) {
  return QString::fromStdString(formatTime(seconds));
}

int nodesInRange(const Curve& curve, double start, double end) {
  int count = 0;
  for (int i = 0; i < curve.count(); ++i)
    if (curve.nodes(i).x >= start && curve.nodes(i).x <= end)
      ++count;
  return count;
}

// Copies nodes only; the name and colour of the target curve are left to the caller.
void copyNodes(const Curve& from, Curve& to) {
  to.clear();
  to.reserveNodes(from.count());
  for (int i = 0; i < from.count(); ++i)
    to.addNode(from.nodes(i));
}

// Adds to what is already selected, both ends included; nothing is deselected here.
void selectSpan(CurveSelection& selection, double start, double end) {
  const Curve& curve = selection.curve();
  for (int i = 0; i < curve.count(); ++i)
    if (curve.nodes(i).x >= start && curve.nodes(i).x <= end)
      selection.select(i);
}

QString rangeName(GenerateSpan span) {
  switch (span) {
  case GenerateSpan::Selection:
    return "Selected nodes";
  case GenerateSpan::LoopRegion:
    return "Loop region";
  case GenerateSpan::Visible:
    break;
  }
  return "Visible part";
}

QString rangeWhere(GenerateSpan span) {
  switch (span) {
  case GenerateSpan::Selection:
    return "the span of the selected nodes";
  case GenerateSpan::LoopRegion:
    return "the loop region (select two or more nodes to choose another span)";
  case GenerateSpan::Visible:
    break;
  }
  return "the visible part of the plot (select two or more nodes to choose a span)";
}

} // namespace

void chooseGenerateRange(const Plot& plot, const LoopSpan& loop, GenerateTarget& target) {
  target.ranges.clear();
  const CurveSelection* selection = plot.curve ? plot.editView().selection : nullptr;
  if (selection != nullptr && selection->count() >= 2) {
    // Nodes at 4, 1.5 and 2 give 1.5 to 4, whatever order the indices come in. The flag makes the
    // first node set both bounds; starting from 0.0 instead would stretch that span to 0 to 4.
    double first = 0.0, last = 0.0;
    bool any = false;
    for (const int i : selection->indices()) {
      const CurveNode& node = plot.curve->nodes(i);
      first = any ? std::min(first, node.x) : node.x;
      last = any ? std::max(last, node.x) : node.x;
      any = true;
    }
    target.ranges.push_back({GenerateSpan::Selection, first, last});
  }
  // A loop region of no length, or with its ends reversed, is not offered.
  if (loop && loop->first < loop->second)
    target.ranges.push_back({GenerateSpan::LoopRegion, loop->first, loop->second});
  // Nothing before 0 s is ever heard.
  target.ranges.push_back(
      {GenerateSpan::Visible, std::max(plot.timeAxis().pos(), 0.0), plot.timeAxis().max()});
  // The list is never empty here, as the visible range is added unconditionally; it is taken only
  // when neither of the others applies.
  takeGenerateRange(target.ranges.front(), target);
}

// Leaves target.ranges alone, so range may refer to an element of that list, as it does for both
// callers.
void takeGenerateRange(const GenerateRange& range, GenerateTarget& target) {
  target.start = range.start;
  target.end = range.end;
  target.fromSelection = range.span == GenerateSpan::Selection;
}

GenerateDialog::GenerateDialog(const GenerateTarget& target, const GustParams& params,
                               QWidget* parent)
    : QDialog(parent), m_target(target), m_plot(target.plot) {
  setWindowTitle(QString::fromUtf8("Generate Gusts"));
  if (target.curve != nullptr) {
    m_preview.name = target.curve->name;
    m_preview.color = target.curve->color;
  }
  // The order matters: regenerate() reads the boxes the form creates and returns early unless the
  // preview is in place.
  buildForm(params);
  startPreview();
  regenerate();
}

// Covers destruction without done(): the plot would otherwise keep a pointer to m_preview, which
// dies with the dialog. After done() this does nothing.
GenerateDialog::~GenerateDialog() {
  endPreview();
}

void GenerateDialog::buildForm(const GustParams& params) {
  const QString unit = m_target.unit.isEmpty() ? QString() : " " + m_target.unit;
  const double span = std::max(m_target.limits.highest - m_target.limits.lowest, 0.0);
  m_rate = numberBox(MinRate, MaxGustRate, 2, 0.5, params.rate, this);
  m_rate->setSuffix(" per second");
  // The step is a hundredth of the span, but at least the smallest change three decimals can show:
  // a span of 60 steps by 0.6, one of 0.05 by 0.001.
  m_depth = numberBox(0.0, span, 3, std::max(span / 100.0, 0.001), params.depth, this);
  m_depth->setSuffix(unit);
  m_smoothness = numberBox(0.0, 1.0, 2, 0.1, params.smoothness, this);
  m_pull = numberBox(0.0, 1.0, 2, 0.1, params.pull, this);
  m_seed = new QSpinBox(this);
  m_seed->setRange(0, INT_MAX);
  // The box holds an int, so a larger seed is capped before the cast: 5000000000 becomes
  // 2147483647.
  m_seed->setValue(static_cast<int>(std::min<std::uint64_t>(params.seed, INT_MAX)));
  m_seed->setKeyboardTracking(false);
  m_newSeed = new QPushButton("New Seed", this);
  // Keeps Enter in a field from pressing this button, as push buttons in a dialog are
  // auto-default.
  m_newSeed->setAutoDefault(false);

  m_rangeBox = new QComboBox(this);
  // Items follow the order of the ranges, so a box index is also an index into m_target.ranges,
  // and the first item, current at the start, is the range already taken.
  for (const GenerateRange& range : m_target.ranges)
    m_rangeBox->addItem(rangeName(range.span));
  m_rangeLabel = new QLabel(this);
  m_rangeLabel->setWordWrap(true);
  showRange();
  m_countLabel = new QLabel(this);

  auto* seedRow = new QHBoxLayout;
  seedRow->addWidget(m_seed, 1);
  seedRow->addWidget(m_newSeed);
  auto* form = new QFormLayout;
  form->addRow("Curve:", new QLabel(m_target.plot ? m_target.plot->caption() : QString(), this));
  form->addRow("R&ange:", m_rangeBox);
  form->addRow(QString(), m_rangeLabel);
  form->addRow("&Rate:", m_rate);
  form->addRow("&Depth:", m_depth);
  form->addRow("&Smoothness:", m_smoothness);
  form->addRow("&Pull to curve:", m_pull);
  auto* seedLabel = new QLabel("S&eed:", this);
  seedLabel->setBuddy(m_seed);
  form->addRow(seedLabel, seedRow);
  form->addRow(QString(), m_countLabel);
  m_smoothness->setToolTip("0: corners; 1: smooth tangents");
  m_pull->setToolTip("0: a free walk around the value at the start; 1: held to the curve");
  m_depth->setToolTip("How far the walk departs from where it is pulled");

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // Connected after the boxes have their values, so filling the form triggers no generation.
  for (QDoubleSpinBox* box : {m_rate, m_depth, m_smoothness, m_pull})
    connect(box, &QDoubleSpinBox::valueChanged, this, &GenerateDialog::regenerate);
  connect(m_seed, &QSpinBox::valueChanged, this, &GenerateDialog::regenerate);
  connect(m_rangeBox, &QComboBox::currentIndexChanged, this, &GenerateDialog::chooseRange);
  connect(m_newSeed, &QPushButton::clicked, this, [this] {
    // Gives 0 to INT_MAX - 1, inside the box's range; the box's own change signal then
    // regenerates.
    m_seed->setValue(static_cast<int>(QRandomGenerator::global()->bounded(INT_MAX)));
  });
}

// The box reports -1 when it has no current item, which is ignored.
void GenerateDialog::chooseRange(int index) {
  if (index < 0 || index >= static_cast<int>(m_target.ranges.size()))
    return;
  takeGenerateRange(m_target.ranges[index], m_target);
  showRange();
  regenerate();
}

void GenerateDialog::showRange() {
  const int index = m_rangeBox->currentIndex();
  const GenerateSpan span = index >= 0 ? m_target.ranges[index].span : GenerateSpan::Visible;
  m_rangeLabel->setText(
      QString("From %1 to %2: %3.")
          .arg(timeText(m_target.start), timeText(m_target.end), rangeWhere(span)));
}

GustParams GenerateDialog::params() const {
  GustParams p;
  p.rate = m_rate->value();
  p.depth = m_depth->value();
  p.smoothness = m_smoothness->value();
  p.pull = m_pull->value();
  p.seed = static_cast<std::uint64_t>(m_seed->value());
  return p;
}

// When the plot no longer shows the target's curve, no preview starts, and OK then changes
// nothing.
void GenerateDialog::startPreview() {
  if (!m_plot || m_plot->curve != m_target.curve || m_target.curve == nullptr)
    return;
  // Saved before the real curve joins the pale ones, so that endPreview() can restore the list
  // without it.
  m_backCurves = m_plot->backCurves;
  m_plot->backCurves.push_back(m_target.curve);
  m_plot->curve = &m_preview;
  m_previewing = true;
}

bool GenerateDialog::endPreview() {
  if (!m_previewing)
    return false;
  // Cleared first, so a second call, as from the destructor after done(), returns false and leaves
  // the plot alone.
  m_previewing = false;
  if (!m_plot || m_plot->curve != &m_preview)
    return false;
  m_plot->curve = m_target.curve;
  m_plot->backCurves = m_backCurves;
  m_plot->invalidate();
  return true;
}

void GenerateDialog::regenerate() {
  // The curve is read only while the plot still shows its preview.
  if (!m_previewing || !m_plot || m_plot->curve != &m_preview)
    return;
  const Curve& curve = *m_target.curve;
  // Generated from the real curve, not the preview, so successive changes do not pile up on each
  // other.
  m_generated = generateGusts(m_target.start, m_target.end, curve, params(), m_target.limits);
  copyNodes(curve, m_preview);
  CurveSelection* shown = selectionOf(m_preview);
  if (shown != nullptr) {
    // The preview's nodes are copies: they show the curve's selection.
    shown->clear();
    // Must precede the replacement below: the indices match only while the preview holds the same
    // nodes in the same order as the curve.
    for (const int i : selectionOf(curve)->indices())
      shown->select(i);
  }
  replaceNodesInRange(m_preview, m_target.start, m_target.end, m_generated);
  keepSpanSelected(shown);
  // Counts the replaced nodes in the real curve, since the preview's have already been exchanged.
  m_countLabel->setText(QString("%1 new nodes replace %2.")
                            .arg(m_generated.size())
                            .arg(nodesInRange(curve, m_target.start, m_target.end)));
  m_ok->setEnabled(!m_generated.empty());
  m_plot->invalidate();
}

// Also null once the plot is gone; callers check or have already established that the editor
// exists.
CurveSelection* GenerateDialog::selectionOf(const Curve& curve) const {
  auto* edit = m_plot ? dynamic_cast<CurveEdit*>(m_plot->editor()) : nullptr;
  return edit != nullptr ? &edit->selectionOf(curve) : nullptr;
}

void GenerateDialog::keepSpanSelected(CurveSelection* selection) const {
  // A span chosen by selection stays selected, so that another Generate
  // takes the same span.
  if (selection != nullptr && m_target.fromSelection)
    selectSpan(*selection, m_target.start, m_target.end);
}

// Both OK and Cancel arrive here. The preview ends before apply(), so listeners to the change find
// the real curve in the plot, and a false result means there is no plot or curve to write to.
void GenerateDialog::done(int result) {
  const bool shown = endPreview();
  if (result == QDialog::Accepted && shown && !m_generated.empty())
    apply();
  QDialog::done(result);
}

// Relies on endPreview() having returned true, which is why the plot and curve are used unchecked.
void GenerateDialog::apply() {
  Plot* plot = m_plot;
  Curve& curve = *m_target.curve;
  replaceNodesInRange(curve, m_target.start, m_target.end, m_generated);
  if (curve.undoManager != nullptr)
    curve.undoManager->endStep();
  keepSpanSelected(selectionOf(curve));
  // The indices of the nodes the editing showed have moved.
  if (auto* edit = dynamic_cast<CurveEdit*>(plot->editor()))
    edit->setActiveNode(-2);
  plot->invalidate();
  emit plot->curveChanged(&curve);
  emit applied();
}

} // namespace quellora
