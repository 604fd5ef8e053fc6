// What the document announces for each kind of change, and the subscriber
// lists that carry it: a table of edits with the notices each must give, in
// order, and nothing else.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

// Checks the notices a Document sends when it is edited, and the Subscribers lists that carry
// them. For the table, each case gets a fresh document from makeDocument, then a NoticeLog that
// turns incoming notices into text lines, then its edit; the whole list of lines is compared, so a
// missing, extra or misplaced notice fails. Curve edits are collected and come out when
// announceCurveChanges is called, or at the latest when the step closes or the filter is deleted.
// The later tests use a document or a bare list directly and count or record what their handlers
// hear.
std::string spanText(const ChangeSpan& span) {
  std::ostringstream text;
  text << '[' << span.from << ',' << span.to << ']';
  return text.str();
}

// There is no default branch, so a compiler that checks enum switches can point out a kind added
// later; a value outside the enum falls through to "?".
const char* kindText(FilterListChanged::Kind kind) {
  using Kind = FilterListChanged::Kind;
  switch (kind) {
  case Kind::Added:
    return "added";
  case Kind::Removed:
    return "removed";
  case Kind::Moved:
    return "moved";
  case Kind::Retyped:
    return "retyped";
  case Kind::Recoloured:
    return "recoloured";
  case Kind::Renamed:
    return "renamed";
  }
  return "?";
}

// Writes every notice of a document as one line. A filter's name is read
// from the filter the notice names, which so must be alive.
class NoticeLog {
public:
  // The handlers capture this, so the log must stay where it was built, and the document must
  // still be there while notices are sent. Subscribing is all it does to the document; what
  // happened earlier is not in the log.
  explicit NoticeLog(Document& doc, bool withHistory = false) {
    DocumentNotices& n = doc.notices();
    m_tokens.push_back(n.curveChanged.subscribe([this](const CurveChanged& c) {
      m_lines.push_back("curve " + c.curve->name + ' ' + spanText(c.span));
    }));
    m_tokens.push_back(n.filtersChanged.subscribe([this](const FilterListChanged& c) {
      std::string line = std::string(kindText(c.kind)) + ' ';
      // Only a move has two positions worth showing: "moved 0->2 Filter" gives the former index
      // first, then the new one.
      if (c.kind == FilterListChanged::Kind::Moved)
        line += std::to_string(c.formerIndex) + "->";
      m_lines.push_back(line + std::to_string(c.index) + ' ' + c.filter->name());
    }));
    m_tokens.push_back(
        n.sourceChanged.subscribe([this](const SourceChanged&) { m_lines.push_back("source"); }));
    m_tokens.push_back(n.replacing.subscribe(
        [this](const DocumentReplacing&) { m_lines.push_back("replacing"); }));
    m_tokens.push_back(
        n.replaced.subscribe([this](const DocumentReplaced&) { m_lines.push_back("replaced"); }));
    // History notices are opt-in, so that cases about curves can close, undo and redo steps
    // without listing a history line for each.
    if (withHistory)
      m_tokens.push_back(n.historyChanged.subscribe([this](const HistoryChanged& c) {
        // The table expects 1 for a step closed or redone and -1 for one undone.
        m_lines.push_back("history " + std::to_string(c.direction));
      }));
  }
  const std::vector<std::string>& lines() const { return m_lines; }

private:
  std::vector<std::string> m_lines;
  // Declared after m_lines and therefore destroyed before it: the subscriptions end while the
  // strings their handlers append to still exist.
  std::vector<Subscription> m_tokens;
};

// Amplitude nodes at 0, 1, 2 and 3 s, three filters (the middle one with a
// frequency node at 1 s), all as one closed step.
void makeDocument(Document& doc) {
  for (int i = 0; i < 4; ++i)
    doc.ampCurve().addNode(node(i, -6));
  // The log prints this name, so the expected curve lines begin with "curve amp".
  doc.ampCurve().name = "amp";
  for (int j = 0; j < 3; ++j)
    doc.addFilter();
  doc.filter(1).curve(0).addNode(node(1, 440));
  // Closes the setup as a step of its own, so an undo in a case takes back the case's edit and not
  // the setup. It also leaves no curve change pending, which NothingChanged relies on.
  doc.undoManager().endStep();
}

