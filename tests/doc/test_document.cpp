// The document model: its parts at creation, New, Open and Save with their
// failure behaviour, the file name and the filter list operations.

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

std::string FileText(const std::string& Path) {
  return readWholeFile(Path);
}

// A document with two filters, amplitude nodes and one undoable step.
void MakeWork(Document& Doc) {
  Doc.ampCurve().addNode(Node(0, -6));
  Doc.ampCurve().addNode(Node(2, -3));
  Doc.addFilter();
  Doc.addFilter();
  Doc.filter(1).curve(0).addNode(Node(1, 440));
  Doc.undoManager().endStep();
  Doc.setFileName("/work/songs/mine.crv");
}

TEST(Document, AtCreation) {
  Document Doc;
  EXPECT_EQ(Doc.fileName(), "default.crv");
  EXPECT_EQ(Doc.displayName(), "default");
  EXPECT_EQ(Doc.caption(), "default - Quellora");
  EXPECT_EQ(Doc.ampFilter().type(), FilterType::Amplitude);
  EXPECT_EQ(Doc.ampCurve().name, "default");
  EXPECT_EQ(Doc.ampCurve().color, 0);
  EXPECT_EQ(Doc.ampCurve().undoManager, &Doc.undoManager());
  EXPECT_EQ(Doc.filterCount(), 0);
  EXPECT_THROW(Doc.filter(0), std::out_of_range);
}

TEST(Document, DisplayNameDropsFoldersAndTheCrvExtension) {
  const std::pair<const char*, const char*> Cases[] = {
      {"/a/b/song.crv", "song"},
      {"song.CRV", "song"},
      {"x.Crv", "x"},
      {"x.crv.bak", "x.crv.bak"},
      {"dir.crv/file", "file"},
      {"noext", "noext"},
      {".crv", ""},
      {"a.wav", "a.wav"},
      {"/tmp/with space.crv", "with space"},
  };
  Document Doc;
  for (const auto& [Path, Name] : Cases) {
    Doc.setFileName(Path);
    EXPECT_EQ(Doc.fileName(), Path);
    EXPECT_EQ(Doc.displayName(), Name) << Path;
    EXPECT_EQ(Doc.caption(), std::string(Name) + " - Quellora");
  }
}

TEST(Document, NewEmptiesButKeepsNameAndAmplitudeLooks) {
  Document Doc;
  MakeWork(Doc);
  Doc.ampCurve().name = "Amp";
  Doc.ampCurve().color = 7;
  int Destroying = 0;
  Doc.onFiltersDestroying = [&] { ++Destroying; };
  Doc.newDocument();
  EXPECT_EQ(Destroying, 1);
  EXPECT_EQ(Doc.filterCount(), 0);
  EXPECT_EQ(Doc.ampCurve().count(), 0);
  EXPECT_EQ(Doc.ampCurve().name, "Amp");
  EXPECT_EQ(Doc.ampCurve().color, 7);
  EXPECT_EQ(Doc.undoManager().stepCount(), 0);
  EXPECT_EQ(Doc.undoManager().undoCount(), 0);
  EXPECT_EQ(Doc.fileName(), "/work/songs/mine.crv");
}

TEST(FilterList, AddNamesColoursAndBindsNewFilters) {
  Document Doc;
  EXPECT_EQ(Doc.addFilter(), 0);
  EXPECT_EQ(Doc.addFilter(), 1);
  EXPECT_EQ(Doc.addFilter(), 2);
  EXPECT_EQ(Doc.filter(0).name(), "Filter");
  EXPECT_EQ(Doc.filter(1).name(), "Filter1");
  EXPECT_EQ(Doc.filter(2).name(), "Filter2");
  const Filter& First = Doc.filter(0);
  EXPECT_EQ(First.type(), FilterType::None);
  EXPECT_EQ(First.color(), 0xC000C0);
  const char* Names[] = {"Filter - freq", "Filter - Q", "Filter - gain"};
  for (int K = 0; K < 3; ++K) {
    EXPECT_EQ(First.curve(K).name, Names[K]);
    EXPECT_EQ(First.curve(K).color, 0xC000C0);
    EXPECT_EQ(First.curve(K).undoManager, &Doc.undoManager());
  }
  Doc.deleteFilter(1);
  EXPECT_EQ(Doc.addFilter(), 2);
  EXPECT_EQ(Doc.filter(2).name(), "Filter1");
}

