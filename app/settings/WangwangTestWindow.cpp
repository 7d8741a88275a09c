/*
 * Builds the IM test dialog and fills the sender from the ww_sender setting. On "测试发送" it queues
 * one message of type 2 with the typed sender, recipient and text. The push runs on a worker
 * thread, and its failure text comes back in a shared string. done then shows either that failure
 * or the note that the service must run for the message to go out.
 */
#include "app/settings/WangwangTestWindow.h"

#include <memory>

#include "app/shell/BackgroundWork.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/ShellTexts.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kWidth = 260;
constexpr int kButtonY = 140;
}  // namespace

WangwangTestWindow::WangwangTestWindow(QWidget* owner) : QDialog(owner) {
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

void WangwangTestWindow::UIInit() {
  setWindowTitle(ToQString(DialogTitle("旺旺发货测试")));
  // The fixed size of 260x175 overrides the resize. That leaves 10 pixels below the button, which
  // spans y 140 to 165.
  resize(kWidth, 300);
  setFixedSize(kWidth, kButtonY + 35);
  NewLabel(this, "发送者名称：", 80, 20, 10, 10);
  From = NewLineEdit(this, "", 100, 20, 100, 10);
  From->setObjectName("From");
  NewLabel(this, "接收者名称：", 80, 20, 10, 40);
  To = NewLineEdit(this, "", 100, 20, 100, 40);
  To->setObjectName("To");
  NewLabel(this, "消息：", 80, 20, 10, 70);
  Msg = NewTextEdit(this, "", 150, 50, 100, 70);
  Msg->setObjectName("Msg");
  sendButton_ = NewButton(this, "测试发送", 80, 25, (kWidth - 80) / 2, kButtonY);
  sendButton_->setObjectName("send");
  connect(sendButton_, &QPushButton::clicked, this, Guarded([this] { send(); }));
}

void WangwangTestWindow::DataInit() {
  From->setText(ToQString(GetSystemConfigInstance()->Get("ww_sender")));
}

void WangwangTestWindow::ShowDialog() { RunModal(this); }

void WangwangTestWindow::send() {
  // The node is filled on the UI thread and copied into the work, since the work must not read
  // widgets.
  MsgQueueNode node;
  node.Type = 2;
  node.To = FromQString(To->text());
  node.From = FromQString(From->text());
  node.Msg = FromQString(Msg->toPlainText());
  sendButton_->setEnabled(false);
  // Starts as a failure text that is cleared only after Push returns. A throw not derived from
  // std::exception still ends with "添加失败" shown.
  auto failure = std::make_shared<String>("添加失败");
  RunInBackground(
      this,
      [node, failure] {
        try {
          GetMsgQueueInstance().Push(node);
          failure->clear();
        } catch (const std::exception& err) {
          *failure = err.what();
        }
      },
      [this, failure] {
        // There is no busy flag: the disabled button alone keeps a second push from starting
        // before done runs.
        sendButton_->setEnabled(true);
        if (!failure->empty()) {
          ShowMessage(this, "警告", "添加至发送队列失败！\n\n" + *failure);
          return;
        }
        ShowMessage(this, "提示", "已经添加至发送队列中。（需要启动服务才能正常发送）");
      });
}

std::unique_ptr<WangwangTestWindow> NewWangwangTestWindow(QWidget* owner) {
  return std::make_unique<WangwangTestWindow>(owner);
}

void OpenWangwangTestWindow(QWidget* owner) { NewWangwangTestWindow(owner)->ShowDialog(); }
