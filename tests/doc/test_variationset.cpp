// A set of variations is put in place as one: the files there before stay
// as they were when the set is cancelled, fills the disk or cannot replace
// one of its files; every name is checked before anything is rendered; a set
// larger than the open files allowed is still written; and every member is
// the render of its own seed alone, whatever the jobs or the part of the set.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "curve/curve_helpers.h"
#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"
#include "synth/Variations.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

// A low-passed noise whose curves move, nodes from 0 s to 1 s.
void MakeDesign(Document& Doc) {
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::LowPass);
  AddPoints(Doc.filter(0).curve(0), {{0, 800}, {0.4, 3000}, {0.7, 1200}, {1, 4000}});
  AddPoints(Doc.filter(0).curve(1), {{0, 50}});
  AddPoints(Doc.ampCurve(), {{0, 0}, {0.5, -9}, {1, -3}});
}

const CurveVariation Vary{5.0, 2.0, 10.0};

std::string Member(const fs::path& Folder, int K, const std::string& Ext = "wav") {
  return (Folder / ("v-" + std::to_string(K) + "." + Ext)).string();
}

// Four files v-1 ... v-4 of different sizes in Folder, as a set rendered
// there before would have left them.
class TOldSet {
public:
  TOldSet(const fs::path& Folder, const std::string& Ext = "wav") : FFolder(Folder), FExt(Ext) {
    for (int K = 1; K <= 4; ++K)
      writeFileAtomically(Member(Folder, K, Ext), "old sound " + std::string(K * 10, 'a' + K));
    FEntries = FolderEntries(Folder);
  }
  std::string Base() const { return (FFolder / ("v." + FExt)).string(); }
  // Every old file as it was, and nothing beside them.
  void ExpectUntouched() const {
    EXPECT_EQ(FolderEntries(FFolder), FEntries);
    for (int K = 1; K <= 4; ++K)
      EXPECT_EQ(readWholeFile(Member(FFolder, K, FExt)),
                "old sound " + std::string(K * 10, 'a' + K))
          << K;
  }

private:
  fs::path FFolder;
  std::string FExt;
  std::vector<std::string> FEntries;
};

class VariationSet : public ::testing::Test {
protected:
  void SetUp() override {
    MakeDesign(Doc);
    Settings.duration = 0.3;
    Settings.seed = 777;
  }
  Document Doc;
  RenderSettings Settings;
  TTempDir Dir;
};

TEST_F(VariationSet, ACancelledSetLeavesTheOldFilesAsTheyWere) {
  const TOldSet Old(Dir.Path());
  std::atomic<bool> Cancel{false};
  RenderControl Control;
  Control.cancel = &Cancel;
  bool Committing = false;
  Control.onCommit = [&] { Committing = true; };
  // One job: two members are complete and the third under way when the
  // cancel comes.
  Control.onProgress = [&](std::int64_t Done, std::int64_t Total) {
    if (Done * 8 >= Total * 5)
      Cancel = true;
  };
  EXPECT_FALSE(renderVariations(Doc, Old.Base(), Settings, 4, 1, Control));
  EXPECT_FALSE(Committing);
  Old.ExpectUntouched();
}

// A cancel that comes once the set is being put in place waits for it: the
// new set is there, whole, and reported.
TEST_F(VariationSet, ACancelDuringTheCommitComesAfterIt) {
  const TOldSet Old(Dir.Path());
  std::atomic<bool> Cancel{false};
  RenderControl Control;
  Control.cancel = &Cancel;
  Control.onCommit = [&] { Cancel = true; };
  const auto Reports = renderVariations(Doc, Old.Base(), Settings, 4, 2, Control);
  ASSERT_TRUE(Reports);
  EXPECT_EQ(Reports->size(), 4u);
  for (int K = 1; K <= 4; ++K)
    EXPECT_EQ(readWholeFile(Member(Dir.Path(), K)).substr(0, 4), "RIFF") << K;
}

