// The category editor and its template editor under a real display: the record a new category
// stores, refusals without a kind, editing a stored record, a failed save kept open, the list
// refreshed only after a save, and the templates with their placeholders and line breaks, and
// templates the marketplace cannot carry (no GBK code) refused where they are entered.
#include "app/categories/CgAddWin.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/categories/CgAddAdvWin.h"
#include "app/categories/CgListWin.h"
#include "tests/app/categories/CgWindowTest.h"
#include "tests/fakes/StoreFixture.h"
#include "widgetkit/Controls.h"
#include "widgetkit/MendMark.h"

namespace {

using Texts = std::vector<std::pair<String, String>>;

// Each test gets the store from StoreFixture. The boxes recorder, Rows, Exec, WaitUntil,
// WhenShown, TypeText and SaveScreenshot used below come from CgWindowTest.
class CgAddWinTest : public CgWindowTest<StoreFixture> {
 protected:
  // Shows a new editor and waits until it is exposed, so that mouse clicks land on drawn controls.
  // The caller owns the window. A non-null owner is passed to NewCgAddWin; the list-refresh tests
  // pass a CgListWin.
  std::unique_ptr<CgAddWin> Open(QWidget* owner = nullptr) {
    auto win = NewCgAddWin(owner);
    win->show();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    return win;
  }
  template <class T>
  static T* Control(QWidget* win, const char* name) {
    return FindControl<T>(win, name);
  }
  // Clicks the check box on its box, as a seller does.
  static void Tick(QWidget* win, const char* name) {
    auto* box = Control<CheckBox>(win, name);
    // The click lands 6 pixels in from the left edge and halfway down, on the box's indicator. The
    // box is toggled through mouse input, not through setChecked.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  // Clicks and waits until a save it started has been answered.
  static void Click(QWidget* win, const char* name) {
    QTest::mouseClick(Control<QPushButton>(win, name), Qt::LeftButton);
    // Only the category editor has Busy. For any other window, such as the template editor, the
    // click returns at once.
    if (auto* editor = qobject_cast<CgAddWin*>(win)) {
      EXPECT_TRUE(WaitUntil([editor] { return !editor->Busy(); }));
    }
  }
  // Reads the category list the store keeps, not the table.
  static std::vector<CgInfo> Stored() { return GetCategoryInstance()->GetLst(); }
  // Stores a category directly through the store, without the dialog, so a test can open it for
  // editing. Type defaults to 1 and Flg is 1. Add gives a false value when it succeeds, hence
  // EXPECT_FALSE.
  static CgInfo Record(const std::string& tpl, const std::string& ext, int type = 1) {
    CgInfo info;
    info.Name = "月卡";
    info.Type = type;
    info.Flg = 1;
    info.Tpl = tpl;
    info.Ext = ext;
    EXPECT_FALSE(GetCategoryInstance()->Add(info));
    return info;
  }
};

// Only index 0 of the kind is chosen, so the saved record has an empty name and type 1. Its flag
// is 1, because Flg starts checked, and it gets the default templates with all delivery options at
// zero. The notice is owned by the editor.
TEST_F(CgAddWinTest, ANewCategoryWithOnlyTheKindChosen) {
  auto win = Open();
  Control<DropDownBox>(win.get(), "type")->setCurrentIndex(0);
  Click(win.get(), "save");

  EXPECT_EQ(boxes.Texts(), (Texts{{"提示", "操作完成！"}}));
  EXPECT_EQ(boxes.Shown()[0].Owner, win.get());
  ASSERT_EQ(Stored().size(), 1u);
  // Reads the row straight from the table, to check the stored encoding and that both store
  // counters start at 0.
  const auto rows = Rows("SELECT name, type, flg, tpl, store_num, store_total_num, ext FROM category");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows[0][0].Get()), "");
  EXPECT_EQ(std::get<int64_t>(rows[0][1].Get()), 1);
  EXPECT_EQ(std::get<int64_t>(rows[0][2].Get()), 1);
  // The JSON keys come out in alphabetical order. The default delivery template begins with a
  // CRLF, which the template editor shows as a single line break.
  EXPECT_EQ(std::get<std::string>(rows[0][3].Get()),
            R"({"CardTpl":"卡：{数据1} 密：{数据2}","GoodsTpl":"\r\n{卡密内容}"})");
  EXPECT_EQ(std::get<int64_t>(rows[0][4].Get()), 0);
  EXPECT_EQ(std::get<int64_t>(rows[0][5].Get()), 0);
  // All four options are zero: no delivery box is ticked and the limit field was left empty.
  EXPECT_EQ(std::get<std::string>(rows[0][6].Get()),
            R"({"Email":0,"LimitNumber":0,"WW":0,"Web":0})");

