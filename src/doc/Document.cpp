// SPDX-License-Identifier: MIT
#include "doc/Document.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "curve/Curve.h"
#include "doc/AtomicFile.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

// Holds a design, made of an amplitude curve, a list of filters and a noise source, together with
// its undo history, and tells listeners what changed. Node edits arrive through the undo manager's
// callbacks, are gathered per curve and go out when the manager reports a change. List operations
// alter the list first and then announce it. Replacing the whole content is framed by a replacing
// and a replaced notice. Filters that join the list through these operations have their three
// curves bound to this document's history, and they must be forgotten there before they are
// destroyed.
constexpr const char* ApplicationName = "Quellora";
constexpr const char* DefaultFileName = "default.crv";
// Indexed by a filter's curve number: 0 frequency, 1 bandwidth, 2 gain.
constexpr const char* CurveSuffixes[3] = {" - freq", " - Q", " - gain"};
// makeFilterName tries "Filter", "Filter1" ... up to this number.
constexpr int LastNameTried = 1000;

// Only a slash separates folders, and the ending is matched in any letter case: "sounds/Wind.CRV"
// gives "Wind", while "Wind.txt" stays whole.
std::string displayNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() >= 4) {
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".crv")
      name.erase(name.size() - 4);
  }
  return name;
}

// Copies a curve's name, colour and nodes without recording anything.
void copyCurveContent(const Curve& from, Curve& to) {
  to.clear();
  to.name = from.name;
  to.color = from.color;
  // The binding is taken off while the nodes are added, so addNode has no history to record into,
  // and is put back afterwards.
  UndoManager* manager = to.undoManager;
  to.undoManager = nullptr;
  for (int i = 0; i < from.count(); ++i)
    to.addNode(from.nodes(i));
  to.undoManager = manager;
}

// From's name, colour and nodes move to To, which keeps its history binding.
void moveCurveContent(Curve& from, Curve& to) {
  to.clear();
  to.name = from.name;
  to.color = from.color;
  to.takeNodesOf(from);
}

} // namespace

// k must be 0 to 2, as it indexes the suffixes unchecked; "Filter1" with k = 1 gives "Filter1 -
// Q".
std::string filterCurveName(const std::string& filterName, int k) {
  return filterName + CurveSuffixes[k];
}

// The source's history binding is not copied. insertFilter and appendFilter bind a filter's curves
// when it joins a document.
std::unique_ptr<Filter> cloneFilter(const Filter& source) {
  auto filter = std::make_unique<Filter>();
  filter->setName(source.name());
  filter->setColor(source.color());
  filter->setFilterType(source.type());
  filter->setStep(source.step());
  filter->setSampleRate(source.sampleRate());
  for (int k = 0; k < 3; ++k)
    copyCurveContent(source.curve(k), filter->curve(k));
  return filter;
}

FilterColors colorsOf(const Filter& filter) {
  FilterColors colors;
  colors.filter = filter.color();
  for (int k = 0; k < 3; ++k)
    colors.curves[k] = filter.curve(k).color;
  return colors;
}

FilterNames namesOf(const Filter& filter) {
  FilterNames names;
  names.filter = filter.name();
  for (int k = 0; k < 3; ++k)
    names.curves[k] = filter.curve(k).name;
  return names;
}

Document::Document()
    : m_undo(std::make_unique<UndoManager>()), m_ampFilter(std::make_unique<Filter>()) {
  m_ampFilter->setFilterType(FilterType::Amplitude);
  ampCurve().undoManager = m_undo.get();
  setFileName(DefaultFileName);
  followHistory();
}

// The callbacks capture this, so the document must stay at its address while its undo manager can
// call them. Curve changes are announced before historyChanged, so a listener to the latter comes
// after the news of the curves themselves.
void Document::followHistory() {
  m_undo->onNodesChanged = [this](const Curve& curve, const ChangeSpan& span) {
    noteNodesChanged(curve, span);
  };
  m_undo->onChange = [this](UndoManager&, int direction) {
    announceCurveChanges();
    m_notices.historyChanged.announce({direction});
  };
  m_undo->onCleanChange = [this](UndoManager&, bool clean) {
    m_notices.cleanChanged.announce({clean});
  };
}

void Document::noteNodesChanged(const Curve& curve, const ChangeSpan& span) {
  // Repeated changes of one curve are merged into a single entry with the union of their spans, so
  // listeners get one notice per curve.
  for (CurveChanged& pending : m_pendingCurveChanges)
    if (pending.curve == &curve) {
      pending.span = pending.span.united(span);
      return;
    }
  m_pendingCurveChanges.push_back({&curve, span});
}

void Document::announceCurveChanges() {
  // The list is emptied before the first notice, so a change noted by a listener during the loop
  // goes into a fresh list and cannot invalidate the iteration.
  const std::vector<CurveChanged> changes = std::exchange(m_pendingCurveChanges, {});
  for (const CurveChanged& change : changes)
    m_notices.curveChanged.announce(change);
}

