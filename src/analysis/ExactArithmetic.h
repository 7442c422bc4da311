#pragma once

// Whole numbers wide enough for the exact engine's fractions, and the one
// rounding of a fraction to the nearest double. The areas and the ratio of a
// pass are quotients of sums of products of cell counts (up to 2^63), point
// counts (up to 2^31) and the threshold's digits and power of ten (up to
// 10^36): their numerators stay below 2^470, so 512 bits hold every one.

#include <array>
#include <cstdint>

namespace tallyfold::analysis {

__extension__ using U128 = unsigned __int128;

class Wide {
 public:
  static constexpr int kLimbs = 8;

  Wide() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a whole number is a Wide
  Wide(U128 value) {
    limb_[0] = static_cast<std::uint64_t>(value);
    limb_[1] = static_cast<std::uint64_t>(value >> 64);
    used_ = limb_[1] != 0 ? 2 : (limb_[0] != 0 ? 1 : 0);
  }

  bool IsZero() const { return used_ == 0; }
  int Bits() const;  // the position of the highest set bit plus 1; 0 for 0
  // Throws Error past 512 bits: no figure of a pass comes near.
  friend Wide operator*(const Wide& a, const Wide& b);
  friend Wide operator+(const Wide& a, const Wide& b);
  // a >= b.
  friend Wide operator-(const Wide& a, const Wide& b);
  friend int Compare(const Wide& a, const Wide& b);
  friend bool operator<(const Wide& a, const Wide& b) { return Compare(a, b) < 0; }
  friend bool operator==(const Wide& a, const Wide& b) { return Compare(a, b) == 0; }
  Wide Shifted(int left) const;  // left by `left` bits, right when negative
  // The quotient and the remainder; b > 0.
  static void Divide(const Wide& a, const Wide& b, Wide& quotient, Wide& remainder);
  // For a value known to be below 2^64, 2^128.
  std::uint64_t Low() const { return limb_[0]; }
  U128 Low128() const { return (static_cast<U128>(limb_[1]) << 64) | limb_[0]; }

 private:
  void Trim(int from);  // used_ from the limbs below `from`

  // Limbs at and above used_ are 0: the operations visit only the used ones.
  std::array<std::uint64_t, kLimbs> limb_{};
  int used_ = 0;
};

// numerator / denominator rounded to the nearest double, ties to even;
// denominator > 0.
double RoundedQuotient(const Wide& numerator, const Wide& denominator);

// The same for two counts, by one division where both are exact doubles.
inline double RoundedQuotient(std::uint64_t numerator, std::uint64_t denominator) {
  constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
  if (numerator <= kExact && denominator <= kExact) {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  return RoundedQuotient(Wide(numerator), Wide(denominator));
}

}  // namespace tallyfold::analysis
