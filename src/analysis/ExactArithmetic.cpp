/*
 * Does whole-number arithmetic on eight 64-bit limbs, lowest first, and turns a quotient of two
 * such numbers into the nearest double. RoundedQuotient scales its operands with Shifted, has
 * Divide find the integer quotient and remainder, and rounds once from both. The operators leave
 * their results trimmed, on which Bits and Compare depend. Sums and products past 512 bits throw,
 * while Shifted drops such bits.
 */
#include "analysis/ExactArithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/Error.h"

namespace tallyfold::analysis {

// No limb at or above the bound passed in may be set: too low a bound would hide it from the
// operations.
void Wide::Trim(int from) {
  used_ = from;
  while (used_ > 0 && limb_[used_ - 1] == 0) --used_;
}

int Wide::Bits() const { return used_ == 0 ? 0 : 64 * used_ - std::countl_zero(limb_[used_ - 1]); }

Wide operator*(const Wide& a, const Wide& b) {
  const int la = a.used_;
  const int lb = b.used_;
  Wide product;
  if (la == 0 || lb == 0) return product;
  if (la + lb - 1 > Wide::kLimbs) throw Error("A figure of the exact engine needs more than 512 bits");
  for (int i = 0; i < la; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < lb; ++j) {
      if (i + j >= Wide::kLimbs) throw Error("A figure of the exact engine needs more than 512 bits");
      // The largest case, (2^64 - 1)^2 + 2 * (2^64 - 1), is exactly 2^128 - 1, so the sum fits
      // U128.
      const U128 sum = static_cast<U128>(a.limb_[i]) * b.limb_[j] + product.limb_[i + j] + carry;
      product.limb_[i + j] = static_cast<std::uint64_t>(sum);
      carry = static_cast<std::uint64_t>(sum >> 64);
    }
    // Earlier rows reached limb i + lb - 1 at most, so this limb is still 0 and the carry is
    // stored, not added.
    if (carry != 0) {
      if (i + lb >= Wide::kLimbs) throw Error("A figure of the exact engine needs more than 512 bits");
      product.limb_[i + lb] = carry;
    }
  }
  product.Trim(std::min(la + lb, Wide::kLimbs));
  return product;
}

Wide operator+(const Wide& a, const Wide& b) {
  Wide sum;
  const int n = std::max(a.used_, b.used_);
  std::uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const U128 s = static_cast<U128>(a.limb_[i]) + b.limb_[i] + carry;
    sum.limb_[i] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
  if (carry != 0) {
    if (n == Wide::kLimbs) throw Error("A figure of the exact engine needs more than 512 bits");
    sum.limb_[n] = carry;
  }
  sum.Trim(std::min(n + 1, Wide::kLimbs));
  return sum;
}

Wide operator-(const Wide& a, const Wide& b) {
  Wide difference;
  std::uint64_t borrow = 0;
  for (int i = 0; i < a.used_; ++i) {
    const std::uint64_t bi = b.limb_[i] + borrow;
    // With b's limb at 2^64 - 1 and a borrow, bi wraps to 0 and the first comparison misses the
    // new borrow; the second test catches it.
    const bool under = a.limb_[i] < bi || (borrow != 0 && bi == 0);
    difference.limb_[i] = a.limb_[i] - bi;
    borrow = under ? 1 : 0;
  }
  difference.Trim(a.used_);
  return difference;
}

int Compare(const Wide& a, const Wide& b) {
  // The top used limb is never 0, so more limbs means a larger number.
  if (a.used_ != b.used_) return a.used_ < b.used_ ? -1 : 1;
  for (int i = a.used_ - 1; i >= 0; --i) {
    if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
  }
  return 0;
}

