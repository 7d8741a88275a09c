// The card-item editor: adds one card item, or edits one (its category, three data fields and
// the order it went to). Saves go through the store's guarded write, so a save from a copy
// that a delivery has marked since it was loaded never clears that mark. Modal; UI thread.
#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "basekit/String.h"
#include "store/category.h"
#include "store/item.h"

class ItemAddWin : public QDialog {
  Q_OBJECT

 public:
  // Init: builds the form (UIInit), fills the categories with none chosen (DataInit) and makes
  // the dialog a fixed tool dialog; it adds a new card item until SetItemInfo.
  explicit ItemAddWin(QWidget* owner);

  // Edits this card item from now on: the title says so and the form shows its values.
  void SetItemInfo(const ItemInfo& info);
  void ShowDialog();

 private:
  void UIInit();
  void DataInit();
  // "新添/保存": stores the form and says how it went; the form keeps what was typed.
  void save();

  std::map<String, QWidget*> items;
  std::vector<CgInfo> cgListData;
  // The card item as last loaded or saved; none while adding.
  std::optional<ItemInfo> itemInfo;
};

std::unique_ptr<ItemAddWin> NewItemAddWin(QWidget* owner);
