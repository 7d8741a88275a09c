// The listing-binding dialog: the shop's listings with a check box each, checked where the
// listing is bound to the category; "确定" stores the checks in one transaction, "刷新商品"
// reads the listings from the marketplace again. Resizable, placing its table and buttons for
// the client area. The dialog lives on the UI thread; reading the listings (which may fetch
// the marketplace's pages) and storing the checks run on worker threads, and the table is
// filled on the UI thread when they are done. Modal, owned by the category list.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "app/categories/CgBindChanges.h"
#include "service/Goods.h"
#include "store/Category.h"

class Button;
class Table;

class CgBindGoodsWin : public QDialog {
  Q_OBJECT

 public:
  explicit CgBindGoodsWin(QWidget* owner);

  // The category whose bindings are edited; starts reading the listings.
  void SetData(const CgInfo& category);
  void ShowDialog();
  // Stores the check states; true when every change was committed. "确定" does the same off
  // the UI thread.
  bool save();
  // True while the listings are being read or the checks stored (both buttons are disabled
  // meanwhile).
  bool Loading() const { return loading; }
  const std::vector<GoodsInfo>& ListData() const { return listData; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UIInit();
  void DataInit();
  void refresh();
  void winSizeChanged();
  // Reads the listings on a worker; a successful read fills the table on the UI thread.
  void load(bool synchronise);
  void fill(std::vector<GoodsInfo> listings);
  void setLoading(bool on);
  void submit();
  // What the check states change against the stored bindings.
  std::vector<CgBindChange> changes();

  Table* tableView = nullptr;
  std::vector<GoodsInfo> listData;
  CgInfo cgInfo;
  Button* flushBtn = nullptr;
  Button* submitBtn = nullptr;
  bool loading = false;
};

std::unique_ptr<CgBindGoodsWin> NewCgBindGoodsWin(QWidget* owner);