Wide Wide::Shifted(int left) const {
  Wide shifted;
  if (left >= 0) {
    const int limbs = left / 64;
    const int bits = left % 64;
    for (int i = kLimbs - 1; i >= limbs; --i) {
      std::uint64_t v = limb_[i - limbs] << bits;
      // Shifting a limb by 64 is undefined, hence the test of bits. Left by 70 moves one limb and
      // 6 bits.
      if (bits != 0 && i - limbs - 1 >= 0) v |= limb_[i - limbs - 1] >> (64 - bits);
      shifted.limb_[i] = v;
    }
  } else {
    const int right = -left;
    const int limbs = right / 64;
    const int bits = right % 64;
    for (int i = 0; i + limbs < kLimbs; ++i) {
      std::uint64_t v = limb_[i + limbs] >> bits;
      if (bits != 0 && i + limbs + 1 < kLimbs) v |= limb_[i + limbs + 1] << (64 - bits);
      shifted.limb_[i] = v;
    }
  }
  shifted.Trim(kLimbs);
  return shifted;
}

// The outputs are written before a and b are last read, so neither may be the same object as a or
// b.
void Wide::Divide(const Wide& a, const Wide& b, Wide& quotient, Wide& remainder) {
  quotient = Wide();
  remainder = a;
  const int steps = a.Bits() - b.Bits();
  if (steps < 0) return;
  if (steps < 62) {
    // A quotient below 2^63, estimated from the top 64 bits of b and the
    // bits of a above the same place: within 2 of the true one, which a
    // product and a comparison or two then find.
    const int below = std::max(0, b.Bits() - 64);
    const U128 top = a.Shifted(-below).Low128();
    const std::uint64_t divisor = b.Shifted(-below).Low();
    auto estimate = static_cast<std::uint64_t>(top / divisor);
    Wide product = b * Wide(estimate);
    while (a < product) {
      --estimate;
      product = product - b;
    }
    remainder = a - product;
    while (!(remainder < b)) {
      ++estimate;
      remainder = remainder - b;
    }
    quotient = Wide(estimate);
    return;
  }
  Wide divisor = b.Shifted(steps);
  for (int i = steps; i >= 0; --i) {
    if (!(remainder < divisor)) {
      remainder = remainder - divisor;
      // Sets limbs without touching used_, which the Trim after the loop puts right.
      quotient.limb_[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    divisor = divisor.Shifted(-1);
  }
  quotient.Trim(kLimbs);
}

double RoundedQuotient(const Wide& numerator, const Wide& denominator) {
  // A zero quotient has no top bit: extra would come out negative, an invalid shift.
  if (numerator.IsZero()) return 0;
  // numerator * 2^k / denominator lies in [2^54, 2^56): 53 bits of the
  // double, two or three more, and the remainder tells whether anything
  // lies beyond them.
  const int k = 55 - (numerator.Bits() - denominator.Bits());
  // For 1/3, k is 55 - (1 - 2) = 56 and the quotient of 2^56 by 3 is 24019198012642645, which has
  // 55 bits.
  const Wide n = k >= 0 ? numerator.Shifted(k) : numerator;
  const Wide d = k >= 0 ? denominator : denominator.Shifted(-k);
  Wide quotient;
  Wide remainder;
  Wide::Divide(n, d, quotient, remainder);
  std::uint64_t q = quotient.Low();
  const int extra = 64 - std::countl_zero(q) - 53;
  // For 1/3, extra is 2, the mantissa 6004799503160661 and rest 1, below the half of 2: the result
  // is that mantissa times 2^-54.
  std::uint64_t mantissa = q >> extra;
  const std::uint64_t rest = q & ((std::uint64_t{1} << extra) - 1);
  const std::uint64_t half = std::uint64_t{1} << (extra - 1);
  const bool beyond = !remainder.IsZero();
  // Rounding up to 2^53 needs no care: that is still an exact double.
  if (rest > half || (rest == half && (beyond || (mantissa & 1) != 0))) ++mantissa;
  return std::ldexp(static_cast<double>(mantissa), extra - k);
}

}  // namespace tallyfold::analysis
