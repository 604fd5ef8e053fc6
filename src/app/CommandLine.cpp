// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QUrl>

#include "Version.h"

namespace quellora {

namespace {

// Turns the program's arguments into a StartRequest, which either ends the program at once with a
// text and an exit status or names the document to open. parseCommandLine declares the program's
// own options and the toolkit's on one parser, then tests for a parse error, help, version and
// surplus documents in that order, and the first that applies decides the answer. finish and
// usageError build the ending kind, recognised by its set exitCode; a request that leaves exitCode
// unset means the window should start. Nothing is kept between calls.
constexpr const char* ProgramName = "quellora";
constexpr int UsageError = 2;

// The options the toolkit takes from the command line when the application
// object is made: the first take a value.
const char* const ToolkitValueOptions[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "display",
                                           "geometry",
                                           "style",
                                           "stylesheet",
                                           "qmljsdebugger",
                                           "name",
                                           "title",
                                           "fn",
                                           "font",
                                           "bg",
                                           "background",
                                           "fg",
                                           "foreground",
                                           "btn",
                                           "button",
                                           "visual",
                                           "ncols",
                                           "cmap",
                                           "im",
                                           "inputstyle"};
const char* const ToolkitFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The toolkit's options are declared only so that the parser does not reject them; their values
// are not read here. Those that take a value must be declared so: in "-style fusion a.crv" the
// parser then takes fusion as the value and a.crv as the one document. As a plain flag, -style
// would leave fusion as a second document and end in a usage error.
void addToolkitOptions(QCommandLineParser& parser) {
  for (const char* name : ToolkitValueOptions) {
    // The non-empty value name is what makes the parser expect a value after the option.
    QCommandLineOption option(QString::fromLatin1(name), QString(), "value");
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : ToolkitFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

QString helpText(const QCommandLineParser& parser) {
  // The parser's own first line names the program by however it was started.
  const QString options = parser.helpText().section('\n', 1);
  return QString("Usage: %1 [options] [DOCUMENT]\n").arg(ProgramName) + options +
         "\nThe toolkit's options (-platform NAME, -style NAME, -display DISPLAY...) are "
         "accepted as well.\n";
}

StartRequest finish(int code, const QString& text, bool isError) {
  StartRequest request;
  request.exitCode = code;
  request.text = text;
  request.textIsError = isError;
  return request;
}

StartRequest usageError(const QString& message) {
  // Both arguments go in by one arg call, which replaces them in a single pass, so a "%1" inside
  // the message stays as it is.
  return finish(
      UsageError,
      QString("%1: %2\nTry '%1 --help' for more information.\n").arg(ProgramName, message), true);
}

} // namespace

QString documentPath(const QString& argument) {
  const QUrl url(argument);
  const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
  return QFileInfo(path).absoluteFilePath();
}

StartRequest parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Single-dash words are the toolkit's options (-platform), not letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "Quellora: design noise that changes over time and listen to it while editing.");
  const QCommandLineOption help({"h", "help"}, "Print this summary of the command line and exit.");
  const QCommandLineOption version("version", "Print the program's version and exit.");
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument("DOCUMENT",
                               "The document to open (.crv or the older text form), a path or a "
                               "file:// URL.");
  addToolkitOptions(parser);

  // parse only reports a mistake, where process would print it and end the program itself. An
  // unknown option is therefore an error even beside --help.
  if (!parser.parse(arguments))
    return usageError(parser.errorText());
  // Help and version come before the count of documents, so "--help a b" still prints the help
  // with status 0.
  if (parser.isSet(help))
    return finish(0, helpText(parser), false);
  if (parser.isSet(version))
    return finish(0, QString("%1 %2\n").arg(ProgramName, QUELLORA_VERSION), false);
  const QStringList documents = parser.positionalArguments();
  if (documents.size() > 1)
    return usageError("the window opens one document at a time");
  StartRequest request;
  // An empty argument counts as no document.
  if (!documents.isEmpty() && !documents.front().isEmpty())
    request.document = documentPath(documents.front());
  return request;
}

} // namespace quellora
