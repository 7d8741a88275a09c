// The IM delivery's surroundings for tests: a simulated desktop, virtual time, a browser
// window that runs the test's reaction to each link it is given, and message boxes that
// record what they showed (tests/fakes/ScriptedMessageBoxes.h). All are in force while the fixture
// lives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "basekit/Clock.h"
#include "channels/MessageBox.h"
#include "channels/OpenWeb.h"
#include "platform/WindowSystem.h"
#include "tests/fakes/ScriptedMessageBoxes.h"
#include "tests/fakes/SimulatedDesktop.h"
#include "tests/fakes/VirtualClock.h"

class ScriptedBrowser final : public WebOpener {
 public:
  bool Open(const String& url) override {
    urls.push_back(url);
    return onOpen ? onOpen(url) : true;
  }
  // What the link does on the desktop; answers whether the browser window came up.
  std::function<bool(const String&)> onOpen;
  std::vector<String> urls;
};

class ImDesktopTest : public testing::Test {
 protected:
  ImDesktopTest() {
    SetCurrentClock(&clock);
    SetCurrentWindowSystem(&desktop);
    SetCurrentWebOpener(&browser);
    SetCurrentMessageBoxes(&boxes);
  }
  ~ImDesktopTest() override {
    SetCurrentMessageBoxes(nullptr);
    SetCurrentWebOpener(nullptr);
    SetCurrentWindowSystem(nullptr);
    SetCurrentClock(nullptr);
  }

  // Virtual time that the waits took.
  std::chrono::seconds Spent() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.Slept());
  }

  VirtualClock clock;
  SimulatedDesktop desktop;
  ScriptedBrowser browser;
  ScriptedMessageBoxes boxes;  // only OK boxes come up here
};
