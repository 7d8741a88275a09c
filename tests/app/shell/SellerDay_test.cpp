// A seller's day with the real program, end to end: the built executable runs on a desktop
// of this test's own (Xvfb, trayer, openbox, a session bus with the accessibility bus) against
// the fake marketplace on loopback, and is driven only by X input — clicks and keys through
// xdotool, Chinese text through the clipboard. What the program shows is read from outside:
// its accessibility tree (AT-SPI), the X windows that are mapped, and what the fake received.
// Qt puts no pop-up menu on the accessibility bus, so menu entries are picked with the keys
// once the menu's window is mapped.
//
// Short scenarios: a new card item without card text is refused; 删除 of an order in flight
// is refused; card text the marketplace cannot carry is refused by 新添卡密 and 批量导入, whose
// boxes say what was stored, and a warning naming many characters stays on the screen; a
// warning over the template editor gives it the keyboard back; 删除 of several orders keeps
// them on Return and names every order it kept.
//
// The steps run in order and the first failing one ends the scenario; its name, the reason,
// the program's log and screenshots (X dumps under <build>/screenshots/seller-day/) go to
// the failure message. Every wait has a bound.
#include <QCoreApplication>
#include <QRect>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ShellTexts.h"
#include "basekit/Hosts.h"
#include "tests/app/shell/AtSpiTree.h"
#include "tests/app/shell/ChildProcess.h"
#include "tests/app/shell/SellerDesktop.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/OfflineNetwork.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"

