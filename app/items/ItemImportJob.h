// The storing of a bulk import, Qt-free: all card items in one transaction with one recount of
// the stock at its end, reporting progress per chunk so that the status bar can follow. Called on a
// worker thread (it blocks on the database for as long as the import takes); failures come back as
// the result, never raised. One import runs at a time in the process.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "basekit/SqlError.h"
#include "store/Item.h"

// Card items stored between two progress reports.
inline constexpr size_t kItemImportChunk = 1000;

// Takes the process's one import slot; false while another import holds it.
bool BeginItemImport();
// Gives the slot back.
void EndItemImport();
// Whether an import holds the slot now.
bool ItemImportRunning();
// The status-bar text after stored of total items.
std::string ItemImportProgressText(size_t stored, size_t total);
// The progress of the running import (stored, total), or of the last one.
std::pair<size_t, size_t> ItemImportProgress();

// Stores every item or none. progress(stored, total) is called on the calling thread after each
// chunk (ItemImportProgress gives the same to any thread); "stored" counts items written
// inside the still open transaction.
SqlError StoreImportedItems(const std::vector<ItemInfo>& items,
                            const std::function<void(size_t, size_t)>& progress);
