// SPDX-License-Identifier: MIT
#include "doc/DocumentFile.h"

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
#include "doc/XmlScanner.h"

namespace quellora {

namespace {

// Far beyond any document a person draws; keeps a stray huge file from
// exhausting memory.
constexpr off_t MaxDocumentSize = off_t(256) << 20;

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Prefixes a conversion error with the attribute it came from. Element is
// a pugixml node or a StreamElement.
template <class Element, class Convert>
auto readAttribute(const Element& element, const char* name, Convert fn,
                   decltype(fn(std::string_view())) defaultValue) {
  const auto attribute = element.attribute(name);
  if (!attribute)
    return defaultValue;
  try {
    return fn(trimmed(attribute.value()));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("attribute ") + name + " of <" + element.name() +
                             ">: " + e.what());
  }
}

std::string lineAndColumn(std::string_view text, std::ptrdiff_t offset) {
  const std::size_t end = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), text.size());
  const std::string_view before = text.substr(0, end);
  const std::size_t line = 1 + std::count(before.begin(), before.end(), '\n');
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = 1 + end - (lineStart == std::string_view::npos ? 0 : lineStart + 1);
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// An element reported by the scanner, read through the same calls as a
// pugixml node, so that both readers share every rule below.
class StreamElement {
public:
  class Attribute {
  public:
    explicit Attribute(const std::string* value) : m_value(value) {}
    explicit operator bool() const { return m_value != nullptr; }
    const char* value() const { return m_value->c_str(); }

  private:
    const std::string* m_value;
  };

  StreamElement(std::string_view name, std::span<const XmlAttribute> attributes)
      : m_name(name), m_attributes(attributes) {}
  std::string name() const { return std::string(m_name); }
  bool is(std::string_view name) const { return m_name == name; }
  // The first attribute of that name, as the parser's lookup gives it.
  Attribute attribute(const char* name) const {
    for (const XmlAttribute& attribute : m_attributes)
      if (attribute.name == name)
        return Attribute(&attribute.value);
    return Attribute(nullptr);
  }

private:
  std::string_view m_name;
  std::span<const XmlAttribute> m_attributes;
};

template <class Element> void checkVersion(const Element& root) {
  const auto version = root.attribute("version");
  if (!version)
    throw std::runtime_error("the root element <noise> has no attribute version");
  if (std::strcmp(version.value(), "0.1") != 0)
    throw std::runtime_error("document version " + quotedForMessage(version.value()) +
                             " is not supported; this program reads version \"0.1\"");
}

SourceColor textToSourceColor(std::string_view text) {
  if (const std::optional<SourceColor> color = sourceColorOf(text))
    return *color;
  throw std::runtime_error(quotedForMessage(text) +
                           " is not a source colour; use white, pink or brown");
}

double textToSourceWidth(std::string_view text) {
  const double width = textToFloat(text);
  if (!validSourceWidth(width))
    throw std::runtime_error(quotedForMessage(text) + " is not a stereo width from 0 to 1");
  return width;
}

// The root's source: white and identical channels where it says nothing.
template <class Element> void readSource(const Element& root, Document& doc) {
  NoiseSource source;
  source.color = readAttribute(root, "source", textToSourceColor, SourceColor::White);
  source.width = readAttribute(root, "width", textToSourceWidth, 0.0);
  doc.setSource(source);
}

// The start of reading a curve element: its name and colour, the history
// cleared; its nodes follow with recording off.
template <class Element> void beginCurve(const Element& element, Curve& curve) {
  curve.clear();
  curve.name = element.attribute("name") ? element.attribute("name").value() : "null";
  curve.color = readAttribute(element, "color", textToColor, 0);
  if (curve.undoManager)
    curve.undoManager->clear();
}

template <class Element> CurveNode nodeOf(const Element& value) {
  CurveNode node;
  node.x = readAttribute(value, "x", textToFloat, 0.0);
  node.y = readAttribute(value, "y", textToFloat, 0.0);
  node.xIn = readAttribute(value, "x_in", textToFloat, 0.0);
  node.yIn = readAttribute(value, "y_in", textToFloat, 0.0);
  node.xOut = readAttribute(value, "x_out", textToFloat, 0.0);
  node.yOut = readAttribute(value, "y_out", textToFloat, 0.0);
  node.smooth = readAttribute(value, "smooth", textToBool, false);
  return node;
}

