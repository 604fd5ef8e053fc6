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
#include "curve/CurveReader.h"
#include "curve/curve_helpers.h"
#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the line ends exactly as given. The unnamed stream is destroyed at the end of
// the statement, which flushes and closes the file, so the caller can open or replace it at once.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string fileText(const std::string& path) {
  return readWholeFile(path);
}

// A document with two filters, amplitude nodes and one undoable step.
void makeWork(Document& doc) {
  doc.ampCurve().addNode(node(0, -6));
  doc.ampCurve().addNode(node(2, -3));
  doc.addFilter();
  doc.addFilter();
  doc.filter(1).curve(0).addNode(node(1, 440));
  // Closes all the edits above into one step: undoCount() is then 1, and a single undo empties
  // both the amplitude curve and the first curve of filter 1.
  doc.undoManager().endStep();
  // No file is needed at this path. The tests compare fileName() with it to see whether an
  // operation renamed the document.
  doc.setFileName("/work/songs/mine.crv");
}

TEST(Document, AtCreation) {
  Document doc;
  EXPECT_EQ(doc.fileName(), "default.crv");
  EXPECT_EQ(doc.displayName(), "default");
  EXPECT_EQ(doc.caption(), "default - Quellora");
  EXPECT_EQ(doc.ampFilter().type(), FilterType::Amplitude);
  EXPECT_EQ(doc.ampCurve().name, "default");
  EXPECT_EQ(doc.ampCurve().color, 0);
  // The amplitude curve has to record into the document's own history from the start, or its first
  // edits could not be undone.
  EXPECT_EQ(doc.ampCurve().undoManager, &doc.undoManager());
  EXPECT_EQ(doc.filterCount(), 0);
  EXPECT_THROW(doc.filter(0), std::out_of_range);
}

