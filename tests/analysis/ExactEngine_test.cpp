// The exact engine held to a reference in exact rational arithmetic: the
// curve's points, the first point reaching the threshold, its neighbour, the
// crossing and the walk, each area and the ratio formed from exact shares,
// and every figure the engine gives checked to be that value rounded to the
// nearest double.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/ExactArithmetic.h"
#include "analysis/ExactPass.h"
#include "common/Error.h"

namespace tallyfold::analysis {
namespace {

using Rational = boost::multiprecision::cpp_rational;
using Integer = boost::multiprecision::cpp_int;

Rational Exactly(double value) {
  if (value == 0) return 0;
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  const auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  Rational r = mantissa;
  // Two branches keep the shift count from going negative: large values multiply, the others
  // divide.
  if (exponent - 53 >= 0) return r * (Integer(1) << (exponent - 53));
  return r / (Integer(1) << (53 - exponent));
}

// Whether `rounded` is the double nearest to `exact`, ties to even.
::testing::AssertionResult Nearest(double rounded, const Rational& exact) {
  const Rational r = Exactly(rounded);
  // Each side gets its own midpoint because the gaps differ at a power of two: below 1.0 the next
  // double is half as far away as above it.
  const Rational below = Exactly(std::nextafter(rounded, -INFINITY));
  const Rational above = Exactly(std::nextafter(rounded, INFINITY));
  const Rational low = (below + r) / 2;
  const Rational high = (r + above) / 2;
  int exponent = 0;
  // Parity is read from the significand scaled to 53 bits. 2^53 + 1 lies midway between 2^53,
  // scaled to the even 2^52, and 2^53 + 2, scaled to the odd 2^52 + 1, so only 2^53 passes for it.
  const bool even = (static_cast<std::int64_t>(std::ldexp(std::frexp(rounded, &exponent), 53)) & 1) == 0;
  const bool inside = (exact > low && exact < high) || (even && (exact == low || exact == high));
  if (inside) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << rounded << " is not the nearest double to " << exact.str();
}

// The integration of a pass, point for point, in exact arithmetic.
struct Reference {
  // The two areas run from crossingX to the last point of the curve: `model` under the curve,
  // `random` under the diagonal y = x.
  Rational crossingX, firstX, firstY, model, random;
  std::vector<std::pair<Rational, Rational>> walk;
};

Rational Abs(const Rational& v) { return v < 0 ? Rational(-v) : v; }

// Returns false, with `out` untouched, when no point of the curve reaches t. The table must hold
// at least one cell, since every x is divided by the total.
bool ReferencePass(const ExactTable& table, const std::vector<SampledRow>& rows, std::uint64_t m, const Rational& t,
                   Reference& out) {
  // The curve from the origin: (C/A, c/m) for every class.
  const Rational total = table.Total();
  // The origin takes index 0, so row i of the table is point i + 1 of the curve. The lookup of the
  // neighbour below depends on this shift.
  std::vector<Rational> x{0};
  std::vector<Rational> y{0};
  std::uint64_t c = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    // `rows` must ascend by row with no row twice: `next` moves on only at a match, so an entry
    // out of order would block all those after it. The cells are running sums already, while the
    // points are summed here.
    if (next < rows.size() && rows[next].row == i) c += rows[next++].points;
    x.emplace_back(Rational(table.cells[i]) / total);
    y.emplace_back(m == 0 ? Rational(0) : Rational(c) / m);
  }
  // y never falls along the curve, so this is the leftmost point at or above t. With t = 0 that is
  // the origin itself, and the whole curve is left to the walk.
  std::size_t first = 0;
  while (first < x.size() && y[first] < t) ++first;
  if (first == x.size()) return false;
  out.firstX = x[first];
  out.firstY = y[first];
  out.model = out.random = out.crossingX = 0;
  if (t != 0) {
    // The class one rank up (row first - 1 when the ranks are next to each
    // other), else the origin; the leftmost point left of P1 when that one
    // lies straight below it.
    std::size_t two = first >= 2 && table.nextAbove[first - 1] ? first - 1 : 0;
    bool cross = true;
    // Equal x means no cells lie between the two points, so a slope would divide by zero. With
    // cells 4, 0, 3, points 1, 5, 4 and t = 0.5, P1 is (4/7, 0.6) and the point before it (4/7,
    // 0.1). The chord then starts at the origin and crosses at 0.5 / 1.05 = 10/21.
    if (x[two] == x[first]) {
      two = 0;
      cross = x[first] > 0;
      if (!cross) out.crossingX = x[first];
    }
    if (cross) {
      // The slope is above zero: y[two] is below t, as `first` is the first point to reach it, and
      // x[two] lies left of x[first].
      const Rational slope = (y[first] - y[two]) / (x[first] - x[two]);
      out.crossingX = (x[two] * slope + (t - y[two])) / slope;
      const Rational width = Abs(x[first] - out.crossingX);
      out.model = Abs(y[first] - t) * width / 2 + width * t;
      // A triangle on a rectangle, as for the model area. One class at t = 0.95 crosses at 0.95
      // with width 0.05: 0.00125 + 0.0475 = 0.04875, which is (1 - 0.95^2) / 2.
      out.random = width * width / 2 + width * out.crossingX;
    }
  }
  // The piece that ends at the first point is counted above, so the trapezoids start with the
  // segment after it.
  for (std::size_t i = first + 1; i < x.size(); ++i) {
    const Rational dx = Abs(x[i] - x[i - 1]);
    out.model += Abs(y[i] - y[i - 1]) * dx / 2 + dx * y[i - 1];
    out.random += dx * dx / 2 + dx * x[i - 1];
    out.walk.emplace_back(x[i], y[i]);
  }
  return true;
}

// Reads plain digits with at most one point, no sign or exponent: "0.95" becomes the digits 95
// over 100. The cap on the erase leaves one digit of a text that is all zeros.
Rational DecimalOf(const std::string& text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return Rational(Integer(text));
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  // A leading 0 would read as octal.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  Integer power = 1;
  for (std::size_t k = point + 1; k < text.size(); ++k) power *= 10;
  return Rational(Integer(digits)) / power;
}

struct Case {
  const char* name;
  std::vector<std::uint64_t> cellsPerClass;  // from the highest class down
  std::vector<std::uint32_t> pointsPerClass;
  std::vector<bool> gapAbove;  // a rank between this class and the one above
  const char* threshold;
  // They raise m without belonging to a row, so the curve ends below 1. With 5 points placed and 1
  // unplaced the last y is 5/6, and threshold 1 is not reached.
  std::uint64_t unplaced = 0;  // sampled points below every class
};

// A table of `classes` classes with random cells and points.
Case Random(const char* name, std::size_t classes, std::uint64_t maxCells, std::uint32_t points, const char* threshold,
            std::uint64_t seed) {
  // The draws share one generator, cells and gap class by class and then the points, so a change
  // of order gives other tables for the same seed.
  std::mt19937_64 random(seed);
  Case c{name, std::vector<std::uint64_t>(classes), std::vector<std::uint32_t>(classes, 0),
         std::vector<bool>(classes, false), threshold};
  for (std::size_t i = 0; i < classes; ++i) {
    c.cellsPerClass[i] = std::uniform_int_distribution<std::uint64_t>(0, maxCells)(random);
    c.gapAbove[i] = random() % 7 == 0;
  }
  // Points lean to the high classes, as a good model's do.
  std::geometric_distribution<std::size_t> where(4.0 / static_cast<double>(classes));
  // Draws beyond the last class count in the last one, so the points still add up to `points`.
  for (std::uint32_t p = 0; p < points; ++p) ++c.pointsPerClass[std::min(where(random), classes - 1)];
  return c;
}

// Each case goes through the engine and through ReferencePass, and each figure must pass Nearest
// against the exact value. An error of one unit in the last place fails.
TEST(ExactEngine, EveryFigureIsTheExactValueRoundedToNearest) {
  const std::uint64_t huge = std::uint64_t{1} << 52;  // 1024 such classes add up past 2^53
  std::vector<Case> cases = {
      {"ties between classes", {4, 2, 1, 1}, {1, 3, 2, 2}, {false, false, false, false}, "0.95"},
      {"all sampled points in one class", {5, 3, 2, 7}, {0, 0, 9, 0}, {false, false, false, false}, "0.9"},
      {"the floor reached exactly at a curve point",
       {3, 1, 4, 1, 5},
       {1, 18, 0, 1, 0},
       {false, false, false, false, false},
       "0.95"},
      {"threshold 0", {3, 1, 4, 1, 5}, {2, 0, 3, 1, 4}, {false, false, false, false, false}, "0"},
      {"threshold 1", {3, 1, 4, 1, 5}, {2, 0, 3, 1, 0}, {false, false, false, false, false}, "1"},
      {"threshold 1 with a point below every class", {3, 1, 4}, {2, 0, 3}, {false, false, false}, "1", 1},
      {"one class", {10}, {3}, {false}, "0.95"},
      {"a first class of no cells: its neighbour straight below", {4, 0, 3}, {1, 5, 4}, {false, false, false}, "0.5"},
      {"no cells at or above the first point: no crossing",
       {0, 0, 3, 2},
       {3, 1, 0, 1},
       {false, false, false, false},
       "0.5"},
      {"a rank between the first class and the one above", {2, 3, 5}, {1, 4, 5}, {false, true, false}, "0.7"},
      {"36 decimals",
       {3, 1, 4, 1, 5},
       {2, 0, 3, 1, 4},
       {false, false, false, false, false},
       "0.123456789012345678901234567890123456"},
  };
  // 1500 classes of at most 2^52 cells come to less than 6.8 * 10^18, so the running sum still
  // fits 64 bits.
  cases.push_back(Random("areas summing past 2^53", 1500, huge, 500, "0.95", 1));
  cases.push_back(Random("10^10-cell map", 3000, 6'000'000, 500, "0.9", 2));
  cases.push_back(Random("10^6 points", 400, 1000, 1'000'000, "0.95", 3));
  cases.push_back(Random("many classes, few points", 20000, 50, 300, "0.5", 4));
  for (std::uint64_t seed = 10; seed < 40; ++seed) {
    // Few cells per class make empty classes, and so points of equal x, common. Seed 12 gives 13
    // classes of 0 to 3 cells, 2 points and threshold 0.5.
    cases.push_back(Random("random", 1 + seed % 13, seed % 3 == 0 ? 3 : 9, 1 + static_cast<std::uint32_t>(seed % 11),
                           seed % 4 == 0 ? "0.5" : (seed % 4 == 1 ? "0.3" : "0.95"), seed));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.threshold);
    ExactTable table;
    std::vector<SampledRow> rows;
    std::uint64_t sum = 0;
    std::uint64_t m = c.unplaced;
    for (std::size_t i = 0; i < c.cellsPerClass.size(); ++i) {
      sum += c.cellsPerClass[i];
      table.cells.push_back(sum);
      table.nextAbove.push_back(i > 0 && !c.gapAbove[i]);
      // Classes without sampled points get no entry, and the loop's order gives the ascending rows
      // that ReferencePass needs.
      if (c.pointsPerClass[i] > 0) rows.push_back({static_cast<std::uint32_t>(i), c.pointsPerClass[i]});
      m += c.pointsPerClass[i];
    }
    // Random tables can come out with no cells at all, and then the x values have no total to be
    // divided by.
    if (sum == 0) continue;
    const Rational t = DecimalOf(c.threshold);
    const ExactFigures figures = ExactPassFigures(table, rows, m, ThresholdOf(std::string(c.threshold)));
    Reference expected;
    ASSERT_EQ(figures.reached, ReferencePass(table, rows, m, t, expected));
    if (!figures.reached) continue;
    EXPECT_TRUE(Nearest(figures.firstX, expected.firstX));
    EXPECT_TRUE(Nearest(figures.firstY, expected.firstY));
    EXPECT_TRUE(Nearest(figures.crossingX, expected.crossingX));
    EXPECT_TRUE(Nearest(figures.modelArea, expected.model));
    EXPECT_TRUE(Nearest(figures.randomArea, expected.random));
    // The ratio must be missing exactly when the random area is zero, as when the crossing is
    // already the last point.
    ASSERT_EQ(figures.ratio.has_value(), expected.random != 0);
    if (figures.ratio) {
      EXPECT_TRUE(Nearest(*figures.ratio, expected.model / expected.random));
    }
    // At threshold 0 the partial area starts at the origin, so the separate full-area function
    // must give the same value.
    if (t == 0) {
      EXPECT_TRUE(Nearest(ExactFullArea(table, rows, m), expected.model));
    }
  }
}

