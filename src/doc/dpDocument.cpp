/*
 * Keeps an amplitude curve, an ordered list of filters, a noise source and a file name together
 * with one undo history. A filter's curves are tied to that history by their undoManager pointer,
 * set when the filter enters through AppendFilter or InsertFilter and set anew when TakeContentOf
 * takes over another document's list. New, Open and DeleteFilter first announce the loss through
 * OnFiltersDestroying, then make the history forget the curves, and destroy the filters last. Open
 * reads into a second document and takes over its content once the reading has succeeded.
 */
#include "doc/dpDocument.h"

#include <algorithm>
#include <cctype>

#include "curve/Curve.h"
#include "doc/dpAtomicFile.h"
#include "doc/dpDocumentFile.h"

namespace quellora {

namespace {

constexpr const char* ApplicationName = "Quellora";
constexpr const char* DefaultFileName = "default.crv";
constexpr const char* CurveSuffixes[3] = {" - freq", " - Q", " - gain"};
// MakeFilterName tries "Filter", "Filter1" ... up to this number.
constexpr int LastNameTried = 1000;

// Gives "Rain" for "/music/Rain.CRV"; a file named just ".crv" gets an empty name.
std::string DisplayNameOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  if (Name.size() >= 4) {
    std::string Ext = Name.substr(Name.size() - 4);
    std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    if (Ext == ".crv")
      Name.erase(Name.size() - 4);
  }
  return Name;
}

// Copies a curve's name, colour and nodes without recording anything.
void CopyCurveContent(const Curve& From, Curve& To) {
  To.clear();
  To.name = From.name;
  To.color = From.color;
  // The history is detached while nodes are added, so that addNode has nothing to report to, and
  // To's own binding is put back afterwards.
  UndoManager* Manager = To.undoManager;
  To.undoManager = nullptr;
  for (int I = 0; I < From.count(); ++I)
    To.addNode(From.nodes(I));
  To.undoManager = Manager;
}

// From's name, colour and nodes move to To, which keeps its history binding.
void MoveCurveContent(Curve& From, Curve& To) {
  To.clear();
  To.name = From.name;
  To.color = From.color;
  To.takeNodesOf(From);
}

} // namespace

std::string FilterCurveName(const std::string& FilterName, int K) {
  return FilterName + CurveSuffixes[K];
}

std::unique_ptr<Filter> CloneFilter(const Filter& Source) {
  auto filter = std::make_unique<Filter>();
  filter->setName(Source.name());
  filter->setColor(Source.color());
  filter->setFilterType(Source.type());
  filter->setStep(Source.step());
  filter->setSampleRate(Source.sampleRate());
  for (int K = 0; K < 3; ++K)
    CopyCurveContent(Source.curve(K), filter->curve(K));
  return filter;
}

TdDocument::TdDocument()
    : FUndo(std::make_unique<UndoManager>()), FAmpFilter(std::make_unique<Filter>()) {
  FAmpFilter->setFilterType(FilterType::Amplitude);
  AmpCurve().undoManager = FUndo.get();
  SetFileName(DefaultFileName);
}

TdDocument::~TdDocument() {
  // Curves go before the history that refers to them.
  FFilters.clear();
  FAmpFilter.reset();
}

Curve& TdDocument::AmpCurve() {
  return FAmpFilter->curve(0);
}
const Curve& TdDocument::AmpCurve() const {
  return FAmpFilter->curve(0);
}

Filter& TdDocument::filter(int Index) {
  // Checked while still signed: as a std::size_t, -1 would become a huge index.
  if (Index < 0 || Index >= FilterCount())
    throw std::out_of_range("filter index " + std::to_string(Index) + " is out of range");
  return *FFilters[static_cast<std::size_t>(Index)];
}

const Filter& TdDocument::filter(int Index) const {
  return const_cast<TdDocument*>(this)->filter(Index);
}

std::string TdDocument::Caption() const {
  return FDisplayName + " - " + ApplicationName;
}

void TdDocument::SetFileName(const std::string& Path) {
  FFileName = Path;
  FDisplayName = DisplayNameOf(Path);
}

void TdDocument::DestroyFilters() {
  // Raised also without filters: the amplitude curve, which a playback
  // shares, changes next.
  if (OnFiltersDestroying)
    OnFiltersDestroying();
  // The history must drop the curves while they still exist, so this comes before the list is
  // cleared. The amplitude curve is not among them; both callers clear the whole history next.
  for (const auto& filter : FFilters)
    for (int K = 0; K < 3; ++K)
      FUndo->forgetCurve(filter->curve(K));
  FFilters.clear();
}

void TdDocument::SetSource(const NoiseSource& Source) {
  if (!validSourceWidth(Source.width))
    throw std::invalid_argument("the stereo width must be a number from 0 to 1");
  FSource = Source;
  FSource.width += 0.0; // -0 is 0
}

void TdDocument::New() {
  DestroyFilters();
  FUndo->clear();
  AmpCurve().clear();
  FSource = {};
}

