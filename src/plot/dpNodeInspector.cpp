/*
 * Turns typed text into changes of one or more curve nodes, in two halves. The dialog shows a
 * node's values as text, parses the fields whose text has changed into a TdNodeEdit and hands that
 * to the OnApply callback, whose returned text is shown as an error unless it is empty.
 * ApplyNodeEdit carries out such an edit on the selected nodes and the active one. It works out
 * and checks every result before writing the first, so a refused edit leaves the curve as it was.
 */
#include "plot/dpNodeInspector.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "curve/Curve.h"
#include "plot/dpPlot.h"

namespace quellora {

bool TdNodeEdit::Empty() const {
  return !Time && !Value && !InTime && !InValue && !OutTime && !OutValue;
}

// The indices come out ascending and without duplicates. The active node counts even when it is
// not selected, and a negative Active matches no node.
std::vector<int> NodeEditTargets(const TdPlot& Plot, int Active) {
  std::vector<int> Targets;
  if (!Plot.curve)
    return Targets;
  const Curve& C = *Plot.curve;
  for (int I = 0; I < C.count(); ++I)
    if (C.nodes(I).selected || I == Active)
      Targets.push_back(I);
  return Targets;
}

namespace {

// A node as the edit leaves it; the handles as lengths and rises.
struct TdEditedNode {
  double X = 0, Y = 0;
  double InLength = 0, InRise = 0;
  double OutLength = 0, OutRise = 0;
};

double Applied(const std::optional<TypedChange>& Change, double Old) {
  return Change ? Change->appliedTo(Old) : Old;
}

// The isfinite test is needed beside the limit because a NaN compares false with any bound and
// would pass it.
bool Finite(const TdEditedNode& E) {
  for (const double V : {E.X, E.Y, E.InLength, E.InRise, E.OutLength, E.OutRise})
    if (!std::isfinite(V) || std::fabs(V) > MaxTypedMagnitude)
      return false;
  return true;
}

// The incoming handle's time offset is negated into a length: with xIn at -0.2, a typed +0.1 gives
// 0.3, and the handle then ends 0.3 before the node.
TdEditedNode Edited(const CurveNode& N, const TdNodeEdit& Edit) {
  TdEditedNode E;
  E.X = Applied(Edit.Time, N.x);
  E.Y = Applied(Edit.Value, N.y);
  // A handle is never shorter than nothing.
  E.InLength = std::max(Applied(Edit.InTime, -N.xIn), 0.0);
  E.InRise = Applied(Edit.InValue, N.yIn);
  E.OutLength = std::max(Applied(Edit.OutTime, N.xOut), 0.0);
  E.OutRise = Applied(Edit.OutValue, N.yOut);
  return E;
}

// Puts the nodes back in time order by recorded exchanges (a stable
// insertion sort); Active follows its node.
void RestoreTimeOrder(Curve& C, int& Active) {
  // Times 5, 1, 3 with Active 0 become 1, 5, 3 (Active 1), then 1, 3, 5 (Active 2). Neighbours out
  // of order by no more than TimeTolerance stay as they are.
  for (int I = 1; I < C.count(); ++I)
    for (int J = I; J > 0 && C.nodes(J - 1).x - Curve::TimeTolerance > C.nodes(J).x; --J) {
      C.exchangeNodes(J - 1, J);
      if (Active == J)
        Active = J - 1;
      else if (Active == J - 1)
        Active = J;
    }
}

} // namespace

std::string ApplyNodeEdit(TdPlot& Plot, int& Active, const TdNodeEdit& Edit) {
  if (!Plot.curve)
    return "There is no curve to change.";
  Curve& C = *Plot.curve;
  const std::vector<int> Targets = NodeEditTargets(Plot, Active);
  if (Targets.empty())
    return "There is no node to change.";
  if (Edit.Empty())
    return {};
  // Results runs parallel to Targets and is filled completely before any node is touched; the
  // early return below relies on that.
  std::vector<TdEditedNode> Results;
  for (const int I : Targets) {
    Results.push_back(Edited(C.nodes(I), Edit));
    if (!Finite(Results.back()))
      return "The change takes node " + std::to_string(I) + " out of range; nothing was changed.";
  }

  const bool InTyped = Edit.InTime || Edit.InValue;
  const bool OutTyped = Edit.OutTime || Edit.OutValue;
  const double TimeScale = Plot.TimeAxis().Scale();
  // Held until the function returns, so it spans the reordering as well as the node writes.
  const auto Lock = Plot.LockRender();
  for (std::size_t K = 0; K < Targets.size(); ++K) {
    const int I = Targets[K];
    const TdEditedNode& E = Results[K];
    C.beginNodeChange(I);
    CurveNode& N = C.nodes(I);
    // The position is written first because the handle ends below are absolute points measured
    // from the new N.x and N.y.
    N.x = E.X;
    N.y = E.Y;
    // As a handle dragged to that end: a smooth node turns its other handle.
    const double Aspect = TimeScale / Plot.ValueAxis().ScaleAt(N.y);
    // A side with nothing typed is not moved here. When both are typed the outgoing one goes last.
    if (InTyped)
      C.moveNodePart(I, NodeSide::In, N.x - E.InLength, N.y + E.InRise, true, false, Aspect);
    if (OutTyped)
      C.moveNodePart(I, NodeSide::Out, N.x + E.OutLength, N.y + E.OutRise, true, false, Aspect);
    C.endNodeChange(I);
  }
  // Sorting waits until the loop is done, since Targets holds indices that an exchange would make
  // stale. Only a typed time can upset the order.
  if (Edit.Time)
    RestoreTimeOrder(C, Active);
  return {};
}

// --- The dialog ----------------------------------------------------------------

namespace {

// Even positions are times and odd ones values. The grid, Load and ReadFields depend on this same
// order.
const char* const FieldNames[TdNodeInspector::nf_Count] = {
    "timeField", "valueField", "inTimeField", "inValueField", "outTimeField", "outValueField"};

} // namespace

TdNodeInspector::TdNodeInspector(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Node");
  setObjectName("nodeInspector");
  for (int F = 0; F < nf_Count; ++F) {
    FFields[F] = new QLineEdit(this);
    FFields[F]->setObjectName(FieldNames[F]);
  }
  FNodeLabel = new QLabel(this);
  FMessage = new QLabel(this);
  FMessage->setObjectName("messageLabel");
  FMessage->setWordWrap(true);
  auto* Hint = new QLabel("A sign changes by the amount (+3 dB, -50 Hz, +0.1 s); "
                          "\"=\" sets a signed value (=-12 dB).",
                          this);
  Hint->setWordWrap(true);

  auto* Grid = new QGridLayout;
  Grid->addWidget(new QLabel("Time", this), 0, 1);
  Grid->addWidget(new QLabel("Value", this), 0, 2);
  const char* const Rows[] = {"Node", "Incoming handle", "Outgoing handle"};
  for (int R = 0; R < 3; ++R) {
    Grid->addWidget(new QLabel(Rows[R], this), R + 1, 0);
    Grid->addWidget(FFields[2 * R], R + 1, 1);
    Grid->addWidget(FFields[2 * R + 1], R + 1, 2);
  }

  auto* Buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
  // OK closes the dialog only when Apply succeeds, so a rejected entry stays open for correction.
  // Cancel just closes and does not take back what the Apply button has already done.
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Apply())
      accept();
  });
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(Buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          [this] { Apply(); });

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FNodeLabel);
  Layout->addLayout(Grid);
  Layout->addWidget(Hint);
  Layout->addWidget(FMessage);
  Layout->addWidget(Buttons);
}

