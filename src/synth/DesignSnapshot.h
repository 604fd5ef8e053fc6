// SPDX-License-Identifier: MIT
#pragma once
// What the playback engine plays: an immutable picture of the design (the
// heard filters in order, the amplitude filter, the source) that the window
// publishes after every edit. Snapshots share the filters that did not change
// with the one before; each filter carries a key that stays with the
// document's filter across snapshots, so that the engine carries its sound
// over from one snapshot to the next.
//
// The filters own copies of the document's curves: the window edits the
// document while the engine reads a snapshot, and neither waits for the
// other. Only the engine reads a published snapshot's curves (through its
// render copies); the window only builds and frees them.

#include <cstdint>
#include <memory>
#include <vector>

#include "synth/Filter.h"
#include "synth/NoiseSource.h"

namespace quellora {

struct SnapshotFilter {
  std::uint64_t key = 0;
  std::shared_ptr<const Filter> filter;
};

struct DesignSnapshot {
  std::vector<SnapshotFilter> filters;
  std::shared_ptr<const Filter> amplitude;
  NoiseSource source;
};

// Builds snapshots of a changing design on one thread (the window's): each
// build compares the design with the last snapshot and copies only the
// filters whose settings or curves changed. Filters of retired snapshots
// are kept for reuse, so that a drag on a long curve copies its nodes into
// memory that is already there.
class SnapshotBuilder {
public:
  // A snapshot of Filters (heard, in order) and Amplitude with Source.
  std::shared_ptr<const DesignSnapshot> build(const std::vector<const Filter*>& filters,
                                              const Filter& amplitude, const NoiseSource& source);
  // Forgets every filter (the next build copies everything, with new keys).
  void clear();
  // Filters of retired snapshots ready for reuse (for tests).
  std::size_t spareCount() const { return m_spare.size(); }

private:
  struct Entry {
    const Filter* original = nullptr;
    std::uint64_t key = 0;
    std::shared_ptr<Filter> copy;
  };
  // The copy for Original: the last one when nothing changed, else a fresh
  // (or reused) one holding its present state.
  std::shared_ptr<Filter> copyOf(const Filter& original, const std::shared_ptr<Filter>& last);
  std::shared_ptr<Filter> spareFilter();
  void collectSpares();

  std::vector<Entry> m_entries;
  Entry m_amplitude;
  std::uint64_t m_nextKey = 1;
  // Copies replaced since, which return to m_spare once no snapshot holds
  // them.
  std::vector<std::shared_ptr<Filter>> m_retiring;
  std::vector<std::shared_ptr<Filter>> m_spare;
};

// Whether Copy renders as Original would: the same type, settings and nodes.
bool sameDesign(const Filter& copy, const Filter& original);
// Makes Copy (a filter that owns its curves) render as Original.
void copyDesign(const Filter& original, Filter& copy);

} // namespace quellora
