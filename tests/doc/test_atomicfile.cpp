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
  TempDir dir;
  const std::string path = dir.file("target.wav");
  writeFileAtomically(path, "old");
  AtomicFile file(path);
  ASSERT_TRUE(file.unnamed()) << "this file system has no unnamed files";
  file.write("new content");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target.wav"});
  file.commit();
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target.wav"});
  EXPECT_EQ(readWholeFile(path), "new content");
}

// What a save guarantees holds for both forms: a complete replacement, the
// replaced file's permissions or the umask, a link written through, a name
// of the longest length, nothing left by an uncommitted file.
TEST(AtomicFile, BothFormsKeepEveryGuarantee) {
  for (const TemporaryForm form : Forms) {
    SCOPED_TRACE(static_cast<int>(form));
    TempDir dir;
    const mode_t saved = umask(027);
    {
      AtomicFile file(dir.file("new"), form);
      EXPECT_EQ(file.unnamed(), form == TemporaryForm::Unnamed);
      file.write("a");
      file.commit();
    }
    umask(saved);
    EXPECT_EQ(fs::status(dir.file("new")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::perms unusual =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(dir.file("new"), unusual);
    fs::create_symlink("new", dir.file("link"));
    {
      AtomicFile file(dir.file("link"), form);
      file.write("b");
      file.commit();
    }
    EXPECT_EQ(readWholeFile(dir.file("new")), "b");
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(fs::status(dir.file("new")).permissions(), unusual);

    const std::string longName = std::string(NAME_MAX, 'n');
    for (int round = 0; round < 2; ++round) {
      AtomicFile file(dir.file(longName), form);
      file.write("c");
      file.commit();
    }
    {
      AtomicFile file(dir.file("never"), form);
      file.write("abandoned");
    }
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"link", "new", longName}));
  }
}

TEST(AtomicFile, BothFormsLeaveNothingWhenTheRenameFails) {
  for (const TemporaryForm form : Forms) {
    SCOPED_TRACE(static_cast<int>(form));
    TempDir dir;
    const std::string path = dir.file("target");
    {
      AtomicFile file(path, form);
      file.write("new content");
      fs::create_directories(dir.path() / "target" / "inside");
      EXPECT_THROW(file.commit(), std::runtime_error);
    }
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target"});
  }
}

// For a program that must end at once: the named temporary files it holds
// open for a target go; another target's, a file of a similar name that it
// did not make and the file being replaced stay.
TEST(AtomicFile, RemovingUncommittedFilesTakesOnlyThoseOfTheTarget) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  writeFileAtomically(path, "old");
  writeFileAtomically(dir.file(".out.wav.abcdef"), "someone else's");
  fs::create_symlink("out.wav", dir.file("link.wav"));
  AtomicFile mine(dir.file("link.wav"), TemporaryForm::Named);
  AtomicFile other(dir.file("other.wav"), TemporaryForm::Named);
  AtomicFile unnamed(path);
  ASSERT_EQ(folderEntries(dir.path()).size(), 5u);
  removeUncommittedFiles(dir.file("link.wav"));
  const std::vector<std::string> left = folderEntries(dir.path());
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[0], ".other.wav." + left[0].substr(11));
  EXPECT_EQ(left[1], ".out.wav.abcdef");
  EXPECT_EQ(left[2], "link.wav");
  EXPECT_EQ(left[3], "out.wav");
  EXPECT_EQ(readWholeFile(path), "old");
}

// What a plain write would refuse, the atomic save refuses before it writes
// anything, with the same words as the failure it spares.
struct Refusal {
  const char* name;
  std::function<std::string(const TempDir&)> make; // the path to write
  std::string says;
};

std::string refusal(const std::string& path) {
  try {
    checkWritable(path);
  } catch (const std::runtime_error& error) {
    const std::string checked = error.what();
    try {
      AtomicFile file(path);
    } catch (const std::runtime_error& opened) {
      return checked == opened.what() ? checked : checked + " | " + opened.what();
    }
    return checked + " | but TdAtomicFile took it";
  }
  return "";
}

