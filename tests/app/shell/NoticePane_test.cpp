#include "app/shell/NoticePane.h"

#include <QSignalSpy>
#include <QTest>

#include "basekit/Hosts.h"
#include "tests/app/ShellWindowTest.h"

namespace {
class NoticePaneTest : public ShellWindowTest {
 protected:
  // A pane that has loaded the notice page.
  NoticePane& LoadedPane() {
    pane = std::make_unique<NoticePane>(nullptr);
    pane->resize(150, 300);
    pane->show();
    QSignalSpy loaded(pane.get(), &QWebEngineView::loadFinished);
    pane->Open();
    EXPECT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(!loaded.isEmpty() && loaded.first().first().toBool());
    return *pane;
  }

  void RunScript(const QString& script) {
    bool done = false;
    pane->page()->runJavaScript(script, [&](const QVariant&) { done = true; });
    EXPECT_TRUE(WaitUntil([&] { return done; }));
  }

  // Runs the script and waits until the pane has refused one more navigation.
  void ExpectRefused(const QString& script) {
    const int before = pane->Page()->Refused();
    RunScript(script);
    EXPECT_TRUE(WaitUntil([&] { return pane->Page()->Refused() > before; })) << script.toStdString();
    QTest::qWait(200);
    EXPECT_EQ(pane->url().host().toStdString(), kPublisherHost) << script.toStdString();
  }

  void TearDown() override {
    pane.reset();
    ShellWindowTest::TearDown();
  }

  std::unique_ptr<NoticePane> pane;
};
}  // namespace

TEST_F(NoticePaneTest, LoadsThePublishersNoticePage) {
  PublisherSite::Get().Server().ClearRequests();
  NoticePane& p = LoadedPane();
  EXPECT_EQ(p.url().toString().toStdString(), "https://www.tidewell2014.com/?m=Msg&a=show&ver=2006");
  EXPECT_EQ(p.title(), QString::fromUtf8("公告"));
  const auto requests = PublisherSite::Get().Server().RequestsTo("/");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().host, kPublisherHost);
  EXPECT_EQ(requests.front().query, "m=Msg&a=show&ver=2006");
}

TEST_F(NoticePaneTest, GoesNowhereButThePublishersHost) {
  LoadedPane();
  const int strangerBefore = PublisherSite::Get().StrangerRequests();
  // A link to another host, a script that goes there.
  ExpectRefused("document.getElementById('stranger').click()");
  ExpectRefused("location.href = 'https://stranger.example/x'");
  // The browser itself never lets a web page open a local file.
  RunScript("location.href = 'file:///etc/passwd'");
  QTest::qWait(500);
  EXPECT_EQ(pane->url().scheme().toStdString(), "https");
  // A link on the publisher's host that redirects elsewhere: the redirect opens nowhere.
  PublisherSite::Get().Server().ClearRequests();
  ExpectRefused("document.getElementById('elsewhere').click()");
  EXPECT_EQ(PublisherSite::Get().Server().Count("/elsewhere"), 1);
  EXPECT_EQ(PublisherSite::Get().StrangerRequests(), strangerBefore);
}

// What a page writes to its console reaches the log as the program's own lines do: no query
// or fragment of the page's address or of an address in the message.
TEST_F(NoticePaneTest, ConsoleLinesReachTheLogWithoutQueries) {
  LoadedPane();
  testing::internal::CaptureStderr();
  QSignalSpy loaded(pane.get(), &QWebEngineView::loadFinished);
  RunScript("location.href = '/console?session=SECRET3'");
  EXPECT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }, std::chrono::seconds(20)));
  QTest::qWait(500);  // the console lines written
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("js: see https://www.tidewell2014.com/x now "
                     "(https://www.tidewell2014.com/console:1)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("js: failed at https://a.example/b.js (https://www.tidewell2014.com/console:1)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

TEST_F(NoticePaneTest, OpensNoPopUps) {
  LoadedPane();
  const auto windowsBefore = QApplication::topLevelWidgets().size();
  RunScript("document.getElementById('popup').click(); window.open('https://www.tidewell2014.com/')");
  QTest::qWait(500);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
  EXPECT_EQ(pane->url().toString().toStdString(),
            "https://www.tidewell2014.com/?m=Msg&a=show&ver=2006");
}