  // The dialog stays open and keeps adding.
  EXPECT_TRUE(win->isVisible());
  // A second save with nothing changed adds another record rather than updating the first, so the
  // count goes from 1 to 2.
  Click(win.get(), "save");
  EXPECT_EQ(Stored().size(), 2u);
}

// Each value is set through input. Flg starts checked, so one tick stores 0. Index 1 of the kind
// maps to type 2. The ticked WW and Email store 1, and the typed limit "-3" is stored as -3, so a
// negative limit is accepted.
TEST_F(CgAddWinTest, EveryControlAsTheSellerSetsIt) {
  auto win = Open();
  TypeText(Control<LineEdit>(win.get(), "name"), "季卡");
  Tick(win.get(), "Flg");
  Control<DropDownBox>(win.get(), "type")->setCurrentIndex(1);
  Tick(win.get(), "WW");
  Tick(win.get(), "Email");
  QTest::keyClicks(Control<LineEdit>(win.get(), "limitNumber"), "-3");
  Click(win.get(), "save");

  ASSERT_EQ(Stored().size(), 1u);
  const CgInfo saved = Stored()[0];
  EXPECT_EQ(saved.Name, "季卡");
  EXPECT_EQ(saved.Flg, 0);
  EXPECT_EQ(saved.Type, 2);
  EXPECT_EQ(saved.Ext, R"({"Email":1,"LimitNumber":-3,"WW":1,"Web":0})");
}

// With nothing chosen in the drop-down (index -1), both save and "高级" are refused, each with its
// own warning, in click order. Nothing is stored.
TEST_F(CgAddWinTest, NoKindRefusesSaveAndTemplates) {
  auto win = Open();
  EXPECT_EQ(Control<DropDownBox>(win.get(), "type")->currentIndex(), -1);
  Click(win.get(), "save");
  // Armed before the click because the dialog appears during the click's handling. If it opens
  // anyway, the callback closes it so the test goes on, and *templates tells whether it ran.
  auto templates = WhenShown<CgAddAdvWin>([](CgAddAdvWin* dialog) { dialog->close(); });
  Click(win.get(), "advanced");
  EXPECT_FALSE(*templates);
  EXPECT_EQ(boxes.Texts(),
            (Texts{{"警告", "必须选择一个【类型】！"}, {"警告", "请先选择一个分类的类型！"}}));
  EXPECT_TRUE(Stored().empty());
}

