#include "app/shell/OpenWeb.h"

#include <QApplication>
#include <QTest>
#include <QWebEngineView>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "basekit/Clock.h"
#include "tests/app/ShellWindowTest.h"
#include "tests/fakes/VirtualClock.h"

namespace {
// The real clock, except that each sleep is recorded and waits until the test lets it go, so
// that the 30 s of a closer pass at the test's word.
class GatedSleepClock final : public Clock {
 public:
  TimePoint Now() override { return SystemClock().Now(); }
  int64_t UnixSeconds() override { return SystemClock().UnixSeconds(); }
  void SleepFor(Duration d) override {
    std::unique_lock<std::mutex> hold(lock_);
    sleeps_.push_back(d);
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
               const std::function<bool()>& pred) override {
    return SystemClock().WaitFor(lock, cv, d, pred);
  }
  std::vector<Duration> Sleeps() {
    std::lock_guard<std::mutex> hold(lock_);
    return sleeps_;
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Duration> sleeps_;
  bool open_ = false;
};

std::vector<OpenWebWindow*> BrowserWindows() {
  std::vector<OpenWebWindow*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<OpenWebWindow*>(w)) windows.push_back(window);
  }
  return windows;
}

// Opens the address on a worker thread as the IM delivery does, the UI thread serving.
bool OpenFromWorker(WebOpener& opener, const String& url) {
  std::atomic<int> result{-1};
  std::thread worker([&] { result = opener.Open(url) ? 1 : 0; });
  EXPECT_TRUE(WaitUntil([&] { return result != -1; }, std::chrono::seconds(90)));
  worker.join();
  return result == 1;
}
}  // namespace

using OpenWebTest = ShellWindowTest;

TEST_F(OpenWebTest, FirstAddressChangeAnswersTrueAndTheWindowClosesOnce30sLater) {
  // Lives as long as the process: a released closer may still be on its way out of SleepFor
  // when the test ends.
  static GatedSleepClock* const gated = new GatedSleepClock;
  GatedSleepClock& clock = *gated;
  SetCurrentClock(&clock);
  {
    BrowserWebOpener opener;
    EXPECT_TRUE(OpenFromWorker(opener, "https://www.tidewell2014.com/?chat=1"));
    std::vector<OpenWebWindow*> windows = BrowserWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(windows[0]->isVisible());  // never shown
    int destroyed = 0;
    QObject::connect(windows[0], &QObject::destroyed, [&] { ++destroyed; });
    // Two more address changes start two more closers.
    auto* view = windows[0]->findChild<QWebEngineView*>();
    for (const char* hash : {"#a", "#b"}) {
      const size_t before = clock.Sleeps().size();
      view->page()->runJavaScript(QString("location.hash = '%1'").arg(hash));
      EXPECT_TRUE(WaitUntil([&] { return clock.Sleeps().size() > before; }));
    }
    QTest::qWait(100);
    EXPECT_EQ(destroyed, 0);  // still waiting out its 30 s
    const std::vector<Clock::Duration> sleeps = clock.Sleeps();
    ASSERT_GE(sleeps.size(), 3u);
    for (Clock::Duration d : sleeps) EXPECT_EQ(d, std::chrono::seconds(30));
    clock.Open();
    EXPECT_TRUE(WaitUntil([&] { return BrowserWindows().empty(); }));
    QTest::qWait(100);
    EXPECT_EQ(destroyed, 1);
  }
  SetCurrentClock(nullptr);
}

TEST_F(OpenWebTest, APageThatNeverLoadsAnswersFalseAtTheBound) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  {
    BrowserWebOpener opener;
    EXPECT_FALSE(OpenFromWorker(opener, "https://silent.example/"));
    EXPECT_GE(clock.Elapsed(), kOpenWebBound);
    // Its window goes too.
    EXPECT_TRUE(WaitUntil([&] { return BrowserWindows().empty(); }));
  }
  SetCurrentClock(nullptr);
}

TEST_F(OpenWebTest, AWaitingWorkerIsReleasedAtQuit) {
  BrowserWebOpener opener;
  std::atomic<int> result{-1};
  std::thread worker([&] { result = opener.Open("https://silent.example/") ? 1 : 0; });
  // Once its window is there, the program quits.
  EXPECT_TRUE(WaitUntil([&] { return !BrowserWindows().empty(); }, std::chrono::seconds(20)));
  opener.ReleaseWaiting();
  EXPECT_TRUE(WaitUntil([&] { return result != -1; }));
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(WaitUntil([&] { return BrowserWindows().empty(); }));
}
