/*
 * Builds the four-tab settings dialog from tables of control specs and registers each keyed
 * control in items under its setting key. DataInit fills the controls from the system
 * configuration and keeps that map in data as the baseline. DataSave compares the current values
 * with data, refuses a bad service interval, and hands every value to the store. It then waits for
 * the file on a worker thread and updates data unless the save was dropped. saving_ and the
 * disabled button keep a second save from starting meanwhile.
 */
#include "app/settings/SettingWindow.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "app/settings/SettingValues.h"
#include "app/shell/BackgroundWork.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/ShellTexts.h"
#include "basekit/Log.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Chooses which factory MakeControls calls. Only the two line-edit kinds go into the list that is
// raised above overlapping controls and tested against check boxes; TextEdit does not.
enum class Kind { Label, LineEdit, PasswordEdit, TextEdit, CheckBox, DropDown };

// One control of a tab page, in creation order: (x, y) inside its page or group box.
struct ControlSpec {
  Kind kind;
  const char* text;
  int width, height, x, y;
  const char* key;  // nullptr for a label
};

// Every drop-down gets these entries in this order. The stored wangwang_send_tool is an index into
// this list, so reordering it changes what saved values mean.
const char* const kSendTools[] = {"旺旺（非工作台）", "千牛（子帐号）"};

// Whether the check box shows its whole text beside its indicator.
bool TextFits(const QCheckBox* box) {
  // Asks the style for the area beside the indicator and compares it with the text's pixel width
  // at the current font, so the answer changes as FitTextToWidth shrinks the font.
  QStyleOptionButton option;
  option.initFrom(box);
  option.text = box->text();
  const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
  return box->fontMetrics().horizontalAdvance(box->text()) <= area.width();
}

// A few check box texts are a character wider than the width they are given with the CJK font
// here; a slightly smaller face keeps them whole at that width.
void FitTextToWidth(QCheckBox* box) {
  constexpr double kSmallestPoints = 8;
  QFont font = box->font();
  // Steps down half a point at a time until the text fits or the size reaches 8 points. A box that
  // starts at or below 8 points keeps its font.
  while (!TextFits(box) && font.pointSizeF() > kSmallestPoints) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    box->setFont(font);
  }
}

// Makes the controls; a keyed control goes into the registry under its key. An edit is raised
// above the label or check box laid over it, so that it stays reachable.
void MakeControls(QWidget* parent, std::initializer_list<ControlSpec> specs,
                  std::map<String, QWidget*>& items) {
  std::vector<QWidget*> edits;
  std::vector<CheckBox*> boxes;
  for (const ControlSpec& def : specs) {
    QWidget* control = nullptr;
    switch (def.kind) {
      case Kind::Label:
        control = NewLabel(parent, def.text, def.width, def.height, def.x, def.y);
        break;
      case Kind::LineEdit:
      case Kind::PasswordEdit: {
        LineEdit* edit = NewLineEdit(parent, def.text, def.width, def.height, def.x, def.y);
        if (def.kind == Kind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
        edits.push_back(edit);
        control = edit;
        break;
      }
      case Kind::TextEdit:
        control = NewTextEdit(parent, def.text, def.width, def.height, def.x, def.y);
        break;
      case Kind::CheckBox: {
        CheckBox* box = NewCheckBox(parent, def.text, def.width, def.height, def.x, def.y);
        boxes.push_back(box);
        control = box;
        break;
      }
      case Kind::DropDown: {
        DropDownBox* list = NewDropDownBox(parent, "", def.width, def.height, def.x, def.y);
        // Index 0 is only the starting choice. DataInit later shows the stored index.
        for (const char* entry : kSendTools) list->AddItem(entry);
        list->FitFontToEntries();
        list->setCurrentIndex(0);
        control = list;
        break;
      }
    }
    // Only keyed controls are named and registered; labels are never read back. A key given twice
    // would leave only the later control in items.
    if (def.key) {
      control->setObjectName(def.key);
      items[def.key] = control;
    }
  }
  // Raising only after all controls exist puts each line edit above a label or box made after it.
  // For example, comment_timeout at x 65 sits over the 120-wide label at x 5 that is created after
  // it.
  for (QWidget* edit : edits) edit->raise();
  // A box with an edit in the gap of its text keeps its face, or the text after the gap
  // would slide under the edit.
  for (CheckBox* box : boxes) {
    // Overlap is tested on geometry in the same parent. Rects that only share an edge do not
    // intersect, so the 120-wide box at x 5 and the edit at x 125 do not count as overlapping, and
    // that box may shrink.
    const bool holdsEdit = std::any_of(edits.begin(), edits.end(), [box](QWidget* edit) {
      return edit->geometry().intersects(box->geometry());
    });
    if (!holdsEdit) FitTextToWidth(box);
  }
}

// Each page puts its controls in one group box at (5, 5), so those specs' coordinates are inside
// the box, not the page.
QWidget* GroupIn(QWidget* page, const char* title, int width, int height) {
  return NewGroupBox(page, title, width, height, 5, 5);
}

// The control's value as the settings store keeps it.
String ValueOf(const QWidget* control) {
  // Tests the Qt types in this order. Anything else is taken to be a QLineEdit, which holds for
  // every registered kind, since no label has a key.
  if (auto* box = qobject_cast<const QCheckBox*>(control)) return CheckBoxValue(box->isChecked());
  if (auto* list = qobject_cast<const QComboBox*>(control)) return DropDownValue(list->currentIndex());
  if (auto* edit = qobject_cast<const QPlainTextEdit*>(control))
    return FromQString(edit->toPlainText());
  return FromQString(static_cast<const QLineEdit*>(control)->text());
}

void Show(QWidget* control, const String& stored) {
  if (auto* box = qobject_cast<QCheckBox*>(control)) {
    box->setChecked(CheckBoxShows(stored));
  } else if (auto* list = qobject_cast<QComboBox*>(control)) {
    list->setCurrentIndex(DropDownIndexFor(stored));
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
    edit->setPlainText(ToQString(stored));
  } else {
    static_cast<QLineEdit*>(control)->setText(ToQString(stored));
  }
}
}  // namespace

