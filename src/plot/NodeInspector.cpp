// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/NodeInspector.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "curve/Curve.h"
#include "curve/CurveSelection.h"
#include "plot/Plot.h"

namespace quellora {

// Turns typed field texts into changes of curve nodes. The dialog remembers the text it showed,
// reads back the fields that differ and hands the resulting edit to its target; a separate
// function applies such an edit to a plot's curve. That function computes every result before it
// writes the first one, then records each node's change and restores time order if times were
// edited. Errors travel back as texts, an empty one meaning success, and the dialog shows them in
// its message line.
bool NodeEdit::empty() const {
  return !time && !value && !inTime && !inValue && !outTime && !outValue;
}

// Walking the indices once gives ascending order and lists an active node that is also selected
// only once. An active index outside the curve, such as -1, simply adds nothing.
std::vector<int> nodeEditTargets(const Plot& plot, int active) {
  std::vector<int> targets;
  if (!plot.curve)
    return targets;
  const CurveSelection* selection = plot.editView().selection;
  for (int i = 0; i < plot.curve->count(); ++i)
    if (i == active || (selection != nullptr && selection->isSelected(i)))
      targets.push_back(i);
  return targets;
}

namespace {

// A node as the edit leaves it; the handles as lengths and rises.
struct EditedNode {
  double x = 0, y = 0;
  double inLength = 0, inRise = 0;
  double outLength = 0, outRise = 0;
};

double applied(const std::optional<TypedChange>& change, double old) {
  return change ? change->appliedTo(old) : old;
}

// The magnitude limit holds for both signs and for the handles as well as the node. NaN needs the
// separate test, as its comparison with the limit would be false.
bool finite(const EditedNode& e) {
  for (const double v : {e.x, e.y, e.inLength, e.inRise, e.outLength, e.outRise})
    if (!std::isfinite(v) || std::fabs(v) > MaxTypedMagnitude)
      return false;
  return true;
}

// The incoming handle is stored as an offset back in time, so its sign is turned to get a length:
// xIn = -0.2 is 0.2, and a typed change of +0.1 makes it 0.3. A change of -0.5 would give -0.3 and
// is held at 0. Rises keep their sign.
EditedNode edited(const CurveNode& n, const NodeEdit& edit) {
  EditedNode e;
  e.x = applied(edit.time, n.x);
  e.y = applied(edit.value, n.y);
  // A handle is never shorter than nothing.
  e.inLength = std::max(applied(edit.inTime, -n.xIn), 0.0);
  e.inRise = applied(edit.inValue, n.yIn);
  e.outLength = std::max(applied(edit.outTime, n.xOut), 0.0);
  e.outRise = applied(edit.outValue, n.yOut);
  return e;
}

// Puts the nodes back in time order by recorded exchanges (a stable
// insertion sort); Active follows its node.
void restoreTimeOrder(Curve& c, int& active) {
  // Nodes are exchanged only when the left one is later by more than the tolerance, so nodes at
  // practically equal times keep their order. With times 1, 5, 3 the node at 3 passes the one at 5
  // and stops at 1. Active must follow in both directions, since its node can be either half of an
  // exchange.
  for (int i = 1; i < c.count(); ++i)
    for (int j = i; j > 0 && c.nodes(j - 1).x - Curve::TimeTolerance > c.nodes(j).x; --j) {
      c.exchangeNodes(j - 1, j);
      if (active == j)
        active = j - 1;
      else if (active == j - 1)
        active = j;
    }
}

} // namespace

std::string applyNodeEdit(Plot& plot, int& active, const NodeEdit& edit) {
  if (!plot.curve)
    return "There is no curve to change.";
  Curve& c = *plot.curve;
  const std::vector<int> targets = nodeEditTargets(plot, active);
  if (targets.empty())
    return "There is no node to change.";
  if (edit.empty())
    return {};
  // All results are computed and checked before the curve is touched; a failure at the last target
  // therefore leaves the earlier ones unchanged too.
  std::vector<EditedNode> results;
  for (const int i : targets) {
    results.push_back(edited(c.nodes(i), edit));
    if (!finite(results.back()))
      return "The change takes node " + std::to_string(i) + " out of range; nothing was changed.";
  }

  // Typing either half of a handle moves its end; the half left alone keeps the length or rise
  // read before the edit. A side without typed changes is not moved here by itself.
  const bool inTyped = edit.inTime || edit.inValue;
  const bool outTyped = edit.outTime || edit.outValue;
  // One time scale serves all targets, while the value scale is taken for each node at its new
  // value, as it can differ along the axis.
  const double timeScale = plot.timeAxis().scale();
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const int i = targets[k];
    const EditedNode& e = results[k];
    // The change is opened before the first write to the node and closed after its handles are
    // done, so that position and handles belong to the same record.
    c.beginNodeChange(i);
    CurveNode& n = c.nodes(i);
    // The position comes first because the handle ends below are measured from it: a node moved to
    // 2 with an incoming length of 0.3 gets that end at 1.7.
    n.x = e.x;
    n.y = e.y;
    // As a handle dragged to that end: a smooth node turns its other handle.
    const double aspect = timeScale / plot.valueAxis().scaleAt(n.y);
    if (inTyped)
      c.moveNodePart(i, NodeSide::In, n.x - e.inLength, n.y + e.inRise, true, false, aspect);
    if (outTyped)
      c.moveNodePart(i, NodeSide::Out, n.x + e.outLength, n.y + e.outRise, true, false, aspect);
    c.endNodeChange(i);
  }
  // Sorting waits until all targets are written, because an exchange inside the loop would make
  // the remaining indices point at other nodes. Edits of values or handles alone cannot upset the
  // order.
  if (edit.time)
    restoreTimeOrder(c, active);
  return {};
}

