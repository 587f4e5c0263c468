// Log densities for counts of any size (see count_log_densities.h).
#include "fsrc/count/count_log_densities.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kLogSqrtTwoPi = 0.91893853320467274178;
constexpr double kLogTwoPi = 1.8378770664093454836;

// ln y! and ln max(1, y) of the whole counts 0 .. kTop, formed once for the process.
class LogFactorialTable {
 public:
  static constexpr int kTop = 1000;
  LogFactorialTable() : value_(kTop + 1), log_(kTop + 1) {
    for (int j = 0; j <= kTop; ++j) {
      value_[static_cast<std::size_t>(j)] = LogGamma(j + 1.0);
      log_[static_cast<std::size_t>(j)] = std::log(std::max(1.0, static_cast<double>(j)));
    }
  }
  // Only whole values from 0 to 1000 pass, so the casts in Value and Log stay inside the table;
  // 2.5, 1001 or a NaN fails and takes the callers' direct formula.
  static bool Holds(double y) { return y >= 0.0 && y <= kTop && y == std::floor(y); }
  double Value(double y) const { return value_[static_cast<std::size_t>(y)]; }
  double Log(double y) const { return log_[static_cast<std::size_t>(y)]; }

 private:
  std::vector<double> value_, log_;
};

const LogFactorialTable& CountTable() {
  // Built at the first call and only read afterwards.
  static const LogFactorialTable table;
  return table;
}

}  // namespace

double LogFactorialOfCount(double y) {
  return LogFactorialTable::Holds(y) ? CountTable().Value(y) : LogGamma(y + 1.0);
}

double LogAtLeastOneOfCount(double y) {
  return LogFactorialTable::Holds(y) ? CountTable().Log(y) : std::log(std::max(1.0, y));
}

double StirlingError(double x) {
  // Needs x > 0 for the logarithm. Beyond 15 the direct difference would cancel ever larger terms,
  // so the series in 1/x takes over.
  if (x <= 15.0) return LogGamma(x + 1.0) - (x + 0.5) * std::log(x) + x - kLogSqrtTwoPi;
  const double xx = x * x;
  constexpr double s0 = 1.0 / 12.0, s1 = 1.0 / 360.0, s2 = 1.0 / 1260.0, s3 = 1.0 / 1680.0,
                   s4 = 1.0 / 1188.0;
  return (s0 - (s1 - (s2 - (s3 - s4 / xx) / xx) / xx) / xx) / x;
}

double CountDeviance(double x, double m) {
  // The limit of x ln x at zero is 0, whereas the formula below would give 0 times minus infinity,
  // a NaN.
  if (x == 0.0) return m;
  // Here |v| < 0.1, so each power of v2 shrinks the term more than a hundredfold. For x = 110, m =
  // 100, v is 0.0476 and the sum goes from 0.4762 to 0.4841, where the direct form would subtract
  // 10 from 10.4841.
  if (std::fabs(x - m) < 0.1 * (x + m)) {
    // x ln(x/m) + m - x = (x - m) v + 2 x sum_{j >= 1} v^(2j+1) / (2j + 1), v = (x-m)/(x+m).
    const double v = (x - m) / (x + m), v2 = v * v;
    double sum = (x - m) * v, term = 2.0 * x * v;
    for (int j = 1; j < 1000; ++j) {
      term *= v2;
      const double next = sum + term / (2 * j + 1);
      // Stops once a term no longer changes the rounded sum; x == m ends at once with 0.
      if (next == sum) break;
      sum = next;
    }
    return sum;
  }
  return x * std::log(x / m) + m - x;
}

double LogPoissonDensity(double x, double m) {
  if (x == 0.0) return -m;
  // Putting ln x! = StirlingError(x) + (x + 1/2) ln x - x + ln sqrt(2 pi) into x ln m - m - ln x!
  // leaves these three parts.
  return -StirlingError(x) - CountDeviance(x, m) - 0.5 * (kLogTwoPi + std::log(x));
}

double LogBinomialDensity(double x, double n, double p, double q) {
  // Both ends return early because the general form would take the logarithm of zero and divide by
  // zero.
  if (x == 0.0) return n * std::log(q);
  if (x == n) return n * std::log(p);
  return StirlingError(n) - StirlingError(x) - StirlingError(n - x) - CountDeviance(x, n * p) -
         CountDeviance(n - x, n * q) + 0.5 * (std::log(n / (x * (n - x))) - kLogTwoPi);
}

}  // namespace tbk
