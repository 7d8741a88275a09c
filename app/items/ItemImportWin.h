// The bulk import dialog: many card items of one category from a pasted text, one per line,
// fields split at the seller's separator. The import runs on a worker thread in one
// transaction with its progress in the status bar, so the window answers meanwhile; while it
// runs, a second import is refused. Its box says how many card items were stored and which
// lines were left out; a text with a line the marketplace cannot carry stores nothing. Modal;
// UI thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QTextBlock>
#include <functional>
#include <memory>
#include <vector>

#include "app/items/ItemImportText.h"
#include "store/Category.h"

class DropDownBox;
class LineEdit;
class TextEdit;
class Button;

class ItemImportWin : public QDialog {
  Q_OBJECT

 public:
  // Init: builds the controls (UIInit), fills the categories with none chosen (DataInit) and
  // makes the dialog a fixed tool dialog.
  explicit ItemImportWin(QWidget* owner);
  ~ItemImportWin() override;

  void ShowDialog();
  // Whether this dialog's import is still running.
  bool Importing() const { return importing_; }

 private:
  void UIInit();
  void DataInit();
  // "开始导入": checks the form and starts the import.
  void save();
  // The pasted list read from the document so far, while the import is being started.
  struct Reading {
    int32_t CgId = 0;
    String Separator;
    QString Pasted;
    QTextBlock Next;
  };
  // Reads the next slice of lines, then goes on in a later turn of the loop or starts storing.
  void readSlice();
  // Reads lines until enough() says so (asked every few hundred lines) or the text ends.
  void readLines(const std::function<bool()>& enough);
  // Hands what was read to the worker that stores it.
  void startStoring();
  // How an import ended: whether its card items were stored, and the box that says so.
  struct ImportEnd {
    bool Stored = false;
    ItemImportBox Box{"警告", "操作失败！\n\n导入中断"};
  };
  // Back on the UI thread once the import has ended.
  void importEnded(const ImportEnd& ended);

  std::vector<CgInfo> cgListData;
  DropDownBox* cgDropListBox = nullptr;
  LineEdit* spliter = nullptr;
  TextEdit* text = nullptr;
  bool importing_ = false;
  std::unique_ptr<Reading> reading_;
};

std::unique_ptr<ItemImportWin> NewItemImportWin(QWidget* owner);