// SetCgInfo switches the title to editing and fills every control from the record. Type 1 shows as
// index 0. GoodsTpl comes back as HeaderTpl and CardTpl as CardTpl.
TEST_F(CgAddWinTest, EditingShowsTheStoredRecord) {
  const CgInfo info = Record(R"({"CardTpl":"{数据3}","GoodsTpl":"头"})",
                             R"({"Email":2,"LimitNumber":4,"WW":1})");
  auto win = Open();
  win->SetCgInfo(info);

  EXPECT_EQ(win->windowTitle(), "编辑分类 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(Control<LineEdit>(win.get(), "name")->text(), "月卡");
  EXPECT_TRUE(Control<CheckBox>(win.get(), "Flg")->isChecked());
  EXPECT_EQ(Control<DropDownBox>(win.get(), "type")->currentIndex(), 0);
  EXPECT_TRUE(Control<CheckBox>(win.get(), "WW")->isChecked());
  EXPECT_FALSE(Control<CheckBox>(win.get(), "Web")->isChecked());
  // Email is stored as 2 and shows unchecked. Per these expectations only 1 ticks a box, and the
  // absent Web key leaves its box unchecked.
  EXPECT_FALSE(Control<CheckBox>(win.get(), "Email")->isChecked());
  EXPECT_EQ(Control<LineEdit>(win.get(), "limitNumber")->text(), "4");
  EXPECT_EQ(win->HeaderTpl(), "头");
  EXPECT_EQ(win->CardTpl(), "{数据3}");
  EXPECT_FALSE(SaveScreenshot(win.get(), "CgAddWin-edit").empty());

  Control<LineEdit>(win.get(), "name")->setText("季卡");
  Click(win.get(), "save");
  ASSERT_EQ(Stored().size(), 1u);
  // Still one record with the same Id, so saving an edited category updates it instead of adding
  // one, and the templates come through unchanged.
  EXPECT_EQ(Stored()[0].Id, info.Id);
  EXPECT_EQ(Stored()[0].Name, "季卡");
  EXPECT_EQ(Stored()[0].Tpl, R"({"CardTpl":"{数据3}","GoodsTpl":"头"})");
}

// A stored type of 0 shows as no selection, and saving is refused with the record left at 0.
// Choosing index 1 then saves type 2, the index plus one.
TEST_F(CgAddWinTest, EditingARecordWithoutKindRefusesUntilOneIsChosen) {
  const CgInfo info = Record("{}", "{}", 0);
  auto win = Open();
  win->SetCgInfo(info);
  EXPECT_EQ(Control<DropDownBox>(win.get(), "type")->currentIndex(), -1);
  Click(win.get(), "save");
  EXPECT_EQ(boxes.Texts(), (Texts{{"警告", "必须选择一个【类型】！"}}));
  EXPECT_EQ(Stored()[0].Type, 0);
  Control<DropDownBox>(win.get(), "type")->setCurrentIndex(1);
  Click(win.get(), "save");
  EXPECT_EQ(Stored()[0].Type, 2);
}

TEST_F(CgAddWinTest, AFailedSaveSaysSoKeepsWhatWasTypedAndRefreshesNothing) {
  const CgInfo info = Record("{}", "{}");
  // The trigger aborts every UPDATE on category, so saving the edited record fails.
  Exec("CREATE TRIGGER refuse BEFORE UPDATE ON category BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END");
  // Built before the editor, with the one stored record. It owns the editor, and the callback
  // refreshes it.
  CgListWin list(nullptr);
  auto win = Open(&list);
  win->SetCgListWinObject([&list] { list.FlushCgList(); });
  win->SetCgInfo(info);
  // Moves the cursor to the end without selecting, so the typed character is appended: "月卡" plus
  // "改".
  Control<LineEdit>(win.get(), "name")->end(false);
  TypeText(Control<LineEdit>(win.get(), "name"), "改");
  Click(win.get(), "save");

  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Title, "警告");
  // The text after the line break is the engine's text for the error code, not the trigger's own
  // message "refused".
  EXPECT_EQ(boxes.Shown()[0].Text, "操作失败！\nconstraint failed");
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(Control<LineEdit>(win.get(), "name")->text(), "月卡改");
  // The aborted update left the stored name as it was, while the field keeps what was typed.
  EXPECT_EQ(Stored()[0].Name, "月卡");

  // Not refreshed on closing: a category added meanwhile is not listed yet.
  CgInfo other;
  other.Type = 1;
  // A category added directly after the failed save. If closing ran the refresh callback, the list
  // would show 2 rows.
  ASSERT_FALSE(GetCategoryInstance()->Add(other));
  win->close();
  EXPECT_EQ(list.ListData().size(), 1u);
}

