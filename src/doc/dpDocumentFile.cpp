#include "doc/dpDocumentFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/FloatCell.h"
#include "curve/TextLines.h"
#include "curve/Undo.h"
#include "doc/dpXmlScanner.h"

namespace quellora {

namespace {

constexpr std::int32_t MaxListType = FilterType::HighShelf;
// Far beyond any document a person draws; keeps a stray huge file from
// exhausting memory.
constexpr off_t MaxDocumentSize = off_t(256) << 20;

bool EqualNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
           return Lower(X) == Lower(Y);
         });
}

FilterType ClampedListType(int Type) {
  return static_cast<FilterType>(std::clamp(Type, 0, MaxListType));
}

// Prefixes a conversion error with the attribute it came from. TElement is
// a pugixml node or a TStreamElement.
template <class TElement, class Convert>
auto ReadAttribute(const TElement& Element, const char* Name, Convert Fn,
                   decltype(Fn(std::string_view())) Default) {
  const auto Attribute = Element.attribute(Name);
  if (!Attribute)
    return Default;
  try {
    return Fn(trimmed(Attribute.value()));
  } catch (const std::runtime_error& E) {
    throw std::runtime_error(std::string("attribute ") + Name + " of <" + Element.name() +
                             ">: " + E.what());
  }
}

std::string LineAndColumn(std::string_view Text, std::ptrdiff_t Offset) {
  const std::size_t End = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<std::ptrdiff_t>(Offset, 0)), Text.size());
  const std::string_view Before = Text.substr(0, End);
  const std::size_t Line = 1 + std::count(Before.begin(), Before.end(), '\n');
  const std::size_t LineStart = Before.rfind('\n');
  const std::size_t Column = 1 + End - (LineStart == std::string_view::npos ? 0 : LineStart + 1);
  return "line " + std::to_string(Line) + ", column " + std::to_string(Column);
}

// An element reported by the scanner, read through the same calls as a
// pugixml node, so that both readers share every rule below.
class TStreamElement {
public:
  class TAttribute {
  public:
    explicit TAttribute(const std::string* Value) : FValue(Value) {}
    explicit operator bool() const { return FValue != nullptr; }
    const char* value() const { return FValue->c_str(); }

  private:
    const std::string* FValue;
  };

  TStreamElement(std::string_view Name, std::span<const TdXmlAttribute> Attributes)
      : FName(Name), FAttributes(Attributes) {}
  std::string name() const { return std::string(FName); }
  bool Is(std::string_view Name) const { return FName == Name; }
  // The first attribute of that name, as the parser's lookup gives it.
  TAttribute attribute(const char* Name) const {
    for (const TdXmlAttribute& Attribute : FAttributes)
      if (Attribute.Name == Name)
        return TAttribute(&Attribute.Value);
    return TAttribute(nullptr);
  }

private:
  std::string_view FName;
  std::span<const TdXmlAttribute> FAttributes;
};

template <class TElement> void CheckVersion(const TElement& Root) {
  const auto Version = Root.attribute("version");
  if (!Version)
    throw std::runtime_error("the root element <noise> has no attribute version");
  if (std::strcmp(Version.value(), "0.1") != 0)
    throw std::runtime_error("document version " + quotedForMessage(Version.value()) +
                             " is not supported; this program reads version \"0.1\"");
}

SourceColor TextToSourceColor(std::string_view Text) {
  if (const std::optional<SourceColor> Color = sourceColorOf(Text))
    return *Color;
  throw std::runtime_error(quotedForMessage(Text) +
                           " is not a source colour; use white, pink or brown");
}

double TextToSourceWidth(std::string_view Text) {
  const double Width = textToFloat(Text);
  if (!validSourceWidth(Width))
    throw std::runtime_error(quotedForMessage(Text) + " is not a stereo width from 0 to 1");
  return Width;
}

// The root's source: white and identical channels where it says nothing.
template <class TElement> void ReadSource(const TElement& Root, TdDocument& Doc) {
  NoiseSource Source;
  Source.color = ReadAttribute(Root, "source", TextToSourceColor, SourceColor::White);
  Source.width = ReadAttribute(Root, "width", TextToSourceWidth, 0.0);
  Doc.SetSource(Source);
}

// The start of reading a curve element: its name and colour, the history
// cleared; its nodes follow with recording off.
template <class TElement> void BeginCurve(const TElement& Element, Curve& curve) {
  curve.clear();
  curve.name = Element.attribute("name") ? Element.attribute("name").value() : "null";
  curve.color = ReadAttribute(Element, "color", TextToColor, 0);
  if (curve.undoManager)
    curve.undoManager->clear();
}

