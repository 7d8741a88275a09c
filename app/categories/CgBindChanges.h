// The listing-binding dialog's save as plain values: which bindings the check states change,
// and storing those changes for one category in one transaction. Qt-free; the save runs on
// the UI thread.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "basekit/String.h"

// One row of the dialog: a listing and its check state.
struct CgBindRow {
  String ItemId;
  bool Checked = false;
};

// One binding to write: bind the listing to the category, or remove its binding to it.
struct CgBindChange {
  String ItemId;
  bool Bind = false;

  bool operator==(const CgBindChange&) const = default;
};

// The changes that make the stored bindings follow the rows: a checked listing not bound to
// the category is bound to it (moving it from another one), an unchecked listing bound to it
// is unbound, every other listing is left alone (an unchecked listing bound elsewhere keeps
// that binding). A listing shown in several rows takes the state of its last row. In order of
// first appearance.
std::vector<CgBindChange> CgBindChanges(const std::vector<CgBindRow>& rows,
                                        const std::set<String>& boundHere);

// Writes the changes for the category in one transaction: true when all were committed.
// Otherwise nothing of them is stored and the in-memory bindings equal the table again.
bool StoreCgBindChanges(int32_t cgId, const std::vector<CgBindChange>& changes);