template <class Element> Filter& beginFilter(const Element& element, Document& doc) {
  auto filter = std::make_unique<Filter>();
  filter->setFilterType(listedFilterTypeOfFileId(readAttribute(element, "type", textToInt, 0)));
  filter->setName(element.attribute("name") ? element.attribute("name").value() : "default");
  filter->setColor(readAttribute(element, "color", textToColor, 0));
  return doc.appendFilter(std::move(filter));
}

template <class Element> Curve& filterCurveOf(const Element& curve, Filter& filter) {
  const int param = readAttribute(curve, "param", textToInt, 0);
  if (param < 0 || param > 2)
    throw std::out_of_range("param " + std::to_string(param) +
                            " of a filter's <curve> is outside 0..2");
  return filter.curve(param);
}

void readCurveXML(const pugi::xml_node& element, Curve& curve, UndoManager& manager) {
  beginCurve(element, curve);
  {
    const RecordingOff off(&manager);
    addReadNodes(curve, [&](const TakeNode& take) {
      for (const pugi::xml_node& value : element.children("value"))
        take(nodeOf(value));
    });
  }
  curve.undoManager = &manager;
}

void readFilterXML(const pugi::xml_node& element, Document& doc) {
  Filter& added = beginFilter(element, doc);
  for (const pugi::xml_node& curve : element.children("curve"))
    readCurveXML(curve, filterCurveOf(curve, added), doc.undoManager());
}

// What a file of a common kind is, told by its first bytes; nothing for a
// text that could be a document (a document starts with a number, "<" or
// a byte order mark, never with one of these).
const char* knownFileKind(std::string_view text) {
  static constexpr std::pair<std::string_view, const char*> signatures[] = {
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
  for (const auto& [magic, kind] : signatures)
    if (text.substr(0, magic.size()) == magic)
      return kind;
  if (text.size() > 262 && text.substr(257, 5) == "ustar")
    return "a tar archive";
  return nullptr;
}

// A text read as a stream in place, without a copy of it. Reading never
// writes to the buffer.
class TextStreamBuffer : public std::streambuf {
public:
  explicit TextStreamBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

// Reads a document from the scanner's tags in document order, by the same
// rules as the tree walk of loadXMLtree: the root's version, its amplitude
// and filter children, their curves (the amplitude's first only) and the
// curves' values; every other element is skipped with all it holds.
class StreamReader : public XmlHandler {
public:
  explicit StreamReader(Document& doc) : m_doc(doc) {}

  void startElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    const StreamElement element(name, attributes);
    switch (m_depth++) {
    case 0:
      checkVersion(element);
      readSource(element, m_doc);
      break;
    case 1:
      startRootChild(element);
      break;
    case 2:
      startCurve(element);
      break;
    case 3:
      if (m_placer && element.is("value"))
        m_placer->take(nodeOf(element));
      break;
    default:
      break;
    }
  }

  void endElement() override {
    if (--m_depth == 2 && m_curve) {
      m_placer->finish();
      m_placer.reset();
      m_recordingOff.reset();
      m_curve->undoManager = &m_doc.undoManager();
      m_curve = nullptr;
    }
  }

private:
  void startRootChild(const StreamElement& element) {
    m_inAmplitude = element.is("amplitude");
    m_amplitudeRead = false;
    m_filter = element.is("filter") ? &beginFilter(element, m_doc) : nullptr;
  }

  void startCurve(const StreamElement& element) {
    if (!element.is("curve"))
      return;
    Curve* curve = nullptr;
    if (m_inAmplitude && !m_amplitudeRead) {
      m_amplitudeRead = true;
      curve = &m_doc.ampCurve();
    } else if (m_filter) {
      curve = &filterCurveOf(element, *m_filter);
    } else {
      return;
    }
    beginCurve(element, *curve);
    m_recordingOff.emplace(&m_doc.undoManager());
    m_placer.emplace(*curve);
    m_curve = curve;
  }

  Document& m_doc;
  int m_depth = 0;
  bool m_inAmplitude = false;
  bool m_amplitudeRead = false;
  Filter* m_filter = nullptr;
  Curve* m_curve = nullptr; // the curve whose values are being read
  std::optional<RecordingOff> m_recordingOff;
  // Declared after the guard so that it places its nodes before recording
  // resumes, also when a fault ends the reading.
  std::optional<ReadNodePlacer> m_placer;
};

void writeCurveXML(pugi::xml_node parent, const Curve& curve, int param) {
  pugi::xml_node element = parent.append_child("curve");
  element.append_attribute("name") = curve.name.c_str();
  element.append_attribute("color") = colorText(curve.color).c_str();
  if (param >= 0)
    element.append_attribute("param") = std::to_string(param).c_str();
  for (int i = 0; i < curve.count(); ++i) {
    const CurveNode& node = curve.nodes(i);
    pugi::xml_node value = element.append_child("value");
    value.append_attribute("x") = floatText(node.x).c_str();
    value.append_attribute("y") = floatText(node.y).c_str();
    value.append_attribute("x_in") = floatText(node.xIn).c_str();
    value.append_attribute("y_in") = floatText(node.yIn).c_str();
    value.append_attribute("x_out") = floatText(node.xOut).c_str();
    value.append_attribute("y_out") = floatText(node.yOut).c_str();
    value.append_attribute("smooth") = node.smooth ? "True" : "False";
  }
}

// pugixml writes LF; the file form has CR LF. Line ends inside attribute
// values are escaped by the writer, so every LF it emits ends a line.
class CrLfWriter : public pugi::xml_writer {
public:
  void write(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == '\n')
        text += '\r';
      text += bytes[i];
    }
  }
  std::string text;
};

