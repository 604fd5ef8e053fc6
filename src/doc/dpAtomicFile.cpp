#include "doc/dpAtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <stdexcept>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quellora {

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

// The temporary file's name is "." + the target's name + "." + six random
// letters; it must itself be a valid name when the target's name is as long
// as a name may be.
std::string TemporaryStem(const std::string& Base) {
  constexpr std::size_t Decoration = 8;
  return "." + Base.substr(0, NAME_MAX - Decoration) + ".";
}
constexpr std::size_t SuffixLength = 6;

bool IsTemporaryName(const std::string& Name, const std::string& Stem) {
  return Name.size() == Stem.size() + SuffixLength && Name.compare(0, Stem.size(), Stem) == 0;
}

// Runs Attempt on fresh hidden names in Folder until it succeeds or fails
// for another reason than the name being taken. Attempt returns a
// non-negative number on success, -1 with errno set otherwise.
template <class TAttempt>
int WithFreshName(const std::string& Folder, const std::string& Base, std::string& Name,
                  TAttempt Attempt) {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device Seed;
  std::mt19937 Random(Seed());
  std::uniform_int_distribution<int> Pick(0, static_cast<int>(sizeof Letters) - 2);
  const std::string Stem = TemporaryStem(Base);
  for (int Try = 0; Try < 100; ++Try) {
    std::string Suffix(SuffixLength, ' ');
    for (char& C : Suffix)
      C = Letters[Pick(Random)];
    Name = Folder + "/" + Stem + Suffix;
    const int Result = Attempt(Name);
    if (Result >= 0 || errno != EEXIST)
      return Result;
  }
  errno = EEXIST;
  return -1;
}

// Files are created with mode 0666, so the kernel applies the umask exactly
// as for a plain create; no process-wide state is touched.
int CreateNamedFile(const std::string& Folder, const std::string& Base, std::string& Name) {
  return WithFreshName(Folder, Base, Name, [](const std::string& Candidate) {
    return open(Candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  });
}

std::string ProcFdPath(int Fd) {
  return "/proc/self/fd/" + std::to_string(Fd);
}

// An unnamed file in Folder, or -1 when the system or the file system has
// none, or when it could not be named later (no /proc to link it in from).
int CreateUnnamedFile(const std::string& Folder) {
#ifdef O_TMPFILE
  const int Fd = open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (Fd < 0)
    return -1;
  if (access(ProcFdPath(Fd).c_str(), F_OK) == 0)
    return Fd;
  close(Fd);
#else
  (void)Folder;
#endif
  return -1;
}

void SyncFolder(const std::string& Folder) {
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0)
    return; // the rename has happened; a folder that cannot be opened is not fatal
  fsync(Fd);
  close(Fd);
}

[[noreturn]] void Refuse(const std::string& What, int Error) {
  throw std::runtime_error(What + ": " + std::strerror(Error));
}

// What a file written to Target replaces.
struct TTarget {
  bool Exists = false;
  struct stat Info {};
};

