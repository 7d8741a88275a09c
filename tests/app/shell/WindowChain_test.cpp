// The program's windows as a seller gets them back and reaches them, under openbox with the
// notification area, by real X input, read from what X shows: minimised with a dialog open
// (the main window or the dialog), the program brought back from the tray with its whole
// chain of dialogs on top and the innermost taking the typing; a service box that takes
// Return; a click on a window that a modal window blocks leaves the keys with the modal one;
// the login window opened over a main window at each screen edge lies on the screen.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/MWindow.h"
#include "app/shell/Tray.h"
#include "channels/Wangwang.h"
#include "service/LoginWindow.h"
#include "tests/app/shell/ShellInputTest.h"

namespace {
// ---- In the child -----------------------------------------------------------------------
constexpr const char* kTyped = "w7typed";

std::string IdOf(QWidget* window) { return std::to_string(window->windowHandle()->winId()); }

QWidget* VisibleNamed(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == name && w->windowHandle()) return w;
  }
  return nullptr;
}

// Says once where the typing arrived: the edit holding the keyboard and its window's title.
void SayWhereTypingArrives() {
  Every20ms([] {
    QWidget* focus = QApplication::focusWidget();
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) text = line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) text = plain->toPlainText();
    if (!text.contains(kTyped)) return false;
    Say("typed into " + focus->window()->windowTitle().toStdString());
    return true;
  });
}

// The login window asked for as the service's start thread asks for it.
void OpenLoginWindowFromAThread() {
  std::thread([] { CurrentLoginWindow().ShowAndWait(); }).detach();
  Every20ms([] {
    QWidget* login = VisibleNamed("loginWindow");
    if (!login) return false;
    Say("login " + IdOf(login));
    return true;
  });
}

// Says each modal window as it comes on top ("modal<depth> <id>", from 1 on), and in which
// window the seller's typing arrives, each window once ("typed into <id>"). In each window but the last it says where
// the button named next lies within it ("button<depth> <x> <y>"), for the test to click.
void SayNestedModals(std::vector<std::string> buttons) {
  auto seen = std::make_shared<std::vector<QWidget*>>();
  Every20ms([seen, buttons] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !modal->windowHandle()) return false;
    if (std::find(seen->begin(), seen->end(), modal) != seen->end()) return false;
    seen->push_back(modal);
    const std::string depth = std::to_string(seen->size());
    Say("modal" + depth + " " + IdOf(modal));
    if (seen->size() <= buttons.size()) {
      auto* button = modal->findChild<QWidget*>(QString::fromStdString(buttons[seen->size() - 1]));
      // Within the window: the window may still be moved in after it is shown.
      const QPoint centre = button->mapTo(modal, button->rect().center());
      Say("button" + depth + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
    }
    return seen->size() > buttons.size();
  });
  auto told = std::make_shared<std::vector<QWidget*>>();
  Every20ms([told] {
    QWidget* focus = QApplication::focusWidget();
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) text = line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) text = plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(focus)) text = rich->toPlainText();
    if (!text.contains(kTyped) ||
        std::find(told->begin(), told->end(), focus->window()) != told->end()) {
      return false;
    }
    told->push_back(focus->window());
    Say("typed into " + IdOf(focus->window()));
    return false;
  });
}
}  // namespace

