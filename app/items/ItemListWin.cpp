/*
 * The card-item list dialog shows one page of the chosen category in a table, with buttons to add,
 * import, refresh and move between pages. Every page read and every delete is queued on work_ as a
 * step with a worker part and a UI part. page holds the last page stored by a previous/next turn.
 * listData keeps the shown items so that the selected rows map back to ids for editing and
 * deleting. cgById lets each row show its category name and marks.
 */
#include "app/items/ItemListWin.h"

#include "app/items/ItemAddWin.h"
#include "app/items/ItemImportWin.h"
#include "app/shell/BackgroundWork.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/OrderPaging.h"
#include "app/shell/ShellTexts.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/Table.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kWidth = 400;
constexpr int kHeight = 300;
// The column of "卡号(数据1)", after "ID" and "分类".
constexpr int kFirstDataColumn = 2;

// Sets the object name and returns the same pointer, so a control can be created and named in one
// expression.
template <class Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(name);
  return control;
}
}  // namespace

ItemListWin::ItemListWin(QWidget* owner) : QDialog(owner) {
  UIInit();
  DataInit();
  MakeFixedToolDialog(this);
}

void ItemListWin::UIInit() {
  setWindowTitle(ToQString(DialogTitle("卡密管理")));
  setFixedSize(kWidth, kHeight);
  const int cw = width();
  const int ch = height();

  // The table fills the dialog less the button rows: 390 x 240 at (5, 35).
  table = Named(NewTable(this, cw - 10, ch - 60, 5, 35), "table");
  // ID stays column 0 at width 1; showPage sorts the rows by this column.
  table->AddColumn("ID", 1);
  table->AddColumn("分类", 60);
  for (const String& title : kItemDataColumns) table->AddColumn(title, 80);
  table->AddColumn("已发货订单号", 75);
  // A whole page of card items in view, without scrolling.
  table->FitRows(kItemPageSize);
  table->AddMenuAction("查看/编辑", [this] { editSelected(); })
      ->AddSeparatorAction()
      ->AddMenuAction("删除", [this] { deleteSelected(); });
  items["table"] = table;

  auto* add = Named(NewButton(this, "新添卡密", 70, 25, 5, 5), "add");
  connect(add, &QPushButton::clicked, this, Guarded([this] { addItem(); }));
  auto* import = Named(NewButton(this, "批量导入", 70, 25, 80, 5), "import");
  connect(import, &QPushButton::clicked, this, Guarded([this] { importItems(); }));

  cgDropListBox = Named(NewDropDownBox(this, "", 80, 22, cw - 100, 5), "cglist");
  // Changing the category asks for page 1 but does not store it into page.
  connect(cgDropListBox, &QComboBox::currentIndexChanged, this,
          Guarded([this] { FlushItemList(1); }));
  items["cglist"] = cgDropListBox;

  auto* refresh = Named(NewButton(this, "刷新", 50, 22, 5, ch - 22), "refresh");
  // Refresh rereads the stored page without storing the result back.
  connect(refresh, &QPushButton::clicked, this,
          Guarded([this] { readPage([this] { return page; }, false); }));
  // A turn counts from the page stored when its read starts, so quick clicks add up.
  auto* previous = Named(NewButton(this, "前一页", 50, 22, cw - 110, ch - 22), "previous");
  connect(previous, &QPushButton::clicked, this,
          Guarded([this] { readPage([this] { return page - 1; }, true); }));
  auto* next = Named(NewButton(this, "后一页", 50, 22, cw - 60, ch - 22), "next");
  connect(next, &QPushButton::clicked, this,
          Guarded([this] { readPage([this] { return page + 1; }, true); }));

  // The label shows "0 / 0" until a page has been read.
  pagebar = Named(NewLabel(this, "0 / 0", 100, 22, cw - 285, ch - 22), "pagebar");
  items["pagebar"] = pagebar;
}

void ItemListWin::DataInit() {
  cgListData = GetCategoryInstance()->GetLst();
  cgDropListBox->setUpdatesEnabled(false);
  // Blocking signals keeps each added category from triggering currentIndexChanged and a page
  // read; the blocker is released when DataInit returns.
  const QSignalBlocker quiet(cgDropListBox);
  for (const CgInfo& category : cgListData) {
    cgDropListBox->AddItem(category.Name);
    // Each category is copied by id so that showPage can find a row's name and category for its
    // marks.
    cgById[category.Id] = category;
  }
  cgDropListBox->setUpdatesEnabled(true);
}

