// A set of variations is put in place as one: the files there before stay
// as they were when the set is cancelled, fills the disk or cannot replace
// one of its files; every name is checked before anything is rendered; a set
// larger than the open files allowed is still written; and every member is
// the render of its own seed alone, whatever the jobs or the part of the set,
// rendered side by side with others in lanes or not.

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
#include "synth/LaneKernel.h"
#include "synth/Variations.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

// A low-passed noise whose curves move, nodes from 0 s to 1 s.
void makeDesign(Document& doc) {
  doc.addFilter();
  doc.setFilterType(0, FilterType::LowPass);
  addPoints(doc.filter(0).curve(0), {{0, 800}, {0.4, 3000}, {0.7, 1200}, {1, 4000}});
  addPoints(doc.filter(0).curve(1), {{0, 50}});
  addPoints(doc.ampCurve(), {{0, 0}, {0.5, -9}, {1, -3}});
}

const CurveVariation Vary{5.0, 2.0, 10.0};

std::string member(const fs::path& folder, int k, const std::string& ext = "wav") {
  return (folder / ("v-" + std::to_string(k) + "." + ext)).string();
}

// Four files v-1 ... v-4 of different sizes in Folder, as a set rendered
// there before would have left them.
class OldSet {
public:
  OldSet(const fs::path& folder, const std::string& ext = "wav") : m_folder(folder), m_ext(ext) {
    for (int k = 1; k <= 4; ++k)
      writeFileAtomically(member(folder, k, ext), "old sound " + std::string(k * 10, 'a' + k));
    m_entries = folderEntries(folder);
  }
  std::string base() const { return (m_folder / ("v." + m_ext)).string(); }
  // Every old file as it was, and nothing beside them.
  void expectUntouched() const {
    EXPECT_EQ(folderEntries(m_folder), m_entries);
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(readWholeFile(member(m_folder, k, m_ext)),
                "old sound " + std::string(k * 10, 'a' + k))
          << k;
  }

private:
  fs::path m_folder;
  std::string m_ext;
  std::vector<std::string> m_entries;
};

class VariationSet : public ::testing::Test {
protected:
  void SetUp() override {
    makeDesign(m_doc);
    m_settings.duration = 0.3;
    m_settings.seed = 777;
  }
  Document m_doc;
  RenderSettings m_settings;
  TempDir m_dir;
};

TEST_F(VariationSet, ACancelledSetLeavesTheOldFilesAsTheyWere) {
  const OldSet old(m_dir.path());
  std::atomic<bool> cancel{false};
  RenderControl control;
  control.cancel = &cancel;
  bool committing = false;
  control.onCommit = [&] { committing = true; };
  // One job: two members are complete and the third under way when the
  // cancel comes.
  control.onProgress = [&](std::int64_t done, std::int64_t total) {
    if (done * 8 >= total * 5)
      cancel = true;
  };
  EXPECT_FALSE(renderVariations(m_doc, old.base(), m_settings, 4, 1, control));
  EXPECT_FALSE(committing);
  old.expectUntouched();
}

// A cancel that comes once the set is being put in place waits for it: the
// new set is there, whole, and reported.
TEST_F(VariationSet, ACancelDuringTheCommitComesAfterIt) {
  const OldSet old(m_dir.path());
  std::atomic<bool> cancel{false};
  RenderControl control;
  control.cancel = &cancel;
  control.onCommit = [&] { cancel = true; };
  const auto reports = renderVariations(m_doc, old.base(), m_settings, 4, 2, control);
  ASSERT_TRUE(reports);
  EXPECT_EQ(reports->size(), 4u);
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(readWholeFile(member(m_dir.path(), k)).substr(0, 4), "RIFF") << k;
}

// The disk fills while the set is written, in every format: the system's
// reason is given for the member that failed, and the old set stays.
TEST_F(VariationSet, AFullDiskLeavesTheOldFilesAsTheyWere) {
  const SmallDisk disk(32 << 10);
  if (!disk.mounted())
    GTEST_SKIP() << disk.why();
  m_settings.duration = 3.0;
  m_settings.sampleRate = 48000;
  for (const char* ext : {"wav", "flac", "ogg", "opus"}) {
    SCOPED_TRACE(ext);
    if (std::string(ext) == "opus" && !opusSupported())
      continue;
    const fs::path folder = disk.path() / ext;
    fs::create_directory(folder);
    const OldSet old(folder, ext);
    try {
      renderVariations(m_doc, old.base(), m_settings, 4, 2);
      ADD_FAILURE() << "written";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path().rfind((folder / "v-").string(), 0), 0u) << error.path();
      EXPECT_EQ(std::string(error.what()), "cannot write the audio file: No space left on device");
    }
    old.expectUntouched();
    fs::remove_all(folder);
  }
}