// The list is refreshed neither on save nor before it: it is still empty right after a successful
// save. Closing the editor then shows the new record.
TEST_F(CgAddWinTest, ASuccessfulSaveRefreshesTheListOnClosing) {
  CgListWin list(nullptr);
  auto win = Open(&list);
  win->SetCgListWinObject([&list] { list.FlushCgList(); });
  Control<DropDownBox>(win.get(), "type")->setCurrentIndex(0);
  Click(win.get(), "save");
  EXPECT_TRUE(list.ListData().empty());
  win->close();
  EXPECT_EQ(list.ListData().size(), 1u);
}

// A fixed 250 by 250 tool window. For each control the geometry is checked, and for buttons the
// text as well.
TEST_F(CgAddWinTest, LayoutAsGiven) {
  auto win = Open();
  EXPECT_EQ(win->windowTitle(), "添加分类 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(win->size(), QSize(250, 250));
  EXPECT_EQ(win->maximumSize(), QSize(250, 250));
  EXPECT_TRUE(win->windowFlags().testFlag(Qt::Tool));
  const std::vector<std::tuple<const char*, QRect, const char*>> controls{
      {"name", {100, 10, 140, 20}, ""},
      {"Flg", {100, 32, 140, 20}, "启用"},
      {"type", {100, 54, 140, 20}, ""},
      {"WW", {100, 76, 140, 20}, "使用旺旺发货"},
      {"Web", {100, 96, 140, 20}, "使用提卡网址发货"},
      {"Email", {100, 116, 140, 20}, "使用EMAIL发货"},
      {"limitNumber", {100, 138, 50, 20}, ""},
      {"advanced", {10, 182, 50, 25}, "高级"},
      {"save", {150, 182, 80, 25}, "新添/保存"}};
  for (const auto& [name, rect, text] : controls) {
    QWidget* control = Control<QWidget>(win.get(), name);
    EXPECT_EQ(control->geometry(), rect) << name;
    // Only controls that are buttons have their text compared, so the empty texts given for name,
    // type and limitNumber are never checked.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), text);
    }
  }
  EXPECT_TRUE(Control<CheckBox>(win.get(), "Flg")->isChecked());
  EXPECT_FALSE(Control<CheckBox>(win.get(), "WW")->isChecked());
  auto* type = Control<DropDownBox>(win.get(), "type");
  // Exactly two kinds. Index 0 is stored as type 1 and index 1 as type 2, as the tests above show.
  ASSERT_EQ(type->count(), 2);
  EXPECT_EQ(type->itemText(0), "卡密发货");
  EXPECT_EQ(type->itemText(1), "无卡发货");
  EXPECT_FALSE(SaveScreenshot(win.get(), "CgAddWin-add").empty());
}

// Reuses Open, Click and Record to reach the template editor through the category editor.
class CgAddAdvWinTest : public CgAddWinTest {
 protected:
  // Opens the template editor from the editor with the kind chosen and runs act on it.
  void WithTemplates(CgAddWin* editor, int kind, std::function<void(CgAddAdvWin*)> act) {
    Control<DropDownBox>(editor, "type")->setCurrentIndex(kind);
    auto ran = WhenShown<CgAddAdvWin>(std::move(act));
    Click(editor, "advanced");
    EXPECT_TRUE(*ran);
  }
};

// The card kind shows a 250 by 210 dialog with both text fields, the placeholder buttons and the
// default templates.
TEST_F(CgAddAdvWinTest, CardItemsShowBothTemplates) {
  auto win = Open();
  WithTemplates(win.get(), 0, [](CgAddAdvWin* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "分类高级属性 -- 墨鹬自动发货助手2014");
    EXPECT_EQ(dialog->size(), QSize(250, 210));
    EXPECT_EQ(dialog->minimumSize(), QSize(250, 210));
    EXPECT_EQ(FindControl<TextEdit>(dialog, "headerTpl")->geometry(), QRect(80, 10, 160, 60));
    EXPECT_EQ(FindControl<TextEdit>(dialog, "cardTpl")->geometry(), QRect(80, 75, 160, 60));
    EXPECT_EQ(FindControl<QPushButton>(dialog, "confirm")->geometry(), QRect(85, 140, 80, 30));
    EXPECT_EQ(FindControl<QPushButton>(dialog, "placeholder{数据3}")->geometry(),
              QRect(12, 140, 50, 20));
    // The default delivery template's CRLF shows as a single line break.
    EXPECT_EQ(FindControl<TextEdit>(dialog, "headerTpl")->toPlainText(), "\n{卡密内容}");
    EXPECT_EQ(FindControl<TextEdit>(dialog, "cardTpl")->toPlainText(), "卡：{数据1} 密：{数据2}");
    EXPECT_FALSE(SaveScreenshot(dialog, "CgAddAdvWin-cards").empty());
    dialog->close();
  });
}

