#pragma once
// A file that replaces its target only once it has been written completely.
// On Linux the data goes to an unnamed file in the target's folder, which is
// flushed to disk, given a hidden name and renamed over the target by Commit,
// so that a crash or a kill before Commit leaves nothing behind. Where the
// system cannot make unnamed files, a hidden named file takes its place from
// the start. Until Commit, and whenever anything fails, the target is
// untouched; the destructor removes what was not committed.

#include <string>
#include <string_view>

namespace quellora {

enum class TdTemporaryForm {
  tf_Unnamed, // unnamed where the system allows it, else named
  tf_Named,   // always a hidden named file
};

class TdAtomicFile {
public:
  // Creates the temporary file; throws std::runtime_error with the system's
  // error text when the folder does not allow it.
  explicit TdAtomicFile(const std::string& Path,
                        TdTemporaryForm Form = TdTemporaryForm::tf_Unnamed);
  ~TdAtomicFile();
  TdAtomicFile(const TdAtomicFile&) = delete;
  TdAtomicFile& operator=(const TdAtomicFile&) = delete;

  // Descriptor of the temporary file, open for writing.
  int Fd() const { return FFd; }
  // True while the temporary file has no name in the folder.
  bool Unnamed() const { return FTempPath.empty(); }
  void Write(std::string_view Data);
  // Flushes the temporary file to disk and renames it over the target.
  void Commit();

private:
  [[noreturn]] void Fail(const std::string& What, int Error);
  void LinkIn();

  std::string FPath;
  std::string FTempPath;
  int FFd = -1;
  bool FCommitted = false;
};

// Writes Data to Path through a TdAtomicFile.
void WriteFileAtomically(const std::string& Path, std::string_view Data);

// Removes the named temporary files of a TdAtomicFile for Path that this
// process still holds open, for a process that must end at once without
// leaving them. Unnamed ones need nothing: they vanish with the process.
void RemoveUncommittedFiles(const std::string& Path);

} // namespace quellora
