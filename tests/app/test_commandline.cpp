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

StartRequest Parse(const QStringList& Arguments) {
  return parseCommandLine(QStringList{"quellora"} + Arguments);
}

} // namespace

TEST(CommandLine, HelpVersionAndMistakesEndTheProgram) {
  struct Case {
    QStringList Arguments;
    int Status;
    const char* Text;
    bool IsError;
  };
  const Case Cases[] = {
      {{"--help"}, 0, "Usage: quellora [options] [DOCUMENT]", false},
      {{"-h"}, 0, "--version", false},
      {{"--version"}, 0, "quellora " QUELLORA_VERSION "\n", false},
      {{"--bogus"}, 2, "Unknown option 'bogus'", true},
      {{"-x"}, 2, "Unknown option 'x'", true},
      {{"one.crv", "two.crv"}, 2, "one document", true},
      {{"-style"}, 2, "Missing value after '-style'", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Arguments.join(' ').toStdString());
    const StartRequest Request = Parse(C.Arguments);
    ASSERT_TRUE(Request.exitCode.has_value());
    EXPECT_EQ(*Request.exitCode, C.Status);
    EXPECT_TRUE(Request.text.contains(C.Text)) << Request.text.toStdString();
    EXPECT_EQ(Request.textIsError, C.IsError);
  }
}

TEST(CommandLine, ADocumentIsAPathOrAFileUrlAndToolkitOptionsPass) {
  const QString Absolute = QDir::cleanPath(QDir::tempPath() + "/a design.crv");
  struct Case {
    QStringList Arguments;
    QString document;
  };
  const Case Cases[] = {
      {{}, QString()},
      {{Absolute}, Absolute},
      {{QUrl::fromLocalFile(Absolute).toString()}, Absolute},
      {{"relative.crv"}, QFileInfo("relative.crv").absoluteFilePath()},
      {{"-style", "fusion", Absolute}, Absolute},
      {{"-platform", "offscreen", "-reverse", Absolute}, Absolute},
      {{"-style=fusion", Absolute}, Absolute},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Arguments.join(' ').toStdString());
    const StartRequest Request = Parse(C.Arguments);
    EXPECT_FALSE(Request.exitCode.has_value()) << Request.text.toStdString();
    EXPECT_EQ(Request.document, C.document);
  }
}

TEST(CommandLine, TheProgramAnswersHelpAndVersionWithNoDisplay) {
  const QString Program = QString(QUELLORA_BIN_DIR) + "/quellora";
  if (!QFileInfo(Program).isExecutable())
    GTEST_SKIP() << "no program at " << Program.toStdString();
  struct Case {
    QStringList Arguments;
    int Status;
    const char* Text;
  };
  const Case Cases[] = {
      {{"--version"}, 0, "quellora " QUELLORA_VERSION},
      {{"--help"}, 0, "Usage:"},
      {{"--no-such-option"}, 2, "Unknown option"},
  };
  QProcessEnvironment Bare = QProcessEnvironment::systemEnvironment();
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    Bare.remove(Name);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Arguments.join(' ').toStdString());
    QProcess Run;
    Run.setProcessEnvironment(Bare);
    Run.start(Program, C.Arguments);
    ASSERT_TRUE(Run.waitForFinished(20000));
    EXPECT_EQ(Run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Run.exitCode(), C.Status);
    const QString Output =
        QString::fromLocal8Bit(Run.readAllStandardOutput() + Run.readAllStandardError());
    EXPECT_TRUE(Output.contains(C.Text)) << Output.toStdString();
  }
}

} // namespace quellora
