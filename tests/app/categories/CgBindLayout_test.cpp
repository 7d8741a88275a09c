// The listing-binding dialog's placing for a client area.
#include "app/categories/CgBindLayout.h"

#include <gtest/gtest.h>

namespace {

// One parameter row: a client width and height, and the placing CgBindLayoutFor must return for
// them.
struct LayoutCase {
  int32_t cw, ch;
  CgBindLayout expected;
};

class CgBindPlacing : public testing::TestWithParam<LayoutCase> {};

TEST_P(CgBindPlacing, FollowsTheClientArea) {
  EXPECT_EQ(CgBindLayoutFor(GetParam().cw, GetParam().ch), GetParam().expected);
}

// Each case fits the rule: the list is {5, 10, cw - 10, ch - 50}, the plain number is cw - 45, and
// the two 80×30 buttons sit at y = ch - 35, at x = 10 and x = cw - 90. For 600×500 that gives 590,
// 450, 555, 465 and 510; the minimum size gives 340×335 and 305.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CgBindPlacing,
    testing::Values(
        LayoutCase{600, 500, {{5, 10, 590, 450}, 555, {10, 465, 80, 30}, {510, 465, 80, 30}}},
        LayoutCase{kCgBindMinWidth,
                   kCgBindMinHeight,
                   {{5, 10, 340, 335}, 305, {10, 350, 80, 30}, {260, 350, 80, 30}}},
        LayoutCase{1280, 1024,
                   {{5, 10, 1270, 974}, 1235, {10, 989, 80, 30}, {1190, 989, 80, 30}}}));

}  // namespace
