// The counts in the reason of an order that the marketplace closed while it was in flight: its
// buyer's IM message goes through the dispatcher to a simulated IM client first, and each
// message is counted once, as what became of it: parked by the client (told by its retry
// entry, pasted later or not), or ended by a send or paste whose put-back or done mark could
// not be written (a file layer under SQLite fails every write from the send on).
#include <gtest/gtest.h>

#include <string>

#include "basekit/SqlError.h"
#include "service/DeliveryText.h"
#include "service/MsgDispatch.h"
#include "tests/channels/ImDesktop.h"
#include "tests/fakes/FaultyVfs.h"
#include "tests/service/DeliveryFixture.h"

namespace {

class ClosedReasonTest : public DeliveryFixture {
 protected:
  void SetUp() override {
    InstallFaultyVfs();
    DeliveryFixture::SetUp();
    Set("notice_failed_order", "0");  // no seller mail: the IM message is the one sent
    SetCurrentWindowSystem(&desktop);
    SetCurrentWebOpener(&browser);
    SetCurrentMessageBoxes(&boxes);
    const int32_t cg = AddCategory("点卡", 1, kCardTpl, R"({"WW":1})");
    AddItems(cg, {"a", "b"});
    Bind("3001", cg);
    AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 1, .itemId = "3001"}}));
    // The consignment's answer is lost: the order stays in flight while its message goes.
    fake.SetRequestObserver([this](const FakeRequest& r) {
      if (r.path == kConsignPath && r.method == "POST") fake.FailNext(kConsignPath, 1);
    });
    orderInstance().SendOrder();
    fake.SetRequestObserver(nullptr);
    ASSERT_EQ(StatusOf("1001"), kOrderInFlight);
  }

  void TearDown() override {
    DisarmFaultyVfs();
    SetCurrentMessageBoxes(nullptr);
    SetCurrentWebOpener(nullptr);
    SetCurrentWindowSystem(nullptr);
    DeliveryFixture::TearDown();
  }

  // From now on every write of the database file fails.
  static void FailWrites() {
    ArmFaultyVfs({.op = FaultOp::Write, .nth = 1, .persistent = true, .kind = FaultKind::IoError});
  }

  // The client cannot reach the buyer and parks the text.
  void ClientParks() {
    desktop.AddClassicMain(kSeller);
    browser.onOpen = [this](const String&) {
      desktop.AddMessageDialog();
      return true;
    };
  }

  // The marketplace closes the order; the next cycle's delivery step tells it so.
  std::string CloseReason() {
    fake.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeClosed; });
    orderInstance().SendOrder();
    EXPECT_EQ(StatusOf("1001"), kOrderClosed);
    return std::get<std::string>(OrderRow("1001").at(1).Get());
  }

  SimulatedDesktop desktop;
  ScriptedBrowser browser;
  ScriptedMessageBoxes boxes;
};

// The client cannot reach the buyer and parks the text: the IM message is done, its retry
// entry waits, and the close withdraws the one message once.
TEST_F(ClosedReasonTest, AParkedImMessageCountsOnceAsWithdrawn) {
  ClientParks();
  msgSend();
  ASSERT_EQ(Rows("select type, enable from msg_queue where order_id='1001' order by id"),
            (Rowset{{int64_t{2}, int64_t{0}}, {int64_t{3}, int64_t{1}}}));

  EXPECT_EQ(CloseReason(), ClosedInFlightText(0, 1));
}

// The parked text is pasted later by the retry check, and the entry's done mark fails
// throughout: the close counts the message as gone, and it is not pasted again.
TEST_F(ClosedReasonTest, APastedRetryEntryWhoseDoneMarkFailedCountsAsGone) {
  ClientParks();
  msgSend();
  Set("wangwang_initiative_enable", "1");
  Set("wangwang_retry_timeout", "3");
  ASSERT_TRUE(GetSystemConfigInstance()->Flush());
  desktop.AddClassicChat(kBuyer, kSeller);
  FailWrites();
  EXPECT_THROW(msgSend(), SqlError);
  DisarmFaultyVfs();
  ASSERT_EQ(desktop.Transcript().size(), 1u);
  ASSERT_EQ(Rows("select type, enable from msg_queue where order_id='1001' order by id"),
            (Rowset{{int64_t{2}, int64_t{0}}, {int64_t{3}, int64_t{1}}}))
      << "the entry's done mark was written after all";

  EXPECT_EQ(CloseReason(), ClosedInFlightText(1, 0));
  msgSend();
  EXPECT_EQ(desktop.Transcript().size(), 1u) << "the parked text was pasted twice";
}

// The send ends, and its put-back or done mark fails throughout; the run knows the outcome.
struct EndedSend {
  const char* label;
  bool sendWorks;
  int64_t gone;
  int64_t withdrawn;
};

class EndedSendTest : public ClosedReasonTest, public testing::WithParamInterface<EndedSend> {};

TEST_P(EndedSendTest, TheCloseCountsTheMessageAsWhatBecameOfIt) {
  if (GetParam().sendWorks) {
    desktop.AddClassicMain(kSeller);
    browser.onOpen = [this](const String&) {
      FailWrites();
      desktop.AddClassicChat(kBuyer, kSeller);
      return true;
    };
  } else {
    boxes.onAsk = [] { FailWrites(); };  // no IM client: the agent says so, and fails
  }
  EXPECT_THROW(msgSend(), SqlError);
  DisarmFaultyVfs();
  ASSERT_EQ(Rows("select enable from msg_queue where order_id='1001'"), (Rowset{{int64_t{3}}}))
      << "the end of the send was written after all";

  EXPECT_EQ(CloseReason(), ClosedInFlightText(GetParam().gone, GetParam().withdrawn));
  browser.onOpen = [this](const String&) {
    desktop.AddClassicChat(kBuyer, kSeller);
    return true;
  };
  desktop.AddClassicMain(kSeller);
  msgSend();
  EXPECT_EQ(desktop.Transcript().size(), GetParam().sendWorks ? 1u : 0u)
      << "the message was sent after its order's close, or twice";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, EndedSendTest,
                         testing::Values(EndedSend{"PutBackFailed", false, 0, 1},
                                         EndedSend{"DoneMarkFailed", true, 1, 0}),
                         [](const testing::TestParamInfo<EndedSend>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
