// The bulk import dialog as a seller uses it: the refusals, the line table through the
// window, the cleared text after a success (so a second press imports nothing twice), a
// failed batch, and 50,000 lines imported off the UI thread with the progress in the status
// bar while the window answers and refuses a second import.
#include "app/items/ItemImportWin.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <string>
#include <tuple>
#include <vector>

#include "app/items/ItemImportJob.h"
#include "service/StatusBar.h"
#include "tests/app/StoreWindowTest.h"
#include "tests/fakes/MarketplaceFixture.h"
#include "widgetkit/Controls.h"

namespace {

using Fields = std::tuple<std::string, std::string, std::string>;

class ItemImportWinTest : public StoreWindowTest {
 protected:
  ItemImportWinTest() { SetStatusBarSink(&statusBar); }
  ~ItemImportWinTest() override { SetStatusBarSink(nullptr); }

  std::unique_ptr<ItemImportWin> Open() {
    auto window = NewItemImportWin(&owner);
    window->show();
    return window;
  }
  static QPlainTextEdit* Text(ItemImportWin* w) { return FindControl<QPlainTextEdit>(w, "text"); }
  static QLineEdit* Separator(ItemImportWin* w) { return FindControl<QLineEdit>(w, "spliter"); }
  static DropDownBox* Categories(ItemImportWin* w) { return FindControl<DropDownBox>(w, "cg"); }
  // "开始导入" pressed by a real click where X shows the button.
  static void Start(ItemImportWin* w) { EXPECT_TRUE(RealClick(FindControl<Button>(w, "save"))); }
  // Starts the import and waits until it has ended.
  void Import(ItemImportWin* w) {
    Start(w);
    EXPECT_TRUE(WaitUntil([w] { return !w->Importing(); }, std::chrono::seconds(60)));
  }
  std::vector<Fields> StoredFields() {
    std::vector<Fields> out;
    for (const auto& row : Rows("SELECT `data1`, `data2`, `data3` FROM `items` ORDER BY `id`")) {
      out.emplace_back(std::get<std::string>(row[0].Get()), std::get<std::string>(row[1].Get()),
                       std::get<std::string>(row[2].Get()));
    }
    return out;
  }
  std::pair<String, String> LastBox() {
    auto texts = boxes.Texts();
    return texts.empty() ? std::pair<String, String>() : texts.back();
  }

  RecordingStatusBar statusBar;
};

TEST_F(ItemImportWinTest, LayoutAndStartingValues) {
  AddCategory("点卡");
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "批量导入卡密 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(w->size(), QSize(250, 350));
  EXPECT_EQ(Categories(w.get())->currentIndex(), -1);
  EXPECT_EQ(Categories(w.get())->geometry(), QRect(100, 10, 140, 20));
  EXPECT_EQ(Separator(w.get())->text(), "|");
  EXPECT_EQ(Separator(w.get())->geometry(), QRect(100, 35, 50, 20));
  EXPECT_EQ(Text(w.get())->geometry(), QRect(10, 80, 230, 200));
  EXPECT_EQ(Text(w.get())->toPlainText(), "");
  EXPECT_EQ(FindControl<Button>(w.get(), "save")->geometry(), QRect(85, 290, 80, 25));
}

TEST_F(ItemImportWinTest, RefusalsStoreNothing) {
  AddCategory("点卡");
  auto w = Open();
  struct Case {
    bool chooseCategory;
    QString separator, text, warning;
  } cases[] = {
      {false, "|", "A|1", "必须选择一个【所属分类】！"},
      {true, "", "A|1", "必须填写一个分隔符！"},
      {true, "|", "", "请填写您要导入的卡密（一行一条）！"},
      {true, "|", "  \r\n\n \t \n", "请填写您要导入的卡密（一行一条）！"},
  };
  for (const Case& c : cases) {
    Categories(w.get())->setCurrentIndex(c.chooseCategory ? 0 : -1);
    Separator(w.get())->setText(c.separator);
    Text(w.get())->setPlainText(c.text);
    Start(w.get());
    EXPECT_FALSE(w->Importing());
    EXPECT_EQ(LastBox(), std::make_pair(String("警告"), FromQString(c.warning)));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 0);
}

TEST_F(ItemImportWinTest, ImportsTheLinesAndClearsTheText) {
  const int32_t cg = AddCategory("点卡");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  Text(w.get())->setPlainText("AAA|111\n\nBBB|222|x|y\n   \nCCC\n");
  Import(w.get());
  EXPECT_EQ(LastBox(), std::make_pair(String("提示"), String("操作成功！共导入3条卡密。")));
  EXPECT_EQ(StoredFields(), (std::vector<Fields>{{"AAA", "111", ""}, {"BBB", "222", "x"},
                                                 {"CCC", "", ""}}));
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreNum, 3);
  EXPECT_EQ(Text(w.get())->toPlainText(), "");
  // A second press finds no text: the list is not imported twice.
  Start(w.get());
  EXPECT_EQ(LastBox().second, "请填写您要导入的卡密（一行一条）！");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 3);
}