namespace {
using std::chrono::seconds;

const std::string kProduct = "墨鹬自动发货助手2014";
const std::string kMainTitle = kProduct + "  v2.0.6";
const std::string kServiceTitle = "服务管理 -- " + kProduct;
const std::string kLoginTitle = "淘宝登录 -- 请登录成功后关闭此窗口";
const std::string kCategoryAddTitle = "添加分类 -- " + kProduct;
const std::string kCategoryListTitle = "分类管理 -- " + kProduct;
const std::string kBindTitle = "绑定商品 -- " + kProduct;
const std::string kImportTitle = "批量导入卡密 -- " + kProduct;
const std::string kItemAddTitle = "添加卡密 -- " + kProduct;
const std::string kNick = "墨鹬小店";
const std::string kCategoryName = "游戏点卡";
// The sentence of every warning for characters the marketplace cannot carry.
const std::string kLost = "淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。";

// A window or control takes this long at most to show on a loaded machine; a page in the
// embedded browser or a service cycle (every 10 s) takes longer.
constexpr seconds kShowBound{30};
constexpr seconds kPageBound{60};
constexpr seconds kDeliveryBound{120};

struct StepFailed {
  std::string why;
};

// A fault that makes the rest of the day impossible: the step ends, and the day with it.
void Require(bool ok, const std::string& why) {
  if (!ok) throw StepFailed{why};
}

// Polls the probe until it holds; fails the step naming what was awaited and, when given,
// what was shown instead.
void WaitFor(const std::string& what, seconds bound, const std::function<bool()>& probe,
             const std::function<std::string()>& shown = nullptr) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!probe()) {
    if (std::chrono::steady_clock::now() >= end) {
      throw StepFailed{"waited " + std::to_string(bound.count()) + " s for " + what +
                       (shown ? "; shown instead: " + shown() : "")};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

QPoint Centre(const QRect& r) { return {r.x() + r.width() / 2, r.y() + r.height() / 2}; }

// The listings of the shop and the orders that buyers pay during the day.
const std::vector<FakeListing> kListings = {{"30001", "游戏点卡 面值10元"},
                                            {"30002", "游戏点卡 面值30元"},
                                            {"30003", "会员月卡"}};
const std::vector<std::string> kCards = {"CARD-A001|PASS-1111", "CARD-A002|PASS-2222",
                                         "CARD-A003|PASS-3333"};

FakeOrder PaidOrder(const std::string& id, const FakeListing& listing, const std::string& alipay) {
  FakeOrder order;
  order.orderId = id;
  order.alipayId = alipay;
  order.goods = {{listing.name, 1, listing.itemId}};
  return order;
}

class SellerDayTest : public testing::Test {
 protected:
  SellerDayTest() : SellerDayTest("1280x1024") {}
  // On a screen of that size (WIDTHxHEIGHT).
  explicit SellerDayTest(const std::string& screen) : desktop_(work_.Path(), screen) {
    login_.reset(new FakeHttpsServer({kLoginHost}));
    marketplace_.ServeLoginOn(*login_);
    marketplace_.SetListings(kListings, 20);
  }
  ~SellerDayTest() override {
    for (pid_t pid : programs_) StopProcess(pid);
  }

  // ---- The program -----------------------------------------------------------------------
  std::vector<std::string> programEnvironment() const {
    LoopbackRoutes routes;
    for (const std::string& host : kMarketplaceHosts) routes[host] = marketplace_.Port();
    LoopbackRoutes browser = routes;
    browser[kLoginHost] = login_->Port();  // the browser opens the login page over HTTPS
    std::vector<std::string> env = desktop_.Environment();
    env.push_back(ConnectToEntry(routes));
    env.push_back(BrowserEntry(browser));
    env.push_back("TIDEWELL_EXTRA_CA=" + login_->CaFile().string());
    env.push_back("HOME=" + home_.Path().string());
    env.push_back("QT_FONT_DPI=96");
    if (geteuid() == 0) env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    return env;
  }

  void startProgram() {
    const auto log = work_.Path() / ("program-" + std::to_string(programs_.size() + 1) + ".log");
    log_ = log;
    pid_ = SpawnProcess({TIDEWELL_PROGRAM}, log.string(), programEnvironment());
    Require(pid_ > 0, "the program could not be started");
    programs_.push_back(pid_);
    WaitFor("the program on the accessibility bus", kShowBound, [&] {
      app_ = atspi_->Application(pid_);
      return app_.has_value();
    });
  }

  void expectExit(const std::string& how) {
    const std::optional<int> code = WaitForExit(pid_, seconds(20));
    Require(code.has_value(), "the program did not end within 20 s after " + how);
    Require(*code == 0, "the program ended with exit code " + std::to_string(*code));
    programs_.erase(std::remove(programs_.begin(), programs_.end(), pid_), programs_.end());
  }

  // ---- Reading the accessibility tree --------------------------------------------------------
  std::optional<AtSpiInfo> window(const std::string& title) const {
    for (const AtSpiNode& top : atspi_->Children(*app_)) {
      if (atspi_->Name(top) == title) return AtSpiInfo{top, atspi_->Role(top), title};
    }
    return std::nullopt;
  }
  AtSpiInfo waitWindow(const std::string& title, seconds bound = kShowBound) {
    std::optional<AtSpiInfo> found;
    WaitFor("the window \"" + title + "\"", bound, [&] { return (found = window(title)).has_value(); });
    return *found;
  }
  void waitWindowGone(const std::string& title) {
    WaitFor("the window \"" + title + "\" to close", kShowBound,
            [&] { return !window(title) && desktop_.VisibleWindows("^" + title + "$").empty(); });
  }
  AtSpiInfo waitControl(const AtSpiInfo& in, const std::string& role, const std::string& name,
                        seconds bound = kShowBound) {
    std::optional<AtSpiInfo> found;
    WaitFor("a " + role + " \"" + name + "\" in \"" + in.name + "\"", bound,
            [&] { return (found = atspi_->Find(in.node, role, name)).has_value(); });
    return *found;
  }
  // The controls of a role in the window, top to bottom, then left to right.
  std::vector<AtSpiInfo> controls(const AtSpiInfo& in, const std::string& role) const {
    std::vector<AtSpiInfo> all =
        atspi_->FindAll(in.node, [&](const AtSpiInfo& i) { return i.role == role; });
    std::sort(all.begin(), all.end(), [&](const AtSpiInfo& a, const AtSpiInfo& b) {
      const QRect ra = atspi_->Extents(a.node), rb = atspi_->Extents(b.node);
      return std::pair(ra.y(), ra.x()) < std::pair(rb.y(), rb.x());
    });
    return all;
  }
  bool hasLabel(const AtSpiInfo& in, const std::string& text) const {
    return atspi_->Find(in.node, "label", text).has_value();
  }
  // Every label of the window, top to bottom: what it says now.
  std::function<std::string()> labelsOf(const AtSpiInfo& in) const {
    return [this, in] {
      std::string all;
      for (const AtSpiInfo& label : controls(in, "label")) all += " \"" + label.name + "\"";
      return all;
    };
  }

  // The service dialog shows the service running under the nick, or stopped without one.
  void waitService(const AtSpiInfo& dialog, bool running, seconds bound,
                   const std::function<void()>& meanwhile = nullptr) {
    const std::string status = running ? "运行中..." : "已停止";
    const std::string account = running ? kNick : "无";
    WaitFor(status + " and " + account + " in the service dialog", bound, [&] {
      if (meanwhile) meanwhile();
      return hasLabel(dialog, status) && hasLabel(dialog, account);
    }, labelsOf(dialog));
  }

  // ---- The seller's hands ------------------------------------------------------------------
  void click(const AtSpiInfo& control, int button = 1) {
    const QRect r = atspi_->Extents(control.node);
    Require(!r.isEmpty(), "\"" + control.name + "\" (" + control.role + ") has no place on screen");
    const QPoint c = Centre(r);
    desktop_.Click(c.x(), c.y(), button);
  }
  void clickButton(const AtSpiInfo& in, const std::string& text) {
    const AtSpiInfo button = waitControl(in, "push button", text);
    WaitFor("the button \"" + text + "\" to be enabled", kShowBound,
            [&] { return atspi_->Has(button.node, AtSpiTree::kEnabled); });
    click(button);
  }
  // Clicks (button 1 or 3) what opens a pop-up menu or list, waits until its window is
  // mapped, then picks with the keys.
  void popUpAndPick(const std::function<void()>& open, const std::string& keys,
                    const std::string& what) {
    const std::set<std::string> before = desktop_.VisibleWindowsOf(pid_);
    open();
    WaitFor("the pop-up of " + what + " to be drawn", kShowBound, [&] {
      for (const std::string& w : desktop_.VisibleWindowsOf(pid_)) {
        if (!before.count(w)) return true;
      }
      return false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    desktop_.Keys(keys);
  }
  void menu(const std::string& title, const std::string& keys, const std::string& entry) {
    const AtSpiInfo main = waitWindow(kMainTitle);
    const AtSpiInfo item = waitControl(main, "menu item", title);
    popUpAndPick([&] { click(item); }, keys, title + " → " + entry);
  }
  // A message box: its text shown, then OK clicked.
  void answerBox(const std::string& title, const std::string& text) {
    const AtSpiInfo box = waitWindow(title);
    WaitFor("the text \"" + text + "\" in the box \"" + title + "\"", kShowBound,
            [&] { return hasLabel(box, text); });
    clickButton(box, "确定");  // the OK button, in the program's language
    waitWindowGone(title);
  }
  // The box with the title once it shows the text; a picture of it goes to the screenshots.
  AtSpiInfo waitBox(const std::string& title, const std::string& text, const std::string& picture) {
    std::optional<AtSpiInfo> box;
    WaitFor("the text \"" + text + "\" in a box \"" + title + "\"", kShowBound, [&] {
      box = window(title);
      return box && hasLabel(*box, text);
    }, [&] { return box ? labelsOf(*box)() : std::string("no box"); });
    const std::filesystem::path folder =
        std::filesystem::path(TIDEWELL_SCREENSHOT_DIR) / "seller-day";
    std::filesystem::create_directories(folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // painted
    for (const std::string& id : desktop_.VisibleWindows("^" + title + "$")) {
      desktop_.Screenshot(id, folder / (picture + ".xwd"));
    }
    return *box;
  }
  // Gives the window the keyboard, as a click on its empty corner does.
  void activate(const AtSpiInfo& top) {
    if (atspi_->Has(top.node, AtSpiTree::kActive)) return;
    const QRect r = atspi_->Extents(top.node);
    Require(!r.isEmpty(), "\"" + top.name + "\" has no place on screen");
    desktop_.Click(r.x() + 2, r.y() + 2);
    WaitFor("\"" + top.name + "\" to be the active window", kShowBound,
            [&] { return atspi_->Has(top.node, AtSpiTree::kActive); });
  }
  // Escape closes the dialog.
  void closeWithEscape(const std::string& title) {
    activate(waitWindow(title));
    desktop_.Keys("Escape");
    waitWindowGone(title);
  }
  // Picks the entry of a drop-down list that nothing is chosen in yet.
  void chooseFirst(const AtSpiInfo& in, const std::string& expected) {
    const std::vector<AtSpiInfo> boxes = controls(in, "combo box");
    Require(!boxes.empty(), "no drop-down list in \"" + in.name + "\"");
    popUpAndPick([&] { click(boxes.front()); }, "Home Return", "the drop-down list");
    WaitFor("\"" + expected + "\" chosen in the drop-down list", kShowBound,
            [&] { return atspi_->Name(boxes.front().node) == expected; });
  }

  // 分类 → 新添分类: the card category kCategoryName, named in Chinese.
  void addCategory() {
    menu("分类", "Down Down Return", "新添分类");
    const AtSpiInfo dialog = waitWindow(kCategoryAddTitle);
    const std::vector<AtSpiInfo> edits = controls(dialog, "text");
    Require(!edits.empty(), "no name field");
    click(edits.front());
    desktop_.Paste(kCategoryName);
    WaitFor("the name in its field", kShowBound,
            [&] { return atspi_->Text(edits.front().node) == kCategoryName; });
    chooseFirst(dialog, "卡密发货");
    clickButton(dialog, "新添/保存");
    answerBox("提示", "操作完成！");
    closeWithEscape(kCategoryAddTitle);
  }

  // 卡密 → 新添卡密 with the category kCategoryName chosen: the dialog and its fields (卡号,
  // 密码, 其它, 订单号).
  std::pair<AtSpiInfo, std::vector<AtSpiInfo>> openItemAdd() {
    menu("卡密", "Down Down Return", "新添卡密");
    const AtSpiInfo dialog = waitWindow(kItemAddTitle);
    chooseFirst(dialog, kCategoryName);
    std::vector<AtSpiInfo> edits = controls(dialog, "text");
    Require(edits.size() == 4, std::to_string(edits.size()) + " fields, not 4");
    return {dialog, std::move(edits)};
  }

  // The card items in the program's database, each as its three data fields joined by "|".
  std::vector<std::string> storedCards() const {
    std::vector<std::string> cards;
    sqlite3* db = nullptr;
    const std::string file = (work_.Path() / "tidewell2012.db").string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* rows = nullptr;
      sqlite3_prepare_v2(db, "SELECT data1, data2, data3 FROM items ORDER BY id", -1, &rows,
                         nullptr);
      while (rows && sqlite3_step(rows) == SQLITE_ROW) {
        std::string card;
        for (int i = 0; i < 3; ++i) {
          const unsigned char* field = sqlite3_column_text(rows, i);
          card += (i > 0 ? "|" : "") + std::string(field ? reinterpret_cast<const char*>(field) : "");
        }
        cards.push_back(card);
      }
      sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return cards;
  }

  // Runs a statement on the program's database, as another program would.
  bool writeDb(const std::string& sql) const {
    sqlite3* db = nullptr;
    const std::string file = (work_.Path() / "tidewell2012.db").string();
    bool done = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
  }
  // How many orders of the number are stored.
  int storedOrders(const std::string& orderId) const {
    sqlite3* db = nullptr;
    const std::string file = (work_.Path() / "tidewell2012.db").string();
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* row = nullptr;
      sqlite3_prepare_v2(db, "SELECT count(*) FROM orders WHERE order_id = ?", -1, &row, nullptr);
      sqlite3_bind_text(row, 1, orderId.c_str(), -1, SQLITE_TRANSIENT);
      if (row && sqlite3_step(row) == SQLITE_ROW) count = sqlite3_column_int(row, 0);
      sqlite3_finalize(row);
    }
    sqlite3_close(db);
    return count;
  }

  // Many characters the marketplace cannot carry, pasted as a seller does (a Korean card list,
  // an emoji-laden line): the warnings of 新添卡密 and 批量导入 name the first few characters
  // with their count, and each box, its 确定 included, stays on the screen.
  void manyUncarriedCharacters(const QRect& screen) {
    auto utf8 = [](char32_t c) {  // a character of the three-byte range
      return std::string{static_cast<char>(0xE0 | (c >> 12)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
    };
    // `count` Hangul syllables from the one at `first`, each its own character.
    auto hangul = [&](char32_t first, char32_t count) {
      std::string text;
      for (char32_t c = first; c < first + count; ++c) text += utf8(c);
      return text;
    };
    // How a warning names them: the first 8, then the count.
    auto named = [&](char32_t first, int count) {
      std::string text;
      for (char32_t c = first; c < first + 8; ++c) {
        char code[16];
        std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(c));
        text += (c > first ? "、「" : "「") + utf8(c) + "」" + code;
      }
      return text + "等共" + std::to_string(count) + "个字符";
    };
    // The box and its 确定 lie inside the screen; then 确定 closes it.
    auto onScreen = [&](const AtSpiInfo& box, const std::string& title) {
      const QRect r = atspi_->Extents(box.node);
      const QRect ok = atspi_->Extents(waitControl(box, "push button", "确定").node);
      check(screen.contains(r) && screen.contains(ok),
            "the box \"" + title + "\" at " + std::to_string(r.x()) + "," + std::to_string(r.y()) +
                " " + std::to_string(r.width()) + "x" + std::to_string(r.height()) +
                " with 确定 at " + std::to_string(ok.y()) + " is not inside the " +
                std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + " screen");
      clickButton(box, "确定");
      waitWindowGone(title);
    };

    step("the program starts with its main window", [&] {
      startProgram();
      waitWindow(kMainTitle);
    });
    step("分类 → 新添分类 makes a card category", [&] { addCategory(); });
    step("新添卡密 with 400 Hangul names 8 and the count, on the screen", [&] {
      const auto [dialog, edits] = openItemAdd();
      click(edits[0]);
      WaitFor("the card number field to have the keyboard", kShowBound,
              [&] { return atspi_->Has(edits[0].node, AtSpiTree::kFocused); });
      desktop_.Paste(hangul(0xAC00, 400));
      WaitFor("the card number in its field", kShowBound,
              [&] { return atspi_->Text(edits[0].node) == hangul(0xAC00, 400); });
      clickButton(dialog, "新添/保存");
      onScreen(waitBox("警告",
                       "卡密内容（卡号、密码、其它）中有淘宝无法接收的字符：" + named(0xAC00, 400) +
                           "\n\n" + kLost + "请删除或换成其它字符后再保存。",
                       "item-add-many-uncarried"),
               "警告");
      Require(storedCards().empty(), "a card item was stored");
      closeWithEscape(kItemAddTitle);
    });
    step("批量导入 of 12 lines of 40 Hangul each: the box stays on the screen", [&] {
      menu("卡密", "Down Down Down Return", "批量导入");
      const AtSpiInfo dialog = waitWindow(kImportTitle);
      chooseFirst(dialog, kCategoryName);
      const AtSpiInfo text = controls(dialog, "text").back();
      click(text);
      WaitFor("the card text field to have the keyboard", kShowBound,
              [&] { return atspi_->Has(text.node, AtSpiTree::kFocused); });
      std::string lines;
      for (int i = 0; i < 12; ++i) lines += hangul(0xB000 + 0x100 * i, 40) + "|P\n";
      desktop_.Paste(lines);
      WaitFor("the lines in the field", kShowBound, [&] {
        return atspi_->Text(text.node).find(hangul(0xBB00, 40)) != std::string::npos;
      });
      clickButton(dialog, "开始导入");
      std::string refusal = "以下卡密中有淘宝无法接收的字符：";
      for (int i = 0; i < 5; ++i)
        refusal += "\n第" + std::to_string(i + 1) + "行：" + named(0xB000 + 0x100 * i, 40);
      refusal +=
          "\n……等共12行\n\n" + kLost + "本次没有导入任何卡密：请删除或换掉这些字符后重新导入。";
      onScreen(waitBox("警告", refusal, "import-many-uncarried"), "警告");
      Require(storedCards().empty(), "a card item was stored");
    });
    printSteps();
  }

  // ---- Steps -------------------------------------------------------------------------------
  void step(const std::string& name, const std::function<void()>& body) {
    if (failed_) {
      report_.push_back("not run: " + name);
      return;
    }
    std::fprintf(stderr, "=== step %zu: %s\n", report_.size() + 1, name.c_str());
    faults_.clear();
    try {
      body();
      if (faults_.empty()) {
        report_.push_back("passed:  " + name);
      } else {
        std::string all;
        for (const std::string& fault : faults_) all += (all.empty() ? "" : "; ") + fault;
        report_.push_back("FAILED:  " + name + " — " + all + " (the day went on)");
        ADD_FAILURE() << "step \"" << name << "\": " << all << "\n"
                      << screenshots(report_.size());
      }
    } catch (const StepFailed& failure) {
      failed_ = true;
      report_.push_back("FAILED:  " + name + " — " + failure.why);
      ADD_FAILURE() << "step \"" << name << "\" failed: " << failure.why << "\n"
                    << screenshots(report_.size()) << "program log (" << log_.string()
                    << "):\n" << ReadFile(log_);
    }
  }
  std::string screenshots(size_t stepNumber) const {
    const std::filesystem::path folder = std::filesystem::path(TIDEWELL_SCREENSHOT_DIR) / "seller-day";
    std::filesystem::create_directories(folder);
    const std::string stem = "step" + std::to_string(stepNumber);
    std::string list = "screenshots: " + desktop_.Screenshot("root", folder / (stem + "-root.xwd"));
    if (app_) {
      const auto tree = folder / (stem + "-accessibility.txt");
      std::ofstream(tree) << atspi_->Outline(*app_);
      list += " " + tree.string();
    }
    if (pid_ > 0) {
      for (const std::string& w : desktop_.VisibleWindowsOf(pid_)) {
        list += " " + desktop_.Screenshot(w, folder / (stem + "-" + w + ".xwd"));
      }
    }
    return list + "\n";
  }

  void printSteps() const {
    std::string summary;
    for (const std::string& line : report_) summary += "  " + line + "\n";
    std::fprintf(stderr, "steps:\n%s", summary.c_str());
  }

  // A fault that leaves the rest of the day possible: the step fails and the day goes on.
  void check(bool ok, const std::string& why) {
    if (!ok) faults_.push_back(why);
  }

  int loginPosts() const {
    int n = 0;
    for (const FakeRequest& r : login_->RequestsTo(kLoginPath)) n += r.method == "POST";
    return n;
  }
  bool consigned(const std::string& orderId) const {
    for (const FakeFormPost& post : marketplace_.Consignments()) {
      if (post.orderId == orderId) return true;
    }
    return false;
  }
  bool memoWritten(const std::string& orderId) const {
    for (const FakeFormPost& post : marketplace_.Memos()) {
      if (post.orderId == orderId) return true;
    }
    return false;
  }

  TempDir work_{true};  // the program's working folder (its database)
  TempDir home_;        // its HOME: the browser's trust and profile, the protection key
  SellerDesktop desktop_;
  std::unique_ptr<AtSpiTree> atspi_;
  FakeMarketplace marketplace_;
  std::unique_ptr<FakeHttpsServer> login_;
  std::vector<pid_t> programs_;
  pid_t pid_ = -1;
  std::filesystem::path log_;
  std::optional<AtSpiNode> app_;
  bool failed_ = false;
  std::vector<std::string> faults_;  // of the step running
  std::vector<std::string> report_;
};

TEST_F(SellerDayTest, ASellersDayByMouseAndKeys) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  ASSERT_TRUE(TrustInNssDatabase(home_.Path(), login_->CaFile()));
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";
  const FakeOrder first = PaidOrder("5012345678901", kListings[0], "2014061221001001000000000001");
  const FakeOrder second = PaidOrder("5012345678902", kListings[1], "2014061221001001000000000002");

  step("the program starts with its main window", [&] {
    startProgram();
    waitWindow(kMainTitle);
    WaitFor("the main window mapped on X", kShowBound,
            [&] { return !desktop_.VisibleWindows("^" + kMainTitle + "$").empty(); });
  });
  step("系统 → 服务管理 opens the service dialog, stopped", [&] {
    menu("系统", "Down Return", "服务管理");
    const AtSpiInfo dialog = waitWindow(kServiceTitle);
    waitService(dialog, false, kShowBound);
  });
  step("启动 opens the login window and its page", [&] {
    clickButton(waitWindow(kServiceTitle), "启动");
    waitWindow(kLoginTitle, kPageBound);
    WaitFor("the login window mapped on X", kShowBound,
            [&] { return !desktop_.VisibleWindows("^" + kLoginTitle + "$").empty(); });
    WaitFor("the login page asked for", kPageBound,
            [&] { return !login_->RequestsTo(kLoginPath).empty(); });
  });
  step("typing the account into the login page logs in", [&] {
    const AtSpiInfo login = waitWindow(kLoginTitle);
    const QRect r = atspi_->Extents(login.node);
    Require(!r.isEmpty(), "the login window has no place on screen");
    // A click on the page's empty lower part, then Tab to the first field. The page's fields
    // are not on the accessibility bus, and the page may still be laying out: a seller tries
    // again when the window stays.
    for (int attempt = 0; attempt < 3 && window(kLoginTitle); ++attempt) {
      if (attempt > 0) std::fprintf(stderr, "the login window stays: typing again\n");
      desktop_.Click(r.x() + r.width() / 2, r.y() + r.height() - 30);
      desktop_.Keys("Tab ctrl+a");
      desktop_.Type(kFakeLoginUser);
      desktop_.Keys("Tab ctrl+a");
      desktop_.Type(kFakeLoginPassword);
      desktop_.Keys("Return");
      try {
        WaitFor("the login window to close", seconds(20), [&] { return !window(kLoginTitle); });
      } catch (const StepFailed&) {
      }
    }
    std::string accounts;
    for (const FakeRequest& post : login_->RequestsTo(kLoginPath)) {
      if (post.method == "POST") accounts += " \"" + post.FormValue("TPL_username") + "\"";
    }
    Require(!window(kLoginTitle), "after three tries of typing the account the login window "
                                  "stays; the marketplace received the accounts:" + accounts);
    Require(loginPosts() > 0, "the login window closed without a login post");
    waitWindowGone(kLoginTitle);
  });
  step("the service dialog shows 运行中... and the nick", [&] {
    const AtSpiInfo dialog = waitWindow(kServiceTitle);
    waitService(dialog, true, kPageBound);
    closeWithEscape(kServiceTitle);
  });
  step("分类 → 新添分类 makes a card category named in Chinese", [&] {
    addCategory();
  });
  step("分类 → 分类列表 → 绑定商品 binds two listings", [&] {
    menu("分类", "Down Return", "分类列表");
    const AtSpiInfo list = waitWindow(kCategoryListTitle);
    const AtSpiInfo row = waitControl(list, "cell", kCategoryName);
    click(row);
    popUpAndPick([&] { click(row, 3); }, "Down Down Return", "绑定商品");
    const AtSpiInfo bind = waitWindow(kBindTitle, kPageBound);
    for (const FakeListing& listing : {kListings[0], kListings[1]}) {
      const AtSpiInfo name = waitControl(bind, "cell", listing.name, kPageBound);
      const QRect at = atspi_->Extents(name.node);
      // The check box cell is the one left of the name on the same row.
      std::optional<AtSpiInfo> check;
      for (const AtSpiInfo& cell : controls(bind, "cell")) {
        const QRect r = atspi_->Extents(cell.node);
        if (r.y() == at.y() && r.right() < at.x()) check = cell;
      }
      Require(check.has_value(), "no check box cell beside \"" + listing.name + "\"");
      click(*check);
      WaitFor("\"" + listing.name + "\" checked", kShowBound,
              [&] { return atspi_->Has(check->node, AtSpiTree::kChecked); });
    }
    clickButton(bind, "确定");
    answerBox("提示", "操作成功！");
    closeWithEscape(kBindTitle);
    closeWithEscape(kCategoryListTitle);
  });
  step("卡密 → 批量导入 imports the card items", [&] {
    menu("卡密", "Down Down Down Return", "批量导入");
    const AtSpiInfo dialog = waitWindow(kImportTitle);
    chooseFirst(dialog, kCategoryName);
    const std::vector<AtSpiInfo> edits = controls(dialog, "text");
    Require(edits.size() >= 2, "no card text field");
    click(edits.back());  // the big field below the separator
    for (const std::string& card : kCards) {
      desktop_.Type(card);
      desktop_.Keys("Return");
    }
    WaitFor("the cards in the field", kShowBound, [&] {
      return atspi_->Text(edits.back().node).find(kCards.back()) != std::string::npos;
    });
    clickButton(dialog, "开始导入");
    answerBox("提示", "操作成功！共导入3条卡密。");
    closeWithEscape(kImportTitle);
  });
  step("paid orders are delivered: consigned with a memo", [&] {
    marketplace_.AddOrder(first);
    marketplace_.AddOrder(second);
    WaitFor("both orders consigned and given their memo", kDeliveryBound, [&] {
      return consigned(first.orderId) && consigned(second.orderId) && memoWritten(first.orderId) &&
             memoWritten(second.orderId);
    });
    for (const FakeFormPost& memo : marketplace_.Memos()) {
      const auto text = memo.fields.find("memo");
      Require(text != memo.fields.end() && text->second.find("CARD-A00") != std::string::npos,
              "the memo of " + memo.orderId + " holds no card item");
    }
  });
  step("刷新 shows the delivered orders in the main window", [&] {
    const AtSpiInfo main = waitWindow(kMainTitle);
    clickButton(main, "刷新");
    WaitFor("both order numbers and 已处理 in the order list", kShowBound, [&] {
      return atspi_->Find(main.node, "cell", first.orderId) &&
             atspi_->Find(main.node, "cell", second.orderId) &&
             atspi_->FindAll(main.node, [](const AtSpiInfo& i) {
                      return i.role == "cell" && i.name == "已处理";
                    }).size() == 2;
    });
  });
  step("查看详细信息 opens the order view with the order's values", [&] {
    const AtSpiInfo main = waitWindow(kMainTitle);
    const AtSpiInfo cell = waitControl(main, "cell", first.orderId);
    click(cell);
    popUpAndPick([&] { click(cell, 3); }, "Down Return", "查看详细信息");
    const AtSpiInfo view = waitWindow("订单查询");
    const std::vector<AtSpiInfo> labels = controls(view, "label");
    std::vector<AtSpiInfo> values = controls(view, "text");
    Require(labels.size() == 7 && values.size() == 7,
            "the order view shows " + std::to_string(labels.size()) + " labels and " +
                std::to_string(values.size()) + " fields, not 7 and 7");
    auto value = [&](const std::string& label) {
      for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].name == label) return atspi_->Text(values[i].node);
      }
      return std::string("(no label " + label + ")");
    };
    check(value("订单编号：") == first.orderId, "订单编号 reads " + value("订单编号："));
    check(value("支付宝交易号：") == first.alipayId,
          "支付宝交易号 reads \"" + value("支付宝交易号：") + "\"");
    check(value("买家：") == first.buyer, "买家 reads " + value("买家："));
    check(value("买家E-mail：") == first.buyerMail, "买家E-mail reads " + value("买家E-mail："));
    check(value("备注：").find("卡：CARD-A00") != std::string::npos,
          "备注 holds no card: " + value("备注："));
    clickButton(view, "关闭");
    waitWindowGone("订单查询");
  });
  step("停止 in the service dialog stops the service", [&] {
    menu("系统", "Down Return", "服务管理");
    const AtSpiInfo dialog = waitWindow(kServiceTitle);
    waitService(dialog, true, kShowBound);
    clickButton(dialog, "停止");
    waitService(dialog, false, kPageBound);
  });
  step("退出 in the tray menu ends the program with the service dialog open", [&] {
    Require(window(kServiceTitle).has_value(), "the service dialog is not open");
    const auto [x, y] = desktop_.TrayIconCentre();
    Require(x >= 0, "no notification area icon");
    popUpAndPick([&] { desktop_.Click(x, y, 3); }, "Up Return", "the tray icon");
    expectExit("退出");
  });
  step("started again, 启动 runs the service without a new login", [&] {
    const int postsBefore = loginPosts();
    startProgram();
    menu("系统", "Down Return", "服务管理");
    const AtSpiInfo dialog = waitWindow(kServiceTitle);
    clickButton(dialog, "启动");
    waitService(dialog, true, kPageBound, [&] {
      Require(!window(kLoginTitle), "the login window opened: the saved session was not used");
    });
    Require(loginPosts() == postsBefore, "the marketplace received another login");
  });
  step("注销 logs out", [&] {
    const AtSpiInfo dialog = waitWindow(kServiceTitle);
    clickButton(dialog, "注销");
    waitService(dialog, false, kPageBound);
    WaitFor("已注销 in the status bar", kShowBound,
            [&] { return hasLabel(waitWindow(kMainTitle), "已注销"); });
    closeWithEscape(kServiceTitle);
  });
  step("closing the main window asks, and OK ends the program", [&] {
    const AtSpiInfo main = waitWindow(kMainTitle);
    click(waitControl(main, "push button", "刷新"));  // the main window has the focus
    desktop_.Keys("alt+F4");
    answerBox("程序退出", "确实要关闭【" + kProduct + "】吗？");
    expectExit("the close question's OK");
  });

  printSteps();
}

// 新添卡密 with no card text, by the seller's clicks: a warning box, nothing stored; a
// password typed alone is stored.
TEST_F(SellerDayTest, ANewCardItemWithoutCardTextIsRefused) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";

  step("the program starts with its main window", [&] {
    startProgram();
    waitWindow(kMainTitle);
  });
  step("分类 → 新添分类 makes a card category", [&] { addCategory(); });
  step("卡密 → 新添卡密 with every field empty is refused", [&] {
    menu("卡密", "Down Down Return", "新添卡密");
    const AtSpiInfo dialog = waitWindow(kItemAddTitle);
    chooseFirst(dialog, kCategoryName);
    clickButton(dialog, "新添/保存");
    answerBox("警告", "卡密内容不能为空：卡号、密码、其它至少填写一项！");
    const std::vector<std::string> cards = storedCards();
    Require(cards.empty(), "a card item was stored: \"" + (cards.empty() ? "" : cards[0]) + "\"");
  });
  step("a password alone is stored", [&] {
    const AtSpiInfo dialog = waitWindow(kItemAddTitle);
    const std::vector<AtSpiInfo> edits = controls(dialog, "text");  // 卡号, 密码, 其它, 订单号
    Require(edits.size() == 4, std::to_string(edits.size()) + " fields, not 4");
    click(edits[1]);
    desktop_.Type("PASS-9");
    WaitFor("the password in its field", kShowBound,
            [&] { return atspi_->Text(edits[1].node) == "PASS-9"; });
    clickButton(dialog, "新添/保存");
    answerBox("提示", "操作完成！");
    Require(storedCards() == std::vector<std::string>{"|PASS-9|"},
            "the stored card items are not the one typed");
    closeWithEscape(kItemAddTitle);
  });
  printSteps();
}

