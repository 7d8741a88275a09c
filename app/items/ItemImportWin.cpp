#include "app/items/ItemImportWin.h"

#include <memory>
#include <string>

#include "app/items/ItemImportJob.h"
#include "app/items/ItemImportText.h"
#include "app/shell/BackgroundWork.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/ShellTexts.h"
#include "service/StatusBar.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kWidth = 250;
constexpr int kHeight = 350;
constexpr const char* kImportRunning = "正在导入卡密，请等待本次导入完成！";
}  // namespace

ItemImportWin::ItemImportWin(QWidget* owner) : QDialog(owner) {
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

void ItemImportWin::UIInit() {
  setWindowTitle(ToQString(DialogTitle("批量导入卡密")));
  setFixedSize(kWidth, kHeight);
  NewLabel(this, "所属分类：", 90, 20, 10, 10);
  cgDropListBox = NewDropDownBox(this, "", 140, 20, 100, 10);
  cgDropListBox->setObjectName("cg");
  NewLabel(this, "卡密分隔符：", 90, 20, 10, 35);
  spliter = NewLineEdit(this, "|", 50, 20, 100, 35);
  spliter->setObjectName("spliter");
  NewLabel(this, "卡密列表（一行一条卡密记录）：", 200, 20, 10, 60);
  text = NewTextEdit(this, "", 230, 200, 10, 80);
  text->setObjectName("text");
  auto* start = NewButton(this, "开始导入", 80, 25, (width() - 80) / 2, 290);
  start->setObjectName("save");
  connect(start, &QPushButton::clicked, this, Guarded([this] { save(); }));
}

void ItemImportWin::DataInit() {
  cgListData = GetCategoryInstance()->GetLst();
  cgDropListBox->setUpdatesEnabled(false);
  for (const CgInfo& category : cgListData) cgDropListBox->AddItem(category.Name);
  cgDropListBox->setUpdatesEnabled(true);
}

void ItemImportWin::ShowDialog() { RunModal(this); }

void ItemImportWin::save() {
  if (importing_) {
    ShowMessage(this, "警告", kImportRunning);
    return;
  }
  const int chosen = cgDropListBox->currentIndex();
  const int32_t cgId =
      chosen >= 0 && chosen < static_cast<int>(cgListData.size()) ? cgListData[chosen].Id : 0;
  const String separator = FromQString(spliter->text());
  auto pasted = std::make_shared<const String>(FromQString(text->toPlainText()));
  if (String refusal = ItemImportRefusal(cgId, separator, *pasted); !refusal.empty()) {
    ShowMessage(this, "警告", refusal);
    return;
  }
  // Another dialog's import may still be running.
  if (!BeginItemImport()) {
    ShowMessage(this, "警告", kImportRunning);
    return;
  }
  importing_ = true;
  text->setReadOnly(true);
  auto errorText = std::make_shared<String>("导入中断");
  RunInBackground(
      this,
      // The lines are split here too, off the UI thread: a paste of many lines never holds
      // the window.
      [cgId, separator, pasted, errorText] {
        // The slot is given back however the import ends.
        struct EndImport {
          ~EndImport() { EndItemImport(); }
        } endImport;
        const ItemImportPlan plan = PlanItemImport(cgId, separator, *pasted);
        const std::string total = std::to_string(plan.Items.size());
        SetStatusBarText("正在导入卡密，共" + total + "条...");
        const SqlError err = StoreImportedItems(plan.Items, [](size_t stored, size_t all) {
          SetStatusBarText(ItemImportProgressText(stored, all));
        });
        *errorText = err ? String(err.Message()) : String();
        SetStatusBarText(err ? "卡密导入失败！" : "卡密导入完成，共" + total + "条。");
      },
      [this, errorText] { importEnded(*errorText); });
}

void ItemImportWin::importEnded(const String& errorText) {
  importing_ = false;
  text->setReadOnly(false);
  if (!errorText.empty()) {
    ShowMessage(this, "警告", "操作失败！\n\n" + errorText);
    return;
  }
  // Cleared, so that pressing "开始导入" again cannot import the same list twice.
  text->clear();
  ShowMessage(this, "提示", "操作成功！");
}

std::unique_ptr<ItemImportWin> NewItemImportWin(QWidget* owner) {
  return std::make_unique<ItemImportWin>(owner);
}

void OpenItemImportWin(QWidget* owner) { NewItemImportWin(owner)->ShowDialog(); }