TEST(Document, DisplayNameDropsFoldersAndTheCrvExtension) {
  // The extension is matched without regard to case and only at the very end of the last path
  // part: "x.crv.bak" stays whole, the folder "dir.crv" does not count, and a bare ".crv" leaves
  // an empty name.
  const std::pair<const char*, const char*> cases[] = {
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
  Document doc;
  for (const auto& [path, name] : cases) {
    doc.setFileName(path);
    EXPECT_EQ(doc.fileName(), path);
    EXPECT_EQ(doc.displayName(), name) << path;
    EXPECT_EQ(doc.caption(), std::string(name) + " - Quellora");
  }
}

TEST(Document, NewEmptiesButKeepsNameAndAmplitudeLooks) {
  Document doc;
  makeWork(doc);
  doc.ampCurve().name = "Amp";
  doc.ampCurve().color = 7;
  int destroying = 0;
  // The handler writes to a local by reference. The subscription is declared after both the
  // document and the counter, so it is destroyed before either of them.
  const Subscription replacing =
      doc.notices().replacing.subscribe([&](const DocumentReplacing&) { ++destroying; });
  doc.newDocument();
  EXPECT_EQ(destroying, 1);
  EXPECT_EQ(doc.filterCount(), 0);
  EXPECT_EQ(doc.ampCurve().count(), 0);
  // New empties the curve's nodes but not its name and colour, so both still hold the values set
  // above rather than "default" and 0.
  EXPECT_EQ(doc.ampCurve().name, "Amp");
  EXPECT_EQ(doc.ampCurve().color, 7);
  EXPECT_EQ(doc.undoManager().stepCount(), 0);
  EXPECT_EQ(doc.undoManager().undoCount(), 0);
  EXPECT_EQ(doc.fileName(), "/work/songs/mine.crv");
}

TEST(FilterList, AddNamesColoursAndBindsNewFilters) {
  Document doc;
  EXPECT_EQ(doc.addFilter(), 0);
  EXPECT_EQ(doc.addFilter(), 1);
  EXPECT_EQ(doc.addFilter(), 2);
  EXPECT_EQ(doc.filter(0).name(), "Filter");
  EXPECT_EQ(doc.filter(1).name(), "Filter1");
  EXPECT_EQ(doc.filter(2).name(), "Filter2");
  const Filter& first = doc.filter(0);
  EXPECT_EQ(first.type(), FilterType::None);
  EXPECT_EQ(first.color(), 0xC000C0);
  const char* names[] = {"Filter - freq", "Filter - Q", "Filter - gain"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(first.curve(k).name, names[k]);
    EXPECT_EQ(first.curve(k).color, 0xC000C0);
    EXPECT_EQ(first.curve(k).undoManager, &doc.undoManager());
  }
  // Deleting the middle filter frees "Filter1". The next filter is still appended at the end,
  // index 2, but takes the lowest free name, so the order of the names need not follow the order
  // of the list.
  doc.deleteFilter(1);
  EXPECT_EQ(doc.addFilter(), 2);
  EXPECT_EQ(doc.filter(2).name(), "Filter1");
}

TEST(FilterList, NameSearchIsCaseSensitiveAndEndsAfterAThousand) {
  Document doc;
  doc.addFilter();
  // Lower-case "filter" does not occupy "Filter", so the first candidate is still free.
  doc.filter(0).setName("filter");
  EXPECT_EQ(doc.makeFilterName(), "Filter");
  // Takes "Filter" and "Filter1" to "Filter1000", 1001 names in all, so the search runs through
  // every one of them and must answer with the number after.
  for (int n = 0; n <= 1000; ++n) {
    // appendFilter is handed the ownership of a ready-made filter and leaves its name alone, which
    // lets the test choose the names that addFilter would otherwise pick.
    auto filter = std::make_unique<Filter>();
    filter->setName(n == 0 ? "Filter" : "Filter" + std::to_string(n));
    doc.appendFilter(std::move(filter));
  }
  EXPECT_EQ(doc.makeFilterName(), "Filter1001");
}

TEST(FilterList, DeleteForgetsTheCurvesInTheHistory) {
  Document doc;
  doc.addFilter();
  doc.addFilter();
  doc.ampCurve().addNode(node(0, 1));
  doc.undoManager().endStep();
  // The second of three steps touches two curves of filter 0 and nothing else. Once that filter is
  // deleted, records still pointing at these curves would make a later undo write to destroyed
  // objects.
  doc.filter(0).curve(0).addNode(node(1, 100));
  doc.filter(0).curve(1).addNode(node(1, 10));
  doc.undoManager().endStep();
  doc.filter(1).curve(2).addNode(node(2, 3));
  doc.undoManager().endStep();
  int destroying = 0;
  const Subscription removals =
      doc.notices().filtersChanged.subscribe([&](const FilterListChanged& change) {
        // Adds 1 for a removal and 0 for any other kind of change, so other notices on the same
        // channel do not disturb the count.
        destroying += change.kind == FilterListChanged::Kind::Removed;
      });

  doc.deleteFilter(0);
  EXPECT_EQ(destroying, 1);
  ASSERT_EQ(doc.filterCount(), 1);
  EXPECT_EQ(doc.filter(0).name(), "Filter1");
  // After the deletion the former filter 1 sits at index 0, so its gain curve is now
  // filter(0).curve(2). A record may name that curve, the amplitude curve or none; any other
  // pointer would belong to the deleted filter.
  for (const UndoRecord& r : doc.undoManager().records())
    EXPECT_TRUE(r.curve == nullptr || r.curve == &doc.ampCurve() ||
                r.curve == &doc.filter(0).curve(2));
  // The remaining steps still undo: the gain node, then the amplitude node.
  while (doc.undoManager().undoCount() > 0)
    doc.undoManager().undo();
  EXPECT_EQ(doc.filter(0).curve(2).count(), 0);
  EXPECT_EQ(doc.ampCurve().count(), 0);
  // One filter is left, so 5 lies past the end and -1 below the start; both must be refused rather
  // than used as an index.
  EXPECT_THROW(doc.deleteFilter(5), std::out_of_range);
  EXPECT_THROW(doc.deleteFilter(-1), std::out_of_range);
}

TEST(FilterList, RetypeAndRecolour) {
  Document doc;
  doc.addFilter();
  doc.setFilterType(0, FilterType::Peak);
  EXPECT_EQ(doc.filter(0).type(), FilterType::Peak);
  EXPECT_EQ(doc.filter(0).paramCount(), 3);
  // Amplitude is reserved for the document's own amplitude filter. Giving it to a filter of the
  // list is refused with the same exception as the index past the end on the next line.
  EXPECT_THROW(doc.setFilterType(0, FilterType::Amplitude), std::out_of_range);
  EXPECT_THROW(doc.setFilterType(1, FilterType::Peak), std::out_of_range);
  doc.setFilterColor(0, 0x123456);
  EXPECT_EQ(doc.filter(0).color(), 0x123456);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(doc.filter(0).curve(k).color, 0x123456);
}

// ---- Open ------------------------------------------------------------------

TEST(Open, ReplacesTheDocumentClearsHistoryAndSetsTheName) {
  Document doc;
  makeWork(doc);
  int destroying = 0;
  const Subscription replacing =
      doc.notices().replacing.subscribe([&](const DocumentReplacing&) { ++destroying; });
  const std::string path = testData("xml_forms.crv");
  EXPECT_EQ(doc.open(path), FileForm::Xml);
  EXPECT_EQ(destroying, 1);
  EXPECT_EQ(doc.fileName(), path);
  EXPECT_EQ(doc.displayName(), "xml_forms");
  EXPECT_EQ(doc.filterCount(), 3);
  // Unlike New, Open takes the amplitude curve's name from the file when the file has an amplitude
  // part.
  EXPECT_EQ(doc.ampCurve().name, "Amp");
  EXPECT_EQ(doc.undoManager().stepCount(), 0);
  EXPECT_TRUE(doc.undoManager().records().empty());
  // Recording must be on again after the reading, yet the nodes read must not appear as steps:
  // otherwise the undo below would take the file's own content apart.
  EXPECT_TRUE(doc.undoManager().recording);
  doc.undoManager().undo(); // nothing to undo
  EXPECT_EQ(doc.ampCurve().count(), 2);
}

TEST(Open, AnnouncesTheChangeAlsoWithoutFilters) {
  // A playback of a document without filters still shares its amplitude
  // curve, whose nodes the new content replaces.
  Document doc;
  doc.ampCurve().addNode(node(0, -6));
  int destroying = 0;
  // Starts at -1, a value no node count can have, so a handler that was not called cannot be
  // mistaken for one that saw an empty curve.
  int nodesSeen = -1;
  const Subscription replacing = doc.notices().replacing.subscribe([&](const DocumentReplacing&) {
    ++destroying;
    nodesSeen = doc.ampCurve().count();
  });
  doc.open(testData("xml_forms.crv"));
  EXPECT_EQ(destroying, 1);
  EXPECT_EQ(nodesSeen, 1); // raised before the content changed
  EXPECT_EQ(doc.ampCurve().count(), 2);
  doc.newDocument();
  doc.newDocument();
  // One notice from Open and one from each New. The second New finds the document already empty
  // and still announces itself.
  EXPECT_EQ(destroying, 3);
}

TEST(Open, EveryCurveOfAReadFilterRecordsItsEdits) {
  Document doc;
  doc.open(testData("xml_forms.crv"));
  // The third filter has no curve elements at all.
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(filter->curve(k).undoManager, &doc.undoManager());
  EXPECT_EQ(doc.ampCurve().undoManager, &doc.undoManager());
  // The edit goes to a curve the file did not mention. It can be undone only if the reader
  // connected that curve to the history as well.
  doc.filter(2).curve(2).addNode(node(1, 1));
  doc.undoManager().endStep();
  doc.undoManager().undo();
  EXPECT_EQ(doc.filter(2).curve(2).count(), 0);
}

TEST(Open, OlderFormToo) {
  Document doc;
  EXPECT_EQ(doc.open(testData("old_form.crv")), FileForm::OldText);
  EXPECT_EQ(doc.filterCount(), 2);
  EXPECT_EQ(doc.displayName(), "old_form");
}

TEST(Open, FileWithoutAmplitudeKeepsTheAmplitudeCurve) {
  TempDir dir;
  writeFile(dir.file("f.crv"), "<?xml version=\"1.0\"?><noise version=\"0.1\"><filter/></noise>");
  Document doc;
  makeWork(doc);
  doc.open(dir.file("f.crv"));
  EXPECT_EQ(doc.filterCount(), 1);
  // The two nodes are those of makeWork, the second at x = 2. A file without an amplitude part
  // replaces the filters and leaves this curve as it was.
  ASSERT_EQ(doc.ampCurve().count(), 2);
  EXPECT_EQ(doc.ampCurve().nodes(1).x, 2);
}

// A failed Open leaves the document, its history and its name as they were.
TEST(Open, FailureKeepsTheWork) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text; // empty: no such file is made
    std::string needle;
  };
  // The faults lie at different depths. In "conv.crv" a good filter comes before the bad one, and
  // in "param.crv" an empty amplitude curve comes first, so a reader that changed the document as
  // it went along would have destroyed work by the time it failed.
  const Case cases[] = {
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
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    if (!c.text.empty())
      writeFile(path, c.text);
    Document doc;
    makeWork(doc);
    // The whole document as text serves as the snapshot, so one comparison covers everything that
    // is saved. Name and history are not part of it and are checked separately.
    const std::string before = documentXMLText(doc);
    int destroying = 0;
    const Subscription replacing =
        doc.notices().replacing.subscribe([&](const DocumentReplacing&) { ++destroying; });
    try {
      doc.open(path);
      ADD_FAILURE() << c.name << " opened";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos)
          << c.name << " -> " << e.what();
    }
    // No notice may go out for a file that fails. As the notice also has to come before the
    // content changes, the file must be read completely first, then announced, then put in place.
    EXPECT_EQ(destroying, 0) << c.name;
    EXPECT_EQ(documentXMLText(doc), before) << c.name;
    EXPECT_EQ(doc.fileName(), "/work/songs/mine.crv") << c.name;
    EXPECT_EQ(doc.undoManager().undoCount(), 1) << c.name;
    EXPECT_TRUE(doc.undoManager().recording) << c.name;
    doc.undoManager().undo(); // the history still works on the same curves
    EXPECT_EQ(doc.filter(1).curve(0).count(), 0) << c.name;
    EXPECT_EQ(doc.ampCurve().count(), 0) << c.name;
  }
}