// The third file's rename fails (a folder has taken its name since the
// check): the two files already replaced get their old ones back.
TEST_F(VariationSet, ARenameThatFailsPutsTheOldSetBack) {
  const OldSet old(m_dir.path());
  fs::remove(member(m_dir.path(), 3));
  RenderControl control;
  control.onCommit = [&] { fs::create_directories(member(m_dir.path(), 3) + "/inside"); };
  try {
    renderVariations(m_doc, old.base(), m_settings, 4, 2, control);
    ADD_FAILURE() << "written";
  } catch (const FileError& error) {
    EXPECT_EQ(error.path(), member(m_dir.path(), 3));
    EXPECT_EQ(std::string(error.what()), "cannot replace the file: Is a directory");
  }
  for (const int k : {1, 2, 4})
    EXPECT_EQ(readWholeFile(member(m_dir.path(), k)), "old sound " + std::string(k * 10, 'a' + k));
  EXPECT_EQ(folderEntries(m_dir.path()),
            (std::vector<std::string>{"v-1.wav", "v-2.wav", "v-3.wav", "v-4.wav"}));
}

// A name that cannot be written is found before any sound is rendered,
// and named.
TEST_F(VariationSet, EveryNameIsCheckedBeforeAnythingIsRendered) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::string base;
    int failing; // the member named
    std::string says;
  };
  // "-9" still fits in a name of the longest length, "-10" no longer.
  const std::string longName(NAME_MAX - 6, 'n');
  const Case cases[] = {
      {"a folder in the way",
       [](const fs::path& f) { fs::create_directories(f / "v-3.wav" / "inside"); }, "v.wav", 3,
       "cannot write: Is a directory"},
      {"a read-only file",
       [](const fs::path& f) {
         writeFileAtomically((f / "v-2.wav").string(), "old");
         fs::permissions(f / "v-2.wav", fs::perms::owner_read);
       },
       "v.wav", 2, "cannot write: Permission denied"},
      {"a name too long", [](const fs::path&) {}, longName + ".wav", 10,
       "cannot write: File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    c.spoil(folder.path());
    const std::vector<std::string> before = folderEntries(folder.path());
    RenderControl control;
    bool rendered = false;
    control.onProgress = [&](std::int64_t, std::int64_t) { rendered = true; };
    const std::string base = folder.file(c.base);
    try {
      renderVariations(m_doc, base, m_settings, 10, 4, control);
      ADD_FAILURE() << "written";
    } catch (const FileError& error) {
      EXPECT_EQ(error.path(), variationPath(base, c.failing));
      EXPECT_EQ(std::string(error.what()), c.says);
    }
    EXPECT_FALSE(rendered);
    EXPECT_EQ(folderEntries(folder.path()), before);
  }
}

// More members than this process may keep open: the limit is raised as far
// as it goes, and the members beyond it are sealed as soon as they are
// written, so that the set is complete, or, cancelled, leaves nothing.
TEST_F(VariationSet, ASetLargerThanTheOpenFilesAllowedIsStillOne) {
  m_settings.duration = 0.02;
  const auto render = [&](rlim_t soft, rlim_t hard, bool cancelled) {
    return inChildProcess([&]() -> std::string {
      const rlimit limit{soft, hard};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "cannot set the limit";
      TempDir folder;
      std::atomic<bool> cancel{false};
      RenderControl control;
      control.cancel = &cancel;
      control.onProgress = [&](std::int64_t done, std::int64_t total) {
        if (cancelled && done * 10 >= total * 9)
          cancel = true;
      };
      const auto reports =
          renderVariations(m_doc, folder.file("v.wav"), m_settings, 120, 3, control);
      const std::size_t files = folderEntries(folder.path()).size();
      if (cancelled)
        return reports || files != 0 ? "cancelled, yet written" : "";
      if (!reports || files != 120)
        return std::to_string(files) + " files";
      rlimit now{};
      getrlimit(RLIMIT_NOFILE, &now);
      if (hard > 1000 && now.rlim_cur < 120)
        return "the limit stayed at " + std::to_string(now.rlim_cur);
      return "";
    });
  };
  EXPECT_EQ(render(40, 40, false), "");
  EXPECT_EQ(render(40, 40, true), "");
  EXPECT_EQ(render(40, 4096, false), "");
}

// Each member is what a render of its seed alone writes, byte for byte,
// with the curves varied from that seed: on one job or many, in two runs,
// and as part of a later part of the set (--first).
TEST_F(VariationSet, AMemberIsTheRenderOfItsSeedAlone) {
  m_settings.vary = Vary;
  const auto set = [&](const std::string& name, int jobs, int first) {
    const TempDir folder;
    const auto reports = renderVariations(m_doc, folder.file(name), m_settings, 5, jobs, {}, first);
    std::vector<std::string> bytes;
    for (const RenderReport& report : *reports)
      bytes.push_back(readWholeFile(report.path));
    return std::make_pair(*reports, bytes);
  };
  const auto [reports, whole] = set("v.wav", 8, 1);
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(set("v.wav", 1, 1).second, whole);
  EXPECT_EQ(set("v.wav", 8, 1).second, whole);
  EXPECT_EQ(set("v.wav", 2, 4).second, (std::vector<std::string>{whole[3], whole[4]}));
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(reports[static_cast<std::size_t>(k)].seed,
              variationNoiseState(m_settings.seed, k + 1));
    RenderSettings alone = m_settings;
    alone.seed = reports[static_cast<std::size_t>(k)].seed;
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("one.wav"), alone));
    EXPECT_EQ(readWholeFile(m_dir.file("one.wav")), whole[static_cast<std::size_t>(k)]);
  }
  // The varied members differ from the unvaried ones, and the design stays.
  const std::string design = documentXMLText(m_doc);
  m_settings.vary = {};
  EXPECT_NE(set("v.wav", 2, 1).second, whole);
  EXPECT_EQ(documentXMLText(m_doc), design);
}

