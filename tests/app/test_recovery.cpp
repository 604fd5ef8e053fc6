// Recovery copies of a changed document: when they are written and removed,
// and the offer at the next start after a run was killed.

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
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

void writeText(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Points the program's state folder at Folder for as long as it lives.
class DataHome {
public:
  explicit DataHome(const QString& folder) : m_old(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", folder.toUtf8());
  }
  ~DataHome() { qputenv("XDG_DATA_HOME", m_old); }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

private:
  QByteArray m_old;
};

class Recovery : public AppWindow {
protected:
  DocumentController& documents() { return *m_window->documents(); }
  QString copyPath() { return documents().recovery().copyPath(); }
  bool hasCopy() { return QFileInfo::exists(copyPath()); }
  QString caption() const { return m_window->windowTitle().replace("[*]", ""); }
  // Answers every offer with Answer and records what was offered.
  void answerOffers(RecoveryAnswer answer) {
    m_offered.clear();
    documents().setRecoveryQuestion([this, answer](QWidget*, const RecoveryStore::LeftCopy& copy) {
      m_offered.push_back(copy);
      return answer;
    });
  }
  // The state folder's recovery files.
  QStringList recoveryFiles() {
    return QDir(documents().recovery().folder()).entryList(QDir::Files | QDir::Hidden);
  }
  // Leaves a copy as the run of process Pid would.
  void leaveCopy(const std::string& text, const QString& origin, qint64 pid) {
    const QString folder = documents().recovery().folder();
    QDir().mkpath(folder);
    writeText(folder + "/" + QString::number(pid) + ".origin", origin.toStdString());
    writeText(folder + "/" + QString::number(pid) + ".crv", text);
  }
  // As a run that has ended would.
  void leaveCopy(const std::string& text, const QString& origin) {
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForFinished());
    leaveCopy(text, origin, ended.processId());
  }

  QTemporaryDir m_temp;
  std::vector<RecoveryStore::LeftCopy> m_offered;
};

} // namespace

