// The fixture of the shell's window tests: the window-test fixture (one QApplication, scripted
// boxes through the real box service) over a fresh database in a temporary working folder,
// with the publisher's site on loopback for the notice pane. Header-only.
#pragma once

#include <chrono>
#include <memory>

#include "app/shell/MWindow.h"
#include "store/Database.h"
#include "store/StoreReset.h"
#include "tests/app/OrderRows.h"
#include "tests/app/PublisherSite.h"
#include "tests/fakes/TempDir.h"
#include "tests/widgetkit/WindowTest.h"

// Waits until the order fills and changes the window was asked for have been done.
inline void WaitForOrderList(MWindow& w) {
  EXPECT_TRUE(WaitUntil([&w] { return !w.OrderListBusy(); }, std::chrono::seconds(60)));
}

class ShellWindowTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    PublisherSite::Get();  // before the first browser starts
    WindowTest::SetUpTestSuite();
  }

  void SetUp() override {
    ResetStoreForTests();
    auto [db, err] = OpenDb();
    ASSERT_FALSE(err) << err.Message();
    db->Close();
  }

  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ResetStoreForTests();
  }

  // The main window over the store with that many orders, shown with its first page read.
  MWindow& OpenWindow(int64_t orders) {
    if (orders > 0) SeedOrders(orders);
    window = std::make_unique<MWindow>(orderInstance());
    window->show();
    WaitForOrderList(*window);
    return *window;
  }

  TempDir dir{true};
  std::unique_ptr<MWindow> window;
};
