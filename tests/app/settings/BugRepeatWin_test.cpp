// The bug report dialog as a seller uses it, against the loopback publisher: the window
// answers while the publisher is slow, the reply's box (HTML in MSG shown literally), the text
// kept whatever the outcome, and two submits posting twice.
#include "app/settings/BugRepeatWin.h"

#include <QPlainTextEdit>
#include <QTest>

#include <future>
#include <memory>
#include <string>

#include "app/settings/BugRepeatReply.h"
#include "service/MyHttp.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/Controls.h"

namespace {

class BugRepeatWinTest : public WindowTest {
 protected:
  BugRepeatWinTest() {
    http = NewMyHttp();
    mainHttp = http.get();
    publisher.RoutePublisher();
  }
  ~BugRepeatWinTest() override {
    mainHttp = nullptr;
    http.reset();
  }
  std::unique_ptr<BugRepeatWin> Open() {
    auto window = NewBugRepeatWin(&owner);
    window->show();
    return window;
  }
  // The publisher takes the report but answers "SUCCESS" 1 only once release is set.
  void HoldAnswers(std::promise<void>& release) {
    publisher.On("/", [released = release.get_future().share()](const FakeRequest&) {
      released.wait();
      return FakeReply::Raw(R"({"SUCCESS":1})");
    });
  }
  static QPlainTextEdit* Text(BugRepeatWin* w) { return FindControl<QPlainTextEdit>(w, "msg"); }
  // Clicks "提交" and waits for the answer's box.
  void Submit(BugRepeatWin* w) {
    const size_t before = boxes.Texts().size();
    QTest::mouseClick(FindControl<Button>(w, "submit"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return boxes.Texts().size() > before; }, std::chrono::seconds(30)));
  }

  FakeHttpsServer publisher;
  std::unique_ptr<MyHttp> http;
  QWidget owner;
};

TEST_F(BugRepeatWinTest, Layout) {
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "BUG或建议提交");
  EXPECT_EQ(w->size(), QSize(250, 230));
  EXPECT_EQ(Text(w.get())->geometry(), QRect(5, 10, 235, 150));
  EXPECT_EQ(FindControl<Button>(w.get(), "submit")->geometry(), QRect(85, 170, 80, 25));
}

TEST_F(BugRepeatWinTest, TheWindowAnswersWhileThePublisherIsSlow) {
  std::promise<void> release;
  HoldAnswers(release);
  auto w = Open();
  Text(w.get())->setPlainText("列表刷新后选择丢失");
  QTest::mouseClick(FindControl<Button>(w.get(), "submit"), Qt::LeftButton);
  ASSERT_TRUE(w->Posting());
  EXPECT_FALSE(FindControl<Button>(w.get(), "submit")->isEnabled());
  // The seller goes on typing while the post waits for the publisher.
  ASSERT_TRUE(WaitUntil([&] { return publisher.Count("/") == 1; }));
  Text(w.get())->moveCursor(QTextCursor::End);
  QTest::keyClicks(Text(w.get()), " more");
  EXPECT_TRUE(Text(w.get())->toPlainText().endsWith(" more"));
  EXPECT_TRUE(boxes.Texts().empty());
  release.set_value();
  ASSERT_TRUE(WaitUntil([&] { return !w->Posting(); }, std::chrono::seconds(30)));
  EXPECT_EQ(boxes.Texts().back(), std::make_pair(String("提示"), String("操作完成！")));
  EXPECT_EQ(boxes.Shown().back().Owner, static_cast<const void*>(w.get()));
  EXPECT_EQ(publisher.Requests()[0].FormValue("msg"),
            "【墨鹬自动发货助手2014 BUG或建议提交】列表刷新后选择丢失");
  EXPECT_TRUE(FindControl<Button>(w.get(), "submit")->isEnabled());
}

TEST_F(BugRepeatWinTest, HtmlInTheRefusalIsShownLiterallyAndTheTextStays) {
  publisher.On("/", FakeReply::Raw(R"({"SUCCESS":0,"MSG":"<b>内容</b>&nbsp;太短"})"));
  auto w = Open();
  Text(w.get())->setPlainText("x");
  Submit(w.get());
  EXPECT_EQ(boxes.Texts().back(), std::make_pair(String("警告"), String("<b>内容</b>&nbsp;太短")));
  EXPECT_EQ(Text(w.get())->toPlainText(), "x");
}

TEST_F(BugRepeatWinTest, NotJsonAndTransportErrorsShowTheFailureBox) {
  const String failure =
      "提交失败！\n\n请重新尝试提交。若多次失败，请通过E-mail提交。\nE-mail: " +
      kPublisherContactEmail;
  auto w = Open();
  publisher.On("/", FakeReply::Raw("<html>busy</html>"));
  Submit(w.get());
  EXPECT_EQ(boxes.Texts().back(), std::make_pair(String("警告"), failure));
  publisher.On("/", FakeReply::Raw(R"({"SUCCESS":1, "pad": "................"})").CutAfter(4));
  Submit(w.get());
  EXPECT_EQ(boxes.Texts().back(), std::make_pair(String("警告"), failure));
}

TEST_F(BugRepeatWinTest, SubmittingTwicePostsTwice) {
  publisher.On("/", FakeReply::Raw(R"({"SUCCESS":"1"})"));
  auto w = Open();
  Submit(w.get());  // an empty report is posted like any other
  Submit(w.get());
  EXPECT_EQ(publisher.Count("/"), 2);
  EXPECT_EQ(boxes.Texts().size(), 2u);
}

TEST_F(BugRepeatWinTest, ClosingWhileThePostWaitsShowsNothingLater) {
  std::promise<void> release;
  HoldAnswers(release);
  {
    auto w = Open();
    QTest::mouseClick(FindControl<Button>(w.get(), "submit"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return publisher.Count("/") == 1; }));
  }
  release.set_value();
  // The answer comes back to a dialog that is gone: no box, nothing touched.
  QTest::qWait(300);
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(BugRepeatWinTest, Screenshot) {
  auto w = Open();
  Text(w.get())->setPlainText("建议：卡密列表增加按卡号搜索的功能。\n谢谢！");
  EXPECT_NE(SaveScreenshot(w.get(), "BugRepeatWin"), "");
}

}  // namespace
