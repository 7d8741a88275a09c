/*
 * Checks the HMAC-SHA-256 routine against fixed vectors, then the handshake built on it. A proof
 * is the HMAC, keyed by the secret, of ProofMessage for one role and both nonces, and fresh
 * secrets pass IsSecret and differ from each other. FrameSeal pairs that share a secret and a
 * program nonce run a fixed exchange. After it, the helper opens only the program's next frame and
 * refuses replayed, altered, unsealed, reflected or foreign frames.
 */
#include "platform/ImHelperProof.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {
// Spells each byte as two lowercase hex digits, high half first, so the byte 0x3c gives "3c".
// Reading the bytes as unsigned char keeps values of 0x80 and up from giving a negative index into
// digits.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 15]);
  }
  return hex;
}

struct Vector {
  const char* name;
  std::string key;
  std::string message;
  const char* mac;
};

class HmacVectors : public testing::TestWithParam<Vector> {};

// The test cases of RFC 4231 for HMAC-SHA-256.
TEST_P(HmacVectors, MatchTheStandardsValues) {
  EXPECT_EQ(Hex(HmacSha256(GetParam().key, GetParam().message)), GetParam().mac);
}

// Each case's name becomes the test's suffix. The 131-byte key is longer than SHA-256's 64-byte
// block, so HMAC must hash the key before using it.
INSTANTIATE_TEST_SUITE_P(
    Rfc4231, HmacVectors,
    testing::Values(
        Vector{"Case1", std::string(20, '\x0b'), "Hi There",
               "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        Vector{"Case2", "Jefe", "what do ya want for nothing?",
               "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        Vector{"Case3", std::string(20, '\xaa'), std::string(50, '\xdd'),
               "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        Vector{"Case6KeyLongerThanABlock", std::string(131, '\xaa'),
               "Test Using Larger Than Block-Size Key - Hash Key First",
               "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"}),
    [](const testing::TestParamInfo<Vector>& info) { return info.param.name; });

TEST(ImHelperProof, TheProofsOfTheTwoRolesDiffer) {
  std::string secret = NewImHelperSecret();
  std::string program = RandomBytes(imhelper::kNonceBytes), helper = RandomBytes(imhelper::kNonceBytes);
  std::string ofHelper = ImHelperProof(secret, imhelper::Role::Helper, program, helper);
  EXPECT_EQ(ofHelper.size(), imhelper::kProofBytes);
  // Only the role changes here, and on the next line only the secret changes.
  EXPECT_NE(ofHelper, ImHelperProof(secret, imhelper::Role::Program, program, helper));
  EXPECT_NE(ofHelper, ImHelperProof(NewImHelperSecret(), imhelper::Role::Helper, program, helper));
  // Pins the construction: the proof is exactly the HMAC of ProofMessage keyed by the secret.
  EXPECT_EQ(ofHelper, HmacSha256(secret, imhelper::ProofMessage(imhelper::Role::Helper, program, helper)));
}

TEST(ImHelperProof, SecretsAreFreshAndOfTheFileForm) {
  std::string first = NewImHelperSecret();
  EXPECT_TRUE(imhelper::IsSecret(first));
  EXPECT_NE(first, NewImHelperSecret());
  EXPECT_EQ(RandomBytes(imhelper::kNonceBytes).size(), imhelper::kNonceBytes);
}
// Frames that reach the helper after the program's first call went through.
struct Arrivals {
  std::string Second;        // the program's next call
  std::string First;         // its first call, again
  std::string Reflected;     // the helper's own second frame, sent back
  std::string OtherSession;  // the program's second call of another handshake
};

struct SealCase {
  const char* name;
  std::function<std::string(const Arrivals&)> arriving;
  bool opens;
};

class FrameSeals : public testing::TestWithParam<SealCase> {};

TEST_P(FrameSeals, OpenOnlyInOrderFromTheOtherSideOfTheSameHandshake) {
  std::string secret = NewImHelperSecret();
  auto seal = [&](imhelper::Role role, const std::string& programNonce) {
    // The three seals share HmacSha256 and a fixed helper nonce, so they differ only in role and
    // program nonce.
    return imhelper::FrameSeal(HmacSha256, role, secret, programNonce, std::string(32, 'h'));
  };
  std::string nonce = RandomBytes(imhelper::kNonceBytes);
  imhelper::FrameSeal program = seal(imhelper::Role::Program, nonce);
  imhelper::FrameSeal helper = seal(imhelper::Role::Helper, nonce);
  imhelper::FrameSeal other = seal(imhelper::Role::Program, RandomBytes(imhelper::kNonceBytes));
  Arrivals frames;
  frames.First = program.Sealed("call one");
  frames.Second = program.Sealed("call two");
  // Sealing an answer first makes the reflected frame the helper's second one. It then matches
  // frames.Second in place and body, and differs only in the role that sealed it.
  helper.Sealed("answer one");
  frames.Reflected = helper.Sealed("call two");
  // In the same way, OtherSession is a second call that differs from frames.Second only in its
  // program nonce.
  other.Sealed("call one");
  frames.OtherSession = other.Sealed("call two");
  // Opening the first call beforehand makes each case's frame the second one to arrive at the
  // helper.
  ASSERT_EQ(helper.Opened(frames.First), std::optional<std::string>("call one"));
  std::optional<std::string> opened = helper.Opened(GetParam().arriving(frames));
  EXPECT_EQ(opened, GetParam().opens ? std::optional<std::string>("call two") : std::nullopt);
}

// Flips the lowest bit of one byte of a copy, so 'c' (0x63) becomes 'b' (0x62) and the case's
// Arrivals stays as it was.
std::string Changed(std::string frame, size_t at) {
  frame[at] ^= 1;
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameSeals,
    testing::Values(
        SealCase{"TheNextCall", [](const Arrivals& a) { return a.Second; }, true},
        SealCase{"TheFirstCallAgain", [](const Arrivals& a) { return a.First; }, false},
        SealCase{"AChangedBody", [](const Arrivals& a) { return Changed(a.Second, 0); }, false},
        SealCase{"AChangedSeal",
                 [](const Arrivals& a) { return Changed(a.Second, a.Second.size() - 1); }, false},
        SealCase{"ABodyWithoutItsSeal", [](const Arrivals&) { return std::string("call two"); },
                 false},
        SealCase{"TheHelpersOwnFrameReflected", [](const Arrivals& a) { return a.Reflected; }, false},
        SealCase{"AFrameOfAnotherHandshake", [](const Arrivals& a) { return a.OtherSession; },
                 false}),
    [](const testing::TestParamInfo<SealCase>& info) { return info.param.name; });
}  // namespace
