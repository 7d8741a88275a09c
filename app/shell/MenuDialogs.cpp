#include "app/shell/MenuDialogs.h"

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
      {kMenuSetting, OpenSettingWindow},

      // wangwangtest -> OpenWangwangTestWindow
      {kMenuWangwangTest, OpenWangwangTestWindow},

      // cgList -> OpenCgListWin
      {kMenuCgList, OpenCgListWin},

      // cgNew -> OpenCgAddWin
      {kMenuCgNew, OpenCgAddWin},

      // itemList -> OpenItemListWin
      {kMenuItemList, OpenItemListWin},

      // itemNew -> OpenItemAddWin
      {kMenuItemNew, OpenItemAddWin},

      // itemImport -> OpenItemImportWin
      {kMenuItemImport, OpenItemImportWin},

      // sendBug -> OpenBugRepeatWin
      {kMenuSendBug, OpenBugRepeatWin},
  };
  return table;
}
}  // namespace

DialogOpener MenuDialogOpener(std::string_view key) {
  auto it = openers().find(key);
  if (it == openers().end() || it->second == nullptr) return {};
  return it->second;
}
