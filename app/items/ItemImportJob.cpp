#include "app/items/ItemImportJob.h"

#include <atomic>
#include <exception>

namespace {
std::atomic<bool> importRunning{false};
std::atomic<size_t> progressStored{0};
std::atomic<size_t> progressTotal{0};
}  // namespace

bool BeginItemImport() {
  if (importRunning.exchange(true)) return false;
  // Until the new import counts, its progress is not the last one's.
  progressStored = 0;
  progressTotal = 0;
  return true;
}

void EndItemImport() { importRunning = false; }

bool ItemImportRunning() { return importRunning; }

std::string ItemImportProgressText(size_t stored, size_t total) {
  return "正在导入卡密，已导入：" + std::to_string(stored) + " / " + std::to_string(total);
}

std::pair<size_t, size_t> ItemImportProgress() { return {progressStored, progressTotal}; }

SqlError StoreImportedItems(const std::vector<ItemInfo>& items,
                            const std::function<void(size_t, size_t)>& progress) {
  try {
    // One transaction and one recount for the whole import, so that it takes time in
    // proportion to the lines imported, whatever the category holds already.
    progressStored = 0;
    progressTotal = items.size();
    return GetItemInstance().AddMore(
        items,
        [&](size_t stored) {
          progressStored = stored;
          progress(stored, items.size());
        },
        kItemImportChunk);
  } catch (const std::exception& err) {
    return SqlError(err.what());
  }
}
