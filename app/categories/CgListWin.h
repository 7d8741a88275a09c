// The category list dialog: one row per delivery category with its name, kind, stock and
// state, newest first, and the ways into the category editor and the listing-binding dialog.
// Modal, owned by the window that opens it; UI thread only.
#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <vector>

#include "app/shell/BackgroundWork.h"
#include "basekit/String.h"
#include "store/Category.h"

class Table;

class CgListWin : public QDialog {
  Q_OBJECT

 public:
  explicit CgListWin(QWidget* owner);

  // Runs the modal loop until the dialog is closed.
  void ShowDialog();
  // Refills the table from the category cache and sorts it on the id, highest first.
  void FlushCgList();
  // The records of the last refill; a row's insertion number is its index here.
  const std::vector<CgInfo>& ListData() const { return listData; }
  // Whether a deletion is still running or waiting.
  bool Busy() const { return work_.Busy(); }

 private:
  void UIInit();
  void DataInit();
  Table* table() const;
  // The record of the first selected row, or none.
  const CgInfo* firstSelected() const;
  void editSelected();
  void bindSelected();
  void deleteSelected();
  void addCategory();

  std::map<String, QWidget*> items;
  std::vector<CgInfo> listData;
  BackgroundQueue work_{this};
};

// Makes the dialog owned by the owner, filled from the category cache. The main window's menu
// entry "分类列表" opens it through OpenCgListWin (app/shell/MenuDialogs.h).
std::unique_ptr<CgListWin> NewCgListWin(QWidget* owner);
