// SPDX-License-Identifier: MIT
#pragma once
// What a document announces after it changed, and the lists its followers
// (the plots, the response view, the map, playback, the filter list, the
// modified mark) subscribe to. Each notice is delivered once the change is
// made, on the thread that made it.

#include "curve/ChangeSpan.h"
#include "doc/Subscribers.h"

namespace quellora {

class Curve;
class Filter;

// Nodes of the curve changed; the values outside span stayed as they were.
// One notice per edit: a drag announces each move, Undo and Redo each curve
// they changed.
struct CurveChanged {
  const Curve* curve = nullptr;
  ChangeSpan span;
};

// A filter joined the list at index, left it from index, moved from
// formerIndex to index, or had its type, colours or names changed. A
// removed filter is alive while the notice is delivered and may be
// destroyed after it: whoever shares its curves lets go of them here.
struct FilterListChanged {
  enum class Kind { Added, Removed, Moved, Retyped, Recoloured, Renamed };
  Kind kind = Kind::Added;
  int index = 0;
  int formerIndex = 0; // Moved only
  const Filter* filter = nullptr;
  // Whether the sound can differ (a new name or colour is not heard).
  bool changesSound() const { return kind != Kind::Renamed && kind != Kind::Recoloured; }
};

// The noise the filters start from (its colour or width) changed.
struct SourceChanged {};

// New, Open or a recovery is about to replace every filter and the
// amplitude curve's nodes (Replacing, the old content still there), or has
// replaced them (Replaced).
struct DocumentReplacing {};
struct DocumentReplaced {};

// The history closed, undid or redid a step (direction +1, -1, +1), or lost
// steps of a destroyed filter (0); clean tells whether the document now
// stands where it was last opened or saved.
struct HistoryChanged {
  int direction = 0;
};
struct CleanChanged {
  bool clean = false;
};

struct DocumentNotices {
  Subscribers<CurveChanged> curveChanged;
  Subscribers<FilterListChanged> filtersChanged;
  Subscribers<SourceChanged> sourceChanged;
  Subscribers<DocumentReplacing> replacing;
  Subscribers<DocumentReplaced> replaced;
  Subscribers<HistoryChanged> historyChanged;
  Subscribers<CleanChanged> cleanChanged;
};

} // namespace quellora
