// The card-item editor as a seller uses it: adding (twice is two card items), the missing
// category, editing, the save from a stale copy that a delivery marked meanwhile, returning a
// delivered card item to stock, failed saves that keep what was typed, and a card item
// without card text refused by the seller's own clicks and keys.
#include "app/items/ItemAddWin.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <string>

#include "app/items/ItemAddCheck.h"
#include "tests/app/StoreWindowTest.h"
#include "widgetkit/Controls.h"

namespace {

class ItemAddWinTest : public StoreWindowTest {
 protected:
  std::unique_ptr<ItemAddWin> Open() {
    auto window = NewItemAddWin(&owner);
    window->show();
    return window;
  }
  static QLineEdit* Edit(ItemAddWin* w, const char* key) { return FindControl<QLineEdit>(w, key); }
  static DropDownBox* Categories(ItemAddWin* w) { return FindControl<DropDownBox>(w, "cg"); }
  static void Type(ItemAddWin* w, const char* key, const QString& text) {
    // As typed (Qt Test types ASCII keys only).
    Edit(w, key)->clear();
    Edit(w, key)->insert(text);
  }
  // Waits until the editor has read its item or stored its last save.
  static void Idle(ItemAddWin* w) {
    EXPECT_TRUE(WaitUntil([w] { return !w->Busy(); }, std::chrono::seconds(20)));
  }
  static void Save(ItemAddWin* w) {
    Idle(w);
    QTest::mouseClick(FindControl<Button>(w, "save"), Qt::LeftButton);
    Idle(w);
  }
  ItemInfo Stored(int32_t id) { return *GetItemInstance().GetById(id); }
  std::pair<String, String> LastBox() {
    auto texts = boxes.Texts();
    return texts.empty() ? std::pair<String, String>() : texts.back();
  }
};

TEST_F(ItemAddWinTest, LayoutFollowsTheFormTable) {
  AddCategory("点卡");
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "添加卡密 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(w->size(), QSize(250, 200));
  EXPECT_EQ(Categories(w.get())->geometry(), QRect(100, 10, 140, 20));
  EXPECT_EQ(Categories(w.get())->currentIndex(), -1);
  const char* keys[] = {"data1", "data2", "data3", "sendOrderId"};
  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(Edit(w.get(), keys[row - 1])->geometry(), QRect(100, 10 + 22 * row, 140, 20));
  }
  EXPECT_EQ(FindControl<Button>(w.get(), "save")->geometry(), QRect(85, 142, 80, 25));
  EXPECT_TRUE(w->windowFlags() & Qt::Tool);
}

TEST_F(ItemAddWinTest, AddingTwiceMakesTwoCardItems) {
  const int32_t cg = AddCategory("点卡");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  Type(w.get(), "data1", "卡号1");
  Type(w.get(), "data2", " 密码 ");
  Save(w.get());
  EXPECT_EQ(LastBox(), std::make_pair(String("提示"), String("操作完成！")));
  Save(w.get());
  ASSERT_EQ(Count("SELECT COUNT(*) FROM `items`"), 2);
  EXPECT_EQ(Stored(2).Data1, "卡号1");
  EXPECT_EQ(Stored(2).Data2, " 密码 ");  // as typed
  EXPECT_EQ(Stored(2).CgId, cg);
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreNum, 2);
}

TEST_F(ItemAddWinTest, NoCategoryIsRefusedAndNothingStored) {
  AddCategory("点卡");
  auto w = Open();
  Type(w.get(), "data1", "x");
  Save(w.get());
  EXPECT_EQ(LastBox(), std::make_pair(String("警告"), String("必须选择一个【所属分类】！")));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 0);
}

struct TypedCase {
  const char* name;
  std::string data1, data2, data3;  // typed by real keys; "" types nothing
  bool stored;
};

class ItemAddWinTypedTest : public ItemAddWinTest,
                            public testing::WithParamInterface<TypedCase> {};