std::string fileKindName(mode_t mode) {
  if (S_ISFIFO(mode))
    return "a named pipe";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a plain file";
}

void checkReadable(const struct stat& info) {
  if (S_ISDIR(info.st_mode))
    throw std::runtime_error(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode))
    throw std::runtime_error("not a regular file (" + fileKindName(info.st_mode) +
                             "); a document is read only from a regular file");
  if (info.st_size > MaxDocumentSize)
    throw std::runtime_error("the file is larger than a document can be");
}

// Reads into a string of the file's size at once, so that reading needs no
// more memory than the text itself; a file that grows meanwhile is read on.
std::string readAll(int fd, off_t expectedSize) {
  const auto limit = static_cast<std::size_t>(MaxDocumentSize);
  const auto tooLarge = [] {
    return std::runtime_error("the file is larger than a document can be");
  };
  // One byte beyond the size, so that the end is seen without growing.
  std::string text(static_cast<std::size_t>(expectedSize) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == text.size()) {
      if (done > limit)
        throw tooLarge();
      text.resize(std::min(2 * done, limit + 1));
    }
    const ssize_t got = read(fd, text.data() + done, text.size() - done);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error(std::strerror(errno));
    }
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  if (done > limit)
    throw tooLarge();
  text.resize(done);
  return text;
}

} // namespace

std::string floatText(double value) {
  std::string text = floatCell(value);
  if (!text.empty() && text.back() == '\t')
    text.pop_back();
  return text;
}

std::string colorText(std::int32_t color) {
  char digits[16];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(color), 16);
  std::string hex(digits, error == std::errc() ? end : digits);
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
  if (hex.size() < 6)
    hex.insert(0, 6 - hex.size(), '0');
  return "0x" + hex;
}

std::int32_t textToColor(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const std::string_view digits = text.substr(2);
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
      throw std::runtime_error(quotedForMessage(text) + " is not a valid colour");
    return static_cast<std::int32_t>(value);
  }
  return textToInt(text);
}

bool textToBool(std::string_view text) {
  if (equalNoCase(text, "true"))
    return true;
  if (equalNoCase(text, "false"))
    return false;
  try {
    return textToFloat(text) != 0.0;
  } catch (const std::runtime_error&) {
    throw std::runtime_error(quotedForMessage(text) + " is not a valid boolean");
  }
}

FileForm detectFileForm(std::string_view text) {
  return firstLine(text).find("xml") != std::string_view::npos ? FileForm::Xml : FileForm::OldText;
}

void loadXMLtext(Document& doc, std::string_view text) {
  // A tree of the whole text takes several times its size; a document of
  // the plain form the program writes is read without one, after a first
  // pass has made sure that all of it is of that form (so that nothing is
  // read from a text that fails later on). Anything else goes through the
  // tree, which also words every fault.
  if (!scanPlainXml(text, "noise", nullptr)) {
    loadXMLtree(doc, text);
    return;
  }
  StreamReader reader(doc);
  scanPlainXml(text, "noise", &reader);
}

