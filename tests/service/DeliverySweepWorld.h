// The world of one delivery case under file faults, shared by the fault sweep and the full
// disk test: the store in a folder of its own, the fake marketplace with two paid orders read
// and waiting, the service's settings; one delivery step as the cycle runs it; and the crash
// test's audit with two more checks (the cards of each queued buyer message are that order's,
// and the file's integrity check passes).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "channels/Notice.h"
#include "service/Order.h"
#include "service/ServiceState.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "store/SystemConfig.h"
#include "store/Trace.h"
#include "tests/fakes/MarketplaceFixture.h"
#include "tests/service/FaultInjectionAudit.h"
#include "tests/service/FaultInjectionRows.h"

namespace sweep {

inline std::string Text(const SqlValue& v) { return std::get<std::string>(v.Get()); }
inline int64_t Int(const SqlValue& v) { return std::get<int64_t>(v.Get()); }

// What one case sets up: the store in a folder of its own, the fake marketplace with two paid
// orders read and waiting (1001 takes two card items, 1002 one), the service's settings.
class SweepWorld : private StoreQueries {
 public:
  SweepWorld() {
    SetCurrentClock(&clock_);
    SetStatusBarSink(&statusBar_);
    SetLowStockReport(&LowStockNotice());  // as the program's start-up does
    http_ = NewMyHttp();
    mainHttp = http_.get();
    http_->SetCookieString(FakeMarketplace::CookieDomain(), fake_.SessionCookie());
    sellerNick.Set("墨鹬小店");
    SystemConfig* config = GetSystemConfigInstance();
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"notice_type_email", "1"},
             {"notice_mailto", "seller@example.com"},
             {"notice_success_order", "1"},
             {"notice_failed_order", "1"},
             {"notice_store_enable", "1"},
             {"notice_store_num", "10"}}) {
      config->Set(key, value);
    }
    CgInfo info;
    info.Name = "卡";
    info.Type = 1;
    info.Flg = 1;
    info.Tpl = R"({"CardTpl":"{数据1};","GoodsTpl":"{卡密内容}"})";
    info.Ext = R"({"Web":1})";
    EXPECT_FALSE(GetCategoryInstance()->Add(info));
    std::vector<ItemInfo> items;
    for (const char* data : {"K00001", "K00002", "K00003", "K00004"}) {
      ItemInfo item;
      item.CgId = info.Id;
      item.Data1 = data;
      items.push_back(item);
    }
    EXPECT_FALSE(GetItemInstance().AddMore(items));
    EXPECT_FALSE(GetGoodsCatoryMapInstance()->AddBind("3001", info.Id));
    for (const auto& [orderId, num] : {std::pair{"1001", 2}, std::pair{"1002", 1}}) {
      FakeOrder order;
      order.orderId = orderId;
      order.goods = {{.name = "卡", .num = num, .itemId = "3001"}};
      fake_.AddOrder(order);
      scripted_.push_back({.orderId = orderId,
                           .cardItems = static_cast<size_t>(num),
                           .lines = 1,
                           .wasPaid = true});
    }
    orderInstance().CheckSoldOrders();
    orderInstance().CheckOrders();
    EXPECT_TRUE(config->Flush());
  }

  ~SweepWorld() {
    GetSystemConfigInstance()->Flush();
    mainHttp = nullptr;
    SetLowStockReport(nullptr);
    SetStatusBarSink(nullptr);
    SetCurrentClock(nullptr);
  }

  // One delivery step as the cycle runs it: whatever it raises ends it.
  static void Cycle() {
    try {
      orderInstance().SendOrder();
    } catch (const std::exception& e) {
      trace("sweep cycle: ", e.what());
    }
  }

  // Fault-free cycles until nothing is left to settle (three are plenty: one delivers what
  // waits, one settles what is in flight).
  static void Settle() {
    for (int i = 0; i < 3; ++i) Cycle();
  }

  std::vector<std::string> Audit() const {
    const AuditInput in = ReadAuditInput(scripted_, fake_);
    std::vector<std::string> found = AuditDeliveries(in);
    const auto integrity = Rows("pragma integrity_check");
    if (integrity.size() != 1 || Text(integrity[0][0]) != "ok") {
      found.push_back("integrity check: " + (integrity.empty() ? "" : Text(integrity[0][0])));
    }
    return found;
  }

  int64_t DeliveredOrders() const {
    return Int(Rows("select count(*) from orders where status = 2")[0][0]);
  }

  std::string States() const {
    std::ostringstream out;
    for (const auto& row : Rows("select order_id, status, text_msg from orders order by id")) {
      out << " " << Text(row[0]) << ":" << Int(row[1]) << " " << Text(row[2]);
    }
    return out.str();
  }

 private:
  StoreSandbox sandbox_;
  VirtualClock clock_;
  RecordingStatusBar statusBar_;
  FakeMarketplace fake_;
  std::unique_ptr<MyHttp> http_;
  std::vector<AuditScripted> scripted_;
};

}  // namespace sweep
