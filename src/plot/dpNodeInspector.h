#pragma once
// The node inspector: time, value and the two handles of a plot's active node
// as text, typed in with units and applied to every selected node as one
// undo step. A number typed with a sign changes each node by that amount
// ("+3 dB"); one without a sign (or after "=") is the new value of each.

#include <QDialog>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "curve/NodeValueText.h"

class QLabel;
class QLineEdit;

namespace quellora {

class TdPlot;
struct CurveNode;

// The changes of one apply; a field left as it was shown has none.
struct TdNodeEdit {
  std::optional<TypedChange> Time;
  std::optional<TypedChange> Value;
  // A handle's time is its length in time (back in time for the incoming
  // one), its value the rise from the node to the handle's end.
  std::optional<TypedChange> InTime;
  std::optional<TypedChange> InValue;
  std::optional<TypedChange> OutTime;
  std::optional<TypedChange> OutValue;

  bool Empty() const;
};

// The nodes an edit of Plot's curve changes: the selected ones and the
// active node Active, in index order.
std::vector<int> NodeEditTargets(const TdPlot& Plot, int Active);

// Applies Edit to NodeEditTargets under the plot's render lock, then puts
// the nodes back in time order; Active follows its node. Every change goes
// to the curve's undo manager; the step is left open for the caller to
// close. Returns the reason when nothing could be changed (a result out of
// range, no node), and an empty text on success.
std::string ApplyNodeEdit(TdPlot& Plot, int& Active, const TdNodeEdit& Edit);

class TdNodeInspector : public QDialog {
  Q_OBJECT
public:
  enum TdField { nf_Time, nf_Value, nf_InTime, nf_InValue, nf_OutTime, nf_OutValue, nf_Count };

  explicit TdNodeInspector(QWidget* Parent);

  // Shows Node (index Index of its curve) in the fields; Count nodes take a
  // typed change. Unit is the unit of the curve's values.
  void Load(const CurveNode& Node, int Index, int Count, const std::string& Unit);
  // The fields whose text differs from what Load showed, read into Edit;
  // false with the message of the first field that does not read.
  bool ReadFields(TdNodeEdit& Edit, std::string& Error) const;
  // Reads the fields and hands them to OnApply; a reading error or the
  // error OnApply returns is shown and nothing changes. True on success.
  bool Apply();

  // Makes the change; returns an error text, empty on success.
  std::function<std::string(const TdNodeEdit&)> OnApply;

  QLineEdit* Field(TdField F) const { return FFields[F]; }
  // The line above the buttons: the count of nodes changed, or the last error.
  QLabel* MessageLabel() const { return FMessage; }
  QLabel* NodeLabel() const { return FNodeLabel; }

private:
  void ShowError(const std::string& Text);
  void ShowCount();

  std::array<QLineEdit*, nf_Count> FFields{};
  std::array<QString, nf_Count> FShown;
  QLabel* FNodeLabel = nullptr;
  QLabel* FMessage = nullptr;
  std::string FUnit;
  int FCount = 1;
};

} // namespace quellora
