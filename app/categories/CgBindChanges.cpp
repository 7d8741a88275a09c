/*
 * Turns the binding dialog's check states into binding writes and stores them. CgBindChanges folds
 * repeated rows to their last state, keeps the order of first appearance, and compares each
 * listing with the set already bound to the category. StoreCgBindChanges applies the result inside
 * one database write transaction, and a failure reported through checkErr reaches the catch before
 * Commit.
 */
#include "app/categories/CgBindChanges.h"

#include <exception>
#include <map>

#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/GoodsCategoryMap.h"
#include "store/Trace.h"

std::vector<CgBindChange> CgBindChanges(const std::vector<CgBindRow>& rows,
                                        const std::set<String>& boundHere) {
  std::vector<String> order;
  std::map<String, bool> lastState;
  for (const CgBindRow& row : rows) {
    // emplace inserts only an unseen listing, so order holds each listing once, at its first row,
    // while a repeat overwrites the state: rows A checked, B, A unchecked give order A, B with A
    // unchecked.
    if (lastState.emplace(row.ItemId, row.Checked).second) {
      order.push_back(row.ItemId);
    } else {
      lastState[row.ItemId] = row.Checked;
    }
  }
  std::vector<CgBindChange> changes;
  for (const String& itemId : order) {
    const bool checked = lastState[itemId];
    // Only a difference from the stored binding yields a change, so an unchecked listing bound to
    // another category produces nothing.
    if (checked != (boundHere.count(itemId) > 0)) changes.push_back({itemId, checked});
  }
  return changes;
}

bool StoreCgBindChanges(int32_t cgId, const std::vector<CgBindChange>& changes) {
  GoodsCategoryMap* bindings = GetGoodsCatoryMapInstance();
  try {
    DbHandle db;
    DbWrite tx(*db);
    for (const CgBindChange& change : changes) {
      // The first failing AddBind or RemoveBind leaves the loop, so Commit is never reached for
      // that batch.
      checkErr(change.Bind ? bindings->AddBind(change.ItemId, cgId)
                           : bindings->RemoveBind(change.ItemId, cgId));
    }
    checkErr(tx.Commit());
    return true;
  } catch (const std::exception& failure) {
    // Rolled back as a whole; the bindings in memory follow only a commit.
    trace("绑定商品保存失败：", failure.what());
    return false;
  }
}
