// Charset lookup by name: the simplified key, the GBK charset's forms, names that find
// nothing, and registration order.
#include <gtest/gtest.h>

#include <array>

#include "charsetkit/Charset.h"

namespace {
TEST(SimplifyName, KeepsLettersInLowerCaseAndDigits) {
  const std::pair<std::string, std::string> cases[] = {
      {"GBK", "gbk"},
      {"UTF-8", "utf8"},
      {"ISO_8859-1:1987", "iso885911987"},
      {" g.b/k_ ", "gbk"},
      {"", ""},
      {"-_ :./", ""},
      {"ÄÖ", "äö"},                // letters of any script, in lower case
      {"\xD9\xA3x", "\xD9\xA3x"},  // ARABIC-INDIC DIGIT THREE is a decimal digit
      {"g\xFF"
       "bk",
       "gbk"},  // an invalid byte is dropped
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(simplifyName(name), key) << name;
}

TEST(CharsetLookup, FindsGBKUnderAnyFormOfItsName) {
  startupCharsetkit();
  for (const char* name : {"gbk", "GBK", "Gbk", "g-b-k", "G_B K", ":gbk."}) {
    const Charset* charset = GetCharset(name);
    ASSERT_NE(charset, nullptr) << name;
    EXPECT_EQ(charset->Name, "GBK");
    EXPECT_TRUE(charset->Aliases.empty());
    EXPECT_TRUE(NewDecoder(name).has_value());
    EXPECT_TRUE(NewEncoder(name).has_value());
  }
}

TEST(CharsetLookup, UnknownNamesFindNothing) {
  for (const char* name : {"", "---", "gbk2", "gb k x", "big5"}) {
    EXPECT_EQ(GetCharset(name), nullptr) << name;
    EXPECT_FALSE(NewDecoder(name).has_value()) << name;
    EXPECT_FALSE(NewEncoder(name).has_value()) << name;
  }
}

TEST(CharsetLookup, FactoriesGiveTheGBKSteps) {
  const std::array<uint8_t, 2> ah{0xB0, 0xA1};
  const DecodeResult d = (*NewDecoder("gbk"))(ah);
  EXPECT_EQ(d.rune, 0x554Au);
  std::array<uint8_t, 2> out{};
  const EncodeResult e = (*NewEncoder("gbk"))(out, 0x554A);
  EXPECT_EQ(e.size, 2u);
  EXPECT_EQ(out, ah);
}

// A later registration of a key wins; the charset map is keyed by the exact name.
TEST(CharsetLookup, LaterRegistrationOfAKeyWins) {
  auto dummy = [](std::string name, std::vector<std::string> aliases) {
    return Charset{
        name, std::move(aliases),
        [] { return Decoder([](std::span<const uint8_t>) { return DecodeResult{}; }); },
        [] { return Encoder([](std::span<uint8_t>, char32_t) { return EncodeResult{}; }); }};
  };
  RegisterCharset(dummy("Test-One", {"test alias"}));
  RegisterCharset(dummy("Test-Two", {"TEST_ALIAS"}));
  ASSERT_NE(GetCharset("testone"), nullptr);
  EXPECT_EQ(GetCharset("testone")->Name, "Test-One");
  EXPECT_EQ(GetCharset("test-alias")->Name, "Test-Two");
  EXPECT_EQ(GetCharset("gbk")->Name, "GBK");
}
}  // namespace
