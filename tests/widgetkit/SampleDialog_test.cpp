// A dialog laid out as the management dialogs are, with every control and a filled table, to
// look at: Chinese text readable, no clipped labels, the "ID" column invisible.
#include <QDialog>
#include <QFontMetrics>

#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Table.h"
#include "widgetkit/WindowToolkit.h"

namespace {
class SampleDialogTest : public WindowTest {};

TEST_F(SampleDialogTest, EveryControlAndAFilledTable) {
  QDialog dialog;
  dialog.setWindowTitle("卡密管理");
  dialog.resize(560, 470);
  GroupBox* group = NewGroupBox(&dialog, "卡密信息", 540, 150, 10, 5);
  Label* nameLabel = NewLabel(group, "所属分类：", 70, 22, 10, 25);
  DropDownBox* category = NewDropDownBox(group, "", 150, 22, 85, 25);
  for (const char* name : {"QQ会员月卡", "游戏点卡 100元", "激活码（专业版）"}) category->AddItem(name);
  category->setCurrentIndex(1);
  Label* cardLabel = NewLabel(group, "卡号：", 70, 22, 10, 55);
  LineEdit* card = NewLineEdit(group, "CARD-2014-000123", 150, 22, 85, 55);
  Label* memoLabel = NewLabel(group, "备注：", 70, 22, 250, 25);
  TextEdit* memo = NewTextEdit(group, "第一行：发货说明\n第二行：Enter 不会保存", 270, 60, 255, 50);
  CheckBox* notify = NewCheckBox(group, "库存不足时邮件提醒", 180, 22, 10, 85);
  notify->setChecked(true);
  Button* save = NewButton(group, "保存", 80, 25, 350, 115);
  Button* cancel = NewButton(group, "取消", 80, 25, 440, 115);
  Table* table = NewTable(&dialog, 540, 270, 10, 165);
  table->setObjectName("table");
  table->AddColumn("ID", 1);
  table->AddColumn("卡号", 150);
  table->AddColumn("密码", 120);
  table->AddColumn("状态", 0);
  table->AddColumn("导入时间", 150);
  for (int id = 1; id <= 13; ++id) {
    table->AddRowData(id, "CARD-2014-" + std::to_string(100 + id), "密码" + std::to_string(id * 7),
                      id % 4 ? "未发送" : "已发送", "2014-01-23 14:35:" + std::to_string(10 + id));
  }
  table->Model()->Sort(0, Qt::DescendingOrder);
  table->selectRow(2);
  MakeFixedToolDialog(&dialog);
  dialog.show();

  for (Label* label : {nameLabel, cardLabel, memoLabel}) {
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
        << label->text().toStdString();
  }
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{notify, save, cancel}) {
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 24, button->width())
        << button->text().toStdString();
  }
  EXPECT_EQ(table->columnWidth(0), 1);
  EXPECT_EQ(table->SelectedIndexes(), std::vector<int>{10});  // the row showing id 11
  (void)card;
  (void)memo;

  const std::string path = SaveScreenshot(&dialog, "sample_dialog");
  ASSERT_NE(path, "");
  std::cerr << "screenshot: " << path << "\n";
}
}  // namespace
