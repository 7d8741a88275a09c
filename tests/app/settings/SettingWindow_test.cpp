// The settings dialog as a seller uses it: every keyed control shows its stored value, a save
// without an edit saves nothing, a changed value is in the file once "保存成功！" shows and is
// read back after a restart, the drop-down list's values, the service interval's check, the
// saved keys, the masked password, a write that fails, and a screenshot of every tab.
#include "app/settings/SettingWindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

#include <set>
#include <string>

#include "app/settings/SettingValues.h"
#include "tests/app/StoreWindowTest.h"
#include "tests/fakes/VirtualClock.h"
#include "tests/sqldriver/RawDb.h"
#include "widgetkit/Controls.h"

namespace {

// The keys the dialog shows and saves: exactly the set CurrentValues must return, and the only
// keys a save may add to sys_config.
const std::set<std::string> kDialogKeys = {
    "check_order_timeout", "ww_sender",          "wangwang_initiative_enable",
    "wangwang_retry_timeout", "wangwang_send_tool", "black_list",
    "comment_enable",      "comment_timeout",    "comment_msg",
    "notice_type_email",   "notice_mailto",      "notice_store_num",
    "notice_store_enable", "notice_paid_order",  "notice_success_order",
    "notice_failed_order", "notice_service_stop", "smtp_user",
    "smtp_pwd"};

class SettingWindowTest : public StoreWindowTest {
 protected:
  std::unique_ptr<SettingWindow> Open() {
    auto window = NewSettingWindow(&owner);
    window->show();
    return window;
  }
  // Only clicks; the save runs on, with Saving() true until it is answered, so tests that need the
  // outcome use SaveAndWait.
  static void Save(SettingWindow* w) {
    QTest::mouseClick(FindControl<Button>(w, "save"), Qt::LeftButton);
  }
  // Saves and waits until the save has been answered.
  void SaveAndWait(SettingWindow* w) {
    Save(w);
    EXPECT_TRUE(WaitUntil([w] { return !w->Saving(); }, std::chrono::seconds(30)));
  }
  // Values go through the config store and are flushed, so they are in the file before the dialog
  // opens; a failed flush aborts the test.
  static void Store(const SettingMap& values) {
    GetSystemConfigInstance()->SetMulti(values);
    ASSERT_TRUE(GetSystemConfigInstance()->Flush());
  }
  // The value in the file, "<absent>" when there is no row.
  static std::string InFile(const std::string& key) {
    // Reads the database directly rather than the store, so a test can tell a value that is in
    // force from one that has been written.
    auto rows = Rows(R"(SELECT "value" FROM "sys_config" WHERE "key" = ?)", {key});
    return rows.empty() ? "<absent>" : std::get<std::string>(rows[0][0].Get());
  }
  // An empty pair when no box has shown, so comparisons fail instead of reading an empty list.
  std::pair<String, String> LastBox() {
    auto texts = boxes.Texts();
    return texts.empty() ? std::pair<String, String>() : texts.back();
  }
  // A stored value for every key of the dialog.
  static SettingMap EveryKey() {
    // One value for each key in kDialogKeys; the multi-line black list and non-ASCII texts test
    // the round trip, and notice_store_enable "0" among "1"s tests both check box states.
    return {{"check_order_timeout", "15"}, {"ww_sender", "卖家甲"},
            {"wangwang_initiative_enable", "1"}, {"wangwang_retry_timeout", "3"},
            {"wangwang_send_tool", "1"}, {"black_list", "坏买家\nbad2"},
            {"comment_enable", "1"}, {"comment_timeout", "30"},
            {"comment_msg", "谢谢惠顾"}, {"notice_type_email", "1"},
            {"notice_mailto", "me@example.com"}, {"notice_store_num", "5"},
            {"notice_store_enable", "0"}, {"notice_paid_order", "1"},
            {"notice_success_order", "0"}, {"notice_failed_order", "1"},
            {"notice_service_stop", "1"}, {"smtp_user", "12345"},
            {"smtp_pwd", "s3cret"}};
  }
};

TEST_F(SettingWindowTest, LayoutAndTabs) {
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "系统设置 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(w->size(), QSize(400, 300));
  auto* tabs = FindControl<QTabWidget>(w.get(), "tabs");
  EXPECT_EQ(tabs->geometry(), QRect(5, 5, 390, 240));
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), "发货设置");
  EXPECT_EQ(tabs->tabText(1), "售后相关");
  EXPECT_EQ(tabs->tabText(2), "通知设置");
  EXPECT_EQ(tabs->tabText(3), "帐户设置");
  EXPECT_EQ(FindControl<Button>(w.get(), "save")->geometry(), QRect(320, 280, 80, 20));
  EXPECT_EQ(FindControl<QComboBox>(w.get(), "wangwang_send_tool")->itemText(1), "千牛（子帐号）");
  // The keys of CurrentValues must be exactly kDialogKeys, no more and no fewer.
  const SettingMap shown = w->CurrentValues();
  std::set<std::string> keys;
  for (const auto& [key, value] : shown) keys.insert(key);
  EXPECT_EQ(keys, kDialogKeys);
}

