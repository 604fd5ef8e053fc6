#include "doc/dpAtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos)
    return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string BaseNameOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// A symbolic link is written through, as an editor would: the file it points
// to is replaced or, when it does not exist yet, created; the link stays.
// Links are followed one by one (not with realpath) so that a link to a file
// not yet there is followed too.
std::string ResolveLink(const std::string& Path) {
  constexpr int MaxHops = 40; // as the kernel's own limit, against loops
  std::string Current = Path;
  for (int Hop = 0; Hop < MaxHops; ++Hop) {
    struct stat Info;
    if (lstat(Current.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
      return Current;
    char Target[PATH_MAX];
    const ssize_t Length = readlink(Current.c_str(), Target, sizeof Target);
    if (Length <= 0 || Length == static_cast<ssize_t>(sizeof Target))
      return Current;
    std::string Next(Target, static_cast<std::size_t>(Length));
    Current = Next[0] == '/' ? Next : FolderOf(Current) + "/" + Next;
  }
  // Links in a loop: replacing one of them would break the loop silently.
  throw std::runtime_error(std::string("cannot write: ") + std::strerror(ELOOP));
}

// Creates a file of a fresh name in Folder. It is created with mode 0666, so
// the kernel applies the umask exactly as for a plain create; no process-wide
// state is touched. Returns the descriptor, or -1 with errno set.
int CreateUniqueFile(const std::string& Folder, const std::string& Base, std::string& Name) {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device Seed;
  std::mt19937 Random(Seed());
  std::uniform_int_distribution<int> Pick(0, static_cast<int>(sizeof Letters) - 2);
  // "." + name + ".XXXXXX" must itself be a valid name when the target's
  // name is as long as a name may be.
  constexpr std::size_t Decoration = 8;
  const std::string Stem = Base.substr(0, NAME_MAX - Decoration);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    std::string Suffix(6, ' ');
    for (char& C : Suffix)
      C = Letters[Pick(Random)];
    Name = Folder + "/." + Stem + "." + Suffix;
    const int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd >= 0 || errno != EEXIST)
      return Fd;
  }
  errno = EEXIST;
  return -1;
}

void SyncFolder(const std::string& Folder) {
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0)
    return; // the rename has happened; a folder that cannot be opened is not fatal
  fsync(Fd);
  close(Fd);
}

} // namespace

TdAtomicFile::TdAtomicFile(const std::string& Path) : FPath(ResolveLink(Path)) {
  struct stat Old;
  const bool Replacing = stat(FPath.c_str(), &Old) == 0;
  if (Replacing && S_ISDIR(Old.st_mode))
    Fail("cannot write", EISDIR);
  // Renaming over a device or a pipe would replace it with a plain file.
  if (Replacing && !S_ISREG(Old.st_mode))
    throw std::runtime_error("cannot write: not a regular file");
  const std::string Folder = FolderOf(FPath);
  std::string Name;
  FFd = CreateUniqueFile(Folder, BaseNameOf(FPath), Name);
  if (FFd < 0)
    Fail("cannot create a file in \"" + Folder + "\"", errno);
  FTempPath = Name;
  // Replacing a file keeps its permissions.
  if (Replacing && fchmod(FFd, Old.st_mode & 07777) != 0)
    Fail("cannot set the file's permissions", errno);
}

TdAtomicFile::~TdAtomicFile() {
  if (FFd >= 0)
    close(FFd);
  if (!FCommitted && !FTempPath.empty())
    unlink(FTempPath.c_str());
}

void TdAtomicFile::Fail(const std::string& What, int Error) {
  if (FFd >= 0) {
    close(FFd);
    FFd = -1;
  }
  if (!FTempPath.empty()) {
    unlink(FTempPath.c_str());
    FTempPath.clear();
  }
  throw std::runtime_error(What + ": " + std::strerror(Error));
}

void TdAtomicFile::Write(std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t Written = write(FFd, Data.data(), Data.size());
    if (Written < 0) {
      if (errno == EINTR)
        continue;
      Fail("cannot write", errno);
    }
    Data.remove_prefix(static_cast<std::size_t>(Written));
  }
}

void TdAtomicFile::Commit() {
  if (fsync(FFd) != 0)
    Fail("cannot flush the file to disk", errno);
  const int Fd = FFd;
  FFd = -1;
  if (close(Fd) != 0)
    Fail("cannot close the file", errno);
  if (rename(FTempPath.c_str(), FPath.c_str()) != 0)
    Fail("cannot replace the file", errno);
  FCommitted = true;
  SyncFolder(FolderOf(FPath));
}

void WriteFileAtomically(const std::string& Path, std::string_view Data) {
  TdAtomicFile File(Path);
  File.Write(Data);
  File.Commit();
}