// Looks the filter up at index, so it must be called once the list has its new order. A removed
// filter can't be announced this way; takeFilter builds that notice itself.
void Document::announceFilters(FilterListChanged::Kind kind, int index, int formerIndex) {
  m_notices.filtersChanged.announce({kind, index, formerIndex, &filter(index)});
}

Document::~Document() {
  // Curves go before the history that refers to them.
  m_filters.clear();
  m_ampFilter.reset();
}

Curve& Document::ampCurve() {
  return m_ampFilter->curve(0);
}
const Curve& Document::ampCurve() const {
  return m_ampFilter->curve(0);
}

Filter& Document::filter(int index) {
  if (index < 0 || index >= filterCount())
    throw std::out_of_range("filter index " + std::to_string(index) + " is out of range");
  return *m_filters[static_cast<std::size_t>(index)];
}

const Filter& Document::filter(int index) const {
  // The other overload only checks the index and looks the filter up, so casting const away
  // modifies nothing.
  return const_cast<Document*>(this)->filter(index);
}

std::string Document::caption() const {
  return m_displayName + " - " + ApplicationName;
}

void Document::setFileName(const std::string& path) {
  m_fileName = path;
  m_displayName = displayNameOf(path);
}

void Document::destroyFilters() {
  // Pending entries point to curves, so they are dropped before the curves go. The history is
  // likewise made to forget each curve while it still exists.
  m_pendingCurveChanges.clear();
  for (const auto& filter : m_filters)
    for (int k = 0; k < 3; ++k)
      m_undo->forgetCurve(filter->curve(k));
  m_filters.clear();
}

void Document::setSource(const NoiseSource& source) {
  // Checked before anything is assigned, so a refused source leaves the old one in place and sends
  // no notice.
  if (!validSourceWidth(source.width))
    throw std::invalid_argument("the stereo width must be a number from 0 to 1");
  m_source = source;
  m_source.width += 0.0; // -0 is 0
  m_notices.sourceChanged.announce({});
}

void Document::newDocument() {
  // Announced also without filters: the amplitude curve, which a playback
  // shares, changes too.
  m_notices.replacing.announce({});
  destroyFilters();
  m_undo->clear();
  ampCurve().clear();
  m_source = {};
  m_notices.replaced.announce({});
}

FileForm Document::open(const std::string& path) {
  const std::string text = readWholeFile(path);

  // The file is read into a document of its own, which starts with this
  // document's amplitude curve (a file without one keeps it); only a
  // complete read replaces anything here.
  Document fresh;
  copyCurveContent(ampCurve(), fresh.ampCurve());
  // An exception from reading or parsing leaves this document, its name and its history as they
  // were, since nothing of it has been touched yet.
  const FileForm form = loadDocumentText(fresh, text);

  takeContentOf(fresh);
  setFileName(path);
  return form;
}

void Document::replaceContent(Document& other) {
  takeContentOf(other);
}

// The filter objects themselves change owner, so their curves must be bound anew: in open the
// other document, and its undo manager with it, is gone soon after. The amplitude curve is
// different: its object stays and only receives the other's content, so references to ampCurve()
// remain valid.
void Document::takeContentOf(Document& other) {
  m_notices.replacing.announce({});
  destroyFilters();
  m_undo->clear();
  m_filters = std::move(other.m_filters);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  other.m_filters.clear();
  for (const auto& filter : m_filters)
    for (int k = 0; k < 3; ++k)
      filter->curve(k).undoManager = m_undo.get();
  moveCurveContent(other.ampCurve(), ampCurve());
  m_source = other.m_source;
  m_notices.replaced.announce({});
}

void Document::save(const std::string& path) {
  writeFileAtomically(path, documentXMLText(*this));
  // Reached only when the write did not throw; a failed save keeps the former name.
  setFileName(path);
}

std::string Document::makeFilterName() const {
  const auto taken = [this](const std::string& name) {
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&name](const auto& filter) { return filter->name() == name; });
  };
  // The first gap is used: with "Filter" and "Filter2" taken, the result is "Filter1".
  for (int n = 0; n <= LastNameTried; ++n) {
    const std::string candidate = n == 0 ? "Filter" : "Filter" + std::to_string(n);
    if (!taken(candidate))
      return candidate;
  }
  return "Filter" + std::to_string(LastNameTried + 1);
}

// The filter is neither listed nor bound to the history yet. Its name is free only against the
// list as it is now, so two filters made before either is added get the same name.
std::unique_ptr<Filter> Document::makeNewFilter() const {
  auto filter = std::make_unique<Filter>();
  filter->setName(makeFilterName());
  filter->setColor(NewFilterColor);
  filter->setFilterType(FilterType::None);
  for (int k = 0; k < 3; ++k) {
    Curve& curve = filter->curve(k);
    curve.name = filterCurveName(filter->name(), k);
    curve.color = NewFilterColor;
  }
  return filter;
}

