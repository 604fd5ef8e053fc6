// Recovery copies of a changed document: when they are written and removed,
// and the offer at the next start after a run was killed.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fstream>

#include "AppFixture.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

// Set in the environment of the process that the kill test starts and kills;
// the folder that process keeps its state in.
constexpr const char* ChildVariable = "QUELLORA_RECOVERY_CHILD";

const std::string OneFilter = R"(<?xml version="1.0" encoding="utf-8"?>
<noise version="0.1">
  <amplitude>
    <curve name="default" color="0x000000">
      <value x="0" y="-3" x_in="0" y_in="0" x_out="0" y_out="0" smooth="False"/>
    </curve>
  </amplitude>
  <filter type="1" name="Low" color="0x00FF00">
    <curve name="Low - freq" color="0x00FF00" param="0">
      <value x="0" y="800" x_in="0" y_in="0" x_out="0" y_out="0" smooth="False"/>
    </curve>
  </filter>
</noise>
)";

void WriteText(const QString& Path, const std::string& Text) {
  std::ofstream(Path.toStdString(), std::ios::binary) << Text;
}

// Points the program's state folder at Folder for as long as it lives.
class DataHome {
public:
  explicit DataHome(const QString& Folder) : FOld(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", Folder.toUtf8());
  }
  ~DataHome() { qputenv("XDG_DATA_HOME", FOld); }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

private:
  QByteArray FOld;
};

class Recovery : public AppWindow {
protected:
  DocumentController& Documents() { return *Window->documents(); }
  QString CopyPath() { return Documents().recovery().copyPath(); }
  bool HasCopy() { return QFileInfo::exists(CopyPath()); }
  QString Caption() const { return Window->windowTitle().replace("[*]", ""); }
  // Answers every offer with Answer and records what was offered.
  void AnswerOffers(RecoveryAnswer Answer) {
    Offered.clear();
    Documents().setRecoveryQuestion([this, Answer](QWidget*, const RecoveryStore::LeftCopy& Copy) {
      Offered.push_back(Copy);
      return Answer;
    });
  }
  // The state folder's recovery files.
  QStringList RecoveryFiles() {
    return QDir(Documents().recovery().folder()).entryList(QDir::Files | QDir::Hidden);
  }
  // Leaves a copy as the run of process Pid would.
  void LeaveCopy(const std::string& Text, const QString& Origin, qint64 Pid) {
    const QString Folder = Documents().recovery().folder();
    QDir().mkpath(Folder);
    WriteText(Folder + "/" + QString::number(Pid) + ".origin", Origin.toStdString());
    WriteText(Folder + "/" + QString::number(Pid) + ".crv", Text);
  }
  // As a run that has ended would.
  void LeaveCopy(const std::string& Text, const QString& Origin) {
    QProcess Ended;
    Ended.start("true");
    ASSERT_TRUE(Ended.waitForFinished());
    LeaveCopy(Text, Origin, Ended.processId());
  }

  QTemporaryDir Temp;
  std::vector<RecoveryStore::LeftCopy> Offered;
};

} // namespace

