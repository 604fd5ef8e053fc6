// The filter and source commands on a document alone, with no window or
// panel: each is made and recorded as the window makes it, and Undo and
// Redo of the bare history take the document back and forth.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/FilterCommands.h"
#include "app/SourceCommands.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

CurveNode nodeAt(double x, double y) {
  CurveNode node;
  node.x = x;
  node.y = y;
  return node;
}

// Three filters, the middle one a peak with a node in each curve; the
// history holds its curve edits.
void makeDocument(Document& doc) {
  // Neither addFilter nor setFilterType records a step: the commands below record their own after
  // such calls and expect the count to grow by just one.
  for (int j = 0; j < 3; ++j)
    doc.addFilter();
  doc.setFilterType(1, FilterType::Peak);
  for (int k = 0; k < 3; ++k)
    doc.filter(1).curve(k).addNode(nodeAt(0.5 * k, 100.0 * (k + 1)));
  // Closes the three insertions, (0, 100), (0.5, 200) and (1, 300), as one step, apart from the
  // command recorded next. The test relies on this when a single Undo empties all three curves.
  doc.undoManager().endStep();
}

// The caller has already made the change; the command holds what Undo and Redo need to reverse and
// repeat it.
void record(Document& doc, std::shared_ptr<UndoCommand> command) {
  doc.undoManager().recordCommand(std::move(command));
}

