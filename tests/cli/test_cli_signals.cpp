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

using Clock = std::chrono::steady_clock;

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Starts quellora-cli with the stop signals at their defaults (a shell puts
// background jobs under SIG_IGN) but for Ignored, stderr into errPath.
pid_t startProgram(const std::vector<std::string>& args, const std::string& errPath,
                   int ignored = 0) {
  const std::string program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int signal : StopSignals)
      std::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits (up to a generous bound) until Ready holds.
template <class Ready> bool waitUntil(Ready ready) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (ready())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The temporary files in Folder the process holds open: unnamed ones
// ("#inode (deleted)") or hidden named ones.
int temporariesHeld(pid_t pid, const fs::path& folder) {
  std::error_code error;
  const std::string prefix = folder.string() + "/";
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(prefix, 0) == 0 &&
        (target[prefix.size()] == '#' || target[prefix.size()] == '.'))
      ++count;
  }
  return count;
}

// True once the process holds a temporary file in Folder open.
bool writesInto(pid_t pid, const fs::path& folder) {
  return temporariesHeld(pid, folder) > 0;
}

// True once the process's main thread holds back the stop signals.
bool watchesStopSignals(pid_t pid, int ignored = 0) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      for (const int signal : StopSignals)
        if (signal != ignored && !(mask & (1ULL << (signal - 1))))
          return false;
      return true;
    }
  return false;
}

struct Ending {
  bool exited = false;
  int code = -1;
  int signal = 0;
  double seconds = 0.0; // from the signal to the end
};

Ending signalAndWait(pid_t pid, int signal) {
  const Clock::time_point sent = Clock::now();
  kill(pid, signal);
  int status = 0;
  Ending ending;
  if (waitpid(pid, &status, 0) != pid)
    return ending;
  ending.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  ending.exited = WIFEXITED(status);
  ending.code = ending.exited ? WEXITSTATUS(status) : -1;
  ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return ending;
}

// A valid document whose every buffer takes seconds to render: thousands of
// moving low-pass filters. Reading it takes a fraction of a second.
std::string slowDocumentText(int filters) {
  std::ostringstream text;
  text << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<noise version=\"0.1\">\r\n";
  const std::string filter =
      "<filter type=\"1\" name=\"f\" color=\"0x000000\"><curve name=\"c\" color=\"0x000000\" "
      "param=\"0\"><value x=\"0\" y=\"1000\"/><value x=\"100\" y=\"2000\"/></curve></filter>\r\n";
  for (int i = 0; i < filters; ++i)
    text << filter;
  text << "</noise>\r\n";
  return text.str();
}

// A folder with a document, an old output file and the program's stderr
// beside it (outside, so that the folder's listing is only what the program
// leaves).
struct RenderSetup {
  TempDir dir;
  std::string doc = dir.file("doc.crv");
  std::string out = dir.file("out.wav");
  std::string errPath =
      (dir.path().parent_path() / (dir.path().filename().string() + ".err")).string();

  explicit RenderSetup(const std::string& docText = {}) {
    if (docText.empty()) {
      Document doc1;
      doc1.addFilter();
      doc1.save(doc);
    } else {
      writeFileAtomically(doc, docText);
    }
    writeFileAtomically(out, "old sound");
  }
  ~RenderSetup() { fs::remove(errPath); }

  void expectUntouched() const {
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"doc.crv", "out.wav"}));
    EXPECT_EQ(readWholeFile(out), "old sound");
  }
  std::string interruptedLine() const {
    return "quellora-cli: " + out + ": interrupted; the file was not written\n";
  }
};