TEST(FilterList, NameSearchIsCaseSensitiveAndEndsAfterAThousand) {
  Document Doc;
  Doc.addFilter();
  Doc.filter(0).setName("filter");
  EXPECT_EQ(Doc.makeFilterName(), "Filter");
  for (int N = 0; N <= 1000; ++N) {
    auto filter = std::make_unique<Filter>();
    filter->setName(N == 0 ? "Filter" : "Filter" + std::to_string(N));
    Doc.appendFilter(std::move(filter));
  }
  EXPECT_EQ(Doc.makeFilterName(), "Filter1001");
}

TEST(FilterList, DeleteForgetsTheCurvesInTheHistory) {
  Document Doc;
  Doc.addFilter();
  Doc.addFilter();
  Doc.ampCurve().addNode(Node(0, 1));
  Doc.undoManager().endStep();
  Doc.filter(0).curve(0).addNode(Node(1, 100));
  Doc.filter(0).curve(1).addNode(Node(1, 10));
  Doc.undoManager().endStep();
  Doc.filter(1).curve(2).addNode(Node(2, 3));
  Doc.undoManager().endStep();
  int Destroying = 0;
  Doc.onFiltersDestroying = [&] { ++Destroying; };

  Doc.deleteFilter(0);
  EXPECT_EQ(Destroying, 1);
  ASSERT_EQ(Doc.filterCount(), 1);
  EXPECT_EQ(Doc.filter(0).name(), "Filter1");
  for (const UndoRecord& R : Doc.undoManager().records())
    EXPECT_TRUE(R.curve == nullptr || R.curve == &Doc.ampCurve() ||
                R.curve == &Doc.filter(0).curve(2));
  // The remaining steps still undo: the gain node, then the amplitude node.
  while (Doc.undoManager().undoCount() > 0)
    Doc.undoManager().undo();
  EXPECT_EQ(Doc.filter(0).curve(2).count(), 0);
  EXPECT_EQ(Doc.ampCurve().count(), 0);
  EXPECT_THROW(Doc.deleteFilter(5), std::out_of_range);
  EXPECT_THROW(Doc.deleteFilter(-1), std::out_of_range);
}

TEST(FilterList, RetypeAndRecolour) {
  Document Doc;
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::Peak);
  EXPECT_EQ(Doc.filter(0).type(), FilterType::Peak);
  EXPECT_EQ(Doc.filter(0).paramCount(), 3);
  EXPECT_THROW(Doc.setFilterType(0, FilterType::Amplitude), std::out_of_range);
  EXPECT_THROW(Doc.setFilterType(1, FilterType::Peak), std::out_of_range);
  Doc.setFilterColor(0, 0x123456);
  EXPECT_EQ(Doc.filter(0).color(), 0x123456);
  for (int K = 0; K < 3; ++K)
    EXPECT_EQ(Doc.filter(0).curve(K).color, 0x123456);
}

// ---- Open ------------------------------------------------------------------

TEST(Open, ReplacesTheDocumentClearsHistoryAndSetsTheName) {
  Document Doc;
  MakeWork(Doc);
  int Destroying = 0;
  Doc.onFiltersDestroying = [&] { ++Destroying; };
  const std::string Path = TestData("xml_forms.crv");
  EXPECT_EQ(Doc.open(Path), FileForm::Xml);
  EXPECT_EQ(Destroying, 1);
  EXPECT_EQ(Doc.fileName(), Path);
  EXPECT_EQ(Doc.displayName(), "xml_forms");
  EXPECT_EQ(Doc.filterCount(), 3);
  EXPECT_EQ(Doc.ampCurve().name, "Amp");
  EXPECT_EQ(Doc.undoManager().stepCount(), 0);
  EXPECT_TRUE(Doc.undoManager().records().empty());
  EXPECT_TRUE(Doc.undoManager().recording);
  Doc.undoManager().undo(); // nothing to undo
  EXPECT_EQ(Doc.ampCurve().count(), 2);
}

TEST(Open, AnnouncesTheChangeAlsoWithoutFilters) {
  // A playback of a document without filters still shares its amplitude
  // curve, whose nodes the new content replaces.
  Document Doc;
  Doc.ampCurve().addNode(Node(0, -6));
  int Destroying = 0;
  int NodesSeen = -1;
  Doc.onFiltersDestroying = [&] {
    ++Destroying;
    NodesSeen = Doc.ampCurve().count();
  };
  Doc.open(TestData("xml_forms.crv"));
  EXPECT_EQ(Destroying, 1);
  EXPECT_EQ(NodesSeen, 1); // raised before the content changed
  EXPECT_EQ(Doc.ampCurve().count(), 2);
  Doc.newDocument();
  Doc.newDocument();
  EXPECT_EQ(Destroying, 3);
}