struct BareCommand {
  const char* name;
  std::function<void(Document&)> make; // changes the document and records the step
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BareCommand; without it the parameter would be printed as raw bytes.
void PrintTo(const BareCommand& c, std::ostream* os) {
  *os << c.name;
}

class BareDocumentCommands : public ::testing::TestWithParam<BareCommand> {};

TEST_P(BareDocumentCommands, UndoAndRedoTakeTheDocumentBackAndForth) {
  Document doc;
  makeDocument(doc);
  const std::string before = documentXMLText(doc);
  const int steps = doc.undoManager().undoCount();
  GetParam().make(doc);
  const std::string after = documentXMLText(doc);
  // A command that changed nothing would pass the loop below without testing anything.
  ASSERT_NE(after, before);
  EXPECT_EQ(doc.undoManager().undoCount(), steps + 1);
  // The second round undoes a step that has been redone, so a command must survive its own Redo.
  // For Delete, the filter has to leave the document again and still be there for the next Undo.
  for (int round = 0; round < 2; ++round) {
    doc.undoManager().undo();
    EXPECT_EQ(documentXMLText(doc), before) << round;
    doc.undoManager().redo();
    EXPECT_EQ(documentXMLText(doc), after) << round;
  }
  // The steps before the command still undo: the curve edits of the peak.
  doc.undoManager().undo();
  // The loop ends on a Redo, so the first Undo takes back the command and this one the node step.
  doc.undoManager().undo();
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(filter->curve(k).count(), 0);
}

// The names become suffixes of the test names, so each must be unique and made of letters and
// digits only, with no spaces.
INSTANTIATE_TEST_SUITE_P(
    Commands, BareDocumentCommands,
    ::testing::Values(
        BareCommand{"Add",
                    [](Document& d) {
                      const int index = d.addFilter();
                      // No filter is handed over, as the document owns the one added; only the
                      // Deleted kind below passes one in.
                      record(d, std::make_shared<FilterPlacement>(d, FilterPlacement::Kind::Added,
                                                                  index, d.filter(index).name()));
                    }},
        BareCommand{"Duplicate",
                    [](Document& d) {
                      std::unique_ptr<Filter> copy = cloneFilter(d.filter(1));
                      copy->setName("Filter1 copy");
                      // Index 2 puts the copy right after its original and moves the third filter
                      // to 3. The pointer is empty afterwards, so the name is written out again
                      // for the step.
                      d.insertFilter(2, std::move(copy));
                      record(d, std::make_shared<FilterPlacement>(
                                    d, FilterPlacement::Kind::Duplicated, 2, "Filter1 copy"));
                    }},
        BareCommand{"Delete",
                    [](Document& d) {
                      std::unique_ptr<Filter> taken = d.takeFilter(1);
                      const std::string name = taken->name();
                      // The command takes ownership of the filter, which no longer belongs to the
                      // document, and keeps it for Undo.
                      record(d, std::make_shared<FilterPlacement>(d, FilterPlacement::Kind::Deleted,
                                                                  1, name, std::move(taken)));
                    }},
        BareCommand{"Retype",
                    [](Document& d) {
                      d.setFilterType(0, FilterType::Notch);
                      // None is the type filter 0 has from addFilter, since makeDocument retypes
                      // only filter 1; a wrong old type here would fail the comparison after Undo.
                      record(d, std::make_shared<FilterTypeChange>(d, 0, FilterType::None,
                                                                   FilterType::Notch));
                    }},
        BareCommand{"Recolour",
                    [](Document& d) {
                      // Read before setFilterColors, or Undo would restore the new colours.
                      const FilterColors before = colorsOf(d.filter(1));
                      FilterColors after;
                      after.filter = 0x102030;
                      after.curves = {0x102030, 0x405060, 0x708090};
                      d.setFilterColors(1, after);
                      record(d, std::make_shared<FilterColorChange>(d, 1, before, after));
                    }},
        BareCommand{"Rename",
                    [](Document& d) {
                      const FilterNames before = namesOf(d.filter(1));
                      const FilterNames after = renamedTo(before, "Peak");
                      d.setFilterNames(1, after);
                      record(d, std::make_shared<FilterRename>(d, 1, before, after));
                    }},
        BareCommand{"Move",
                    [](Document& d) {
                      // The 2 is the final index, not a gap: A, B, C becomes A, C, B.
                      d.moveFilter(1, 2);
                      record(d, std::make_shared<FilterMove>(d, 1, 2));
                    }},
        BareCommand{"SourceColour",
                    [](Document& d) {
                      const NoiseSource before = d.source();
                      // The step holds the whole source before and after, so the width is carried
                      // over unchanged; the Width case does the same with the colour.
                      const NoiseSource after{SourceColor::Brown, before.width};
                      d.setSource(after);
                      record(d, std::make_shared<SourceChange>(d, before, after));
                    }},
        BareCommand{"Width",
                    [](Document& d) {
                      const NoiseSource before = d.source();
                      const NoiseSource after{before.color, 0.75};
                      d.setSource(after);
                      record(d, std::make_shared<SourceChange>(d, before, after));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Equal XML cannot tell the original filter from an identical copy, so this test compares
// addresses.
TEST(BareDocumentCommands, AnUndoneDeleteBringsBackTheSameFilterAndItsCurves) {
  Document doc;
  makeDocument(doc);
  const Filter* middle = &doc.filter(1);
  std::unique_ptr<Filter> taken = doc.takeFilter(1);
  // Reading the name beside std::move is sound: the move is only a cast until make_shared runs,
  // after both arguments are evaluated.
  record(doc, std::make_shared<FilterPlacement>(doc, FilterPlacement::Kind::Deleted, 1,
                                                taken->name(), std::move(taken)));
  std::vector<const Filter*> added;
  // Subscribed after the setup, so its three adds are not counted. Declared after the vector, it
  // is destroyed first, while the list its callback refers to still exists.
  const Subscription followed =
      doc.notices().filtersChanged.subscribe([&added](const FilterListChanged& change) {
        if (change.kind == FilterListChanged::Kind::Added)
          added.push_back(change.filter);
      });
  doc.undoManager().undo();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], middle);
  EXPECT_EQ(&doc.filter(1), middle);
  // The same filter could return with curves not tied to this history, so the pointer is checked
  // as well.
  EXPECT_EQ(doc.filter(1).curve(0).undoManager, &doc.undoManager());
}

} // namespace

} // namespace quellora
