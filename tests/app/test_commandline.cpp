// The program's command line, parsed and as the installed program answers it
// with no display.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

#include "Version.h"
#include "app/CommandLine.h"

namespace quellora {

namespace {

// Checks the command line at two levels: parseCommandLine called in this process, and the built
// program started as a child whose exit status and output are read back. Tables of cases give the
// arguments and the expected result, and each case runs under a trace of its arguments, so a
// failure names them. The helper puts the program name in front, because the tests give only the
// arguments that follow it.
StartRequest parse(const QStringList& arguments) {
  return parseCommandLine(QStringList{"quellora"} + arguments);
}

} // namespace

TEST(CommandLine, HelpVersionAndMistakesEndTheProgram) {
  struct Case {
    QStringList arguments;
    int status;
    const char* text;
    bool isError;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: quellora [options] [DOCUMENT]", false},
      {{"-h"}, 0, "--version", false},
      {{"--version"}, 0, "quellora " QUELLORA_VERSION "\n", false},
      {{"--bogus"}, 2, "Unknown option 'bogus'", true},
      {{"-x"}, 2, "Unknown option 'x'", true},
      {{"one.crv", "two.crv"}, 2, "one document", true},
      {{"-style"}, 2, "Missing value after '-style'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const StartRequest request = parse(c.arguments);
    // Has to stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(request.exitCode.has_value());
    EXPECT_EQ(*request.exitCode, c.status);
    EXPECT_TRUE(request.text.contains(c.text)) << request.text.toStdString();
    EXPECT_EQ(request.textIsError, c.isError);
  }
}

TEST(CommandLine, ADocumentIsAPathOrAFileUrlAndToolkitOptionsPass) {
  const QString absolute = QDir::cleanPath(QDir::tempPath() + "/a design.crv");
  struct Case {
    QStringList arguments;
    QString document;
  };
  // An option's value must not be taken for the document: with "-style fusion path", only the path
  // is left. The relative name is expected as resolved against the working directory of the test.
  const Case cases[] = {
      {{}, QString()},
      {{absolute}, absolute},
      {{QUrl::fromLocalFile(absolute).toString()}, absolute},
      {{"relative.crv"}, QFileInfo("relative.crv").absoluteFilePath()},
      {{"-style", "fusion", absolute}, absolute},
      {{"-platform", "offscreen", "-reverse", absolute}, absolute},
      {{"-style=fusion", absolute}, absolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const StartRequest request = parse(c.arguments);
    EXPECT_FALSE(request.exitCode.has_value()) << request.text.toStdString();
    EXPECT_EQ(request.document, c.document);
  }
}

TEST(CommandLine, TheProgramAnswersHelpAndVersionWithNoDisplay) {
  const QString program = QString(QUELLORA_BIN_DIR) + "/quellora";
  if (!QFileInfo(program).isExecutable())
    GTEST_SKIP() << "no program at " << program.toStdString();
  struct Case {
    QStringList arguments;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {{"--version"}, 0, "quellora " QUELLORA_VERSION},
      {{"--help"}, 0, "Usage:"},
      {{"--no-such-option"}, 2, "Unknown option"},
  };
  // A copy of this process's environment would hand the child the offscreen platform that main
  // sets, and the answers would then not prove that no display is needed.
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    bare.remove(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcess run;
    run.setProcessEnvironment(bare);
    run.start(program, c.arguments);
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), c.status);
    // Both channels are joined, so these cases check the text but not which channel carried it.
    const QString output =
        QString::fromLocal8Bit(run.readAllStandardOutput() + run.readAllStandardError());
    EXPECT_TRUE(output.contains(c.text)) << output.toStdString();
  }
}

} // namespace quellora
