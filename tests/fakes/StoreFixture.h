// A test fixture for code over the store: its own temporary working folder holding a freshly
// created database, its own data protection key folder, the store's singletons dropped before
// and after, and the shared handle's open count checked back at 0 at the end. Header-only:
// the tests that use it link the store library themselves.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "basekit/SqlDB.h"
#include "platform/DataProtection.h"
#include "store/Database.h"
#include "store/StoreReset.h"
#include "tests/fakes/TempDir.h"

// Readable failure messages for compared rows.
inline void PrintTo(const SqlValue& value, std::ostream* os) {
  std::visit(
      [os](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          *os << "NULL";
        } else if constexpr (std::is_same_v<T, std::string>) {
          *os << '\'' << v << '\'';
        } else if constexpr (std::is_arithmetic_v<T>) {
          *os << v;
        } else {
          *os << "<value>";
        }
      },
      value.Get());
}

// Statements on the shared handle, outside the code under test.
class StoreQueries {
 public:
  // Runs one statement.
  static SqlResult Exec(const std::string& sql, const SqlArgs& args = {}) {
    DbHandle db;
    auto [result, err] = db->Exec(sql, args);
    EXPECT_FALSE(err) << sql << ": " << err.Message();
    return result;
  }

  // Every row of a query, each column scanned as a value.
  static std::vector<std::vector<SqlValue>> Rows(const std::string& sql, const SqlArgs& args = {}) {
    std::vector<std::vector<SqlValue>> out;
    DbHandle db;
    auto [rows, err] = db->Query(sql, args);
    EXPECT_FALSE(err) << sql << ": " << err.Message();
    const size_t columns = rows.Columns().size();
    while (rows.Next()) {
      std::vector<SqlValue> row(columns);
      std::vector<SqlDest> dests;
      for (SqlValue& value : row) dests.emplace_back(&value);
      EXPECT_FALSE(rows.ScanInto(dests.data(), dests.size()));
      out.push_back(std::move(row));
    }
    EXPECT_FALSE(rows.Err());
    rows.Close();
    return out;
  }
};

// The store's sandbox for as long as it lives: a temporary working folder with a freshly
// created database, a key folder, and the singletons dropped before and after. For fixtures
// that derive from another test base (the window tests).
class StoreSandbox {
 public:
  StoreSandbox() {
    ResetStoreForTests();
    SetDataProtectionKeyFolder(KeyFolder());
    auto [db, err] = OpenDb();
    EXPECT_FALSE(err) << err.Message();
    if (db) db->Close();
  }
  ~StoreSandbox() {
    ResetStoreForTests();
    SetDataProtectionKeyFolder({});
    EXPECT_EQ(SqlOpenCount(), 0);
  }
  StoreSandbox(const StoreSandbox&) = delete;
  StoreSandbox& operator=(const StoreSandbox&) = delete;

  std::filesystem::path KeyFolder() const { return dir_.Path() / "keys"; }

 private:
  TempDir dir_{true};
};

class StoreFixture : public ::testing::Test, protected StoreQueries {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    ASSERT_FALSE(HasFailure());
  }

  void TearDown() override { sandbox_.reset(); }

  std::filesystem::path KeyFolder() const { return sandbox_->KeyFolder(); }

 private:
  std::optional<StoreSandbox> sandbox_;
};
