#include "app/shell/Startup.h"

#include "channels/Notice.h"
#include "platform/DataProtection.h"
#include "service/Goods.h"
#include "service/MyHttp.h"
#include "service/SavedSession.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"

void initProgram() {
  // A key folder or key that another user could have chosen stops the start before any
  // setting is read (the credentials are sealed with that key).
  CheckDataProtectionKey();
  // The store tells the seller of a low stock through the seller notices.
  SetLowStockReport(&LowStockNotice());
  GetGoodsCatoryMapInstance();
  GetMsgQueueInstance();
  GetSystemConfigInstance();
  GetCategoryInstance();
  GetGoodsInstance();
  initAppObjects();
}

void initAppObjects() {
  mainHttp = NewMyHttp().release();
  InitCookie();
}
