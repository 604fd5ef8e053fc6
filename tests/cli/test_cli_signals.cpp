// The program stopped by Ctrl+C or SIGTERM while it renders.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "doc/doc_test_support.h"
#include "doc/dpAtomicFile.h"
#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"

namespace fs = std::filesystem;

namespace {

// Starts quellora-cli with the stop signals at their defaults (a shell puts
// background jobs under SIG_IGN), stderr into ErrPath.
pid_t StartProgram(const std::vector<std::string>& Args, const std::string& ErrPath) {
  const std::string Program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (const std::string& A : Args)
    Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t None;
    sigemptyset(&None);
    sigprocmask(SIG_SETMASK, &None, nullptr);
    const int Fd = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Fd, STDERR_FILENO);
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  return Pid;
}

// Waits (up to a generous bound) until Folder holds a file besides Known.
bool WaitForNewFile(const fs::path& Folder, std::size_t Known) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < Deadline) {
    if (FolderEntries(Folder).size() > Known)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(RenderProgram, StopSignalLeavesNoFileAndTheOldOneIntact) {
  for (const int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    TTempDir Dir;
    TdDocument Doc;
    Doc.AddFilter();
    Doc.Save(Dir.File("doc.crv"));
    const std::string Out = Dir.File("out.wav");
    WriteFileAtomically(Out, "old sound");
    const std::string ErrPath =
        (Dir.Path().parent_path() / (Dir.Path().filename().string() + ".err")).string();
    // Hours of sound: the signal surely comes while it renders.
    const pid_t Pid =
        StartProgram({"render", Dir.File("doc.crv"), "-o", Out, "--duration", "20000"}, ErrPath);
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitForNewFile(Dir.Path(), 2)); // the temporary file
    kill(Pid, Signal);
    int Status = 0;
    ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status)) << "killed by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"doc.crv", "out.wav"}));
    EXPECT_EQ(ReadWholeFile(Out), "old sound");
    EXPECT_EQ(ReadWholeFile(ErrPath),
              "quellora-cli: " + Out + ": interrupted; the file was not written\n");
    fs::remove(ErrPath);
  }
}

} // namespace