// The fixed-text kind (index 1) shows a 145-pixel-high dialog with no card field or card
// placeholders, and "确定" moves up to y 75. Confirming hands back the new delivery template but
// keeps the record's card template, and both are saved.
TEST_F(CgAddAdvWinTest, FixedTextShowsOnlyTheDeliveryTemplateAndKeepsTheCardTemplate) {
  const CgInfo info = Record(R"({"CardTpl":"旧卡","GoodsTpl":"旧"})", "{}", 2);
  auto win = Open();
  win->SetCgInfo(info);
  WithTemplates(win.get(), 1, [](CgAddAdvWin* dialog) {
    EXPECT_EQ(dialog->size(), QSize(250, 145));
    EXPECT_EQ(dialog->findChild<TextEdit*>("cardTpl"), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("placeholder{数据1}"), nullptr);
    EXPECT_EQ(FindControl<QPushButton>(dialog, "confirm")->geometry(), QRect(85, 75, 80, 30));
    auto* header = FindControl<TextEdit>(dialog, "headerTpl");
    header->setPlainText("新的");
    EXPECT_FALSE(SaveScreenshot(dialog, "CgAddAdvWin-fixed").empty());
    QTest::mouseClick(FindControl<QPushButton>(dialog, "confirm"), Qt::LeftButton);
  });
  EXPECT_EQ(win->HeaderTpl(), "新的");
  EXPECT_EQ(win->CardTpl(), "旧卡");
  Click(win.get(), "save");
  EXPECT_EQ(Stored()[0].Tpl, R"({"CardTpl":"旧卡","GoodsTpl":"新的"})");
}

// Placeholders are appended at the end of the text wherever the cursor is. The goods placeholder
// goes into the delivery field and the data placeholders into the card field. Closing without "确定"
// hands nothing back; confirming hands back both fields.
TEST_F(CgAddAdvWinTest, PlaceholdersGoToTheEndAndOnlyConfirmHandsThemBack) {
  auto win = Open();
  WithTemplates(win.get(), 0, [](CgAddAdvWin* dialog) {
    auto* header = FindControl<TextEdit>(dialog, "headerTpl");
    auto* card = FindControl<TextEdit>(dialog, "cardTpl");
    header->setPlainText("开头");
    card->setPlainText("卡");
    // Both cursors are put at the start so that text placed at the end shows the buttons do not
    // insert at the cursor.
    header->moveCursor(QTextCursor::Start);
    card->moveCursor(QTextCursor::Start);
    QTest::mouseClick(FindControl<QPushButton>(dialog, "placeholderGoods"), Qt::LeftButton);
    for (const char* name : {"placeholder{数据1}", "placeholder{数据2}", "placeholder{数据3}"}) {
      QTest::mouseClick(FindControl<QPushButton>(dialog, name), Qt::LeftButton);
    }
    EXPECT_EQ(header->toPlainText(), "开头{卡密内容}");
    EXPECT_EQ(card->toPlainText(), "卡{数据1}{数据2}{数据3}");
    dialog->close();  // without "确定"
  });
  EXPECT_EQ(win->HeaderTpl(), kDefaultHeaderTpl);
  EXPECT_EQ(win->CardTpl(), kDefaultCardTpl);

  WithTemplates(win.get(), 0, [](CgAddAdvWin* dialog) {
    QTest::mouseClick(FindControl<QPushButton>(dialog, "placeholder{数据3}"), Qt::LeftButton);
    QTest::mouseClick(FindControl<QPushButton>(dialog, "confirm"), Qt::LeftButton);
  });
  EXPECT_EQ(win->HeaderTpl(), kDefaultHeaderTpl);
  // Only the card template changed: {数据3} is appended to the default, and the delivery template
  // stays at its default.
  EXPECT_EQ(win->CardTpl(), "卡：{数据1} 密：{数据2}{数据3}");
}

