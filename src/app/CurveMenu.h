// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's "Curve" menu: commands that act on the focused plot's curve.
// "Generate..." opens the generated-gusts dialog on it; the parameters
// chosen last for each plot are offered again the next time.

#include <QObject>
#include <QPointer>
#include <array>

#include "app/GenerateDialog.h"
#include "app/PlotStack.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quellora {

// The values the curve of each plot of the stack may take: amplitude and
// gain in dB within what any design uses, frequency from 0 Hz to half the
// playback rate, bandwidth below 100 %, where the sections' divisor would
// collapse.
ValueLimits plotValueLimits(int role);

class LoopRegion;

class CurveMenu : public QObject {
  Q_OBJECT
public:
  // window is the dialog's parent.
  CurveMenu(const PlotStack::Plots& plots, QWidget* window);

  // Adds the menu to bar.
  QMenu* addTo(QMenuBar* bar);
  QAction* generateAction() const { return m_generateAction; }
  // The dialog while it is open, else null.
  GenerateDialog* generateDialog() const { return m_dialog; }
  // The plot whose curve the commands act on: the focused plot, else the
  // one last focused, else the amplitude plot.
  Plot* focusedPlot() const;
  // The loop region Generate offers as a range; it outlives the menu.
  void setLoopRegion(const LoopRegion* region) { m_loopRegion = region; }

public slots:
  void generate();

private:
  void updateActions();
  void rememberFocus(QWidget* now);

  PlotStack::Plots m_plots;
  QWidget* m_window;
  QAction* m_generateAction = nullptr;
  QPointer<GenerateDialog> m_dialog;
  Plot* m_lastFocused = nullptr;
  const LoopRegion* m_loopRegion = nullptr;
  std::array<GustParams, PlotStack::PlotCount> m_lastParams;
};

} // namespace quellora
