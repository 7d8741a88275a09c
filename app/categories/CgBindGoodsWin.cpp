/*
 * Shows the shop's listings with check boxes for one category and stores the checks. UIInit builds
 * the table and two buttons and places them through CgBindLayoutFor, again on every resize.
 * SetData keeps the category and starts load, which reads the listings on a detached thread and
 * posts fill back to the UI thread. fill keeps listData in row order, so row i is listData[i],
 * which changes relies on. submit reads the checks on the UI thread and stores them through
 * RunInBackground, with setLoading disabling both buttons throughout.
 */
#include "app/categories/CgBindGoodsWin.h"

#include <QPointer>
#include <QResizeEvent>
#include <optional>
#include <set>
#include <thread>

#include "app/categories/CgBindChanges.h"
#include "app/categories/CgBindLayout.h"
#include "app/shell/BackgroundWork.h"
#include "store/GoodsCategoryMap.h"
#include "store/Trace.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/Table.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/UiThread.h"

namespace {

void Place(QWidget* control, const CgBindRect& rect) {
  control->setGeometry(rect.X, rect.Y, rect.W, rect.H);
}

}  // namespace

CgBindGoodsWin::CgBindGoodsWin(QWidget* owner) : QDialog(owner) { UIInit(); }

void CgBindGoodsWin::UIInit() {
  setWindowTitle("绑定商品 -- 墨鹬自动发货助手2014");
  resize(350, 250);
  // These sizes are provisional; the winSizeChanged call at the end of UIInit places every control
  // again.
  tableView = NewTable(this, width() - 10, 300, 5, 10);
  tableView->setObjectName("tableView");
  tableView->SetCheckBoxes(true);
  tableView->AddColumn("", kCgBindCheckColumnWidth);
  tableView->AddColumn("商品名称", width() - 45);
  flushBtn = NewButton(this, "刷新商品", 80, 30, 10, 315);
  flushBtn->setObjectName("flushBtn");
  submitBtn = NewButton(this, "确定", 80, 30, width() - 90, 315);
  submitBtn->setObjectName("submitBtn");
  connect(flushBtn, &QPushButton::clicked, this, Guarded([this] { refresh(); }));
  connect(submitBtn, &QPushButton::clicked, this, Guarded([this] { submit(); }));
  setMinimumSize(kCgBindMinWidth, kCgBindMinHeight);
  // The window is resized to the minimum, so the following winSizeChanged gives the layout for 350
  // by 385.
  resize(kCgBindMinWidth, kCgBindMinHeight);
  winSizeChanged();
}

void CgBindGoodsWin::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  winSizeChanged();
}

void CgBindGoodsWin::winSizeChanged() {
  const CgBindLayout layout = CgBindLayoutFor(width(), height());
  Place(tableView, layout.Table);
  // Column 1 is the name column; column 0, the check boxes, keeps kCgBindCheckColumnWidth.
  tableView->setColumnWidth(1, layout.NameColumnWidth);
  Place(flushBtn, layout.Refresh);
  Place(submitBtn, layout.Confirm);
}

void CgBindGoodsWin::SetData(const CgInfo& category) {
  cgInfo = category;
  DataInit();
}

void CgBindGoodsWin::DataInit() { load(false); }

void CgBindGoodsWin::refresh() { load(true); }

void CgBindGoodsWin::setLoading(bool on) {
  loading = on;
  flushBtn->setEnabled(!on);
  submitBtn->setEnabled(!on);
}

void CgBindGoodsWin::load(bool synchronise) {
  setLoading(true);
  // The QPointer becomes null once the dialog is destroyed, so the posted callback can test it
  // before touching the window.
  QPointer<CgBindGoodsWin> window(this);
  // The worker touches only the process-wide listings, never this window; its result (or its
  // failure, shown as "警告") reaches the window on the UI thread, and only while the window
  // still exists.
  std::thread([window, synchronise] {
    std::optional<std::vector<GoodsInfo>> listings;
    String failure;
    try {
      Goods* goods = GetGoodsInstance();
      // With synchronise, Flush must succeed first. When it returns false, listings stays empty
      // and failure stays empty, so the table keeps its rows and no warning is shown.
      if (!synchronise || goods->Flush()) listings = goods->GetLst();
    } catch (...) {
      failure = FailureText(std::current_exception());
      trace("读取商品列表失败：", failure);
    }
    try {
      PostToUiThread([window, listings = std::move(listings), failure]() mutable {
        if (!window) return;
        // The table is refilled only after a read, while setLoading(false) runs in every case and
        // re-enables the buttons.
        if (listings) window->fill(std::move(*listings));
        window->setLoading(false);
        if (!failure.empty()) ShowMessage(window, "警告", failure);
      });
    } catch (...) {
      trace("读取商品列表的结果未能交给窗口：", FailureText(std::current_exception()));
    }
  }).detach();
}

void CgBindGoodsWin::fill(std::vector<GoodsInfo> listings) {
  listData = std::move(listings);
  // The check states come from the binding cache as it is at the time of the fill.
  const StringArray bound = GetGoodsCatoryMapInstance()->GetItemIdLstByCgId(cgInfo.Id);
  const std::set<String> boundHere(bound.begin(), bound.end());
  // Repainting is held off while the rows are replaced and enabled again once all are added.
  tableView->setUpdatesEnabled(false);
  tableView->ClearRowData();
  for (const GoodsInfo& listing : listData) {
    // Rows are added in listData order, so the returned index is also the listing's position in
    // listData.
    const int index = tableView->AddRowData(String(), listing.Name);
    if (boundHere.count(listing.ItemId)) tableView->SetChecked(index, true);
  }
  tableView->setUpdatesEnabled(true);
}

std::vector<CgBindChange> CgBindGoodsWin::changes() {
  std::vector<CgBindRow> rows;
  rows.reserve(listData.size());
  for (size_t i = 0; i < listData.size(); ++i) {
    // The pair's first member is the check state of row i, matched to listData[i].
    rows.push_back({listData[i].ItemId, tableView->GetChecked(static_cast<int>(i)).first});
  }
  // The bound set is read again here, so the changes are measured against the current bindings,
  // not those seen at the fill.
  const StringArray bound = GetGoodsCatoryMapInstance()->GetItemIdLstByCgId(cgInfo.Id);
  return CgBindChanges(rows, std::set<String>(bound.begin(), bound.end()));
}

bool CgBindGoodsWin::save() { return StoreCgBindChanges(cgInfo.Id, changes()); }

void CgBindGoodsWin::submit() {
  // The check states are read here; the write, which may wait for the database, runs off the
  // UI thread with both buttons disabled.
  setLoading(true);
  // The worker sets the flag and the completion reads it; the shared_ptr keeps it alive for both
  // closures.
  auto stored = std::make_shared<bool>(false);
  RunInBackground(
      this,
      [cgId = cgInfo.Id, changes = changes(), stored] {
        *stored = StoreCgBindChanges(cgId, changes);
      },
      [this, stored] {
        setLoading(false);
        if (*stored) {
          ShowMessage(this, "提示", "操作成功！");
        } else {
          ShowMessage(this, "警告", "操作失败！");
        }
      });
}

void CgBindGoodsWin::ShowDialog() { RunModal(this); }

std::unique_ptr<CgBindGoodsWin> NewCgBindGoodsWin(QWidget* owner) {
  return std::make_unique<CgBindGoodsWin>(owner);
}