template <class TElement> CurveNode NodeOf(const TElement& Value) {
  CurveNode Node;
  Node.x = ReadAttribute(Value, "x", textToFloat, 0.0);
  Node.y = ReadAttribute(Value, "y", textToFloat, 0.0);
  Node.xIn = ReadAttribute(Value, "x_in", textToFloat, 0.0);
  Node.yIn = ReadAttribute(Value, "y_in", textToFloat, 0.0);
  Node.xOut = ReadAttribute(Value, "x_out", textToFloat, 0.0);
  Node.yOut = ReadAttribute(Value, "y_out", textToFloat, 0.0);
  Node.smooth = ReadAttribute(Value, "smooth", TextToBool, false);
  return Node;
}

template <class TElement> Filter& BeginFilter(const TElement& Element, TdDocument& Doc) {
  auto filter = std::make_unique<Filter>();
  filter->setFilterType(ClampedListType(ReadAttribute(Element, "type", textToInt, 0)));
  filter->setName(Element.attribute("name") ? Element.attribute("name").value() : "default");
  filter->setColor(ReadAttribute(Element, "color", TextToColor, 0));
  return Doc.AppendFilter(std::move(filter));
}

template <class TElement> Curve& FilterCurveOf(const TElement& curve, Filter& filter) {
  const int Param = ReadAttribute(curve, "param", textToInt, 0);
  if (Param < 0 || Param > 2)
    throw std::out_of_range("param " + std::to_string(Param) +
                            " of a filter's <curve> is outside 0..2");
  return filter.curve(Param);
}

void ReadCurveXML(const pugi::xml_node& Element, Curve& curve, UndoManager& Manager) {
  BeginCurve(Element, curve);
  {
    const RecordingOff Off(&Manager);
    addReadNodes(curve, [&](const TakeNode& Take) {
      for (const pugi::xml_node& Value : Element.children("value"))
        Take(NodeOf(Value));
    });
  }
  curve.undoManager = &Manager;
}

void ReadFilterXML(const pugi::xml_node& Element, TdDocument& Doc) {
  Filter& Added = BeginFilter(Element, Doc);
  for (const pugi::xml_node& curve : Element.children("curve"))
    ReadCurveXML(curve, FilterCurveOf(curve, Added), Doc.undoManager());
}

// What a file of a common kind is, told by its first bytes; nothing for a
// text that could be a document (a document starts with a number, "<" or
// a byte order mark, never with one of these).
const char* KnownFileKind(std::string_view Text) {
  static constexpr std::pair<std::string_view, const char*> Signatures[] = {
      {"RIFF", "a WAV audio file"},
      {"RF64", "an RF64 audio file"},
      {"fLaC", "a FLAC audio file"},
      {"OggS", "an Ogg audio file"},
      {"ID3", "an MP3 audio file"},
      {"\xFF\xFB", "an MP3 audio file"},
      {"\xFF\xF3", "an MP3 audio file"},
      {"\xFF\xF2", "an MP3 audio file"},
      {"FORM", "an AIFF audio file"},
      {"\x89PNG", "a PNG image"},
      {"\xFF\xD8\xFF", "a JPEG image"},
      {"GIF8", "a GIF image"},
      {"%PDF", "a PDF document"},
      {"PK\x03\x04", "a ZIP archive"},
      {"\x1F\x8B", "a gzip-compressed file"},
      {"BZh", "a bzip2-compressed file"},
      {"\xFD"
       "7zXZ",
       "an xz-compressed file"},
      {"\x28\xB5\x2F\xFD", "a zstd-compressed file"},
      {"7z\xBC\xAF", "a 7-Zip archive"},
      {"\x7F"
       "ELF",
       "an ELF program or library"},
  };
  for (const auto& [Magic, Kind] : Signatures)
    if (Text.substr(0, Magic.size()) == Magic)
      return Kind;
  if (Text.size() > 262 && Text.substr(257, 5) == "ustar")
    return "a tar archive";
  return nullptr;
}

// A text read as a stream in place, without a copy of it. Reading never
// writes to the buffer.
class TTextStreamBuffer : public std::streambuf {
public:
  explicit TTextStreamBuffer(std::string_view Text) {
    char* Begin = const_cast<char*>(Text.data());
    setg(Begin, Begin, Begin + Text.size());
  }
};

// Reads a document from the scanner's tags in document order, by the same
// rules as the tree walk of LoadXMLtree: the root's version, its amplitude
// and filter children, their curves (the amplitude's first only) and the
// curves' values; every other element is skipped with all it holds.
class TStreamReader : public TdXmlHandler {
public:
  explicit TStreamReader(TdDocument& Doc) : FDoc(Doc) {}