// The seller picks the category, types into the card fields and clicks "新添/保存" by real
// input: a card item with no card text (nothing typed, only blanks) is refused with a warning
// and nothing is stored; any card text is stored as typed.
TEST_P(ItemAddWinTypedTest, WithoutCardTextNothingIsStored) {
  if (!RealInputAvailable()) GTEST_SKIP() << "real input needs an X display with xdotool";
  const TypedCase& c = GetParam();
  AddCategory("点卡");
  auto w = Open();
  Idle(w.get());
  ASSERT_TRUE(RealClick(Categories(w.get())));
  ASSERT_TRUE(WaitUntil([&] { return Categories(w.get())->view()->isVisible(); }));
  ASSERT_TRUE(RealKeys("Home Return"));
  ASSERT_TRUE(WaitUntil([&] { return Categories(w.get())->currentIndex() == 0; }));
  const std::pair<const char*, std::string> typed[] = {
      {"data1", c.data1}, {"data2", c.data2}, {"data3", c.data3}};
  for (const auto& [key, text] : typed) {
    if (text.empty()) continue;
    ASSERT_TRUE(RealClick(Edit(w.get(), key)));
    ASSERT_TRUE(RealType(text));
    ASSERT_TRUE(WaitUntil([&] { return Edit(w.get(), key)->text() == QString::fromStdString(text); }));
  }
  ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "save")));
  Idle(w.get());
  if (!c.stored) {
    EXPECT_EQ(LastBox(), std::make_pair(String("警告"), String(kEmptyCardItemText)));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 0);
    EXPECT_EQ(Count("SELECT `store_num` FROM `category`"), 0);
    return;
  }
  EXPECT_EQ(LastBox(), std::make_pair(String("提示"), String("操作完成！")));
  ASSERT_EQ(Count("SELECT COUNT(*) FROM `items`"), 1);
  EXPECT_EQ(Stored(1).Data1, c.data1);
  EXPECT_EQ(Stored(1).Data2, c.data2);
  EXPECT_EQ(Stored(1).Data3, c.data3);
}

INSTANTIATE_TEST_SUITE_P(Typed, ItemAddWinTypedTest,
                         testing::Values(TypedCase{"NothingTyped", "", "", "", false},
                                         TypedCase{"OnlyBlanks", "  ", " ", " ", false},
                                         TypedCase{"APasswordAlone", "", "PASS-9", "", true},
                                         TypedCase{"BlanksAroundACard", " ", "", "C-1 ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Card text pasted into the fields, "新添/保存" clicked where X shows it: zero-width characters
// alone are no card text, and characters the marketplace cannot carry are named; nothing is
// stored and the form keeps what was pasted. The edit of a stored item is checked alike.
TEST_F(ItemAddWinTest, CardTextTheMarketplaceCannotCarryOrThatLooksEmptyIsRefused) {
  if (!RealInputAvailable()) GTEST_SKIP() << "real input needs an X display with xdotool";
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 1);
  const String lost = "\n\n淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。请删除或换成其它字符后再保存。";
  const struct {
    bool edit;
    QString data1, data2;
    String warning;
  } cases[] = {
      {false, "\u200B", "\u200B\u2060", kEmptyCardItemText},
      {false, "卡😀号", "한국어",
       "卡密内容（卡号、密码、其它）中有淘宝无法接收的字符：「😀」(U+1F600)、「한」(U+D55C)、「국」(U+AD6D)、「어」(U+C5B4)" + lost},
      {true, "CARD", "¥30", "卡密内容（卡号、密码、其它）中有淘宝无法接收的字符：「¥」(U+00A5)" + lost},
      {true, "\uFEFF", "", kEmptyCardItemText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data1.toStdString());
    auto w = Open();
    if (c.edit) w->SetItemInfo(Stored(1));
    Idle(w.get());
    Categories(w.get())->setCurrentIndex(0);
    Type(w.get(), "data1", c.data1);
    Type(w.get(), "data2", c.data2);
    ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "save")));
    Idle(w.get());
    EXPECT_EQ(LastBox(), std::make_pair(String("警告"), c.warning));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 1);
    EXPECT_EQ(Stored(1).Data1, "card1");
    EXPECT_EQ(Edit(w.get(), "data1")->text(), c.data1);
  }
}

