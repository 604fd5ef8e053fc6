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

enum class TdTemporaryForm {
  tf_Unnamed, // unnamed where the system allows it, else named
  tf_Named,   // always a hidden named file
};

// A failure concerning one file of several: Path names it.
class TdFileError : public std::runtime_error {
public:
  TdFileError(std::string Path, const std::string& What)
      : std::runtime_error(What), FPath(std::move(Path)) {}
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

class TdAtomicFile {
public:
  // Creates the temporary file; throws std::runtime_error with the system's
  // error text when the target cannot be written (see CheckWritable).
  explicit TdAtomicFile(const std::string& Path,
                        TdTemporaryForm Form = TdTemporaryForm::tf_Unnamed);
  ~TdAtomicFile();
  TdAtomicFile(const TdAtomicFile&) = delete;
  TdAtomicFile& operator=(const TdAtomicFile&) = delete;

  // The path as given.
  const std::string& Path() const { return FName; }
  // Descriptor of the temporary file, open for writing; -1 once sealed.
  int Fd() const { return FFd; }
  // True while the temporary file has no name in the folder.
  bool Unnamed() const { return FTempPath.empty(); }
  void Write(std::string_view Data);
  // Flushes the temporary file to disk, gives it its hidden name and closes
  // it: from here it holds no descriptor and only the rename is left.
  void Seal();
  // Seals the file and renames it over the target.
  void Commit();

private:
  friend void CommitTogether(std::span<TdAtomicFile* const> Files);
  [[noreturn]] void Fail(const std::string& What, int Error);
  void LinkIn();

  std::string FName;
  std::string FPath; // the target, its symbolic links followed
  std::string FTempPath;
  int FFd = -1;
  bool FCommitted = false;
};

// Throws std::runtime_error, with the words TdAtomicFile would use, when no
// file can be written to Path: a name too long, a folder that does not exist,
// is no folder or may not be written, a target that is a directory, no
// regular file, read-only or, in a sticky folder, someone else's.
void CheckWritable(const std::string& Path);

// Commits Files as one: every target is replaced, or none is. The old file
// of each target is first given a second, hidden name (a hard link; where
// the file system has none, the old file itself is moved there); when a
// rename fails, every target already replaced gets its old file back, and
// the error, a TdFileError naming the file, is thrown. Only a crash during
// the renames themselves can leave a mix, with the old files still under
// their hidden names.
void CommitTogether(std::span<TdAtomicFile* const> Files);

// Writes Data to Path through a TdAtomicFile.
void WriteFileAtomically(const std::string& Path, std::string_view Data);

// Removes the named temporary files of a TdAtomicFile for Path that this
// process still holds open, for a process that must end at once without
// leaving them. Unnamed ones need nothing: they vanish with the process.
void RemoveUncommittedFiles(const std::string& Path);

} // namespace quellora