TEST(Open, AFolderIsReportedWithTheSystemsText) {
  TempDir dir;
  Document doc;
  try {
    doc.open(dir.path().string());
    FAIL();
  } catch (const std::runtime_error& e) {
    // The message is compared whole, so it must be the system's bare text with no path or prefix
    // around it.
    EXPECT_STREQ(e.what(), "Is a directory");
  }
}

TEST(Open, WrongRootIsTheWrongFormatError) {
  TempDir dir;
  writeFile(dir.file("r.crv"), "<?xml version=\"1.0\"?><other/>");
  Document doc;
  EXPECT_THROW(doc.open(dir.file("r.crv")), WrongFormat);
}

// ---- Save ------------------------------------------------------------------

TEST(Save, WritesTheXmlFormAndNamesTheDocument) {
  TempDir dir;
  Document doc;
  makeWork(doc);
  // The upper-case extension must reach the disk as typed, while the display name still drops it.
  const std::string path = dir.file("out.CRV");
  doc.save(path);
  EXPECT_EQ(doc.fileName(), path);
  EXPECT_EQ(doc.displayName(), "out");
  EXPECT_EQ(fileText(path), documentXMLText(doc));
  // Listing the folder shows that the temporary file used for the save is gone, not just that the
  // target is right.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.CRV"});

  Document back;
  back.open(path);
  EXPECT_EQ(documentXMLText(back), documentXMLText(doc));
}