TEST_F(ItemAddWinTest, EditingAnItemOfADeletedCategoryNeedsACategory) {
  const int32_t gone = AddCategory("旧");
  const int32_t kept = AddCategory("新");
  AddItems(gone, 1);
  ASSERT_FALSE(GetCategoryInstance()->Del(gone));
  auto w = Open();
  w->SetItemInfo(Stored(1));
  EXPECT_EQ(w->windowTitle(), "编辑卡密 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(Categories(w.get())->currentIndex(), -1);
  EXPECT_EQ(Edit(w.get(), "data1")->text(), "card1");
  Save(w.get());
  EXPECT_EQ(LastBox().second, "必须选择一个【所属分类】！");
  Categories(w.get())->setCurrentIndex(0);
  Save(w.get());
  EXPECT_EQ(LastBox().second, "操作完成！");
  EXPECT_EQ(Stored(1).CgId, kept);
}

TEST_F(ItemAddWinTest, AStaleCopyNeverClearsTheMarkOfADelivery) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 2);
  auto w = Open();
  w->SetItemInfo(Stored(1));  // loaded unsent
  Idle(w.get());
  ItemInfo delivered = Stored(1);
  delivered.SendOrderId = "已发货：订单号：555";
  ASSERT_FALSE(GetItemInstance().MarkSent(delivered, false));  // a delivery meanwhile

  Type(w.get(), "data1", "edited");
  Save(w.get());
  EXPECT_EQ(LastBox().first, "警告");
  EXPECT_NE(LastBox().second.find(ItemSentMeanwhileText(1)), std::string::npos) << LastBox().second;
  EXPECT_EQ(Stored(1).SendOrderId, "已发货：订单号：555");
  EXPECT_EQ(Stored(1).Data1, "card1");
  EXPECT_EQ(Edit(w.get(), "data1")->text(), "edited");  // what was typed is kept
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreNum, 1);
}

TEST_F(ItemAddWinTest, ClearingTheOrderFieldReturnsTheItemToStock) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 3);
  ItemInfo delivered = Stored(2);
  delivered.SendOrderId = "已发货：订单号：777";
  ASSERT_FALSE(GetItemInstance().MarkSent(delivered, false));
  ASSERT_EQ(GetCategoryInstance()->GetById(cg)->StoreNum, 2);

  auto w = Open();
  w->SetItemInfo(Stored(2));
  Idle(w.get());
  EXPECT_EQ(Edit(w.get(), "sendOrderId")->text(), "已发货：订单号：777");
  Edit(w.get(), "sendOrderId")->clear();
  Save(w.get());
  EXPECT_EQ(LastBox(), std::make_pair(String("提示"), String("操作完成！")));
  EXPECT_EQ(Stored(2).SendOrderId, "");
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreNum, 3);
  EXPECT_EQ(Count("SELECT `store_num` FROM `category` WHERE `id` = ?", {cg}), 3);

  // The next save from this window is checked against what it stored just now.
  Type(w.get(), "data3", "again");
  Save(w.get());
  EXPECT_EQ(LastBox().second, "操作完成！");
  EXPECT_EQ(Stored(2).Data3, "again");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 3);
}

TEST_F(ItemAddWinTest, AFailedAddSaysSoAndKeepsTheForm) {
  AddCategory("点卡");
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON `items` BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto w = Open();
  Categories(w.get())->setCurrentIndex(0);
  Type(w.get(), "data1", "keep me");
  Save(w.get());
  EXPECT_EQ(LastBox().first, "警告");
  EXPECT_EQ(LastBox().second.rfind("操作失败！", 0), 0u) << LastBox().second;
  EXPECT_EQ(Edit(w.get(), "data1")->text(), "keep me");
  EXPECT_EQ(Categories(w.get())->currentIndex(), 0);
}

TEST_F(ItemAddWinTest, AFailedUpdateSaysSo) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 1);
  auto w = Open();
  w->SetItemInfo(Stored(1));
  Idle(w.get());
  Exec("DELETE FROM `items`");
  Type(w.get(), "data1", "lost?");
  Save(w.get());
  EXPECT_EQ(LastBox().first, "警告");
  EXPECT_EQ(Edit(w.get(), "data1")->text(), "lost?");
}

TEST_F(ItemAddWinTest, Screenshot) {
  AddCategory("点卡");
  AddCategory("激活码");
  const int32_t cg = AddCategory("游戏点卡");
  AddItems(cg, 1);
  ItemInfo item = *GetItemInstance().GetById(1);
  item.SendOrderId = "已发货：订单号：2014021812345";
  ASSERT_FALSE(GetItemInstance().MarkSent(item, false));
  auto w = Open();
  w->SetItemInfo(item);
  Idle(w.get());
  EXPECT_NE(SaveScreenshot(w.get(), "ItemAddWin"), "");
}

}  // namespace