// 删除 of an order whose consignment result is still being confirmed, by the seller's clicks:
// the question, then a box that says why it stays; Return closes it and the row is there.
TEST_F(SellerDayTest, DeleteOfAnOrderInFlightIsRefusedAndTheRowStays) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";
  const std::string orderId = "5012345678903";

  step("the program starts; its order list shows the order in flight", [&] {
    startProgram();
    const AtSpiInfo main = waitWindow(kMainTitle);
    Require(writeDb("INSERT INTO orders (order_id, buyer, status, text_msg, send_msg, time) "
                    "VALUES ('" + orderId + "', 'buyer3', 20003, '发货结果确认中', "
                    "'卡：CARD-A003 密：PASS-3333;', 1388534403)"),
            "the order could not be stored");
    clickButton(main, "刷新");
    WaitFor("the order and 确认中 in the order list", kShowBound, [&] {
      return atspi_->Find(main.node, "cell", orderId) && atspi_->Find(main.node, "cell", "确认中");
    });
  });
  step("删除 from its context menu asks, then refuses with a box; Return closes it", [&] {
    const AtSpiInfo main = waitWindow(kMainTitle);
    const AtSpiInfo cell = waitControl(main, "cell", orderId);
    click(cell);
    popUpAndPick([&] { click(cell, 3); }, "Up Return", "删除");  // the last entry
    answerBox("删除", "确实要【删除】所选择的项目吗？");
    const std::string why = "订单" + orderId + "的发货结果正在向淘宝确认，不能删除。";
    const AtSpiInfo box = waitWindow("警告");
    WaitFor("the text \"" + why + "\" in the box", kShowBound, [&] { return hasLabel(box, why); },
            labelsOf(box));
    activate(box);
    desktop_.Keys("Return");
    waitWindowGone("警告");
  });
  step("the order stays, in the list and stored", [&] {
    const AtSpiInfo main = waitWindow(kMainTitle);
    Require(storedOrders(orderId) == 1, "the order is no longer stored");
    clickButton(main, "刷新");
    WaitFor("the order in the order list", kShowBound,
            [&] { return atspi_->Find(main.node, "cell", orderId).has_value(); });
  });
  printSteps();
}