TEST(Open, EveryCurveOfAReadFilterRecordsItsEdits) {
  Document Doc;
  Doc.open(TestData("xml_forms.crv"));
  // The third filter has no curve elements at all.
  for (const auto& filter : Doc.filters())
    for (int K = 0; K < 3; ++K)
      EXPECT_EQ(filter->curve(K).undoManager, &Doc.undoManager());
  EXPECT_EQ(Doc.ampCurve().undoManager, &Doc.undoManager());
  Doc.filter(2).curve(2).addNode(Node(1, 1));
  Doc.undoManager().endStep();
  Doc.undoManager().undo();
  EXPECT_EQ(Doc.filter(2).curve(2).count(), 0);
}

TEST(Open, OlderFormToo) {
  Document Doc;
  EXPECT_EQ(Doc.open(TestData("old_form.crv")), FileForm::OldText);
  EXPECT_EQ(Doc.filterCount(), 2);
  EXPECT_EQ(Doc.displayName(), "old_form");
}

TEST(Open, FileWithoutAmplitudeKeepsTheAmplitudeCurve) {
  TTempDir Dir;
  WriteFile(Dir.File("f.crv"), "<?xml version=\"1.0\"?><noise version=\"0.1\"><filter/></noise>");
  Document Doc;
  MakeWork(Doc);
  Doc.open(Dir.File("f.crv"));
  EXPECT_EQ(Doc.filterCount(), 1);
  ASSERT_EQ(Doc.ampCurve().count(), 2);
  EXPECT_EQ(Doc.ampCurve().nodes(1).x, 2);
}

// A failed Open leaves the document, its history and its name as they were.
TEST(Open, FailureKeepsTheWork) {
  TTempDir Dir;
  struct Case {
    const char* Name;
    std::string Text; // empty: no such file is made
    std::string Needle;
  };
  const Case Cases[] = {
      {"missing.crv", "", "No such file or directory"},
      {"bad.crv", "<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><filter>", "XML error"},
      {"root.crv", "<?xml version=\"1.0\"?>\n<NOISE version=\"0.1\"/>", "Wrong format!"},
      {"version.crv", "<?xml version=\"1.0\"?>\n<noise version=\"0.2\"><filter/></noise>",
       "\"0.2\""},
      {"conv.crv",
       "<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><filter/><filter type=\"x\"/></noise>",
       "\"x\""},
      {"param.crv",
       "<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><amplitude><curve/></amplitude>"
       "<filter><curve param=\"7\"/></filter></noise>",
       "param 7"},
      {"oldnum.crv", "1\n1\tamp\n0 0 0 0 0 0 0\n1 255 f\n0\ta\n1\tb\n0 zero 0 0 0 0 0\n",
       "\"zero\""},
      {"oldshort.crv", "3\n0\tamp\n1 255 f\n0\ta\n0\tb\n0\tc\n", "end of file"},
  };
  for (const Case& C : Cases) {
    const std::string Path = Dir.File(C.Name);
    if (!C.Text.empty())
      WriteFile(Path, C.Text);
    Document Doc;
    MakeWork(Doc);
    const std::string Before = documentXMLText(Doc);
    int Destroying = 0;
    Doc.onFiltersDestroying = [&] { ++Destroying; };
    try {
      Doc.open(Path);
      ADD_FAILURE() << C.Name << " opened";
    } catch (const std::exception& E) {
      EXPECT_NE(std::string(E.what()).find(C.Needle), std::string::npos)
          << C.Name << " -> " << E.what();
    }
    EXPECT_EQ(Destroying, 0) << C.Name;
    EXPECT_EQ(documentXMLText(Doc), Before) << C.Name;
    EXPECT_EQ(Doc.fileName(), "/work/songs/mine.crv") << C.Name;
    EXPECT_EQ(Doc.undoManager().undoCount(), 1) << C.Name;
    EXPECT_TRUE(Doc.undoManager().recording) << C.Name;
    Doc.undoManager().undo(); // the history still works on the same curves
    EXPECT_EQ(Doc.filter(1).curve(0).count(), 0) << C.Name;
    EXPECT_EQ(Doc.ampCurve().count(), 0) << C.Name;
  }
}

TEST(Open, AFolderIsReportedWithTheSystemsText) {
  TTempDir Dir;
  Document Doc;
  try {
    Doc.open(Dir.Path().string());
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "Is a directory");
  }
}