// Holds QUELLORA_LANES at a set's name while it exists.
class LanesAsked {
public:
  explicit LanesAsked(LaneSet set) { setenv("QUELLORA_LANES", laneSetName(set), 1); }
  ~LanesAsked() { unsetenv("QUELLORA_LANES"); }
  LanesAsked(const LanesAsked&) = delete;
  LanesAsked& operator=(const LanesAsked&) = delete;
};

// Sets of 1, 2, 3, 4, 5 and 9 members on one job, whose members render side
// by side in lanes (groups of up to four, the last one short), on every lane
// set the processor runs: each member's bytes are its render alone. The
// cases take each form the frames are kept in (16-bit samples, limited
// values for a loop, values with headroom for a level), other curves per
// member, a memory limit that keeps only part of the frames (the rest
// rendered on from where the lanes stopped), renders written in several
// writes of several buffers, the last one short, and a render that clips (its
// peak measured again without the kept samples); each member reports what
// its render alone reports.
TEST_F(VariationSet, MembersRenderedInLanesAreTheirRendersAlone) {
  struct Case {
    const char* name;
    std::function<void(RenderSettings&, Document&)> change;
  };
  const Case cases[] = {
      {"plain", [](RenderSettings&, Document&) {}},
      {"varied curves", [](RenderSettings& s, Document&) { s.vary = Vary; }},
      {"24 bits at a peak level",
       [](RenderSettings& s, Document&) {
         s.bits = SampleBits::Bits24;
         s.level = parseLevelTarget("peak:-1");
       }},
      {"loop", [](RenderSettings& s, Document&) { s.loopFade = 0.05; }},
      {"part kept", [](RenderSettings& s, Document&) { s.memoryLimitBytes = 200000; }},
      {"several writes", [](RenderSettings& s, Document&) { s.duration = 1.7; }},
      {"several writes, mono",
       [](RenderSettings& s, Document&) {
         s.duration = 1.7;
         s.channels = 1;
       }},
      {"clipping mono",
       [](RenderSettings& s, Document& doc) {
         s.channels = 1;
         doc.ampCurve().clear();
         addPoints(doc.ampCurve(), {{0, 30}});
       }},
  };
  const int counts[] = {1, 2, 3, 4, 5, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    makeDesign(doc);
    RenderSettings settings = m_settings;
    c.change(settings, doc);
    std::vector<std::string> alone;
    std::vector<RenderReport> aloneReports;
    for (int k = 1; k <= 9; ++k) {
      RenderSettings one = settings;
      one.seed = variationNoiseState(settings.seed, k);
      const auto report = renderAudioFile(doc, m_dir.file("one.wav"), one);
      ASSERT_TRUE(report);
      aloneReports.push_back(*report);
      alone.push_back(readWholeFile(m_dir.file("one.wav")));
    }
    for (const LaneSet set : {LaneSet::Sse2, LaneSet::Avx2}) {
      if (set > supportedLaneSet())
        continue;
      const LanesAsked lanes(set);
      for (const int count : counts) {
        SCOPED_TRACE(std::string(laneSetName(set)) + ", " + std::to_string(count) + " members");
        const TempDir folder;
        const auto reports = renderVariations(doc, folder.file("v.wav"), settings, count, 1);
        ASSERT_TRUE(reports);
        ASSERT_EQ(reports->size(), static_cast<std::size_t>(count));
        // Compared whole, not printed: the files run to tens of kilobytes.
        for (int k = 0; k < count; ++k) {
          const RenderReport& got = (*reports)[static_cast<std::size_t>(k)];
          const RenderReport& want = aloneReports[static_cast<std::size_t>(k)];
          ASSERT_TRUE(readWholeFile(got.path) == alone[static_cast<std::size_t>(k)])
              << "member " << k + 1;
          EXPECT_EQ(got.frames, want.frames) << "member " << k + 1;
          EXPECT_EQ(got.seed, want.seed) << "member " << k + 1;
          EXPECT_EQ(got.gain, want.gain) << "member " << k + 1;
          ASSERT_EQ(got.clips.has_value(), want.clips.has_value()) << "member " << k + 1;
          if (got.clips) {
            EXPECT_EQ(got.clips->samples, want.clips->samples) << "member " << k + 1;
            EXPECT_EQ(got.clips->peak, want.clips->peak) << "member " << k + 1;
            EXPECT_EQ(got.clips->mono, want.clips->mono) << "member " << k + 1;
          }
        }
      }
    }
  }
}

} // namespace

} // namespace quellora