// Moves amplitude node Index to time, as a drag does: in place through the
// history, then back into time order.
void moveAmpNode(Document& doc, int index, double time) {
  Curve& amp = doc.ampCurve();
  amp.beginNodeChange(index);
  amp.nodes(index).x = time;
  amp.endNodeChange(index);
  // Has to come last, since it may change the node's index. Node 1 moved to 2.5 s passes the node
  // at 2 s and becomes node 2, so a caller can pass the same index again only if no neighbour was
  // passed.
  amp.reorderNode(index);
}

struct NoticeCase {
  // Also becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::function<void(Document&)> edit;
  std::vector<std::string> expected;
  bool withHistory = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoticeCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

class DocumentNoticeTable : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(DocumentNoticeTable, EachEditAnnouncesWhatChanged) {
  const NoticeCase& c = GetParam();
  Document doc;
  makeDocument(doc);
  // Built after makeDocument so that the setup's notices stay out of the log, and declared after
  // doc so that it is destroyed first.
  const NoticeLog log(doc, c.withHistory);
  c.edit(doc);
  EXPECT_EQ(log.lines(), c.expected);
}

using Lines = std::vector<std::string>;

// The expected names rest on makeDocument: its filters are Filter, Filter1 and Filter2, so a new
// one is Filter3 whether it is appended or inserted at 1. A failed open expects no line at all,
// not even "replacing".
INSTANTIATE_TEST_SUITE_P(
    Edits, DocumentNoticeTable,
    ::testing::Values(
        NoticeCase{"AddFilter", [](Document& d) { d.addFilter(); }, Lines{"added 3 Filter3"}},
        NoticeCase{"InsertFilter", [](Document& d) { d.insertFilter(1, d.makeNewFilter()); },
                   Lines{"added 1 Filter3"}},
        // Announced while the removed filter is still alive.
        NoticeCase{"DeleteFilter", [](Document& d) { d.deleteFilter(1); },
                   Lines{"removed 1 Filter1"}},
        NoticeCase{"TakeFilter", [](Document& d) { static_cast<void>(d.takeFilter(0)); },
                   Lines{"removed 0 Filter"}},
        NoticeCase{"MoveDown", [](Document& d) { d.moveFilter(0, 2); }, Lines{"moved 0->2 Filter"}},
        NoticeCase{"MoveUp", [](Document& d) { d.moveFilter(2, 1); }, Lines{"moved 2->1 Filter2"}},
        NoticeCase{"Retype", [](Document& d) { d.setFilterType(1, FilterType::Peak); },
                   Lines{"retyped 1 Filter1"}},
        NoticeCase{"Recolour", [](Document& d) { d.setFilterColor(2, 0x123456); },
                   Lines{"recoloured 2 Filter2"}},
        NoticeCase{"Rename",
                   [](Document& d) {
                     // Starts from the filter's present names so that only one of them changes.
                     // The expected line shows "Low", which means the notice comes after the new
                     // name is set.
                     FilterNames names = namesOf(d.filter(0));
                     names.filter = "Low";
                     d.setFilterNames(0, names);
                   },
                   Lines{"renamed 0 Low"}},
        NoticeCase{"Source",
                   [](Document& d) {
                     d.setSource({SourceColor::Pink, 0.0});
                   },
                   Lines{"source"}},
        NoticeCase{"Width",
                   [](Document& d) {
                     d.setSource({SourceColor::White, 0.5});
                   },
                   Lines{"source"}},
        NoticeCase{"New", [](Document& d) { d.newDocument(); }, Lines{"replacing", "replaced"}},
        NoticeCase{"Open", [](Document& d) { d.open(testData("xml_forms.crv")); },
                   Lines{"replacing", "replaced"}},
        NoticeCase{"FailedOpen",
                   [](Document& d) { EXPECT_ANY_THROW(d.open(testData("no such file.crv"))); },
                   Lines{}},
        // The span reaches from the node before to the node after; past
        // the last node it is open.
        NoticeCase{"ChangeAMiddleNode",
                   [](Document& d) {
                     // Only the value changes, but the segments on both sides of the node at 1 s
                     // do too, hence the span from 0 to 2.
                     Curve& amp = d.ampCurve();
                     amp.beginNodeChange(1);
                     amp.nodes(1).y = 0;
                     amp.endNodeChange(1);
                     d.announceCurveChanges();
                   },
                   Lines{"curve amp [0,2]"}},
        NoticeCase{"AppendANode",
                   [](Document& d) {
                     d.ampCurve().addNode(node(5, 0));
                     d.announceCurveChanges();
                   },
                   Lines{"curve amp [3,inf]"}},
        NoticeCase{"DeleteTheFirstNode",
                   [](Document& d) {
                     // Nothing stands before the node at 0 s, so the span is open to the left and
                     // ends at the next node, 1 s.
                     d.ampCurve().deleteNode(0);
                     d.announceCurveChanges();
                   },
                   Lines{"curve amp [-inf,1]"}},
        // A move past a neighbour changes the segments around both places.
        NoticeCase{"DragOneMovePastANeighbour",
                   [](Document& d) {
                     // The old place lies between 0 and 2 s and the new one, 2.5 s, between 2 and
                     // 3 s; together they give [0,3].
                     moveAmpNode(d, 1, 2.5);
                     d.announceCurveChanges();
                   },
                   Lines{"curve amp [0,3]"}},
        NoticeCase{"DragTwoMovesThenRelease",
                   [](Document& d) {
                     // Both moves stay between the nodes at 0 and 2 s, so index 1 remains right
                     // for the second call and both spans are [0,2]. As both were announced,
                     // closing the step adds only the history line.
                     moveAmpNode(d, 1, 1.2);
                     d.announceCurveChanges();
                     moveAmpNode(d, 1, 1.4);
                     d.announceCurveChanges();
                     d.undoManager().endStep();
                   },
                   Lines{"curve amp [0,2]", "curve amp [0,2]", "history 1"}, true},
        // Closing a step announces what no editor announced yet, once.
        NoticeCase{"StepClosedBeforeTheEditorAnnounces",
                   [](Document& d) {
                     // endStep sends the pending curve notice ahead of its history notice; the
                     // announceCurveChanges after it then finds nothing left to send.
                     d.ampCurve().addNode(node(5, 0));
                     d.undoManager().endStep();
                     d.announceCurveChanges();
                   },
                   Lines{"curve amp [3,inf]", "history 1"}, true},
        NoticeCase{"NothingChanged", [](Document& d) { d.announceCurveChanges(); }, Lines{}},
        // One notice per curve the step changed, before the history's.
        NoticeCase{"UndoAStepOfTwoCurves",
                   [](Document& d) {
                     // The filter's curve has one node, at 1 s, so adding one at 2 s gives
                     // [1,inf]. The undo is expected to announce the two curves in the reverse of
                     // the order in which they were changed.
                     d.ampCurve().addNode(node(5, 0));
                     d.filter(1).curve(0).addNode(node(2, 880));
                     d.undoManager().endStep();
                     d.announceCurveChanges();
                     d.undoManager().undo();
                   },
                   Lines{"curve amp [3,inf]", "curve Filter1 - freq [1,inf]", "history 1",
                         "curve Filter1 - freq [1,inf]", "curve amp [3,inf]", "history -1"},
                   true},
        NoticeCase{"UndoAndRedoADrag",
                   [](Document& d) {
                     // The three equal lines come from closing the step, the undo and the redo:
                     // going back from 2.5 s to 1 s touches the same segments as going there.
                     moveAmpNode(d, 1, 2.5);
                     d.undoManager().endStep();
                     d.undoManager().undo();
                     d.undoManager().redo();
                   },
                   Lines{"curve amp [0,3]", "curve amp [0,3]", "curve amp [0,3]"}},
        NoticeCase{"UndoADeletedFirstNode",
                   [](Document& d) {
                     // Putting the node back affects the same stretch as deleting it, so both
                     // spans are [-inf,1].
                     d.ampCurve().deleteNode(0);
                     d.undoManager().endStep();
                     d.undoManager().undo();
                   },
                   Lines{"curve amp [-inf,1]", "curve amp [-inf,1]"}},
        // A deleted filter's unannounced curve changes are announced while
        // it is still in the list.
        NoticeCase{"DeleteAFilterWithUnannouncedChanges",
                   [](Document& d) {
                     // Neither announced nor closed as a step, so the deletion itself has to bring
                     // the curve notice out, ahead of "removed".
                     d.filter(1).curve(0).addNode(node(2, 880));
                     d.deleteFilter(1);
                   },
                   Lines{"curve Filter1 - freq [1,inf]", "removed 1 Filter1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentNotices, AnUndoneCommandAnnouncesThroughTheDocument) {
  // A command that changes the document announces as the document does.
  class Retype : public UndoCommand {
  public:
    // Keeps only a reference, so the document must outlive the command that its own undo manager
    // holds.
    explicit Retype(Document& doc) : m_doc(doc) {}
    void undo() override { m_doc.setFilterType(0, FilterType::None); }
    void redo() override { m_doc.setFilterType(0, FilterType::Peak); }
    std::string text() const override { return "Retype"; }

  private:
    Document& m_doc;
  };
  Document doc;
  makeDocument(doc);
  doc.setFilterType(0, FilterType::Peak);
  // The edit was already made by the line above, so the command is recorded to match it. The log
  // starts afterwards and sees only the undo and the redo, each with its "retyped" line before the
  // history line.
  doc.undoManager().recordCommand(std::make_shared<Retype>(doc));
  const NoticeLog log(doc, true);
  doc.undoManager().undo();
  doc.undoManager().redo();
  EXPECT_EQ(log.lines(),
            (Lines{"retyped 0 Filter", "history -1", "retyped 0 Filter", "history 1"}));
}

TEST(DocumentNotices, CleanChangesAreAnnounced) {
  Document doc;
  // Marks the empty history as the clean state before anyone subscribes. The new step then leaves
  // that state (false) and the undo returns to it (true), with no repeats between.
  doc.undoManager().setClean();
  std::vector<bool> seen;
  const Subscription token = doc.notices().cleanChanged.subscribe(
      [&seen](const CleanChanged& c) { seen.push_back(c.clean); });
  doc.ampCurve().addNode(node(0, 0));
  doc.undoManager().endStep();
  doc.undoManager().undo();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST(DocumentNotices, AClonedDocumentHasSubscribersOfItsOwn) {
  Document doc;
  makeDocument(doc);
  int heard = 0;
  // The token must be kept in a variable: dropped at once, it would end the subscription and heard
  // would stay 0 whatever the clone did.
  const Subscription token =
      doc.notices().filtersChanged.subscribe([&heard](const FilterListChanged&) { ++heard; });
  const std::unique_ptr<Document> copy = doc.clone();
  copy->addFilter();
  EXPECT_EQ(heard, 0);
}

// ---- Subscriber lists ---------------------------------------------------------

struct Ping {
  int value = 0;
};

TEST(Subscribers, DeliverInOrderUntilTheTokenGoes) {
  Subscribers<Ping> list;
  std::vector<std::string> heard;
  Subscription first =
      list.subscribe([&](const Ping& p) { heard.push_back("a" + std::to_string(p.value)); });
  {
    // The inner block ends this subscription by destroying its token, so "b" hears 1 but not 2,
    // while "a" goes on until its reset.
    const Subscription second =
        list.subscribe([&](const Ping& p) { heard.push_back("b" + std::to_string(p.value)); });
    list.announce({1});
  }
  list.announce({2});
  first.reset();
  list.announce({3});
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2"}));
  EXPECT_EQ(list.count(), 0u);
}

TEST(Subscribers, AHandlerMayEndItsOwnAndOthersSubscriptions) {
  Subscribers<Ping> list;
  int firstHeard = 0;
  int secondHeard = 0;
  Subscription second;
  // The lambda refers to first before it is assigned, which is fine because it runs only on
  // announce. It then ends its own subscription while being called, so the list must cope with
  // losing entries in the middle of a delivery.
  Subscription first = list.subscribe([&](const Ping&) {
    ++firstHeard;
    first.reset();
    second.reset(); // not delivered any more, also not this time
  });
  second = list.subscribe([&](const Ping&) { ++secondHeard; });
  list.announce({});
  list.announce({});
  EXPECT_EQ(firstHeard, 1);
  EXPECT_EQ(secondHeard, 0);
}

TEST(Subscribers, ASubscriberAddedDuringADeliveryHearsTheNextOne) {
  Subscribers<Ping> list;
  std::vector<int> late;
  Subscription added;
  const Subscription adder = list.subscribe([&](const Ping& p) {
    // Subscribes on the first delivery only. The new handler must miss the 1 that is still being
    // delivered, so late holds just 2.
    if (p.value == 1)
      added = list.subscribe([&late](const Ping& q) { late.push_back(q.value); });
  });
  list.announce({1});
  list.announce({2});
  EXPECT_EQ(late, (std::vector<int>{2}));
}

TEST(Subscribers, ATokenMayOutliveItsListAndMove) {
  Subscription kept;
  {
    Subscribers<Ping> list;
    Subscription token = list.subscribe([](const Ping&) {});
    kept = std::move(token);
    // Moving the token hands the subscription over: the count stays 1, neither ended nor doubled.
    EXPECT_EQ(list.count(), 1u);
  }
  kept.reset(); // the list is gone: nothing to do
  SUCCEED();
}

} // namespace

} // namespace quellora