SettingWindow::SettingWindow(QWidget* owner) : QDialog(owner) {
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

void SettingWindow::UIInit() {
  setWindowTitle(ToQString(DialogTitle("系统设置")));
  setFixedSize(kWidth, kHeight);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");
  tabs_->setGeometry(5, 5, 390, 240);
  // Each page names its builder as a member-function pointer. A tab is added before its builder
  // runs, so the tab order follows this array.
  struct Page {
    const char* title;
    void (SettingWindow::*build)(QWidget*);
  } pages[] = {{"发货设置", &SettingWindow::fahuoTabPageInit},
               {"售后相关", &SettingWindow::shouhouTabPageInit},
               {"通知设置", &SettingWindow::tongzhiTabPageInit},
               {"帐户设置", &SettingWindow::accountTabPageInit}};
  for (const Page& page : pages) {
    // The page has no parent until addTab reparents it into the tab widget, which then owns it.
    auto* widget = new QWidget;
    tabs_->addTab(widget, ToQString(page.title));
    (this->*page.build)(widget);
  }
  // Placed at the bottom-right: x = 400 - 80 = 320 and y = 300 - 20 = 280, below the tabs, which
  // end at y 245.
  saveButton_ = NewButton(this, "保存", 80, 20, width() - 80, height() - 20);
  saveButton_->setObjectName("save");
  connect(saveButton_, &QPushButton::clicked, this, Guarded([this] { DataSave(); }));
}

void SettingWindow::fahuoTabPageInit(QWidget* page) {
  // check_order_timeout and wangwang_send_tool must stay keys here. DataSave reads both with at(),
  // which throws when a key is missing.
  MakeControls(page,
               {
                   {Kind::Label, "处理间隔：", 80, 20, 5, 5, nullptr},
                   {Kind::Label, "秒", 20, 20, 125, 5, nullptr},
                   {Kind::LineEdit, "10", 30, 20, 90, 5, "check_order_timeout"},
                   {Kind::Label, "旺旺发送者：", 80, 20, 5, 30, nullptr},
                   {Kind::LineEdit, "", 100, 20, 90, 30, "ww_sender"},
                   {Kind::CheckBox, "允许旺旺智能补发", 120, 20, 5, 55, "wangwang_initiative_enable"},
                   {Kind::LineEdit, "10", 30, 20, 125, 55, "wangwang_retry_timeout"},
                   {Kind::Label, "天有效", 40, 20, 155, 55, nullptr},
                   {Kind::Label, "发货工具：", 80, 20, 5, 80, nullptr},
                   {Kind::DropDown, "", 100, 20, 90, 80, "wangwang_send_tool"},
                   {Kind::Label, "买家黑名单：", 80, 20, 200, 5, nullptr},
                   {Kind::Label, "(一行填写一个淘宝旺旺帐号)", 180, 20, 200, 30, nullptr},
                   {Kind::TextEdit, "", 180, 150, 200, 55, "black_list"},
               },
               items);
}

void SettingWindow::shouhouTabPageInit(QWidget* page) {
  // comment_timeout fills the full-width spaces of the label laid under it, and MakeControls
  // raises it above that label.
  MakeControls(GroupIn(page, "自动好评", 180, 200),
               {
                   {Kind::CheckBox, "开启自动评价", 100, 20, 5, 15, "comment_enable"},
                   {Kind::LineEdit, "10", 30, 20, 65, 35, "comment_timeout"},
                   {Kind::Label, "处理间隔：　　　分钟", 120, 20, 5, 35, nullptr},
                   {Kind::Label, "好评内容：", 120, 20, 5, 55, nullptr},
                   {Kind::TextEdit, "", 150, 80, 5, 75, "comment_msg"},
               },
               items);
}

void SettingWindow::tongzhiTabPageInit(QWidget* page) {
  // notice_store_num lies inside the stock check box's rect (x 130 within 5..175), so that box
  // keeps its font. The other boxes may shrink to fit their 170 pixels.
  MakeControls(GroupIn(page, "邮件通知", 180, 200),
               {
                   {Kind::CheckBox, "开启邮件通知", 100, 20, 5, 15, "notice_type_email"},
                   {Kind::LineEdit, "", 100, 20, 65, 35, "notice_mailto"},
                   {Kind::Label, "接收邮箱：", 80, 20, 5, 35, nullptr},
                   {Kind::LineEdit, "10", 30, 20, 130, 75, "notice_store_num"},
                   {Kind::CheckBox, "通知我，当库存不足　　  件", 170, 20, 5, 75,
                    "notice_store_enable"},
                   {Kind::CheckBox, "通知我每一笔已付款的订单", 170, 20, 5, 95, "notice_paid_order"},
                   {Kind::CheckBox, "通知我每一笔成功发货的订单", 170, 20, 5, 115,
                    "notice_success_order"},
                   {Kind::CheckBox, "通知我每一笔发货失败的订单", 170, 20, 5, 135,
                    "notice_failed_order"},
                   {Kind::CheckBox, "通知我，当发货服务停止时", 170, 20, 5, 155,
                    "notice_service_stop"},
               },
               items);
}

void SettingWindow::accountTabPageInit(QWidget* page) {
  // smtp_pwd is the only masked edit. ValueOf still reads it like any other line edit.
  MakeControls(GroupIn(page, "Email帐号（QQ邮箱）", 180, 60),
               {
                   {Kind::Label, "QQ号：", 60, 20, 5, 15, nullptr},
                   {Kind::Label, "QQ密码：", 60, 20, 5, 35, nullptr},
                   {Kind::LineEdit, "", 100, 20, 65, 15, "smtp_user"},
                   {Kind::PasswordEdit, "", 100, 20, 65, 35, "smtp_pwd"},
               },
               items);
}

void SettingWindow::DataInit() {
  // data keeps the whole stored map, including keys with no control. HasSettingChange only walks
  // the shown keys, so those extra keys never count as a change.
  data = GetSystemConfigInstance()->GetAll();
  for (const auto& [key, control] : items) {
    auto stored = data.find(key);
    // A key missing from the store shows as "": an unchecked box, index 0 for a drop-down, empty
    // text. This replaces defaults such as "10" from the specs.
    Show(control, stored == data.end() ? String() : stored->second);
  }
}

void SettingWindow::ShowDialog() { RunModal(this); }

SettingMap SettingWindow::CurrentValues() const {
  SettingMap values;
  // The result has exactly the keys of items, one value per registered control.
  for (const auto& [key, control] : items) values[key] = ValueOf(control);
  return values;
}

bool SettingWindow::IsHasValueChange() const { return HasSettingChange(CurrentValues(), data); }

void SettingWindow::DataSave() {
  // A click while a flush is still waiting does nothing; the button is disabled then as well.
  if (saving_) return;
  const SettingMap values = CurrentValues();
  // No change means no write and no message.
  if (!HasSettingChange(values, data)) return;
  if (String refusal = CheckOrderTimeoutRefusal(values.at("check_order_timeout"));
      !refusal.empty()) {
    ShowMessage(this, "警告", refusal);
    return;
  }
  LogLine("DropDownBox:" + values.at("wangwang_send_tool"));
  SystemConfig* settings = GetSystemConfigInstance();
  // The values are handed to the store on the UI thread. The worker only flushes the listed keys
  // and waits up to kSettingsSaveWait.
  settings->SetMulti(values);
  saving_ = true;
  saveButton_->setEnabled(false);
  std::vector<String> keys;
  for (const auto& [key, value] : values) keys.push_back(key);
  // Starts as Pending, so a Flush that throws still shows the pending message and data takes the
  // new values.
  auto saved = std::make_shared<SettingsSaved>(SettingsSaved::Pending);
  // The store pointer, not this, goes to the worker. The work keeps running even if the dialog is
  // gone, but done is then skipped.
  RunInBackground(
      this, [settings, saved, keys] { *saved = settings->Flush(keys, kSettingsSaveWait); },
      [this, saved, values] {
        saving_ = false;
        saveButton_->setEnabled(true);
        const SettingsSaveMessage message = SettingsSaveMessageFor(*saved);
        // A refused save leaves the values to compare against as they were, so that "保存"
        // tries again.
        if (*saved != SettingsSaved::Dropped) data = values;
        ShowMessage(this, message.Title, message.Text);
      });
}

std::unique_ptr<SettingWindow> NewSettingWindow(QWidget* owner) {
  return std::make_unique<SettingWindow>(owner);
}

// The temporary unique_ptr deletes the dialog at the end of this statement, once ShowDialog
// returns.
void OpenSettingWindow(QWidget* owner) { NewSettingWindow(owner)->ShowDialog(); }
