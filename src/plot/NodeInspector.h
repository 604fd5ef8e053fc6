// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The node inspector: time, value and the two handles of a plot's active node
// as text, typed in with units and applied to every selected node as one
// undo step. A number typed with a sign changes each node by that amount
// ("+3 dB"); one without a sign (or after "=") is the new value of each.

#include <QDialog>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "curve/NodeValueText.h"

class QLabel;
class QLineEdit;

namespace quellora {

class Plot;
struct CurveNode;

// The changes of one apply; a field left as it was shown has none.
struct NodeEdit {
  std::optional<TypedChange> time;
  std::optional<TypedChange> value;
  // A handle's time is its length in time (back in time for the incoming
  // one), its value the rise from the node to the handle's end.
  std::optional<TypedChange> inTime;
  std::optional<TypedChange> inValue;
  std::optional<TypedChange> outTime;
  std::optional<TypedChange> outValue;

  bool empty() const;
};

// The nodes an edit of Plot's curve changes: the selected ones and the
// active node Active, in index order.
std::vector<int> nodeEditTargets(const Plot& plot, int active);

// Applies Edit to nodeEditTargets, then puts
// the nodes back in time order; Active follows its node. Every change goes
// to the curve's undo manager; the step is left open for the caller to
// close. Returns the reason when nothing could be changed (a result out of
// range, no node), and an empty text on success.
std::string applyNodeEdit(Plot& plot, int& active, const NodeEdit& edit);

// What the inspector hands its edits to: the owner of the inspected nodes.
class NodeInspectorTarget {
public:
  virtual ~NodeInspectorTarget() = default;
  // Makes the change; returns an error text, empty on success.
  virtual std::string applyInspector(const NodeEdit& edit) = 0;
};

class NodeInspector : public QDialog {
  Q_OBJECT
public:
  enum Field { Time, Value, InTime, InValue, OutTime, OutValue, Count };

  explicit NodeInspector(QWidget* parent);

  // Shows Node (index Index of its curve) in the fields; Count nodes take a
  // typed change. Unit is the unit of the curve's values.
  void load(const CurveNode& node, int index, int count, const std::string& unit);
  // The fields whose text differs from what Load showed, read into Edit;
  // false with the message of the first field that does not read.
  bool readFields(NodeEdit& edit, std::string& error) const;
  // Reads the fields and hands them to the target; a reading error or the
  // error the target returns is shown and nothing changes. True on success.
  bool apply();

  // Where apply hands the edit (not owned; it outlives the dialog). Without
  // one an edit that reads changes nothing.
  void setTarget(NodeInspectorTarget* target) { m_target = target; }

  QLineEdit* field(Field f) const { return m_fields[f]; }
  // The line above the buttons: the count of nodes changed, or the last error.
  QLabel* messageLabel() const { return m_message; }
  QLabel* nodeLabel() const { return m_nodeLabel; }

private:
  void showError(const std::string& text);
  void showCount();

  NodeInspectorTarget* m_target = nullptr;
  std::array<QLineEdit*, Field::Count> m_fields{};
  std::array<QString, Field::Count> m_shown;
  QLabel* m_nodeLabel = nullptr;
  QLabel* m_message = nullptr;
  std::string m_unit;
  int m_count = 1;
};

} // namespace quellora