// The disk fills while the set is written, in every format: the system's
// reason is given for the member that failed, and the old set stays.
TEST_F(VariationSet, AFullDiskLeavesTheOldFilesAsTheyWere) {
  const TSmallDisk Disk(32 << 10);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why();
  Settings.duration = 3.0;
  Settings.sampleRate = 48000;
  for (const char* Ext : {"wav", "flac", "ogg", "opus"}) {
    SCOPED_TRACE(Ext);
    if (std::string(Ext) == "opus" && !opusSupported())
      continue;
    const fs::path Folder = Disk.Path() / Ext;
    fs::create_directory(Folder);
    const TOldSet Old(Folder, Ext);
    try {
      renderVariations(Doc, Old.Base(), Settings, 4, 2);
      ADD_FAILURE() << "written";
    } catch (const FileError& Error) {
      EXPECT_EQ(Error.path().rfind((Folder / "v-").string(), 0), 0u) << Error.path();
      EXPECT_EQ(std::string(Error.what()), "cannot write the audio file: No space left on device");
    }
    Old.ExpectUntouched();
    fs::remove_all(Folder);
  }
}

// The third file's rename fails (a folder has taken its name since the
// check): the two files already replaced get their old ones back.
TEST_F(VariationSet, ARenameThatFailsPutsTheOldSetBack) {
  const TOldSet Old(Dir.Path());
  fs::remove(Member(Dir.Path(), 3));
  RenderControl Control;
  Control.onCommit = [&] { fs::create_directories(Member(Dir.Path(), 3) + "/inside"); };
  try {
    renderVariations(Doc, Old.Base(), Settings, 4, 2, Control);
    ADD_FAILURE() << "written";
  } catch (const FileError& Error) {
    EXPECT_EQ(Error.path(), Member(Dir.Path(), 3));
    EXPECT_EQ(std::string(Error.what()), "cannot replace the file: Is a directory");
  }
  for (const int K : {1, 2, 4})
    EXPECT_EQ(readWholeFile(Member(Dir.Path(), K)), "old sound " + std::string(K * 10, 'a' + K));
  EXPECT_EQ(FolderEntries(Dir.Path()),
            (std::vector<std::string>{"v-1.wav", "v-2.wav", "v-3.wav", "v-4.wav"}));
}

