// The program stopped by Ctrl+C, SIGTERM, SIGHUP or a kill while it works.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Starts quellora-cli with the stop signals at their defaults (a shell puts
// background jobs under SIG_IGN) but for Ignored, stderr into ErrPath.
pid_t StartProgram(const std::vector<std::string>& Args, const std::string& ErrPath,
                   int Ignored = 0) {
  const std::string Program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (const std::string& A : Args)
    Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    for (const int Signal : StopSignals)
      std::signal(Signal, Signal == Ignored ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int Fd = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Fd, STDERR_FILENO);
    dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  return Pid;
}

// Waits (up to a generous bound) until Ready holds.
template <class TReady> bool WaitUntil(TReady Ready) {
  const auto Deadline = TClock::now() + std::chrono::seconds(30);
  while (TClock::now() < Deadline) {
    if (Ready())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The temporary files in Folder the process holds open: unnamed ones
// ("#inode (deleted)") or hidden named ones.
int TemporariesHeld(pid_t Pid, const fs::path& Folder) {
  std::error_code Error;
  const std::string Prefix = Folder.string() + "/";
  int count = 0;
  for (const auto& Entry : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Error)) {
    const std::string target = fs::read_symlink(Entry.path(), Error).string();
    if (!Error && target.rfind(Prefix, 0) == 0 &&
        (target[Prefix.size()] == '#' || target[Prefix.size()] == '.'))
      ++count;
  }
  return count;
}

// True once the process holds a temporary file in Folder open.
bool WritesInto(pid_t Pid, const fs::path& Folder) {
  return TemporariesHeld(Pid, Folder) > 0;
}

// True once the process's main thread holds back the stop signals.
bool WatchesStopSignals(pid_t Pid, int Ignored = 0) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("SigBlk:", 0) == 0) {
      const unsigned long long Mask = std::stoull(Line.substr(7), nullptr, 16);
      for (const int Signal : StopSignals)
        if (Signal != Ignored && !(Mask & (1ULL << (Signal - 1))))
          return false;
      return true;
    }
  return false;
}

struct TEnding {
  bool Exited = false;
  int Code = -1;
  int Signal = 0;
  double Seconds = 0.0; // from the signal to the end
};

TEnding SignalAndWait(pid_t Pid, int Signal) {
  const TClock::time_point Sent = TClock::now();
  kill(Pid, Signal);
  int Status = 0;
  TEnding Ending;
  if (waitpid(Pid, &Status, 0) != Pid)
    return Ending;
  Ending.Seconds = std::chrono::duration<double>(TClock::now() - Sent).count();
  Ending.Exited = WIFEXITED(Status);
  Ending.Code = Ending.Exited ? WEXITSTATUS(Status) : -1;
  Ending.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  return Ending;
}

// A valid document whose every buffer takes seconds to render: thousands of
// moving low-pass filters. Reading it takes a fraction of a second.
std::string SlowDocumentText(int Filters) {
  std::ostringstream Text;
  Text << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<noise version=\"0.1\">\r\n";
  const std::string filter =
      "<filter type=\"1\" name=\"f\" color=\"0x000000\"><curve name=\"c\" color=\"0x000000\" "
      "param=\"0\"><value x=\"0\" y=\"1000\"/><value x=\"100\" y=\"2000\"/></curve></filter>\r\n";
  for (int I = 0; I < Filters; ++I)
    Text << filter;
  Text << "</noise>\r\n";
  return Text.str();
}

// A folder with a document, an old output file and the program's stderr
// beside it (outside, so that the folder's listing is only what the program
// leaves).
struct TRenderSetup {
  TTempDir Dir;
  std::string Doc = Dir.File("doc.crv");
  std::string Out = Dir.File("out.wav");
  std::string ErrPath =
      (Dir.Path().parent_path() / (Dir.Path().filename().string() + ".err")).string();

  explicit TRenderSetup(const std::string& DocText = {}) {
    if (DocText.empty()) {
      Document Doc1;
      Doc1.addFilter();
      Doc1.save(Doc);
    } else {
      writeFileAtomically(Doc, DocText);
    }
    writeFileAtomically(Out, "old sound");
  }
  ~TRenderSetup() { fs::remove(ErrPath); }

  void ExpectUntouched() const {
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"doc.crv", "out.wav"}));
    EXPECT_EQ(readWholeFile(Out), "old sound");
  }
  std::string InterruptedLine() const {
    return "quellora-cli: " + Out + ": interrupted; the file was not written\n";
  }
};

