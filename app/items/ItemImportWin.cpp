#include "app/items/ItemImportWin.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>

#include "app/items/ItemImportJob.h"
#include "app/items/ItemImportText.h"
#include "app/shell/BackgroundWork.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/ShellTexts.h"
#include "service/StatusBar.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kWidth = 250;
constexpr int kHeight = 350;
constexpr const char* kImportRunning = "正在导入卡密，请等待本次导入完成！";

// Whether any line of the document holds a card item; stops at the first that does, so a
// pasted list is answered at once however long it is.
bool HoldsCardLine(const QTextDocument* document) {
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (IsCardLine(FromQString(block.text()))) return true;
  }
  return false;
}

// The characters a text edit's plain text gives in place of what its blocks hold, so that
// the import reads what the seller pasted, as it does from the whole text at once.
void AsPastedText(QString& text) {
  for (QChar& c : text) {
    switch (c.unicode()) {
      case 0xfdd0:  // frame start and end marks
      case 0xfdd1:
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
        c = u'\n';
        break;
      case QChar::Nbsp:
        c = u' ';
        break;
      default:
        break;
    }
  }
}
}  // namespace

ItemImportWin::ItemImportWin(QWidget* owner) : QDialog(owner) {
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

void ItemImportWin::UIInit() {
  setWindowTitle(ToQString(DialogTitle("批量导入卡密")));
  setFixedSize(kWidth, kHeight);
  NewLabel(this, "所属分类：", 90, 20, 10, 10);
  cgDropListBox = NewDropDownBox(this, "", 140, 20, 100, 10);
  cgDropListBox->setObjectName("cg");
  NewLabel(this, "卡密分隔符：", 90, 20, 10, 35);
  spliter = NewLineEdit(this, "|", 50, 20, 100, 35);
  spliter->setObjectName("spliter");
  NewLabel(this, "卡密列表（一行一条卡密记录）：", 200, 20, 10, 60);
  text = NewTextEdit(this, "", 230, 200, 10, 80);
  text->setObjectName("text");
  auto* start = NewButton(this, "开始导入", 80, 25, (width() - 80) / 2, 290);
  start->setObjectName("save");
  connect(start, &QPushButton::clicked, this, Guarded([this] { save(); }));
}

void ItemImportWin::DataInit() {
  cgListData = GetCategoryInstance()->GetLst();
  cgDropListBox->setUpdatesEnabled(false);
  for (const CgInfo& category : cgListData) cgDropListBox->AddItem(category.Name);
  cgDropListBox->setUpdatesEnabled(true);
}

void ItemImportWin::ShowDialog() { RunModal(this); }

void ItemImportWin::save() {
  if (importing_) {
    ShowMessage(this, "警告", kImportRunning);
    return;
  }
  const int chosen = cgDropListBox->currentIndex();
  const int32_t cgId =
      chosen >= 0 && chosen < static_cast<int>(cgListData.size()) ? cgListData[chosen].Id : 0;
  const String separator = FromQString(spliter->text());
  if (String refusal = ItemImportRefusal(cgId, separator, HoldsCardLine(text->document()));
      !refusal.empty()) {
    ShowMessage(this, "警告", refusal);
    return;
  }
  // Another dialog's import may still be running. The slot is held from here on, so that an
  // exit meanwhile waits for this import too.
  if (!BeginItemImport()) {
    ShowMessage(this, "警告", kImportRunning);
    return;
  }
  importing_ = true;
  text->setReadOnly(true);
  reading_ = std::make_unique<Reading>();
  reading_->CgId = cgId;
  reading_->Separator = separator;
  reading_->Pasted.reserve(text->document()->characterCount());
  reading_->Next = text->document()->begin();
  readSlice();
}

// A long list is read from the document a slice at a time between turns of the event loop,
// so that the window never waits for the whole text at once.
void ItemImportWin::readSlice() {
  constexpr qint64 kSliceMs = 8;
  QElapsedTimer slice;
  slice.start();
  readLines([&slice] { return slice.elapsed() >= kSliceMs; });
  if (reading_->Next.isValid()) {
    QTimer::singleShot(0, this, [this] { readSlice(); });
    return;
  }
  startStoring();
}

void ItemImportWin::readLines(const std::function<bool()>& enough) {
  QString& pasted = reading_->Pasted;
  QTextBlock& block = reading_->Next;
  for (int lines = 1; block.isValid(); block = block.next(), ++lines) {
    pasted += block.text();
    pasted += u'\n';
    if (lines % 256 == 0 && enough()) {
      block = block.next();
      return;
    }
  }
}

void ItemImportWin::startStoring() {
  auto ended = std::make_shared<ImportEnd>();
  const int32_t cgId = reading_->CgId;
  const String separator = reading_->Separator;
  // Implicitly shared: the worker takes the text without a copy.
  QString pasted = std::move(reading_->Pasted);
  reading_.reset();
  RunInBackground(
      this,
      // The text is converted and its lines split here too, off the UI thread: a paste of
      // many lines never holds the window.
      [cgId, separator, pasted = std::move(pasted), ended]() mutable {
        // The slot is given back however the import ends.
        struct EndImport {
          ~EndImport() { EndItemImport(); }
        } endImport;
        AsPastedText(pasted);
        const ItemImportPlan plan = PlanItemImport(cgId, separator, FromQString(pasted));
        pasted.clear();
        // Nothing to store: a line the marketplace cannot carry, or none with card text.
        if (!plan.Refusal.empty() || plan.Items.empty()) {
          *ended = plan.Refusal.empty() ? ImportEnd{false, ItemImportStoredBox(0, plan.BlankLines)}
                                        : ImportEnd{false, {"警告", plan.Refusal}};
          SetStatusBarText("卡密未导入。");
          return;
        }
        const std::string total = std::to_string(plan.Items.size());
        SetStatusBarText("正在导入卡密，共" + total + "条...");
        const SqlError err = StoreImportedItems(plan.Items, [](size_t stored, size_t all) {
          SetStatusBarText(ItemImportProgressText(stored, all));
        });
        *ended = err ? ImportEnd{false, {"警告", "操作失败！\n\n" + err.Message()}}
                     : ImportEnd{true, ItemImportStoredBox(plan.Items.size(), plan.BlankLines)};
        SetStatusBarText(err ? "卡密导入失败！" : "卡密导入完成，共" + total + "条。");
      },
      [this, ended] { importEnded(*ended); });
}

ItemImportWin::~ItemImportWin() {
  // Closed while the list was still being read: what was pasted is read now and stored all
  // the same, never dropped.
  if (reading_) {
    readLines([] { return false; });
    startStoring();
  }
}

void ItemImportWin::importEnded(const ImportEnd& ended) {
  importing_ = false;
  text->setReadOnly(false);
  // Cleared once stored, so that pressing "开始导入" again cannot import the same list twice;
  // kept otherwise, for the seller to mend.
  if (ended.Stored) text->clear();
  ShowMessage(this, ended.Box.Title, ended.Box.Text);
}

std::unique_ptr<ItemImportWin> NewItemImportWin(QWidget* owner) {
  return std::make_unique<ItemImportWin>(owner);
}

void OpenItemImportWin(QWidget* owner) { NewItemImportWin(owner)->ShowDialog(); }
