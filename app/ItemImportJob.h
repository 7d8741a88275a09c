// The storing of a bulk import, Qt-free: all card items in one transaction, in chunks so that
// the status bar can follow. Called on a worker thread (it blocks on the database for as long
// as the import takes); failures come back as the result, never raised. One import runs at a
// time in the process.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "basekit/SqlError.h"
#include "store/item.h"

// Card items stored per chunk between two progress reports.
inline constexpr size_t kItemImportChunk = 1000;

// Takes the process's one import slot; false while another import holds it.
bool BeginItemImport();
// Gives the slot back.
void EndItemImport();

// Stores every item or none. progress(stored, total) is called on the calling thread after each
// chunk; "stored" counts items written inside the still open transaction.
SqlError StoreImportedItems(const std::vector<ItemInfo>& items,
                            const std::function<void(size_t, size_t)>& progress);
