// The settings under concurrent use: writers on several threads, readers meanwhile, and after
// a flush the file holds exactly what memory holds.
#include <gtest/gtest.h>

#include <thread>

#include "store/SystemConfig.h"
#include "tests/fakes/StoreFixture.h"

namespace {

class SystemConfigThreadsTest : public StoreFixture {};

TEST_F(SystemConfigThreadsTest, FileEndsEqualToMemory) {
  SystemConfig* config = GetSystemConfigInstance();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([config, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string value = std::to_string(t) + "-" + std::to_string(i);
        config->Set("own_" + std::to_string(t), value);
        config->Set("shared", value);
        config->SetMulti({{"smtp_pwd", "pwd-" + value}, {"multi", value}});
      }
    });
  }
  threads.emplace_back([config] {
    for (int i = 0; i < 200; ++i) {
      config->Get("shared");
      config->GetAll();
    }
  });
  for (std::thread& t : threads) t.join();
  config->Flush();

  SettingMap stored;
  for (const auto& row : Rows(R"(SELECT "key", "value" FROM "sys_config")")) {
    const std::string& key = std::get<std::string>(row[0].Get());
    stored[key] = Unprotect(std::get<std::string>(row[1].Get())).value_or("?");
  }
  EXPECT_EQ(stored, config->GetAll());
  EXPECT_EQ(stored.size(), 2u + 4u + 3u);
}

}  // namespace
