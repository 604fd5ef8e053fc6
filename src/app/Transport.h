// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transport: Home and End move the time cursor to the document's start
// and end, Play shows Stop while playback runs, the tool bar's position
// display, and Follow playback, which scrolls the plots to keep the time
// playing in view. Follow playback is view state of a document: remembered
// for each document's file in the settings, never written into the file;
// the last choice is where a document never seen starts.
//
// The arithmetic of following is plain functions of times and views.

#include <QObject>
#include <QString>
#include <optional>

#include "app/PlotStack.h"
#include "doc/RenderFile.h"

class QAction;
class QWidget;

namespace quellora {

class PlaybackController;
class PositionDisplay;
class Document;

// The time of the document that sounds at playing time: a cyclic document
// (one period for every curve, see documentPeriod) plays its last period
// again and again past its last node, so a time past that node folds back
// into the period that ends there. Any other time stays as it is.
double documentPosition(double time, const std::optional<TimeSpan>& span,
                        const std::optional<double>& period);
double documentPosition(const Document& document, double time);

// The start of a view width seconds wide, now starting at pos, that shows
// time: unchanged while time lies inside it; otherwise time at its left
// edge (the view pages forward, or comes back with a playback that went
// back), but, for a time inside the document's span, never further right
// than to show the document's end with FitMargin of the width to spare, so
// that the view does not page on into the curves' pale repeats.
double followedViewStart(double pos, double width, double time,
                         const std::optional<TimeSpan>& span);

// Where Home and End put the cursor: 0, and the last node over all curves
// (0 without nodes).
double documentEnd(const Document& document);

class Transport : public QObject {
  Q_OBJECT

public:
  // The document, the playback and the plots outlive the transport; window
  // is the parent of its actions and its display.
  Transport(Document& document, PlaybackController& playback, const PlotStack::Plots& plots,
            QWidget* window);

  // Playback "Go to Start" (Home) and "Go to End" (End).
  QAction* homeAction() const { return m_homeAction; }
  QAction* endAction() const { return m_endAction; }
  // View "Follow playback": checked while the plots follow.
  QAction* followAction() const { return m_followAction; }
  // For the tool bar.
  PositionDisplay* positionDisplay() const { return m_display; }
  bool followsPlayback() const;

public slots:
  // The cursor moves as when the user places it: all plots, and while
  // playing the sound goes on from there. The plots that do not show it
  // scroll to it.
  void moveToStart();
  void moveToEnd();
  // The window shows a document whose file is path (empty: a document of no
  // file): Follow playback takes the state remembered for it, or the last
  // choice.
  void showDocument(const QString& path);
  // The document's file is now path (Save As): its view state goes with it.
  void renameDocument(const QString& path);

private:
  void moveTo(double time);
  void showPlayState(bool playing);
  // The time display changed: while playing and following, the plots keep
  // it in view.
  void timeShown(double time);
  // Each plot that does not show time scrolls so that it does.
  void reveal(double time);
  void followToggled(bool on);
  void rememberFollow() const;

  Document& m_document;
  PlaybackController& m_playback;
  PlotStack::Plots m_plots;
  QAction* m_homeAction = nullptr;
  QAction* m_endAction = nullptr;
  QAction* m_followAction = nullptr;
  PositionDisplay* m_display = nullptr;
  // The settings group of the document shown; empty for none.
  QString m_documentGroup;
  // Set while a document's remembered state is being shown, which is no
  // choice of the user's.
  bool m_loading = false;
};

} // namespace quellora