mode_t modeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(AtomicFile, RefusesWhatAPlainWriteWouldRefuse) {
  const auto old = [](const TempDir& dir, const char* name, fs::perms mode) {
    writeFileAtomically(dir.file(name), "old");
    fs::permissions(dir.file(name), mode);
    return dir.file(name);
  };
  const Refusal cases[] = {
      {"read-only",
       [&](const TempDir& dir) {
         return old(dir, "r.wav",
                    fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                       fs::perms::others_write));
       },
       "cannot write: Permission denied"},
      {"no bits at all", [&](const TempDir& dir) { return old(dir, "n.wav", fs::perms::none); },
       "cannot write: Permission denied"},
      {"a directory",
       [](const TempDir& dir) {
         fs::create_directory(dir.file("d.wav"));
         return dir.file("d.wav");
       },
       "cannot write: Is a directory"},
      {"a pipe",
       [](const TempDir& dir) {
         mkfifo(dir.file("p.wav").c_str(), 0666);
         return dir.file("p.wav");
       },
       "cannot write: not a regular file"},
      {"a missing folder", [](const TempDir& dir) { return dir.file("no/such/x.wav"); },
       "cannot create a file in \"NO/no/such\": No such file or directory"},
      {"a file as folder",
       [](const TempDir& dir) {
         writeFileAtomically(dir.file("f"), "");
         return dir.file("f/x.wav");
       },
       "cannot create a file in \"NO/f\": Not a directory"},
      {"a name too long",
       [](const TempDir& dir) { return dir.file(std::string(NAME_MAX + 1, 'n')); },
       "cannot write: File name too long"},
      {"a path too long",
       [](const TempDir& dir) {
         // An existing folder whose path with the file's name passes PATH_MAX.
         fs::path folder = dir.path();
         while (folder.string().size() < PATH_MAX - NAME_MAX)
           folder /= std::string(NAME_MAX / 2, 'f');
         fs::create_directories(folder);
         return (folder / std::string(NAME_MAX, 'n')).string();
       },
       "cannot write: File name too long"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.make(dir);
    std::string says = c.says;
    if (const std::size_t at = says.find("NO"); at != std::string::npos)
      says.replace(at, 2, dir.path().string());
    const std::vector<std::string> before = folderEntries(dir.path());
    const std::string got = refusal(path);
    EXPECT_NE(got.find(says), std::string::npos) << got;
    EXPECT_EQ(folderEntries(dir.path()), before);
  }
  // What a plain write allows stays allowed: an unusual but writable mode.
  TempDir dir;
  const std::string path = old(dir, "w.wav", fs::perms::group_write | fs::perms::owner_read);
  EXPECT_EQ(refusal(path), "");
}