int Document::addFilter() {
  appendFilter(makeNewFilter());
  return filterCount() - 1;
}

void Document::deleteFilter(int index) {
  // The filter is held here until the end of the function, so its curves still exist when the
  // history forgets them. Listeners have had the Removed notice by then.
  const std::unique_ptr<Filter> doomed = takeFilter(index);
  for (int k = 0; k < 3; ++k)
    m_undo->forgetCurve(doomed->curve(k));
}

Filter& Document::insertFilter(int index, std::unique_ptr<Filter> filter) {
  // An index equal to the count is allowed and puts the filter at the end.
  if (index < 0 || index > filterCount())
    throw std::out_of_range("filter place " + std::to_string(index) + " is out of range");
  // Earlier curve changes go out before the list shifts, so their listeners still see the old
  // places.
  announceCurveChanges();
  for (int k = 0; k < 3; ++k)
    filter->curve(k).undoManager = m_undo.get();
  // The list holds pointers, so this reference stays valid when later insertions move the list's
  // elements.
  Filter& inserted = **m_filters.insert(m_filters.begin() + index, std::move(filter));
  announceFilters(FilterListChanged::Kind::Added, index);
  return inserted;
}

// Hands the filter over without making the history forget its curves; a caller that destroys it
// must do that, as deleteFilter does.
std::unique_ptr<Filter> Document::takeFilter(int index) {
  // Called only for its range check, which throws before anything is announced or moved.
  static_cast<void>(filter(index));
  // Changes of its curves not yet announced are announced while it is in
  // the list.
  announceCurveChanges();
  std::unique_ptr<Filter> taken = std::move(m_filters[static_cast<std::size_t>(index)]);
  m_filters.erase(m_filters.begin() + index);
  // The filter has left the list, so the notice carries its pointer directly; the local owner
  // keeps it alive during the announcement.
  m_notices.filtersChanged.announce({FilterListChanged::Kind::Removed, index, index, taken.get()});
  return taken;
}

void Document::moveFilter(int from, int to) {
  static_cast<void>(filter(from));
  static_cast<void>(filter(to));
  const auto at = [this](int index) { return m_filters.begin() + index; };
  // Filters in between shift by one place towards the gap. With A B C D, moving 0 to 2 gives B C A
  // D, and moving 2 to 0 gives C A B D. Equal places change nothing but are still announced.
  if (from < to)
    std::rotate(at(from), at(from + 1), at(to + 1));
  else
    std::rotate(at(to), at(from), at(from + 1));
  announceFilters(FilterListChanged::Kind::Moved, to, from);
}

void Document::setFilterType(int index, FilterType type) {
  // Both this check and the lookup below throw before the filter is changed.
  if (!isFilterType(type) || !filterTypeInfo(type).listed)
    throw std::out_of_range("filter type " + std::to_string(int(type)) +
                            " is not a type of the filter list");
  filter(index).setFilterType(type);
  announceFilters(FilterListChanged::Kind::Retyped, index);
}

void Document::setFilterColor(int index, std::int32_t color) {
  FilterColors colors;
  colors.filter = color;
  colors.curves.fill(color);
  setFilterColors(index, colors);
}

// The four colours are set before the single notice, so listeners never see a half-coloured
// filter.
void Document::setFilterColors(int index, const FilterColors& colors) {
  Filter& target = filter(index);
  target.setColor(colors.filter);
  for (int k = 0; k < 3; ++k)
    target.curve(k).color = colors.curves[k];
  announceFilters(FilterListChanged::Kind::Recoloured, index);
}

// Curve names are taken as given and not derived from the filter's name; a caller that wants the
// usual suffixes builds them with filterCurveName.
void Document::setFilterNames(int index, const FilterNames& names) {
  Filter& target = filter(index);
  target.setName(names.filter);
  for (int k = 0; k < 3; ++k)
    target.curve(k).name = names.curves[k];
  announceFilters(FilterListChanged::Kind::Renamed, index);
}

// Curves, source and file name are copied, the undo steps are not. The filters go straight into
// the copy's list, so no Added notices are sent.
std::unique_ptr<Document> Document::clone() const {
  auto copy = std::make_unique<Document>();
  copy->m_ampFilter = cloneFilter(*m_ampFilter);
  for (const auto& filter : m_filters)
    copy->m_filters.push_back(cloneFilter(*filter));
  copy->m_source = m_source;
  copy->setFileName(m_fileName);
  return copy;
}

// Unlike insertFilter, it doesn't flush pending curve changes first; adding at the end shifts no
// other filter's index.
Filter& Document::appendFilter(std::unique_ptr<Filter> filter) {
  for (int k = 0; k < 3; ++k)
    filter->curve(k).undoManager = m_undo.get();
  m_filters.push_back(std::move(filter));
  announceFilters(FilterListChanged::Kind::Added, filterCount() - 1);
  return *m_filters.back();
}

} // namespace quellora
