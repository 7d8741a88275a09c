// The IM test dialog: a sender, a recipient and a message go into the message queue as one IM
// message without order number, which the service's dispatcher then sends. The queue write
// runs off the UI thread (it may wait for a busy database). Modal; UI thread.
#pragma once

#include <QDialog>
#include <memory>

class LineEdit;
class TextEdit;
class Button;

class WangwangTestWindow : public QDialog {
  Q_OBJECT

 public:
  // Init: builds the controls (UIInit), puts the setting ww_sender into From (DataInit) and
  // makes the dialog a fixed tool dialog.
  explicit WangwangTestWindow(QWidget* owner);

  void ShowDialog();

 private:
  void UIInit();
  void DataInit();
  // "测试发送": queues the message and says so; the fields stay as they are.
  void send();

  LineEdit* From = nullptr;
  LineEdit* To = nullptr;
  TextEdit* Msg = nullptr;
  Button* sendButton_ = nullptr;
};

std::unique_ptr<WangwangTestWindow> NewWangwangTestWindow(QWidget* owner);