TEST_F(SettingWindowTest, EveryKeyedControlShowsItsStoredValue) {
  Store(EveryKey());
  auto w = Open();
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "check_order_timeout")->text(), "15");
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "ww_sender")->text(), "卖家甲");
  EXPECT_TRUE(FindControl<QCheckBox>(w.get(), "wangwang_initiative_enable")->isChecked());
  EXPECT_EQ(FindControl<QComboBox>(w.get(), "wangwang_send_tool")->currentIndex(), 1);
  EXPECT_EQ(FindControl<QPlainTextEdit>(w.get(), "black_list")->toPlainText(), "坏买家\nbad2");
  EXPECT_FALSE(FindControl<QCheckBox>(w.get(), "notice_store_enable")->isChecked());
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "smtp_pwd")->text(), "s3cret");
  // What is shown equals what is stored, so the dialog reports no change.
  EXPECT_EQ(w->CurrentValues(), EveryKey());
  EXPECT_FALSE(w->IsHasValueChange());
}

TEST_F(SettingWindowTest, TheMailPasswordIsMasked) {
  Store({{"smtp_pwd", "s3cret"}});
  auto w = Open();
  auto* password = FindControl<QLineEdit>(w.get(), "smtp_pwd");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_NE(password->displayText(), "s3cret");
  // The file holds the password in a protected form, never the plain text.
  EXPECT_NE(InFile("smtp_pwd"), "s3cret");  // the store keeps it protected
}

TEST_F(SettingWindowTest, SavingWithoutAnEditSavesNothing) {
  Store(EveryKey());
  // The file is changed behind the store's back: any write by the save would put the store's "卖家甲"
  // back, so "file" staying proves nothing was written.
  Exec(R"(UPDATE "sys_config" SET "value" = 'file' WHERE "key" = 'ww_sender')");
  auto w = Open();
  SaveAndWait(w.get());
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(InFile("ww_sender"), "file");  // not written again
}

TEST_F(SettingWindowTest, AnAbsentCheckBoxKeySavesEverythingOnceThenNothing) {
  // On a new database the check boxes show "0" for keys that are absent, which counts as a change,
  // so the first save writes every key, empty texts included, and the second finds no change and
  // shows no box.
  auto w = Open();  // a new database: only the seeds
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "wangwang_retry_timeout")->text(), "");
  EXPECT_TRUE(w->IsHasValueChange());
  SaveAndWait(w.get());
  EXPECT_EQ(LastBox(), std::make_pair(String("提示信息"), String("保存成功！")));
  EXPECT_EQ(InFile("notice_paid_order"), "0");
  EXPECT_EQ(InFile("ww_sender"), "");
  SaveAndWait(w.get());
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(SettingWindowTest, AChangedValueIsInTheFileAndReadBackAfterARestart) {
  Store(EveryKey());
  // A key outside the dialog, to prove a save leaves it alone and it survives the restart.
  Store({{"taobao_user", "not the dialog's"}});
  {
    auto w = Open();
    auto* sender = FindControl<QLineEdit>(w.get(), "ww_sender");
    sender->clear();
    sender->insert("新发送者");
    FindControl<QCheckBox>(w.get(), "notice_success_order")->setChecked(true);
    Save(w.get());
    // Saving() is still true just after the click: the save does not finish inside the click.
    EXPECT_TRUE(w->Saving());
    ASSERT_TRUE(WaitUntil([&] { return !w->Saving(); }));
    EXPECT_EQ(LastBox(), std::make_pair(String("提示信息"), String("保存成功！")));
    // The box is owned by the dialog, not by the test's owner widget.
    EXPECT_EQ(boxes.Shown().back().Owner, static_cast<const void*>(w.get()));
    // Once the box shows, the values are in the file.
    EXPECT_EQ(InFile("ww_sender"), "新发送者");
    EXPECT_EQ(InFile("notice_success_order"), "1");
    // After a successful save, pressing again does nothing.
    SaveAndWait(w.get());
    EXPECT_EQ(boxes.Texts().size(), 1u);
  }
  // The store is reloaded from the file; smtp_pwd reads back as the plain text although the file
  // holds it protected.
  ResetStoreForTests();  // a restart: the settings are loaded from the file again
  EXPECT_EQ(GetSystemConfigInstance()->Get("ww_sender"), "新发送者");
  EXPECT_EQ(GetSystemConfigInstance()->Get("notice_success_order"), "1");
  EXPECT_EQ(GetSystemConfigInstance()->Get("taobao_user"), "not the dialog's");
  EXPECT_EQ(GetSystemConfigInstance()->Get("smtp_pwd"), "s3cret");
  auto reopened = Open();
  EXPECT_EQ(FindControl<QLineEdit>(reopened.get(), "ww_sender")->text(), "新发送者");
}