void TdNodeInspector::Load(const CurveNode& Node, int Index, int Count, const std::string& Unit) {
  FUnit = Unit;
  FCount = Count;
  const std::string Texts[nf_Count] = {formatTimeText(Node.x),    formatValueText(Node.y, Unit),
                                       formatTimeText(-Node.xIn), formatValueText(Node.yIn, Unit),
                                       formatTimeText(Node.xOut), formatValueText(Node.yOut, Unit)};
  for (int F = 0; F < nf_Count; ++F) {
    // The text as shown is kept as the baseline that ReadFields compares with.
    FShown[F] = QString::fromStdString(Texts[F]);
    FFields[F]->setText(FShown[F]);
  }
  FNodeLabel->setText(QString("Node %1").arg(Index));
  ShowCount();
}

void TdNodeInspector::ShowCount() {
  FMessage->setStyleSheet(QString());
  FMessage->setText(FCount > 1 ? QString("A change applies to all %1 selected nodes.").arg(FCount)
                               : QString());
}

void TdNodeInspector::ShowError(const std::string& Text) {
  FMessage->setStyleSheet("color: #c00000;");
  FMessage->setText(QString::fromStdString(Text));
}

// An untouched field yields no change. Otherwise its displayed text would be parsed back as a
// value and given to every target node. On failure Edit may be partly filled, and Apply drops it.
bool TdNodeInspector::ReadFields(TdNodeEdit& Edit, std::string& Error) const {
  std::optional<TypedChange>* Targets[nf_Count] = {&Edit.Time,    &Edit.Value,   &Edit.InTime,
                                                   &Edit.InValue, &Edit.OutTime, &Edit.OutValue};
  for (int F = 0; F < nf_Count; ++F) {
    const QString Text = FFields[F]->text();
    if (Text.trimmed() == FShown[F].trimmed())
      continue;
    const std::string Typed = Text.toStdString();
    TypedChange Change;
    const bool IsTime = F % 2 == 0;
    if (!(IsTime ? parseTimeText(Typed, Change, Error)
                 : parseValueText(Typed, FUnit, Change, Error)))
      return false;
    *Targets[F] = Change;
  }
  return true;
}

bool TdNodeInspector::Apply() {
  TdNodeEdit Edit;
  std::string Error;
  if (!ReadFields(Edit, Error)) {
    ShowError(Error);
    return false;
  }
  // Without a callback, an edit that parses counts as applied. The fields are not reloaded here,
  // so a typed "+3 dB" still counts as a change on the next call unless Load has run in between.
  if (OnApply)
    Error = OnApply(Edit);
  if (!Error.empty()) {
    ShowError(Error);
    return false;
  }
  return true;
}

} // namespace quellora
