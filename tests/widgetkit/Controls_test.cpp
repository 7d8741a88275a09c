#include <QAbstractItemView>
#include <QDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/Controls.h"

namespace {
const char* const kTextFace = "微软雅黑";

class ControlsTest : public WindowTest {
 protected:
  QDialog dialog;
};

TEST_F(ControlsTest, EachControlTakesItsGeometryAndText) {
  struct Case {
    QWidget* control;
    QRect geometry;
    QString text;
  };
  const Case cases[] = {
      {NewButton(&dialog, "保存", 80, 22, 10, 20), {10, 20, 80, 22}, "保存"},
      {NewCheckBox(&dialog, "启用", 100, 20, 5, 50), {5, 50, 100, 20}, "启用"},
      {NewDropDownBox(&dialog, "", 120, 24, 30, 80), {30, 80, 120, 24}, ""},
      {NewGroupBox(&dialog, "分组", 200, 100, 0, 110), {0, 110, 200, 100}, "分组"},
      {NewLabel(&dialog, "名称：", 60, 20, 7, 220), {7, 220, 60, 20}, "名称："},
      {NewLineEdit(&dialog, "卡号", 150, 22, 70, 220), {70, 220, 150, 22}, "卡号"},
      {NewTextEdit(&dialog, "第一行\n第二行", 200, 80, 3, 250), {3, 250, 200, 80},
       "第一行\n第二行"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->metaObject()->className());
    EXPECT_EQ(c.control->parentWidget(), &dialog);
    EXPECT_EQ(c.control->geometry(), c.geometry);
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(c.control)) text = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(c.control)) text = g->title();
    if (auto* l = qobject_cast<QLabel*>(c.control)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(c.control)) text = e->text();
    if (auto* t = qobject_cast<QPlainTextEdit*>(c.control)) text = t->toPlainText();
    if (auto* d = qobject_cast<QComboBox*>(c.control)) text = d->currentText();
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(ControlsTest, TextControlsUseTheNinePointFaceOthersTheDefault) {
  QWidget* textControls[] = {NewLabel(&dialog, "标签 Label", 80, 20, 0, 0),
                             NewLineEdit(&dialog, "编辑", 80, 20, 0, 30),
                             NewTextEdit(&dialog, "多行", 80, 40, 0, 60)};
  for (QWidget* control : textControls) {
    SCOPED_TRACE(control->metaObject()->className());
    const QFont font = control->font();
    EXPECT_EQ(font.family(), kTextFace);
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_FALSE(font.bold() || font.italic() || font.underline());
    // The requested face resolves to the installed CJK font, Latin letters included.
    EXPECT_EQ(QFontInfo(font).family(), "WenQuanYi Micro Hei");
  }
  QWidget* defaultControls[] = {NewButton(&dialog, "按钮", 80, 22, 100, 0),
                                NewCheckBox(&dialog, "选择", 80, 22, 100, 30),
                                NewDropDownBox(&dialog, "", 80, 22, 100, 60),
                                NewGroupBox(&dialog, "组", 80, 60, 100, 90)};
  for (QWidget* control : defaultControls) {
    SCOPED_TRACE(control->metaObject()->className());
    EXPECT_EQ(control->font(), QApplication::font(control));
    EXPECT_NE(control->font().family(), kTextFace);
  }
}

TEST_F(ControlsTest, LabelShowsMarkupAsPlainText) {
  Label* label = NewLabel(&dialog, "<b>粗体</b>", 120, 20, 0, 0);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "<b>粗体</b>");
}

TEST_F(ControlsTest, ALayoutCannotResizeAFixedButton) {
  Button* button = NewButton(&dialog, "确定", 80, 22, 0, 0);
  auto* layout = new QHBoxLayout(&dialog);
  layout->addWidget(button);
  dialog.resize(400, 300);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(button->size(), QSize(80, 22));
  dialog.resize(40, 10);
  QCoreApplication::processEvents();
  EXPECT_EQ(button->size(), QSize(80, 22));
}

