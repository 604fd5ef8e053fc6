// The temporary file behind an atomic save: unnamed while it is written, so
// that nothing is left by a crash; the named form where the system has no
// unnamed files, with the same guarantees.

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "doc/doc_test_support.h"
#include "doc/dpAtomicFile.h"
#include "doc/dpDocumentFile.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

constexpr TdTemporaryForm Forms[] = {TdTemporaryForm::tf_Unnamed, TdTemporaryForm::tf_Named};

TEST(AtomicFile, AnUnnamedFileHasNoNameUntilCommit) {
  TTempDir Dir;
  const std::string Path = Dir.File("target.wav");
  WriteFileAtomically(Path, "old");
  TdAtomicFile File(Path);
  ASSERT_TRUE(File.Unnamed()) << "this file system has no unnamed files";
  File.Write("new content");
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"target.wav"});
  File.Commit();
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"target.wav"});
  EXPECT_EQ(ReadWholeFile(Path), "new content");
}

// What a save guarantees holds for both forms: a complete replacement, the
// replaced file's permissions or the umask, a link written through, a name
// of the longest length, nothing left by an uncommitted file.
TEST(AtomicFile, BothFormsKeepEveryGuarantee) {
  for (const TdTemporaryForm Form : Forms) {
    SCOPED_TRACE(static_cast<int>(Form));
    TTempDir Dir;
    const mode_t Saved = umask(027);
    {
      TdAtomicFile File(Dir.File("new"), Form);
      EXPECT_EQ(File.Unnamed(), Form == TdTemporaryForm::tf_Unnamed);
      File.Write("a");
      File.Commit();
    }
    umask(Saved);
    EXPECT_EQ(fs::status(Dir.File("new")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::perms Unusual =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(Dir.File("new"), Unusual);
    fs::create_symlink("new", Dir.File("link"));
    {
      TdAtomicFile File(Dir.File("link"), Form);
      File.Write("b");
      File.Commit();
    }
    EXPECT_EQ(ReadWholeFile(Dir.File("new")), "b");
    EXPECT_TRUE(fs::is_symlink(Dir.File("link")));
    EXPECT_EQ(fs::status(Dir.File("new")).permissions(), Unusual);

    const std::string Long = std::string(NAME_MAX, 'n');
    for (int Round = 0; Round < 2; ++Round) {
      TdAtomicFile File(Dir.File(Long), Form);
      File.Write("c");
      File.Commit();
    }
    {
      TdAtomicFile File(Dir.File("never"), Form);
      File.Write("abandoned");
    }
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"link", "new", Long}));
  }
}

TEST(AtomicFile, BothFormsLeaveNothingWhenTheRenameFails) {
  for (const TdTemporaryForm Form : Forms) {
    SCOPED_TRACE(static_cast<int>(Form));
    TTempDir Dir;
    const std::string Path = Dir.File("target");
    {
      TdAtomicFile File(Path, Form);
      File.Write("new content");
      fs::create_directories(Dir.Path() / "target" / "inside");
      EXPECT_THROW(File.Commit(), std::runtime_error);
    }
    EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"target"});
  }
}

// For a program that must end at once: the named temporary files it holds
// open for a target go; another target's, a file of a similar name that it
// did not make and the file being replaced stay.
TEST(AtomicFile, RemovingUncommittedFilesTakesOnlyThoseOfTheTarget) {
  TTempDir Dir;
  const std::string Path = Dir.File("out.wav");
  WriteFileAtomically(Path, "old");
  WriteFileAtomically(Dir.File(".out.wav.abcdef"), "someone else's");
  fs::create_symlink("out.wav", Dir.File("link.wav"));
  TdAtomicFile Mine(Dir.File("link.wav"), TdTemporaryForm::tf_Named);
  TdAtomicFile Other(Dir.File("other.wav"), TdTemporaryForm::tf_Named);
  TdAtomicFile Unnamed(Path);
  ASSERT_EQ(FolderEntries(Dir.Path()).size(), 5u);
  RemoveUncommittedFiles(Dir.File("link.wav"));
  const std::vector<std::string> Left = FolderEntries(Dir.Path());
  ASSERT_EQ(Left.size(), 4u);
  EXPECT_EQ(Left[0], ".other.wav." + Left[0].substr(11));
  EXPECT_EQ(Left[1], ".out.wav.abcdef");
  EXPECT_EQ(Left[2], "link.wav");
  EXPECT_EQ(Left[3], "out.wav");
  EXPECT_EQ(ReadWholeFile(Path), "old");
}

} // namespace

} // namespace quellora
