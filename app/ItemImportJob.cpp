#include "app/ItemImportJob.h"

#include <atomic>
#include <exception>

namespace {
std::atomic<bool> importRunning{false};
std::atomic<bool> exitAwaitsImport{false};
}  // namespace

bool BeginItemImport() { return !importRunning.exchange(true); }

void EndItemImport() { importRunning = false; }

bool ItemImportRunning() { return importRunning; }

void SetExitAwaitsImport() { exitAwaitsImport = true; }

std::string ItemImportProgressText(size_t stored, size_t total) {
  std::string text =
      "正在导入卡密，已导入：" + std::to_string(stored) + " / " + std::to_string(total);
  if (exitAwaitsImport) text += "（导入完成后程序将退出）";
  return text;
}

SqlError StoreImportedItems(const std::vector<ItemInfo>& items,
                            const std::function<void(size_t, size_t)>& progress) {
  try {
    // One transaction and one recount for the whole import, so that it takes time in
    // proportion to the lines imported, whatever the category holds already.
    return GetItemInstance().AddMore(
        items, [&](size_t stored) { progress(stored, items.size()); }, kItemImportChunk);
  } catch (const std::exception& err) {
    return SqlError(err.what());
  }
}
