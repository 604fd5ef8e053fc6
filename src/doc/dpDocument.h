#pragma once
// The document: the amplitude filter, the ordered filter list and the one undo
// history all their curves report to, plus the name of the document's file.
// No window code here: the window calls these operations and refreshes its
// controls after they return.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve/Undo.h"
#include "synth/Filter.h"
#include "synth/NoiseSource.h"

namespace quellora {

class Curve;

// A file whose XML has no root element `noise`. The window shows the text
// "Wrong format!" with the caption "Error".
class TdWrongFormat : public std::runtime_error {
public:
  TdWrongFormat() : std::runtime_error("Wrong format!") {}
};

enum class TdFileForm { ff_Xml, ff_OldText };

// Colour of a filter made by addFilter (red 192, green 0, blue 192).
constexpr std::int32_t NewFilterColor = 0xC000C0;

// The name addFilter gives curve K (0..2) of a filter named FilterName:
// "<name> - freq", "<name> - Q", "<name> - gain".
std::string FilterCurveName(const std::string& FilterName, int K);

// A filter of Source's name, colour, type, step and rate with copies of its
// curves (names, colours, nodes), bound to no history; nothing is recorded.
std::unique_ptr<Filter> CloneFilter(const Filter& Source);

class TdDocument {
public:
  TdDocument();
  ~TdDocument();
  TdDocument(const TdDocument&) = delete;
  TdDocument& operator=(const TdDocument&) = delete;

  // Created once and never replaced; its first curve is the amplitude curve.
  Filter& AmpFilter() { return *FAmpFilter; }
  const Filter& AmpFilter() const { return *FAmpFilter; }
  Curve& AmpCurve();
  const Curve& AmpCurve() const;

  // The filters in list order.
  const std::vector<std::unique_ptr<Filter>>& Filters() const { return FFilters; }
  int FilterCount() const { return static_cast<int>(FFilters.size()); }
  // Throws std::out_of_range for an index outside 0..FilterCount()-1.
  Filter& filter(int Index);
  const Filter& filter(int Index) const;

  // The noise the filters start from: its colour and stereo width (white
  // and identical channels by default).
  const NoiseSource& Source() const { return FSource; }
  // Throws std::invalid_argument for a width that is not a number from 0
  // to 1; nothing is recorded (the window's commands make it undoable).
  void SetSource(const NoiseSource& Source);

  UndoManager& undoManager() { return *FUndo; }
  const UndoManager& undoManager() const { return *FUndo; }

  // Full path of the document's file; "default.crv" at creation.
  const std::string& FileName() const { return FFileName; }
  // The file's name without directories and without a ".crv" extension in
  // any letter case ("default" at creation).
  const std::string& DisplayName() const { return FDisplayName; }
  // DisplayName, " - " and the application's name, for the window caption.
  std::string Caption() const;
  void SetFileName(const std::string& Path);

  // Raised before New or a successful Open replaces the content (also of a
  // document without filters) and before DeleteFilter destroys a filter;
  // whatever shares the filters' curves (the playback's copies) lets go of
  // them here.
  std::function<void()> OnFiltersDestroying;

  // Destroys every filter, clears the history and the amplitude curve (whose
  // name and colour stay), and makes the source white and mono again.
  // FileName stays.
  void New();

  // Reads the file (XML when its first line contains "xml", else the older
  // text form) into a new document and, only when that succeeds, replaces this
  // document's filters, amplitude curve and source by it, clears the history
  // and sets FileName. On any failure this document, its history and its name stay as
  // they were and the error is thrown (TdWrongFormat when there is no root
  // `noise`, std::runtime_error otherwise).
  TdFileForm Open(const std::string& Path);

  // Writes the XML form to Path through a temporary file in the same folder
  // that is renamed over Path; on failure Path is untouched, no temporary
  // file stays and std::runtime_error carries the system's error text. Sets
  // FileName when the file has been written.
  void Save(const std::string& Path);

  // Appends a filter of type None named by MakeFilterName, coloured
  // NewFilterColor, its three curves named "<name> - freq", "- Q", "- gain",
  // coloured alike and bound to the history. Returns its index.
  int AddFilter();
  // "Filter", "Filter1", "Filter2", ...: the first name no filter has.
  std::string MakeFilterName() const;
  // Removes and destroys the filter; its curves' records leave the history.
  void DeleteFilter(int Index);
  // The filter addFilter would append, not yet in the list.
  std::unique_ptr<Filter> MakeNewFilter() const;
  // Puts Filter at Index (0..FilterCount()) and binds its curves to the
  // history; nothing is recorded. Throws std::out_of_range for another index.
  Filter& InsertFilter(int Index, std::unique_ptr<Filter> filter);
  // Takes the filter out of the list without destroying it: its curves'
  // records stay in the history, so the caller keeps the filter for as long
  // as the history may lead back to it (an undoable delete), and at least
  // until whatever shares its curves (a playback's copies) has let go.
  std::unique_ptr<Filter> TakeFilter(int Index);
  void SetFilterType(int Index, FilterType Type);
  // Colours the filter and its three curves.
  void SetFilterColor(int Index, std::int32_t Color);

  // A deep copy for rendering elsewhere (an export on a worker thread): its
  // own filters and curves with their own evaluation cursors, equal in every
  // node, name, colour, type, step and rate, with the same source and file
  // name. No curve of the copy is bound to a history, and nothing done to
  // either document afterwards reaches the other.
  std::unique_ptr<TdDocument> Clone() const;

  // Appends an already built filter (used by the readers); binds its three
  // curves to the history. Returns the filter.
  Filter& AppendFilter(std::unique_ptr<Filter> filter);

private:
  void DestroyFilters();
  void TakeContentOf(TdDocument& Other);

  std::unique_ptr<UndoManager> FUndo;
  std::unique_ptr<Filter> FAmpFilter;
  std::vector<std::unique_ptr<Filter>> FFilters;
  NoiseSource FSource;
  std::string FFileName;
  std::string FDisplayName;
};

} // namespace quellora