TEST(Save, ReplacesAnExistingFileKeepingItsPermissions) {
  TempDir dir;
  const std::string path = dir.file("old.crv");
  writeFile(path, "old content");
  // Mode 0640 differs from the 0644 that a newly created file gets under the common umask of 022,
  // so keeping it shows that the mode was carried over from the old file.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Document doc;
  doc.save(path);
  EXPECT_EQ(fileText(path), documentXMLText(doc));
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"old.crv"});
}

TEST(Save, WritesThroughASymbolicLink) {
  TempDir dir;
  writeFile(dir.file("real.crv"), "old");
  // The link's target is relative and counts from the folder of the link, not from the working
  // directory of the process.
  fs::create_symlink("real.crv", dir.file("link.crv"));
  Document doc;
  doc.save(dir.file("link.crv"));
  // A rename onto the link's own name would replace the link with a plain file and leave
  // "real.crv" with its old content.
  EXPECT_TRUE(fs::is_symlink(dir.file("link.crv")));
  EXPECT_EQ(fileText(dir.file("real.crv")), documentXMLText(doc));
}

// Tries to save a document made by makeWork and expects a std::runtime_error whose text contains
// the needle. ADD_FAILURE does not leave the function, so the name is checked even after an
// unexpected success.
void expectFailedSave(const std::string& path, const std::string& needle) {
  Document doc;
  makeWork(doc);
  try {
    doc.save(path);
    ADD_FAILURE() << "saved " << path;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
  }
  // The name may change only after the file is in place; otherwise the caption would show a file
  // that was not written.
  EXPECT_EQ(doc.fileName(), "/work/songs/mine.crv");
}

