/*
 * Tests the bridge that hands work from worker threads to the UI thread. CallOnUiThread runs a
 * function at once when already on the UI thread; from a worker it queues the function and blocks
 * until a value or error comes back, optionally within a time bound. PostToUiThread queues without
 * waiting, and a failure it raises ends as a warning box. The fixture's OnWorker starts the worker
 * while the test thread keeps pumping events, so queued calls can run. Further tests cover boxes
 * asked from workers, the order of posted work, work held while a box is open, the event loop
 * quitting, and the Qt presenter's real buttons and keys.
 */
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "basekit/Clock.h"
#include "basekit/Error.h"
#include "tests/fakes/VirtualClock.h"
#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/UiThread.h"

namespace {
using namespace std::chrono_literals;

// WindowTest supplies the application, the scripted boxes named boxes, and WaitUntil.
class UiThreadTest : public WindowTest {
 protected:
  // Runs fn on a new thread while the UI thread keeps processing events; gives fn's result.
  template <class Fn>
  auto OnWorker(Fn fn) {
    // launch::async forces a new thread; a deferred launch would run fn on this UI thread, and
    // CallOnUiThread would take its direct path.
    auto future = std::async(std::launch::async, std::move(fn));
    // Calling future.get alone would block the UI thread, so a call fn queued could never run;
    // instead the future is polled with a zero wait while events are processed, for at most 20
    // seconds.
    EXPECT_TRUE(WaitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 20s));
    // Also rethrows an exception that escaped fn.
    return future.get();
  }
};

TEST_F(UiThreadTest, AWaitingWorkerGetsTheResultComputedOnTheUiThread) {
  // The test body runs on the UI thread, so this id is the one a handed-over call must see.
  const std::thread::id ui = std::this_thread::get_id();
  // The pair travels two hops: from the UI call back to the worker, then from the worker back to
  // the test.
  const auto [ranOnUi, value] = OnWorker([ui] {
    return CallOnUiThread([ui] { return std::make_pair(std::this_thread::get_id() == ui, 42); });
  });
  EXPECT_TRUE(ranOnUi);
  EXPECT_EQ(value, 42);
}

TEST_F(UiThreadTest, OnTheUiThreadACallRunsAtOnce) {
  bool ran = false;
  // On the UI thread itself the function runs before CallOnUiThread returns, so ran is true
  // without any event processing.
  CallOnUiThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(IsUiThread());
  // A fresh async thread is never the UI thread.
  EXPECT_FALSE(std::async(std::launch::async, [] { return IsUiThread(); }).get());
}

TEST_F(UiThreadTest, AWorkerWaitingForABoxGetsTheScriptedAnswer) {
  // The scripted answers are consumed by Ask calls in order, Ok first and then Cancel; Show takes
  // none.
  boxes.Answer({MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel});
  const auto answers = OnWorker([] {
    MessageBoxes& shown = CurrentMessageBoxes();
    shown.Show("提示", "旺旺未启动");
    const MessageBoxAnswer first =
        shown.Ask(nullptr, "删除", "确实要【删除】所选择的项目吗？", MessageBoxButtons::OkCancel);
    return std::make_pair(
        first, shown.Ask(nullptr, "自动更新", "立即更新吗？", MessageBoxButtons::OkCancel));
  });
  EXPECT_EQ(answers.first, MessageBoxAnswer::Ok);
  EXPECT_EQ(answers.second, MessageBoxAnswer::Cancel);
  // One Show and two Asks give three records; Show records the single Ok button.
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].Title, "提示");
  EXPECT_EQ(shown[0].Buttons, MessageBoxButtons::Ok);
  EXPECT_EQ(shown[1].Text, "确实要【删除】所选择的项目吗？");
  EXPECT_EQ(shown[1].Buttons, MessageBoxButtons::OkCancel);
  // Every box was made on the UI thread, not on the worker.
  for (const auto& box : shown) EXPECT_EQ(box.Thread, std::this_thread::get_id());
}

