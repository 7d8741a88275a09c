// The card-item list dialog: the card items of one category, 13 to a page, highest id first,
// and the way into the card-item editor, the bulk import and the deletion of card items.
// Modal, owned by its opener; everything runs on the UI thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "basekit/String.h"
#include "store/category.h"
#include "store/item.h"

class DropDownBox;
class Label;
class Table;

class ItemListWin : public QDialog {
  Q_OBJECT

 public:
  // Init: builds the controls (UIInit), fills the category filter (DataInit) and makes the
  // dialog a fixed tool dialog. The table stays empty with "0 / 0" until the first fill.
  explicit ItemListWin(QWidget* owner);

  // Runs the modal loop until the dialog is closed.
  void ShowDialog();
  // Shows the requested page of the chosen category, clamped; gives the page shown and the
  // page count. The stored page is not changed here.
  std::pair<int32_t, int32_t> FlushItemList(int32_t page);
  // The id of the category chosen in the filter; 0 when none is.
  int32_t getCgId() const;
  // The stored page, written only by "前一页" and "后一页".
  int32_t Page() const { return page; }
  // The records of the page shown, in the store's order (a row's insertion number indexes it).
  const std::vector<ItemInfo>& ListData() const { return listData; }

 private:
  void UIInit();
  void DataInit();
  void addItem();
  void importItems();
  void editSelected();
  void deleteSelected();

  std::map<String, QWidget*> items;
  std::vector<ItemInfo> listData;
  int32_t page = 0;
  DropDownBox* cgDropListBox = nullptr;
  std::vector<CgInfo> cgListData;
  std::map<int32_t, String> cgNameMap;
  Table* table = nullptr;
  Label* pagebar = nullptr;
};

// Makes the dialog owned by the owner; the caller shows it and then drops it.
std::unique_ptr<ItemListWin> NewItemListWin(QWidget* owner);
