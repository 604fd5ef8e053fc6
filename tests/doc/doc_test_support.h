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
struct CommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Installs a global locale with "," as decimal point for its scope.
class CommaLocale {
public:
  CommaLocale()
      : m_old(std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct))) {}
  ~CommaLocale() { std::locale::global(m_old); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

private:
  std::locale m_old;
};

// A fresh folder below the system's temporary folder, removed with its
// content at the end of the scope.
class TempDir {
public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quellora-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      std::abort();
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
  std::filesystem::path m_path;
};

inline std::string testData(const std::string& name) {
  return std::string(QUELLORA_TEST_DATA) + "/" + name;
}

// The names in Folder, sorted.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file system of Bytes bytes (tmpfs) on a fresh folder, to be filled up.
// The calling thread first moves into a mount namespace of its own, so that
// the mount is nobody else's; threads and programs it starts afterwards see
// it too. Mounting needs root; Why says what failed when it could not.
class SmallDisk {
public:
  explicit SmallDisk(std::size_t bytes) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      m_why = std::string("no mount namespace of our own: ") + std::strerror(errno);
      return;
    }
    const std::string size = "size=" + std::to_string(bytes);
    if (mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
      m_why = std::string("cannot mount a small file system: ") + std::strerror(errno);
      return;
    }
    m_mounted = true;
  }
  ~SmallDisk() {
    if (m_mounted)
      umount2(m_dir.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& why() const { return m_why; }
  const std::filesystem::path& path() const { return m_dir.path(); }
  std::string file(const std::string& name) const { return m_dir.file(name); }

private:
  TempDir m_dir;
  bool m_mounted = false;
  std::string m_why;
};

// Runs Body in a child process, for what must not touch this one (its
// limits, its user). Body returns what went wrong, empty when nothing did;
// so does this, or says that the child did not end cleanly.
inline std::string inChildProcess(const std::function<std::string()>& body) {
  int localPipe[2];
  if (pipe(localPipe) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(localPipe[0]);
    const std::string said = body();
    const bool sent =
        write(localPipe[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    _exit(sent ? 0 : 1);
  }
  close(localPipe[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = read(localPipe[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  close(localPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    said += " (the child did not end cleanly)";
  return said;
}

// Runs Body as the user "nobody", with the group "users" among its groups,
// to see what permissions do to someone who is not root (see
// inChildProcess).
inline std::string asNobody(const std::function<std::string()>& body) {
  const passwd* nobody = getpwnam("nobody");
  const group* users = getgrnam("users");
  if (!nobody || !users)
    return "no user nobody or group users";
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  const gid_t extra = users->gr_gid;
  return inChildProcess([&]() -> std::string {
    if (setgroups(1, &extra) != 0 || setgid(group) != 0 || setuid(user) != 0)
      return std::string("cannot become nobody: ") + std::strerror(errno);
    return body();
  });
}

} // namespace quellora