TEST(Open, WrongRootIsTheWrongFormatError) {
  TTempDir Dir;
  WriteFile(Dir.File("r.crv"), "<?xml version=\"1.0\"?><other/>");
  Document Doc;
  EXPECT_THROW(Doc.open(Dir.File("r.crv")), WrongFormat);
}

// ---- Save ------------------------------------------------------------------

TEST(Save, WritesTheXmlFormAndNamesTheDocument) {
  TTempDir Dir;
  Document Doc;
  MakeWork(Doc);
  const std::string Path = Dir.File("out.CRV");
  Doc.save(Path);
  EXPECT_EQ(Doc.fileName(), Path);
  EXPECT_EQ(Doc.displayName(), "out");
  EXPECT_EQ(FileText(Path), documentXMLText(Doc));
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"out.CRV"});

  Document Back;
  Back.open(Path);
  EXPECT_EQ(documentXMLText(Back), documentXMLText(Doc));
}

TEST(Save, ReplacesAnExistingFileKeepingItsPermissions) {
  TTempDir Dir;
  const std::string Path = Dir.File("old.crv");
  WriteFile(Path, "old content");
  fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Document Doc;
  Doc.save(Path);
  EXPECT_EQ(FileText(Path), documentXMLText(Doc));
  EXPECT_EQ(fs::status(Path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"old.crv"});
}

TEST(Save, WritesThroughASymbolicLink) {
  TTempDir Dir;
  WriteFile(Dir.File("real.crv"), "old");
  fs::create_symlink("real.crv", Dir.File("link.crv"));
  Document Doc;
  Doc.save(Dir.File("link.crv"));
  EXPECT_TRUE(fs::is_symlink(Dir.File("link.crv")));
  EXPECT_EQ(FileText(Dir.File("real.crv")), documentXMLText(Doc));
}

void ExpectFailedSave(const std::string& Path, const std::string& Needle) {
  Document Doc;
  MakeWork(Doc);
  try {
    Doc.save(Path);
    ADD_FAILURE() << "saved " << Path;
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find(Needle), std::string::npos) << E.what();
  }
  EXPECT_EQ(Doc.fileName(), "/work/songs/mine.crv");
}

// A link to a file not yet there (also through a second link) creates that
// file; the links stay.
TEST(Save, ThroughALinkToAFileNotYetThereCreatesIt) {
  TTempDir Dir;
  fs::create_directory(Dir.File("sub"));
  fs::create_symlink("sub/new.crv", Dir.File("link.crv"));
  fs::create_symlink(Dir.File("link.crv"), Dir.File("chain.crv"));
  for (const char* Name : {"link.crv", "chain.crv"}) {
    SCOPED_TRACE(Name);
    Document Doc;
    Doc.addFilter();
    Doc.save(Dir.File(Name));
    EXPECT_TRUE(fs::is_symlink(Dir.File("link.crv")));
    EXPECT_TRUE(fs::is_symlink(Dir.File("chain.crv")));
    EXPECT_EQ(FileText(Dir.File("sub/new.crv")), documentXMLText(Doc));
    EXPECT_EQ(FolderEntries(Dir.File("sub")), std::vector<std::string>{"new.crv"});
    fs::remove(Dir.File("sub/new.crv"));
  }
  // Links in a loop lead to no file: an error, and the links stay.
  fs::create_symlink("loop2.crv", Dir.File("loop1.crv"));
  fs::create_symlink("loop1.crv", Dir.File("loop2.crv"));
  Document Doc;
  EXPECT_THROW(Doc.save(Dir.File("loop1.crv")), std::runtime_error);
  EXPECT_TRUE(fs::is_symlink(Dir.File("loop1.crv")));
  EXPECT_EQ(fs::read_symlink(Dir.File("loop1.crv")), "loop2.crv");
}

TEST(Save, IntoAMissingFolderFails) {
  TTempDir Dir;
  ExpectFailedSave(Dir.File("no/such/folder/x.crv"), "No such file or directory");
  EXPECT_TRUE(FolderEntries(Dir.Path()).empty());
}

TEST(Save, OverAFolderFails) {
  TTempDir Dir;
  fs::create_directory(Dir.File("sub.crv"));
  ExpectFailedSave(Dir.File("sub.crv"), "Is a directory");
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"sub.crv"});
}