TEST_F(Recovery, ACopyIsWrittenBeforePlaybackWhileTheDocumentIsModified) {
  AddFilter(FilterType::LowPass);
  Documents().setModified(false);
  Window->playback()->playAction()->trigger();
  EXPECT_FALSE(HasCopy());
  Window->playback()->playAction()->trigger();

  InsertAt(1, 0.5);
  ASSERT_TRUE(Window->isWindowModified());
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(HasCopy());
  EXPECT_EQ(readWholeFile(CopyPath().toStdString()), documentXMLText(Doc()));
  EXPECT_TRUE(CopyPath().startsWith(
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/recovery/"));

  // A successful save removes it.
  Dialogs->SaveAnswers = {Temp.filePath("saved.crv")};
  Window->documents()->saveAction()->trigger();
  EXPECT_FALSE(HasCopy());
}

TEST_F(Recovery, TheTimerKeepsTheCopyOfAModifiedDocumentUpToDate) {
  EXPECT_EQ(Documents().recoveryTimer()->interval(), 30000);
  EXPECT_TRUE(Documents().recoveryTimer()->isActive());
  Documents().recoveryTimer()->setInterval(10);
  InsertAt(0, 0.3);
  ASSERT_TRUE(QTest::qWaitFor([this] { return HasCopy(); }, 10000));
  InsertAt(0, 0.6);
  const std::string Now = documentXMLText(Doc());
  EXPECT_TRUE(QTest::qWaitFor([&] { return readWholeFile(CopyPath().toStdString()) == Now; }));
  // Undone back to the state it was opened in: nothing left to recover.
  Window->undoAction()->trigger();
  Window->undoAction()->trigger();
  EXPECT_FALSE(Window->isWindowModified());
  EXPECT_FALSE(HasCopy());
  QTest::qWait(50);
  EXPECT_FALSE(HasCopy());
}

TEST_F(Recovery, ACleanEndAndDiscardRemoveTheCopy) {
  InsertAt(0, 0.3);
  Documents().saveRecoveryCopy();
  const QString Copy = CopyPath();
  ASSERT_TRUE(QFileInfo::exists(Copy));
  Window.reset(); // the window goes without a crash
  EXPECT_FALSE(QFileInfo::exists(Copy));

  MakeWindow();
  InsertAt(0, 0.3);
  Documents().saveRecoveryCopy();
  ASSERT_TRUE(HasCopy());
  Dialogs->SaveQuestions = {SaveAnswer::Discard};
  Window->documents()->newAction()->trigger();
  EXPECT_FALSE(HasCopy());
}

TEST_F(Recovery, LaterKeepsACopyForTheNextStartAndDiscardRemovesIt) {
  LeaveCopy(OneFilter, "file\n" + Temp.filePath("kept.crv"));
  AnswerOffers(RecoveryAnswer::Later);
  Documents().offerRecovery();
  ASSERT_EQ(Offered.size(), 1u);
  EXPECT_EQ(Offered[0].originalName, Temp.filePath("kept.crv"));
  EXPECT_EQ(Doc().filterCount(), 0);
  EXPECT_FALSE(Window->isWindowModified());

  Documents().offerRecovery(); // as at the next start
  ASSERT_EQ(Offered.size(), 2u);
  AnswerOffers(RecoveryAnswer::Discard);
  Documents().offerRecovery();
  EXPECT_EQ(Offered.size(), 1u);
  EXPECT_EQ(RecoveryFiles(), QStringList());
  Documents().offerRecovery();
  EXPECT_EQ(Offered.size(), 1u);
}

TEST_F(Recovery, TheCopyOfARunStillRunningIsNotOffered) {
  // This run's own copy, and that of another program still running.
  InsertAt(0, 0.3);
  Documents().saveRecoveryCopy();
  QProcess Running;
  Running.start("sleep", {"60"});
  ASSERT_TRUE(Running.waitForStarted());
  LeaveCopy(OneFilter, "untitled\ndefault.crv", Running.processId());
  AnswerOffers(RecoveryAnswer::Later);
  Documents().offerRecovery();
  EXPECT_TRUE(Offered.empty());
  // Once that program has ended, its copy is left behind.
  Running.kill();
  ASSERT_TRUE(Running.waitForFinished());
  Documents().offerRecovery();
  EXPECT_EQ(Offered.size(), 1u);
  EXPECT_TRUE(HasCopy());
}

TEST_F(Recovery, ARestoredUntitledDocumentAsksWhereToSave) {
  LeaveCopy(OneFilter, "untitled\n/somewhere/sketch.crv");
  AnswerOffers(RecoveryAnswer::Restore);
  Documents().offerRecovery();
  ASSERT_EQ(Offered.size(), 1u);
  EXPECT_EQ(Doc().filterCount(), 1);
  EXPECT_TRUE(Window->isWindowModified());
  EXPECT_EQ(Caption(), "sketch - Quellora");
  Window->documents()->saveAction()->trigger(); // cancelled in the dialog
  EXPECT_EQ(Dialogs->LastSaveStart,
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/sketch.crv");
  EXPECT_TRUE(Window->isWindowModified());
}

// The process that the next test kills: the window as the program makes it,
// a document opened and edited, playback started.
TEST_F(Recovery, KilledChildEditsAndPlays) {
  const QString Home = qEnvironmentVariable(ChildVariable);
  if (Home.isEmpty())
    GTEST_SKIP() << "runs only in the process that AKilledRunOffersItsChanges starts";
  const DataHome state(Home);
  Window.reset();
  MakeWindow();
  Documents().openFile(Home + "/one.crv");
  InsertAt(0, 0.4);
  AddFilter(FilterType::Peak);
  ClickItem(1);
  InsertAt(1, 0.6);
  ClickCheckBox(0);
  Window->playback()->playAction()->trigger(); // the copy is written first
  ASSERT_TRUE(Window->playback()->engine().playing());
  ASSERT_TRUE(HasCopy());
  // Tells the parent what the copy must hold, once it is complete.
  WriteText(Home + "/expected.part", documentXMLText(Doc()));
  ASSERT_TRUE(QFile::rename(Home + "/expected.part", Home + "/expected.xml"));
  // Plays on until killed.
  QTest::qWait(60000);
  ADD_FAILURE() << "not killed within a minute";
}

TEST_F(Recovery, AKilledRunOffersItsChangesAtTheNextStart) {
  QTemporaryDir Home;
  WriteText(Home.filePath("one.crv"), OneFilter);
  QProcess Child;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert(ChildVariable, Home.path());
  Environment.insert("QT_QPA_PLATFORM", "offscreen");
  Child.setProcessEnvironment(Environment);
  Child.setProcessChannelMode(QProcess::MergedChannels);
  Child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=Recovery.KilledChildEditsAndPlays"});
  ASSERT_TRUE(Child.waitForStarted());
  const QString Expected = Home.filePath("expected.xml");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo::exists(Expected) || Child.state() == QProcess::NotRunning; }, 60000));
  ASSERT_EQ(Child.state(), QProcess::Running) << Child.readAll().toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(Child.processId()), SIGKILL), 0);
  ASSERT_TRUE(Child.waitForFinished());
  EXPECT_EQ(Child.exitStatus(), QProcess::CrashExit);

  // The next start, with the killed run's state folder.
  const DataHome state(Home.path());
  Window.reset();
  MakeWindow();
  AnswerOffers(RecoveryAnswer::Restore);
  Documents().offerRecovery();
  ASSERT_EQ(Offered.size(), 1u);
  EXPECT_EQ(Offered[0].originalName, Home.filePath("one.crv"));
  const std::string Edited = readWholeFile(Expected.toStdString());
  EXPECT_EQ(documentXMLText(Doc()), Edited);
  EXPECT_TRUE(Window->isWindowModified());
  EXPECT_EQ(Caption(), "one - Quellora");
  ASSERT_EQ(List().count(), 2);
  EXPECT_EQ(plot(1).curve, &Doc().filter(0).curve(0));

  // The copy now belongs to this run; saving writes the document's own file.
  EXPECT_TRUE(HasCopy());
  Window->documents()->saveAction()->trigger();
  EXPECT_TRUE(Dialogs->SaveAnswers.empty());
  EXPECT_EQ(readWholeFile(Home.filePath("one.crv").toStdString()), Edited);
  EXPECT_FALSE(Window->isWindowModified());
  EXPECT_EQ(RecoveryFiles(), QStringList());
}

} // namespace quellora
