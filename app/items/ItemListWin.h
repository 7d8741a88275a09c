// The card-item list dialog: the card items of one category, 13 to a page, highest id first,
// and the way into the card-item editor, the bulk import and the deletion of card items.
// Modal, owned by its opener. The dialog lives on the UI thread; its page reads and deletions
// run off it (app/shell/BackgroundWork.h), one after another in the order asked, so a database
// locked by an import never freezes the window; a page that cannot be read leaves the table
// as it was and says why.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/items/ItemListPage.h"
#include "app/shell/BackgroundWork.h"
#include "basekit/String.h"
#include "store/Category.h"
#include "store/Item.h"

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
  // Reads the requested page of the chosen category, clamped, and shows it once read. The
  // stored page is not changed here.
  void FlushItemList(int32_t page);
  // Whether a page read or a deletion is still running or waiting.
  bool Busy() const { return work_.Busy(); }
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
  // The read of the page that requested() gives when the read starts; with storePage, "page"
  // becomes the page shown.
  void readPage(std::function<int32_t()> requested, bool storePage);
  void showPage(const ItemPage& shown);

  std::map<String, QWidget*> items;
  std::vector<ItemInfo> listData;
  int32_t page = 0;
  DropDownBox* cgDropListBox = nullptr;
  std::vector<CgInfo> cgListData;
  std::map<int32_t, CgInfo> cgById;  // for each row its category's name and templates
  Table* table = nullptr;
  Label* pagebar = nullptr;
  // Each entry starts one piece of work.
  BackgroundQueue work_{this};
};

// Makes the dialog owned by the owner; the caller shows it and then drops it.
std::unique_ptr<ItemListWin> NewItemListWin(QWidget* owner);
