#include "app/shell/Startup.h"

#include "service/Goods.h"
#include "service/MyHttp.h"
#include "service/SavedSession.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"

void initProgram() {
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
