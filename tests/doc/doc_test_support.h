#pragma once
// Helpers shared by the text-form, document and command-line tests.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <locale>
#include <pwd.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quellora {

// Numbers written with "," as decimal point and "." between thousands.
struct TCommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Installs a global locale with "," as decimal point for its scope.
class TCommaLocale {
public:
  TCommaLocale()
      : FOld(std::locale::global(std::locale(std::locale::classic(), new TCommaNumpunct))) {}
  ~TCommaLocale() { std::locale::global(FOld); }
  TCommaLocale(const TCommaLocale&) = delete;
  TCommaLocale& operator=(const TCommaLocale&) = delete;

private:
  std::locale FOld;
};

// A fresh folder below the system's temporary folder, removed with its
// content at the end of the scope.
class TTempDir {
public:
  TTempDir() {
    std::string Template =
        (std::filesystem::temp_directory_path() / "quellora-test-XXXXXX").string();
    if (!mkdtemp(Template.data()))
      std::abort();
    FPath = Template;
  }
  ~TTempDir() {
    std::error_code Ignored;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, Ignored);
    std::filesystem::remove_all(FPath, Ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return (FPath / Name).string(); }

private:
  std::filesystem::path FPath;
};

inline std::string TestData(const std::string& Name) {
  return std::string(QUELLORA_TEST_DATA) + "/" + Name;
}

// The names in Folder, sorted.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A file system of Bytes bytes (tmpfs) on a fresh folder, to be filled up.
// The calling thread first moves into a mount namespace of its own, so that
// the mount is nobody else's; threads and programs it starts afterwards see
// it too. Mounting needs root; Why says what failed when it could not.
class TSmallDisk {
public:
  explicit TSmallDisk(std::size_t Bytes) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      FWhy = std::string("no mount namespace of our own: ") + std::strerror(errno);
      return;
    }
    const std::string Size = "size=" + std::to_string(Bytes);
    if (mount("tmpfs", FDir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Size.c_str()) != 0) {
      FWhy = std::string("cannot mount a small file system: ") + std::strerror(errno);
      return;
    }
    FMounted = true;
  }
  ~TSmallDisk() {
    if (FMounted)
      umount2(FDir.Path().c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  const std::filesystem::path& Path() const { return FDir.Path(); }
  std::string File(const std::string& Name) const { return FDir.File(Name); }

private:
  TTempDir FDir;
  bool FMounted = false;
  std::string FWhy;
};

// Runs Body in a child process, for what must not touch this one (its
// limits, its user). Body returns what went wrong, empty when nothing did;
// so does this, or says that the child did not end cleanly.
inline std::string InChildProcess(const std::function<std::string()>& Body) {
  int Pipe[2];
  if (pipe(Pipe) != 0)
    return "no pipe";
  const pid_t Child = fork();
  if (Child == 0) {
    close(Pipe[0]);
    const std::string Said = Body();
    const bool Sent = write(Pipe[1], Said.data(), Said.size()) == static_cast<ssize_t>(Said.size());
    _exit(Sent ? 0 : 1);
  }
  close(Pipe[1]);
  std::string Said;
  char Buffer[256];
  for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
    Said.append(Buffer, static_cast<std::size_t>(Got));
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    Said += " (the child did not end cleanly)";
  return Said;
}

// Runs Body as the user "nobody", with the group "users" among its groups,
// to see what permissions do to someone who is not root (see
// InChildProcess).
inline std::string AsNobody(const std::function<std::string()>& Body) {
  const passwd* Nobody = getpwnam("nobody");
  const group* Users = getgrnam("users");
  if (!Nobody || !Users)
    return "no user nobody or group users";
  const uid_t User = Nobody->pw_uid;
  const gid_t Group = Nobody->pw_gid;
  const gid_t Extra = Users->gr_gid;
  return InChildProcess([&]() -> std::string {
    if (setgroups(1, &Extra) != 0 || setgid(Group) != 0 || setuid(User) != 0)
      return std::string("cannot become nobody: ") + std::strerror(errno);
    return Body();
  });
}

} // namespace quellora