// The temporary file's name stays valid for a target name of the longest
// length a name may have.
TEST(Save, UnderTheLongestFileName) {
  TTempDir Dir;
  const std::string Name = std::string(NAME_MAX - 4, 'n') + ".crv";
  Document Doc;
  MakeWork(Doc);
  Doc.save(Dir.File(Name));
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{Name});
  Doc.save(Dir.File(Name));
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{Name});
}

// A pipe or a device (here a pipe, also reached through a link) is not
// replaced by a plain file.
TEST(Save, OverSomethingThatIsNotARegularFileFails) {
  TTempDir Dir;
  ASSERT_EQ(mkfifo(Dir.File("pipe.crv").c_str(), 0644), 0);
  fs::create_symlink(Dir.File("pipe.crv"), Dir.File("link.crv"));
  for (const char* Name : {"pipe.crv", "link.crv"}) {
    SCOPED_TRACE(Name);
    ExpectFailedSave(Dir.File(Name), "not a regular file");
    EXPECT_TRUE(fs::is_fifo(Dir.File("pipe.crv")));
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"link.crv", "pipe.crv"}));
  }
}

// Runs Body in a child process that, when this one is the superuser, first
// becomes the unprivileged user "nobody" (folder permissions do not bind the
// superuser). Returns Body's result, or -1 when the child did not finish.
int InUnprivilegedChild(const std::function<int()>& Body) {
  const pid_t Child = fork();
  if (Child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(100);
    _exit(Body());
  }
  int Status = 0;
  if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
    return -1;
  return WEXITSTATUS(Status);
}

TEST(Save, IntoAnUnwritableFolderKeepsTheOldFile) {
  TTempDir Dir;
  fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path Folder = Dir.Path() / "locked";
  fs::create_directory(Folder);
  const std::string Path = (Folder / "doc.crv").string();
  WriteFile(Path, "old content");
  fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);

  const int Result = InUnprivilegedChild([&Path] {
    Document Doc;
    MakeWork(Doc);
    try {
      Doc.save(Path);
      return 1;
    } catch (const std::runtime_error& E) {
      if (std::string(E.what()).find("Permission denied") == std::string::npos)
        return 2;
    }
    return Doc.fileName() == "/work/songs/mine.crv" ? 0 : 3;
  });
  fs::permissions(Folder, fs::perms::owner_all);
  if (Result == 100)
    GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_EQ(Result, 0) << "1: saved, 2: other error text, 3: renamed";
  EXPECT_EQ(FileText(Path), "old content");
  EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{"doc.crv"});
}

// A write that fails half-way (here: the process's file size limit, which
// binds every user) leaves the old file and no temporary file.
TEST(Save, AWriteFailingHalfWayKeepsTheOldFile) {
  TTempDir Dir;
  const std::string Path = Dir.File("doc.crv");
  const std::string Old(4000, 'o');
  WriteFile(Path, Old);

  rlimit Saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
  const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Saved;
  Small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
  ExpectFailedSave(Path, "File too large");
  setrlimit(RLIMIT_FSIZE, &Saved);
  std::signal(SIGXFSZ, OldHandler);

  EXPECT_EQ(FileText(Path), Old);
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"doc.crv"});
}

} // namespace

namespace {

TEST(AtomicFile, AFailedRenameLeavesNoTemporaryFile) {
  TTempDir Dir;
  const std::string Path = Dir.File("target");
  {
    AtomicFile File(Path);
    File.write("new content");
    // Something else takes the name meanwhile: the rename cannot replace it.
    fs::create_directories(Dir.Path() / "target" / "inside");
    EXPECT_THROW(File.commit(), std::runtime_error);
  }
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::is_directory(Path));
}

