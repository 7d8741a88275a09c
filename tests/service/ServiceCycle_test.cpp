// One service cycle and its end step, run directly against the fake marketplace and a real
// database: the status texts in order, a failure in a step skipping the later ones, the lost
// login stopping the service with its notice, and failures that end only their own cycle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "service/Exception.h"
#include "service/ServiceCycle.h"
#include "service/ServiceState.h"
#include "tests/service/ServiceCycleFixture.h"

namespace {
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kStep1 = "正在检查已售出订单...";
const std::string kStep2 = "正在检查需要发货的订单...";
const std::string kStep3 = "处理订单发货中...";
const std::string kStep4 = "消息发送中...";
const std::string kRunning = "运行中...";
const std::string kStopped = "已停止";

class ServiceCycleTest : public ServiceCycleFixture {
 protected:
  // One cycle with its log lines.
  std::string Cycle() {
    testing::internal::CaptureStderr();
    deamonService();
    return testing::internal::GetCapturedStderr();
  }
  // The end step alone, given a failure.
  template <class Failure>
  std::string Recover(const Failure& failure) {
    testing::internal::CaptureStderr();
    recoverServiceCycle(std::make_exception_ptr(failure));
    return testing::internal::GetCapturedStderr();
  }
  static std::vector<std::vector<SqlValue>> Notices() {
    return Rows("select msg, `to` from msg_queue where type=1");
  }
};

TEST_F(ServiceCycleTest, AnIdleCycleAnnouncesItsFourStepsInOrder) {
  const std::string log = Cycle();
  EXPECT_THAT(statusBar.Texts(), ElementsAre(kStep1, kStep2, kStep3, kStep4, kRunning));
  size_t at = 0;
  for (const char* line :
       {"checkSoldOrders", "checkOrders", "sendOrders", "sendOrdersEnd", "SendMsgCheck..."}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << at << " in " << log;
    at = found;
  }
}

// A step that raises something other than an Exception ends the cycle there: the status bar
// keeps that step's text and the failure is named in the log.
struct StepFailure {
  const char* name;
  std::vector<std::string> sql;  // what breaks the step's database work
  std::vector<std::string> texts;
};

class StepFailureTest : public ServiceCycleTest, public testing::WithParamInterface<StepFailure> {};

TEST_P(StepFailureTest, SkipsTheLaterSteps) {
  fake.SetSoldListPage("<html><body>没有订单</body></html>");
  Set("wangwang_initiative_enable", "1");
  for (const std::string& sql : GetParam().sql) Exec(sql);
  serviceRunning = true;

  const std::string log = Cycle();

  EXPECT_THAT(statusBar.Texts(), ElementsAreArray(GetParam().texts));
  EXPECT_THAT(log, HasSubstr("service cycle failed: "));
  EXPECT_TRUE(serviceRunning) << "only a lost login stops the service";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepFailureTest,
    testing::Values(
        StepFailure{"CheckOrders", {"ALTER TABLE orders RENAME TO orders_away"}, {kStep1, kStep2}},
        StepFailure{"SendOrder", {"DROP TABLE category"}, {kStep1, kStep2, kStep3}},
        StepFailure{"RetryCheck", {"DROP TABLE msg_queue"}, {kStep1, kStep2, kStep3, kStep4}}),
    [](const testing::TestParamInfo<StepFailure>& info) { return std::string(info.param.name); });

TEST_F(ServiceCycleTest, AFailedCycleDoesNotStopTheNextOne) {
  fake.SetSoldListPage("<html><body>没有订单</body></html>");
  Exec("ALTER TABLE orders RENAME TO orders_away");
  Cycle();
  Exec("ALTER TABLE orders_away RENAME TO orders");
  const std::string log = Cycle();
  EXPECT_THAT(statusBar.Texts(),
              ElementsAre(kStep1, kStep2, kStep1, kStep2, kStep3, kStep4, kRunning));
  EXPECT_THAT(log, Not(HasSubstr("service cycle failed")));
}

// A lost login stops the service from inside the cycle; the seller hears of it only when the
// service-stop notice and e-mail notices are both on.
struct LostLoginCase {
  const char* serviceStop;
  const char* email;
  bool noticed;
};

class LostLoginTest : public ServiceCycleTest, public testing::WithParamInterface<LostLoginCase> {};

TEST_P(LostLoginTest, StopsTheServiceAndMayQueueTheNotice) {
  Set("notice_service_stop", GetParam().serviceStop);
  Set("notice_type_email", GetParam().email);
  Set("notice_mailto", "seller@example.com");
  Set("taobao_user", "賣家小號");
  fake.ExpireSession();
  serviceRunning = true;

  const std::string log = Cycle();

  EXPECT_FALSE(serviceRunning);
  EXPECT_THAT(statusBar.Texts(), ElementsAre(kStep1, kStopped));
  EXPECT_THAT(log, HasSubstr("请重新登录"));
  if (GetParam().noticed) {
    EXPECT_THAT(Notices(),
                ElementsAre(ElementsAre(
                    SqlValue(std::string("墨鹬助手提醒你：您的帐号【賣家小號】已经停止运行")),
                    SqlValue(std::string("seller@example.com")))));
  } else {
    EXPECT_THAT(Notices(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, LostLoginTest,
                         testing::Values(LostLoginCase{"1", "1", true},
                                         LostLoginCase{"1", "0", false},
                                         LostLoginCase{"0", "1", false},
                                         LostLoginCase{"", "1", false},
                                         LostLoginCase{" 1", "1", false}));

TEST_F(ServiceCycleTest, EndStepLogsExceptionsAndNamesOtherFailures) {
  serviceRunning = true;
  testing::internal::CaptureStderr();
  recoverServiceCycle(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_THAT(Recover(Exception("发货失败：黑名单限制", 6)), HasSubstr("发货失败：黑名单限制"));
  EXPECT_THAT(Recover(Exception("库存不足", 0, "order")), HasSubstr("库存不足"));
  EXPECT_THAT(Recover(std::runtime_error("disk I/O error")),
              HasSubstr("service cycle failed: disk I/O error"));
  EXPECT_THAT(Recover(42), HasSubstr("service cycle failed: unknown failure"));
  EXPECT_TRUE(serviceRunning);
  EXPECT_THAT(statusBar.Texts(), IsEmpty());

  EXPECT_THAT(Recover(Exception("请重新登录", 1, "auth")), HasSubstr("请重新登录"));
  EXPECT_FALSE(serviceRunning);
  EXPECT_THAT(statusBar.Texts(), ElementsAre(kStopped));
}

}  // namespace
