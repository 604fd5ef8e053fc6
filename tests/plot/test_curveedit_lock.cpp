// Node changes made by the editing while playback runs hold the render lock,
// and the lock is free again when curveChanged is emitted.

#include "plot/test_curveedit_support.h"

#include <QLineEdit>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

namespace quellora {

namespace {

// Whether another thread could take the lock right now.
bool lockIsFree(std::mutex& m) {
  bool free = false;
  std::thread probe([&] {
    free = m.try_lock();
    if (free)
      m.unlock();
  });
  probe.join();
  return free;
}

class CurveEditLock : public CurveEditFixture {
protected:
  void SetUp() override {
    CurveEditFixture::SetUp();
    for (int i = 0; i < 3; ++i)
      addNode(1.0 + i, 100);
  }

  // Counts the takings of the stand-in render lock, and checks that it is
  // free whenever curveChanged is emitted.
  void watchLock() {
    plot.renderLock = [this] {
      ++takings;
      return std::unique_lock<std::mutex>(render);
    };
    QObject::connect(&plot, &Plot::curveChanged, [this] {
      ++changes;
      EXPECT_TRUE(lockIsFree(render));
    });
  }

public:
  std::mutex render;
  int takings = 0;
  int changes = 0;
};

struct LockedEdit {
  const char* name;
  std::function<void(CurveEditLock&)> prepare; // without the lock watched
  std::function<void(CurveEditLock&)> edit;
};

void PrintTo(const LockedEdit& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditLockedEditsTest : public CurveEditLock,
                                 public ::testing::WithParamInterface<LockedEdit> {};

TEST_P(CurveEditLockedEditsTest, TakesTheLockAndReleasesItBeforeTheEvent) {
  const LockedEdit& e = GetParam();
  if (e.prepare)
    e.prepare(*this);
  watchLock();
  e.edit(*this);
  EXPECT_GT(takings, 0);
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(lockIsFree(render));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CurveEditLockedEditsTest,
    ::testing::Values(
        LockedEdit{
            "DragNode", nullptr,
            [](CurveEditLock& t) { t.drag(t.nodePixel(1), t.nodePixel(1) + QPoint(30, -10)); }},
        LockedEdit{"DragHandle", [](CurveEditLock& t) { t.click(t.nodePixel(1)); },
                   [](CurveEditLock& t) { t.drag(t.pixelOf(2.2, 100), t.pixelOf(2.3, 110)); }},
        LockedEdit{"DoubleClick", nullptr,
                   [](CurveEditLock& t) {
                     const QPoint at = t.widget(t.nodePixel(0));
                     QTest::mouseClick(&t.plot, Qt::LeftButton, {}, at);
                     QTest::mouseDClick(&t.plot, Qt::LeftButton, {}, at);
                     QTest::mouseRelease(&t.plot, Qt::LeftButton, {}, at);
                   }},
        LockedEdit{"Nudge", [](CurveEditLock& t) { t.key(Qt::Key_Period); },
                   [](CurveEditLock& t) { t.key(Qt::Key_Right); }},
        LockedEdit{"NudgeHandle",
                   [](CurveEditLock& t) {
                     t.key(Qt::Key_Period);
                     t.key(Qt::Key_QuoteLeft);
                   },
                   [](CurveEditLock& t) { t.key(Qt::Key_Up); }},
        LockedEdit{"Insert", [](CurveEditLock& t) { t.move(t.pixelOf(4.5, 120)); },
                   [](CurveEditLock& t) { t.key(Qt::Key_Insert); }},
        LockedEdit{"Delete", [](CurveEditLock& t) { t.key(Qt::Key_Period); },
                   [](CurveEditLock& t) { t.key(Qt::Key_Delete); }},
        LockedEdit{"Smooth", [](CurveEditLock& t) { t.key(Qt::Key_Period); },
                   [](CurveEditLock& t) { t.key(Qt::Key_S); }},
        LockedEdit{"Paste",
                   [](CurveEditLock& t) {
                     t.key(Qt::Key_A, Qt::ControlModifier);
                     t.key(Qt::Key_C, Qt::ControlModifier);
                     t.move(t.pixelOf(4.5, 120));
                   },
                   [](CurveEditLock& t) { t.key(Qt::Key_V, Qt::ControlModifier); }},
        LockedEdit{"CtrlClickAdds", nullptr,
                   [](CurveEditLock& t) { t.click(t.pixelOf(4.5, 200), Qt::ControlModifier); }},
        LockedEdit{"AltDoubleClickAddsOnASegment", nullptr,
                   [](CurveEditLock& t) {
                     const QPoint at = t.widget(t.pixelOf(1.5, 100));
                     QTest::mouseClick(&t.plot, Qt::LeftButton, Qt::AltModifier, at);
                     QTest::mouseDClick(&t.plot, Qt::LeftButton, Qt::AltModifier, at);
                     QTest::mouseRelease(&t.plot, Qt::LeftButton, Qt::AltModifier, at);
                   }},
        LockedEdit{"Inspector",
                   [](CurveEditLock& t) {
                     t.key(Qt::Key_Period);
                     t.key(Qt::Key_Return);
                   },
                   [](CurveEditLock& t) {
                     t.edit->inspector()->field(NodeInspector::Value)->setText("+5");
                     t.edit->inspector()->apply();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditLock, SelectionAndCopyTakeNoLock) {
  watchLock();
  click(nodePixel(0));
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  key(Qt::Key_Period);
  EXPECT_EQ(takings, 0);
  EXPECT_EQ(changes, 0);
}

TEST_F(CurveEditLock, EditWaitsForTheLockHeldByAnotherThread) {
  key(Qt::Key_Period);
  // Generous bounds: an edit that never asks for the lock fails the test
  // instead of hanging it. Every wait has its predicate under Flags, so no
  // wake-up is lost, and the holder lets go on every path.
  constexpr auto bound = std::chrono::seconds(10);
  std::mutex flags;
  std::condition_variable signal;
  bool held = false;
  bool requested = false;
  bool asked = false;
  double seenWhileHeld = 0.0;
  const auto set = [&](bool& flag) {
    {
      const std::lock_guard<std::mutex> f(flags);
      flag = true;
    }
    signal.notify_all();
  };

  std::thread holder([&] {
    std::unique_lock<std::mutex> lock(render);
    set(held);
    std::unique_lock<std::mutex> f(flags);
    asked = signal.wait_for(f, bound, [&] { return requested; });
    // The edit has asked for the lock and cannot have changed the node yet.
    seenWhileHeld = curve.nodes(0).x;
  });
  bool holderReady = false;
  {
    std::unique_lock<std::mutex> f(flags);
    holderReady = signal.wait_for(f, bound, [&] { return held; });
  }
  if (holderReady) {
    plot.renderLock = [&] {
      set(requested);
      return std::unique_lock<std::mutex>(render);
    };
    key(Qt::Key_Right); // blocks until the holder lets go
  }
  // Whatever happened above, the holder ends within its bound.
  set(requested);
  holder.join();
  ASSERT_TRUE(holderReady);
  EXPECT_TRUE(asked);
  EXPECT_EQ(seenWhileHeld, 1.0);
  EXPECT_NEAR(curve.nodes(0).x, 1.05, 1e-9);
}

} // namespace

} // namespace quellora
