// The dialogs that the main window's menu entries open, by menu key. Each opener makes its
// dialog owned by the given window, runs it modally and disposes of it when it returns; it
// runs on the UI thread. An entry whose opener is not in the table yet stays disabled.
//
// To plug a dialog in: define its opener (the function declared below) in the dialog's own
// source file and put its name in place of the nullptr of its key in MenuDialogs.cpp.
#pragma once

#include <functional>
#include <string_view>

class QWidget;

using DialogOpener = std::function<void(QWidget* owner)>;

// The menu keys of the dialogs.
inline constexpr std::string_view kMenuServiceMgr = "serviceMgr";
inline constexpr std::string_view kMenuSetting = "setting";
inline constexpr std::string_view kMenuWangwangTest = "wangwangtest";
inline constexpr std::string_view kMenuCgList = "cgList";
inline constexpr std::string_view kMenuCgNew = "cgNew";
inline constexpr std::string_view kMenuItemList = "itemList";
inline constexpr std::string_view kMenuItemNew = "itemNew";
inline constexpr std::string_view kMenuItemImport = "itemImport";
inline constexpr std::string_view kMenuAboutUs = "aboutUs";
inline constexpr std::string_view kMenuSendBug = "sendBug";

// The openers, one per dialog (each defined by its dialog's source file).
void OpenSvcWin(QWidget* owner);            // "服务管理": the service dialog
void OpenSettingWindow(QWidget* owner);     // "设置": the settings dialog
void OpenWangwangTestWindow(QWidget* owner);  // "旺旺发货测试": the IM test dialog
void OpenCgListWin(QWidget* owner);         // "分类列表": the category list
void OpenCgAddWin(QWidget* owner);          // "新添分类": the editor for a new category
void OpenItemListWin(QWidget* owner);       // "卡密列表": the card-item list
void OpenItemAddWin(QWidget* owner);        // "新添卡密": the editor for a new card item
void OpenItemImportWin(QWidget* owner);     // "批量导入": the bulk import
void OpenBugRepeatWin(QWidget* owner);      // "提交BUG或建议": the bug report dialog

// The opener of a menu key; empty when the dialog is not there yet.
DialogOpener MenuDialogOpener(std::string_view key);