// Card text the marketplace's GBK forms cannot carry, pasted as a seller does: 新添卡密 names
// the emoji and stores nothing; 批量导入 names the lines and their characters and stores
// nothing; its box says what it stored, and that nothing stored is no success.
TEST_F(SellerDayTest, CardTextTheMarketplaceCannotCarryIsRefusedWhereItIsEntered) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";

  step("the program starts with its main window", [&] {
    startProgram();
    waitWindow(kMainTitle);
  });
  step("分类 → 新添分类 makes a card category", [&] { addCategory(); });
  step("卡密 → 新添卡密 with an emoji in the card number is refused, naming it", [&] {
    const auto [dialog, edits] = openItemAdd();
    click(edits[0]);
    desktop_.Paste("卡😀号");
    WaitFor("the card number in its field", kShowBound,
            [&] { return atspi_->Text(edits[0].node) == "卡😀号"; });
    clickButton(dialog, "新添/保存");
    const AtSpiInfo box = waitBox("警告",
                                  "卡密内容（卡号、密码、其它）中有淘宝无法接收的字符：「😀」(U+1F600)\n\n" +
                                      kLost + "请删除或换成其它字符后再保存。",
                                  "item-add-uncarried");
    clickButton(box, "确定");
    waitWindowGone("警告");
    const std::vector<std::string> cards = storedCards();
    Require(cards.empty(), "a card item was stored: \"" + (cards.empty() ? "" : cards[0]) + "\"");
    closeWithEscape(kItemAddTitle);
  });
  step("卡密 → 批量导入 with lines the marketplace cannot carry stores nothing, naming them", [&] {
    menu("卡密", "Down Down Down Return", "批量导入");
    const AtSpiInfo dialog = waitWindow(kImportTitle);
    chooseFirst(dialog, kCategoryName);
    const std::vector<AtSpiInfo> edits = controls(dialog, "text");
    Require(edits.size() >= 2, "no card text field");
    click(edits.back());
    desktop_.Paste("A-1|P-1\n卡😀号|한국어\nB-2|¥5");
    WaitFor("the cards in the field", kShowBound,
            [&] { return atspi_->Text(edits.back().node).find("B-2") != std::string::npos; });
    clickButton(dialog, "开始导入");
    const AtSpiInfo box = waitBox(
        "警告",
        "以下卡密中有淘宝无法接收的字符：\n第2行：「😀」(U+1F600)、「한」(U+D55C)、「국」(U+AD6D)、"
        "「어」(U+C5B4)\n第3行：「¥」(U+00A5)\n\n" + kLost +
            "本次没有导入任何卡密：请删除或换掉这些字符后重新导入。",
        "import-uncarried");
    clickButton(box, "确定");
    waitWindowGone("警告");
    const std::vector<std::string> cards = storedCards();
    Require(cards.empty(), "a card item was stored: \"" + (cards.empty() ? "" : cards[0]) + "\"");
  });
  step("批量导入 says how many it stored and which lines it left out", [&] {
    const AtSpiInfo dialog = waitWindow(kImportTitle);
    const AtSpiInfo text = controls(dialog, "text").back();
    click(text);
    desktop_.Keys("ctrl+a");
    desktop_.Paste("A-1|P-1\n|\n\u200B\nB-2|P-2");
    WaitFor("the cards in the field", kShowBound,
            [&] { return atspi_->Text(text.node).find("B-2|P-2") != std::string::npos &&
                         atspi_->Text(text.node).find("卡😀号") == std::string::npos; });
    clickButton(dialog, "开始导入");
    const AtSpiInfo box = waitBox(
        "提示", "操作成功！共导入2条卡密。\n\n第2、3行没有可见的卡密内容，未导入。", "import-stored");
    clickButton(box, "确定");
    waitWindowGone("提示");
    Require(storedCards() == std::vector<std::string>{"A-1|P-1|", "B-2|P-2|"},
            "the stored card items are not the two lines with card text");
  });
  step("批量导入 of zero-width spaces and separators alone stores nothing and says so", [&] {
    const AtSpiInfo dialog = waitWindow(kImportTitle);
    const AtSpiInfo text = controls(dialog, "text").back();
    click(text);
    desktop_.Paste("\u200B|\u200B\n|");
    WaitFor("the lines in the field", kShowBound,
            [&] { return !atspi_->Text(text.node).empty(); });
    clickButton(dialog, "开始导入");
    const AtSpiInfo box = waitBox(
        "警告",
        "没有导入任何卡密：所填的内容中没有可见的卡密。\n\n第1、2行没有可见的卡密内容，未导入。",
        "import-nothing");
    clickButton(box, "确定");
    waitWindowGone("警告");
    Require(storedCards().size() == 2, "the store holds " + std::to_string(storedCards().size()) +
                                           " card items, not 2");
    closeWithEscape(kImportTitle);
  });
  printSteps();
}

