/*
 * The card-item editor's dialog. UIInit builds one label and one control per form row and files
 * each control in items under its key; DataInit fills the category list from the category store.
 * SetItemInfo switches the dialog to editing and reads the stored item on a worker, and loaded
 * shows it on the UI thread. save builds a record from the form, checks it with ItemAddRefusal,
 * then adds or updates it on a worker, and saved reports the result. Every worker run is bracketed
 * by setBusy, which together with busy_ and unreadable_ decides whether the form takes input;
 * itemInfo holds the item being edited.
 */
#include "app/items/ItemAddWin.h"

#include <QPushButton>
#include <exception>

#include "app/items/ItemAddCheck.h"
#include "app/shell/BackgroundWork.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/ShellTexts.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kWidth = 250;
constexpr int kHeight = 200;

// The form's rows: the label and a code whose first letter picks the control ("s" a drop-down
// list, "i" a single-line edit) and whose rest is the control's key.
struct FormRow {
  const char* label;
  const char* code;
};
constexpr FormRow kFormRows[] = {
    {"所属分类：", "scg"},
    {"卡号(数据1)：", "idata1"},
    {"密码(数据2)：", "idata2"},
    {"其它(数据3)：", "idata3"},
    {"已发货订单号：", "isendOrderId"},
};

// The key must name a row built from an "i" code, since the control is cast to a line edit; an
// unknown key makes items.at throw std::out_of_range.
String TextOf(const std::map<String, QWidget*>& items, const char* key) {
  return FromQString(static_cast<QLineEdit*>(items.at(key))->text());
}

void SetTextOf(const std::map<String, QWidget*>& items, const char* key, const String& text) {
  static_cast<QLineEdit*>(items.at(key))->setText(ToQString(text));
}
}  // namespace