TEST(RenderProgram, StopSignalLeavesNoFileAndTheOldOneIntact) {
  for (const int signal : StopSignals) {
    SCOPED_TRACE(signal);
    const RenderSetup setup;
    // Hours of sound: the signal surely comes while it renders.
    const pid_t pid =
        startProgram({"render", setup.doc, "-o", setup.out, "--duration", "20000"}, setup.errPath);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return writesInto(pid, setup.dir.path()); }));
    const Ending ending = signalAndWait(pid, signal);
    ASSERT_TRUE(ending.exited) << "killed by signal " << ending.signal;
    EXPECT_EQ(ending.code, 1);
    setup.expectUntouched();
    EXPECT_EQ(readWholeFile(setup.errPath), setup.interruptedLine());
  }
}

// A render busy with one long buffer does not look for the signal in time;
// the program ends by itself within a second, with the same result.
TEST(RenderProgram, StopSignalEndsARenderStuckInALongBufferWithinASecond) {
  const std::string slow = slowDocumentText(30000);
  for (const int signal : StopSignals) {
    SCOPED_TRACE(signal);
    const RenderSetup setup(slow);
    const pid_t pid =
        startProgram({"render", setup.doc, "-o", setup.out, "--duration", "60"}, setup.errPath);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return writesInto(pid, setup.dir.path()); }));
    const Ending ending = signalAndWait(pid, signal);
    ASSERT_TRUE(ending.exited) << "killed by signal " << ending.signal;
    EXPECT_EQ(ending.code, 1);
    EXPECT_LT(ending.seconds, 1.0);
    setup.expectUntouched();
    EXPECT_EQ(readWholeFile(setup.errPath), setup.interruptedLine());
  }
}

// The file being written has no name until it is complete: a kill that no
// program can catch leaves nothing beside the old file.
TEST(RenderProgram, KillLeavesNoTemporaryFile) {
  const RenderSetup setup;
  const pid_t pid =
      startProgram({"render", setup.doc, "-o", setup.out, "--duration", "20000"}, setup.errPath);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntil([&] { return writesInto(pid, setup.dir.path()); }));
  const Ending ending = signalAndWait(pid, SIGKILL);
  EXPECT_EQ(ending.signal, SIGKILL);
  setup.expectUntouched();
}

// Four files of an earlier set in Folder, to be kept by a set that is not
// written.
struct OldSet {
  fs::path folder;
  std::string ext;
  std::vector<std::string> entries;

  OldSet(fs::path in, std::string extension) : folder(std::move(in)), ext(std::move(extension)) {
    for (int k = 1; k <= 4; ++k)
      writeFileAtomically(member(k), "old sound " + std::string(k * 100, 'a' + k));
    entries = folderEntries(folder);
  }
  std::string member(int k) const {
    return (folder / ("v-" + std::to_string(k) + "." + ext)).string();
  }
  std::string base() const { return (folder / ("v." + ext)).string(); }
  void expectUntouched() const {
    EXPECT_EQ(folderEntries(folder), entries);
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(readWholeFile(member(k)), "old sound " + std::string(k * 100, 'a' + k)) << k;
  }
};

// Interrupted once two files of the set are written and the third is under
// way, the program leaves the four old files as they were.
TEST(RenderProgram, StopSignalDuringASetLeavesTheOldFiles) {
  for (const int signal : StopSignals) {
    SCOPED_TRACE(signal);
    const RenderSetup setup(slowDocumentText(3000));
    const fs::path folder = setup.dir.path() / "set";
    fs::create_directory(folder);
    const OldSet old(folder, "wav");
    const pid_t pid = startProgram({"render", setup.doc, "-o", old.base(), "--duration", "2",
                                    "--variations", "4", "--jobs", "1"},
                                   setup.errPath);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return temporariesHeld(pid, folder) >= 3; }));
    const Ending ending = signalAndWait(pid, signal);
    ASSERT_TRUE(ending.exited) << "killed by signal " << ending.signal;
    EXPECT_EQ(ending.code, 1);
    old.expectUntouched();
    EXPECT_EQ(readWholeFile(setup.errPath),
              "quellora-cli: " + old.base() + ": interrupted; the file was not written\n");
  }
}