// The target's folder must take a new file, and an existing target must be
// a regular file that a plain write would be allowed to change. Permissions
// do not bind root, so for root a file without any write bit counts as
// read-only too: its owner made it so on purpose. In a sticky folder (/tmp)
// only the file's or the folder's owner may replace it.
TTarget CheckTarget(const std::string& Target) {
  const std::string Folder = FolderOf(Target);
  const std::string InFolder = "cannot create a file in \"" + Folder + "\"";
  struct stat FolderInfo;
  if (stat(Folder.c_str(), &FolderInfo) != 0)
    Refuse(InFolder, errno);
  if (!S_ISDIR(FolderInfo.st_mode))
    Refuse(InFolder, ENOTDIR);
  TTarget Old;
  Old.Exists = stat(Target.c_str(), &Old.Info) == 0;
  if (!Old.Exists && errno != ENOENT)
    Refuse("cannot write", errno);
  if (faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    Refuse(InFolder, errno);
  if (!Old.Exists)
    return Old;
  if (S_ISDIR(Old.Info.st_mode))
    Refuse("cannot write", EISDIR);
  // Renaming over a device or a pipe would replace it with a plain file.
  if (!S_ISREG(Old.Info.st_mode))
    throw std::runtime_error("cannot write: not a regular file");
  if (faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0)
    Refuse("cannot write", errno);
  if ((Old.Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    Refuse("cannot write", EACCES);
  const uid_t User = geteuid();
  if ((FolderInfo.st_mode & S_ISVTX) != 0 && User != 0 && Old.Info.st_uid != User &&
      FolderInfo.st_uid != User)
    Refuse("cannot write", EPERM);
  return Old;
}

// Gives the new file the replaced file's owner and group where this user
// may: root any, another user only a group of their own; otherwise the file
// stays the user's. True when both or the group were kept.
bool KeepOwner(int Fd, const struct stat& Old) {
  return fchown(Fd, Old.st_uid, Old.st_gid) == 0 ||
         (errno == EPERM && fchown(Fd, static_cast<uid_t>(-1), Old.st_gid) == 0);
}

} // namespace

void CheckWritable(const std::string& Path) {
  CheckTarget(ResolveLink(Path));
}

TdAtomicFile::TdAtomicFile(const std::string& Path, TdTemporaryForm Form)
    : FName(Path), FPath(ResolveLink(Path)) {
  const TTarget Old = CheckTarget(FPath);
  const bool Replacing = Old.Exists;
  const std::string Folder = FolderOf(FPath);
  if (Form == TdTemporaryForm::tf_Unnamed)
    FFd = CreateUnnamedFile(Folder);
  if (FFd < 0) {
    std::string Name;
    FFd = CreateNamedFile(Folder, BaseNameOf(FPath), Name);
    if (FFd < 0)
      Fail("cannot create a file in \"" + Folder + "\"", errno);
    FTempPath = Name;
  }
  if (Replacing)
    KeepOwner(FFd, Old.Info);
  // Replacing a file keeps its permissions; after the owner, whose change
  // clears the set-user and set-group bits.
  if (Replacing && fchmod(FFd, Old.Info.st_mode & 07777) != 0)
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

// An unnamed file gets its hidden name only now: a link cannot replace the
// target, the rename below does that atomically.
void TdAtomicFile::LinkIn() {
  const std::string Source = ProcFdPath(FFd);
  std::string Name;
  const int Result =
      WithFreshName(FolderOf(FPath), BaseNameOf(FPath), Name, [&](const std::string& Candidate) {
        return linkat(AT_FDCWD, Source.c_str(), AT_FDCWD, Candidate.c_str(), AT_SYMLINK_FOLLOW);
      });
  if (Result != 0)
    Fail("cannot name the file", errno);
  FTempPath = Name;
}

void TdAtomicFile::Seal() {
  if (FFd < 0)
    return;
  if (fsync(FFd) != 0)
    Fail("cannot flush the file to disk", errno);
  if (Unnamed())
    LinkIn();
  const int Fd = FFd;
  FFd = -1;
  if (close(Fd) != 0)
    Fail("cannot close the file", errno);
}

void TdAtomicFile::Commit() {
  Seal();
  if (rename(FTempPath.c_str(), FPath.c_str()) != 0)
    Fail("cannot replace the file", errno);
  FCommitted = true;
  SyncFolder(FolderOf(FPath));
}

namespace {

// The old file of one target while a set replaces it: a second name in the
// target's folder, or the old file itself moved to that name.
struct TBackup {
  std::string Path; // empty: there was no old file
  bool Moved = false;
};

// The errors of a file system that has no hard links (FAT) or does not
// allow this one (a protected file of another user).
bool NoHardLink(int Error) {
  return Error == EPERM || Error == EOPNOTSUPP || Error == EMLINK;
}

TBackup BackUp(const std::string& Target) {
  TBackup Backup;
  struct stat Info;
  if (lstat(Target.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode))
    return Backup;
  const std::string Folder = FolderOf(Target);
  const std::string Base = BaseNameOf(Target);
  if (WithFreshName(Folder, Base, Backup.Path, [&](const std::string& Candidate) {
        return link(Target.c_str(), Candidate.c_str());
      }) == 0)
    return Backup;
  if (!NoHardLink(errno))
    Refuse("cannot keep the old file while it is replaced", errno);
  Backup.Moved = true;
  if (WithFreshName(Folder, Base, Backup.Path, [&](const std::string& Candidate) {
        return renameat2(AT_FDCWD, Target.c_str(), AT_FDCWD, Candidate.c_str(), RENAME_NOREPLACE);
      }) != 0)
    Refuse("cannot keep the old file while it is replaced", errno);
  return Backup;
}

// Puts the old file of Target back, or takes away the new file where there
// was none; Replaced tells whether the new file is in place. False when the
// old file could not be put back (it then stays under its hidden name).
bool Restore(const std::string& Target, const TBackup& Backup, bool Replaced) {
  if (Backup.Path.empty())
    return !Replaced || unlink(Target.c_str()) == 0;
  if (Replaced || Backup.Moved)
    return rename(Backup.Path.c_str(), Target.c_str()) == 0;
  unlink(Backup.Path.c_str());
  return true;
}

} // namespace

void CommitTogether(std::span<TdAtomicFile* const> Files) {
  for (TdAtomicFile* File : Files) {
    try {
      File->Seal();
    } catch (const std::runtime_error& Error) {
      throw TdFileError(File->Path(), Error.what());
    }
  }
  std::vector<TBackup> Backups;
  Backups.reserve(Files.size());
  std::size_t Replaced = 0;
  try {
    for (const TdAtomicFile* File : Files) {
      try {
        Backups.push_back(BackUp(File->FPath));
      } catch (const std::runtime_error& Error) {
        throw TdFileError(File->Path(), Error.what());
      }
    }
    for (; Replaced < Files.size(); ++Replaced) {
      TdAtomicFile& File = *Files[Replaced];
      if (rename(File.FTempPath.c_str(), File.FPath.c_str()) != 0)
        throw TdFileError(File.Path(),
                          std::string("cannot replace the file: ") + std::strerror(errno));
      File.FTempPath.clear();
      File.FCommitted = true;
    }
  } catch (const TdFileError& Error) {
    for (std::size_t I = Replaced; I < Files.size(); ++I) {
      unlink(Files[I]->FTempPath.c_str());
      Files[I]->FTempPath.clear();
    }
    std::string What = Error.what();
    for (std::size_t I = 0; I < Backups.size(); ++I)
      if (!Restore(Files[I]->FPath, Backups[I], I < Replaced))
        What += "; the old " + Files[I]->Path() + " could not be put back and is kept as " +
                Backups[I].Path;
    throw TdFileError(Error.Path(), What);
  }
  std::set<std::string> Folders;
  for (const TdAtomicFile* File : Files)
    Folders.insert(FolderOf(File->FPath));
  for (const std::string& Folder : Folders)
    SyncFolder(Folder);
  for (const TBackup& Backup : Backups)
    if (!Backup.Path.empty())
      unlink(Backup.Path.c_str());
}

void WriteFileAtomically(const std::string& Path, std::string_view Data) {
  TdAtomicFile File(Path);
  File.Write(Data);
  File.Commit();
}

void RemoveUncommittedFiles(const std::string& Path) {
  std::string Target;
  try {
    Target = ResolveLink(Path);
  } catch (const std::runtime_error&) {
    return; // nothing could have been created for it
  }
  const std::string Stem = TemporaryStem(BaseNameOf(Target));
  struct stat Folder;
  if (stat(FolderOf(Target).c_str(), &Folder) != 0)
    return;
  DIR* Fds = opendir("/proc/self/fd");
  if (!Fds)
    return;
  while (const dirent* Entry = readdir(Fds)) {
    char Link[PATH_MAX];
    const ssize_t Length = readlinkat(dirfd(Fds), Entry->d_name, Link, sizeof Link);
    if (Length <= 0 || Length == static_cast<ssize_t>(sizeof Link))
      continue;
    const std::string Held(Link, static_cast<std::size_t>(Length));
    const int Fd = std::atoi(Entry->d_name);
    struct stat HeldFolder;
    // Only what this process writes under exactly such a name in the target's
    // folder: a TdAtomicFile of Path that was not committed.
    if (!IsTemporaryName(BaseNameOf(Held), Stem) || (fcntl(Fd, F_GETFL) & O_ACCMODE) != O_WRONLY ||
        stat(FolderOf(Held).c_str(), &HeldFolder) != 0 || HeldFolder.st_dev != Folder.st_dev ||
        HeldFolder.st_ino != Folder.st_ino)
      continue;
    unlink(Held.c_str());
  }
  closedir(Fds);
}

} // namespace quellora
