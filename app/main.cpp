// The program's entry point: the start-up of the modules, in the order they depend on
// each other, then the orderly end (pending settings saved, no static destructors while
// other threads may still run).
#include <unistd.h>

#include <exception>

#include "basekit/Log.h"
#include "platform/InstanceLock.h"

#include "service/MyHttp.h"
#include "service/fullwebbrowsercookie.h"
#include "service/goods.h"
#include "store/GoodsCategoryMap.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "store/category.h"

namespace {
// The store's singletons: the listing bindings open (and on first start create) the
// database, then the queue, the settings, the categories and the listings load.
void startModules() {
  GetGoodsCatoryMapInstance();
  GetMsgQueueInstance();
  GetSystemConfigInstance();
  GetCategoryInstance();
  GetGoodsInstance();
  mainHttp = NewMyHttp().release();
  InitCookie();
}
}  // namespace

int main() {
  if (!TakeInstanceLock().taken) _exit(1);  // a second start in this folder touches nothing
  try {
    startModules();
  } catch (const std::exception& e) {
    LogLine(std::string("start-up failed: ") + e.what());
    _exit(1);
  }
  GetSystemConfigInstance()->Flush(SystemConfig::kExitFlushBound);
  _exit(0);
}