  void StartElement(std::string_view Name, std::span<const TdXmlAttribute> Attributes) override {
    const TStreamElement Element(Name, Attributes);
    switch (FDepth++) {
    case 0:
      CheckVersion(Element);
      ReadSource(Element, FDoc);
      break;
    case 1:
      StartRootChild(Element);
      break;
    case 2:
      StartCurve(Element);
      break;
    case 3:
      if (FPlacer && Element.Is("value"))
        FPlacer->take(NodeOf(Element));
      break;
    default:
      break;
    }
  }

  void EndElement() override {
    if (--FDepth == 2 && FCurve) {
      FPlacer->finish();
      FPlacer.reset();
      FRecordingOff.reset();
      FCurve->undoManager = &FDoc.undoManager();
      FCurve = nullptr;
    }
  }

private:
  void StartRootChild(const TStreamElement& Element) {
    FInAmplitude = Element.Is("amplitude");
    FAmplitudeRead = false;
    FFilter = Element.Is("filter") ? &BeginFilter(Element, FDoc) : nullptr;
  }

  void StartCurve(const TStreamElement& Element) {
    if (!Element.Is("curve"))
      return;
    Curve* curve = nullptr;
    if (FInAmplitude && !FAmplitudeRead) {
      FAmplitudeRead = true;
      curve = &FDoc.AmpCurve();
    } else if (FFilter) {
      curve = &FilterCurveOf(Element, *FFilter);
    } else {
      return;
    }
    BeginCurve(Element, *curve);
    FRecordingOff.emplace(&FDoc.undoManager());
    FPlacer.emplace(*curve);
    FCurve = curve;
  }

  TdDocument& FDoc;
  int FDepth = 0;
  bool FInAmplitude = false;
  bool FAmplitudeRead = false;
  Filter* FFilter = nullptr;
  Curve* FCurve = nullptr; // the curve whose values are being read
  std::optional<RecordingOff> FRecordingOff;
  // Declared after the guard so that it places its nodes before recording
  // resumes, also when a fault ends the reading.
  std::optional<ReadNodePlacer> FPlacer;
};

void WriteCurveXML(pugi::xml_node Parent, const Curve& curve, int Param) {
  pugi::xml_node Element = Parent.append_child("curve");
  Element.append_attribute("name") = curve.name.c_str();
  Element.append_attribute("color") = ColorText(curve.color).c_str();
  if (Param >= 0)
    Element.append_attribute("param") = std::to_string(Param).c_str();
  for (int I = 0; I < curve.count(); ++I) {
    const CurveNode& Node = curve.nodes(I);
    pugi::xml_node Value = Element.append_child("value");
    Value.append_attribute("x") = FloatText(Node.x).c_str();
    Value.append_attribute("y") = FloatText(Node.y).c_str();
    Value.append_attribute("x_in") = FloatText(Node.xIn).c_str();
    Value.append_attribute("y_in") = FloatText(Node.yIn).c_str();
    Value.append_attribute("x_out") = FloatText(Node.xOut).c_str();
    Value.append_attribute("y_out") = FloatText(Node.yOut).c_str();
    Value.append_attribute("smooth") = Node.smooth ? "True" : "False";
  }
}

// pugixml writes LF; the file form has CR LF. Line ends inside attribute
// values are escaped by the writer, so every LF it emits ends a line.
class TCrLfWriter : public pugi::xml_writer {
public:
  void write(const void* Data, std::size_t Size) override {
    const char* Bytes = static_cast<const char*>(Data);
    for (std::size_t I = 0; I < Size; ++I) {
      if (Bytes[I] == '\n')
        Text += '\r';
      Text += Bytes[I];
    }
  }
  std::string Text;
};

std::string FileKindName(mode_t Mode) {
  if (S_ISFIFO(Mode))
    return "a named pipe";
  if (S_ISCHR(Mode))
    return "a character device";
  if (S_ISBLK(Mode))
    return "a block device";
  if (S_ISSOCK(Mode))
    return "a socket";
  return "not a plain file";
}

void CheckReadable(const struct stat& Info) {
  if (S_ISDIR(Info.st_mode))
    throw std::runtime_error(std::strerror(EISDIR));
  if (!S_ISREG(Info.st_mode))
    throw std::runtime_error("not a regular file (" + FileKindName(Info.st_mode) +
                             "); a document is read only from a regular file");
  if (Info.st_size > MaxDocumentSize)
    throw std::runtime_error("the file is larger than a document can be");
}

