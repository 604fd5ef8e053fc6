// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mute and solo: which filters of the list the user is listening to. A muted
// filter is bypassed (its section passes its input unchanged); while any
// filter of the list is soloed, only the soloed ones that are not muted act.
// These are listening aids: they are not part of the document (not saved, not
// undone), and renders and exports leave them out unless asked to render the
// document as heard.
//
// A mark belongs to a filter while it is in the document's list. Whoever
// takes a filter out of the list takes its mark with it (take) and gives it
// back when the filter returns (setMark), so no mark outlives its filter and
// a filter whose delete is undone comes back muted or soloed as it was.

#include <memory>
#include <unordered_map>
#include <vector>

namespace quellora {

class Document;
class Filter;

struct ListeningMark {
  bool muted = false;
  bool soloed = false;

  bool isSet() const { return muted || soloed; }
  bool operator==(const ListeningMark&) const = default;
};

class Listening {
public:
  using FilterList = std::vector<std::unique_ptr<Filter>>;

  ListeningMark mark(const Filter* filter) const;
  void setMark(const Filter* filter, ListeningMark mark);
  void setMuted(const Filter* filter, bool muted);
  void setSoloed(const Filter* filter, bool soloed);
  // Removes the filter's mark and returns it.
  ListeningMark take(const Filter* filter);
  // Forgets every mark (the document's filters are replaced).
  void clear();
  bool isEmpty() const { return m_marks.empty(); }

  // Whether filter, one of filters, acts on the sound: it is not muted, and
  // when any of filters is soloed it is soloed too.
  bool isAudible(const Filter* filter, const FilterList& filters) const;
  // The filters that act, in list order.
  std::vector<const Filter*> audibleFilters(const FilterList& filters) const;
  // Whether the marks silence any of filters.
  bool silencesAny(const FilterList& filters) const;
  // A deep copy of the document (Document::Clone) without the filters that
  // do not act; when none acts, one filter of type None, which passes the
  // noise unchanged as a chain of bypassed sections does, takes their place.
  std::unique_ptr<Document> heardCopy(const Document& document) const;

private:
  bool anySoloed(const FilterList& filters) const;

  std::unordered_map<const Filter*, ListeningMark> m_marks; // only marks that are set
};

} // namespace quellora
