#include "app/MenuDialogs.h"

#include <map>

namespace {
// One entry per dialog, each on a line of its own with unchanged lines around it, so that
// the dialogs can be plugged in on separate branches without merge conflicts.
using OpenerPointer = void (*)(QWidget*);

const std::map<std::string_view, OpenerPointer>& openers() {
  static const std::map<std::string_view, OpenerPointer> table = {
      // serviceMgr -> OpenSvcWin
      {kMenuServiceMgr, OpenSvcWin},

      // setting -> OpenSettingWindow
      {kMenuSetting, nullptr},

      // wangwangtest -> OpenWangwangTestWindow
      {kMenuWangwangTest, nullptr},

      // cgList -> OpenCgListWin
      {kMenuCgList, nullptr},

      // cgNew -> OpenCgAddWin
      {kMenuCgNew, nullptr},

      // itemList -> OpenItemListWin
      {kMenuItemList, nullptr},

      // itemNew -> OpenItemAddWin
      {kMenuItemNew, nullptr},

      // itemImport -> OpenItemImportWin
      {kMenuItemImport, nullptr},

      // sendBug -> OpenBugRepeatWin
      {kMenuSendBug, nullptr},
  };
  return table;
}
}  // namespace

DialogOpener MenuDialogOpener(std::string_view key) {
  auto it = openers().find(key);
  if (it == openers().end() || it->second == nullptr) return {};
  return it->second;
}
