#include "app/ItemImportJob.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "store/db.h"

namespace {
std::atomic<bool> importRunning{false};
}  // namespace

bool BeginItemImport() { return !importRunning.exchange(true); }

void EndItemImport() { importRunning = false; }

SqlError StoreImportedItems(const std::vector<ItemInfo>& items,
                            const std::function<void(size_t, size_t)>& progress) {
  try {
    DbHandle db;
    // The chunks join this transaction, so the import commits whole or not at all.
    DbWrite tx(*db);
    Item& store = GetItemInstance();
    for (size_t begin = 0; begin < items.size(); begin += kItemImportChunk) {
      const size_t end = std::min(items.size(), begin + kItemImportChunk);
      if (SqlError err = store.AddMore({items.begin() + begin, items.begin() + end})) return err;
      progress(end, items.size());
    }
    return tx.Commit();
  } catch (const SqlError& err) {
    return err;
  } catch (const std::exception& err) {
    return SqlError(err.what());
  }
}