// The warnings for many characters the marketplace cannot carry, on the usual screen and on
// a small one.
TEST_F(SellerDayTest, AWarningNamingManyCharactersStaysOnTheScreen) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";
  manyUncarriedCharacters(QRect(0, 0, 1280, 1024));
}

class SmallScreenSellerDayTest : public SellerDayTest {
 protected:
  SmallScreenSellerDayTest() : SellerDayTest("800x600") {}
};

TEST_F(SmallScreenSellerDayTest, AWarningNamingManyCharactersStaysOnTheScreen) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";
  manyUncarriedCharacters(QRect(0, 0, 800, 600));
}

// The template editor over the category editor, by the seller's keys: an emoji in the
// delivery template is refused with a warning; Return closes it and the keyboard is back in
// the template editor (Space on its focused 确定 warns again); Escape then closes it, and the
// category editor has the keyboard.
TEST_F(SellerDayTest, AWarningOverTheTemplateEditorGivesTheKeyboardBack) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";
  const std::string advanced = "分类高级属性 -- " + kProduct;
  const std::string warning = "发货内容中有淘宝无法接收的字符：「😀」(U+1F600)\n\n" + kLost +
                              "请删除或换成其它字符后再保存。";

  step("the program starts with its main window", [&] {
    startProgram();
    waitWindow(kMainTitle);
  });
  step("新添分类 → 高级 with an emoji in the delivery template: a warning; Return closes it", [&] {
    menu("分类", "Down Down Return", "新添分类");
    const AtSpiInfo dialog = waitWindow(kCategoryAddTitle);
    chooseFirst(dialog, "卡密发货");
    clickButton(dialog, "高级");
    const AtSpiInfo editor = waitWindow(advanced);
    const AtSpiInfo header = controls(editor, "text").front();
    click(header);
    desktop_.Keys("ctrl+End");
    desktop_.Paste("😀");
    WaitFor("the emoji in the template", kShowBound,
            [&] { return atspi_->Text(header.node).find("😀") != std::string::npos; });
    clickButton(editor, "确定");
    const AtSpiInfo box = waitBox("警告", warning, "template-uncarried");
    activate(box);
    desktop_.Keys("Return");
    waitWindowGone("警告");
  });
  step("the template editor has the keyboard: Space on its 确定 warns again", [&] {
    const AtSpiInfo editor = waitWindow(advanced);
    WaitFor("the template editor to be active", kShowBound,
            [&] { return atspi_->Has(editor.node, AtSpiTree::kActive); });
    desktop_.Keys("space");  // 确定 kept the focus; its buttons take no Return
    waitBox("警告", warning, "template-uncarried-again");
    desktop_.Keys("Return");
    waitWindowGone("警告");
    WaitFor("the template editor to be active again", kShowBound,
            [&] { return atspi_->Has(editor.node, AtSpiTree::kActive); });
  });
  step("Escape closes the template editor; the category editor has the keyboard", [&] {
    desktop_.Keys("Escape");
    waitWindowGone(advanced);
    const AtSpiInfo dialog = waitWindow(kCategoryAddTitle);
    WaitFor("the category editor to be active", kShowBound,
            [&] { return atspi_->Has(dialog.node, AtSpiTree::kActive); });
    desktop_.Keys("Escape");
    waitWindowGone(kCategoryAddTitle);
  });
  printSteps();
}