// The one rounding, on quotients of up to 400 bits, the ties among them.
TEST(ExactEngine, QuotientsRoundToNearestTiesToEven) {
  std::mt19937_64 random(7);
  const auto part = [&](int bits) {
    U128 v = (static_cast<U128>(random()) << 64) | random();
    return bits >= 128 ? v : v >> (128 - bits);
  };
  for (int trial = 0; trial < 3000; ++trial) {
    // The widths run through 1 to 128 bits. 7 and 13 share no factor with 128, so c and d pass
    // through every width too, paired differently.
    const int bits = 1 + trial % 128;
    const U128 a = part(bits) | 1;
    const U128 b = part(128);
    const U128 c = part(1 + (trial * 7) % 128);
    const U128 d = part(1 + (trial * 13) % 128) | 1;
    const Wide numerator = Wide(a) * Wide(b) * Wide(c);
    // Setting the lowest bit of both factors keeps the denominator from being zero.
    const Wide denominator = Wide(d) * Wide(a >> 3 | 1);
    auto integer = [](U128 v) {
      return (Integer(static_cast<std::uint64_t>(v >> 64)) << 64) + static_cast<std::uint64_t>(v);
    };
    const Rational exact = Rational(integer(a) * integer(b) * integer(c)) / (integer(d) * integer(a >> 3 | 1));
    ASSERT_TRUE(Nearest(RoundedQuotient(numerator, denominator), exact)) << trial;
  }
  // Quotients past 2^62 take the long division, shorter ones an estimate.
  for (const int shift : {0, 30, 61, 62, 63, 64, 100, 200}) {
    const Wide b = Wide(part(100) | 1) * Wide(part(90) | 1);
    const Wide q = Wide(part(128) | 1).Shifted(shift - 127);
    const Wide r = Wide(part(64));
    // The dividend is built from a known quotient and remainder, which are the only right answer
    // just when the remainder is below b. A larger r is therefore replaced by 0.
    const Wide a = b * q + (r < b ? r : Wide(0));
    Wide quotient;
    Wide remainder;
    Wide::Divide(a, b, quotient, remainder);
    EXPECT_TRUE(quotient == q) << shift;
    EXPECT_TRUE(remainder == (r < b ? r : Wide(0))) << shift;
  }
  const U128 top = U128{1} << 53;
  EXPECT_EQ(RoundedQuotient(Wide(top + 1), Wide(1)), 9007199254740992.0);  // a tie, down to even
  EXPECT_EQ(RoundedQuotient(Wide(top + 3), Wide(1)), 9007199254740996.0);  // a tie, up to even
  // The tie 2^53 + 1 again, as a fraction not in lowest terms: a common factor must not change the
  // rounding.
  EXPECT_EQ(RoundedQuotient(Wide(2 * top + 2), Wide(2)), 9007199254740992.0);
  EXPECT_EQ(RoundedQuotient(std::uint64_t{19}, std::uint64_t{20}), 0.95);
}

TEST(ExactEngine, ThresholdsAreTheDecimalsWritten) {
  const ExactThreshold t = ThresholdOf(std::string("9.5E-1"));
  EXPECT_TRUE(t.digits == 95 && t.power == 100);
  // A double stands for the short decimal that reads back as it, here 95/100, and not for its
  // binary value, which differs slightly from 0.95.
  const ExactThreshold shortest = ThresholdOf(0.95);
  EXPECT_TRUE(shortest.digits == 95 && shortest.power == 100);
  EXPECT_TRUE(ThresholdOf(0.0).IsZero());
  // 37 decimals, one more than the longest threshold among the cases above.
  EXPECT_THROW(ThresholdOf(std::string("0.1234567890123456789012345678901234567")), Error);
}

}  // namespace
}  // namespace tallyfold::analysis
