// The temporary file behind an atomic save: unnamed while it is written, so
// that nothing is left by a crash; the named form where the system has no
// unnamed files, with the same guarantees. What a save may replace and what
// the replacement keeps of the old file, for root and for another user, and
// a set of files committed as one.

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doc/AtomicFile.h"
#include "doc/DocumentFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

constexpr TemporaryForm Forms[] = {TemporaryForm::Unnamed, TemporaryForm::Named};

TEST(AtomicFile, AnUnnamedFileHasNoNameUntilCommit) {
  TTempDir Dir;
  const std::string Path = Dir.File("target.wav");
  writeFileAtomically(Path, "old");
  AtomicFile File(Path);
  ASSERT_TRUE(File.unnamed()) << "this file system has no unnamed files";
  File.write("new content");
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"target.wav"});
  File.commit();
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"target.wav"});
  EXPECT_EQ(readWholeFile(Path), "new content");
}

// What a save guarantees holds for both forms: a complete replacement, the
// replaced file's permissions or the umask, a link written through, a name
// of the longest length, nothing left by an uncommitted file.
TEST(AtomicFile, BothFormsKeepEveryGuarantee) {
  for (const TemporaryForm Form : Forms) {
    SCOPED_TRACE(static_cast<int>(Form));
    TTempDir Dir;
    const mode_t Saved = umask(027);
    {
      AtomicFile File(Dir.File("new"), Form);
      EXPECT_EQ(File.unnamed(), Form == TemporaryForm::Unnamed);
      File.write("a");
      File.commit();
    }
    umask(Saved);
    EXPECT_EQ(fs::status(Dir.File("new")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::perms Unusual =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(Dir.File("new"), Unusual);
    fs::create_symlink("new", Dir.File("link"));
    {
      AtomicFile File(Dir.File("link"), Form);
      File.write("b");
      File.commit();
    }
    EXPECT_EQ(readWholeFile(Dir.File("new")), "b");
    EXPECT_TRUE(fs::is_symlink(Dir.File("link")));
    EXPECT_EQ(fs::status(Dir.File("new")).permissions(), Unusual);

    const std::string Long = std::string(NAME_MAX, 'n');
    for (int Round = 0; Round < 2; ++Round) {
      AtomicFile File(Dir.File(Long), Form);
      File.write("c");
      File.commit();
    }
    {
      AtomicFile File(Dir.File("never"), Form);
      File.write("abandoned");
    }
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"link", "new", Long}));
  }
}