// For someone whom permissions bind: no write permission, a folder that is
// not theirs to write, another user's file in a sticky folder.
TEST(AtomicFile, RefusesAnotherUserWhatAPlainWriteWould) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const auto make = [&](const std::string& name, fs::perms mode, bool theirs) {
    writeFileAtomically(dir.file(name), "old");
    fs::permissions(dir.file(name), mode);
    if (theirs) {
      EXPECT_EQ(chown(dir.file(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    return dir.file(name);
  };
  const std::string theirsReadOnly = make(
      "mine-444.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true);
  const std::string rootOnly = make("root-644.wav",
                                    fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read,
                                    false);
  fs::create_directory(dir.file("closed"));
  fs::permissions(dir.file("closed"), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  fs::create_directory(dir.file("sticky"));
  fs::permissions(dir.file("sticky"), fs::perms::all | fs::perms::sticky_bit);
  const std::string shared = dir.file("sticky/root-666.wav");
  writeFileAtomically(shared, "old");
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write);
  const std::string said = asNobody([&] {
    std::string wrong;
    const std::pair<std::string, std::string> cases[] = {
        {theirsReadOnly, "cannot write: Permission denied"},
        {rootOnly, "cannot write: Permission denied"},
        {dir.file("closed/x.wav"),
         "cannot create a file in \"" + dir.file("closed") + "\": Permission denied"},
        {shared, "cannot write: Operation not permitted"},
    };
    for (const auto& [path, says] : cases) {
      const std::string got = refusal(path);
      if (got != says)
        wrong += path + ": " + got + "; ";
    }
    return wrong;
  });
  EXPECT_EQ(said, "");
  for (const std::string& path : {theirsReadOnly, rootOnly, shared})
    EXPECT_EQ(readWholeFile(path), "old") << path;
}

// The replacement keeps the old file's owner and group where the user may
// give them: root both, another user the group when it is one of theirs.
TEST(AtomicFile, KeepsTheOwnerAndGroupOfTheReplacedFile) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give files to other users";
  const passwd* nobody = getpwnam("nobody");
  const group* users = getgrnam("users");
  ASSERT_NE(nobody, nullptr);
  ASSERT_NE(users, nullptr);
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  for (const TemporaryForm form : Forms) {
    SCOPED_TRACE(static_cast<int>(form));
    const std::string path = dir.file("theirs.wav");
    writeFileAtomically(path, "old");
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, users->gr_gid), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    AtomicFile file(path, form);
    file.write("new");
    file.commit();
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, users->gr_gid);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
  // Root's file of group "users", writable by all: nobody may replace it,
  // may keep its group (nobody is one of "users") but cannot give it to root.
  const std::string path = dir.file("roots.wav");
  writeFileAtomically(path, "old");
  ASSERT_EQ(chown(path.c_str(), 0, users->gr_gid), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(asNobody([&]() -> std::string {
              try {
                writeFileAtomically(path, "new");
              } catch (const std::exception& error) {
                return error.what();
              }
              return "";
            }),
            "");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(readWholeFile(path), "new");
  EXPECT_EQ(info.st_uid, nobody->pw_uid);
  EXPECT_EQ(info.st_gid, users->gr_gid);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
}

// Files for a, b (there before), c (new) and d (there before).
struct Set {
  TempDir dir;
  std::vector<std::unique_ptr<AtomicFile>> files;

  explicit Set(TemporaryForm form = TemporaryForm::Unnamed) {
    for (const char* name : {"a", "b", "d"}) {
      writeFileAtomically(dir.file(name), std::string("old ") + name);
      chmod(dir.file(name).c_str(), 0604);
    }
    for (const char* name : {"a", "b", "c", "d"}) {
      files.push_back(std::make_unique<AtomicFile>(dir.file(name), form));
      files.back()->write(std::string("new ") + name);
    }
  }
  std::vector<AtomicFile*> all() const {
    std::vector<AtomicFile*> set;
    for (const auto& file : files)
      set.push_back(file.get());
    return set;
  }
  void expectOld() const {
    for (const char* name : {"a", "b", "d"})
      EXPECT_EQ(readWholeFile(dir.file(name)), std::string("old ") + name) << name;
  }
};

TEST(CommitTogether, ReplacesEveryTargetAndLeavesNothingElse) {
  for (const TemporaryForm form : Forms) {
    SCOPED_TRACE(static_cast<int>(form));
    Set set(form);
    commitTogether(set.all());
    for (const char* name : {"a", "b", "c", "d"})
      EXPECT_EQ(readWholeFile(set.dir.file(name)), std::string("new ") + name) << name;
    EXPECT_EQ(modeOf(set.dir.file("a")), 0604u);
    EXPECT_EQ(folderEntries(set.dir.path()), (std::vector<std::string>{"a", "b", "c", "d"}));
  }
}

// The third rename fails (its target has become a folder): the two targets
// already replaced get their old files back, the new one never there stays
// away, and nothing hidden is left.
TEST(CommitTogether, PutsTheOldSetBackWhenARenameFails) {
  for (const TemporaryForm form : Forms) {
    SCOPED_TRACE(static_cast<int>(form));
    Set set(form);
    fs::create_directories(set.dir.path() / "c" / "inside");
    try {
      commitTogether(set.all());
      ADD_FAILURE() << "committed";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), set.dir.file("c"));
      EXPECT_EQ(std::string(error.what()), "cannot replace the file: Is a directory");
    }
    set.expectOld();
    EXPECT_EQ(modeOf(set.dir.file("a")), 0604u);
    EXPECT_EQ(folderEntries(set.dir.path()), (std::vector<std::string>{"a", "b", "c", "d"}));
  }
}

// Where a hard link to the old file is refused (here: a protected file of
// root's that nobody may write but not read), the old file itself is moved
// aside, and moved back when the set fails.
TEST(CommitTogether, MovesTheOldFileAsideWhereNoHardLinkIsAllowed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  std::ifstream protectedValue("/proc/sys/fs/protected_hardlinks");
  int protection = 0;
  if (!(protectedValue >> protection) || protection != 1)
    GTEST_SKIP() << "hard links are not protected here (fs.protected_hardlinks)";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string path = dir.file("roots.wav");
    writeFileAtomically(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0622), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(asNobody([&]() -> std::string {
                if (link(path.c_str(), (path + ".link").c_str()) == 0 || errno != EPERM)
                  return "the hard link was not refused";
                AtomicFile first(path);
                first.write("new");
                AtomicFile second(dir.file("other.wav"));
                second.write("other");
                if (fails)
                  fs::create_directories(dir.path() / "other.wav" / "inside");
                AtomicFile* set[] = {&first, &second};
                try {
                  commitTogether(set);
                } catch (const FileError& error) {
                  return fails ? "" : error.what();
                }
                return fails ? "committed" : "";
              }),
              "");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Put back is the very file that was there: root's, as it was.
    EXPECT_EQ(after.st_ino == before.st_ino, fails);
    EXPECT_EQ(after.st_uid == 0, fails);
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(readWholeFile(path), fails ? "old" : "new");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"other.wav", "roots.wav"}));
  }
}

} // namespace

} // namespace quellora
