// The category editor: adds a delivery category or edits one (name, enabled, kind, channels,
// per-order limit; the templates through the template editor "高级") and saves it to the
// category store. Modal, owned by the window that opens it; UI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/categories/CgForm.h"
#include "app/shell/BackgroundWork.h"
#include "basekit/String.h"
#include "store/Category.h"

class CgAddWin : public QDialog {
  Q_OBJECT

 public:
  explicit CgAddWin(QWidget* owner);

  // How the list that opened this dialog refreshes itself: called when the dialog closes after
  // at least one save went through.
  void SetCgListWinObject(std::function<void()> refreshList);
  // Edits the record: the controls and templates are filled from it.
  void SetCgInfo(const CgInfo& info);
  void ShowDialog();
  // Whether a save is still running.
  bool Busy() const { return saves_.Busy(); }
  // The dialog's end; during a save it comes once the save has been answered.
  void done(int result) override;

  // The templates being edited; the template editor reads and sets them.
  const String& HeaderTpl() const { return headerTpl; }
  const String& CardTpl() const { return cardTpl; }
  void SetTemplates(const String& header, const String& card);
  // The kind chosen: 0 "卡密发货", 1 "无卡发货", -1 none.
  int32_t TypeIndex() const;

 private:
  void UIInit();
  void DataInit();
  CgForm form() const;
  void openTemplates();
  // Marks "高级" while the templates hold characters the marketplace cannot carry.
  void markTemplates();
  void save();

  std::map<String, QWidget*> items;
  std::optional<CgInfo> cgInfo;
  String headerTpl;
  String cardTpl;
  bool needUpdate = false;
  std::optional<int> closeAfterSave_;
  BackgroundQueue saves_{this};
};

// The main window's menu entry "新添分类" opens it for a new category through OpenCgAddWin
// (app/shell/MenuDialogs.h).
std::unique_ptr<CgAddWin> NewCgAddWin(QWidget* owner);
