// Node changes made by the editing while playback runs hold the render lock,
// and the lock is free again when onCurveChange is raised.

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
bool LockIsFree(std::mutex& M) {
  bool Free = false;
  std::thread Probe([&] {
    Free = M.try_lock();
    if (Free)
      M.unlock();
  });
  Probe.join();
  return Free;
}

class CurveEditLock : public CurveEditFixture {
protected:
  void SetUp() override {
    CurveEditFixture::SetUp();
    for (int I = 0; I < 3; ++I)
      AddNode(1.0 + I, 100);
  }

  // Counts the takings of the stand-in render lock, and checks that it is
  // free whenever onCurveChange is raised.
  void WatchLock() {
    plot.renderLock = [this] {
      ++Takings;
      return std::unique_lock<std::mutex>(Render);
    };
    plot.onCurveChange = [this](Plot*, Curve*) {
      ++Changes;
      EXPECT_TRUE(LockIsFree(Render));
    };
  }

public:
  std::mutex Render;
  int Takings = 0;
  int Changes = 0;
};

struct LockedEdit {
  const char* Name;
  std::function<void(CurveEditLock&)> Prepare; // without the lock watched
  std::function<void(CurveEditLock&)> Edit;
};

void PrintTo(const LockedEdit& C, std::ostream* OS) {
  *OS << C.Name;
}

class CurveEditLockedEditsTest : public CurveEditLock,
                                 public ::testing::WithParamInterface<LockedEdit> {};

TEST_P(CurveEditLockedEditsTest, TakesTheLockAndReleasesItBeforeTheEvent) {
  const LockedEdit& E = GetParam();
  if (E.Prepare)
    E.Prepare(*this);
  WatchLock();
  E.Edit(*this);
  EXPECT_GT(Takings, 0);
  EXPECT_GT(Changes, 0);
  EXPECT_TRUE(LockIsFree(Render));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CurveEditLockedEditsTest,
    ::testing::Values(
        LockedEdit{
            "DragNode", nullptr,
            [](CurveEditLock& T) { T.Drag(T.NodePixel(1), T.NodePixel(1) + QPoint(30, -10)); }},
        LockedEdit{"DragHandle", [](CurveEditLock& T) { T.Click(T.NodePixel(1)); },
                   [](CurveEditLock& T) { T.Drag(T.PixelOf(2.2, 100), T.PixelOf(2.3, 110)); }},
        LockedEdit{"DoubleClick", nullptr,
                   [](CurveEditLock& T) {
                     const QPoint At = T.Widget(T.NodePixel(0));
                     QTest::mouseClick(&T.plot, Qt::LeftButton, {}, At);
                     QTest::mouseDClick(&T.plot, Qt::LeftButton, {}, At);
                     QTest::mouseRelease(&T.plot, Qt::LeftButton, {}, At);
                   }},
        LockedEdit{"Nudge", [](CurveEditLock& T) { T.key(Qt::Key_Period); },
                   [](CurveEditLock& T) { T.key(Qt::Key_Right); }},
        LockedEdit{"NudgeHandle",
                   [](CurveEditLock& T) {
                     T.key(Qt::Key_Period);
                     T.key(Qt::Key_QuoteLeft);
                   },
                   [](CurveEditLock& T) { T.key(Qt::Key_Up); }},
        LockedEdit{"Insert", [](CurveEditLock& T) { T.Move(T.PixelOf(4.5, 120)); },
                   [](CurveEditLock& T) { T.key(Qt::Key_Insert); }},
        LockedEdit{"Delete", [](CurveEditLock& T) { T.key(Qt::Key_Period); },
                   [](CurveEditLock& T) { T.key(Qt::Key_Delete); }},
        LockedEdit{"Smooth", [](CurveEditLock& T) { T.key(Qt::Key_Period); },
                   [](CurveEditLock& T) { T.key(Qt::Key_S); }},
        LockedEdit{"Paste",
                   [](CurveEditLock& T) {
                     T.key(Qt::Key_A, Qt::ControlModifier);
                     T.key(Qt::Key_C, Qt::ControlModifier);
                     T.Move(T.PixelOf(4.5, 120));
                   },
                   [](CurveEditLock& T) { T.key(Qt::Key_V, Qt::ControlModifier); }},
        LockedEdit{"CtrlClickAdds", nullptr,
                   [](CurveEditLock& T) { T.Click(T.PixelOf(4.5, 200), Qt::ControlModifier); }},
        LockedEdit{"AltDoubleClickAddsOnASegment", nullptr,
                   [](CurveEditLock& T) {
                     const QPoint At = T.Widget(T.PixelOf(1.5, 100));
                     QTest::mouseClick(&T.plot, Qt::LeftButton, Qt::AltModifier, At);
                     QTest::mouseDClick(&T.plot, Qt::LeftButton, Qt::AltModifier, At);
                     QTest::mouseRelease(&T.plot, Qt::LeftButton, Qt::AltModifier, At);
                   }},
        LockedEdit{"Inspector",
                   [](CurveEditLock& T) {
                     T.key(Qt::Key_Period);
                     T.key(Qt::Key_Return);
                   },
                   [](CurveEditLock& T) {
                     T.Edit->inspector()->field(NodeInspector::Value)->setText("+5");
                     T.Edit->inspector()->apply();
                   }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CurveEditLock, SelectionAndCopyTakeNoLock) {
  WatchLock();
  Click(NodePixel(0));
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  key(Qt::Key_Period);
  EXPECT_EQ(Takings, 0);
  EXPECT_EQ(Changes, 0);
}

TEST_F(CurveEditLock, EditWaitsForTheLockHeldByAnotherThread) {
  key(Qt::Key_Period);
  // Generous bounds: an edit that never asks for the lock fails the test
  // instead of hanging it. Every wait has its predicate under Flags, so no
  // wake-up is lost, and the holder lets go on every path.
  constexpr auto Bound = std::chrono::seconds(10);
  std::mutex Flags;
  std::condition_variable Signal;
  bool Held = false;
  bool Requested = false;
  bool Asked = false;
  double SeenWhileHeld = 0.0;
  const auto Set = [&](bool& Flag) {
    {
      const std::lock_guard<std::mutex> F(Flags);
      Flag = true;
    }
    Signal.notify_all();
  };

  std::thread Holder([&] {
    std::unique_lock<std::mutex> Lock(Render);
    Set(Held);
    std::unique_lock<std::mutex> F(Flags);
    Asked = Signal.wait_for(F, Bound, [&] { return Requested; });
    // The edit has asked for the lock and cannot have changed the node yet.
    SeenWhileHeld = curve.nodes(0).x;
  });
  bool HolderReady = false;
  {
    std::unique_lock<std::mutex> F(Flags);
    HolderReady = Signal.wait_for(F, Bound, [&] { return Held; });
  }
  if (HolderReady) {
    plot.renderLock = [&] {
      Set(Requested);
      return std::unique_lock<std::mutex>(Render);
    };
    key(Qt::Key_Right); // blocks until the holder lets go
  }
  // Whatever happened above, the holder ends within its bound.
  Set(Requested);
  Holder.join();
  ASSERT_TRUE(HolderReady);
  EXPECT_TRUE(Asked);
  EXPECT_EQ(SeenWhileHeld, 1.0);
  EXPECT_NEAR(curve.nodes(0).x, 1.05, 1e-9);
}

} // namespace

} // namespace quellora