TEST_F(UiThreadTest, TextsPostedFromTwoThreadsArriveInTheOrderEachSentThem) {
  // Only posted functions touch arrived, and they run on the UI thread, so no lock is taken.
  std::vector<std::pair<int, int>> arrived;  // (thread, sequence), UI thread only
  auto send = [&](int thread) {
    // Each closure captures its thread number and sequence by value; only arrived is shared.
    for (int i = 0; i < 200; ++i) PostToUiThread([&arrived, thread, i] { arrived.push_back({thread, i}); });
  };
  std::thread first(send, 0), second(send, 1);
  first.join();
  second.join();
  // Both threads are joined, so all 400 closures are queued; the wait processes events until they
  // have run.
  ASSERT_TRUE(WaitUntil([&] { return arrived.size() == 400; }));
  int next[2] = {0, 0};
  // next keeps one expected sequence per thread; the threads may interleave, but each one's posts
  // must arrive as 0, 1, 2, … in order.
  for (const auto& [thread, sequence] : arrived) EXPECT_EQ(sequence, next[thread]++);
}

TEST_F(UiThreadTest, AWorkerWaitingWhileTheUiRunsAModalDialogDoesNotDeadlock) {
  QDialog dialog;
  std::future<int> worker;
  // The worker starts from inside the dialog's exec loop, so its call reaches the UI thread while
  // it runs a nested modal loop.
  QTimer::singleShot(0, &dialog, [&] {
    worker = std::async(std::launch::async, [] { return CallOnUiThread([] { return 7; }); });
  });
  // The dialog closes once the worker has its answer, which the UI thread computed inside
  // the dialog's own event loop.
  QTimer poll;
  // valid() guards the time before the single shot has assigned the future; polling runs every 5
  // ms.
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    if (worker.valid() && worker.wait_for(0s) == std::future_status::ready) dialog.accept();
  });
  poll.start(5);
  QTimer::singleShot(20000, &dialog, &QDialog::reject);  // a deadlock fails, not hangs
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  // exec has returned Accepted only once the future was ready, so get does not block.
  EXPECT_EQ(worker.get(), 7);
}

TEST_F(UiThreadTest, HandedOverFunctionsWaitWhileABoxIsOpen) {
  std::vector<String> order;
  // Runs while the scripted box counts as open: the function posted there is queued, and
  // processing events inside does not run it.
  boxes.onAsk = [&] {
    // Inside the box: what was handed over meanwhile has not run yet.
    PostToUiThread([&] { order.push_back("posted during the box"); });
    QCoreApplication::processEvents();
    order.push_back("box closes");
  };
  // This Show calls onAsk; the posted function may run only after it returns.
  CurrentMessageBoxes().Show("提示", "请稍候");
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<String>{"box closes", "posted during the box"}));
}

TEST_F(UiThreadTest, AFailureOfACallReachesTheWaitingCaller) {
  // The Error thrown on the UI thread is rethrown in the worker from CallOnUiThread, and because a
  // caller receives it, no warning box appears.
  const String text = OnWorker([]() -> String {
    try {
      CallOnUiThread([]() -> int { throw Error("库存不足"); });
    } catch (const Error& e) {
      return e.what();
    }
    return "no failure";
  });
  EXPECT_EQ(text, "库存不足");
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(UiThreadTest, AFailureOfAPostedFunctionIsShownAsAWarning) {
  // A posted function has no caller to receive its failure, so it becomes a warning box; the
  // second post shows the queue goes on after a throw.
  PostToUiThread([] { throw Error("操作失败！"); });
  bool after = false;
  PostToUiThread([&] { after = true; });
  ASSERT_TRUE(WaitUntil([&] { return after; }));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], (std::pair<String, String>{"警告", "操作失败！"}));
}

