// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Transport.h"

#include <QAction>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/DocumentSettings.h"
#include "app/Icons.h"
#include "app/PlaybackController.h"
#include "app/PositionDisplay.h"
#include "app/TransportIcons.h"
#include "app/ViewFit.h"
#include "plot/Axis.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// The last choice of Follow playback, and a document's own under its group.
const char* const LastFollowKey = "view/follow";
const char* const FollowKey = "follow";

// Callers use the key only when the group is not empty; a document without a file has no entry of
// its own.
QString followKeyOf(const QString& group) {
  return group + "/" + FollowKey;
}

} // namespace

double documentPosition(double time, const std::optional<TimeSpan>& span,
                        const std::optional<double>& period) {
  // Written as a negated comparison, so the last node itself is returned unchanged. Without a span
  // or a period there is nothing to fold.
  if (!span || !period || !std::isfinite(time) || !(time > span->last))
    return time;
  const double into = std::fmod(time - span->last, *period);
  // With the last node at 10 and a period of 4, time 13 is 3 into the repeat and gives 9. Time 14
  // is a whole period on and gives 10, the end of the period, not 6, its start.
  return into == 0.0 ? span->last : span->last - *period + into;
}

double documentPosition(const Document& document, double time) {
  return documentPosition(time, documentTimeSpan(document), documentPeriod(document));
}

double followedViewStart(double pos, double width, double time,
                         const std::optional<TimeSpan>& span) {
  // The right edge does not count as inside: a view from 0 to 10 pages on when time reaches 10.
  if (!std::isfinite(time) || !(width > 0.0) || (time >= pos && time < pos + width))
    return pos;
  double start = time;
  if (span && time <= span->last) {
    // The document's end with room to spare at the right edge; a document
    // narrower than the view starts with that room at the left.
    const double spare = FitMargin * width;
    // Take a view 10 wide with 1 to spare and a document from 0 to 25: time 20 would start the
    // view at 20, but the limit 25 + 1 - 10 makes it 16, which still shows 20. For a document from
    // 0 to 4 the limit is -1, from its start. A time past the last node skips this and goes to the
    // left edge.
    start = std::min(start, std::max(span->last + spare - width, span->first - spare));
  }
  return start;
}

double documentEnd(const Document& document) {
  const std::optional<TimeSpan> span = documentTimeSpan(document);
  return span ? span->last : 0.0;
}

Transport::Transport(Document& document, PlaybackController& playback,
                     const PlotStack::Plots& plots, QWidget* window)
    : QObject(window), m_document(document), m_playback(playback), m_plots(plots) {
  m_homeAction = new QAction("Go to &Start", this);
  m_homeAction->setShortcut(Qt::Key_Home);
  m_endAction = new QAction("Go to &End", this);
  m_endAction->setShortcut(Qt::Key_End);
  m_followAction = new QAction("Follow &playback", this);
  m_followAction->setCheckable(true);
  // On when nothing is stored yet. Set before toggled is connected, so showing the stored state
  // does not write it back as a choice.
  m_followAction->setChecked(QSettings().value(LastFollowKey, true).toBool());
  m_display = new PositionDisplay(window);

  connect(m_homeAction, &QAction::triggered, this, &Transport::moveToStart);
  connect(m_endAction, &QAction::triggered, this, &Transport::moveToEnd);
  connect(m_followAction, &QAction::toggled, this, &Transport::followToggled);
  QAction* play = m_playback.playAction();
  connect(play, &QAction::toggled, this, &Transport::showPlayState);
  // The connection reports only later changes, so the present state is shown by hand.
  showPlayState(play->isChecked());
  connect(&m_playback, &PlaybackController::timeShown, this, &Transport::timeShown);
}

bool Transport::followsPlayback() const {
  return m_followAction->isChecked();
}

void Transport::moveToStart() {
  moveTo(0.0);
}

void Transport::moveToEnd() {
  moveTo(documentEnd(m_document));
}

void Transport::moveTo(double time) {
  m_playback.moveCursor(time);
  // Needed here because timeShown scrolls only while playing and following; Home and End bring the
  // cursor into view even with following off.
  reveal(time);
}

void Transport::showPlayState(bool playing) {
  // The action stays down after a start that failed, until the next
  // trigger: it then stops, as it says.
  QAction* play = m_playback.playAction();
  play->setText(playing ? "&Stop" : "&Play");
  play->setToolTip(playing ? "Stop" : "Play");
  play->setIcon(playing ? transportIcon(TransportIconKind::Stop) : toolIcon(ToolIconKind::Play));
}

void Transport::timeShown(double time) {
  m_display->showTime(time);
  // The display follows each time shown, but a cursor moved while nothing plays does not scroll
  // the plots from here.
  if (m_playback.isPlaying() && followsPlayback())
    reveal(time);
}

void Transport::reveal(double time) {
  const std::optional<TimeSpan> span = documentTimeSpan(m_document);
  for (Plot* plot : m_plots) {
    Axis& axis = plot->timeAxis();
    // Each plot is judged by its own start and width, so plots at different zooms scroll
    // separately, and one that already shows the time is left alone.
    const double start = followedViewStart(axis.pos(), axis.max() - axis.pos(), time, span);
    if (start != axis.pos())
      axis.setPos(start);
  }
}

void Transport::followToggled(bool) {
  if (!m_loading)
    rememberFollow();
}

// A choice is stored twice: as the default for documents not seen before, and for the document
// shown if it has a file.
void Transport::rememberFollow() const {
  QSettings settings;
  settings.setValue(LastFollowKey, followsPlayback());
  if (!m_documentGroup.isEmpty())
    settings.setValue(followKeyOf(m_documentGroup), followsPlayback());
}

// The state stored for the document wins over the last choice. If following is on when A is first
// opened, A stores on; switching it off later in B changes B and the default, and A still opens
// with it on.
void Transport::showDocument(const QString& path) {
  m_documentGroup = documentSettingsGroup(path);
  QSettings settings;
  const bool last = settings.value(LastFollowKey, true).toBool();
  const QString key = followKeyOf(m_documentGroup);
  const bool remembered = !m_documentGroup.isEmpty() && settings.contains(key);
  // setChecked emits toggled before it returns, so the flag has to be up around the call;
  // otherwise followToggled would save the loaded state as the user's last choice.
  m_loading = true;
  m_followAction->setChecked(remembered ? settings.value(key).toBool() : last);
  m_loading = false;
  // Seen now: the document keeps this state whatever the next choice is.
  if (!m_documentGroup.isEmpty() && !remembered)
    settings.setValue(key, last);
}

// The present state is written under the new file's group, replacing any state stored there; the
// old file's entry stays. The last choice is not touched, since the user chose nothing.
void Transport::renameDocument(const QString& path) {
  const QString group = documentSettingsGroup(path);
  if (group == m_documentGroup)
    return;
  m_documentGroup = group;
  if (!m_documentGroup.isEmpty())
    QSettings().setValue(followKeyOf(m_documentGroup), followsPlayback());
}

} // namespace quellora