// A link to a file not yet there (also through a second link) creates that
// file; the links stay.
TEST(Save, ThroughALinkToAFileNotYetThereCreatesIt) {
  TempDir dir;
  fs::create_directory(dir.file("sub"));
  fs::create_symlink("sub/new.crv", dir.file("link.crv"));
  // "chain.crv" takes two hops: an absolute link to "link.crv", then that link's relative target,
  // which has to be resolved from the folder of "link.crv".
  fs::create_symlink(dir.file("link.crv"), dir.file("chain.crv"));
  for (const char* name : {"link.crv", "chain.crv"}) {
    SCOPED_TRACE(name);
    Document doc;
    doc.addFilter();
    doc.save(dir.file(name));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.crv")));
    EXPECT_TRUE(fs::is_symlink(dir.file("chain.crv")));
    EXPECT_EQ(fileText(dir.file("sub/new.crv")), documentXMLText(doc));
    EXPECT_EQ(folderEntries(dir.file("sub")), std::vector<std::string>{"new.crv"});
    // Removes the file so that the second round also starts with links that lead to nothing.
    fs::remove(dir.file("sub/new.crv"));
  }
  // Links in a loop lead to no file: an error, and the links stay.
  fs::create_symlink("loop2.crv", dir.file("loop1.crv"));
  fs::create_symlink("loop1.crv", dir.file("loop2.crv"));
  Document doc;
  EXPECT_THROW(doc.save(dir.file("loop1.crv")), std::runtime_error);
  EXPECT_TRUE(fs::is_symlink(dir.file("loop1.crv")));
  EXPECT_EQ(fs::read_symlink(dir.file("loop1.crv")), "loop2.crv");
}

TEST(Save, IntoAMissingFolderFails) {
  TempDir dir;
  expectFailedSave(dir.file("no/such/folder/x.crv"), "No such file or directory");
  // The missing folders are not created on the way, and no temporary file is left higher up.
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST(Save, OverAFolderFails) {
  TempDir dir;
  fs::create_directory(dir.file("sub.crv"));
  expectFailedSave(dir.file("sub.crv"), "Is a directory");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"sub.crv"});
}