TEST_F(UiThreadTest, AWaitPastItsBoundEndsWithAnError) {
  // While this lives, handed-over work is held, so the call cannot start within its 50 ms bound.
  UiBoxOpen busy;  // nothing handed over runs meanwhile
  std::atomic<bool> ran = false;
  const String text = OnWorker([&]() -> String {
    try {
      CallOnUiThread([&] { ran = true; }, 50ms);
    } catch (const UiThreadError& e) {
      return e.what();
    }
    return "no failure";
  });
  // The text a UiThreadError carries when the bound passes before the call began.
  EXPECT_EQ(text, "等待界面线程超时");
  // A call given up is never run later.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST_F(UiThreadTest, ACallBegunIsWaitedForPastItsBound) {
  // The virtual clock replaces the one the bound is measured on; holding its waits keeps the bound
  // from passing before the call starts.
  VirtualClock clock;
  clock.HoldWaits(true);  // the bound passes only once the call has begun
  SetCurrentClock(&clock);
  const String text = OnWorker([&]() -> String {
    try {
      return CallOnUiThread(
          [&]() -> String {
            // Releasing the hold here lets virtual time run past the 50 ms bound while the call is
            // still busy; the caller still gets "answered", since a begun call is waited for to
            // its end.
            clock.HoldWaits(false);
            // As a box that the seller answers after the caller's bound.
            EXPECT_TRUE(WaitUntil([&] { return clock.Elapsed() >= 50ms; }, 20s));
            return "answered";
          },
          50ms);
    } catch (const UiThreadError& e) {
      return e.what();
    }
  });
  // Reset before the local clock goes out of scope.
  SetCurrentClock(nullptr);
  EXPECT_EQ(text, "answered");
}

TEST_F(UiThreadTest, AWaitOnAUiThatQuitsEndsWithItsError) {
  // optional lets the hold be dropped after the loop quits and before availability is checked;
  // in_place builds it at once.
  std::optional<UiBoxOpen> busy(std::in_place);  // the call cannot run before the quit
  std::promise<String> outcome;
  std::thread worker([&] {
    try {
      // No bound: only the end of the event loop can release this wait.
      CallOnUiThread([] {});
      outcome.set_value("ran");
    } catch (const UiThreadError& e) {
      outcome.set_value(e.what());
    }
  });
  auto result = outcome.get_future();
  // The worker is waiting; then the event loop quits, as when the program ends.
  QTimer::singleShot(50, [] { QCoreApplication::quit(); });
  // Running and quitting the application's loop ends the bridge, which releases the waiting worker
  // with a UiThreadError.
  QApplication::exec();
  EXPECT_EQ(result.wait_for(5s), std::future_status::ready);
  worker.join();
  EXPECT_EQ(result.get(), "界面已关闭，无法在界面线程上执行");
  busy.reset();
  // Once the bridge has ended, it reports itself unavailable and later calls throw at once.
  EXPECT_FALSE(UiThreadAvailable());
  // And later hand-overs are refused at once.
  EXPECT_THROW(std::async(std::launch::async, [] { CallOnUiThread([] {}); }).get(),
               UiThreadError);
  // Restarts the bridge so the following tests in this process can hand work over again.
  StartUiThreadBridge();
  EXPECT_TRUE(UiThreadAvailable());
}

// Clicks the named button of the message box that comes up next, after checking it.
void AnswerNextBox(const char* button, std::function<void(QMessageBox*)> check = {}) {
  // WhenModalShown returns at once; the lambda runs from a timer once the caller's blocking box
  // appears.
  WhenModalShown([button, check](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // An ASSERT in a lambda returns only from the lambda, so the click is skipped when the modal
    // is no message box.
    ASSERT_NE(box, nullptr);
    if (check) check(box);
    // Buttons are found by object name, e.g. "okButton" or "cancelButton".
    QTest::mouseClick(box->findChild<QPushButton*>(button), Qt::LeftButton);
  });
}

