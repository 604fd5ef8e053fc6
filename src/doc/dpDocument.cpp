/*
 * Holds the filters, the amplitude curve, the noise source and the file name of one document, with
 * a single undo history for its curves. FFilters owns the filters; the amplitude curve is curve 0
 * of the separate FAmpFilter. AppendFilter, InsertFilter and TakeContentOf point a filter's three
 * curves at FUndo as it comes in. Undo records hold plain curve pointers, so DestroyFilters and
 * DeleteFilter make the history forget the curves before these are destroyed. Open fills a second
 * document first and takes over its content only after a complete read.
 */
#include "doc/dpDocument.h"

#include <algorithm>
#include <cctype>

#include "curve/dpCurve.h"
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
  // The size check keeps the subtraction from wrapping on short names. The ending is compared in
  // lower case but cut from the name as written: "/a/Demo.CRV" gives "Demo".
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
void CopyCurveContent(const TdCurve& From, TdCurve& To) {
  To.Clear();
  To.Name = From.Name;
  To.Color = From.Color;
  // With no manager set, the AddNode calls below have nowhere to report; the binding is put back
  // afterwards.
  TdUndoManager* Manager = To.UndoManager;
  To.UndoManager = nullptr;
  for (int I = 0; I < From.Count(); ++I)
    To.AddNode(From.Nodes(I));
  To.UndoManager = Manager;
}

// From's name, colour and nodes move to To, which keeps its history binding.
void MoveCurveContent(TdCurve& From, TdCurve& To) {
  To.Clear();
  To.Name = From.Name;
  To.Color = From.Color;
  To.TakeNodesOf(From);
}

} // namespace

std::string FilterCurveName(const std::string& FilterName, int K) {
  // K is not checked and must be 0, 1 or 2; "Low" with 1 gives "Low - Q".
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
    CopyCurveContent(Source.Curve(K), Filter->Curve(K));
  return Filter;
}

TdDocument::TdDocument()
    : FUndo(std::make_unique<TdUndoManager>()), FAmpFilter(std::make_unique<TdFilter>()) {
  FAmpFilter->SetFilterType(ft_Amplitude);
  AmpCurve().UndoManager = FUndo.get();
  SetFileName(DefaultFileName);
}

TdDocument::~TdDocument() {
  // Curves go before the history that refers to them.
  FFilters.clear();
  FAmpFilter.reset();
}

TdCurve& TdDocument::AmpCurve() {
  return FAmpFilter->Curve(0);
}
const TdCurve& TdDocument::AmpCurve() const {
  return FAmpFilter->Curve(0);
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
      FUndo->ForgetCurve(Filter->Curve(K));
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
  FUndo->Clear();
  AmpCurve().Clear();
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

  // An exception from reading or loading leaves before this point, with the content, the history
  // and the file name as they were.
  TakeContentOf(Fresh);
  SetFileName(Path);
  return Form;
}

void TdDocument::TakeContentOf(TdDocument& Other) {
  DestroyFilters();
  FUndo->Clear();
  FFilters = std::move(Other.FFilters);
  Other.FFilters.clear();
  // The curves may still point at the history of Other, which in Open is destroyed together with
  // Fresh.
  for (const auto& Filter : FFilters)
    for (int K = 0; K < 3; ++K)
      Filter->Curve(K).UndoManager = FUndo.get();
  // The amplitude nodes move into the existing curve instead of FAmpFilter being replaced, so
  // pointers to that curve stay valid.
  MoveCurveContent(Other.AmpCurve(), AmpCurve());
  FSource = Other.FSource;
}

void TdDocument::Save(const std::string& Path) {
  WriteFileAtomically(Path, DocumentXMLText(*this));
  // Reached only when the file was written; if writing throws, the document keeps its old name.
  SetFileName(Path);
}

std::string TdDocument::MakeFilterName() const {
  const auto Taken = [this](const std::string& Name) {
    return std::any_of(FFilters.begin(), FFilters.end(),
                       [&Name](const auto& Filter) { return Filter->Name() == Name; });
  };
  // N = 0 stands for the bare name: with "Filter" and "Filter2" taken, the result is "Filter1".
  for (int N = 0; N <= LastNameTried; ++N) {
    const std::string Candidate = N == 0 ? "Filter" : "Filter" + std::to_string(N);
    if (!Taken(Candidate))
      return Candidate;
  }
  return "Filter" + std::to_string(LastNameTried + 1);
}

// The filter is made but not added; its curves join this document's history only when AppendFilter
// or InsertFilter takes it in.
std::unique_ptr<TdFilter> TdDocument::MakeNewFilter() const {
  auto Filter = std::make_unique<TdFilter>();
  Filter->SetName(MakeFilterName());
  Filter->SetColor(NewFilterColor);
  Filter->SetFilterType(ft_None);
  for (int K = 0; K < 3; ++K) {
    TdCurve& Curve = Filter->Curve(K);
    Curve.Name = FilterCurveName(Filter->Name(), K);
    Curve.Color = NewFilterColor;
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
  // The list loses the filter here, but Doomed keeps it alive until the history has dropped its
  // records; it is destroyed on return.
  const std::unique_ptr<TdFilter> Doomed = TakeFilter(Index);
  for (int K = 0; K < 3; ++K)
    FUndo->ForgetCurve(Doomed->Curve(K));
}

TdFilter& TdDocument::InsertFilter(int Index, std::unique_ptr<TdFilter> Filter) {
  if (Index < 0 || Index > FilterCount())
    throw std::out_of_range("filter place " + std::to_string(Index) + " is out of range");
  for (int K = 0; K < 3; ++K)
    Filter->Curve(K).UndoManager = FUndo.get();
  // The list stores pointers, so the returned reference stays valid when later insertions move the
  // elements.
  return **FFilters.insert(FFilters.begin() + Index, std::move(Filter));
}

// Hands ownership to the caller and leaves the history alone: records of the filter's curves
// remain, so the filter must outlive them or be forgotten first, as DeleteFilter does.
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

// The filter and its curves each store a colour; MakeNewFilter starts them equal and this keeps
// them so.
void TdDocument::SetFilterColor(int Index, std::int32_t Color) {
  TdFilter& Target = Filter(Index);
  Target.SetColor(Color);
  for (int K = 0; K < 3; ++K)
    Target.Curve(K).Color = Color;
}

// The copy shares no filter or curve with this document, and the undo records are not copied.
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
    Filter->Curve(K).UndoManager = FUndo.get();
  FFilters.push_back(std::move(Filter));
  return *FFilters.back();
}

} // namespace quellora