// The stored delivery template uses CRLF and the card template a bare LF. Confirming them
// untouched returns both exactly. After a typed Return, every break in the delivery template, old
// and new, is handed back as CRLF, while the untouched card template keeps its bare LF.
TEST_F(CgAddAdvWinTest, TypedLineBreaksAreStoredAsTheDeliveryWritesThem) {
  const CgInfo info = Record(R"({"CardTpl":"a\nb","GoodsTpl":"第一行\r\n第二行"})", "{}");
  auto win = Open();
  win->SetCgInfo(info);
  // Shown and confirmed untouched: both stay exactly as stored.
  WithTemplates(win.get(), 0, [](CgAddAdvWin* dialog) {
    auto* header = FindControl<TextEdit>(dialog, "headerTpl");
    // The CRLF counts as one line break: two blocks, with no extra empty line for the carriage
    // return.
    EXPECT_EQ(header->document()->blockCount(), 2);
    EXPECT_EQ(header->toPlainText(), "第一行\n第二行");
    QTest::mouseClick(FindControl<QPushButton>(dialog, "confirm"), Qt::LeftButton);
  });
  EXPECT_EQ(win->HeaderTpl(), "第一行\r\n第二行");
  EXPECT_EQ(win->CardTpl(), "a\nb");

  WithTemplates(win.get(), 0, [](CgAddAdvWin* dialog) {
    auto* header = FindControl<TextEdit>(dialog, "headerTpl");
    header->moveCursor(QTextCursor::End);
    QTest::keyClick(header, Qt::Key_Return);
    TypeText(header, "三");
    QTest::mouseClick(FindControl<QPushButton>(dialog, "confirm"), Qt::LeftButton);
  });
  EXPECT_EQ(win->HeaderTpl(), "第一行\r\n第二行\r\n三");
  Click(win.get(), "save");
  EXPECT_EQ(Stored()[0].Tpl, R"({"CardTpl":"a\nb","GoodsTpl":"第一行\r\n第二行\r\n三"})");
}