ItemAddWin::ItemAddWin(QWidget* owner) : QDialog(owner) {
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

void ItemAddWin::UIInit() {
  setWindowTitle(ToQString(DialogTitle("添加卡密")));
  setFixedSize(kWidth, kHeight);
  // Rows sit 22 pixels apart from y = 10, so the five rows are at 10, 32, 54, 76 and 98.
  int y = 10;
  for (const FormRow& row : kFormRows) {
    NewLabel(this, row.label, 90, 20, 10, y);
    const String code = row.code;
    // The control's key is the code without its first letter: "scg" gives "cg" and "idata1" gives
    // "data1". These are the keys that DataInit, showItem, save and TextOf look up.
    const String key = code.substr(1);
    QWidget* control = nullptr;
    if (code[0] == 's') {
      control = NewDropDownBox(this, "", 140, 20, 100, y);
    } else {
      control = NewLineEdit(this, "", 140, 20, 100, y);
    }
    control->setObjectName(ToQString(key));
    items[key] = control;
    y += 22;
  }
  // The button is centred on the fixed width: (250 - 80) / 2 = 85.
  auto* save = NewButton(this, "新添/保存", 80, 25, (width() - 80) / 2, 142);
  // setBusy finds the button by this object name, so the name and that lookup must match.
  save->setObjectName("save");
  connect(save, &QPushButton::clicked, this, Guarded([this] { this->save(); }));
}

void ItemAddWin::DataInit() {
  cgListData = GetCategoryInstance()->GetLst();
  auto* categories = static_cast<DropDownBox*>(items.at("cg"));
  categories->setUpdatesEnabled(false);
  for (const CgInfo& category : cgListData) categories->AddItem(category.Name);
  categories->setUpdatesEnabled(true);
}

void ItemAddWin::SetItemInfo(const ItemInfo& info) {
  itemInfo = info;
  setWindowTitle(ToQString(DialogTitle("编辑卡密")));
  showItem(info);
  // The form shows the values passed in but takes no input until the worker's read comes back to
  // loaded.
  setBusy(true);
  const int32_t id = info.Id;
  // The worker writes these shared results and the completion reads them, so both must outlive
  // this call.
  auto stored = std::make_shared<std::optional<ItemInfo>>();
  auto failure = std::make_shared<String>();
  RunInBackground(
      this,
      [id, stored, failure] {
        // A read that throws leaves the error text in failure. A read that returns no item leaves
        // failure empty, which loaded reports as a missing item.
        try {
          *stored = GetItemInstance().Read(id);
        } catch (const std::exception& err) {
          *failure = err.what();
        }
      },
      [this, stored, failure] { loaded(*stored, *failure); });
}

void ItemAddWin::loaded(const std::optional<ItemInfo>& stored, const String& failure) {
  // Editing a copy that may be stale could undo an earlier save: no input until reopened.
  unreadable_ = !stored;
  // unreadable_ is set before setBusy(false) runs, so an unreadable item keeps every control
  // disabled.
  setBusy(false);
  if (stored) {
    itemInfo = *stored;
    showItem(*stored);
    return;
  }
  // itemInfo still holds the info given to SetItemInfo, so the missing-item text names that id.
  ShowMessage(this, "警告",
              failure.empty() ? String(ItemMissingText(itemInfo->Id))
                              : String("读取卡密失败，请稍后重新打开！\n\n" + failure));
}

void ItemAddWin::showItem(const ItemInfo& info) {
  // chosen stays -1 when the item's category is not in the list, which leaves no category chosen.
  int chosen = -1;
  for (size_t i = 0; i < cgListData.size(); ++i) {
    if (cgListData[i].Id == info.CgId) {
      chosen = static_cast<int>(i);
      break;
    }
  }
  static_cast<DropDownBox*>(items.at("cg"))->setCurrentIndex(chosen);
  SetTextOf(items, "data1", info.Data1);
  SetTextOf(items, "data2", info.Data2);
  SetTextOf(items, "data3", info.Data3);
  SetTextOf(items, "sendOrderId", info.SendOrderId);
}

void ItemAddWin::setBusy(bool busy) {
  busy_ = busy;
  // Input is on only when no read or save is running and the item was readable.
  const bool input = !busy && !unreadable_;
  for (const auto& [key, control] : items) control->setEnabled(input);
  findChild<QPushButton*>("save")->setEnabled(input);
}

void ItemAddWin::ShowDialog() { RunModal(this); }

void ItemAddWin::save() {
  // This stops a press that arrives while the form is disabled.
  if (busy_ || unreadable_) return;
  ItemInfo record;
  // The id is 0 while adding, which sends the worker to AddOne because any id below 1 counts as
  // new.
  record.Id = itemInfo ? itemInfo->Id : 0;
  const int chosen = static_cast<DropDownBox*>(items.at("cg"))->currentIndex();
  // An index of -1 (no category chosen) or one past the list leaves CgId at its default.
  if (chosen >= 0 && chosen < static_cast<int>(cgListData.size())) record.CgId = cgListData[chosen].Id;
  record.Data1 = TextOf(items, "data1");
  record.Data2 = TextOf(items, "data2");
  record.Data3 = TextOf(items, "data3");
  record.SendOrderId = TextOf(items, "sendOrderId");
  if (const String refusal = ItemAddRefusal(record); !refusal.empty()) {
    ShowMessage(this, "警告", refusal);
    return;
  }
  // The guard passed to Update is the order id as last loaded or saved, and it is empty while
  // adding.
  const String loadedSendOrderId = itemInfo ? itemInfo->SendOrderId : String();
  auto stored = std::make_shared<ItemInfo>(record);
  auto err = std::make_shared<SqlError>();
  setBusy(true);
  RunInBackground(
      this,
      [stored, err, loadedSendOrderId] {
        Item& store = GetItemInstance();
        *err = stored->Id < 1 ? store.AddOne(*stored) : store.Update(*stored, loadedSendOrderId);
      },
      [this, stored, err] { saved(*stored, *err); });
}

void ItemAddWin::saved(const ItemInfo& record, const SqlError& err) {
  setBusy(false);
  // On failure itemInfo keeps its earlier value, so the next save is still checked against the
  // last known stored state.
  if (err) {
    ShowMessage(this, "警告", "操作失败！\n\n" + err.Message());
    return;
  }
  // The next save of this item is guarded against what is stored now. While adding, every
  // press adds one more card item.
  if (itemInfo) itemInfo = record;
  ShowMessage(this, "提示", "操作完成！");
}

std::unique_ptr<ItemAddWin> NewItemAddWin(QWidget* owner) {
  return std::make_unique<ItemAddWin>(owner);
}

// The returned dialog is a temporary, so it is destroyed once the modal ShowDialog returns.
void OpenItemAddWin(QWidget* owner) { NewItemAddWin(owner)->ShowDialog(); }