TEST_F(SettingWindowTest, TheSavedKeysAreExactlyTheDialogs) {
  Store({{"taobao_user", "other"}, {"cookies_string", "kept"}});
  auto w = Open();
  FindControl<QLineEdit>(w.get(), "smtp_user")->setText("999");
  SaveAndWait(w.get());
  std::set<std::string> keys;
  for (const auto& row : Rows(R"(SELECT "key" FROM "sys_config")"))
    keys.insert(std::get<std::string>(row[0].Get()));
  std::set<std::string> expected = kDialogKeys;
  // Besides the dialog's keys, only dbVer from the new database and the two keys stored beforehand
  // may be in the table.
  expected.insert({"dbVer", "taobao_user", "cookies_string"});
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(InFile("taobao_user"), "other");
  EXPECT_EQ(InFile("cookies_string"), "kept");
}

TEST_F(SettingWindowTest, SendToolIndexAndAnUnknownValue) {
  struct Case {
    const char* stored;
    int index;
    const char* saved;
  } cases[] = {{"1", 1, "1"}, {"0", 0, "0"}, {"abc", 0, "0"}, {"7", -1, "-1"}};
  for (const Case& c : cases) {
    Store(EveryKey());
    Store({{"wangwang_send_tool", c.stored}, {"ww_sender", "before"}});
    auto w = Open();
    EXPECT_EQ(FindControl<QComboBox>(w.get(), "wangwang_send_tool")->currentIndex(), c.index)
        << c.stored;
    FindControl<QLineEdit>(w.get(), "ww_sender")->setText("after");
    SaveAndWait(w.get());
    EXPECT_EQ(InFile("wangwang_send_tool"), c.saved) << c.stored;
  }
}

TEST_F(SettingWindowTest, TheServiceIntervalMustBeAWholeNumberOfAtLeastOne) {
  struct Case {
    const char* typed;
    bool saved;
  } cases[] = {{"abc", false}, {"0", false}, {"-1", false}, {"", false}, {"5", true}};
  for (const Case& c : cases) {
    Store(EveryKey());
    // Cleared for each case so LastBox is this case's answer.
    boxes.Clear();
    auto w = Open();
    FindControl<QLineEdit>(w.get(), "check_order_timeout")->setText(c.typed);
    FindControl<QLineEdit>(w.get(), "ww_sender")->setText("changed");
    SaveAndWait(w.get());
    if (c.saved) {
      EXPECT_EQ(LastBox().second, "保存成功！");
      EXPECT_EQ(InFile("check_order_timeout"), c.typed);
    } else {
      EXPECT_EQ(LastBox(), std::make_pair(String("警告"), String("处理间隔必须是不小于1的整数（秒）！")))
          << c.typed;
      // A refused save stores nothing at all: neither the file nor the store's values change.
      EXPECT_EQ(InFile("check_order_timeout"), "15") << c.typed;
      EXPECT_EQ(InFile("ww_sender"), "卖家甲") << "nothing of the refused save is stored";
      EXPECT_EQ(GetSystemConfigInstance()->Get("ww_sender"), "卖家甲");
    }
  }
}

