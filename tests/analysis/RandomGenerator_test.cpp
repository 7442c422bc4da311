#include "analysis/RandomGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallyfold::analysis {
namespace {

std::vector<float> Draws(RandomGenerator& random, int count = 16) {
  std::vector<float> draws;
  draws.reserve(count);
  for (int i = 0; i < count; ++i) draws.push_back(random.Next());
  return draws;
}

TEST(RandomGeneratorTest, UniformFromZeroToBelowOne) {
  RandomGenerator random;
  const auto draws = Draws(random, 200000);
  int low = 0;
  for (float r : draws) {
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    low += r < 0.5f;
  }
  // A fair split lies within a few hundred of half (sd ~ 224).
  EXPECT_NEAR(low, 100000, 1500);
}

TEST(RandomGeneratorTest, AFixedSeedRepeatsAndEveryReseedGivesANewStream) {
  RandomGenerator first(42);
  RandomGenerator second(42);
  EXPECT_EQ(Draws(first), Draws(second));
  // With a fixed seed the clock stands still between reseeds, as it may
  // between two quick passes: the streams must still differ.
  first.Reseed();
  second.Reseed();
  const auto pass1 = Draws(first);
  EXPECT_EQ(pass1, Draws(second));
  first.Reseed();
  EXPECT_NE(Draws(first), pass1);

  RandomGenerator other(43);
  EXPECT_NE(Draws(other), Draws(second));
}

TEST(RandomGeneratorTest, ClockSeededGeneratorsDoNotRepeatEachOther) {
  RandomGenerator a;
  RandomGenerator b;
  EXPECT_NE(Draws(a), Draws(b));
  a.Reseed();
  const auto pass1 = Draws(a);
  a.Reseed();
  EXPECT_NE(Draws(a), pass1);
}

}  // namespace
}  // namespace tallyfold::analysis
