// Window tests over a real store: the window-test fixture (QApplication, bridge, scripted
// boxes) with a fresh database in a temporary working folder, a plain owner window for the
// dialogs, and helpers to add categories and card items and to deal with nested modal dialogs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/ItemTestData.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/widgetkit/WindowTest.h"

// Once the next modal dialog is open (a dialog that a click runs with exec()), runs act on
// it and closes it; the click returns after that.
inline void OnNextModal(std::function<void(QDialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
    modal->reject();
  });
  timer->start();
}

class StoreWindowTest : public WindowTest, protected StoreQueries {
 protected:
  StoreWindowTest() { owner.setWindowTitle("owner"); }

  static int32_t AddCategory(const std::string& name) { return AddCardCategory(name); }
  // count card items "<prefix>1", "<prefix>2", ... of the category, stored in id order.
  static void AddItems(int32_t cgId, int count, const std::string& prefix = "card") {
    EXPECT_FALSE(GetItemInstance().AddMore(CardItems(cgId, count, prefix)));
  }
  static int64_t Count(const std::string& sql, const SqlArgs& args = {}) {
    return std::get<int64_t>(Rows(sql, args).at(0).at(0).Get());
  }

  StoreSandbox store;
  QWidget owner;
};