// --- The dialog ----------------------------------------------------------------

namespace {

// In the order of the Field enumerators, which index this table.
const char* const FieldNames[NodeInspector::Count] = {
    "timeField", "valueField", "inTimeField", "inValueField", "outTimeField", "outValueField"};

} // namespace

NodeInspector::NodeInspector(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Node");
  setObjectName("nodeInspector");
  for (int f = 0; f < Field::Count; ++f) {
    m_fields[f] = new QLineEdit(this);
    m_fields[f]->setObjectName(FieldNames[f]);
  }
  m_nodeLabel = new QLabel(this);
  m_message = new QLabel(this);
  m_message->setObjectName("messageLabel");
  m_message->setWordWrap(true);
  auto* hint = new QLabel("A sign changes by the amount (+3 dB, -50 Hz, +0.1 s); "
                          "\"=\" sets a signed value (=-12 dB).",
                          this);
  hint->setWordWrap(true);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Time", this), 0, 1);
  grid->addWidget(new QLabel("Value", this), 0, 2);
  const char* const rows[] = {"Node", "Incoming handle", "Outgoing handle"};
  // Each row takes a time field and the value field after it: row 1 gets fields 2 and 3, InTime
  // and InValue.
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(rows[r], this), r + 1, 0);
    grid->addWidget(m_fields[2 * r], r + 1, 1);
    grid->addWidget(m_fields[2 * r + 1], r + 1, 2);
  }

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
  // OK closes the dialog only when the edit succeeded, so that a rejected text stays open for
  // correction. Apply runs the same step and leaves the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (apply())
      accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          [this] { apply(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_nodeLabel);
  layout->addLayout(grid);
  layout->addWidget(hint);
  layout->addWidget(m_message);
  layout->addWidget(buttons);
}

void NodeInspector::load(const CurveNode& node, int index, int count, const std::string& unit) {
  m_unit = unit;
  m_count = count;
  const std::string texts[Field::Count] = {
      formatTimeText(node.x),    formatValueText(node.y, unit),
      formatTimeText(-node.xIn), formatValueText(node.yIn, unit),
      formatTimeText(node.xOut), formatValueText(node.yOut, unit)};
  // The shown text is kept as the reference that readFields compares with, so both must be set
  // together.
  for (int f = 0; f < Field::Count; ++f) {
    m_shown[f] = QString::fromStdString(texts[f]);
    m_fields[f]->setText(m_shown[f]);
  }
  m_nodeLabel->setText(QString("Node %1").arg(index));
  showCount();
}

// Clears the error colour as well, which would otherwise stay on the count.
void NodeInspector::showCount() {
  m_message->setStyleSheet(QString());
  m_message->setText(
      m_count > 1 ? QString("A change applies to all %1 selected nodes.").arg(m_count) : QString());
}

void NodeInspector::showError(const std::string& text) {
  m_message->setStyleSheet("color: #c00000;");
  m_message->setText(QString::fromStdString(text));
}

// Texts are compared, not numbers, so a field left alone cannot write a rounded display back to
// the node; added outer spaces count as no change. On failure Edit may already hold the fields
// before the bad one, and apply discards it.
bool NodeInspector::readFields(NodeEdit& edit, std::string& error) const {
  std::optional<TypedChange>* targets[Field::Count] = {
      &edit.time, &edit.value, &edit.inTime, &edit.inValue, &edit.outTime, &edit.outValue};
  for (int f = 0; f < Field::Count; ++f) {
    const QString text = m_fields[f]->text();
    if (text.trimmed() == m_shown[f].trimmed())
      continue;
    const std::string typed = text.toStdString();
    TypedChange change;
    // Fields alternate between time and value, so the even ones are times.
    const bool isTime = f % 2 == 0;
    if (!(isTime ? parseTimeText(typed, change, error)
                 : parseValueText(typed, m_unit, change, error)))
      return false;
    *targets[f] = change;
  }
  return true;
}

bool NodeInspector::apply() {
  NodeEdit edit;
  std::string error;
  if (!readFields(edit, error)) {
    showError(error);
    return false;
  }
  // With no target the error stays as reading left it.
  if (m_target)
    error = m_target->applyInspector(edit);
  if (!error.empty()) {
    showError(error);
    return false;
  }
  return true;
}

} // namespace quellora
