// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CurveMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "app/LoopRegion.h"
#include "doc/CurveLimits.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// A starting depth for each plot: a few dB, a few hundred Hz, some percent.
constexpr double StartDepths[PlotStack::PlotCount] = {3.0, 200.0, 10.0, 3.0};
// Indexed by plot role like StartDepths, so both must keep the order of the roles in PlotStack.
const char* const Units[PlotStack::PlotCount] = {"dB", "Hz", "%", "dB"};

} // namespace

// Amplitude has no case of its own: it takes the default, as does a role outside the stack.
ValueLimits plotValueLimits(int role) {
  switch (role) {
  case PlotStack::FrequencyPlot:
    return FrequencyLimits;
  case PlotStack::BandwidthPlot:
    return BandwidthLimits;
  case PlotStack::GainPlot:
    return GainLimits;
  default:
    return AmplitudeLimits;
  }
}

CurveMenu::CurveMenu(const PlotStack::Plots& plots, QWidget* window)
    : QObject(window), m_plots(plots), m_window(window) {
  m_generateAction = new QAction(QString::fromUtf8("&Generate\u2026"), this);
  m_generateAction->setStatusTip("Fill the selected span (or the loop region, or the visible "
                                 "part) of the focused plot's curve with generated gusts");
  connect(m_generateAction, &QAction::triggered, this, &CurveMenu::generate);
  // Focus may leave the plots before a command is used, so the last plot that had it is remembered
  // for focusedPlot.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { rememberFocus(now); });
  for (int role = 0; role < PlotStack::PlotCount; ++role)
    m_lastParams[role].depth = StartDepths[role];
}

QMenu* CurveMenu::addTo(QMenuBar* bar) {
  QMenu* menu = bar->addMenu("&Curve");
  menu->addAction(m_generateAction);
  connect(menu, &QMenu::aboutToShow, this, &CurveMenu::updateActions);
  return menu;
}

// Focus moving to another widget, or to none (null), leaves the remembered plot unchanged.
void CurveMenu::rememberFocus(QWidget* now) {
  for (Plot* plot : m_plots)
    if (plot == now)
      m_lastFocused = plot;
}

Plot* CurveMenu::focusedPlot() const {
  for (Plot* plot : m_plots)
    if (plot->hasFocus())
      return plot;
  return m_lastFocused != nullptr ? m_lastFocused : m_plots[PlotStack::AmplitudePlot];
}

// Runs only when the menu is about to show, so the action's state can be out of date at other
// times; generate therefore tests the same conditions again.
void CurveMenu::updateActions() {
  const Plot* plot = focusedPlot();
  m_generateAction->setEnabled(plot->curve != nullptr && plot->isEnabled() && !m_dialog);
}

void CurveMenu::generate() {
  Plot* plot = focusedPlot();
  if (plot->curve == nullptr || !plot->isEnabled() || m_dialog)
    return;
  // A burst of nudges still open is a step of its own, before this one.
  for (Plot* each : m_plots)
    each->finishEditStep();
  // The plot's place in m_plots is its role, which then picks the limits, the unit and the
  // remembered parameters.
  int role = PlotStack::AmplitudePlot;
  for (int k = 0; k < PlotStack::PlotCount; ++k)
    if (m_plots[k] == plot)
      role = k;
  GenerateTarget target;
  target.plot = plot;
  target.curve = plot->curve;
  target.limits = plotValueLimits(role);
  target.unit = Units[role];
  LoopSpan loop;
  if (m_loopRegion != nullptr && m_loopRegion->hasRegion())
    loop = std::pair(m_loopRegion->start(), m_loopRegion->end());
  chooseGenerateRange(*plot, loop, target);

  // m_dialog turns null by itself once the closed dialog is deleted, and until then a second
  // Generate is refused.
  m_dialog = new GenerateDialog(target, m_lastParams[role], m_window);
  m_dialog->setAttribute(Qt::WA_DeleteOnClose);
  m_dialog->setWindowModality(Qt::WindowModal);
  // The parameters are kept whatever the result, a cancelled dialog included. Deletion on close is
  // deferred, so the dialog can still be read here.
  connect(m_dialog, &QDialog::finished, this, [this, role](int) {
    if (m_dialog)
      m_lastParams[role] = m_dialog->params();
  });
  // open returns at once, so the handler above does its work after generate has ended.
  m_dialog->open();
}

} // namespace quellora
