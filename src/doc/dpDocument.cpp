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

std::unique_ptr<TdFilter> CloneFilter(const TdFilter& Source) {
  auto Filter = std::make_unique<TdFilter>();
  Filter->SetName(Source.Name());
  Filter->SetColor(Source.Color());
  Filter->SetFilterType(Source.Type());
  Filter->SetStep(Source.Step());
  Filter->SetSampleRate(Source.SampleRate());
  for (int K = 0; K < 3; ++K)
    CopyCurveContent(Source.curve(K), Filter->curve(K));
  return Filter;
}

TdDocument::TdDocument()
    : FUndo(std::make_unique<UndoManager>()), FAmpFilter(std::make_unique<TdFilter>()) {
  FAmpFilter->SetFilterType(ft_Amplitude);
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

TdFilter& TdDocument::Filter(int Index) {
  if (Index < 0 || Index >= FilterCount())
    throw std::out_of_range("filter index " + std::to_string(Index) + " is out of range");
  return *FFilters[static_cast<std::size_t>(Index)];
}

const TdFilter& TdDocument::Filter(int Index) const {
  return const_cast<TdDocument*>(this)->Filter(Index);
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
  for (const auto& Filter : FFilters)
    for (int K = 0; K < 3; ++K)
      FUndo->forgetCurve(Filter->curve(K));
  FFilters.clear();
}

void TdDocument::SetSource(const TdNoiseSource& Source) {
  if (!ValidSourceWidth(Source.Width))
    throw std::invalid_argument("the stereo width must be a number from 0 to 1");
  FSource = Source;
  FSource.Width += 0.0; // -0 is 0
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

  TakeContentOf(Fresh);
  SetFileName(Path);
  return Form;
}

void TdDocument::TakeContentOf(TdDocument& Other) {
  DestroyFilters();
  FUndo->clear();
  FFilters = std::move(Other.FFilters);
  Other.FFilters.clear();
  for (const auto& Filter : FFilters)
    for (int K = 0; K < 3; ++K)
      Filter->curve(K).undoManager = FUndo.get();
  MoveCurveContent(Other.AmpCurve(), AmpCurve());
  FSource = Other.FSource;
}

void TdDocument::Save(const std::string& Path) {
  WriteFileAtomically(Path, DocumentXMLText(*this));
  SetFileName(Path);
}

std::string TdDocument::MakeFilterName() const {
  const auto Taken = [this](const std::string& Name) {
    return std::any_of(FFilters.begin(), FFilters.end(),
                       [&Name](const auto& Filter) { return Filter->Name() == Name; });
  };
  for (int N = 0; N <= LastNameTried; ++N) {
    const std::string Candidate = N == 0 ? "Filter" : "Filter" + std::to_string(N);
    if (!Taken(Candidate))
      return Candidate;
  }
  return "Filter" + std::to_string(LastNameTried + 1);
}

std::unique_ptr<TdFilter> TdDocument::MakeNewFilter() const {
  auto Filter = std::make_unique<TdFilter>();
  Filter->SetName(MakeFilterName());
  Filter->SetColor(NewFilterColor);
  Filter->SetFilterType(ft_None);
  for (int K = 0; K < 3; ++K) {
    Curve& curve = Filter->curve(K);
    curve.name = FilterCurveName(Filter->Name(), K);
    curve.color = NewFilterColor;
  }
  return Filter;
}

int TdDocument::AddFilter() {
  AppendFilter(MakeNewFilter());
  return FilterCount() - 1;
}

void TdDocument::DeleteFilter(int Index) {
  static_cast<void>(Filter(Index)); // checks the index before anything is raised
  if (OnFiltersDestroying)
    OnFiltersDestroying();
  const std::unique_ptr<TdFilter> Doomed = TakeFilter(Index);
  for (int K = 0; K < 3; ++K)
    FUndo->forgetCurve(Doomed->curve(K));
}

TdFilter& TdDocument::InsertFilter(int Index, std::unique_ptr<TdFilter> Filter) {
  if (Index < 0 || Index > FilterCount())
    throw std::out_of_range("filter place " + std::to_string(Index) + " is out of range");
  for (int K = 0; K < 3; ++K)
    Filter->curve(K).undoManager = FUndo.get();
  return **FFilters.insert(FFilters.begin() + Index, std::move(Filter));
}

std::unique_ptr<TdFilter> TdDocument::TakeFilter(int Index) {
  static_cast<void>(Filter(Index));
  std::unique_ptr<TdFilter> Taken = std::move(FFilters[static_cast<std::size_t>(Index)]);
  FFilters.erase(FFilters.begin() + Index);
  return Taken;
}

void TdDocument::SetFilterType(int Index, TdFilterType Type) {
  if (Type > ft_HighShelf)
    throw std::out_of_range("filter type " + std::to_string(int(Type)) +
                            " is not a type of the filter list");
  Filter(Index).SetFilterType(Type);
}

void TdDocument::SetFilterColor(int Index, std::int32_t Color) {
  TdFilter& Target = Filter(Index);
  Target.SetColor(Color);
  for (int K = 0; K < 3; ++K)
    Target.curve(K).color = Color;
}

std::unique_ptr<TdDocument> TdDocument::Clone() const {
  auto Copy = std::make_unique<TdDocument>();
  Copy->FAmpFilter = CloneFilter(*FAmpFilter);
  for (const auto& Filter : FFilters)
    Copy->FFilters.push_back(CloneFilter(*Filter));
  Copy->FSource = FSource;
  Copy->SetFileName(FFileName);
  return Copy;
}

TdFilter& TdDocument::AppendFilter(std::unique_ptr<TdFilter> Filter) {
  for (int K = 0; K < 3; ++K)
    Filter->curve(K).undoManager = FUndo.get();
  FFilters.push_back(std::move(Filter));
  return *FFilters.back();
}

} // namespace quellora
