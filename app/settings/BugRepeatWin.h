// The bug report dialog: one free text posted to the publisher's web service, and the
// publisher's answer shown as plain text. The post runs off the UI thread, so the window
// answers while the publisher is slow. Modal; UI thread.
#pragma once

#include <QDialog>
#include <memory>

class TextEdit;
class Button;

class BugRepeatWin : public QDialog {
  Q_OBJECT

 public:
  // Init: builds the controls (UIInit) and makes the dialog a fixed tool dialog.
  explicit BugRepeatWin(QWidget* owner);

  void ShowDialog();
  // Whether a post is waiting for the publisher's answer.
  bool Posting() const { return posting_; }

 private:
  void UIInit();
  // "提交": posts the report; the text stays as it is, whatever the outcome.
  void save();

  TextEdit* msg = nullptr;
  Button* submit_ = nullptr;
  bool posting_ = false;
};

std::unique_ptr<BugRepeatWin> NewBugRepeatWin(QWidget* owner);
