// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LoopController.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTimer>
#include <algorithm>

#include "app/DocumentController.h"
#include "app/DocumentSettings.h"
#include "app/LoopRegion.h"
#include "app/PlaybackController.h"
#include "doc/Document.h"
#include "plot/Plot.h"

namespace quellora {

// Ties one LoopRegion to the loop commands, the plots, the playback and the settings. Commands and
// drags only change the region; its changed signal leads to regionChanged, which updates plots,
// actions and playback and then stores the region under the document's group. When the document is
// replaced, group and region are emptied, and a file name that follows in the same step makes
// fileNameChanged recall that file's region. A name that comes later counts as a save and stores
// the present region under it.
LoopController::LoopController(const PlotStack::Plots& plots, PlaybackController& playback,
                               DocumentController& documents, const Document& document,
                               QObject* parent)
    : QObject(parent), m_plots(plots), m_playback(playback), m_document(document),
      m_region(new LoopRegion(this)) {
  m_loopAction = new QAction("&Loop", this);
  m_loopAction->setCheckable(true);
  // triggered comes from the user and not from setChecked, so the update in regionChanged does not
  // lead back here.
  connect(m_loopAction, &QAction::triggered, m_region, &LoopRegion::setOn);
  m_clearAction = new QAction("&Clear Loop", this);
  connect(m_clearAction, &QAction::triggered, m_region, &LoopRegion::clear);
  m_startAction = new QAction("Loop &Start at Cursor", this);
  m_startAction->setShortcut(Qt::Key_I);
  connect(m_startAction, &QAction::triggered, this, [this] {
    m_region->setStart(cursorTime());
    m_region->setOn(true);
  });
  m_endAction = new QAction("Loop &End at Cursor", this);
  m_endAction->setShortcut(Qt::Key_O);
  connect(m_endAction, &QAction::triggered, this, [this] {
    m_region->setEnd(cursorTime());
    m_region->setOn(true);
  });

  for (Plot* plot : m_plots) {
    plot->wantRangeDrags = true;
    connect(plot, &Plot::rangeDragged, this, &LoopController::rangeDragged);
  }
  connect(m_region, &LoopRegion::changed, this, &LoopController::regionChanged);
  connect(&documents, &DocumentController::documentReplaced, this,
          &LoopController::documentReplaced);
  connect(&documents, &DocumentController::fileNameChanged, this, &LoopController::fileNameChanged);
  regionChanged();
}

void LoopController::addToMenu(QMenu* menu) const {
  menu->addAction(m_loopAction);
  menu->addAction(m_startAction);
  menu->addAction(m_endAction);
  menu->addAction(m_clearAction);
}

double LoopController::cursorTime() const {
  return m_plots[PlotStack::AmplitudePlot]->cursorTime();
}

void LoopController::rangeDragged(double from, double to, bool) {
  // A press without a drag leaves the region as it was.
  if (from == to)
    return;
  m_region->assign(std::min(from, to), std::max(from, to), true);
}

void LoopController::regionChanged() {
  const LoopRegion& r = *m_region;
  for (Plot* plot : m_plots) {
    if (r.hasRegion())
      plot->setShadedRange(r.start(), r.end());
    else
      plot->clearShadedRange();
  }
  m_loopAction->setChecked(r.isOn());
  m_loopAction->setEnabled(r.hasRegion());
  m_clearAction->setEnabled(r.hasRegion() || r.isOn());
  m_playback.setLoopRegion(r.isActive(), r.start(), r.end());
  if (!m_recalling)
    remember();
}

void LoopController::documentReplaced() {
  // The group goes first: clearing the region can run remember, which would otherwise delete the
  // stored region of the document being left.
  m_group.clear();
  m_region->clear();
  m_awaitingName = true;
  // If no name has come by the time the event loop runs again, the document is a new one, and its
  // first name is then a save.
  QTimer::singleShot(0, this, [this] { m_awaitingName = false; });
}

void LoopController::fileNameChanged() {
  m_group = documentSettingsGroup(QString::fromStdString(m_document.fileName()));
  if (m_awaitingName) {
    m_awaitingName = false;
    recall();
  } else {
    // Saved under a new name: the region goes along.
    remember();
  }
}

void LoopController::remember() const {
  if (m_group.isEmpty())
    return;
  QSettings settings;
  settings.beginGroup(m_group);
  // Nothing is left to remember, so the keys are removed and a later recall finds no region.
  if (!m_region->hasRegion() && !m_region->isOn()) {
    settings.remove(StartKey);
    settings.remove(EndKey);
    settings.remove(OnKey);
    return;
  }
  settings.setValue(StartKey, m_region->start());
  settings.setValue(EndKey, m_region->end());
  settings.setValue(OnKey, m_region->isOn());
}

void LoopController::recall() {
  QSettings settings;
  settings.beginGroup(m_group);
  if (m_group.isEmpty() || !settings.contains(StartKey) || !settings.contains(EndKey))
    return;
  bool startRead = false;
  bool endRead = false;
  const double start = settings.value(StartKey).toDouble(&startRead);
  const double end = settings.value(EndKey).toDouble(&endRead);
  const bool on = settings.value(OnKey).toBool();
  if (!startRead || !endRead)
    return;
  // Keeps regionChanged from writing back what was just read.
  m_recalling = true;
  m_region->assign(start, end, on);
  m_recalling = false;
}

} // namespace quellora