// A new file gets what a plain create gives under the umask; a replaced file
// keeps its own permissions.
TEST(AtomicFile, PermissionsFollowTheUmaskOrTheReplacedFile) {
  TTempDir Dir;
  const mode_t Saved = umask(027);
  writeFileAtomically(Dir.File("new"), "a");
  umask(Saved);
  EXPECT_EQ(fs::status(Dir.File("new")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::permissions(Dir.File("new"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  writeFileAtomically(Dir.File("new"), "b");
  EXPECT_EQ(fs::status(Dir.File("new")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"new"});
}

TEST(AtomicFile, AnUncommittedFileLeavesNothing) {
  TTempDir Dir;
  {
    AtomicFile File(Dir.File("never"));
    File.write("abandoned");
  }
  EXPECT_TRUE(FolderEntries(Dir.Path()).empty());
}

} // namespace

namespace {

using TSound = std::vector<std::int16_t>;

// The first Buffers buffers of a render of Doc from Start.
TSound RenderBuffers(Document& Doc, double Start, int Buffers) {
  DocumentRenderer Renderer(Doc, Start);
  TSound Sound(static_cast<std::size_t>(Buffers) * RenderBufferFrames * 2);
  for (int B = 0; B < Buffers; ++B)
    Renderer.nextBuffer(Sound.data() + static_cast<std::size_t>(B) * RenderBufferFrames * 2);
  return Sound;
}

Document& WindExample(Document& Doc) {
  Doc.open(TestData("../../examples/wind.crv"));
  return Doc;
}

} // namespace

TEST(Clone, RendersBitForBitLikeTheOriginal) {
  Document Doc;
  WindExample(Doc);
  Doc.filter(1).setStep(0.007);
  const auto Copy = Doc.clone();
  EXPECT_EQ(Copy->fileName(), Doc.fileName());
  ASSERT_EQ(Copy->filterCount(), Doc.filterCount());
  for (int I = 0; I < Doc.filterCount(); ++I) {
    const Filter &A = Doc.filter(I), &B = Copy->filter(I);
    EXPECT_EQ(B.name(), A.name());
    EXPECT_EQ(B.color(), A.color());
    EXPECT_EQ(B.type(), A.type());
    EXPECT_EQ(B.step(), A.step());
    for (int K = 0; K < 3; ++K) {
      EXPECT_NE(&B.curve(K), &A.curve(K));
      EXPECT_EQ(NodesOf(B.curve(K)), NodesOf(A.curve(K)));
      EXPECT_EQ(B.curve(K).name, A.curve(K).name);
      EXPECT_EQ(B.curve(K).undoManager, nullptr);
    }
  }
  EXPECT_EQ(NodesOf(Copy->ampCurve()), NodesOf(Doc.ampCurve()));
  EXPECT_EQ(Copy->ampCurve().undoManager, nullptr);
  for (const double Start : {0.0, 3.35, 11.9})
    EXPECT_EQ(RenderBuffers(*Copy, Start, 4), RenderBuffers(Doc, Start, 4)) << Start;
}

// Edits, undo and filter changes of the original after the copy was taken
// reach neither the copy's curves nor its sound, and the copy adds nothing
// to the original's history.
TEST(Clone, EditingTheOriginalLeavesTheCopyAlone) {
  Document Doc;
  WindExample(Doc);
  const TSound Before = RenderBuffers(Doc, 1.0, 3);
  const auto Copy = Doc.clone();
  const std::vector<CurveNode> CopiedFreq = NodesOf(Copy->filter(0).curve(0));

  Curve& Freq = Doc.filter(0).curve(0);
  Freq.beginNodeChange(1);
  Freq.nodes(1).y += 500;
  Freq.endNodeChange(1);
  Doc.ampCurve().deleteNode(0);
  Doc.undoManager().endStep();
  Doc.setFilterType(1, FilterType::LowPass);
  Doc.setFilterColor(0, 0x123456);
  Doc.addFilter();
  Doc.deleteFilter(0);

  EXPECT_EQ(Copy->filterCount(), 2);
  EXPECT_EQ(NodesOf(Copy->filter(0).curve(0)), CopiedFreq);
  EXPECT_EQ(Copy->filter(1).type(), FilterType::Peak);
  EXPECT_EQ(RenderBuffers(*Copy, 1.0, 3), Before);
  const std::size_t Records = Doc.undoManager().records().size();
  Copy->filter(0).curve(0).deleteNode(0);
  Copy->ampCurve().deleteNode(0);
  EXPECT_EQ(Doc.undoManager().records().size(), Records);
}

// The purpose of the copy: a render on another thread while the original
// is edited and evaluated here.
TEST(Clone, RendersOnAWorkerThreadWhileTheOriginalIsEdited) {
  Document Doc;
  WindExample(Doc);
  const TSound Expected = RenderBuffers(Doc, 2.0, 6);
  const auto Copy = Doc.clone();
  TSound Got;
  std::thread Worker([&] { Got = RenderBuffers(*Copy, 2.0, 6); });
  Curve& Freq = Doc.filter(0).curve(0);
  for (int I = 0; I < 200; ++I) {
    Freq.beginNodeChange(0);
    Freq.nodes(0).y += 1;
    Freq.endNodeChange(0);
    Freq.valueAt(0, I * 0.05);
    Freq.valueAt(1, I * 0.05);
  }
  Worker.join();
  EXPECT_EQ(Got, Expected);
}

} // namespace quellora