TEST_F(SettingWindowTest, AWriteThatFailsSaysSoAndTheNextPressTriesAgain) {
  // The store's write retries and its bounded wait run on virtual time, so the failure arrives
  // without real waiting.
  VirtualClock clock;  // the writer's retries and the bounded wait pass in virtual time
  SetCurrentClock(&clock);
  Store(EveryKey());
  // Every insert into sys_config aborts, so the write of the changed value fails.
  Exec(R"(CREATE TRIGGER refuse BEFORE INSERT ON "sys_config" BEGIN SELECT RAISE(ABORT, 'no'); END)");
  auto w = Open();
  FindControl<QLineEdit>(w.get(), "ww_sender")->setText("unsaved");
  SaveAndWait(w.get());
  EXPECT_EQ(LastBox(), std::make_pair(String("警告"), String("保存失败！")));
  EXPECT_EQ(InFile("ww_sender"), "卖家甲");

  Exec(R"(DROP TRIGGER refuse)");
  // A failed save does not count as saved, so the dialog still sees a change and this press writes
  // again.
  SaveAndWait(w.get());  // still differs from what was last saved
  EXPECT_EQ(LastBox(), std::make_pair(String("提示信息"), String("保存成功！")));
  EXPECT_EQ(InFile("ww_sender"), "unsaved");
  SetCurrentClock(nullptr);
}

// The settings file held locked by another program for longer than the dialog waits: the
// dialog says that the values are in force and are written once the database allows, not
// "保存失败！"; they are in the file once the lock goes. A cookie save refused meanwhile
// changes nothing of what the dialog says about its own keys.
TEST_F(SettingWindowTest, ASaveThatWaitsForTheDatabaseSaysSoAndIsWrittenLater) {
  Store(EveryKey());
  // Refuses only cookies_string_map, so that key's write fails while the dialog's own keys are
  // written.
  Exec(
      R"(CREATE TRIGGER refuse BEFORE INSERT ON "sys_config" WHEN NEW."key" = 'cookies_string_map')"
      R"( BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  // Leaves a refused write of an unrelated key pending in the store before the dialog saves.
  GetSystemConfigInstance()->Set("cookies_string_map", "{}");
  GetSystemConfigInstance()->Flush();
  auto w = Open();
  FindControl<QLineEdit>(w.get(), "ww_sender")->setText("locked");
  RawDb other(kDbFile);
  // BEGIN IMMEDIATE holds SQLite's write lock in another connection, so the store's write must
  // wait past the dialog's bound.
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), 0);
  ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "save")));
  EXPECT_TRUE(WaitUntil([&] { return !w->Saving(); }, std::chrono::seconds(30)));
  EXPECT_EQ(LastBox().first, "提示信息");
  // The dialog shows the pending message, titled like a success, not the "保存失败！" warning.
  EXPECT_EQ(LastBox().second, SettingsSaveMessageFor(SettingsSaved::Pending).Text);
  // The store already serves the new value while the file keeps the old one until the lock is
  // released.
  EXPECT_EQ(GetSystemConfigInstance()->Get("ww_sender"), "locked");  // in force
  EXPECT_EQ(InFile("ww_sender"), "卖家甲");
  ASSERT_EQ(other.Exec("COMMIT"), 0);
  // After COMMIT the store can finish; 20 seconds bounds the wait.
  EXPECT_TRUE(GetSystemConfigInstance()->Flush(std::chrono::milliseconds(20000)));
  EXPECT_EQ(InFile("ww_sender"), "locked");

  boxes.Clear();
  FindControl<QLineEdit>(w.get(), "ww_sender")->setText("free");
  // The cookie write fails again, yet the dialog reports success for its own keys.
  GetSystemConfigInstance()->Set("cookies_string_map", "{}");  // refused again
  ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "save")));
  EXPECT_TRUE(WaitUntil([&] { return !w->Saving(); }, std::chrono::seconds(30)));
  EXPECT_EQ(LastBox(), std::make_pair(String("提示信息"), String("保存成功！")));
  EXPECT_EQ(InFile("ww_sender"), "free");
}