TEST_F(ItemImportWinTest, SeparatorOfSeveralCharacters) {
  AddCategory("点卡");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  Separator(w.get())->setText("----");
  Text(w.get())->setPlainText("K1----P1\r\nK2-P2\rK3----P3----E3");
  Import(w.get());
  EXPECT_EQ(StoredFields(), (std::vector<Fields>{{"K1", "P1", ""}, {"K2-P2", "", ""},
                                                 {"K3", "P3", "E3"}}));
}

TEST_F(ItemImportWinTest, AFailedBatchStoresNothingAndKeepsTheText) {
  AddCategory("点卡");
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON `items` WHEN NEW.`data1` = 'B' "
       "BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  Text(w.get())->setPlainText("A\nB\nC");
  Import(w.get());
  EXPECT_EQ(LastBox().first, "警告");
  EXPECT_EQ(LastBox().second.rfind("操作失败！", 0), 0u) << LastBox().second;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 0);
  EXPECT_EQ(Text(w.get())->toPlainText(), "A\nB\nC");
  EXPECT_EQ(statusBar.Texts().back(), "卡密导入失败！");
}

TEST_F(ItemImportWinTest, FiftyThousandLinesRunOffTheUiThread) {
  const int32_t cg = AddCategory("点卡");
  std::string lines;
  for (int i = 1; i <= 50000; ++i) lines += "card" + std::to_string(i) + "|pw" + std::to_string(i) + "\r\n";
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  Text(w.get())->setPlainText(QString::fromStdString(lines));

  Start(w.get());
  // The click has returned while the import still runs: the window answers meanwhile, and a
  // second press is refused.
  ASSERT_TRUE(w->Importing());
  EXPECT_TRUE(Text(w.get())->isReadOnly());
  Start(w.get());
  EXPECT_EQ(LastBox(), std::make_pair(String("警告"), String("正在导入卡密，请等待本次导入完成！")));
  bool answered = false;
  QTimer::singleShot(0, [&] { answered = true; });
  EXPECT_TRUE(WaitUntil([&] { return answered; }));

  ASSERT_TRUE(WaitUntil([&] { return !w->Importing(); }, std::chrono::seconds(120)));
  EXPECT_EQ(LastBox(), std::make_pair(String("提示"), String("操作成功！共导入50000条卡密。")));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items` WHERE `cg_id` = ?", {cg}), 50000);
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreTotalNum, 50000);
  const std::vector<std::string> texts = statusBar.Texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts.front(), "正在导入卡密，共50000条...");
  EXPECT_EQ(texts[1], "正在导入卡密，已导入：1000 / 50000");
  EXPECT_EQ(texts.back(), "卡密导入完成，共50000条。");
  EXPECT_EQ(Text(w.get())->toPlainText(), "");
  EXPECT_FALSE(Text(w.get())->isReadOnly());
}

// Closed right after the press: a short list is already with the worker, a long one is still
// being read from the text; both are stored whole.
TEST_F(ItemImportWinTest, ClosingTheDialogDuringAnImportLetsItFinish) {
  for (const int count : {5000, 200000}) {
    SCOPED_TRACE(count);
    const std::string name = "点卡" + std::to_string(count);
    const int32_t cg = AddCategory(name);
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += "c" + std::to_string(i) + "\n";
    const std::string done = "卡密导入完成，共" + std::to_string(count) + "条。";
    {
      auto w = Open();
      Categories(w.get())->setCurrentIndex(
          Categories(w.get())->findText(QString::fromStdString(name)));
      Text(w.get())->setPlainText(QString::fromStdString(lines));
      Start(w.get());
      ASSERT_TRUE(w->Importing());
    }
    ASSERT_TRUE(WaitUntil([&] { return !statusBar.Texts().empty() &&
                                       statusBar.Texts().back() == done; },
                          std::chrono::seconds(120)));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `items` WHERE `cg_id` = ?", {cg}), count);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `items` WHERE `cg_id` = ? AND `data1` = ?",
                    {cg, "c" + std::to_string(count)}), 1);
    // The import slot is given back, so the next dialog can import again.
    EXPECT_TRUE(WaitUntil([] { return BeginItemImport(); }));
    EndItemImport();
  }
}

// Read line by line from the text, the import stores what the text edit shows as typed: a
// no-break space is a space, a line separator breaks the line.
TEST_F(ItemImportWinTest, StoresThePastedTextAsShown) {
  AddCategory("点卡");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  Text(w.get())->setPlainText(QString::fromUtf8("A\u00A0B|1\u2028C|2"));
  Import(w.get());
  EXPECT_EQ(StoredFields(), (std::vector<Fields>{{"A B", "1", ""}, {"C", "2", ""}}));
}

// The box says what was stored: lines without visible card text are left out by number, an
// import that stores nothing is no success, and a line the marketplace cannot carry stores
// nothing at all and keeps the text for the seller to mend.
TEST_F(ItemImportWinTest, TheBoxSaysWhatWasStoredAndWhatWasRefused) {
  AddCategory("点卡");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  const struct {
    QString text;
    std::pair<String, String> box;
    std::vector<Fields> stored;  // all the card items in the store afterwards
  } cases[] = {
      {"A|1\n|\n\u200B\nB|2",
       {"提示", "操作成功！共导入2条卡密。\n\n第2、3行没有可见的卡密内容，未导入。"},
       {{"A", "1", ""}, {"B", "2", ""}}},
      {"\u200B|\u200B\n|",
       {"警告", "没有导入任何卡密：所填的内容中没有可见的卡密。\n\n第1、2行没有可见的卡密内容，未导入。"},
       {{"A", "1", ""}, {"B", "2", ""}}},
      {"C|3\n卡😀号|한국어\nD|¥5",
       {"警告", "以下卡密中有淘宝无法接收的字符：\n第2行：「😀」(U+1F600)、「한」(U+D55C)、「국」(U+AD6D)、"
                "「어」(U+C5B4)\n第3行：「¥」(U+00A5)\n\n淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。"
                "本次没有导入任何卡密：请删除或换掉这些字符后重新导入。"},
       {{"A", "1", ""}, {"B", "2", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    Text(w.get())->setPlainText(c.text);
    Import(w.get());
    EXPECT_EQ(LastBox(), c.box);
    EXPECT_EQ(StoredFields(), c.stored);
    // Kept unless something was stored.
    EXPECT_EQ(Text(w.get())->toPlainText().isEmpty(), c.box.first == "提示");
  }
  EXPECT_EQ(statusBar.Texts().back(), "卡密未导入。");
}

TEST_F(ItemImportWinTest, Screenshot) {
  AddCategory("点卡");
  AddCategory("激活码");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(1);
  Text(w.get())->setPlainText("卡号001|密码001\n卡号002|密码002|备注\nABCD-EFGH-IJKL");
  EXPECT_NE(SaveScreenshot(w.get(), "ItemImportWin"), "");
}

}  // namespace
