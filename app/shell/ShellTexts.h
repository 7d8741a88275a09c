// The shell's own fixed texts: the product title, why it cannot start, the tray's tool tip
// and balloons, the close question, the order list's questions and the about box.
#pragma once

#include <string>

#include "basekit/Hosts.h"

inline constexpr const char* kProductTitle = "墨鹬自动发货助手2014";
// A dialog's title: what it is for, then the product.
inline std::string DialogTitle(const std::string& what) { return what + " -- " + kProductTitle; }
// Why the program cannot start (the reason names the file).
inline std::string StartFailedText(const std::string& why) {
  return std::string(kProductTitle) + "无法启动：\n" + why;
}
inline constexpr const char* kTrayBalloonText = "鼠标左键点击图标可以打开管理页面。";
inline constexpr const char* kMinimisedBalloonTitle = "友情提示";
inline constexpr const char* kMinimisedBalloonText =
    "墨鹬助手已经最小化至托盘区。\n\n您可以右键点击此图标，之后点击“显示”将之再次呼出。";
inline constexpr const char* kCloseQuestionTitle = "程序退出";
inline constexpr const char* kCloseQuestionText = "确实要关闭【墨鹬自动发货助手2014】吗？";
inline constexpr const char* kResetQuestionTitle = "重置为待处理";
inline constexpr const char* kResetQuestionText = "确实要将所选择的项目【重置为待处理】吗？";
// The question for an order whose card texts were committed: OK takes a second set of cards,
// anything else posts the stored text again.
inline std::string ResetNewCardsQuestion(const std::string& orderId) {
  return "订单" + orderId +
         "的卡密已经发出，买家可能已经收到。\n\n点“确定”：取新的卡密重新发货，买家将收到第二份卡"
         "密，已发出的卡密不退回库存。\n点“取消”：不取新卡密，重新提交已保存的发货内容。";
}
inline constexpr const char* kDeleteQuestionTitle = "删除";
inline constexpr const char* kDeleteQuestionText = "确实要【删除】所选择的项目吗？";
// The question for an order whose card texts were committed while the marketplace may still
// list it as paid: OK deletes it, anything else keeps it.
inline std::string DeleteCardsSentQuestion(const std::string& orderId) {
  return "订单" + orderId +
         "的卡密已经发出，买家可能已经收到，淘宝上可能仍显示为已付款。\n\n删除后，这份发货记录不再"
         "保存，已发出的卡密不退回库存，该订单也不会再自动发货。\n点“确定”：删除。\n点“取消”：保留"
         "该订单。";
}
inline constexpr const char* kAboutTitle = "关于我们";
inline const std::string kAboutText =
    "墨鹬软件工作室 2013-2014\n网站：" + kPublisherBase + "\n联系邮箱：" + kPublisherContactEmail;
inline constexpr const char* kStatusReady = "准备就绪";
