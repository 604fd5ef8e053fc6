// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LogFrequencyView.h"

#include <QAction>
#include <QSettings>

#include "plot/Plot.h"

namespace quellora {

namespace {
// Keeps the plot's value axis, the menu item and the stored setting in step: a toggle writes the
// setting and redraws, while restore only reads it.
const char* const LogFrequencyKey = "view/logFrequency";
} // namespace

LogFrequencyView::LogFrequencyView(Plot* plot, QObject* parent)
    : QObject(parent), m_plot(plot), m_action(new QAction("Logarithmic &Frequency", this)) {
  m_action->setObjectName("logFrequencyAction");
  m_action->setCheckable(true);
  connect(m_action, &QAction::toggled, this, [this](bool on) {
    QSettings().setValue(LogFrequencyKey, on);
    show(on);
  });
}

void LogFrequencyView::restore() {
  const bool on = QSettings().value(LogFrequencyKey, false).toBool();
  // With toggled blocked, nothing is written back, and the axis has to be set directly below.
  const QSignalBlocker quiet(m_action);
  m_action->setChecked(on);
  show(on);
}

void LogFrequencyView::show(bool logarithmic) {
  m_plot->valueAxis().setLogScale(logarithmic);
  m_plot->invalidate();
}

} // namespace quellora