// The temporary file's name stays valid for a target name of the longest
// length a name may have.
TEST(Save, UnderTheLongestFileName) {
  TempDir dir;
  // The name has exactly NAME_MAX bytes: with a limit of 255, 251 letters and the four of ".crv".
  // A temporary name made by adding to it would be refused by the system.
  const std::string name = std::string(NAME_MAX - 4, 'n') + ".crv";
  Document doc;
  makeWork(doc);
  doc.save(dir.file(name));
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{name});
  // The first save created the file; this one replaces it, which must work with the long name too.
  doc.save(dir.file(name));
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{name});
}

// A pipe or a device (here a pipe, also reached through a link) is not
// replaced by a plain file.
TEST(Save, OverSomethingThatIsNotARegularFileFails) {
  TempDir dir;
  // Opening a pipe for writing waits until someone reads from it, and nobody does here. The save
  // therefore has to look at the file's type before it tries a plain open, or the test would hang.
  ASSERT_EQ(mkfifo(dir.file("pipe.crv").c_str(), 0644), 0);
  fs::create_symlink(dir.file("pipe.crv"), dir.file("link.crv"));
  for (const char* name : {"pipe.crv", "link.crv"}) {
    SCOPED_TRACE(name);
    expectFailedSave(dir.file(name), "not a regular file");
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.crv")));
    // The extra parentheses keep the comma inside the braces from being taken as a separator of
    // the macro's arguments.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"link.crv", "pipe.crv"}));
  }
}

// Runs Body in a child process that, when this one is the superuser, first
// becomes the unprivileged user "nobody" (folder permissions do not bind the
// superuser). Returns Body's result, or -1 when the child did not finish.
int inUnprivilegedChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user id is given up, the process no longer has the right to
    // change its group. Exit code 100 is kept for a failure here, so a body must not return it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(100);
    // _exit ends the child at once, without running exit handlers or flushing the stream buffers
    // copied from the parent, and without going on with the remaining tests. An exit status keeps
    // 8 bits, so bodies return small non-negative numbers.
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST(Save, IntoAnUnwritableFolderKeepsTheOldFile) {
  TempDir dir;
  // The other user must be able to pass through the temporary folder to reach "locked"; without
  // this the save would fail at the wrong folder.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path folder = dir.path() / "locked";
  fs::create_directory(folder);
  const std::string path = (folder / "doc.crv").string();
  writeFile(path, "old content");
  // Takes away the right to write in the folder after the old file has been put there. Creating or
  // renaming an entry needs that right on the folder, whatever the file's own mode is.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);

  // A failed EXPECT in the child would be recorded only in the child's copy of the test state, so
  // the outcome comes back as a number that the parent checks.
  const int result = inUnprivilegedChild([&path] {
    Document doc;
    makeWork(doc);
    try {
      doc.save(path);
      return 1;
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()).find("Permission denied") == std::string::npos)
        return 2;
    }
    return doc.fileName() == "/work/songs/mine.crv" ? 0 : 3;
  });
  // The rights come back before the possible skip below, which leaves the test, so the folder can
  // be emptied and removed on every path.
  fs::permissions(folder, fs::perms::owner_all);
  if (result == 100)
    GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_EQ(result, 0) << "1: saved, 2: other error text, 3: renamed";
  EXPECT_EQ(fileText(path), "old content");
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"doc.crv"});
}

// A write that fails half-way (here: the process's file size limit, which
// binds every user) leaves the old file and no temporary file.
TEST(Save, AWriteFailingHalfWayKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("doc.crv");
  const std::string old(4000, 'o');
  writeFile(path, old);

  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. When it is ignored, the write that crosses the limit
  // fails with an ordinary error instead, which the save can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers only the soft limit. The hard limit stays, so an ordinary user can raise the soft one
  // back afterwards.
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  expectFailedSave(path, "File too large");
  // The limit is lifted before the signal handler returns, so at no moment can a longer write end
  // the process. Both come before the checks, as the limit would bind any report the test program
  // writes to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(fileText(path), old);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"doc.crv"});
}

} // namespace

