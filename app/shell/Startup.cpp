#include "app/Startup.h"

#include "service/MyHttp.h"
#include "service/fullwebbrowsercookie.h"
#include "service/goods.h"
#include "store/GoodsCategoryMap.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "store/category.h"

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