TEST_F(ControlsTest, DropDownStartsWithNothingChosenAndChoosingTheSecondGivesOne) {
  DropDownBox* box = NewDropDownBox(&dialog, "不显示", 120, 24, 10, 10);
  box->setObjectName("type");
  box->AddItem("卡密");
  box->AddItem("固定文本");
  box->AddItem("其他");
  EXPECT_EQ(box->count(), 3);
  EXPECT_EQ(box->Model()->ItemCount(), 3);
  EXPECT_EQ(box->Model()->Value(1), "固定文本");
  EXPECT_EQ(box->currentIndex(), -1);
  EXPECT_EQ(box->currentText(), "");
  for (int i = 0; i < box->count(); ++i) EXPECT_NE(box->itemText(i), "不显示");

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QSignalSpy chosen(box, &QComboBox::activated);
  box->showPopup();
  QAbstractItemView* list = box->view();
  ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }));
  const QModelIndex second = list->model()->index(1, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
  ASSERT_TRUE(WaitUntil([&] { return chosen.count() == 1; }));
  EXPECT_EQ(box->currentIndex(), 1);
  EXPECT_EQ(box->currentText(), "固定文本");
  // Adding more keeps the choice.
  box->AddItem("第四");
  EXPECT_EQ(box->currentIndex(), 1);
}

TEST_F(ControlsTest, EnterInALineEditPressesNoButton) {
  LineEdit* edit = NewLineEdit(&dialog, "", 120, 22, 10, 10);
  Button* save = NewButton(&dialog, "保存", 80, 22, 10, 40);
  Button* cancel = NewButton(&dialog, "取消", 80, 22, 100, 40);
  QSignalSpy saved(save, &QPushButton::clicked);
  QSignalSpy cancelled(cancel, &QPushButton::clicked);
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // A button that had the focus does not become the default either.
  save->setFocus();
  edit->setFocus();
  QTest::keyClicks(edit, "card-1");
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Enter);
  QCoreApplication::processEvents();
  EXPECT_EQ(saved.count(), 0);
  EXPECT_EQ(cancelled.count(), 0);
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(save->isDefault() || save->autoDefault());
}

// A label laid over a button made before it (as the service dialog's account label lies over
// "注销") lets a real click through to the button, as a Win32 static control does.
TEST_F(ControlsTest, ALabelOverAButtonLetsARealClickThroughToIt) {
  dialog.resize(300, 100);
  Button* button = NewButton(&dialog, "注销", 40, 22, 200, 40);
  NewLabel(&dialog, "无", 150, 20, 90, 40);
  QSignalSpy clicked(button, &QPushButton::clicked);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(CoveredControls(&dialog), std::vector<std::string>{});
  if (!RealInputAvailable()) GTEST_SKIP() << "no X display for real input";
  RealClick(button->mapToGlobal(button->rect().center()));
  EXPECT_TRUE(WaitUntil([&] { return clicked.count() == 1; }));
}

// A drop-down of names far longer than the screen is wide, near the screen's right edge, opened
// by a real click: the list that X shows lies within the screen, as wide as it at most.
TEST_F(ControlsTest, ADropDownOfLongNamesOpensNoWiderThanTheScreen) {
  if (!RealInputAvailable()) GTEST_SKIP() << "no X display for real input";
  DropDownBox* box = NewDropDownBox(&dialog, "", 120, 24, 10, 10);
  const QString longName = QString::fromUtf8("游戏点卡面值一百元全国通用自动发货").repeated(8);
  for (int i = 0; i < 3; ++i) box->AddItem(FromQString(longName + QString::number(i)));
  dialog.move(1100, 500);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(RealClick(box));
  QWidget* popup = box->view()->window();
  ASSERT_TRUE(WaitUntil([&] { return popup->isVisible() && popup->windowHandle(); }));
  const QRect screen = box->screen()->geometry();
  const std::string id = std::to_string(popup->windowHandle()->winId());
  QRect shown;
  EXPECT_TRUE(WaitUntil(
      [&] {
        shown = XWindowPlace(id);
        return !shown.isEmpty() && screen.contains(shown);
      },
      std::chrono::seconds(10)))
      << "the list at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
      << shown.height() << " on a screen " << screen.width() << " wide";
  SaveScreenshot(popup, "dropdown_long_names");
  RealKeys("Escape");
}

}  // namespace