// The disk fills while the set is written: the program names the file and
// the system's reason, in every format, and the old files stay.
TEST(RenderProgram, AFullDiskDuringASetLeavesTheOldFiles) {
  const SmallDisk disk(48 << 10);
  if (!disk.mounted())
    GTEST_SKIP() << disk.why();
  const RenderSetup setup;
  for (const std::string ext : {"wav", "flac", "ogg", "opus"}) {
    SCOPED_TRACE(ext);
    if (ext == "opus" && !opusSupported())
      continue;
    const fs::path folder = disk.path() / ext;
    fs::create_directory(folder);
    const OldSet old(folder, ext);
    const pid_t pid = startProgram({"render", setup.doc, "-o", old.base(), "--duration", "3",
                                    "--rate", "48000", "--variations", "4"},
                                   setup.errPath);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = readWholeFile(setup.errPath);
    EXPECT_EQ(err.rfind("quellora-cli: " + (folder / "v-").string(), 0), 0u) << err;
    const std::string reason =
        "." + std::string(ext) + ": cannot write the audio file: No space left on device\n";
    EXPECT_TRUE(err.size() > reason.size() &&
                err.compare(err.size() - reason.size(), reason.size(), reason) == 0)
        << err;
    old.expectUntouched();
    fs::remove_all(folder);
  }
}

// Every command ends within a second of a stop signal with its usual words,
// here while it is still reading or rendering its first buffers.
TEST(Program, EveryCommandEndsWithinASecondOfAStopSignal) {
  const std::string slow = slowDocumentText(30000);
  struct Case {
    const char* name;
    std::vector<std::string> args; // after the document
    int code;
    std::string words; // "OUT" stands for the output file
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderSetup setup(slow);
    const std::string out = setup.dir.file(std::string(c.name) == "render" ? "new.wav" : "new.crv");
    std::vector<std::string> args{c.name, setup.doc};
    for (const std::string& a : c.args)
      args.push_back(a == "OUT" ? out : a);
    const pid_t pid = startProgram(args, setup.errPath);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return watchesStopSignals(pid); }));
    const Ending ending = signalAndWait(pid, SIGTERM);
    ASSERT_TRUE(ending.exited) << "killed by signal " << ending.signal;
    EXPECT_LT(ending.seconds, 1.0);
    // A command that finished before the signal came is no failure.
    if (ending.code == 0)
      continue;
    EXPECT_EQ(ending.code, c.code);
    EXPECT_EQ(folderEntries(setup.dir.path()), (std::vector<std::string>{"doc.crv", "out.wav"}));
    std::string words = c.words;
    if (const std::size_t at = words.find("OUT"); at != std::string::npos)
      words.replace(at, 3, out);
    EXPECT_EQ(readWholeFile(setup.errPath), words);
  }
}

// Started under nohup, the program keeps ignoring SIGHUP; the other stop
// signals still stop it.
TEST(RenderProgram, AnIgnoredHangupStaysIgnored) {
  const RenderSetup setup;
  const pid_t pid = startProgram({"render", setup.doc, "-o", setup.out, "--duration", "20000"},
                                 setup.errPath, SIGHUP);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntil([&] { return writesInto(pid, setup.dir.path()); }));
  ASSERT_TRUE(watchesStopSignals(pid, SIGHUP));
  kill(pid, SIGHUP);
  // Still rendering: its file stays open well beyond the time a stop takes.
  const auto until = Clock::now() + std::chrono::milliseconds(1500);
  bool alive = true;
  while (alive && Clock::now() < until) {
    alive = waitpid(pid, nullptr, WNOHANG) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(alive);
  const Ending ending = signalAndWait(pid, SIGTERM);
  ASSERT_TRUE(ending.exited) << "killed by signal " << ending.signal;
  EXPECT_EQ(ending.code, 1);
  setup.expectUntouched();
}

} // namespace

} // namespace quellora