// The templates as the seller types them, "确定" clicked where X shows it: a character the
// marketplace cannot carry is named in a warning, the template editor stays open and the
// editor keeps its templates; the texts it can carry are handed back.
TEST_F(CgAddAdvWinTest, TemplatesTheMarketplaceCannotCarryAreRefused) {
  // These checks use real input through the X display instead of QTest events, so without it the
  // test is skipped.
  if (!RealInputAvailable()) GTEST_SKIP() << "real input needs an X display with xdotool";
  // The closing sentence shared by every refusal below.
  const String lost = "\n\n淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。请删除或换成其它字符后再保存。";
  // Each case gives the kind, the two field texts and the expected warning. The card text is
  // unused for kind 1, and an empty warning means the texts are accepted.
  const struct {
    int kind;
    QString header, card;
    String warning;  // "" when handed back
  } cases[] = {
      {0, "发货：{卡密内容}😀", "卡：{数据1}", "发货内容中有淘宝无法接收的字符：「😀」(U+1F600)" + lost},
      {0, "{卡密内容}", "卡：{数据1} 한 ¥", "卡密内容中有淘宝无法接收的字符：「한」(U+D55C)、「¥」(U+00A5)" + lost},
      {1, "固定内容：兑换码 ABC ¥", "", "发货内容中有淘宝无法接收的字符：「¥」(U+00A5)" + lost},
      {0, "😀{卡密内容}", "한{数据1}",
       "发货内容中有淘宝无法接收的字符：「😀」(U+1F600)\n卡密内容中有淘宝无法接收的字符：「한」(U+D55C)" +
           lost},
      {0, "€5 “谢谢”\n{卡密内容}", "卡：{数据1} ‘密’：{数据2}", ""},
      {1, "固定内容 ￥30", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.toStdString());
    auto win = Open();
    // One fixture runs every case, so the recorded boxes are cleared before each.
    boxes.Clear();
    bool stayedOpen = false;
    WithTemplates(win.get(), c.kind, [&](CgAddAdvWin* dialog) {
      FindControl<TextEdit>(dialog, "headerTpl")->setPlainText(c.header);
      // Only the card kind has a card field; the fixed kind has none.
      if (c.kind == 0) FindControl<TextEdit>(dialog, "cardTpl")->setPlainText(c.card);
      EXPECT_TRUE(RealClick(FindControl<QPushButton>(dialog, "confirm")));
      // Whether the dialog is still visible right after the real click tells a refusal from an
      // accept. It is then closed so that WithTemplates can return.
      stayedOpen = dialog->isVisible();
      if (stayedOpen) dialog->close();
    });
    if (c.warning.empty()) {
      EXPECT_FALSE(stayedOpen);
      EXPECT_TRUE(boxes.Texts().empty());
      // An accepted delivery template comes back with each LF turned into CRLF, as in the
      // line-break test.
      EXPECT_EQ(win->HeaderTpl(), FromQString(c.header).MatchReplace("\n", "\r\n"));
      continue;
    }
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(boxes.Texts(), (Texts{{"警告", c.warning}}));
    // A refusal hands back neither field, not even one without a bad character, so the editor
    // keeps its defaults.
    EXPECT_EQ(win->HeaderTpl(), kDefaultHeaderTpl);
    EXPECT_EQ(win->CardTpl(), kDefaultCardTpl);
  }
}

