// SPDX-License-Identifier: MIT
#pragma once
// The document: the amplitude filter, the ordered filter list and the one undo
// history all their curves report to, plus the name of the document's file.
// No window code here: every change is announced through notices(), which
// the window's parts follow.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve/Undo.h"
#include "doc/DocumentNotices.h"
#include "synth/Filter.h"
#include "synth/NoiseSource.h"

namespace quellora {

class Curve;

// A file whose XML has no root element `noise`. The window shows the text
// "Wrong format!" with the caption "Error".
class WrongFormat : public std::runtime_error {
public:
  WrongFormat() : std::runtime_error("Wrong format!") {}
};

enum class FileForm { Xml, OldText };

// Colour of a filter made by addFilter (red 192, green 0, blue 192).
constexpr std::int32_t NewFilterColor = 0xC000C0;

// The name addFilter gives curve K (0..2) of a filter named filterName:
// "<name> - freq", "<name> - Q", "<name> - gain".
std::string filterCurveName(const std::string& filterName, int k);

// A filter of Source's name, colour, type, step and rate with copies of its
// curves (names, colours, nodes), bound to no history; nothing is recorded.
std::unique_ptr<Filter> cloneFilter(const Filter& source);

// The colours of a filter and of its three curves (a file may give the
// curves colours of their own).
struct FilterColors {
  std::int32_t filter = 0;
  std::array<std::int32_t, 3> curves{};
  bool operator==(const FilterColors&) const = default;
};
FilterColors colorsOf(const Filter& filter);

// The names of a filter and of its three curves.
struct FilterNames {
  std::string filter;
  std::array<std::string, 3> curves;
  bool operator==(const FilterNames&) const = default;
};
FilterNames namesOf(const Filter& filter);

class Document {
public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Created once and never replaced; its first curve is the amplitude curve.
  Filter& ampFilter() { return *m_ampFilter; }
  const Filter& ampFilter() const { return *m_ampFilter; }
  Curve& ampCurve();
  const Curve& ampCurve() const;

  // The filters in list order.
  const std::vector<std::unique_ptr<Filter>>& filters() const { return m_filters; }
  int filterCount() const { return static_cast<int>(m_filters.size()); }
  // Throws std::out_of_range for an index outside 0..filterCount()-1.
  Filter& filter(int index);
  const Filter& filter(int index) const;

  // The noise the filters start from: its colour and stereo width (white
  // and identical channels by default).
  const NoiseSource& source() const { return m_source; }
  // Throws std::invalid_argument for a width that is not a number from 0
  // to 1; nothing is recorded (the window's commands make it undoable).
  void setSource(const NoiseSource& source);

  UndoManager& undoManager() { return *m_undo; }
  const UndoManager& undoManager() const { return *m_undo; }

  // Full path of the document's file; "default.crv" at creation.
  const std::string& fileName() const { return m_fileName; }
  // The file's name without directories and without a ".crv" extension in
  // any letter case ("default" at creation).
  const std::string& displayName() const { return m_displayName; }
  // displayName, " - " and the application's name, for the window caption.
  std::string caption() const;
  void setFileName(const std::string& path);

  // Where the document's changes are announced; subscribing changes nothing
  // of the document itself.
  DocumentNotices& notices() const { return m_notices; }
  // An editor's change of nodes is complete (a move of a drag, a nudge, a
  // generated curve): announces one CurveChanged for each curve whose nodes
  // the history saw change since, and nothing when none did. Closing,
  // undoing and redoing a step announce on their own.
  void announceCurveChanges();

  // Destroys every filter, clears the history and the amplitude curve (whose
  // name and colour stay), and makes the source white and mono again.
  // fileName stays.
  void newDocument();

  // Reads the file (XML when its first line contains "xml", else the older
  // text form) into a new document and, only when that succeeds, replaces this
  // document's filters, amplitude curve and source by it, clears the history
  // and sets fileName. On any failure this document, its history and its name stay as
  // they were and the error is thrown (WrongFormat when there is no root
  // `noise`, std::runtime_error otherwise).
  FileForm open(const std::string& path);

  // Replaces this document's filters, amplitude curve and source by those
  // of Other (left without filters), announced and with the history cleared
  // as Open does; fileName stays. For a design made elsewhere (from a
  // recording).
  void replaceContent(Document& other);

  // Writes the XML form to Path through a temporary file in the same folder
  // that is renamed over Path; on failure Path is untouched, no temporary
  // file stays and std::runtime_error carries the system's error text. Sets
  // fileName when the file has been written.
  void save(const std::string& path);

  // Appends a filter of type None named by makeFilterName, coloured
  // NewFilterColor, its three curves named "<name> - freq", "- Q", "- gain",
  // coloured alike and bound to the history. Returns its index.
  int addFilter();
  // "Filter", "Filter1", "Filter2", ...: the first name no filter has.
  std::string makeFilterName() const;
  // Removes and destroys the filter (after its Removed notice); its curves'
  // records leave the history.
  void deleteFilter(int index);
  // The filter addFilter would append, not yet in the list.
  std::unique_ptr<Filter> makeNewFilter() const;
  // Puts Filter at Index (0..filterCount()) and binds its curves to the
  // history; nothing is recorded. Throws std::out_of_range for another index.
  Filter& insertFilter(int index, std::unique_ptr<Filter> filter);
  // Takes the filter out of the list without destroying it: its curves'
  // records stay in the history, so the caller keeps the filter for as long
  // as the history may lead back to it (an undoable delete), and at least
  // until whatever shares its curves (a playback's copies) has let go, which
  // it does on the Removed notice.
  std::unique_ptr<Filter> takeFilter(int index);
  void setFilterType(int index, FilterType type);
  // Colours the filter and its three curves.
  void setFilterColor(int index, std::int32_t color);
  void setFilterColors(int index, const FilterColors& colors);
  void setFilterNames(int index, const FilterNames& names);
  // Moves the filter at from to the place to (both 0..filterCount()-1); the
  // filter and its curves stay the same objects.
  void moveFilter(int from, int to);

  // A deep copy for rendering elsewhere (an export on a worker thread): its
  // own filters and curves, equal in every
  // node, name, colour, type, step and rate, with the same source and file
  // name. No curve of the copy is bound to a history, and nothing done to
  // either document afterwards reaches the other.
  std::unique_ptr<Document> clone() const;

  // Appends an already built filter (used by the readers); binds its three
  // curves to the history. Returns the filter.
  Filter& appendFilter(std::unique_ptr<Filter> filter);

private:
  void destroyFilters();
  void takeContentOf(Document& other);
  void followHistory();
  void noteNodesChanged(const Curve& curve, const ChangeSpan& span);
  void announceFilters(FilterListChanged::Kind kind, int index, int formerIndex = 0);

  // Before the history, whose hooks announce through it.
  mutable DocumentNotices m_notices;
  // Curves changed since the last announcement, in the order first changed.
  std::vector<CurveChanged> m_pendingCurveChanges;
  std::unique_ptr<UndoManager> m_undo;
  std::unique_ptr<Filter> m_ampFilter;
  std::vector<std::unique_ptr<Filter>> m_filters;
  NoiseSource m_source;
  std::string m_fileName;
  std::string m_displayName;
};

} // namespace quellora