// Reads into a string of the file's size at once, so that reading needs no
// more memory than the text itself; a file that grows meanwhile is read on.
std::string ReadAll(int Fd, off_t ExpectedSize) {
  const auto Limit = static_cast<std::size_t>(MaxDocumentSize);
  const auto TooLarge = [] {
    return std::runtime_error("the file is larger than a document can be");
  };
  // One byte beyond the size, so that the end is seen without growing.
  std::string Text(static_cast<std::size_t>(ExpectedSize) + 1, '\0');
  std::size_t Done = 0;
  for (;;) {
    if (Done == Text.size()) {
      if (Done > Limit)
        throw TooLarge();
      Text.resize(std::min(2 * Done, Limit + 1));
    }
    const ssize_t Got = read(Fd, Text.data() + Done, Text.size() - Done);
    if (Got < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error(std::strerror(errno));
    }
    if (Got == 0)
      break;
    Done += static_cast<std::size_t>(Got);
  }
  if (Done > Limit)
    throw TooLarge();
  Text.resize(Done);
  return Text;
}

} // namespace

std::string FloatText(double Value) {
  std::string Text = floatCell(Value);
  if (!Text.empty() && Text.back() == '\t')
    Text.pop_back();
  return Text;
}

std::string ColorText(std::int32_t Color) {
  char Digits[16];
  const auto [End, Error] =
      std::to_chars(Digits, Digits + sizeof Digits, static_cast<std::uint32_t>(Color), 16);
  std::string Hex(Digits, Error == std::errc() ? End : Digits);
  std::transform(Hex.begin(), Hex.end(), Hex.begin(),
                 [](char C) { return C >= 'a' && C <= 'f' ? char(C - 'a' + 'A') : C; });
  if (Hex.size() < 6)
    Hex.insert(0, 6 - Hex.size(), '0');
  return "0x" + Hex;
}

std::int32_t TextToColor(std::string_view Text) {
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    const std::string_view Digits = Text.substr(2);
    std::uint32_t Value = 0;
    const auto [End, Error] =
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value, 16);
    if (Error != std::errc() || End != Digits.data() + Digits.size())
      throw std::runtime_error(quotedForMessage(Text) + " is not a valid colour");
    return static_cast<std::int32_t>(Value);
  }
  return textToInt(Text);
}

bool TextToBool(std::string_view Text) {
  if (EqualNoCase(Text, "true"))
    return true;
  if (EqualNoCase(Text, "false"))
    return false;
  try {
    return textToFloat(Text) != 0.0;
  } catch (const std::runtime_error&) {
    throw std::runtime_error(quotedForMessage(Text) + " is not a valid boolean");
  }
}

TdFileForm DetectFileForm(std::string_view Text) {
  return firstLine(Text).find("xml") != std::string_view::npos ? TdFileForm::ff_Xml
                                                               : TdFileForm::ff_OldText;
}

void LoadXMLtext(TdDocument& Doc, std::string_view Text) {
  // A tree of the whole text takes several times its size; a document of
  // the plain form the program writes is read without one, after a first
  // pass has made sure that all of it is of that form (so that nothing is
  // read from a text that fails later on). Anything else goes through the
  // tree, which also words every fault.
  if (!ScanPlainXml(Text, "noise", nullptr)) {
    LoadXMLtree(Doc, Text);
    return;
  }
  TStreamReader Reader(Doc);
  ScanPlainXml(Text, "noise", &Reader);
}

void LoadXMLtree(TdDocument& Doc, std::string_view Text) {
  // parse_default neither reads a DTD nor expands entities other than the
  // five predefined ones and character references; it must stay so.
  pugi::xml_document Tree;
  const pugi::xml_parse_result Result =
      Tree.load_buffer(Text.data(), Text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!Result)
    throw std::runtime_error(std::string("XML error at ") + LineAndColumn(Text, Result.offset) +
                             ": " + Result.description());

  pugi::xml_node Root;
  for (const pugi::xml_node& Node : Tree.children())
    if (Node.type() == pugi::node_element && std::strcmp(Node.name(), "noise") == 0) {
      Root = Node;
      break;
    }
  if (!Root)
    throw TdWrongFormat();

  CheckVersion(Root);
  ReadSource(Root, Doc);

  for (const pugi::xml_node& Child : Root.children()) {
    if (Child.type() != pugi::node_element)
      continue;
    if (std::strcmp(Child.name(), "amplitude") == 0) {
      if (const pugi::xml_node curve = Child.child("curve"))
        ReadCurveXML(curve, Doc.AmpCurve(), Doc.undoManager());
    } else if (std::strcmp(Child.name(), "filter") == 0) {
      ReadFilterXML(Child, Doc);
    }
  }
}

