#pragma once
// A file that replaces its target only once it has been written completely:
// the data goes to a temporary file in the target's folder, which is flushed
// to disk and renamed over the target by Commit. Until then, and whenever
// anything fails, the target is untouched; the destructor removes a temporary
// file that was not committed.

#include <string>
#include <string_view>

class TdAtomicFile {
public:
  // Creates the temporary file; throws std::runtime_error with the system's
  // error text when the folder does not allow it.
  explicit TdAtomicFile(const std::string& Path);
  ~TdAtomicFile();
  TdAtomicFile(const TdAtomicFile&) = delete;
  TdAtomicFile& operator=(const TdAtomicFile&) = delete;

  // Descriptor of the temporary file, open for writing.
  int Fd() const { return FFd; }
  const std::string& TempPath() const { return FTempPath; }
  void Write(std::string_view Data);
  // Flushes the temporary file to disk and renames it over the target.
  void Commit();

private:
  [[noreturn]] void Fail(const std::string& What, int Error);

  std::string FPath;
  std::string FTempPath;
  int FFd = -1;
  bool FCommitted = false;
};

// Writes Data to Path through a TdAtomicFile.
void WriteFileAtomically(const std::string& Path, std::string_view Data);
