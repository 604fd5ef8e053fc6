#pragma once
// Helpers shared by the text-form, document and command-line tests.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <random>
#include <string>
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

} // namespace quellora