// A name that cannot be written is found before any sound is rendered,
// and named.
TEST_F(VariationSet, EveryNameIsCheckedBeforeAnythingIsRendered) {
  struct TCase {
    const char* What;
    std::function<void(const fs::path&)> Spoil;
    std::string Base;
    int Failing; // the member named
    std::string Says;
  };
  // "-9" still fits in a name of the longest length, "-10" no longer.
  const std::string Long(NAME_MAX - 6, 'n');
  const TCase Cases[] = {
      {"a folder in the way",
       [](const fs::path& F) { fs::create_directories(F / "v-3.wav" / "inside"); }, "v.wav", 3,
       "cannot write: Is a directory"},
      {"a read-only file",
       [](const fs::path& F) {
         writeFileAtomically((F / "v-2.wav").string(), "old");
         fs::permissions(F / "v-2.wav", fs::perms::owner_read);
       },
       "v.wav", 2, "cannot write: Permission denied"},
      {"a name too long", [](const fs::path&) {}, Long + ".wav", 10,
       "cannot write: File name too long"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTempDir Folder;
    C.Spoil(Folder.Path());
    const std::vector<std::string> Before = FolderEntries(Folder.Path());
    RenderControl Control;
    bool Rendered = false;
    Control.onProgress = [&](std::int64_t, std::int64_t) { Rendered = true; };
    const std::string Base = Folder.File(C.Base);
    try {
      renderVariations(Doc, Base, Settings, 10, 4, Control);
      ADD_FAILURE() << "written";
    } catch (const FileError& Error) {
      EXPECT_EQ(Error.path(), variationPath(Base, C.Failing));
      EXPECT_EQ(std::string(Error.what()), C.Says);
    }
    EXPECT_FALSE(Rendered);
    EXPECT_EQ(FolderEntries(Folder.Path()), Before);
  }
}

// More members than this process may keep open: the limit is raised as far
// as it goes, and the members beyond it are sealed as soon as they are
// written, so that the set is complete, or, cancelled, leaves nothing.
TEST_F(VariationSet, ASetLargerThanTheOpenFilesAllowedIsStillOne) {
  Settings.duration = 0.02;
  const auto Render = [&](rlim_t Soft, rlim_t Hard, bool Cancelled) {
    return InChildProcess([&]() -> std::string {
      const rlimit Limit{Soft, Hard};
      if (setrlimit(RLIMIT_NOFILE, &Limit) != 0)
        return "cannot set the limit";
      TTempDir Folder;
      std::atomic<bool> Cancel{false};
      RenderControl Control;
      Control.cancel = &Cancel;
      Control.onProgress = [&](std::int64_t Done, std::int64_t Total) {
        if (Cancelled && Done * 10 >= Total * 9)
          Cancel = true;
      };
      const auto Reports = renderVariations(Doc, Folder.File("v.wav"), Settings, 120, 3, Control);
      const std::size_t Files = FolderEntries(Folder.Path()).size();
      if (Cancelled)
        return Reports || Files != 0 ? "cancelled, yet written" : "";
      if (!Reports || Files != 120)
        return std::to_string(Files) + " files";
      rlimit Now{};
      getrlimit(RLIMIT_NOFILE, &Now);
      if (Hard > 1000 && Now.rlim_cur < 120)
        return "the limit stayed at " + std::to_string(Now.rlim_cur);
      return "";
    });
  };
  EXPECT_EQ(Render(40, 40, false), "");
  EXPECT_EQ(Render(40, 40, true), "");
  EXPECT_EQ(Render(40, 4096, false), "");
}

// Each member is what a render of its seed alone writes, byte for byte,
// with the curves varied from that seed: on one job or many, in two runs,
// and as part of a later part of the set (--first).
TEST_F(VariationSet, AMemberIsTheRenderOfItsSeedAlone) {
  Settings.vary = Vary;
  const auto Set = [&](const std::string& Name, int Jobs, int First) {
    const TTempDir Folder;
    const auto Reports = renderVariations(Doc, Folder.File(Name), Settings, 5, Jobs, {}, First);
    std::vector<std::string> Bytes;
    for (const RenderReport& Report : *Reports)
      Bytes.push_back(readWholeFile(Report.path));
    return std::make_pair(*Reports, Bytes);
  };
  const auto [Reports, Whole] = Set("v.wav", 8, 1);
  ASSERT_EQ(Whole.size(), 5u);
  EXPECT_EQ(Set("v.wav", 1, 1).second, Whole);
  EXPECT_EQ(Set("v.wav", 8, 1).second, Whole);
  EXPECT_EQ(Set("v.wav", 2, 4).second, (std::vector<std::string>{Whole[3], Whole[4]}));
  for (int K = 0; K < 5; ++K) {
    SCOPED_TRACE(K);
    EXPECT_EQ(Reports[static_cast<std::size_t>(K)].seed, variationNoiseState(Settings.seed, K + 1));
    RenderSettings Alone = Settings;
    Alone.seed = Reports[static_cast<std::size_t>(K)].seed;
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File("one.wav"), Alone));
    EXPECT_EQ(readWholeFile(Dir.File("one.wav")), Whole[static_cast<std::size_t>(K)]);
  }
  // The varied members differ from the unvaried ones, and the design stays.
  const std::string Design = documentXMLText(Doc);
  Settings.vary = {};
  EXPECT_NE(Set("v.wav", 2, 1).second, Whole);
  EXPECT_EQ(documentXMLText(Doc), Design);
}

} // namespace

} // namespace quellora
