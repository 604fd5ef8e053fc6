// SPDX-License-Identifier: MIT
#include "doc/AtomicFile.h"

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

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is written through, as an editor would: the file it points
// to is replaced or, when it does not exist yet, created; the link stays.
// Links are followed one by one (not with realpath) so that a link to a file
// not yet there is followed too.
std::string resolveLink(const std::string& path) {
  constexpr int maxHops = 40; // as the kernel's own limit, against loops
  std::string current = path;
  for (int hop = 0; hop < maxHops; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return current;
    char target[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), target, sizeof target);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof target))
      return current;
    std::string next(target, static_cast<std::size_t>(length));
    current = next[0] == '/' ? next : folderOf(current) + "/" + next;
  }
  // Links in a loop: replacing one of them would break the loop silently.
  throw std::runtime_error(std::string("cannot write: ") + std::strerror(ELOOP));
}

// The temporary file's name is "." + the target's name + "." + six random
// letters; it must itself be a valid name when the target's name is as long
// as a name may be.
std::string temporaryStem(const std::string& base) {
  constexpr std::size_t decoration = 8;
  return "." + base.substr(0, NAME_MAX - decoration) + ".";
}
constexpr std::size_t SuffixLength = 6;

bool isTemporaryName(const std::string& name, const std::string& stem) {
  return name.size() == stem.size() + SuffixLength && name.compare(0, stem.size(), stem) == 0;
}

// Runs Attempt on fresh hidden names in Folder until it succeeds or fails
// for another reason than the name being taken. Attempt returns a
// non-negative number on success, -1 with errno set otherwise.
template <class Attempt>
int withFreshName(const std::string& folder, const std::string& base, std::string& name,
                  Attempt attempt) {
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
  const std::string stem = temporaryStem(base);
  for (int tryIndex = 0; tryIndex < 100; ++tryIndex) {
    std::string suffix(SuffixLength, ' ');
    for (char& c : suffix)
      c = letters[pick(random)];
    name = folder + "/" + stem + suffix;
    const int result = attempt(name);
    if (result >= 0 || errno != EEXIST)
      return result;
  }
  errno = EEXIST;
  return -1;
}

// Files are created with mode 0666, so the kernel applies the umask exactly
// as for a plain create; no process-wide state is touched.
int createNamedFile(const std::string& folder, const std::string& base, std::string& name) {
  return withFreshName(folder, base, name, [](const std::string& candidate) {
    return open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  });
}

std::string procFdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file in Folder, or -1 when the system or the file system has
// none, or when it could not be named later (no /proc to link it in from).
int createUnnamedFile(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0)
    return -1;
  if (access(procFdPath(fd).c_str(), F_OK) == 0)
    return fd;
  close(fd);
#else
  (void)folder;
#endif
  return -1;
}

void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return; // the rename has happened; a folder that cannot be opened is not fatal
  fsync(fd);
  close(fd);
}

