// Seller notices: queued as one e-mail message to the notice address exactly when e-mail
// notices are switched on with "1".
#include "channels/Notice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "tests/fakes/StoreFixture.h"

namespace {

using ::testing::IsEmpty;

class NoticeTest : public StoreFixture {
 protected:
  // Sets the e-mail switch, the recipient list and the sender name together, so each case starts
  // from a known configuration.
  static void Configure(const char* emailSwitch, const char* mailTo) {
    GetSystemConfigInstance()->SetMulti(
        {{"notice_type_email", emailSwitch}, {"notice_mailto", mailTo}, {"email_sender", "shop"}});
  }
};

// Only the text, To and From are filled in; the order and Alipay ids stay empty, and the error
// count and creation time stay zero.
TEST_F(NoticeTest, QueuesAnEmailToTheSellerWhenEmailNoticesAreOn) {
  Configure("1", "a@example.com;b@example.com");
  Notice("订单：123发货成功，含商品：点卡×1 ");
  const std::vector<MsgQueueNode> queued = GetMsgQueueInstance().GetList(1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].Msg, "订单：123发货成功，含商品：点卡×1 ");
  EXPECT_EQ(queued[0].To, "a@example.com;b@example.com");
  EXPECT_EQ(queued[0].From, "shop");
  EXPECT_EQ(queued[0].OrderId, "");
  EXPECT_EQ(queued[0].AlipayId, "");
  EXPECT_EQ(queued[0].ErrorTimes, 0);
  EXPECT_EQ(queued[0].CreateTime, Time_t(0));
  EXPECT_EQ(GetMsgQueueInstance().Size(), 1);
}

// An empty recipient list does not stop the message from being queued.
TEST_F(NoticeTest, AnEmptyNoticeAddressStillQueuesTheMessage) {
  Configure("1", "");
  Notice("text");
  const std::vector<MsgQueueNode> queued = GetMsgQueueInstance().GetList(1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].To, "");
}

// The switch is compared exactly, with no trimming: " 1" and "1 " count as off. Because the queue
// size is checked after every value, one wrongly queued message fails at that value.
TEST_F(NoticeTest, QueuesNothingUnlessTheSwitchIsExactlyOne) {
  for (const char* value : {"", "0", " 1", "1 ", "yes"}) {
    Configure(value, "a@example.com");
    Notice("text");
    EXPECT_EQ(GetMsgQueueInstance().Size(), 0) << "notice_type_email='" << value << "'";
  }
  // Turning on notice_type_fetion queues nothing.
  GetSystemConfigInstance()->Set("notice_type_fetion", "1");
  Notice("text");
  EXPECT_THAT(GetMsgQueueInstance().GetList(1), IsEmpty()) << "the fetion switch has no channel";
}

}  // namespace