// "nest:<menu key>/<button>/...": that menu entry's dialog opened, and in it and each window
// it opens the seller clicks the button named next (the test clicks, from what is said);
// "chain:<menu key>": that menu entry's dialog opened; "chain:login": the login window over
// the service dialog; "box:<menu key, main or tray>": that entry's dialog opened (or the main
// window alone, or minimised into the tray by the test; "box:settingInTheTray": the settings
// dialog opened and the program minimised into the tray by the test), then the IM delivery's
// box asked from a worker ("box:settingAtOnceInTheTray": as "box:settingInTheTray", the test
// minimising as soon as the dialog is shown); "again:setting": where the 系统 menu's title
// lies within the main window said ("button0 <x> <y>"), and each settings dialog the seller
// opens said ("setting<n> <id>", from 1 on);
// "edge:<x>,<y>": the main window moved there, then the login window opened over it.
void StartScenario() {
  Tray& tray = *qApp->findChild<Tray*>();
  SayWhenMenuShown(tray.Menu());
  Every20ms([&tray] {
    if (!tray.Placed() || !mainWindow()->isVisible()) return false;
    const QPoint at = tray.Icon().geometry().center();
    Say("window " + IdOf(mainWindow()));
    Say("tray " + std::to_string(at.x()) + " " + std::to_string(at.y()));
    if (scenario.rfind("chain:", 0) == 0) {
      const bool login = scenario == "chain:login";
      QAction* entry = mainWindow()->MenuAction(login ? "serviceMgr" : scenario.substr(6));
      QTimer::singleShot(0, entry, &QAction::trigger);  // runs the dialog's own loop
      Every20ms([login] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->windowHandle()) return false;
        Say("dialog " + IdOf(modal));
        for (QLineEdit* field : modal->findChildren<QLineEdit*>()) {
          if (!field->isVisible() || !field->isEnabled() || field->isReadOnly()) continue;
          // Within the window: the window manager may still move it after it is shown.
          const QPoint centre = field->mapTo(modal, field->rect().center());
          Say("field " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
          break;
        }
        if (login) OpenLoginWindowFromAThread();
        SayWhereTypingArrives();
        return true;
      });
    } else if (scenario.rfind("nest:", 0) == 0 || scenario.rfind("at:", 0) == 0) {
      // "at:<x>,<y>:<path>": as "nest:<path>", with the main window moved there first.
      std::string rest = scenario.substr(scenario.find(':') + 1);
      if (scenario.rfind("at:", 0) == 0) {
        const size_t comma = rest.find(',');
        const size_t colon = rest.find(':');
        mainWindow()->move(std::stoi(rest.substr(0, comma)),
                           std::stoi(rest.substr(comma + 1, colon - comma - 1)));
        rest = rest.substr(colon + 1);
      }
      std::vector<std::string> parts;
      std::stringstream path(rest);
      for (std::string part; std::getline(path, part, '/');) parts.push_back(part);
      QAction* entry = mainWindow()->MenuAction(parts[0]);
      After(500, [entry] { entry->trigger(); });
      SayNestedModals(std::vector<std::string>(parts.begin() + 1, parts.end()));
    } else if (scenario.rfind("box:", 0) == 0) {
      // The seller works in the window named (a dialog of a menu entry, or the main window)
      // when the box comes, or has put the program into the tray.
      const bool settingInTheTray =
          scenario == "box:settingInTheTray" || scenario == "box:settingAtOnceInTheTray";
      const bool intoTheTray = scenario == "box:tray" || settingInTheTray;
      if (settingInTheTray) {
        QTimer::singleShot(0, mainWindow()->MenuAction("setting"), &QAction::trigger);
        SayNestedModals({});
      } else if (scenario != "box:main" && !intoTheTray) {
        QTimer::singleShot(0, mainWindow()->MenuAction(scenario.substr(4)), &QAction::trigger);
        SayNestedModals({});
      }
      After(intoTheTray ? 10000 : 5000, [] {
        std::thread([] {
          // No IM client on this desktop: the delivery says so in a box and waits for it.
          Wangwang().SendToWW("buyer", "seller", "卡号 1", "201400000001");
          Say("box answered");
        }).detach();
      });
    } else if (scenario == "again:setting") {
      // The seller opens 设置 from the 系统 menu by mouse and keys.
      QAction* system = mainWindow()->menuBar()->actions().at(0);
      SayWhenMenuShown(*system->menu(), "system menu shown");
      const QRect title = mainWindow()->menuBar()->actionGeometry(system);
      const QPoint centre = mainWindow()->menuBar()->mapTo(mainWindow(), title.center());
      // Said as a button of the main window, for the test's ClickButton.
      Say("button0 " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
      auto opened = std::make_shared<int>(0);
      auto up = std::make_shared<bool>(false);
      Every20ms([opened, up] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
          *up = false;
        } else if (!*up && modal->isVisible() && modal->windowHandle()) {
          *up = true;
          Say("setting" + std::to_string(++*opened) + " " + IdOf(modal));
        }
        return false;
      });
    } else if (scenario.rfind("edge:", 0) == 0) {
      const size_t comma = scenario.find(',');
      mainWindow()->move(std::stoi(scenario.substr(5, comma - 5)),
                         std::stoi(scenario.substr(comma + 1)));
      After(500, [] { OpenLoginWindowFromAThread(); });
    }
    return true;
  });
}