void ItemListWin::ShowDialog() { RunModal(this); }

// Returns 0 when no category is chosen or the index lies past the list.
int32_t ItemListWin::getCgId() const {
  const int chosen = cgDropListBox->currentIndex();
  if (chosen < 0 || chosen >= static_cast<int>(cgListData.size())) return 0;
  return cgListData[chosen].Id;
}

void ItemListWin::FlushItemList(int32_t requested) {
  readPage([requested] { return requested; }, false);
}

void ItemListWin::readPage(std::function<int32_t()> requested, bool storePage) {
  // getCgId and requested() are called inside the queued closure, so they read the category and
  // page current when this step starts, not when it was clicked.
  work_.Queue([this, requested = std::move(requested), storePage] {
    const int32_t cgId = getCgId();
    const int32_t wanted = requested();
    auto shown = std::make_shared<ItemPage>();
    return BackgroundQueue::Step{[cgId, wanted, shown] { *shown = LoadItemPage(cgId, wanted); },
                                 [this, shown, storePage] {
                                   // Only previous/next turns store the page, and only when the
                                   // read succeeded.
                                   if (storePage && shown->Error.empty()) page = shown->Page;
                                   showPage(*shown);
                                 }};
  });
}

void ItemListWin::showPage(const ItemPage& shown) {
  // A page that could not be read (the database locked past its timeout) leaves the rows
  // shown before, so the seller never sees a stocked category as empty.
  if (!shown.Error.empty()) {
    ShowMessage(this, "警告", "读取卡密失败！表格仍显示上次读取的内容。\n\n" + shown.Error);
    return;
  }
  // Rows are cleared only after a successful read.
  table->ClearRowData();
  for (const ItemInfo& item : shown.Items) {
    auto found = cgById.find(item.CgId);
    // An item whose category is not in cgById shows an empty name and gets no marks, because
    // ItemFieldMarks returns none for nullptr.
    const CgInfo* category = found == cgById.end() ? nullptr : &found->second;
    const int row =
        table->AddRowData(item.Id, category ? category->Name : String(), item.Data1, item.Data2,
                          item.Data3, item.SendOrderId);
    const std::array<String, 3> marks = ItemFieldMarks(item, category);
    for (int field = 0; field < static_cast<int>(marks.size()); ++field) {
      if (!marks[field].empty()) {
        // Field i's mark goes to column 2 + i, so data1 lands in column 2.
        table->Model()->SetMarkOf(row, kFirstDataColumn + field, marks[field]);
      }
    }
  }
  // listData keeps the store's order, as read.
  listData = shown.Items;
  pagebar->setText(ToQString(PageLabelText(shown.Page, shown.PageCount)));
  table->Model()->Sort(0, Qt::DescendingOrder);
}

void ItemListWin::addItem() {
  // The modal dialog returns once closed, then the current page is reread to show the added item.
  NewItemAddWin(this)->ShowDialog();
  FlushItemList(page);
}

void ItemListWin::importItems() {
  NewItemImportWin(this)->ShowDialog();
  FlushItemList(page);
}

void ItemListWin::editSelected() {
  const std::vector<int> selected = table->SelectedIndexes();
  if (selected.empty()) return;
  auto editor = NewItemAddWin(this);
  editor->SetItemInfo(listData.at(selected.front()));
  editor->ShowDialog();
}

void ItemListWin::deleteSelected() {
  // Confirmation is asked before the selection is read; if nothing is selected after that, nothing
  // is deleted.
  if (!ConfirmIrreversible(this, kDeleteQuestionTitle, kDeleteQuestionText)) return;
  const std::vector<int> selected = table->SelectedIndexes();
  if (selected.empty()) return;
  std::vector<int32_t> ids;
  // Ids are looked up in listData by the selected row indexes.
  for (int index : selected) ids.push_back(listData.at(index).Id);
  work_.Queue([this, ids] {
    auto err = std::make_shared<SqlError>();
    return BackgroundQueue::Step{[ids, err] { *err = GetItemInstance().DelMore(ids); },
                                 [this, err] {
                                   if (*err) ShowMessage(this, "警告", "删除失败！\n\n" + err->Message());
                                 }};
  });
  // The reread is queued on work_ after the delete step.
  readPage([this] { return page; }, false);
}

std::unique_ptr<ItemListWin> NewItemListWin(QWidget* owner) {
  return std::make_unique<ItemListWin>(owner);
}

void OpenItemListWin(QWidget* owner) { NewItemListWin(owner)->ShowDialog(); }
