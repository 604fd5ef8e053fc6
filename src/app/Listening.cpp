// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Listening.h"

#include <algorithm>

#include "doc/Document.h"
#include "synth/Filter.h"

namespace quellora {

namespace {

// Decides which filters are heard from their mute and solo marks, kept in one map keyed by filter
// pointer. A muted filter does not act; another acts if it is soloed or if nothing in the list is.
// With A soloed, B unmarked and C both muted and soloed, A alone is heard. Solo is looked up in
// the list passed in, so a mark outside that list has no effect on the answer.
bool acts(ListeningMark own, bool anySoloed) {
  return !own.muted && (own.soloed || !anySoloed);
}

} // namespace

ListeningMark Listening::mark(const Filter* filter) const {
  const auto found = m_marks.find(filter);
  return found == m_marks.end() ? ListeningMark{} : found->second;
}

void Listening::setMark(const Filter* filter, ListeningMark mark) {
  // An unset mark is erased rather than stored, so isEmpty holds exactly when no filter is marked.
  if (mark.isSet())
    m_marks[filter] = mark;
  else
    m_marks.erase(filter);
}

void Listening::setMuted(const Filter* filter, bool muted) {
  ListeningMark changed = mark(filter);
  changed.muted = muted;
  setMark(filter, changed);
}

void Listening::setSoloed(const Filter* filter, bool soloed) {
  ListeningMark changed = mark(filter);
  changed.soloed = soloed;
  setMark(filter, changed);
}

ListeningMark Listening::take(const Filter* filter) {
  const ListeningMark taken = mark(filter);
  m_marks.erase(filter);
  return taken;
}

void Listening::clear() {
  m_marks.clear();
}

bool Listening::anySoloed(const FilterList& filters) const {
  return std::any_of(filters.begin(), filters.end(),
                     [this](const auto& filter) { return mark(filter.get()).soloed; });
}

bool Listening::isAudible(const Filter* filter, const FilterList& filters) const {
  return acts(mark(filter), anySoloed(filters));
}

std::vector<const Filter*> Listening::audibleFilters(const FilterList& filters) const {
  // Asked once before the loop, since the answer is the same for the whole list.
  const bool solo = anySoloed(filters);
  std::vector<const Filter*> audible;
  for (const auto& filter : filters)
    if (acts(mark(filter.get()), solo))
      audible.push_back(filter.get());
  return audible;
}

bool Listening::silencesAny(const FilterList& filters) const {
  return audibleFilters(filters).size() != filters.size();
}

std::unique_ptr<Document> Listening::heardCopy(const Document& document) const {
  std::unique_ptr<Document> copy = document.clone();
  const FilterList& filters = document.filters();
  // The copy's filters stand where the document's do; taken from the back,
  // the places of those still to be looked at stay.
  for (int index = document.filterCount() - 1; index >= 0; --index)
    if (!isAudible(filters[static_cast<std::size_t>(index)].get(), filters))
      copy->takeFilter(index);
  // Only a document that had filters and lost them all gets the extra one; an empty document stays
  // empty.
  if (copy->filterCount() == 0 && document.filterCount() > 0)
    copy->appendFilter(copy->makeNewFilter());
  return copy;
}

} // namespace quellora