namespace {
// ---- In the test --------------------------------------------------------------------------
constexpr std::chrono::seconds kShown{30};
const QRect kScreen(0, 0, 1280, 1024);

std::string Describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

class WindowChainTest : public ShellInputTest {
 protected:
  bool Viewable(const std::string& id) { return ReadXWindow(id).viewable; }
  bool Gone(const std::string& id) { return !ReadXWindow(id).viewable; }

  // A click on the button that the child said lies within the window at depth, once a seller
  // sees it there: the child says the window as soon as it is shown, but X maps it only when
  // the window manager gets to it (after placing it, on a busy machine seconds later); until
  // then the click lands on what is under it. Mapped and at the same place on two looks in a
  // row, it is where the seller clicks.
  void ClickButton(const std::string& window, const std::string& depth) {
    ClickSaidPlace(window, "button" + depth + " ");
  }

  // The same for the place within the window that the child said on the line ("field ").
  void ClickSaidPlace(const std::string& window, const std::string& line) {
    int x = 0;
    int y = 0;
    std::stringstream(Said(line)) >> x >> y;
    XWindow seen;
    QRect before;
    ASSERT_TRUE(Eventually(
        [&] {
          seen = ReadXWindow(window);
          const bool settled = seen.viewable && seen.place == before;
          before = seen.place;
          return settled;
        },
        kShown))
        << "window " << window << " never stood still on the screen: "
        << (seen.viewable ? "at " + Describe(seen.place) : std::string("not mapped"));
    const QPoint at = seen.place.topLeft() + QPoint(x, y);
    X("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }

  // A left click on the tray icon, or "显示" from its menu with the keys.
  void BringBack(bool fromMenu, const std::string& trayAt) {
    if (!fromMenu) {
      X("xdotool mousemove " + trayAt + " click 1");
      return;
    }
    X("xdotool mousemove " + trayAt + " click 3");
    Said("tray menu shown", std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the menu drawn and grabbing
    X("xdotool key Down Return");  // from no entry, Down picks the first one: "显示"
  }

  // The seller minimises one window of the chain: every window leaves the screen; brought
  // back from the tray, every one is on the screen again.
  void MinimiseAndBringBack(const std::string& minimised, const std::vector<std::string>& chain,
                            bool fromMenu, const std::string& trayAt) {
    auto each = [&](bool (WindowChainTest::*test)(const std::string&)) {
      return std::all_of(chain.begin(), chain.end(),
                         [&](const std::string& id) { return (this->*test)(id); });
    };
    auto shown = [&] {
      std::string list;
      for (const std::string& id : chain) list += " " + id + (Viewable(id) ? " shown" : " gone");
      return list;
    };
    X("xdotool windowminimize " + minimised);
    EXPECT_TRUE(Eventually([&] { return each(&WindowChainTest::Gone); }, kShown))
        << "not all of the program left the screen:" << shown();
    // Whatever the program does after the minimise has time to show on the screen.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    BringBack(fromMenu, trayAt);
    EXPECT_TRUE(Eventually([&] { return each(&WindowChainTest::Viewable); }, kShown))
        << "not all of the program is back on the screen:" << shown();
  }
};

struct ChainCase {
  const char* scenario;
  // Which window the seller minimises: the main window, or the innermost one.
  bool minimiseMain;
  bool fromMenu;
  // The innermost window takes typing (the login page, offline here, has no field).
  bool types = true;
};

class MinimisedChainTest : public WindowChainTest, public testing::WithParamInterface<ChainCase> {};

// Minimised with a dialog open, the program goes into the tray whole; brought back from the
// tray, every window of the chain is on the screen again and the innermost is active, so the
// seller's typing arrives there.
TEST_P(MinimisedChainTest, TheTrayBringsBackTheWholeChainWithTheInnermostTakingTheKeys) {
  const ChainCase& c = GetParam();
  Start(c.scenario, true);
  const std::string main = Said("window ");
  const std::string at = Said("tray ");
  const std::string dialog = Said("dialog ");
  const bool login = std::string(c.scenario) == "chain:login";
  const std::string innermost = login ? Said("login ") : dialog;
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(
      Eventually([&] { return Viewable(innermost) && ActiveXWindow() == innermost; }, kShown))
      << "active: " << ActiveXWindow() << ", innermost " << innermost;
  // The seller has clicked into a field of the dialog before minimising.
  if (c.types) ClickSaidPlace(dialog, "field ");

  MinimiseAndBringBack(c.minimiseMain ? main : innermost, {main, dialog, innermost}, c.fromMenu,
                       at);
  EXPECT_TRUE(Eventually([&] { return ActiveXWindow() == innermost; }, kShown))
      << "active: " << ActiveXWindow() << ", innermost " << innermost;
  // Mapped again, a window is black until its first paint reaches the server.
  const std::string shot =
      std::string("chain_back_") + c.scenario + "_" + (c.minimiseMain ? "main" : "inner");
  EXPECT_TRUE(Eventually([&] { return PaintedShare(innermost, shot) > 0.5; }, kShown))
      << "the innermost window is not painted";
  if (c.types) {
    X(std::string("xdotool type --delay 40 ") + kTyped);
    Said("typed into ", std::chrono::seconds(20));
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, MinimisedChainTest,
                         testing::Values(ChainCase{"chain:setting", true, false},
                                         ChainCase{"chain:setting", false, true},
                                         ChainCase{"chain:cgNew", true, true},
                                         ChainCase{"chain:cgNew", false, false},
                                         ChainCase{"chain:login", true, false, false},
                                         ChainCase{"chain:login", false, true, false}),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           std::string name = std::string(info.param.scenario).substr(6);
                           return name +
                                  (info.param.minimiseMain ? "MainMinimised"
                                                           : "InnermostMinimised") +
                                  (info.param.fromMenu ? "BackByTheMenu" : "BackByAClick");
                         });

struct NestedCase {
  const char* scenario;
  const char* name;
  // Which window the seller minimises: 0 the main window, 1 the middle dialog, 2 the innermost.
  int minimised;
  bool fromMenu;
  // The innermost takes typing (a message box has no field); the middle one does, its name
  // field two Tabs on from the button that opened the innermost, past the save button.
  bool innerTypes;
  bool middleTypes;
};

class NestedChainTest : public WindowChainTest, public testing::WithParamInterface<NestedCase> {
};

// Two dialogs open, one over the other, and one of the three windows minimised: brought back
// from the tray, the innermost holds the keyboard; closed by Escape, it hands the keyboard to
// the dialog under it, which takes the typing.
TEST_P(NestedChainTest, BroughtBackTheInnermostTypesAndEscapeHandsTheKeysToTheMiddle) {
  const NestedCase& c = GetParam();
  Start(c.scenario, true);
  const std::string main = Said("window ");
  const std::string at = Said("tray ");
  const std::string middle = Said("modal1 ");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Eventually([&] { return ActiveXWindow() == middle; }, kShown));
  ClickButton(middle, "1");
  const std::string innermost = Said("modal2 ");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(
      Eventually([&] { return Viewable(innermost) && ActiveXWindow() == innermost; }, kShown));
  const std::string windows[] = {main, middle, innermost};

  MinimiseAndBringBack(windows[c.minimised], {main, middle, innermost}, c.fromMenu, at);
  EXPECT_TRUE(Eventually([&] { return FocusedXWindow() == innermost; }, kShown))
      << "the keyboard at " << FocusedXWindow() << ", innermost " << innermost;
  const std::string shot = std::string("nested_back_") + c.name;
  double painted = 0;
  EXPECT_TRUE(Eventually([&] { return (painted = PaintedShare(innermost, shot)) > 0.5; }, kShown))
      << "painted: " << painted;
  if (c.innerTypes) {
    X(std::string("xdotool type --delay 40 ") + kTyped);
    Said("typed into " + innermost, std::chrono::seconds(20));
  }

  X("xdotool key Escape");
  EXPECT_TRUE(Eventually([&] { return Gone(innermost); }, kShown));
  EXPECT_TRUE(Eventually([&] { return FocusedXWindow() == middle; }, kShown))
      << "the keyboard at " << FocusedXWindow() << ", middle " << middle << ", main " << main;
  EXPECT_GT(PaintedShare(middle, shot + "_escaped"), 0.5);
  if (c.middleTypes) {
    X(std::string("xdotool key Tab Tab type --delay 40 ") + kTyped);
    Said("typed into " + middle, std::chrono::seconds(20));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nested, NestedChainTest,
    testing::Values(
        NestedCase{"nest:cgList/add", "editorOverListEditorMinimisedByClick", 2, false, true, false},
        NestedCase{"nest:cgList/add", "editorOverListListMinimisedByMenu", 1, true, true, false},
        NestedCase{"nest:cgList/add", "editorOverListMainMinimisedByClick", 0, false, true, false},
        NestedCase{"nest:cgNew/advanced", "boxOverEditorBoxMinimisedByMenu", 2, true, false, true},
        NestedCase{"nest:cgNew/advanced", "boxOverEditorEditorMinimisedByClick", 1, false, false,
                   true},
        NestedCase{"nest:cgNew/advanced", "boxOverEditorMainMinimisedByMenu", 0, true, false,
                   true}),
    [](const testing::TestParamInfo<NestedCase>& info) { return std::string(info.param.name); });

struct AtEdgeCase {
  const char* name;
  const char* scenario;
};

class DialogAtTheEdgeTest : public WindowChainTest,
                            public testing::WithParamInterface<AtEdgeCase> {};

// The main window pushed mostly past an edge of the screen: each dialog it opens, and each
// window those open, lies wholly on the screen, frame included.
TEST_P(DialogAtTheEdgeTest, EveryWindowOfTheChainLiesWhollyOnTheScreen) {
  const AtEdgeCase& c = GetParam();
  Start(c.scenario, true);
  const std::string main = Said("window ");
  ASSERT_FALSE(HasFailure());
  std::string depth = "1";
  for (;;) {
    const std::string window = Said("modal" + depth + " ");
    ASSERT_FALSE(HasFailure());
    QRect frame;
    EXPECT_TRUE(Eventually(
        [&] {
          frame = ReadXFrame(window);
          return Viewable(window) && kScreen.contains(frame);
        },
        kShown))
        << "window " << depth << " at " << Describe(frame) << ", the main window at "
        << Describe(ReadXFrame(main));
    // Painted once X shows it there; on a busy machine its first paint may come a moment later.
    double painted = 0;
    EXPECT_TRUE(Eventually(
        [&] {
          painted = PaintedShare(window, std::string("at_edge_") + c.name + "_" + depth);
          return painted > 0.3;
        },
        kShown))
        << "window " << depth << " painted " << painted;
    if (Log().find("SCENARIO button" + depth + " ") == std::string::npos) break;
    ClickButton(window, depth);
    depth = std::to_string(std::stoi(depth) + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DialogAtTheEdgeTest,
    testing::Values(AtEdgeCase{"settingLeft", "at:-480,300:setting"},
                    AtEdgeCase{"settingBottom", "at:340,960:setting"},
                    AtEdgeCase{"itemEditorRight", "at:1180,300:itemList/add"},
                    AtEdgeCase{"categoryEditorTop", "at:340,-330:cgList/add"},
                    AtEdgeCase{"boxRight", "at:1180,700:cgNew/advanced"},
                    AtEdgeCase{"boxLeft", "at:-480,-300:cgNew/advanced"}),
    [](const testing::TestParamInfo<AtEdgeCase>& info) { return std::string(info.param.name); });

// 退出 from the tray while the program is minimised with two dialogs open ends it.
TEST_F(WindowChainTest, QuitWhileMinimisedWithDialogsEndsTheProgram) {
  Start("nest:cgList/add", true);
  const std::string main = Said("window ");
  const std::string at = Said("tray ");
  const std::string middle = Said("modal1 ");
  ASSERT_FALSE(HasFailure());
  ClickButton(middle, "1");
  const std::string innermost = Said("modal2 ");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Eventually([&] { return Viewable(innermost); }, kShown));
  X("xdotool windowminimize " + innermost);
  ASSERT_TRUE(Eventually([&] { return Gone(main) && Gone(innermost); }, kShown));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  X("xdotool mousemove " + at + " click 3");
  Said("tray menu shown", std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  X("xdotool key Up Return");  // from no entry, Up picks the last one: "退出"
  EXPECT_TRUE(WaitForExit(child, std::chrono::seconds(30))) << Log();
}

struct BoxCase {
  // Where the seller works: "main" or a menu entry's dialog.
  const char* window;
  bool windowManager;
};

class ServiceBoxTest : public WindowChainTest, public testing::WithParamInterface<BoxCase> {};

// The IM delivery's box, asked from the service's worker while the seller clicks and types in
// a window of the program, or while the program is in the tray and then brought back, holds
// the keyboard with its button focused: the seller's Return answers it and the worker goes on.
TEST_P(ServiceBoxTest, TheBoxOpensActiveAndTakesReturn) {
  const BoxCase& c = GetParam();
  Start(std::string("box:") + c.window, c.windowManager);
  const std::string main = Said("window ");
  ASSERT_FALSE(HasFailure());
  const std::string trayAt = Said("tray ");
  ASSERT_TRUE(Eventually([&] { return Viewable(main); }, kShown));
  const bool atOnce = std::string(c.window) == "settingAtOnceInTheTray";
  const bool intoTheTray = std::string(c.window) == "tray" ||
                           std::string(c.window) == "settingInTheTray" || atOnce;
  if (intoTheTray) {
    // The seller minimises with 设置 up and holding the keyboard, as a seller sees it before
    // reaching for the title bar. A minimise sent while the dialog is still being mapped meets
    // the program's own request to activate it, which the window manager takes after the
    // minimise and so brings the chain back before the program has seen it leave.
    if (std::string(c.window) == "settingInTheTray") {
      const std::string setting = Said("modal1 ");
      ASSERT_FALSE(HasFailure());
      ASSERT_TRUE(
          Eventually([&] { return Viewable(setting) && FocusedXWindow() == setting; }, kShown))
          << "the keyboard at " << FocusedXWindow() << ", 设置 " << setting;
    }
    if (atOnce) Said("modal1 ");  // shown by the program, not yet mapped by X
    X("xdotool windowminimize " + main);
    ASSERT_TRUE(Eventually([&] { return Gone(main); }, kShown)) << Log();
  } else {
    // A click on the status bar, then a key, as a seller at work gives them.
    const XWindow place = ReadXWindow(main);
    X("xdotool mousemove " + std::to_string(place.place.x() + 300) + " " +
      std::to_string(place.place.bottom() - 20) + " click 1 key Shift_L");
  }
  std::string box;
  ASSERT_TRUE(Eventually(
      [&] {
        box = Output("DISPLAY=" + displayName +
                     " xdotool search --onlyvisible --name '^提示$' 2>/dev/null");
        box = box.substr(0, box.find('\n'));
        return !box.empty();
      },
      kShown))
      << Log();
  // The program brought back from the tray while its box waits.
  if (intoTheTray) BringBack(false, trayAt);
  EXPECT_TRUE(Eventually([&] { return FocusedXWindow() == box; }, kShown))
      << "the keyboard at: " << FocusedXWindow() << ", box " << box << ", main " << main;
  // It keeps the keyboard while the seller reads it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(FocusedXWindow(), box);
  EXPECT_GT(PaintedShare(box, std::string("service_box_over_") + c.window +
                                  (c.windowManager ? "_openbox" : "_plain")),
            0.5);
  X("xdotool key Return");  // to whatever holds the keyboard, as a seller's key goes
  Said("box answered", std::chrono::seconds(20));
  // The box gone, the keyboard is back with the window the seller worked in.
  const std::string worked =
      std::string(c.window) == "main" || std::string(c.window) == "tray" ? main : Said("modal1 ");
  if (c.windowManager) {
    EXPECT_TRUE(Eventually([&] { return FocusedXWindow() == worked; }, kShown))
        << "the keyboard at: " << FocusedXWindow() << ", worked in " << worked;
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, ServiceBoxTest,
                         testing::Values(BoxCase{"main", false}, BoxCase{"setting", false},
                                         BoxCase{"main", true}, BoxCase{"setting", true},
                                         BoxCase{"tray", true}, BoxCase{"settingInTheTray", true},
                                         BoxCase{"settingAtOnceInTheTray", true}),
                         [](const testing::TestParamInfo<BoxCase>& info) {
                           return std::string(info.param.window) +
                                  (info.param.windowManager ? "UnderOpenbox" : "OnPlainX");
                         });

// The seller opens 设置 from the menu by mouse and keys and minimises the program at once,
// again and again, a little later each time (on a busy machine 设置 is mapped while the window
// manager still animates the minimise, and it brings the chain back for it): each time the
// whole chain leaves the screen and stays away, and comes back from the tray with 设置
// holding the keyboard; Escape closes it.
TEST_F(WindowChainTest, MinimisedAsTheDialogOpensTheChainStaysInTheTray) {
  Start("again:setting", true);
  const std::string main = Said("window ");
  ASSERT_FALSE(HasFailure());
  const std::string trayAt = Said("tray ");
  const std::vector<std::string> delays{"0", "0.03", "0.06", "0.1", "0.15", "0.2", "0.3", "0.5"};
  for (int round = 1; round <= static_cast<int>(delays.size()); ++round) {
    const std::string& delay = delays[round - 1];
    SCOPED_TRACE("opened " + std::to_string(round) + " times, minimised " + delay + " s after");
    ClickButton(main, "0");  // the 系统 menu's title
    Said("system menu shown " + std::to_string(round), std::chrono::seconds(20));
    // Down picks 服务管理, the next Down passes the separator to 设置.
    X("xdotool key Down Down Return sleep " + delay + " windowminimize " + main);
    const std::string setting = Said("setting" + std::to_string(round) + " ");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Eventually([&] { return Gone(main) && Gone(setting); }, kShown)) << Log();
    // Whatever the window manager does after the minimise has time to show on the screen.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(Gone(main)) << Log();
    ASSERT_TRUE(Gone(setting)) << Log();
    BringBack(false, trayAt);
    ASSERT_TRUE(Eventually([&] { return FocusedXWindow() == setting; }, kShown))
        << "the keyboard at " << FocusedXWindow() << ", 设置 " << setting << Log();
    X("xdotool key Escape");
    ASSERT_TRUE(Eventually([&] { return Gone(setting); }, kShown));
    ASSERT_TRUE(Eventually([&] { return FocusedXWindow() == main; }, kShown))
        << "the keyboard at " << FocusedXWindow() << " ("
        << Output("DISPLAY=" + displayName + " xdotool getwindowfocus getwindowname 2>&1")
        << "), the main window " << main << Log();
  }
}

struct BlockedCase {
  const char* name;
  // "chain:<menu key>" for one dialog, "nest:<menu key>/<button>" for a window over a dialog.
  const char* scenario;
  bool windowManager;
  // The innermost is a box: Return answers it, and the keyboard goes back to the dialog under it.
  bool box = false;
};

class BlockedClickTest : public WindowChainTest,
                         public testing::WithParamInterface<BlockedCase> {
 protected:
  // Where the seller clicks the window: inside it near each corner and, under a window
  // manager, on its title bar; only the places that none of the windows over it covers.
  std::vector<QPoint> ClickPlaces(const std::string& window, const std::vector<std::string>& over,
                                  bool frame) {
    std::vector<QRect> covered;
    for (const std::string& id : over) covered.push_back(ReadXFrame(id));
    auto free = [&](const QPoint& at) {
      return std::none_of(covered.begin(), covered.end(),
                          [&](const QRect& r) { return r.contains(at); });
    };
    const QRect inside = ReadXWindow(window).place.adjusted(15, 15, -15, -15);
    std::vector<QPoint> places;
    for (const QPoint& at : {inside.topLeft(), inside.topRight(), inside.bottomLeft(),
                             inside.bottomRight()}) {
      if (free(at)) places.push_back(at);
    }
    if (frame) {
      const QRect outer = ReadXFrame(window);
      const int titleY = (outer.top() + ReadXWindow(window).place.top()) / 2;
      const size_t inside = places.size();
      for (const int eighth : {1, 2, 3, 4, 5, 6, 7}) {
        const QPoint at(outer.left() + outer.width() * eighth / 8, titleY);
        if (free(at)) {
          places.push_back(at);
          break;
        }
      }
      EXPECT_GT(places.size(), inside) << "no place on the title bar of " << window
                                       << " lies uncovered";
    }
    return places;
  }
};

// A click on a window that a modal window blocks, inside it or on its frame, hands the
// keyboard to the innermost modal window over it, as under Win32: it is active and takes the
// seller's keys (a box's Return answers it).
TEST_P(BlockedClickTest, AClickOnABlockedWindowGivesTheKeysToTheModalOverIt) {
  const BlockedCase& c = GetParam();
  Start(c.scenario, c.windowManager);
  const std::string main = Said("window ");
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> chain{main};
  const bool nested = std::string(c.scenario).rfind("nest:", 0) == 0;
  if (nested) {
    const std::string middle = Said("modal1 ");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Eventually([&] { return FocusedXWindow() == middle; }, kShown));
    ClickButton(middle, "1");
    chain.push_back(middle);
    chain.push_back(Said("modal2 "));
  } else {
    chain.push_back(Said("dialog "));
  }
  ASSERT_FALSE(HasFailure());
  const std::string innermost = chain.back();
  ASSERT_TRUE(
      Eventually([&] { return Viewable(innermost) && FocusedXWindow() == innermost; }, kShown))
      << "the keyboard at " << FocusedXWindow() << ", innermost " << innermost;
  // The seller has clicked into the dialog's field before.
  if (!nested) ClickSaidPlace(innermost, "field ");

  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    const std::vector<std::string> over(chain.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        chain.end());
    const std::vector<QPoint> places = ClickPlaces(chain[i], over, c.windowManager);
    EXPECT_FALSE(places.empty()) << "no place of " << chain[i] << " lies uncovered";
    for (const QPoint& at : places) {
      const std::string where =
          chain[i] + " at " + std::to_string(at.x()) + "," + std::to_string(at.y());
      X("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
        " click 1");
      // Whatever the window manager does with the click has time to show.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_TRUE(Eventually([&] { return FocusedXWindow() == innermost; }, kShown))
          << "after a click on " << where << " the keyboard at " << FocusedXWindow()
          << ", innermost " << innermost;
      if (c.windowManager) {
        EXPECT_TRUE(Eventually([&] { return ActiveXWindow() == innermost; }, kShown))
            << "after a click on " << where << " active: " << ActiveXWindow();
      }
    }
  }
  double painted = 0;
  const std::string shot = std::string("blocked_click_") + c.name;
  EXPECT_TRUE(Eventually([&] { return (painted = PaintedShare(innermost, shot)) > 0.5; }, kShown))
      << "painted: " << painted;

  if (c.box) {
    X("xdotool key Return");
    EXPECT_TRUE(Eventually([&] { return Gone(innermost); }, kShown)) << "the box took no Return";
    if (c.windowManager) {
      EXPECT_TRUE(Eventually([&] { return FocusedXWindow() == chain[1]; }, kShown))
          << "the keyboard at " << FocusedXWindow() << ", the dialog " << chain[1];
    }
  } else {
    X(std::string("xdotool type --delay 40 ") + kTyped);
    const std::string typedInto = Said("typed into ", std::chrono::seconds(20));
    if (nested) {
      EXPECT_EQ(typedInto, innermost);
    } else {
      const std::string title = Output("DISPLAY=" + displayName + " xdotool getwindowname " +
                                       innermost + " 2>/dev/null");
      EXPECT_EQ(typedInto + "\n", title);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocked, BlockedClickTest,
    testing::Values(BlockedCase{"dialogUnderOpenbox", "chain:setting", true},
                    BlockedCase{"dialogOnPlainX", "chain:setting", false},
                    BlockedCase{"nestedDialogUnderOpenbox", "nest:cgList/add", true},
                    BlockedCase{"nestedDialogOnPlainX", "nest:cgList/add", false},
                    BlockedCase{"boxUnderOpenbox", "nest:cgNew/advanced", true, true},
                    BlockedCase{"boxOnPlainX", "nest:cgNew/advanced", false, true}),
    [](const testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

struct EdgeCase {
  const char* name;
  int x, y;
};

class LoginAtTheEdgeTest : public WindowChainTest, public testing::WithParamInterface<EdgeCase> {};

// The main window pushed mostly past an edge of the screen: the login window centred over
// it is moved in, wholly on the screen, frame included.
TEST_P(LoginAtTheEdgeTest, TheLoginWindowLiesWhollyOnTheScreen) {
  const EdgeCase& c = GetParam();
  Start("edge:" + std::to_string(c.x) + "," + std::to_string(c.y), true);
  const std::string main = Said("window ");
  const std::string login = Said("login ");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Eventually([&] { return Viewable(login); }, kShown));
  const QRect mainFrame = ReadXFrame(main);
  ASSERT_FALSE(kScreen.contains(mainFrame))
      << "the main window stays on the screen at " << Describe(mainFrame);
  QRect frame;
  EXPECT_TRUE(Eventually(
      [&] {
        frame = ReadXFrame(login);
        return kScreen.contains(frame);
      },
      kShown))
      << "the login window at " << Describe(frame) << ", the main window at "
      << Describe(mainFrame);
  double painted = 0;  // as the dialogs at the edge
  EXPECT_TRUE(Eventually(
      [&] {
        painted = PaintedShare(login, std::string("login_at_") + c.name);
        return painted > 0.3;
      },
      kShown))
      << "painted " << painted;
}

INSTANTIATE_TEST_SUITE_P(Edges, LoginAtTheEdgeTest,
                         testing::Values(EdgeCase{"left", -480, 300}, EdgeCase{"right", 1180, 300},
                                         EdgeCase{"top", 340, -330}, EdgeCase{"bottom", 340, 960}),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                           return std::string(info.param.name);
                         });
}  // namespace

int main(int argc, char** argv) { return ShellTestMain(argc, argv); }