void loadXMLtree(Document& doc, std::string_view text) {
  // parse_default neither reads a DTD nor expands entities other than the
  // five predefined ones and character references; it must stay so.
  pugi::xml_document tree;
  const pugi::xml_parse_result result =
      tree.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result)
    throw std::runtime_error(std::string("XML error at ") + lineAndColumn(text, result.offset) +
                             ": " + result.description());

  pugi::xml_node root;
  for (const pugi::xml_node& node : tree.children())
    if (node.type() == pugi::node_element && std::strcmp(node.name(), "noise") == 0) {
      root = node;
      break;
    }
  if (!root)
    throw WrongFormat();

  checkVersion(root);
  readSource(root, doc);

  for (const pugi::xml_node& child : root.children()) {
    if (child.type() != pugi::node_element)
      continue;
    if (std::strcmp(child.name(), "amplitude") == 0) {
      if (const pugi::xml_node curve = child.child("curve"))
        readCurveXML(curve, doc.ampCurve(), doc.undoManager());
    } else if (std::strcmp(child.name(), "filter") == 0) {
      readFilterXML(child, doc);
    }
  }
}

void loadXMLfile(Document& doc, const std::string& path) {
  loadXMLtext(doc, readWholeFile(path));
}

void loadOldText(Document& doc, std::istream& f) {
  std::string line;
  if (!std::getline(f, line))
    throw std::runtime_error("the file is empty");
  const int filterCount = textToInt(trimmed(line));

  loadFromText(doc.ampCurve(), f);

  // The announced count only bounds the loop; the file's end stops it.
  for (int i = 0; i < filterCount; ++i) {
    if (!std::getline(f, line))
      throw std::runtime_error("unexpected end of file where filter " + std::to_string(i + 1) +
                               " of " + std::to_string(filterCount) + " should begin");
    std::string field;
    splitField(line, " ", field);
    const int type = textToInt(field);
    splitField(line, " ", field);
    const std::int32_t color = textToColor(field);

    auto filter = std::make_unique<Filter>();
    filter->setFilterType(listedFilterTypeOfFileId(type));
    filter->setName(std::string(trimmed(line)));
    filter->setColor(color);
    Filter& added = doc.appendFilter(std::move(filter));
    for (int k = 0; k < 3; ++k) {
      added.curve(k).color = color;
      loadFromText(added.curve(k), f);
    }
  }
}

FileForm loadDocumentText(Document& doc, std::string_view text) {
  if (const char* kind = knownFileKind(text))
    throw std::runtime_error(std::string("looks like ") + kind + ", not a Quellora document");
  const FileForm form = detectFileForm(text);
  if (form == FileForm::Xml) {
    loadXMLtext(doc, text);
  } else {
    TextStreamBuffer buffer(text);
    std::istream stream(&buffer);
    loadOldText(doc, stream);
  }
  return form;
}

std::string readWholeFile(const std::string& path) {
  // A pipe or a device would block the open or the reads for ever (or never
  // end): only a regular file is read, checked before the open and again on
  // what was opened, without waiting for a writer.
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    throw std::runtime_error(std::strerror(errno));
  checkReadable(info);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &info) != 0)
    throw std::runtime_error(std::strerror(errno));
  checkReadable(info);
  // A regular file is read as usual from here on.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return readAll(fd, info.st_size);
}

std::string readWholeDescriptor(int fd) {
  struct stat info;
  off_t size = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (info.st_size > MaxDocumentSize)
      throw std::runtime_error("the file is larger than a document can be");
    size = info.st_size;
  }
  return readAll(fd, size);
}

std::string documentXMLText(const Document& doc) {
  pugi::xml_document tree;
  pugi::xml_node declaration = tree.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = tree.append_child("noise");
  root.append_attribute("version") = "0.1";
  // Left out at their defaults, so that a document that uses neither is
  // written as before.
  const NoiseSource& source = doc.source();
  if (source.color != SourceColor::White)
    root.append_attribute("source") = sourceColorName(source.color);
  if (source.width != 0.0)
    root.append_attribute("width") = floatText(source.width).c_str();
  writeCurveXML(root.append_child("amplitude"), doc.ampCurve(), -1);
  for (const auto& filter : doc.filters()) {
    pugi::xml_node element = root.append_child("filter");
    element.append_attribute("type") =
        std::to_string(filterTypeInfo(filter->type()).fileId).c_str();
    element.append_attribute("name") = filter->name().c_str();
    element.append_attribute("color") = colorText(filter->color()).c_str();
    for (int k = 0; k < 3; ++k)
      writeCurveXML(element, filter->curve(k), k);
  }
  CrLfWriter writer;
  tree.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  return writer.text;
}

} // namespace quellora