TEST(RenderProgram, StopSignalLeavesNoFileAndTheOldOneIntact) {
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(Signal);
    const TRenderSetup Setup;
    // Hours of sound: the signal surely comes while it renders.
    const pid_t Pid =
        StartProgram({"render", Setup.Doc, "-o", Setup.Out, "--duration", "20000"}, Setup.ErrPath);
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return WritesInto(Pid, Setup.Dir.Path()); }));
    const TEnding Ending = SignalAndWait(Pid, Signal);
    ASSERT_TRUE(Ending.Exited) << "killed by signal " << Ending.Signal;
    EXPECT_EQ(Ending.Code, 1);
    Setup.ExpectUntouched();
    EXPECT_EQ(readWholeFile(Setup.ErrPath), Setup.InterruptedLine());
  }
}

// A render busy with one long buffer does not look for the signal in time;
// the program ends by itself within a second, with the same result.
TEST(RenderProgram, StopSignalEndsARenderStuckInALongBufferWithinASecond) {
  const std::string Slow = SlowDocumentText(30000);
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(Signal);
    const TRenderSetup Setup(Slow);
    const pid_t Pid =
        StartProgram({"render", Setup.Doc, "-o", Setup.Out, "--duration", "60"}, Setup.ErrPath);
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return WritesInto(Pid, Setup.Dir.Path()); }));
    const TEnding Ending = SignalAndWait(Pid, Signal);
    ASSERT_TRUE(Ending.Exited) << "killed by signal " << Ending.Signal;
    EXPECT_EQ(Ending.Code, 1);
    EXPECT_LT(Ending.Seconds, 1.0);
    Setup.ExpectUntouched();
    EXPECT_EQ(readWholeFile(Setup.ErrPath), Setup.InterruptedLine());
  }
}

// The file being written has no name until it is complete: a kill that no
// program can catch leaves nothing beside the old file.
TEST(RenderProgram, KillLeavesNoTemporaryFile) {
  const TRenderSetup Setup;
  const pid_t Pid =
      StartProgram({"render", Setup.Doc, "-o", Setup.Out, "--duration", "20000"}, Setup.ErrPath);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return WritesInto(Pid, Setup.Dir.Path()); }));
  const TEnding Ending = SignalAndWait(Pid, SIGKILL);
  EXPECT_EQ(Ending.Signal, SIGKILL);
  Setup.ExpectUntouched();
}

// Four files of an earlier set in Folder, to be kept by a set that is not
// written.
struct TOldSet {
  fs::path Folder;
  std::string Ext;
  std::vector<std::string> Entries;

  TOldSet(fs::path In, std::string Extension) : Folder(std::move(In)), Ext(std::move(Extension)) {
    for (int K = 1; K <= 4; ++K)
      writeFileAtomically(Member(K), "old sound " + std::string(K * 100, 'a' + K));
    Entries = FolderEntries(Folder);
  }
  std::string Member(int K) const {
    return (Folder / ("v-" + std::to_string(K) + "." + Ext)).string();
  }
  std::string Base() const { return (Folder / ("v." + Ext)).string(); }
  void ExpectUntouched() const {
    EXPECT_EQ(FolderEntries(Folder), Entries);
    for (int K = 1; K <= 4; ++K)
      EXPECT_EQ(readWholeFile(Member(K)), "old sound " + std::string(K * 100, 'a' + K)) << K;
  }
};

// Interrupted once two files of the set are written and the third is under
// way, the program leaves the four old files as they were.
TEST(RenderProgram, StopSignalDuringASetLeavesTheOldFiles) {
  for (const int Signal : StopSignals) {
    SCOPED_TRACE(Signal);
    const TRenderSetup Setup(SlowDocumentText(3000));
    const fs::path Folder = Setup.Dir.Path() / "set";
    fs::create_directory(Folder);
    const TOldSet Old(Folder, "wav");
    const pid_t Pid = StartProgram({"render", Setup.Doc, "-o", Old.Base(), "--duration", "2",
                                    "--variations", "4", "--jobs", "1"},
                                   Setup.ErrPath);
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return TemporariesHeld(Pid, Folder) >= 3; }));
    const TEnding Ending = SignalAndWait(Pid, Signal);
    ASSERT_TRUE(Ending.Exited) << "killed by signal " << Ending.Signal;
    EXPECT_EQ(Ending.Code, 1);
    Old.ExpectUntouched();
    EXPECT_EQ(readWholeFile(Setup.ErrPath),
              "quellora-cli: " + Old.Base() + ": interrupted; the file was not written\n");
  }
}