void LoadXMLfile(TdDocument& Doc, const std::string& Path) {
  LoadXMLtext(Doc, ReadWholeFile(Path));
}

void LoadOldText(TdDocument& Doc, std::istream& F) {
  std::string Line;
  if (!std::getline(F, Line))
    throw std::runtime_error("the file is empty");
  const int FilterCount = textToInt(trimmed(Line));

  loadFromText(Doc.AmpCurve(), F);

  // The announced count only bounds the loop; the file's end stops it.
  for (int I = 0; I < FilterCount; ++I) {
    if (!std::getline(F, Line))
      throw std::runtime_error("unexpected end of file where filter " + std::to_string(I + 1) +
                               " of " + std::to_string(FilterCount) + " should begin");
    std::string Field;
    splitField(Line, " ", Field);
    const int Type = textToInt(Field);
    splitField(Line, " ", Field);
    const std::int32_t Color = TextToColor(Field);

    auto filter = std::make_unique<Filter>();
    filter->setFilterType(ClampedListType(Type));
    filter->setName(std::string(trimmed(Line)));
    filter->setColor(Color);
    Filter& Added = Doc.AppendFilter(std::move(filter));
    for (int K = 0; K < 3; ++K) {
      Added.curve(K).color = Color;
      loadFromText(Added.curve(K), F);
    }
  }
}

TdFileForm LoadDocumentText(TdDocument& Doc, std::string_view Text) {
  if (const char* Kind = KnownFileKind(Text))
    throw std::runtime_error(std::string("looks like ") + Kind + ", not a Quellora document");
  const TdFileForm Form = DetectFileForm(Text);
  if (Form == TdFileForm::ff_Xml) {
    LoadXMLtext(Doc, Text);
  } else {
    TTextStreamBuffer Buffer(Text);
    std::istream Stream(&Buffer);
    LoadOldText(Doc, Stream);
  }
  return Form;
}

std::string ReadWholeFile(const std::string& Path) {
  // A pipe or a device would block the open or the reads for ever (or never
  // end): only a regular file is read, checked before the open and again on
  // what was opened, without waiting for a writer.
  struct stat Info;
  if (stat(Path.c_str(), &Info) != 0)
    throw std::runtime_error(std::strerror(errno));
  CheckReadable(Info);
  const int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0)
    throw std::runtime_error(std::strerror(errno));
  struct TCloser {
    int Fd;
    ~TCloser() { close(Fd); }
  } Closer{Fd};
  if (fstat(Fd, &Info) != 0)
    throw std::runtime_error(std::strerror(errno));
  CheckReadable(Info);
  // A regular file is read as usual from here on.
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  return ReadAll(Fd, Info.st_size);
}

std::string ReadWholeDescriptor(int Fd) {
  struct stat Info;
  off_t Size = 0;
  if (fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode)) {
    if (Info.st_size > MaxDocumentSize)
      throw std::runtime_error("the file is larger than a document can be");
    Size = Info.st_size;
  }
  return ReadAll(Fd, Size);
}

std::string DocumentXMLText(const TdDocument& Doc) {
  pugi::xml_document Tree;
  pugi::xml_node Declaration = Tree.append_child(pugi::node_declaration);
  Declaration.append_attribute("version") = "1.0";
  Declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node Root = Tree.append_child("noise");
  Root.append_attribute("version") = "0.1";
  // Left out at their defaults, so that a document that uses neither is
  // written as before.
  const NoiseSource& Source = Doc.Source();
  if (Source.color != SourceColor::White)
    Root.append_attribute("source") = sourceColorName(Source.color);
  if (Source.width != 0.0)
    Root.append_attribute("width") = FloatText(Source.width).c_str();
  WriteCurveXML(Root.append_child("amplitude"), Doc.AmpCurve(), -1);
  for (const auto& filter : Doc.Filters()) {
    pugi::xml_node Element = Root.append_child("filter");
    Element.append_attribute("type") = std::to_string(int(filter->type())).c_str();
    Element.append_attribute("name") = filter->name().c_str();
    Element.append_attribute("color") = ColorText(filter->color()).c_str();
    for (int K = 0; K < 3; ++K)
      WriteCurveXML(Element, filter->curve(K), K);
  }
  TCrLfWriter Writer;
  Tree.save(Writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  return Writer.Text;
}

} // namespace quellora
