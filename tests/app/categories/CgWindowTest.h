// Window tests of the category dialogs over a fresh store (StoreFixture) or the fake
// marketplace (MarketplaceFixture): the test application and UI-thread bridge of
// tests/widgetkit/WindowTest.h, scripted message boxes, and a way to act on a modal dialog
// that a control opens (its modal loop runs while the test's action waits).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/Table.h"

template <class StoreBase>
class CgWindowTest : public StoreBase, public WindowTestSession {
 protected:
  static void SetUpTestSuite() { TestApplication(); }

  void TearDown() override {
    for (const QPointer<QTimer>& poll : polls_) delete poll.data();
    FinishUiWork();  // before the store goes
    StoreBase::TearDown();
  }

  // Runs act on the first visible top-level dialog of type T that appears (polled while the
  // event loops run, a modal one's included); gives a flag that tells whether it ran.
  template <class T>
  std::shared_ptr<bool> WhenShown(std::function<void(T*)> act) {
    auto ran = std::make_shared<bool>(false);
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ran, act] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        T* dialog = qobject_cast<T*>(widget);
        if (!dialog || !dialog->isVisible()) continue;
        poll->stop();
        poll->deleteLater();
        *ran = true;
        act(dialog);
        return;
      }
    });
    poll->start(10);
    polls_.emplace_back(poll);
    return ran;
  }

  // Types the text into the focused-to-be control as an input method commits it (so Chinese
  // text arrives as a seller types it).
  static void TypeText(QWidget* control, const QString& text) {
    control->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(control, &commit);
  }

  // Triggers the table's context-menu entry with the text.
  static void TriggerMenu(Table* table, const QString& text) {
    for (QAction* action : table->ContextMenu()->actions()) {
      if (action->text() == text) {
        action->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
  }

  // The display texts of one column, in display order.
  static std::vector<std::string> Column(Table* table, int column) {
    std::vector<std::string> texts;
    QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      texts.push_back(model->index(row, column).data().toString().toStdString());
    }
    return texts;
  }

 private:
  std::vector<QPointer<QTimer>> polls_;
};