// The disk fills while the set is written: the program names the file and
// the system's reason, in every format, and the old files stay.
TEST(RenderProgram, AFullDiskDuringASetLeavesTheOldFiles) {
  const TSmallDisk Disk(48 << 10);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why();
  const TRenderSetup Setup;
  for (const std::string Ext : {"wav", "flac", "ogg", "opus"}) {
    SCOPED_TRACE(Ext);
    if (Ext == "opus" && !opusSupported())
      continue;
    const fs::path Folder = Disk.Path() / Ext;
    fs::create_directory(Folder);
    const TOldSet Old(Folder, Ext);
    const pid_t Pid = StartProgram({"render", Setup.Doc, "-o", Old.Base(), "--duration", "3",
                                    "--rate", "48000", "--variations", "4"},
                                   Setup.ErrPath);
    ASSERT_GT(Pid, 0);
    int Status = 0;
    ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    const std::string Err = readWholeFile(Setup.ErrPath);
    EXPECT_EQ(Err.rfind("quellora-cli: " + (Folder / "v-").string(), 0), 0u) << Err;
    const std::string Reason =
        "." + std::string(Ext) + ": cannot write the audio file: No space left on device\n";
    EXPECT_TRUE(Err.size() > Reason.size() &&
                Err.compare(Err.size() - Reason.size(), Reason.size(), Reason) == 0)
        << Err;
    Old.ExpectUntouched();
    fs::remove_all(Folder);
  }
}

// Every command ends within a second of a stop signal with its usual words,
// here while it is still reading or rendering its first buffers.
TEST(Program, EveryCommandEndsWithinASecondOfAStopSignal) {
  const std::string Slow = SlowDocumentText(30000);
  struct TCase {
    const char* Name;
    std::vector<std::string> Args; // after the document
    int Code;
    std::string Words; // "OUT" stands for the output file
  };
  const TCase Cases[] = {
      {"render",
       {"-o", "OUT", "--duration", "60"},
       1,
       "quellora-cli: OUT: interrupted; the file was not written\n"},
      {"render",
       {"-o", "-", "--duration", "60"},
       1,
       "quellora-cli: standard output: interrupted; the sound ends early\n"},
      {"convert", {"OUT"}, 1, "quellora-cli: OUT: interrupted; the file was not written\n"},
      {"info", {}, 1, "quellora-cli: info: interrupted\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TRenderSetup Setup(Slow);
    const std::string Out = Setup.Dir.File(std::string(C.Name) == "render" ? "new.wav" : "new.crv");
    std::vector<std::string> Args{C.Name, Setup.Doc};
    for (const std::string& A : C.Args)
      Args.push_back(A == "OUT" ? Out : A);
    const pid_t Pid = StartProgram(Args, Setup.ErrPath);
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return WatchesStopSignals(Pid); }));
    const TEnding Ending = SignalAndWait(Pid, SIGTERM);
    ASSERT_TRUE(Ending.Exited) << "killed by signal " << Ending.Signal;
    EXPECT_LT(Ending.Seconds, 1.0);
    // A command that finished before the signal came is no failure.
    if (Ending.Code == 0)
      continue;
    EXPECT_EQ(Ending.Code, C.Code);
    EXPECT_EQ(FolderEntries(Setup.Dir.Path()), (std::vector<std::string>{"doc.crv", "out.wav"}));
    std::string Words = C.Words;
    if (const std::size_t At = Words.find("OUT"); At != std::string::npos)
      Words.replace(At, 3, Out);
    EXPECT_EQ(readWholeFile(Setup.ErrPath), Words);
  }
}

// Started under nohup, the program keeps ignoring SIGHUP; the other stop
// signals still stop it.
TEST(RenderProgram, AnIgnoredHangupStaysIgnored) {
  const TRenderSetup Setup;
  const pid_t Pid = StartProgram({"render", Setup.Doc, "-o", Setup.Out, "--duration", "20000"},
                                 Setup.ErrPath, SIGHUP);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return WritesInto(Pid, Setup.Dir.Path()); }));
  ASSERT_TRUE(WatchesStopSignals(Pid, SIGHUP));
  kill(Pid, SIGHUP);
  // Still rendering: its file stays open well beyond the time a stop takes.
  const auto Until = TClock::now() + std::chrono::milliseconds(1500);
  bool Alive = true;
  while (Alive && TClock::now() < Until) {
    Alive = waitpid(Pid, nullptr, WNOHANG) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Alive);
  const TEnding Ending = SignalAndWait(Pid, SIGTERM);
  ASSERT_TRUE(Ending.Exited) << "killed by signal " << Ending.Signal;
  EXPECT_EQ(Ending.Code, 1);
  Setup.ExpectUntouched();
}

} // namespace

} // namespace quellora
