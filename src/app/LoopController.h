// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's loop region: its commands (Loop on and off, Clear Loop, the
// loop's start and end at the time cursor, keys I and O), the Shift-drag in
// the time-axis band of any plot that sets it, the shaded band it shows
// across the plots, the region handed to the playback, and its memory per
// document in the settings (under documentSettingsGroup of the document's
// file, never in the file itself).

#include <QObject>
#include <QString>

#include "app/PlotStack.h"

class QAction;
class QMenu;

namespace quellora {

class DocumentController;
class LoopRegion;
class PlaybackController;
class Document;

class LoopController : public QObject {
  Q_OBJECT

public:
  // The plots, the playback, the document and its controller outlive this.
  LoopController(const PlotStack::Plots& plots, PlaybackController& playback,
                 DocumentController& documents, const Document& document,
                 QObject* parent = nullptr);

  // The region; its changed() tells whatever else shows the time axis.
  LoopRegion* region() const { return m_region; }
  // Playback "Loop" (checkable), "Clear Loop", and the region's start and
  // end at the time cursor (keys I and O).
  QAction* loopAction() const { return m_loopAction; }
  QAction* clearAction() const { return m_clearAction; }
  QAction* startAction() const { return m_startAction; }
  QAction* endAction() const { return m_endAction; }
  // Appends the four commands to menu.
  void addToMenu(QMenu* menu) const;
  // The group the region of the present document is remembered under;
  // empty while the document has no file.
  QString settingsGroup() const { return m_group; }

  // The settings keys of the remembered region.
  static constexpr const char* StartKey = "loopStart";
  static constexpr const char* EndKey = "loopEnd";
  static constexpr const char* OnKey = "loopOn";

private:
  void rangeDragged(double from, double to, bool done);
  double cursorTime() const;
  void regionChanged();
  void documentReplaced();
  void fileNameChanged();
  void remember() const;
  void recall();

  PlotStack::Plots m_plots;
  PlaybackController& m_playback;
  const Document& m_document;
  LoopRegion* m_region = nullptr;
  QAction* m_loopAction = nullptr;
  QAction* m_clearAction = nullptr;
  QAction* m_startAction = nullptr;
  QAction* m_endAction = nullptr;
  QString m_group;
  // New or Open replaced the document; Open names its file next, in the
  // same step, and that file's region is then recalled.
  bool m_awaitingName = false;
  bool m_recalling = false;
};

} // namespace quellora
