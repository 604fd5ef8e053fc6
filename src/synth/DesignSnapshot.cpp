// SPDX-License-Identifier: MIT
#include "synth/DesignSnapshot.h"

#include <algorithm>

#include "curve/Curve.h"

namespace quellora {

namespace {

// Checking the counts first keeps index i valid in both curves. Nodes are compared in order and
// two empty curves count as the same.
bool sameNodes(const Curve& a, const Curve& b) {
  if (a.count() != b.count())
    return false;
  for (int i = 0; i < a.count(); ++i)
    if (!(a.nodes(i) == b.nodes(i)))
      return false;
  return true;
}

// A reused spare still holds the nodes of the filter it copied before, so the target is emptied
// first.
void copyNodes(const Curve& from, Curve& to) {
  to.clear();
  to.reserveNodes(from.count());
  for (int i = 0; i < from.count(); ++i)
    to.addNode(from.nodes(i));
}

} // namespace

// Name and colour are not compared, though copyDesign copies them: a rename alone leaves the last
// copy in use, with its earlier name.
bool sameDesign(const Filter& copy, const Filter& original) {
  if (copy.type() != original.type() || copy.sampleRate() != original.sampleRate() ||
      copy.step() != original.step())
    return false;
  for (int i = 0; i < 3; ++i)
    if (!sameNodes(copy.curve(i), original.curve(i)))
      return false;
  return true;
}

// Whatever sameDesign compares must be copied here; otherwise the next build would find the copy
// different again and copy the filter anew.
void copyDesign(const Filter& original, Filter& copy) {
  copy.setFilterType(original.type());
  copy.setSampleRate(original.sampleRate());
  copy.setStep(original.step());
  copy.setName(original.name());
  copy.setColor(original.color());
  for (int i = 0; i < 3; ++i)
    copyNodes(original.curve(i), copy.curve(i));
}

// A spare comes back with the settings and nodes of its former use, so the caller must overwrite
// it, as copyOf does with copyDesign.
std::shared_ptr<Filter> SnapshotBuilder::spareFilter() {
  if (m_spare.empty())
    return std::make_shared<Filter>();
  std::shared_ptr<Filter> filter = std::move(m_spare.back());
  m_spare.pop_back();
  return filter;
}

void SnapshotBuilder::collectSpares() {
  // A copy that only this list still holds is in no snapshot any more.
  const auto free = std::partition(m_retiring.begin(), m_retiring.end(),
                                   [](const auto& f) { return f.use_count() > 1; });
  for (auto it = free; it != m_retiring.end(); ++it)
    m_spare.push_back(std::move(*it));
  // The pointers from free on were moved out and are null; erasing them leaves just the copies
  // that something else still holds, to be looked at again in a later call.
  m_retiring.erase(free, m_retiring.end());
}

std::shared_ptr<Filter> SnapshotBuilder::copyOf(const Filter& original,
                                                const std::shared_ptr<Filter>& last) {
  // Returning the same pointer also tells EngineChains::takeOver that the filter is unchanged,
  // since it compares addresses.
  if (last != nullptr && sameDesign(*last, original))
    return last;
  std::shared_ptr<Filter> copy = spareFilter();
  copyDesign(original, *copy);
  // The last copy is never overwritten in place, because a snapshot the engine is reading may
  // still hold it.
  if (last != nullptr)
    m_retiring.push_back(last);
  return copy;
}

std::shared_ptr<const DesignSnapshot>
SnapshotBuilder::build(const std::vector<const Filter*>& filters, const Filter& amplitude,
                       const NoiseSource& source) {
  // Done first, so that copies released since the last build can be reused in this one.
  collectSpares();
  auto snapshot = std::make_shared<DesignSnapshot>();
  snapshot->source = source;
  std::vector<Entry> entries;
  entries.reserve(filters.size());
  for (const Filter* filter : filters) {
    // Matching goes by the address of the document's filter, so one that moved in the list keeps
    // its key. With A listed twice, A's old key 3 and the next key 5, the first A gets 3 and the
    // second 5; the following build finds both entries in turn and keeps both keys.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [filter](const Entry& e) { return e.original == filter; });
    Entry entry{filter, 0, nullptr};
    if (found != m_entries.end()) {
      entry.key = found->key;
      entry.copy = copyOf(*filter, found->copy);
      found->original = nullptr; // a filter listed twice gets a key of its own
      found->copy = nullptr;
    } else {
      entry.key = m_nextKey++;
      entry.copy = copyOf(*filter, nullptr);
    }
    snapshot->filters.push_back({entry.key, entry.copy});
    entries.push_back(std::move(entry));
  }
  // Matched entries were emptied above, so a copy still here belongs to a filter that left the
  // design.
  for (Entry& gone : m_entries)
    if (gone.copy != nullptr)
      m_retiring.push_back(std::move(gone.copy));
  m_entries = std::move(entries);
  if (m_amplitude.original != &amplitude) {
    if (m_amplitude.copy != nullptr)
      m_retiring.push_back(std::move(m_amplitude.copy));
    // The null copy makes copyOf below take a full copy for the new amplitude filter.
    m_amplitude = {&amplitude, m_nextKey++, nullptr};
  }
  m_amplitude.copy = copyOf(amplitude, m_amplitude.copy);
  snapshot->amplitude = m_amplitude.copy;
  return snapshot;
}

// The key counter is not reset, so filters built after this get keys that no earlier snapshot
// used.
void SnapshotBuilder::clear() {
  for (Entry& entry : m_entries)
    if (entry.copy != nullptr)
      m_retiring.push_back(std::move(entry.copy));
  m_entries.clear();
  if (m_amplitude.copy != nullptr)
    m_retiring.push_back(std::move(m_amplitude.copy));
  m_amplitude = {};
  collectSpares();
}

} // namespace quellora