// 删除 of several orders, by the seller's clicks and keys: Return on the question keeps every
// order (取消 is its default); 确定, then Return on the question for an order whose cards went
// out keeps that one; the box names both orders in flight that the delete kept.
TEST_F(SellerDayTest, DeleteOfSeveralOrdersKeepsThemOnReturnAndNamesEveryOrderKept) {
  ASSERT_TRUE(desktop_.Ready()) << desktop_.Problem();
  atspi_ = std::make_unique<AtSpiTree>(desktop_.BusAddress());
  ASSERT_TRUE(atspi_->Ready()) << "no accessibility bus on the session bus";
  // Two in flight, one refused after its cards were committed, two delivered.
  const std::vector<std::pair<std::string, std::string>> orders = {
      {"5012345678911", "20003, '发货结果确认中', 'K1;'"},
      {"5012345678912", "20003, '发货结果确认中', 'K2;'"},
      {"5012345678913", "20003, '发货失败！', 'K3;'"},
      {"5012345678914", "2, 'K4;', 'K4;'"},
      {"5012345678915", "2, 'K5;', 'K5;'"}};
  auto stored = [&] {
    std::string counts;
    for (const auto& [id, values] : orders) counts += std::to_string(storedOrders(id));
    return counts;
  };
  // Every row selected, then 删除 from the context menu.
  auto deleteAll = [&] {
    const AtSpiInfo main = waitWindow(kMainTitle);
    const AtSpiInfo cell = waitControl(main, "cell", orders[0].first);
    click(cell);
    desktop_.Keys("ctrl+a");
    popUpAndPick([&] { click(cell, 3); }, "Up Return", "删除");
  };

  step("the program starts; its order list shows the five orders", [&] {
    startProgram();
    const AtSpiInfo main = waitWindow(kMainTitle);
    for (const auto& [id, values] : orders) {
      Require(writeDb("INSERT INTO orders (order_id, buyer, status, text_msg, send_msg, time) "
                      "VALUES ('" + id + "', 'buyer', " + values + ", 1388534403)"),
              "the order " + id + " could not be stored");
    }
    clickButton(main, "刷新");
    WaitFor("the five orders in the order list", kShowBound, [&] {
      for (const auto& [id, values] : orders) {
        if (!atspi_->Find(main.node, "cell", id)) return false;
      }
      return true;
    });
  });
  step("删除 asks with 取消 as its default: Return keeps every order", [&] {
    deleteAll();
    const AtSpiInfo box = waitBox("删除", kDeleteQuestionText, "delete-question");
    const std::optional<AtSpiInfo> cancel = atspi_->Find(box.node, "push button", "取消");
    Require(cancel.has_value(), "the question has no 取消");
    check(atspi_->Has(cancel->node, AtSpiTree::kFocused), "取消 is not focused");
    activate(box);
    desktop_.Keys("Return");
    waitWindowGone("删除");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a delete would have run by now
    Require(stored() == "11111", "after Return the orders stored are " + stored());
  });
  step("确定 deletes the delivered ones; Return on the cards-sent question keeps that order", [&] {
    deleteAll();
    clickButton(waitBox("删除", kDeleteQuestionText, "delete-question"), "确定");
    const std::string question = DeleteCardsSentQuestion(orders[2].first);
    std::optional<AtSpiInfo> box;
    WaitFor("the question for the order whose cards went out", kShowBound, [&] {
      box = window("删除");
      return box && hasLabel(*box, question);
    });
    waitBox("删除", question, "delete-cards-sent-question");
    activate(*box);
    desktop_.Keys("Return");
    const std::string a = "订单" + orders[0].first + "的发货结果正在向淘宝确认，不能删除。";
    const std::string b = "订单" + orders[1].first + "的发货结果正在向淘宝确认，不能删除。";
    std::optional<AtSpiInfo> kept;
    WaitFor("a box naming both orders in flight", kShowBound, [&] {
      kept = window("警告");
      return kept && (hasLabel(*kept, a + "\n" + b) || hasLabel(*kept, b + "\n" + a));
    }, [&] { return kept ? labelsOf(*kept)() : std::string("no box"); });
    waitBox("警告", hasLabel(*kept, a + "\n" + b) ? a + "\n" + b : b + "\n" + a, "delete-kept");
    activate(*kept);
    desktop_.Keys("Return");
    waitWindowGone("警告");
    Require(stored() == "11100", "the orders stored are " + stored() + ", not 11100");
  });
  printSteps();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // QtDBus for the accessibility bus
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
