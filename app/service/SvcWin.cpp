/*
 * NewSvcWin makes the dialog and runs Init, and OpenSvcWin runs its modal loop and then deletes
 * it. Each button goes through runAction. That disables the action's buttons, runs the action on
 * its own thread and hands DataInit back to the UI thread. DataInit maps serviceRunning and the
 * seller's nick through SvcWinStateOf into the label texts and which buttons are enabled.
 */
#include "app/service/SvcWin.h"

#include "app/service/SvcWinActions.h"
#include "app/service/SvcWinState.h"
#include "app/shell/MenuDialogs.h"
#include "service/ServiceState.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiThread.h"
#include "widgetkit/WindowToolkit.h"

SvcWin::SvcWin(QWidget* owner) : QDialog(owner) {}

std::pair<SvcWin*, Err> NewSvcWin(QWidget* owner) {
  auto* win = new SvcWin(owner);
  win->Init(owner);
  return {win, std::nullopt};
}

void SvcWin::Init(QWidget* /*owner: given at construction*/) {
  setObjectName("svcWin");
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

Err SvcWin::UIInit() {
  setWindowTitle(ToQString("服务管理 -- 墨鹬自动发货助手2014"));
  // Equal minimum and maximum sizes hold the dialog at 400 x 100.
  resize(400, 100);
  setMinimumSize(400, 100);
  setMaximumSize(400, 100);

  NewLabel(this, "运行状态：", 80, 20, 5, 10);
  statusLabel = NewLabel(this, "已停止", 50, 20, 90, 10);
  runBtn = NewButton(this, "启动", 40, 22, 150, 10);
  stopBtn = NewButton(this, "停止", 40, 22, 200, 10);
  reloginBtn = NewButton(this, "注销", 40, 22, 200, 40);
  NewLabel(this, "淘宝帐户：", 80, 20, 5, 40);
  // Ends before "注销" beside it: a long nick is cut there, whole in the tool tip.
  accountLabel = NewLabel(this, "无", 105, 20, 90, 40);
  statusLabel->setObjectName("statusLabel");
  accountLabel->setObjectName("accountLabel");
  runBtn->setObjectName("runBtn");
  stopBtn->setObjectName("stopBtn");
  reloginBtn->setObjectName("reloginBtn");

  // A start disables only "启动" and brings the dialog to the front when it ends. A stop or a
  // log-out disables both "停止" and "注销".
  connect(runBtn, &QPushButton::clicked, this,
          [this] { runAction({runBtn}, RunServiceStart, true); });
  connect(stopBtn, &QPushButton::clicked, this,
          [this] { runAction({stopBtn, reloginBtn}, RunServiceStop, false); });
  connect(reloginBtn, &QPushButton::clicked, this,
          [this] { runAction({stopBtn, reloginBtn}, RunServiceLogout, false); });
  DataInit();
  return std::nullopt;
}

void SvcWin::DataInit() {
  const SvcWinState shown = SvcWinStateOf(serviceRunning, sellerNick.Get());
  statusLabel->setText(ToQString(shown.status));
  accountLabel->SetElidedText(shown.account);
  runBtn->setEnabled(shown.runEnabled);
  stopBtn->setEnabled(shown.stopEnabled);
  reloginBtn->setEnabled(shown.reloginEnabled);
}

void SvcWin::ShowDialog() { RunModal(this); }

void SvcWin::Dispose() { delete this; }

void SvcWin::runAction(std::initializer_list<Button*> disabled, void (*action)(), bool toFront) {
  // Done here on the UI thread, before the action's thread starts, rather than from it.
  for (Button* button : disabled) button->setEnabled(false);
  // The callback runs on the action's thread, so it only posts the refresh. The QPointer is null
  // if the dialog was deleted in the meantime.
  RunServiceAction(action, [dialog = QPointer<SvcWin>(this), toFront] {
    PostToUiThread([dialog, toFront] {
      if (!dialog) return;  // closed while the action ran
      dialog->DataInit();
      if (toFront) SwitchToThisWindow(dialog);
    });
  });
}

void OpenSvcWin(QWidget* owner) {
  auto [win, err] = NewSvcWin(owner);
  // A null dialog means nothing is shown.
  if (!win) return;
  win->ShowDialog();
  // Deletes the dialog once its modal loop ends. A refresh still queued then finds its QPointer
  // null.
  win->Dispose();
}