TEST_F(UiThreadTest, AWorkersBoxIsARealMessageBoxAnsweredByTheSeller) {
  // A real presenter replaces the scripted boxes for this test; the scripted ones are put back at
  // the end, before real goes out of scope.
  QtMessageBoxPresenter presenter;
  UiMessageBoxes real(presenter);
  SetCurrentMessageBoxes(&real);
  QWidget owner;
  owner.show();
  AnswerNextBox("cancelButton", [&owner](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), "删除");
    // The text ends in "<b>" and the format must be PlainText, so the markup is shown literally,
    // not applied.
    EXPECT_EQ(box->text(), "确实要【删除】所选择的项目吗？<b>");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->parentWidget(), &owner);
    EXPECT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->findChild<QPushButton*>("okButton")->text(), "确定");
    EXPECT_EQ(box->findChild<QPushButton*>("cancelButton")->text(), "取消");
    // SaveScreenshot gives an empty path when it fails.
    EXPECT_NE(SaveScreenshot(box, "message_box_question"), "");
  });
  // The worker passes owner, and the box built on the UI thread is parented to it.
  const MessageBoxAnswer cancelled = OnWorker([&owner] {
    return CurrentMessageBoxes().Ask(&owner, "删除", "确实要【删除】所选择的项目吗？<b>",
                                     MessageBoxButtons::OkCancel);
  });
  EXPECT_EQ(cancelled, MessageBoxAnswer::Cancel);

  AnswerNextBox("okButton");
  EXPECT_EQ(OnWorker([] {
              return CurrentMessageBoxes().Ask(nullptr, "删除", "再问一次",
                                               MessageBoxButtons::OkCancel);
            }),
            MessageBoxAnswer::Ok);
  SetCurrentMessageBoxes(&uiBoxes);
}

// Return pressed on a question as X delivers it: OK for a plain question, Cancel for one whose
// OK cannot be undone, which opens with 取消 focused.
TEST_F(UiThreadTest, ReturnOnAQuestionWhoseOkCannotBeUndoneAnswersCancel) {
  if (!RealInputAvailable()) GTEST_SKIP() << "real input needs an X display with xdotool";
  QtMessageBoxPresenter presenter;
  // Each case names the buttons, the button expected to hold focus, and the answer Return must
  // give.
  for (const auto& [buttons, focused, answer] :
       {std::tuple{MessageBoxButtons::OkCancel, "okButton", MessageBoxAnswer::Ok},
        std::tuple{MessageBoxButtons::OkCancelDefaultCancel, "cancelButton",
                   MessageBoxAnswer::Cancel}}) {
    SCOPED_TRACE(focused);
    // The init-capture copies the structured binding into the lambda.
    WhenModalShown([focused = focused](QWidget* box) {
      // Waits until the box is active, so the real key press goes to it and not elsewhere.
      ASSERT_TRUE(WaitUntil([box] { return box->isActiveWindow(); }));
      EXPECT_EQ(QApplication::focusWidget(), box->findChild<QPushButton*>(focused));
      EXPECT_TRUE(RealKeys("Return"));
    });
    EXPECT_EQ(presenter.Ask(nullptr, "删除", "确实要【删除】所选择的项目吗？", buttons), answer);
  }
}

TEST_F(UiThreadTest, EscapeOnAQuestionAnswersCancel) {
  QtMessageBoxPresenter presenter;
  // Escape closes the question and answers Cancel.
  WhenModalShown([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(presenter.Ask(nullptr, "程序退出", "确实要关闭吗？", MessageBoxButtons::OkCancel),
            MessageBoxAnswer::Cancel);
  // An Ok-only box shows exactly one button.
  AnswerNextBox("okButton", [](QMessageBox* box) { EXPECT_EQ(box->buttons().size(), 1); });
  EXPECT_EQ(presenter.Ask(nullptr, "提示", "操作完成！", MessageBoxButtons::Ok),
            MessageBoxAnswer::Ok);
}
}  // namespace
