// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loop region of the time axis: a start, an end and whether playback
// loops over it. It is view state of the window, not part of the document;
// the plots shade it, the playback repeats it, and whatever else shows the
// time axis learns of it through changed().

#include <QObject>

namespace quellora {

class LoopRegion : public QObject {
  Q_OBJECT

public:
  explicit LoopRegion(QObject* parent = nullptr) : QObject(parent) {}

  double start() const { return m_start; }
  double end() const { return m_end; }
  // A region exists when its end lies after its start.
  bool hasRegion() const { return m_start < m_end; }
  // Loop is on (it acts only while a region exists).
  bool isOn() const { return m_on; }
  // Playback repeats the region.
  bool isActive() const { return m_on && hasRegion(); }

  // The region between two times in either order; times that are not
  // numbers leave it as it was.
  void setRegion(double from, double to);
  // Moves the start to time; an end not after it moves along, so that the
  // region waits for its end.
  void setStart(double time);
  // Moves the end to time; a start not before it moves along.
  void setEnd(double time);
  void setOn(bool on);
  // No region, and loop off.
  void clear();
  // Everything at once (a document's remembered state), one change.
  void assign(double start, double end, bool on);

signals:
  void changed();

private:
  void update(double start, double end, bool on);

  double m_start = 0.0;
  double m_end = 0.0;
  bool m_on = false;
};

} // namespace quellora