TdFileForm TdDocument::Open(const std::string& Path) {
  const std::string Text = ReadWholeFile(Path);

  // The file is read into a document of its own, which starts with this
  // document's amplitude curve (a file without one keeps it); only a
  // complete read replaces anything here.
  TdDocument Fresh;
  CopyCurveContent(AmpCurve(), Fresh.AmpCurve());
  const TdFileForm Form = LoadDocumentText(Fresh, Text);

  // The steps that can reject the file are over; the old content and history go only now, and the
  // name follows last.
  TakeContentOf(Fresh);
  SetFileName(Path);
  return Form;
}

void TdDocument::TakeContentOf(TdDocument& Other) {
  DestroyFilters();
  FUndo->clear();
  FFilters = std::move(Other.FFilters);
  Other.FFilters.clear();
  // The curves may still point at Other's history, which is destroyed along with Other, so they
  // are tied to this one.
  for (const auto& filter : FFilters)
    for (int K = 0; K < 3; ++K)
      filter->curve(K).undoManager = FUndo.get();
  // The content moves and not the filter, so that references to this document's amplitude filter
  // and curve stay valid.
  MoveCurveContent(Other.AmpCurve(), AmpCurve());
  FSource = Other.FSource;
}

void TdDocument::Save(const std::string& Path) {
  // The name is set after the write, which throws on failure, so a failed save leaves the old
  // name.
  WriteFileAtomically(Path, DocumentXMLText(*this));
  SetFileName(Path);
}

std::string TdDocument::MakeFilterName() const {
  const auto Taken = [this](const std::string& Name) {
    return std::any_of(FFilters.begin(), FFilters.end(),
                       [&Name](const auto& filter) { return filter->name() == Name; });
  };
  // The first gap is filled: with "Filter" and "Filter2" taken the result is "Filter1". Letter
  // case counts in the comparison.
  for (int N = 0; N <= LastNameTried; ++N) {
    const std::string Candidate = N == 0 ? "Filter" : "Filter" + std::to_string(N);
    if (!Taken(Candidate))
      return Candidate;
  }
  return "Filter" + std::to_string(LastNameTried + 1);
}

std::unique_ptr<Filter> TdDocument::MakeNewFilter() const {
  auto filter = std::make_unique<Filter>();
  filter->setName(MakeFilterName());
  filter->setColor(NewFilterColor);
  filter->setFilterType(FilterType::None);
  for (int K = 0; K < 3; ++K) {
    Curve& curve = filter->curve(K);
    curve.name = FilterCurveName(filter->name(), K);
    curve.color = NewFilterColor;
  }
  return filter;
}

int TdDocument::AddFilter() {
  AppendFilter(MakeNewFilter());
  return FilterCount() - 1;
}

void TdDocument::DeleteFilter(int Index) {
  static_cast<void>(filter(Index)); // checks the index before anything is raised
  if (OnFiltersDestroying)
    OnFiltersDestroying();
  // The local owner keeps the filter alive while the history forgets its curves; it is destroyed
  // on return.
  const std::unique_ptr<Filter> Doomed = TakeFilter(Index);
  for (int K = 0; K < 3; ++K)
    FUndo->forgetCurve(Doomed->curve(K));
}

Filter& TdDocument::InsertFilter(int Index, std::unique_ptr<Filter> filter) {
  if (Index < 0 || Index > FilterCount())
    throw std::out_of_range("filter place " + std::to_string(Index) + " is out of range");
  for (int K = 0; K < 3; ++K)
    filter->curve(K).undoManager = FUndo.get();
  // The reference stays valid when the list later grows or shifts, since the list holds pointers
  // and the filters themselves do not move.
  return **FFilters.insert(FFilters.begin() + Index, std::move(filter));
}

std::unique_ptr<Filter> TdDocument::TakeFilter(int Index) {
  static_cast<void>(filter(Index));
  std::unique_ptr<Filter> Taken = std::move(FFilters[static_cast<std::size_t>(Index)]);
  // Erasing the emptied place moves later filters down by one: after taking 0, the former filter 1
  // has index 0.
  FFilters.erase(FFilters.begin() + Index);
  return Taken;
}

void TdDocument::SetFilterType(int Index, FilterType Type) {
  if (Type > FilterType::HighShelf)
    throw std::out_of_range("filter type " + std::to_string(int(Type)) +
                            " is not a type of the filter list");
  filter(Index).setFilterType(Type);
}

void TdDocument::SetFilterColor(int Index, std::int32_t Color) {
  Filter& Target = filter(Index);
  Target.setColor(Color);
  for (int K = 0; K < 3; ++K)
    Target.curve(K).color = Color;
}

std::unique_ptr<TdDocument> TdDocument::Clone() const {
  auto Copy = std::make_unique<TdDocument>();
  // This replaces the amplitude filter that the constructor tied to the copy's own history; the
  // clone is tied to none.
  Copy->FAmpFilter = CloneFilter(*FAmpFilter);
  // Added straight to the list, since AppendFilter would tie the curves to the copy's history.
  for (const auto& filter : FFilters)
    Copy->FFilters.push_back(CloneFilter(*filter));
  Copy->FSource = FSource;
  Copy->SetFileName(FFileName);
  return Copy;
}

Filter& TdDocument::AppendFilter(std::unique_ptr<Filter> filter) {
  for (int K = 0; K < 3; ++K)
    filter->curve(K).undoManager = FUndo.get();
  FFilters.push_back(std::move(filter));
  return *FFilters.back();
}

} // namespace quellora
