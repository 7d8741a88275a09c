// The settings dialog: the settings that steer the delivery, the IM channel, the notices and
// the mail account on four tabs, each keyed control showing its stored value. "保存" stores
// every value in one go when any differs, and says "保存成功！" only once the values are in the
// file (the wait runs off the UI thread). The mail password stays masked. Modal; UI thread.
#pragma once

#include <QDialog>
#include <map>
#include <memory>

#include "basekit/String.h"
#include "store/SystemConfig.h"

class QPushButton;
class QTabWidget;

class SettingWindow : public QDialog {
  Q_OBJECT

 public:
  // Init: builds the tabs (UIInit), shows the stored values (DataInit) and makes the dialog a
  // fixed tool dialog.
  explicit SettingWindow(QWidget* owner);

  void ShowDialog();
  // Whether any control's value differs from the values last loaded or saved.
  bool IsHasValueChange() const;
  // The "保存" action.
  void DataSave();
  // The keyed controls' current values.
  SettingMap CurrentValues() const;
  // Whether a save is waiting for the settings file.
  bool Saving() const { return saving_; }

 private:
  void UIInit();
  void DataInit();
  void fahuoTabPageInit(QWidget* page);
  void shouhouTabPageInit(QWidget* page);
  void tongzhiTabPageInit(QWidget* page);
  void accountTabPageInit(QWidget* page);

  // The values compared against: as loaded, then as last saved.
  SettingMap data;
  std::map<String, QWidget*> items;
  QTabWidget* tabs_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  bool saving_ = false;
};

std::unique_ptr<SettingWindow> NewSettingWindow(QWidget* owner);
