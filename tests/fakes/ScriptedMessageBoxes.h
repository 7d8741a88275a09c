// Message boxes for tests: each box is recorded (owner, title, text, buttons, the thread that
// showed it) and answered from a script of answers given in advance; with the script used up a
// question is answered Cancel, so an unexpected question never goes on. Thread-safe: workers
// and the UI thread may ask at once. onAsk, when set, runs for every box before it answers
// (to look at the world while a box is "open").
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/MessageBox.h"

class ScriptedMessageBoxes final : public MessageBoxes {
 public:
  struct Box {
    String Title;
    String Text;
    MessageBoxButtons Buttons = MessageBoxButtons::Ok;
    MessageBoxOwner Owner = nullptr;
    std::thread::id Thread;
  };

  MessageBoxAnswer Ask(MessageBoxOwner owner, const String& title, const String& text,
                       MessageBoxButtons buttons) override {
    std::function<void()> hook;
    MessageBoxAnswer answer = MessageBoxAnswer::Ok;
    {
      std::lock_guard<std::mutex> hold(lock_);
      shown_.push_back({title, text, buttons, owner, std::this_thread::get_id()});
      if (buttons != MessageBoxButtons::Ok) {
        answer = MessageBoxAnswer::Cancel;
        if (!script_.empty()) {
          answer = script_.front();
          script_.pop_front();
        }
      }
      hook = onAsk;
    }
    if (hook) hook();
    return answer;
  }

  // Appends answers for the next questions (boxes with more than an OK button).
  void Answer(std::initializer_list<MessageBoxAnswer> answers) {
    std::lock_guard<std::mutex> hold(lock_);
    script_.insert(script_.end(), answers);
  }
  // Every box so far, in the order shown.
  std::vector<Box> Shown() const {
    std::lock_guard<std::mutex> hold(lock_);
    return shown_;
  }
  // The title and text of every box so far.
  std::vector<std::pair<String, String>> Texts() const {
    std::vector<std::pair<String, String>> texts;
    for (const Box& box : Shown()) texts.emplace_back(box.Title, box.Text);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    shown_.clear();
    script_.clear();
  }

  // Set before the boxes are used.
  std::function<void()> onAsk;

 private:
  mutable std::mutex lock_;
  std::vector<Box> shown_;
  std::deque<MessageBoxAnswer> script_;
};
