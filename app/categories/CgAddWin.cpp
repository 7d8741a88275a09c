/*
 * The category editor keeps its controls in a name-keyed map and the two templates as plain
 * strings outside it, so the mark on "高级" and the save both read them from there. Templates change
 * only through SetTemplates, from the defaults, SetCgInfo or the template dialog's apply, and each
 * change re-marks the button. Save checks the type and the templates, then stores the record
 * through a background queue, and a close asked for meanwhile is held until the answer arrives.
 */
#include "app/categories/CgAddWin.h"

#include <QPushButton>
#include <memory>


#include "app/categories/CgAddAdvWin.h"
#include "app/shell/MenuDialogs.h"
#include "store/Trace.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/MendMark.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {

const char* const kAddTitle = "添加分类 -- 墨鹬自动发货助手2014";
const char* const kEditTitle = "编辑分类 -- 墨鹬自动发货助手2014";

// Looks a control up by key: at() throws when the key is missing, and the cast is not checked, so
// the key must name a control of that class.
template <typename Control>
Control* Item(const std::map<String, QWidget*>& items, const char* key) {
  return static_cast<Control*>(items.at(key));
}

}  // namespace

CgAddWin::CgAddWin(QWidget* owner) : QDialog(owner) {
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

void CgAddWin::UIInit() {
  setWindowTitle(kAddTitle);
  setFixedSize(250, 250);
  NewLabel(this, "名称：", 90, 20, 10, 10);
  LineEdit* name = NewLineEdit(this, "", 140, 20, 100, 10);
  CheckBox* enabled = NewCheckBox(this, "启用", 140, 20, 100, 32);
  enabled->setChecked(true);
  NewLabel(this, "类型：", 90, 20, 10, 54);
  DropDownBox* type = NewDropDownBox(this, "", 140, 20, 100, 54);
  type->AddItem(kCgTypeCardItems);
  type->AddItem(kCgTypeFixedText);
  NewLabel(this, "属性：", 90, 20, 10, 76);
  CheckBox* ww = NewCheckBox(this, "使用旺旺发货", 140, 20, 100, 76);
  CheckBox* web = NewCheckBox(this, "使用提卡网址发货", 140, 20, 100, 96);
  CheckBox* email = NewCheckBox(this, "使用EMAIL发货", 140, 20, 100, 116);
  NewLabel(this, "单次限拍：", 90, 20, 10, 138);
  LineEdit* limit = NewLineEdit(this, "", 50, 20, 100, 138);
  Button* advanced = NewButton(this, "高级", 50, 25, 10, 182);
  Button* save = NewButton(this, "新添/保存", 80, 25, width() - 100, 182);
  // Each key also becomes the control's object name below.
  items = {{"name", name}, {"Flg", enabled}, {"type", type}, {"WW", ww},
           {"Web", web},   {"Email", email}, {"limitNumber", limit}};
  for (auto& [key, control] : items) control->setObjectName(ToQString(key));
  advanced->setObjectName("advanced");
  save->setObjectName("save");
  connect(advanced, &QPushButton::clicked, this, Guarded([this] { openTemplates(); }));
  // The kind decides which templates go out, and so what the mark names.
  connect(type, &QComboBox::currentIndexChanged, this, Guarded([this] { markTemplates(); }));
  connect(save, &QPushButton::clicked, this, Guarded([this] { this->save(); }));
}

void CgAddWin::DataInit() { SetTemplates(kDefaultHeaderTpl, kDefaultCardTpl); }

void CgAddWin::SetTemplates(const String& header, const String& card) {
  headerTpl = header;
  cardTpl = card;
  // Every template change passes here, so the mark follows it.
  markTemplates();
}

void CgAddWin::markTemplates() {
  // The mark depends on the current kind and both templates; findChild finds the button by its
  // object name.
  MarkForMending(findChild<QPushButton*>("advanced"),
                 CgTemplateMark(TypeIndex(), headerTpl, cardTpl));
}

int32_t CgAddWin::TypeIndex() const {
  return Item<DropDownBox>(items, "type")->currentIndex();
}

void CgAddWin::SetCgListWinObject(std::function<void()> refreshList) {
  // The list refreshes once the dialog has finished, and only if a save succeeded while it was
  // open.
  connect(this, &QDialog::finished, this, Guarded([this, refreshList = std::move(refreshList)] {
            if (needUpdate) refreshList();
          }));
}

void CgAddWin::SetCgInfo(const CgInfo& info) {
  cgInfo = info;
  setWindowTitle(kEditTitle);
  const CgForm shown = CgFormFromInfo(info);
  Item<CheckBox>(items, "WW")->setChecked(shown.WW);
  Item<CheckBox>(items, "Web")->setChecked(shown.Web);
  Item<CheckBox>(items, "Email")->setChecked(shown.Email);
  // The templates are set before the kind, so changing the kind then re-marks against the new kind
  // and these templates.
  SetTemplates(shown.HeaderTpl, shown.CardTpl);
  Item<CheckBox>(items, "Flg")->setChecked(shown.Enabled);
  Item<LineEdit>(items, "name")->setText(ToQString(shown.Name));
  Item<DropDownBox>(items, "type")->setCurrentIndex(shown.TypeIndex);
  Item<LineEdit>(items, "limitNumber")->setText(ToQString(shown.LimitNumber));
}

CgForm CgAddWin::form() const {
  CgForm values;
  values.Name = FromQString(Item<LineEdit>(items, "name")->text());
  values.Enabled = Item<CheckBox>(items, "Flg")->isChecked();
  values.TypeIndex = TypeIndex();
  values.WW = Item<CheckBox>(items, "WW")->isChecked();
  values.Web = Item<CheckBox>(items, "Web")->isChecked();
  values.Email = Item<CheckBox>(items, "Email")->isChecked();
  values.LimitNumber = FromQString(Item<LineEdit>(items, "limitNumber")->text());
  values.HeaderTpl = headerTpl;
  values.CardTpl = cardTpl;
  return values;
}

void CgAddWin::openTemplates() {
  const int32_t index = TypeIndex();
  // Only kinds 0 and 1 have templates to edit; any other index stops here.
  if (index != 0 && index != 1) {
    ShowMessage(this, "警告", "请先选择一个分类的类型！");
    return;
  }
  auto templates = NewCgAddAdvWin(this, index);
  templates->SetData(headerTpl, cardTpl, [this](const String& header, const String& card) {
    SetTemplates(header, card);
  });
  templates->ShowDialog();
}

void CgAddWin::save() {
  // A new category gets id 0; an edited one keeps the loaded id.
  CgInfo record = CgInfoFromForm(form(), cgInfo ? cgInfo->Id : 0);
  // A record type of 0 is refused as no type chosen.
  if (record.Type == 0) {
    ShowMessage(this, "警告", "必须选择一个【类型】！");
    return;
  }
  // Templates stored before this check existed are checked again here.
  if (const String refusal = CgTemplateRefusal(TypeIndex(), headerTpl, cardTpl); !refusal.empty()) {
    ShowMessage(this, "警告", refusal);
    return;
  }
  // The write may wait for the database: it runs off the UI thread, the button disabled
  // until the answer, so a second press cannot store the category twice.
  auto* button = findChild<QPushButton*>("save");
  button->setEnabled(false);
  saves_.Queue([this, record, button] {
    // The shared error carries the result from the work step to the answer step.
    auto err = std::make_shared<SqlError>();
    return BackgroundQueue::Step{[record, err]() mutable { *err = SaveCategory(record); },
                                 [this, err, button] {
                                   // The button is re-enabled before the message, so the form can
                                   // be saved again after either outcome.
                                   button->setEnabled(true);
                                   if (*err) {
                                     trace("保存分类失败：", err->Message());
                                     ShowMessage(this, "警告", "操作失败！\n" + err->Message());
                                   } else {
                                     ShowMessage(this, "提示", "操作完成！");
                                     // Only a successful save makes the list refresh on close.
                                     needUpdate = true;
                                   }
                                   // A close held back by done during the save is carried out now,
                                   // after the message.
                                   if (closeAfterSave_) QDialog::done(*closeAfterSave_);
                                 }};
  });
}

void CgAddWin::done(int result) {
  // A close asked during a save waits for its answer, so that the seller still learns it
  // and the list still refreshes after it.
  if (saves_.Busy()) {
    closeAfterSave_ = result;
    return;
  }
  QDialog::done(result);
}

void CgAddWin::ShowDialog() { RunModal(this); }

std::unique_ptr<CgAddWin> NewCgAddWin(QWidget* owner) { return std::make_unique<CgAddWin>(owner); }

// Opens a new editor for adding and drops it when the modal loop ends.
void OpenCgAddWin(QWidget* owner) { NewCgAddWin(owner)->ShowDialog(); }