// A category stored with templates the marketplace cannot carry (before the check existed, or
// by another program): "高级" shows tinted with a tool tip that names both templates at once,
// the template editor tints each such field and names its characters, and the marks go as the
// seller mends the texts by hand.
TEST_F(CgAddAdvWinTest, StoredTemplatesTheMarketplaceCannotCarryAreMarkedUntilMended) {
  if (!RealInputAvailable()) GTEST_SKIP() << "real input needs an X display with xdotool";
  // Both stored templates hold characters the marketplace cannot carry, so both are marked.
  const CgInfo info = Record(R"({"CardTpl":"卡：{数据1}한","GoodsTpl":"😀{卡密内容}"})", "{}");
  auto win = Open();
  win->activateWindow();  // as opened from the menu: Qt shows tool tips in the active window
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  win->SetCgInfo(info);
  auto* advanced = Control<QPushButton>(win.get(), "advanced");
  // A field's page is the tint itself; a button's face is shaded from it, so its red stands out.
  auto tinted = [](QWidget* window, QWidget* control, const std::string& shot) {
    // Maps the control's corner into the window's coordinates, because the area is measured on the
    // window's picture.
    const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
    const bool face = qobject_cast<QPushButton*>(control) != nullptr;
    return ShareOnScreen(window, area.adjusted(3, 3, -3, -3), [face](QColor c) {
      return face ? c.red() - c.green() >= 8 : c == MendTint();
    }, shot);
  };
  const std::string named =
      "发货内容中有淘宝无法接收的字符：「😀」(U+1F600)\n卡密内容中有淘宝无法接收的字符：「한」(U+D55C)";
  // Only the button leading to the bad templates is tinted: "高级" is over 30 percent tinted and the
  // save button not at all.
  EXPECT_GT(tinted(win.get(), advanced, "CgAddWin-marked"), 0.3);
  EXPECT_EQ(tinted(win.get(), Control<QPushButton>(win.get(), "save"), "CgAddWin-marked"), 0.0);
  // Moves the real pointer over the button so that its tool tip appears for ShownToolTip.
  ASSERT_TRUE(RealPoint(advanced));
  // The tool tip names both templates' characters, then ends with a sentence of its own, different
  // from the refusal's tail.
  EXPECT_EQ(ShownToolTip(),
            named + "\n淘宝的发货单不能传送这些字符，这个分类的订单会发货失败。请在“高级”中修改。");
  // A fixed-text category delivers no card template: only the delivery template is named.
  Control<DropDownBox>(win.get(), "type")->setCurrentIndex(1);
  EXPECT_EQ(FromQString(advanced->toolTip()).find("卡密内容"), std::string::npos);
  EXPECT_NE(FromQString(advanced->toolTip()).find("发货内容"), std::string::npos);
  // Back to the card kind before opening the template editor, so that the card field is there.
  Control<DropDownBox>(win.get(), "type")->setCurrentIndex(0);

  // Armed before the real click on "高级", which opens the dialog.
  auto ran = WhenShown<CgAddAdvWin>([&](CgAddAdvWin* dialog) {
    auto* header = FindControl<TextEdit>(dialog, "headerTpl");
    auto* card = FindControl<TextEdit>(dialog, "cardTpl");
    EXPECT_GT(tinted(dialog, header, "CgAddAdvWin-marked"), 0.5);
    EXPECT_GT(tinted(dialog, card, "CgAddAdvWin-marked"), 0.5);
    ASSERT_TRUE(RealPoint(card));
    // Each field's tool tip names only its own characters.
    EXPECT_EQ(ShownToolTip(), "卡密内容中有淘宝无法接收的字符：「한」(U+D55C)\n"
                              "淘宝的发货单不能传送这些字符，请删除或换成其它字符。");
    // The seller mends the card template; its mark goes at once, the other stays.
    ASSERT_TRUE(RealClick(card));
    ASSERT_TRUE(RealKeys("ctrl+a BackSpace"));
    ASSERT_TRUE(RealType("card {}"));
    // The tint and tip go as soon as the card text no longer holds the character, with no confirm
    // needed. The delivery field stays marked until it is mended too.
    EXPECT_TRUE(WaitUntil([card] { return card->toolTip().isEmpty(); }));
    EXPECT_EQ(tinted(dialog, card, "CgAddAdvWin-card-mended"), 0.0);
    EXPECT_GT(tinted(dialog, header, "CgAddAdvWin-card-mended"), 0.5);
    ASSERT_TRUE(RealClick(header));
    ASSERT_TRUE(RealKeys("ctrl+a BackSpace"));
    ASSERT_TRUE(RealType("ok"));
    EXPECT_TRUE(WaitUntil([header] { return header->toolTip().isEmpty(); }));
    ASSERT_TRUE(RealClick(FindControl<QPushButton>(dialog, "confirm")));
  });
  ASSERT_TRUE(RealClick(advanced));
  // Waits until the callback has run and no modal widget is left, meaning the template editor has
  // closed.
  EXPECT_TRUE(WaitUntil([&] { return *ran && !QApplication::activeModalWidget(); }));
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(win->HeaderTpl(), "ok");
  EXPECT_EQ(win->CardTpl(), "card {}");
  // Once the mended templates are handed back, the mark and tip on "高级" are gone.
  EXPECT_TRUE(advanced->toolTip().isEmpty());
  EXPECT_EQ(tinted(win.get(), advanced, "CgAddWin-mended"), 0.0);
}

// A category stored with a template the marketplace cannot carry is not saved again so.
TEST_F(CgAddWinTest, AStoredTemplateTheMarketplaceCannotCarryIsRefusedOnSave) {
  // The bad templates come only from the stored record; the template editor is never opened.
  // Saving still checks them, refuses with a warning naming the character, and the new name is not
  // stored.
  const CgInfo info = Record(R"({"CardTpl":"卡：{数据1}😀","GoodsTpl":"{卡密内容}"})", "{}");
  auto win = Open();
  win->SetCgInfo(info);
  Control<LineEdit>(win.get(), "name")->setText("新名");
  Click(win.get(), "save");
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0].first, "警告");
  EXPECT_NE(boxes.Texts()[0].second.find("卡密内容中有淘宝无法接收的字符：「😀」(U+1F600)"),
            std::string::npos);
  EXPECT_EQ(Stored()[0].Name, "月卡");
}

}  // namespace
