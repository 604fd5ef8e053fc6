// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// View → "Logarithmic Frequency": the frequency plot shows its value axis
// logarithmically. Only the view changes, never a curve; the choice is
// remembered for the next run.

#include <QObject>

class QAction;

namespace quellora {

class Plot;

class LogFrequencyView : public QObject {
  Q_OBJECT

public:
  // Plot is the frequency plot; it outlives this object.
  LogFrequencyView(Plot* plot, QObject* parent);

  // The checkable menu item.
  QAction* action() const { return m_action; }
  // Shows the choice of the last run; called once the value axes have their
  // start values.
  void restore();

private:
  void show(bool logarithmic);

  Plot* m_plot;
  QAction* m_action;
};

} // namespace quellora
