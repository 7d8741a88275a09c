/*
 * Builds the bug report dialog, a text field above a centred submit button, and posts its text
 * through SubmitBugRepeat on a worker thread. The text is read on the UI thread before the work
 * starts, because the work must not touch widgets. posting_ and the disabled button keep a second
 * post from starting until the first outcome has been shown.
 */
#include "app/settings/BugRepeatWin.h"

#include <memory>

#include "app/settings/BugRepeatReply.h"
#include "app/shell/BackgroundWork.h"
#include "app/shell/MenuDialogs.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kWidth = 250;
constexpr int kHeight = 230;
}  // namespace

BugRepeatWin::BugRepeatWin(QWidget* owner) : QDialog(owner) {
  UIInit();
  MakeFixedToolDialog(this);
}

void BugRepeatWin::UIInit() {
  setWindowTitle("BUG或建议提交");
  setFixedSize(kWidth, kHeight);
  msg = NewTextEdit(this, "", 235, 150, 5, 10);
  msg->setObjectName("msg");
  // The 80-wide button is centred: (250 - 80) / 2 = 85, and width() is already 250 because
  // setFixedSize ran above.
  submit_ = NewButton(this, "提交", 80, 25, (width() - 80) / 2, 170);
  submit_->setObjectName("submit");
  connect(submit_, &QPushButton::clicked, this, Guarded([this] { save(); }));
}

void BugRepeatWin::ShowDialog() { RunModal(this); }

void BugRepeatWin::save() {
  if (posting_) return;
  posting_ = true;
  submit_->setEnabled(false);
  const String text = FromQString(msg->toPlainText());
  // The outcome starts as the box for a post that never ran. If the work throws before
  // SubmitBugRepeat returns, done still shows a failure box.
  auto outcome = std::make_shared<BugRepeatOutcome>(ReadBugRepeatReply(Error("not sent"), ""));
  RunInBackground(
      this, [text, outcome] { *outcome = SubmitBugRepeat(text); },
      [this, outcome] {
        // Runs on the UI thread, and only while the dialog still exists, so the flag and the
        // button are reset here rather than in the work.
        posting_ = false;
        submit_->setEnabled(true);
        ShowMessage(this, outcome->Title, outcome->Text);
      });
}

std::unique_ptr<BugRepeatWin> NewBugRepeatWin(QWidget* owner) {
  return std::make_unique<BugRepeatWin>(owner);
}

void OpenBugRepeatWin(QWidget* owner) { NewBugRepeatWin(owner)->ShowDialog(); }
