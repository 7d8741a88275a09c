// A database file with one table "t (id, v)" in a temporary folder, the shared handle opened on
// it, and a raw connection beside it for checking what was really committed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "basekit/SqlDB.h"
#include "tests/fakes/TempDir.h"
#include "tests/sqldriver/RawDb.h"
#include "tests/sqldriver/TestDrivers.h"

class SqlDbFixture : public ::testing::Test {
 protected:
  explicit SqlDbFixture(int rawBusyTimeoutMs) : raw_(path_, rawBusyTimeoutMs) {}

  void SetUp() override {
    RegisterTestDrivers();
    auto [db, err] = OpenDatabase("sqlite3", path_);
    ASSERT_FALSE(err);
    ASSERT_FALSE(db->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").second);
    ASSERT_FALSE(db->Close());
  }
  void TearDown() override { EXPECT_EQ(SqlOpenCount(), 0) << "every handle was given back"; }

  SqlOpPtr Open(const char* driver = "sqlite3") {
    auto [db, err] = OpenDatabase(driver, path_);
    EXPECT_FALSE(err) << err.Message();
    return db;
  }

  TempDir dir_;
  const std::string path_ = (dir_.Path() / "tidewell2012.db").string();
  RawDb raw_;
};
