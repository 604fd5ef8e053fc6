// SPDX-License-Identifier: MIT
#pragma once
// A file that replaces its target only once it has been written completely.
// On Linux the data goes to an unnamed file in the target's folder, which is
// flushed to disk, given a hidden name and renamed over the target by Commit,
// so that a crash or a kill before Commit leaves nothing behind. Where the
// system cannot make unnamed files, a hidden named file takes its place from
// the start. Until Commit, and whenever anything fails, the target is
// untouched; the destructor removes what was not committed.
//
// A replaced file keeps its permissions, group and, where the user may give
// it, its owner. A target that a plain write would be refused (no write
// permission, or, for a user whom permissions do not bind, no write bit at
// all) is refused too.

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quellora {

enum class TemporaryForm {
  Unnamed, // unnamed where the system allows it, else named
  Named,   // always a hidden named file
};

// A failure concerning one file of several: Path names it.
class FileError : public std::runtime_error {
public:
  FileError(std::string path, const std::string& what)
      : std::runtime_error(what), m_path(std::move(path)) {}
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

class AtomicFile {
public:
  // Creates the temporary file; throws std::runtime_error with the system's
  // error text when the target cannot be written (see checkWritable).
  explicit AtomicFile(const std::string& path, TemporaryForm form = TemporaryForm::Unnamed);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The path as given.
  const std::string& path() const { return m_name; }
  // Descriptor of the temporary file, open for writing; -1 once sealed.
  int fd() const { return m_fd; }
  // True while the temporary file has no name in the folder.
  bool unnamed() const { return m_tempPath.empty(); }
  void write(std::string_view data);
  // Flushes the temporary file to disk, gives it its hidden name and closes
  // it: from here it holds no descriptor and only the rename is left.
  void seal();
  // Seals the file and renames it over the target.
  void commit();

private:
  friend void commitTogether(std::span<AtomicFile* const> files);
  [[noreturn]] void fail(const std::string& what, int error);
  void linkIn();

  std::string m_name;
  std::string m_path; // the target, its symbolic links followed
  std::string m_tempPath;
  int m_fd = -1;
  bool m_committed = false;
};

// Throws std::runtime_error, with the words AtomicFile would use, when no
// file can be written to Path: a name too long, a folder that does not exist,
// is no folder or may not be written, a target that is a directory, no
// regular file, read-only or, in a sticky folder, someone else's.
void checkWritable(const std::string& path);

// Commits Files as one: every target is replaced, or none is. The old file
// of each target is first given a second, hidden name (a hard link; where
// the file system has none, the old file itself is moved there); when a
// rename fails, every target already replaced gets its old file back, and
// the error, a FileError naming the file, is thrown. Only a crash during
// the renames themselves can leave a mix, with the old files still under
// their hidden names.
void commitTogether(std::span<AtomicFile* const> files);

// Writes Data to Path through a AtomicFile.
void writeFileAtomically(const std::string& path, std::string_view data);

// Removes the named temporary files of a AtomicFile for Path that this
// process still holds open, for a process that must end at once without
// leaving them. Unnamed ones need nothing: they vanish with the process.
void removeUncommittedFiles(const std::string& path);

} // namespace quellora
