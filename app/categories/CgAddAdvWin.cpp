/*
 * Builds the template dialog from its kind: the delivery template always, and the card template
 * with its three data buttons only for kind 0. Fields show the stored templates through
 * TemplateForEdit. save turns the edited text back with TemplateFromEdit against the stored text,
 * checks it with CgTemplateRefusal, and only then hands it to the apply callback.
 */
#include "app/categories/CgAddAdvWin.h"

#include <QFontMetrics>
#include <QTextCursor>

#include "app/categories/CgForm.h"
#include "app/categories/CgTemplateText.h"
#include "service/MarketplaceChars.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/MendMark.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {

// The placeholder goes to the end of the text, never to the caret.
void AppendPlaceholder(TextEdit* edit, const char* placeholder) {
  // A fresh cursor on the document, so the seller's caret and selection are not used for the
  // insertion.
  QTextCursor end(edit->document());
  end.movePosition(QTextCursor::End);
  end.insertText(ToQString(placeholder));
}

// A placeholder button's text is wider than its button in the CJK font that stands in for the
// dialogs' face: its font shrinks until the whole text shows.
void FitText(Button* button) {
  QFont font = button->font();
  // Steps down by half a point, keeping 2 px spare, and stops at 6 points even if the text still
  // does not fit.
  while (QFontMetrics(font).horizontalAdvance(button->text()) > button->width() - 2 &&
         font.pointSizeF() > 6) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  button->setFont(font);
}

QString Shown(const String& stored) { return ToQString(TemplateForEdit(stored)); }

String Edited(const TextEdit* edit, const String& stored) {
  return TemplateFromEdit(FromQString(edit->toPlainText()), stored);
}

}  // namespace

CgAddAdvWin::CgAddAdvWin(QWidget* owner, int32_t typ) : QDialog(owner), typ(typ) {
  UIInit();
  MakeFixedToolDialog(this);
}

void CgAddAdvWin::UIInit() {
  setWindowTitle("分类高级属性 -- 墨鹬自动发货助手2014");
  setFixedSize(250, 250);
  const bool cards = typ == 0;
  NewLabel(this, "发货内容：", 70, 20, 10, 10);
  headerTpl = NewTextEdit(this, "", 160, 60, 80, 10);
  headerTpl->setObjectName("headerTpl");
  markWhileEdited(headerTpl, kHeaderTplName);
  Button* goods = NewButton(this, "{卡密内容}", 60, 20, 10, 35);
  goods->setObjectName("placeholderGoods");
  FitText(goods);
  connect(goods, &QPushButton::clicked, this,
          Guarded([this] { AppendPlaceholder(headerTpl, "{卡密内容}"); }));
  if (cards) {
    NewLabel(this, "卡密内容：", 70, 20, 10, 75);
    cardTpl = NewTextEdit(this, "", 160, 60, 80, 75);
    cardTpl->setObjectName("cardTpl");
    markWhileEdited(cardTpl, kCardTplName);
    int32_t y = 100;
    // The data buttons sit at y 100, 120 and 140, to the left of the card field.
    for (const char* placeholder : {"{数据1}", "{数据2}", "{数据3}"}) {
      Button* data = NewButton(this, placeholder, 50, 20, 12, y);
      data->setObjectName(QString("placeholder") + placeholder);
      FitText(data);
      connect(data, &QPushButton::clicked, this, Guarded([this, placeholder] {
                AppendPlaceholder(cardTpl, placeholder);
              }));
      y += 20;
    }
  }
  // width() is the 250 fixed at the start, so the button is centred at x 85; the height is trimmed
  // to fit afterwards.
  Button* confirm = NewButton(this, "确定", 80, 30, (width() - 80) / 2, cards ? 140 : 75);
  confirm->setObjectName("confirm");
  connect(confirm, &QPushButton::clicked, this, Guarded([this] {
            if (save()) accept();
          }));
  setFixedSize(250, cards ? 210 : 145);
}

// The stored texts are kept because Edited rebuilds a template from the edit against them.
void CgAddAdvWin::SetData(const String& header, const String& card, Apply applyTo) {
  shownHeader = header;
  shownCard = card;
  apply = std::move(applyTo);
  headerTpl->setPlainText(Shown(header));
  if (cardTpl) cardTpl->setPlainText(Shown(card));
}

void CgAddAdvWin::markWhileEdited(TextEdit* edit, const String& label) {
  const auto mark = [edit, label] {
    MarkForMending(edit, CgTemplateFieldMark(label, FromQString(edit->toPlainText())));
  };
  connect(edit, &QPlainTextEdit::textChanged, this, Guarded(mark));
  // Marks at once for the current text; SetData's setPlainText later re-marks through textChanged.
  mark();
}

bool CgAddAdvWin::save() {
  const String header = Edited(headerTpl, shownHeader);
  // Without a card field, the stored card template goes back unchanged.
  const String card = cardTpl ? Edited(cardTpl, shownCard) : shownCard;
  if (const String refusal = CgTemplateRefusal(typ, header, card); !refusal.empty()) {
    ShowMessage(this, "警告", refusal);
    return false;
  }
  // An empty apply still lets the dialog close.
  if (apply) apply(header, card);
  return true;
}

void CgAddAdvWin::ShowDialog() { RunModal(this); }

std::unique_ptr<CgAddAdvWin> NewCgAddAdvWin(QWidget* owner, int32_t typ) {
  return std::make_unique<CgAddAdvWin>(owner, typ);
}
