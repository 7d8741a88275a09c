/*
 * Keeps the process-wide map of drivers by name behind one mutex for both registering and lookup;
 * the map is a function-local static, so it exists before the first registration.
 */
#include "basekit/SqlDriver.h"

#include <map>
#include <mutex>

namespace {
std::mutex registryLock;
std::map<std::string, std::shared_ptr<SqlDriver>>& Registry() {
  static std::map<std::string, std::shared_ptr<SqlDriver>> drivers;
  return drivers;
}
}  // namespace

SqlError RegisterSqlDriver(const std::string& name, std::shared_ptr<SqlDriver> driver) {
  if (!driver) return SqlError("sql: Register driver is nil");
  std::lock_guard lock(registryLock);
  // emplace leaves an existing entry untouched, so a duplicate name keeps the first driver.
  if (!Registry().emplace(name, std::move(driver)).second) {
    return SqlError("sql: Register called twice for driver " + name);
  }
  return {};
}

std::shared_ptr<SqlDriver> FindSqlDriver(const std::string& name) {
  std::lock_guard lock(registryLock);
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}
