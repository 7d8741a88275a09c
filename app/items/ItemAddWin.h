// The card-item editor: adds one card item, or edits one (its category, three data fields and
// the order it went to). An edit starts from the item as stored, read by its id when the
// editor opens, so a list not refreshed since an earlier save loses nothing; saves go through
// the store's guarded write, so a save from a copy that a delivery has marked since it was
// loaded never clears that mark. Modal; the dialog lives on the UI thread, its reads and
// saves run off it (app/shell/BackgroundWork.h) with the form disabled meanwhile.
#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "basekit/String.h"
#include "store/Category.h"
#include "store/Item.h"

class ItemAddWin : public QDialog {
  Q_OBJECT

 public:
  // Init: builds the form (UIInit), fills the categories with none chosen (DataInit) and makes
  // the dialog a fixed tool dialog; it adds a new card item until SetItemInfo.
  explicit ItemAddWin(QWidget* owner);

  // Edits this card item from now on: the title says so, the form shows the values given and
  // then, once read, the item's stored values; it takes input once they are there.
  void SetItemInfo(const ItemInfo& info);
  void ShowDialog();
  // Whether a read or a save is running (the form takes no input meanwhile).
  bool Busy() const { return busy_; }

 private:
  void UIInit();
  void DataInit();
  // "新添/保存": stores the form and says how it went, or refuses a form without a category
  // or without any card text; the form keeps what was typed.
  void save();
  void showItem(const ItemInfo& info);
  void setBusy(bool busy);
  void loaded(const std::optional<ItemInfo>& stored, const String& failure);
  void saved(const ItemInfo& record, const SqlError& err);

  std::map<String, QWidget*> items;
  std::vector<CgInfo> cgListData;
  // The card item as last loaded or saved; none while adding.
  std::optional<ItemInfo> itemInfo;
  bool busy_ = false;
  // Set when the item could not be read: the form stays closed to input.
  bool unreadable_ = false;
};

std::unique_ptr<ItemAddWin> NewItemAddWin(QWidget* owner);