[[noreturn]] void refuse(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// What a file written to Target replaces.
struct Target {
  bool exists = false;
  struct stat info {};
};

// The target's folder must take a new file, and an existing target must be
// a regular file that a plain write would be allowed to change. Permissions
// do not bind root, so for root a file without any write bit counts as
// read-only too: its owner made it so on purpose. In a sticky folder (/tmp)
// only the file's or the folder's owner may replace it.
Target checkTarget(const std::string& target) {
  const std::string folder = folderOf(target);
  const std::string inFolder = "cannot create a file in \"" + folder + "\"";
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0)
    refuse(inFolder, errno);
  if (!S_ISDIR(folderInfo.st_mode))
    refuse(inFolder, ENOTDIR);
  Target old;
  old.exists = stat(target.c_str(), &old.info) == 0;
  if (!old.exists && errno != ENOENT)
    refuse("cannot write", errno);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    refuse(inFolder, errno);
  if (!old.exists)
    return old;
  if (S_ISDIR(old.info.st_mode))
    refuse("cannot write", EISDIR);
  // Renaming over a device or a pipe would replace it with a plain file.
  if (!S_ISREG(old.info.st_mode))
    throw std::runtime_error("cannot write: not a regular file");
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    refuse("cannot write", errno);
  if ((old.info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    refuse("cannot write", EACCES);
  const uid_t user = geteuid();
  if ((folderInfo.st_mode & S_ISVTX) != 0 && user != 0 && old.info.st_uid != user &&
      folderInfo.st_uid != user)
    refuse("cannot write", EPERM);
  return old;
}

// Gives the new file the replaced file's owner and group where this user
// may: root any, another user only a group of their own; otherwise the file
// stays the user's. True when both or the group were kept.
bool keepOwner(int fd, const struct stat& old) {
  return fchown(fd, old.st_uid, old.st_gid) == 0 ||
         (errno == EPERM && fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0);
}

} // namespace

void checkWritable(const std::string& path) {
  checkTarget(resolveLink(path));
}

AtomicFile::AtomicFile(const std::string& path, TemporaryForm form)
    : m_name(path), m_path(resolveLink(path)) {
  const Target old = checkTarget(m_path);
  const bool replacing = old.exists;
  const std::string folder = folderOf(m_path);
  if (form == TemporaryForm::Unnamed)
    m_fd = createUnnamedFile(folder);
  if (m_fd < 0) {
    std::string name;
    m_fd = createNamedFile(folder, baseNameOf(m_path), name);
    if (m_fd < 0)
      fail("cannot create a file in \"" + folder + "\"", errno);
    m_tempPath = name;
  }
  if (replacing)
    keepOwner(m_fd, old.info);
  // Replacing a file keeps its permissions; after the owner, whose change
  // clears the set-user and set-group bits.
  if (replacing && fchmod(m_fd, old.info.st_mode & 07777) != 0)
    fail("cannot set the file's permissions", errno);
}

AtomicFile::~AtomicFile() {
  if (m_fd >= 0)
    close(m_fd);
  if (!m_committed && !m_tempPath.empty())
    unlink(m_tempPath.c_str());
}

void AtomicFile::fail(const std::string& what, int error) {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_tempPath.empty()) {
    unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
  throw std::runtime_error(what + ": " + std::strerror(error));
}

void AtomicFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(m_fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      fail("cannot write", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

// An unnamed file gets its hidden name only now: a link cannot replace the
// target, the rename below does that atomically.
void AtomicFile::linkIn() {
  const std::string source = procFdPath(m_fd);
  std::string name;
  const int result =
      withFreshName(folderOf(m_path), baseNameOf(m_path), name, [&](const std::string& candidate) {
        return linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
      });
  if (result != 0)
    fail("cannot name the file", errno);
  m_tempPath = name;
}

void AtomicFile::seal() {
  if (m_fd < 0)
    return;
  if (fsync(m_fd) != 0)
    fail("cannot flush the file to disk", errno);
  if (unnamed())
    linkIn();
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0)
    fail("cannot close the file", errno);
}

void AtomicFile::commit() {
  seal();
  if (rename(m_tempPath.c_str(), m_path.c_str()) != 0)
    fail("cannot replace the file", errno);
  m_committed = true;
  syncFolder(folderOf(m_path));
}

namespace {

// The old file of one target while a set replaces it: a second name in the
// target's folder, or the old file itself moved to that name.
struct Backup {
  std::string path; // empty: there was no old file
  bool moved = false;
};

// The errors of a file system that has no hard links (FAT) or does not
// allow this one (a protected file of another user).
bool noHardLink(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK;
}

Backup backUp(const std::string& target) {
  Backup backup;
  struct stat info;
  if (lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return backup;
  const std::string folder = folderOf(target);
  const std::string base = baseNameOf(target);
  if (withFreshName(folder, base, backup.path, [&](const std::string& candidate) {
        return link(target.c_str(), candidate.c_str());
      }) == 0)
    return backup;
  if (!noHardLink(errno))
    refuse("cannot keep the old file while it is replaced", errno);
  backup.moved = true;
  if (withFreshName(folder, base, backup.path, [&](const std::string& candidate) {
        return renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
      }) != 0)
    refuse("cannot keep the old file while it is replaced", errno);
  return backup;
}

// Puts the old file of Target back, or takes away the new file where there
// was none; Replaced tells whether the new file is in place. False when the
// old file could not be put back (it then stays under its hidden name).
bool restore(const std::string& target, const Backup& backup, bool replaced) {
  if (backup.path.empty())
    return !replaced || unlink(target.c_str()) == 0;
  if (replaced || backup.moved)
    return rename(backup.path.c_str(), target.c_str()) == 0;
  unlink(backup.path.c_str());
  return true;
}

} // namespace

void commitTogether(std::span<AtomicFile* const> files) {
  for (AtomicFile* file : files) {
    try {
      file->seal();
    } catch (const std::runtime_error& error) {
      throw FileError(file->path(), error.what());
    }
  }
  std::vector<Backup> backups;
  backups.reserve(files.size());
  std::size_t replaced = 0;
  try {
    for (const AtomicFile* file : files) {
      try {
        backups.push_back(backUp(file->m_path));
      } catch (const std::runtime_error& error) {
        throw FileError(file->path(), error.what());
      }
    }
    for (; replaced < files.size(); ++replaced) {
      AtomicFile& file = *files[replaced];
      if (rename(file.m_tempPath.c_str(), file.m_path.c_str()) != 0)
        throw FileError(file.path(),
                        std::string("cannot replace the file: ") + std::strerror(errno));
      file.m_tempPath.clear();
      file.m_committed = true;
    }
  } catch (const FileError& error) {
    for (std::size_t i = replaced; i < files.size(); ++i) {
      unlink(files[i]->m_tempPath.c_str());
      files[i]->m_tempPath.clear();
    }
    std::string what = error.what();
    for (std::size_t i = 0; i < backups.size(); ++i)
      if (!restore(files[i]->m_path, backups[i], i < replaced))
        what += "; the old " + files[i]->path() + " could not be put back and is kept as " +
                backups[i].path;
    throw FileError(error.path(), what);
  }
  std::set<std::string> folders;
  for (const AtomicFile* file : files)
    folders.insert(folderOf(file->m_path));
  for (const std::string& folder : folders)
    syncFolder(folder);
  for (const Backup& backup : backups)
    if (!backup.path.empty())
      unlink(backup.path.c_str());
}

void writeFileAtomically(const std::string& path, std::string_view data) {
  AtomicFile file(path);
  file.write(data);
  file.commit();
}

void removeUncommittedFiles(const std::string& path) {
  std::string target;
  try {
    target = resolveLink(path);
  } catch (const std::runtime_error&) {
    return; // nothing could have been created for it
  }
  const std::string stem = temporaryStem(baseNameOf(target));
  struct stat folder;
  if (stat(folderOf(target).c_str(), &folder) != 0)
    return;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds)
    return;
  while (const dirent* entry = readdir(fds)) {
    char link[PATH_MAX];
    const ssize_t length = readlinkat(dirfd(fds), entry->d_name, link, sizeof link);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof link))
      continue;
    const std::string held(link, static_cast<std::size_t>(length));
    const int fd = std::atoi(entry->d_name);
    struct stat heldFolder;
    // Only what this process writes under exactly such a name in the target's
    // folder: a AtomicFile of Path that was not committed.
    if (!isTemporaryName(baseNameOf(held), stem) || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY ||
        stat(folderOf(held).c_str(), &heldFolder) != 0 || heldFolder.st_dev != folder.st_dev ||
        heldFolder.st_ino != folder.st_ino)
      continue;
    unlink(held.c_str());
  }
  closedir(fds);
}

} // namespace quellora
