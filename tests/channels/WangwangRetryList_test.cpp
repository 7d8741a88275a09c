/*
 * Tests the Wangwang retry list: how the timeout setting in days becomes clamped seconds, when an
 * entry counts as expired, and what CheckRetryList does with parked entries on the simulated
 * desktop. RetryListTest resets the store before and after each test and turns the initiative
 * switch on, so each test sets only what it changes. Park queues an entry through AddToRetryList,
 * Waiting reads the texts back from queue type 3, and Check captures what the check writes to
 * standard error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "channels/RetryList.h"
#include "channels/Wangwang.h"
#include "store/MsgQueue.h"
#include "store/StoreReset.h"
#include "store/SystemConfig.h"
#include "tests/channels/ImDesktop.h"
#include "tests/fakes/TempDir.h"

using std::chrono::seconds;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using ChatLine = SimulatedDesktop::ChatLine;

// ---- Expiry ----

struct TimeoutCase {
  const char* name;
  const char* days;
  int32_t seconds;
};

class RetryTimeout : public testing::TestWithParam<TimeoutCase> {};

TEST_P(RetryTimeout, DaysBecomeClampedSeconds) {
  EXPECT_EQ(RetryTimeoutSeconds(GetParam().days), GetParam().seconds);
}

// Days are multiplied by 86400 and clamped to int32: 24855 days give 2,147,472,000 s, which fits,
// while 24856 give 2,147,558,400, above 2,147,483,647, so the maximum comes back. Text that does
// not parse gives 0, and so does 99999999999, rather than the clamp.
INSTANTIATE_TEST_SUITE_P(
    Settings, RetryTimeout,
    testing::Values(TimeoutCase{"Absent", "", 0}, TimeoutCase{"Zero", "0", 0},
                    TimeoutCase{"OneDay", "1", 86400}, TimeoutCase{"NotANumber", "abc", 0},
                    TimeoutCase{"Negative", "-1", -86400},
                    TimeoutCase{"LargestThatFits", "24855", 24855 * 86400},
                    TimeoutCase{"TooLarge", "24856", std::numeric_limits<int32_t>::max()},
                    TimeoutCase{"TooSmall", "-24856", std::numeric_limits<int32_t>::min()},
                    TimeoutCase{"BeyondAnyNumber", "99999999999", 0}),
    [](const testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

struct AgeCase {
  const char* name;
  int64_t now;
  int64_t created;
  int32_t timeout;
  bool expired;
};

class RetryExpiry : public testing::TestWithParam<AgeCase> {};

TEST_P(RetryExpiry, OnlyAnAgeAboveTheTimeoutExpires) {
  const AgeCase& c = GetParam();
  EXPECT_EQ(RetryEntryExpired(Time_t(c.now), Time_t(c.created), c.timeout), c.expired);
}

constexpr int64_t kNow = 1390458931;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// An entry expires when now minus created is greater than the timeout. Age 86400 against 86400
// stays, and 86401 goes. With timeout 0 any earlier second expires, and a creation time in the
// future never does. A negative timeout expires even at age 0. kMax minus kMin does not fit in
// int64, and these cases expect the answer of the true difference.
INSTANTIATE_TEST_SUITE_P(
    Ages, RetryExpiry,
    testing::Values(AgeCase{"SameSecondNoTimeout", kNow, kNow, 0, false},
                    AgeCase{"EarlierSecondNoTimeout", kNow, kNow - 1, 0, true},
                    AgeCase{"ExactlyOneDay", kNow, kNow - 86400, 86400, false},
                    AgeCase{"OneDayAndASecond", kNow, kNow - 86401, 86400, true},
                    AgeCase{"FromTheFuture", kNow, kNow + 5, 0, false},
                    AgeCase{"NegativeTimeout", kNow, kNow, -86400, true},
                    AgeCase{"AgeBeyondRange", kMax, kMin, std::numeric_limits<int32_t>::max(),
                            true},
                    AgeCase{"FutureBeyondRange", kMin, kMax, 0, false}),
    [](const testing::TestParamInfo<AgeCase>& info) { return info.param.name; });

// ---- The check ----

namespace {
class RetryListTest : public ImDesktopTest {
 protected:
  RetryListTest() {
    ResetStoreForTests();
    Setting("wangwang_initiative_enable", "1");
    // An empty timeout reads as 0 seconds, so unless a test sets one, only entries created in the
    // current second survive a check.
    Setting("wangwang_retry_timeout", "");
  }
  ~RetryListTest() override { ResetStoreForTests(); }

  void Setting(const String& key, const String& value) {
    GetSystemConfigInstance()->Set(key, value);
  }
  void Park(const String& to, const String& msg) {
    // The order id is derived from the text as "T-" plus it, and the sender is always seller.
    Wangwang().AddToRetryList(to, "seller", msg, "T-" + msg);
  }
  std::vector<String> Waiting() {
    std::vector<String> texts;
    // Type 3 holds the retry entries; only their texts are kept, in queue order.
    for (const MsgQueueNode& entry : GetMsgQueueInstance().GetList(3)) texts.push_back(entry.Msg);
    return texts;
  }
  // Runs the check and gives what it wrote to the log.
  std::string Check() {
    testing::internal::CaptureStderr();
    Wangwang().CheckRetryList();
    return testing::internal::GetCapturedStderr();
  }

  TempDir dir{true};
};
}  // namespace

TEST_F(RetryListTest, AParkedEntryCarriesItsBuyerSellerOrderAndTime) {
  Park("buyer", "text");
  std::vector<MsgQueueNode> entries = GetMsgQueueInstance().GetList(3);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Type, 3);
  EXPECT_EQ(entries[0].To, "buyer");
  EXPECT_EQ(entries[0].From, "seller");
  EXPECT_EQ(entries[0].Msg, "text");
  EXPECT_EQ(entries[0].OrderId, "T-text");
  EXPECT_EQ(entries[0].CreateTime.ToInt64(), clock.UnixSeconds());
  EXPECT_EQ(GetMsgQueueInstance().Front(2).second, false) << "never a message for the sender";
}

struct SwitchCase {
  const char* name;
  const char* value;
};

class RetrySwitchOff : public RetryListTest, public testing::WithParamInterface<SwitchCase> {};

// Only the exact value "1" enables the check. Absent, "0", "yes" and "1 " with a trailing blank
// leave the log empty, keep the 100000-second-old entry, and paste nothing even with the buyer's
// chat open.
TEST_P(RetrySwitchOff, NothingIsLoggedPastedOrDropped) {
  desktop.AddClassicChat("buyer", "seller");
  Park("buyer", "old");
  clock.Advance(seconds(100000));
  Setting("wangwang_initiative_enable", GetParam().value);
  EXPECT_EQ(Check(), "");
  EXPECT_THAT(Waiting(), ElementsAre("old"));
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Values, RetrySwitchOff,
                         testing::Values(SwitchCase{"Absent", ""}, SwitchCase{"Zero", "0"},
                                         SwitchCase{"Yes", "yes"}, SwitchCase{"OneBlank", "1 "}),
                         [](const testing::TestParamInfo<SwitchCase>& info) {
                           return info.param.name;
                         });

TEST_F(RetryListTest, WithoutTimeoutOnlyEntriesOfTheSameSecondStay) {
  Park("buyer", "earlier");
  clock.Advance(seconds(1));
  Park("buyer", "now");
  EXPECT_THAT(Check(), HasSubstr("Wangwang ReTry Check..."));
  EXPECT_THAT(Waiting(), ElementsAre("now"));
}

// Timeout "1" is one day: an entry 86400 s old is not above it and stays, and one second more
// drops it.
TEST_F(RetryListTest, AnEntryExactlyTimeoutOldStaysAndOneSecondMoreDropsIt) {
  Setting("wangwang_retry_timeout", "1");
  Park("buyer", "text");
  clock.Advance(seconds(86400));
  Check();
  EXPECT_THAT(Waiting(), ElementsAre("text"));
  clock.Advance(seconds(1));
  Check();
  EXPECT_THAT(Waiting(), IsEmpty());
}

TEST_F(RetryListTest, EntriesAreWaitingUntilTheirChatIsOpen) {
  Park("buyer", "text");
  Check();
  EXPECT_THAT(Waiting(), ElementsAre("text"));
  EXPECT_EQ(Spent(), seconds(0));
}

// Both of the buyer's entries go into the one open chat in the order parked, while the other
// buyer's entry stays queued. Each short paste spends 1 s, so two spend 2 s.
TEST_F(RetryListTest, EntriesOfOneChatArePastedInQueueOrderIntoTheOpenChat) {
  Park("buyer", "first");
  Park("other", "elsewhere");
  Park("buyer", "second");
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  Check();
  EXPECT_THAT(desktop.Transcript(), ElementsAre(ChatLine{"buyer - seller", "buyer", "first"},
                                                ChatLine{"buyer - seller", "buyer", "second"}));
  EXPECT_THAT(Waiting(), ElementsAre("elsewhere"));
  EXPECT_TRUE(desktop.IsOpen(chat)) << "the chat is left open";
  EXPECT_FALSE(desktop.IsMinimised(chat));
  EXPECT_EQ(Spent(), seconds(2));
}

TEST_F(RetryListTest, OnlyAClassicStyleChatWindowGetsTheEntry) {
  Park("buyer", "text");
  desktop.AddWindow(0, "StandardWindow", "buyer - seller");
  desktop.AddQianniuWorkbench("seller");
  Check();
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(Waiting(), ElementsAre("text"));
}

// Refuse with -1 makes the input take no text, so both entries stay. Refuse with 0 lifts that, and
// the next check pastes both and empties the queue.
TEST_F(RetryListTest, AChatThatRefusesTheTextKeepsItsEntries) {
  Setting("wangwang_retry_timeout", "1");  // the refused tries take virtual time
  Park("buyer", "first");
  Park("buyer", "second");
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  desktop.Refuse(desktop.FindChild(chat, "RichEditComponent"), -1);
  Check();
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(Waiting(), ElementsAre("first", "second"));
  desktop.Refuse(desktop.FindChild(chat, "RichEditComponent"), 0);
  Check();
  EXPECT_THAT(Waiting(), IsEmpty());
  EXPECT_EQ(desktop.Transcript().size(), 2u);
}

// With no timeout set, 5 s old is expired, so the entry is dropped before any paste and its text
// stays out of the log.
TEST_F(RetryListTest, ExpiredEntriesAreDroppedEvenWhenTheirChatIsOpen) {
  Park("buyer", "old");
  clock.Advance(seconds(5));
  desktop.AddClassicChat("buyer", "seller");
  std::string log = Check();
  EXPECT_THAT(Waiting(), IsEmpty());
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(log, Not(HasSubstr("old")));
}

// 150 three-byte characters are 450 bytes, cut into 399 and 51. One piece goes through and the
// rest is refused, yet the entry leaves the queue, so the second check, with the input accepting,
// pastes nothing more.
TEST_F(RetryListTest, AnEntryCutShortIsDoneAndNeverPastedAgain) {
  Setting("wangwang_retry_timeout", "1");  // the refused tries take virtual time
  String msg;
  for (int i = 0; i < 150; ++i) msg += "密";
  Park("buyer", msg);
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  WindowHandle input = desktop.FindChild(chat, "RichEditComponent");
  desktop.Refuse(input, -1, 1);
  Check();
  desktop.Refuse(input, 0);
  Check();
  EXPECT_EQ(desktop.Transcript().size(), 1u) << "the first piece went out once";
  EXPECT_THAT(Waiting(), IsEmpty());
}