namespace {

TEST(AtomicFile, AFailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("target");
  {
    AtomicFile file(path);
    file.write("new content");
    // Something else takes the name meanwhile: the rename cannot replace it.
    fs::create_directories(dir.path() / "target" / "inside");
    // The target did not exist when the file was opened and is a folder with content by now, which
    // a rename of a plain file cannot replace.
    EXPECT_THROW(file.commit(), std::runtime_error);
  }
  // Checked after the inner block, so the destructor of the AtomicFile has run as well and
  // anything it still had to remove is gone.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::is_directory(path));
}

// A new file gets what a plain create gives under the umask; a replaced file
// keeps its own permissions.
TEST(AtomicFile, PermissionsFollowTheUmaskOrTheReplacedFile) {
  TempDir dir;
  // A plain create asks for 0666; with the bits of 027 taken away, 0640 remains: the owner reads
  // and writes, the group reads. The umask belongs to the whole process, so it is put back
  // straight after the write.
  const mode_t saved = umask(027);
  writeFileAtomically(dir.file("new"), "a");
  umask(saved);
  EXPECT_EQ(fs::status(dir.file("new")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Mode 0604 is one that neither this umask nor the usual 022 would give to a new file, so
  // finding it after the second write shows that it came from the replaced file.
  fs::permissions(dir.file("new"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  writeFileAtomically(dir.file("new"), "b");
  EXPECT_EQ(fs::status(dir.file("new")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"new"});
}

TEST(AtomicFile, AnUncommittedFileLeavesNothing) {
  TempDir dir;
  {
    AtomicFile file(dir.file("never"));
    file.write("abandoned");
  }
  // Without a commit, the end of the inner block must remove the temporary file and must not
  // create the target.
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

} // namespace

namespace {

using Sound = std::vector<std::int16_t>;

// The first Buffers buffers of a render of Doc from Start.
Sound renderBuffers(Document& doc, double start, int buffers) {
  // A new renderer for every call, so no state carries over from an earlier render and two results
  // can be compared sample by sample.
  DocumentRenderer renderer(doc, start);
  // Two samples per frame, one for each channel, so buffer b begins at b * RenderBufferFrames * 2.
  // The cast comes first to have the product computed in size_t rather than int.
  Sound sound(static_cast<std::size_t>(buffers) * RenderBufferFrames * 2);
  for (int b = 0; b < buffers; ++b)
    renderer.nextBuffer(sound.data() + static_cast<std::size_t>(b) * RenderBufferFrames * 2);
  return sound;
}

Document& windExample(Document& doc) {
  doc.open(testData("../../examples/wind.crv"));
  return doc;
}

} // namespace

TEST(Clone, RendersBitForBitLikeTheOriginal) {
  Document doc;
  windExample(doc);
  // Changes the step after the opening, so the copy must take the filter's present value and not
  // one read again from the file.
  doc.filter(1).setStep(0.007);
  const auto copy = doc.clone();
  EXPECT_EQ(copy->fileName(), doc.fileName());
  ASSERT_EQ(copy->filterCount(), doc.filterCount());
  for (int i = 0; i < doc.filterCount(); ++i) {
    const Filter &a = doc.filter(i), &b = copy->filter(i);
    EXPECT_EQ(b.name(), a.name());
    EXPECT_EQ(b.color(), a.color());
    EXPECT_EQ(b.type(), a.type());
    EXPECT_EQ(b.step(), a.step());
    for (int k = 0; k < 3; ++k) {
      // Equal nodes at different addresses: the copy owns its curves and shares none with the
      // original.
      EXPECT_NE(&b.curve(k), &a.curve(k));
      EXPECT_EQ(nodesOf(b.curve(k)), nodesOf(a.curve(k)));
      EXPECT_EQ(b.curve(k).name, a.curve(k).name);
      // The copy's curves have no history. With the original's manager here, edits of the copy
      // would enter the original's undo steps.
      EXPECT_EQ(b.curve(k).undoManager, nullptr);
    }
  }
  EXPECT_EQ(nodesOf(copy->ampCurve()), nodesOf(doc.ampCurve()));
  EXPECT_EQ(copy->ampCurve().undoManager, nullptr);
  // The comparison of the 16-bit samples is exact, so original and copy must also start from the
  // same noise at each start time, not merely have the same curves.
  for (const double start : {0.0, 3.35, 11.9})
    EXPECT_EQ(renderBuffers(*copy, start, 4), renderBuffers(doc, start, 4)) << start;
}

// Edits, undo and filter changes of the original after the copy was taken
// reach neither the copy's curves nor its sound, and the copy adds nothing
// to the original's history.
TEST(Clone, EditingTheOriginalLeavesTheCopyAlone) {
  Document doc;
  windExample(doc);
  const Sound before = renderBuffers(doc, 1.0, 3);
  const auto copy = doc.clone();
  const std::vector<CurveNode> copiedFreq = nodesOf(copy->filter(0).curve(0));

  Curve& freq = doc.filter(0).curve(0);
  // The write through nodes() is enclosed by the begin and end calls with the same node index,
  // which is how a direct change reaches the history.
  freq.beginNodeChange(1);
  freq.nodes(1).y += 500;
  freq.endNodeChange(1);
  doc.ampCurve().deleteNode(0);
  doc.undoManager().endStep();
  doc.setFilterType(1, FilterType::LowPass);
  doc.setFilterColor(0, 0x123456);
  doc.addFilter();
  doc.deleteFilter(0);

  EXPECT_EQ(copy->filterCount(), 2);
  EXPECT_EQ(nodesOf(copy->filter(0).curve(0)), copiedFreq);
  // The original's filter 1 was set to LowPass above; the copy still has the type it was taken
  // with.
  EXPECT_EQ(copy->filter(1).type(), FilterType::Peak);
  EXPECT_EQ(renderBuffers(*copy, 1.0, 3), before);
  // Counted after the edits of the original, so any growth by the second count could come only
  // from the two deletions in the copy.
  const std::size_t records = doc.undoManager().records().size();
  copy->filter(0).curve(0).deleteNode(0);
  copy->ampCurve().deleteNode(0);
  EXPECT_EQ(doc.undoManager().records().size(), records);
}

// The purpose of the copy: a render on another thread while the original
// is edited and evaluated here.
TEST(Clone, RendersOnAWorkerThreadWhileTheOriginalIsEdited) {
  Document doc;
  windExample(doc);
  // Rendered on this thread before any edit, so it is the sound the worker has to reproduce from
  // the copy.
  const Sound expected = renderBuffers(doc, 2.0, 6);
  const auto copy = doc.clone();
  Sound got;
  // The lambda holds the result and the copy by reference. This thread must not touch either of
  // them until the join, and they must outlive the worker.
  std::thread worker([&] { got = renderBuffers(*copy, 2.0, 6); });
  Curve& freq = doc.filter(0).curve(0);
  CurveReader window, playback;
  window.reset(freq.allNodes());
  playback.reset(freq.allNodes());
  // Each round raises the first node by 1 and evaluates the curve 0.05 further on, from 0 up to
  // 9.95. The values are not used; what matters is that the original is written and read while the
  // worker renders.
  for (int i = 0; i < 200; ++i) {
    freq.beginNodeChange(0);
    freq.nodes(0).y += 1;
    freq.endNodeChange(0);
    window.valueAt(freq.allNodes(), i * 0.05);
    playback.valueAt(freq.allNodes(), i * 0.05);
  }
  // The join makes the worker's writes to the result visible here, so the comparison must come
  // after it. Destroying a thread that is still joinable would end the program.
  worker.join();
  EXPECT_EQ(got, expected);
}

} // namespace quellora