TEST(AtomicFile, BothFormsLeaveNothingWhenTheRenameFails) {
  for (const TemporaryForm Form : Forms) {
    SCOPED_TRACE(static_cast<int>(Form));
    TTempDir Dir;
    const std::string Path = Dir.File("target");
    {
      AtomicFile File(Path, Form);
      File.write("new content");
      fs::create_directories(Dir.Path() / "target" / "inside");
      EXPECT_THROW(File.commit(), std::runtime_error);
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
  writeFileAtomically(Path, "old");
  writeFileAtomically(Dir.File(".out.wav.abcdef"), "someone else's");
  fs::create_symlink("out.wav", Dir.File("link.wav"));
  AtomicFile Mine(Dir.File("link.wav"), TemporaryForm::Named);
  AtomicFile Other(Dir.File("other.wav"), TemporaryForm::Named);
  AtomicFile Unnamed(Path);
  ASSERT_EQ(FolderEntries(Dir.Path()).size(), 5u);
  removeUncommittedFiles(Dir.File("link.wav"));
  const std::vector<std::string> Left = FolderEntries(Dir.Path());
  ASSERT_EQ(Left.size(), 4u);
  EXPECT_EQ(Left[0], ".other.wav." + Left[0].substr(11));
  EXPECT_EQ(Left[1], ".out.wav.abcdef");
  EXPECT_EQ(Left[2], "link.wav");
  EXPECT_EQ(Left[3], "out.wav");
  EXPECT_EQ(readWholeFile(Path), "old");
}

// What a plain write would refuse, the atomic save refuses before it writes
// anything, with the same words as the failure it spares.
struct TRefusal {
  const char* Name;
  std::function<std::string(const TTempDir&)> Make; // the path to write
  std::string Says;
};

std::string Refusal(const std::string& Path) {
  try {
    checkWritable(Path);
  } catch (const std::runtime_error& Error) {
    const std::string Checked = Error.what();
    try {
      AtomicFile File(Path);
    } catch (const std::runtime_error& Opened) {
      return Checked == Opened.what() ? Checked : Checked + " | " + Opened.what();
    }
    return Checked + " | but TdAtomicFile took it";
  }
  return "";
}

mode_t ModeOf(const std::string& Path) {
  struct stat Info;
  return stat(Path.c_str(), &Info) == 0 ? Info.st_mode & 07777 : 0;
}

TEST(AtomicFile, RefusesWhatAPlainWriteWouldRefuse) {
  const auto Old = [](const TTempDir& Dir, const char* Name, fs::perms Mode) {
    writeFileAtomically(Dir.File(Name), "old");
    fs::permissions(Dir.File(Name), Mode);
    return Dir.File(Name);
  };
  const TRefusal Cases[] = {
      {"read-only",
       [&](const TTempDir& Dir) {
         return Old(Dir, "r.wav",
                    fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                       fs::perms::others_write));
       },
       "cannot write: Permission denied"},
      {"no bits at all", [&](const TTempDir& Dir) { return Old(Dir, "n.wav", fs::perms::none); },
       "cannot write: Permission denied"},
      {"a directory",
       [](const TTempDir& Dir) {
         fs::create_directory(Dir.File("d.wav"));
         return Dir.File("d.wav");
       },
       "cannot write: Is a directory"},
      {"a pipe",
       [](const TTempDir& Dir) {
         mkfifo(Dir.File("p.wav").c_str(), 0666);
         return Dir.File("p.wav");
       },
       "cannot write: not a regular file"},
      {"a missing folder", [](const TTempDir& Dir) { return Dir.File("no/such/x.wav"); },
       "cannot create a file in \"NO/no/such\": No such file or directory"},
      {"a file as folder",
       [](const TTempDir& Dir) {
         writeFileAtomically(Dir.File("f"), "");
         return Dir.File("f/x.wav");
       },
       "cannot create a file in \"NO/f\": Not a directory"},
      {"a name too long",
       [](const TTempDir& Dir) { return Dir.File(std::string(NAME_MAX + 1, 'n')); },
       "cannot write: File name too long"},
      {"a path too long",
       [](const TTempDir& Dir) {
         // An existing folder whose path with the file's name passes PATH_MAX.
         fs::path Folder = Dir.Path();
         while (Folder.string().size() < PATH_MAX - NAME_MAX)
           Folder /= std::string(NAME_MAX / 2, 'f');
         fs::create_directories(Folder);
         return (Folder / std::string(NAME_MAX, 'n')).string();
       },
       "cannot write: File name too long"},
  };
  for (const TRefusal& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    const std::string Path = C.Make(Dir);
    std::string Says = C.Says;
    if (const std::size_t At = Says.find("NO"); At != std::string::npos)
      Says.replace(At, 2, Dir.Path().string());
    const std::vector<std::string> Before = FolderEntries(Dir.Path());
    const std::string Got = Refusal(Path);
    EXPECT_NE(Got.find(Says), std::string::npos) << Got;
    EXPECT_EQ(FolderEntries(Dir.Path()), Before);
  }
  // What a plain write allows stays allowed: an unusual but writable mode.
  TTempDir Dir;
  const std::string Path = Old(Dir, "w.wav", fs::perms::group_write | fs::perms::owner_read);
  EXPECT_EQ(Refusal(Path), "");
}

// For someone whom permissions bind: no write permission, a folder that is
// not theirs to write, another user's file in a sticky folder.
TEST(AtomicFile, RefusesAnotherUserWhatAPlainWriteWould) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  TTempDir Dir;
  fs::permissions(Dir.Path(), fs::perms::all);
  const passwd* Nobody = getpwnam("nobody");
  ASSERT_NE(Nobody, nullptr);
  const auto Make = [&](const std::string& Name, fs::perms Mode, bool Theirs) {
    writeFileAtomically(Dir.File(Name), "old");
    fs::permissions(Dir.File(Name), Mode);
    if (Theirs) {
      EXPECT_EQ(chown(Dir.File(Name).c_str(), Nobody->pw_uid, Nobody->pw_gid), 0);
    }
    return Dir.File(Name);
  };
  const std::string TheirsReadOnly = Make(
      "mine-444.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true);
  const std::string RootOnly = Make("root-644.wav",
                                    fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read,
                                    false);
  fs::create_directory(Dir.File("closed"));
  fs::permissions(Dir.File("closed"), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  fs::create_directory(Dir.File("sticky"));
  fs::permissions(Dir.File("sticky"), fs::perms::all | fs::perms::sticky_bit);
  const std::string Shared = Dir.File("sticky/root-666.wav");
  writeFileAtomically(Shared, "old");
  fs::permissions(Shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write);
  const std::string Said = AsNobody([&] {
    std::string Wrong;
    const std::pair<std::string, std::string> Cases[] = {
        {TheirsReadOnly, "cannot write: Permission denied"},
        {RootOnly, "cannot write: Permission denied"},
        {Dir.File("closed/x.wav"),
         "cannot create a file in \"" + Dir.File("closed") + "\": Permission denied"},
        {Shared, "cannot write: Operation not permitted"},
    };
    for (const auto& [Path, Says] : Cases) {
      const std::string Got = Refusal(Path);
      if (Got != Says)
        Wrong += Path + ": " + Got + "; ";
    }
    return Wrong;
  });
  EXPECT_EQ(Said, "");
  for (const std::string& Path : {TheirsReadOnly, RootOnly, Shared})
    EXPECT_EQ(readWholeFile(Path), "old") << Path;
}

// The replacement keeps the old file's owner and group where the user may
// give them: root both, another user the group when it is one of theirs.
TEST(AtomicFile, KeepsTheOwnerAndGroupOfTheReplacedFile) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give files to other users";
  const passwd* Nobody = getpwnam("nobody");
  const group* Users = getgrnam("users");
  ASSERT_NE(Nobody, nullptr);
  ASSERT_NE(Users, nullptr);
  TTempDir Dir;
  fs::permissions(Dir.Path(), fs::perms::all);
  for (const TemporaryForm Form : Forms) {
    SCOPED_TRACE(static_cast<int>(Form));
    const std::string Path = Dir.File("theirs.wav");
    writeFileAtomically(Path, "old");
    ASSERT_EQ(chown(Path.c_str(), Nobody->pw_uid, Users->gr_gid), 0);
    ASSERT_EQ(chmod(Path.c_str(), 0640), 0);
    AtomicFile File(Path, Form);
    File.write("new");
    File.commit();
    struct stat Info;
    ASSERT_EQ(stat(Path.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_uid, Nobody->pw_uid);
    EXPECT_EQ(Info.st_gid, Users->gr_gid);
    EXPECT_EQ(Info.st_mode & 07777, 0640u);
  }
  // Root's file of group "users", writable by all: nobody may replace it,
  // may keep its group (nobody is one of "users") but cannot give it to root.
  const std::string Path = Dir.File("roots.wav");
  writeFileAtomically(Path, "old");
  ASSERT_EQ(chown(Path.c_str(), 0, Users->gr_gid), 0);
  ASSERT_EQ(chmod(Path.c_str(), 0666), 0);
  EXPECT_EQ(AsNobody([&]() -> std::string {
              try {
                writeFileAtomically(Path, "new");
              } catch (const std::exception& Error) {
                return Error.what();
              }
              return "";
            }),
            "");
  struct stat Info;
  ASSERT_EQ(stat(Path.c_str(), &Info), 0);
  EXPECT_EQ(readWholeFile(Path), "new");
  EXPECT_EQ(Info.st_uid, Nobody->pw_uid);
  EXPECT_EQ(Info.st_gid, Users->gr_gid);
  EXPECT_EQ(Info.st_mode & 07777, 0666u);
}

// Files for a, b (there before), c (new) and d (there before).
struct TSet {
  TTempDir Dir;
  std::vector<std::unique_ptr<AtomicFile>> Files;

  explicit TSet(TemporaryForm Form = TemporaryForm::Unnamed) {
    for (const char* Name : {"a", "b", "d"}) {
      writeFileAtomically(Dir.File(Name), std::string("old ") + Name);
      chmod(Dir.File(Name).c_str(), 0604);
    }
    for (const char* Name : {"a", "b", "c", "d"}) {
      Files.push_back(std::make_unique<AtomicFile>(Dir.File(Name), Form));
      Files.back()->write(std::string("new ") + Name);
    }
  }
  std::vector<AtomicFile*> all() const {
    std::vector<AtomicFile*> Set;
    for (const auto& File : Files)
      Set.push_back(File.get());
    return Set;
  }
  void ExpectOld() const {
    for (const char* Name : {"a", "b", "d"})
      EXPECT_EQ(readWholeFile(Dir.File(Name)), std::string("old ") + Name) << Name;
  }
};

TEST(CommitTogether, ReplacesEveryTargetAndLeavesNothingElse) {
  for (const TemporaryForm Form : Forms) {
    SCOPED_TRACE(static_cast<int>(Form));
    TSet Set(Form);
    commitTogether(Set.all());
    for (const char* Name : {"a", "b", "c", "d"})
      EXPECT_EQ(readWholeFile(Set.Dir.File(Name)), std::string("new ") + Name) << Name;
    EXPECT_EQ(ModeOf(Set.Dir.File("a")), 0604u);
    EXPECT_EQ(FolderEntries(Set.Dir.Path()), (std::vector<std::string>{"a", "b", "c", "d"}));
  }
}

// The third rename fails (its target has become a folder): the two targets
// already replaced get their old files back, the new one never there stays
// away, and nothing hidden is left.
TEST(CommitTogether, PutsTheOldSetBackWhenARenameFails) {
  for (const TemporaryForm Form : Forms) {
    SCOPED_TRACE(static_cast<int>(Form));
    TSet Set(Form);
    fs::create_directories(Set.Dir.Path() / "c" / "inside");
    try {
      commitTogether(Set.all());
      ADD_FAILURE() << "committed";
    } catch (const FileError& Error) {
      EXPECT_EQ(Error.path(), Set.Dir.File("c"));
      EXPECT_EQ(std::string(Error.what()), "cannot replace the file: Is a directory");
    }
    Set.ExpectOld();
    EXPECT_EQ(ModeOf(Set.Dir.File("a")), 0604u);
    EXPECT_EQ(FolderEntries(Set.Dir.Path()), (std::vector<std::string>{"a", "b", "c", "d"}));
  }
}

// Where a hard link to the old file is refused (here: a protected file of
// root's that nobody may write but not read), the old file itself is moved
// aside, and moved back when the set fails.
TEST(CommitTogether, MovesTheOldFileAsideWhereNoHardLinkIsAllowed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  std::ifstream Protected("/proc/sys/fs/protected_hardlinks");
  int Protection = 0;
  if (!(Protected >> Protection) || Protection != 1)
    GTEST_SKIP() << "hard links are not protected here (fs.protected_hardlinks)";
  for (const bool Fails : {false, true}) {
    SCOPED_TRACE(Fails);
    TTempDir Dir;
    fs::permissions(Dir.Path(), fs::perms::all);
    const std::string Path = Dir.File("roots.wav");
    writeFileAtomically(Path, "old");
    ASSERT_EQ(chmod(Path.c_str(), 0622), 0);
    struct stat Before;
    ASSERT_EQ(stat(Path.c_str(), &Before), 0);
    EXPECT_EQ(AsNobody([&]() -> std::string {
                if (link(Path.c_str(), (Path + ".link").c_str()) == 0 || errno != EPERM)
                  return "the hard link was not refused";
                AtomicFile First(Path);
                First.write("new");
                AtomicFile Second(Dir.File("other.wav"));
                Second.write("other");
                if (Fails)
                  fs::create_directories(Dir.Path() / "other.wav" / "inside");
                AtomicFile* Set[] = {&First, &Second};
                try {
                  commitTogether(Set);
                } catch (const FileError& Error) {
                  return Fails ? "" : Error.what();
                }
                return Fails ? "committed" : "";
              }),
              "");
    struct stat After;
    ASSERT_EQ(stat(Path.c_str(), &After), 0);
    // Put back is the very file that was there: root's, as it was.
    EXPECT_EQ(After.st_ino == Before.st_ino, Fails);
    EXPECT_EQ(After.st_uid == 0, Fails);
    fs::permissions(Path, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(readWholeFile(Path), Fails ? "old" : "new");
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"other.wav", "roots.wav"}));
  }
}

} // namespace

} // namespace quellora