TEST_F(Recovery, ACopyIsWrittenAsPlaybackStartsWhileTheDocumentIsModified) {
  addFilter(FilterType::LowPass);
  documents().setModified(false);
  m_window->playback()->playAction()->trigger();
  EXPECT_FALSE(hasCopy());
  m_window->playback()->playAction()->trigger();

  insertAt(1, 0.5);
  ASSERT_TRUE(m_window->isWindowModified());
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(hasCopy());
  EXPECT_EQ(readWholeFile(copyPath().toStdString()), documentXMLText(doc()));
  EXPECT_TRUE(copyPath().startsWith(
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/recovery/"));

  // A successful save removes it.
  m_dialogs->saveAnswers = {m_temp.filePath("saved.crv")};
  m_window->documents()->saveAction()->trigger();
  EXPECT_FALSE(hasCopy());
}

TEST_F(Recovery, TheTimerKeepsTheCopyOfAModifiedDocumentUpToDate) {
  EXPECT_EQ(documents().recoveryTimer()->interval(), 30000);
  EXPECT_TRUE(documents().recoveryTimer()->isActive());
  documents().recoveryTimer()->setInterval(10);
  insertAt(0, 0.3);
  ASSERT_TRUE(QTest::qWaitFor([this] { return hasCopy(); }, 10000));
  insertAt(0, 0.6);
  const std::string now = documentXMLText(doc());
  EXPECT_TRUE(QTest::qWaitFor([&] { return readWholeFile(copyPath().toStdString()) == now; }));
  // Undone back to the state it was opened in: nothing left to recover.
  m_window->undoAction()->trigger();
  m_window->undoAction()->trigger();
  EXPECT_FALSE(m_window->isWindowModified());
  EXPECT_FALSE(hasCopy());
  QTest::qWait(50);
  EXPECT_FALSE(hasCopy());
}

TEST_F(Recovery, ACleanEndAndDiscardRemoveTheCopy) {
  insertAt(0, 0.3);
  documents().saveRecoveryCopy();
  const QString copy = copyPath();
  ASSERT_TRUE(QFileInfo::exists(copy));
  m_window.reset(); // the window goes without a crash
  EXPECT_FALSE(QFileInfo::exists(copy));

  makeWindow();
  insertAt(0, 0.3);
  documents().saveRecoveryCopy();
  ASSERT_TRUE(hasCopy());
  m_dialogs->saveQuestions = {SaveAnswer::Discard};
  m_window->documents()->newAction()->trigger();
  EXPECT_FALSE(hasCopy());
}

TEST_F(Recovery, LaterKeepsACopyForTheNextStartAndDiscardRemovesIt) {
  leaveCopy(OneFilter, "file\n" + m_temp.filePath("kept.crv"));
  answerOffers(RecoveryAnswer::Later);
  documents().offerRecovery();
  ASSERT_EQ(m_offered.size(), 1u);
  EXPECT_EQ(m_offered[0].originalName, m_temp.filePath("kept.crv"));
  EXPECT_EQ(doc().filterCount(), 0);
  EXPECT_FALSE(m_window->isWindowModified());

  documents().offerRecovery(); // as at the next start
  ASSERT_EQ(m_offered.size(), 2u);
  answerOffers(RecoveryAnswer::Discard);
  documents().offerRecovery();
  EXPECT_EQ(m_offered.size(), 1u);
  EXPECT_EQ(recoveryFiles(), QStringList());
  documents().offerRecovery();
  EXPECT_EQ(m_offered.size(), 1u);
}

TEST_F(Recovery, TheCopyOfARunStillRunningIsNotOffered) {
  // This run's own copy, and that of another program still running.
  insertAt(0, 0.3);
  documents().saveRecoveryCopy();
  QProcess running;
  running.start("sleep", {"60"});
  ASSERT_TRUE(running.waitForStarted());
  leaveCopy(OneFilter, "untitled\ndefault.crv", running.processId());
  answerOffers(RecoveryAnswer::Later);
  documents().offerRecovery();
  EXPECT_TRUE(m_offered.empty());
  // Once that program has ended, its copy is left behind.
  running.kill();
  ASSERT_TRUE(running.waitForFinished());
  documents().offerRecovery();
  EXPECT_EQ(m_offered.size(), 1u);
  EXPECT_TRUE(hasCopy());
}

TEST_F(Recovery, AProcessGivenTheIdOfACrashedRunDoesNotHideItsCopy) {
  // This process stands for a program started after the crash under the id
  // the crashed run had; the copy's name says when that run started.
  const QString ticks = processStartTicks(QCoreApplication::applicationPid());
  ASSERT_FALSE(ticks.isEmpty());
  ASSERT_TRUE(copyPath().endsWith("-" + ticks + ".crv")) << copyPath().toStdString();
  const QString pid = QString::number(QCoreApplication::applicationPid());
  struct Case {
    const char* name;
    QString key;
    bool offered;
  };
  for (const Case& c : {Case{"another start time", pid + "-1700000000000-" + ticks + "1", true},
                        Case{"this start time", pid + "-1700000000000-" + ticks, false},
                        Case{"an older name without it", pid + "-1700000000000", false}}) {
    const QString folder = documents().recovery().folder();
    QDir().mkpath(folder);
    writeText(folder + "/" + c.key + ".origin", "untitled\ndefault.crv");
    writeText(folder + "/" + c.key + ".crv", OneFilter);
    answerOffers(RecoveryAnswer::Later);
    documents().offerRecovery();
    const bool offered = std::any_of(m_offered.begin(), m_offered.end(), [&](const auto& copy) {
      return copy.copyPath.endsWith("/" + c.key + ".crv");
    });
    EXPECT_EQ(offered, c.offered) << c.name;
    QFile::remove(folder + "/" + c.key + ".origin");
    QFile::remove(folder + "/" + c.key + ".crv");
  }
}

TEST_F(Recovery, ACopyIsOfferedByOneWindowAtATime) {
  documents().recovery() = RecoveryStore(m_temp.path());
  leaveCopy(OneFilter, "untitled\ndefault.crv");
  answerOffers(RecoveryAnswer::Later);
  documents().offerRecovery();
  ASSERT_EQ(m_offered.size(), 1u);
  const QString lockPath = m_offered[0].lockPath;
  {
    // Another window is offering it.
    QLockFile other(lockPath);
    ASSERT_TRUE(other.tryLock(0));
    answerOffers(RecoveryAnswer::Restore);
    documents().offerRecovery();
    EXPECT_EQ(m_offered.size(), 0u);
  }
  // While the offer is open, and once restored until saved, this window
  // holds it.
  m_offered.clear();
  documents().setRecoveryQuestion([&](QWidget*, const RecoveryStore::LeftCopy& copy) {
    m_offered.push_back(copy);
    EXPECT_FALSE(QLockFile(lockPath).tryLock(0)) << "while offered";
    return RecoveryAnswer::Restore;
  });
  documents().offerRecovery();
  ASSERT_EQ(m_offered.size(), 1u);
  EXPECT_EQ(doc().filterCount(), 1);
  EXPECT_FALSE(QLockFile(lockPath).tryLock(0)) << "once restored";
  documents().setModified(false);
  EXPECT_TRUE(QLockFile(lockPath).tryLock(0)) << "once saved";
}

TEST_F(Recovery, AFolderThatCannotBeWrittenIsSaidOnceInAMessage) {
  // A file where the folder would be.
  writeText(m_temp.filePath("state"), "not a folder");
  documents().recovery() = RecoveryStore(m_temp.filePath("state"));
  QStringList statusMessages;
  QObject::connect(&documents(), &DocumentController::statusMessage, m_window.get(),
                   [&](const QString& text) { statusMessages << text; });
  insertAt(0, 0.3);
  for (int tick = 0; tick < 3; ++tick)
    QMetaObject::invokeMethod(documents().recoveryTimer(), "timeout");
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_TRUE(m_dialogs->messages[0].text.startsWith("No recovery copy: "))
      << m_dialogs->messages[0].text.toStdString();
  EXPECT_TRUE(statusMessages.isEmpty());
}

TEST_F(Recovery, PlayDoesNotWaitForTheCopy) {
  // A folder that cannot be written says so in a message, which shows when
  // the copy is tried: the stream must be running by then.
  writeText(m_temp.filePath("state"), "not a folder");
  documents().recovery() = RecoveryStore(m_temp.filePath("state"));
  addFilter(FilterType::LowPass);
  insertAt(1, 0.5);
  std::optional<TestWaveOut::Stats> atCopy;
  m_dialogs->onMessage = [&] { atCopy = m_device->stats(); };
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(atCopy.has_value());
  EXPECT_TRUE(atCopy->running);
  EXPECT_EQ(atCopy->starts, 1);
  m_window->playback()->playAction()->trigger();
}

TEST_F(Recovery, ARestoredUntitledDocumentAsksWhereToSave) {
  leaveCopy(OneFilter, "untitled\n/somewhere/sketch.crv");
  answerOffers(RecoveryAnswer::Restore);
  documents().offerRecovery();
  ASSERT_EQ(m_offered.size(), 1u);
  EXPECT_EQ(doc().filterCount(), 1);
  EXPECT_TRUE(m_window->isWindowModified());
  EXPECT_EQ(caption(), "sketch - Quellora");
  m_window->documents()->saveAction()->trigger(); // cancelled in the dialog
  EXPECT_EQ(m_dialogs->lastSaveStart,
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/sketch.crv");
  EXPECT_TRUE(m_window->isWindowModified());
}

// The process that the next test kills: the window as the program makes it,
// a document opened and edited, playback started.
TEST_F(Recovery, KilledChildEditsAndPlays) {
  const QString home = qEnvironmentVariable(ChildVariable);
  if (home.isEmpty())
    GTEST_SKIP() << "runs only in the process that AKilledRunOffersItsChanges starts";
  const DataHome state(home);
  m_window.reset();
  makeWindow();
  documents().openFile(home + "/one.crv");
  insertAt(0, 0.4);
  addFilter(FilterType::Peak);
  clickItem(1);
  insertAt(1, 0.6);
  clickCheckBox(0);
  m_window->playback()->playAction()->trigger(); // the copy is written first
  ASSERT_TRUE(m_window->playback()->engine().playing());
  ASSERT_TRUE(hasCopy());
  // Tells the parent what the copy must hold, once it is complete.
  writeText(home + "/expected.part", documentXMLText(doc()));
  ASSERT_TRUE(QFile::rename(home + "/expected.part", home + "/expected.xml"));
  // Plays on until killed.
  QTest::qWait(60000);
  ADD_FAILURE() << "not killed within a minute";
}

TEST_F(Recovery, AKilledRunOffersItsChangesAtTheNextStart) {
  QTemporaryDir home;
  writeText(home.filePath("one.crv"), OneFilter);
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(ChildVariable, home.path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=Recovery.KilledChildEditsAndPlays"});
  ASSERT_TRUE(child.waitForStarted());
  const QString expected = home.filePath("expected.xml");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo::exists(expected) || child.state() == QProcess::NotRunning; }, 60000));
  ASSERT_EQ(child.state(), QProcess::Running) << child.readAll().toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
  ASSERT_TRUE(child.waitForFinished());
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  // The next start, with the killed run's state folder.
  const DataHome state(home.path());
  m_window.reset();
  makeWindow();
  answerOffers(RecoveryAnswer::Restore);
  documents().offerRecovery();
  ASSERT_EQ(m_offered.size(), 1u);
  EXPECT_EQ(m_offered[0].originalName, home.filePath("one.crv"));
  const std::string edited = readWholeFile(expected.toStdString());
  EXPECT_EQ(documentXMLText(doc()), edited);
  EXPECT_TRUE(m_window->isWindowModified());
  EXPECT_EQ(caption(), "one - Quellora");
  ASSERT_EQ(list().count(), 2);
  EXPECT_EQ(plot(1).curve, &doc().filter(0).curve(0));

  // The copy now belongs to this run; saving writes the document's own file.
  EXPECT_TRUE(hasCopy());
  m_window->documents()->saveAction()->trigger();
  EXPECT_TRUE(m_dialogs->saveAnswers.empty());
  EXPECT_EQ(readWholeFile(home.filePath("one.crv").toStdString()), edited);
  EXPECT_FALSE(m_window->isWindowModified());
  EXPECT_EQ(recoveryFiles(), QStringList());
}

} // namespace quellora