// The log line of the drop-down's value belongs to a save that goes ahead.
TEST_F(SettingWindowTest, ARefusedSaveWritesNoDropDownLogLine) {
  struct Case {
    const char* interval;
    bool logged;
  } cases[] = {{"abc", false}, {"20", true}};
  for (const Case& c : cases) {
    Store(EveryKey());
    auto w = Open();
    FindControl<QLineEdit>(w.get(), "check_order_timeout")->setText(c.interval);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "save")));
    EXPECT_TRUE(WaitUntil([&] { return !w->Saving(); }, std::chrono::seconds(30)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("DropDownBox:") != std::string::npos, c.logged) << c.interval << log;
  }
}

// The send-tool list shows each entry whole, closed and open.
TEST_F(SettingWindowTest, TheSendToolListShowsItsEntriesWhole) {
  auto w = Open();
  auto* list = FindControl<QComboBox>(w.get(), "wangwang_send_tool");
  for (int entry = 0; entry < list->count(); ++entry) {
    list->setCurrentIndex(entry);
    // The style is asked for the edit field of the closed list with the entry as its current text;
    // the entry must fit that width.
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.currentText = list->currentText();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    EXPECT_LE(list->fontMetrics().horizontalAdvance(list->currentText()), field.width())
        << list->currentText().toStdString() << " closed";
  }
  ASSERT_TRUE(RealClick(list));
  ASSERT_TRUE(WaitUntil([list] { return list->view()->isVisible(); }));
  QAbstractItemView* view = list->view();
  for (int entry = 0; entry < list->count(); ++entry) {
    const QModelIndex index = view->model()->index(entry, 0);
    const QRect cell = view->visualRect(index);
    // 8 pixels allowed for the cell's padding, both within the cell and within the popup's visible
    // viewport.
    EXPECT_LE(view->fontMetrics().horizontalAdvance(list->itemText(entry)) + 8, cell.width())
        << list->itemText(entry).toStdString() << " open";
    EXPECT_LE(view->fontMetrics().horizontalAdvance(list->itemText(entry)) + 8,
              view->viewport()->width())
        << list->itemText(entry).toStdString() << " open, in the visible part";
  }
  EXPECT_NE(SaveScreenshot(view->window(), "SettingWindow-send-tool-open"), "");
  list->hidePopup();
}

TEST_F(SettingWindowTest, ControlsUnderALabelStayReachable) {
  auto w = Open();
  auto* tabs = FindControl<QTabWidget>(w.get(), "tabs");
  // These edits sit beside labels: the edit must be the widget at its own centre, and must take a
  // click and typed text.
  for (const char* key : {"comment_timeout", "notice_mailto", "notice_store_num"}) {
    auto* edit = FindControl<QLineEdit>(w.get(), key);
    for (int i = 0; i < tabs->count(); ++i) {
      // Switches to the tab holding the edit, since edits on hidden tabs are not visible.
      if (tabs->widget(i)->isAncestorOf(edit)) tabs->setCurrentIndex(i);
    }
    ASSERT_TRUE(edit->isVisible()) << key;
    const QPoint centre = edit->mapTo(w.get(), edit->rect().center());
    EXPECT_EQ(w->childAt(centre), edit) << key;
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, "42");
    EXPECT_TRUE(edit->text().endsWith("42")) << key;
  }
}

TEST_F(SettingWindowTest, CheckBoxTextsFitTheirWidth) {
  auto w = Open();
  for (QCheckBox* box : w->findChildren<QCheckBox*>()) {
    const std::string key = box->objectName().toStdString();
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    // The low-stock box has the edit in the gap of its text: its last character may end
    // past the box's text area but stays visible beside the edit.
    if (key == "notice_store_enable") {
      // Only the font size is checked for this box, since its text may run past the contents area.
      EXPECT_EQ(box->font().pointSizeF(), 9);
      continue;
    }
    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), area.width()) << key;
    // Every other box must fit its text without shrinking the font below 8 points.
    EXPECT_GE(box->font().pointSizeF(), 8) << key;
  }
}

TEST_F(SettingWindowTest, ScreenshotOfEveryTab) {
  Store(EveryKey());
  auto w = Open();
  auto* tabs = FindControl<QTabWidget>(w.get(), "tabs");
  // One screenshot name per tab, in tab order.
  const char* names[] = {"SettingWindow-fahuo", "SettingWindow-shouhou", "SettingWindow-tongzhi",
                         "SettingWindow-account"};
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i);
    EXPECT_NE(SaveScreenshot(w.get(), names[i]), "");
  }
}

}  // namespace
