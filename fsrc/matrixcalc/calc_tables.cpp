// The CALC functions that print a probability table with a bar chart: TBB (binomial), TBP
// (Poisson), TBG (geometric), TBH (hypergeometric) and TBN (negative binomial). Each checks
// its parameters, computes P(X = x) for x = 0..24 and the upper tail beyond 24, and writes
// the header, the mean and standard deviation, one chart row per level with x, P(X = x) and
// P(X <= x) at its right, and the axis. The function's value is 0.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/matrixcalc/calc_library.h"
#include "fsrc/numerics/special_functions.h"
#include "platform/recio/format.h"

namespace tbk::calclib {

namespace {

// All parameter failures of the five tables go out under this one error number; only the text
// differs.
constexpr int kTableError = 481;
constexpr int kPoints = 26;  // x = 0..24 and the upper tail in the 26th place
constexpr int kLevels = 25;
// The top of the vertical axis is one of the twenty values 0.05, 0.10, up to 1.00, so a
// probability of 1 still fits.
constexpr double kScaleStep = 0.05;
constexpr int kScaleSteps = 20;

// The values are the CALC function codes themselves. They must stay consecutive, because
// TableFunction accepts a code by testing the range from kBinomial to kNegBin.
enum Kind { kBinomial = 79, kPoisson = 80, kGeometric = 81, kHypergeometric = 82, kNegBin = 83 };

// Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long Nint(double v) {
  return v >= 0 ? static_cast<long>(v + 0.5) : static_cast<long>(v - 0.5);
}

// Working with log gammas keeps the factorials from overflowing. For n = 5 and k = 2 it gives ln
// 120 - ln 2 - ln 6 = ln 10. The caller must keep k within 0..n.
double LogChoose(double n, double k) {
  return LogGamma(n + 1) - LogGamma(k + 1) - LogGamma(n - k + 1);
}

// The message of the last failing check, empty when the parameters are usable.
std::string CheckParameters(int code, double p1, double p2, double p3) {
  std::string failed;
  // Bounds away from 0 and 1 keep both log(p1) and log(1 - p1) finite in Probability.
  if ((code == kBinomial || code == kGeometric || code == kNegBin) && (p1 < 0.05 || p1 > 0.95))
    failed = "Binomial, Geometric, NegBin. Pi must be in [.05,.95].";
  // The number of trials is the second parameter of the binomial but the third of the
  // hypergeometric.
  const double n = code == kBinomial ? p2 : p3;
  // With n at most 25 the only outcome beyond the 25 listed levels is x = 25, so the tail place
  // then holds exactly P(X = 25).
  if ((code == kBinomial || code == kHypergeometric) && (n < 2 || n > 25))
    failed = "Binomial, Hypergeometric: n must be in [2,25].";
  if (code == kPoisson && (p1 <= 0 || p1 > 15))
    failed = "Poisson: Lambda must be > 0 and no more than 15.";
  if ((code == kHypergeometric || code == kNegBin) && (p2 < 1 || p2 > 99))
    failed = "Hypergeometric, NegBin., M must be in [1,99].";
  // Written as a negated condition so that a NaN is refused too.
  if (code == kHypergeometric && !(p1 > 2 && p1 <= 99)) failed = "Hypergeometric, P must be < 100.";
  if (code == kHypergeometric && !(p2 < p1)) failed = "Hypergeometric: m must be less than P";
  return failed;
}

// Each formula is summed in logs and exponentiated once, at the end. Outcomes that cannot occur
// return 0 before any log gamma is taken of an argument outside its range.
double Probability(int code, long x, double p1, double p2, double p3) {
  const auto xd = static_cast<double>(x);
  switch (code) {
    case kBinomial: {
      const long n = Nint(p2);
      if (x > n) return 0;
      const auto nd = static_cast<double>(n);
      // For n = 2, pi = 0.5 and x = 1 this is exp(ln 2 - 2 ln 2) = 0.5.
      return std::exp(LogChoose(nd, xd) + xd * std::log(p1) + (nd - xd) * std::log(1 - p1));
    }
    case kPoisson:
      return std::exp(xd * std::log(p1) - LogGamma(xd + 1) - p1);
    case kGeometric:
      return std::exp(xd * std::log(1 - p1) + std::log(p1));
    case kHypergeometric: {
      const double pop = static_cast<double>(Nint(p1));
      const double m = static_cast<double>(Nint(p2));
      const double n = static_cast<double>(Nint(p3));
      // When failures are scarce some successes are forced: a population of 10 with m = 8 has two
      // failures, so n = 5 draws hold at least 8 - 10 + 5 = 3 successes.
      if (xd < std::max(0.0, m - pop + n) || xd > std::min(m, n)) return 0;
      return std::exp(LogChoose(m, xd) + LogChoose(pop - m, n - xd) - LogChoose(pop, n));
    }
    default:  // negative binomial: x failures before the m-th success
      // The gamma form of the coefficient lets m be fractional. For m = 2, pi = 0.5 and x = 1 it
      // gives 2 * 0.25 * 0.5 = 0.25.
      return std::exp(xd * std::log(1 - p1) + p2 * std::log(p1) - LogGamma(p2) - LogGamma(xd + 1) +
                      LogGamma(p2 + xd));
  }
}

// These are the closed forms of the whole distribution, not sums over the printed levels, so
// lumping the tail into one place does not bias them.
void MeanAndDeviation(int code, double p1, double p2, double p3, double& mean, double& sd) {
  switch (code) {
    case kBinomial:
      mean = p2 * p1;
      sd = std::sqrt(p2 * p1 * (1 - p1));
      return;
    case kPoisson:
      mean = p1;
      sd = std::sqrt(p1);
      return;
    case kGeometric:
      mean = (1 - p1) / p1;
      sd = std::sqrt((1 - p1) / (p1 * p1));
      return;
    case kHypergeometric: {
      const double share = p2 / p1;
      mean = p3 * share;
      // The factor (P - n) / (P - 1) corrects for drawing without replacement; P > 2 has been
      // checked, so the divisor is positive.
      sd = std::sqrt(p3 * share * (1 - share) * (p1 - p3) / (p1 - 1));
      return;
    }
    default:
      mean = p2 * (1 - p1) / p1;
      sd = std::sqrt(p2 * (1 - p1) / (p1 * p1));
  }
}

void WriteHeader(int code, double p1, double p2, double p3) {
  WriteOutputLine("");
  switch (code) {
    case kBinomial:
      WriteOutputFormat("(6X,'Binomial distribution, n =',F5.1,' pi = ',F7.4)", {p2, p1});
      WriteOutputLine("      [Probability of x successes in n trials with P(success)=pi.]");
      return;
    case kPoisson:
      WriteOutputFormat("(6X,'Poisson distribution with lambda =',F8.4)", {p1});
      WriteOutputLine("      [Probability of x occurrences, mean occurrences/pd = lambda.]");
      return;
    case kGeometric:
      WriteOutputFormat("(6X,'Geometric distribution with pi = ',F7.4)", {p1});
      WriteOutputLine("      [Probability of 1st success after x failures, P(success)=pi.]");
      return;
    case kHypergeometric:
      WriteOutputFormat("(6X,'Hypergeometric distribution, P, m, n =',3F6.2)", {p1, p2, p3});
      WriteOutputLine("      [Probability of x successes in n trials, Pop=P, max success=m.]");
      return;
    default:
      WriteOutputFormat("(6X,'Negative binomial distribution, pi, m =',F8.4,F6.1)", {p1, p2});
      WriteOutputLine("      [Probability of x failures before mth success, P(success) = pi.]");
  }
}

// The rows 2, 8, 14 and 20 carry "+" on the frame instead of "|".
char FrameMark(int row) {
  return row == 2 || row == 8 || row == 14 || row == 20 ? '+' : '|';
}

void WriteChart(const std::array<double, kPoints>& p, const std::array<double, kPoints>& cum) {
  const double largest = *std::max_element(p.begin(), p.end());
  // Picks the smallest multiple of 0.05 that reaches the tallest bar, the tail included: a largest
  // value of 0.27 gives a top of 0.30.
  double top = kScaleStep;
  for (int k = 1; k <= kScaleSteps; ++k) {
    top = kScaleStep * k;
    if (top >= largest) break;
  }
  // 0.04 is 1/25, one share per chart row, so it must change together with kLevels.
  auto level = [&](int k) { return 0.04 * k * top; };
  for (int row = 1; row <= kLevels; ++row) {
    const double high = level(kLevels + 1 - row), low = level(kLevels - row);
    std::string line = recio::FormatLine("(F5.3,1X,A1)", {high, std::string(1, FrameMark(row))});
    for (int x = 0; x < kPoints; ++x) {
      const double px = p[static_cast<std::size_t>(x)];
      char mark = ' ';
      // The lowest row starts at 0, so without the 1e-6 floor every impossible outcome would show
      // a mark there.
      if (px > 1e-6 && px >= low) {
        // The mark shows how far the bar reaches into the row, by thirds. In a row from 0.012 to
        // 0.024, 0.013 prints '-', 0.018 'x' and 0.021 'X'; rows wholly below the bar's end get
        // 'X'.
        mark = px > low + 0.67 * (high - low) ? 'X' : px > low + 0.33 * (high - low) ? 'x' : '-';
      }
      line += mark;  // in column 2x + 8
      if (x + 1 < kPoints) line += ' ';
    }
    const auto at = static_cast<std::size_t>(row - 1);
    line += recio::FormatLine("(A1,I3,2F8.5)",
                              {std::string(1, FrameMark(row)), row - 1, p[at], cum[at]});
    WriteOutputLine(line);
  }
  // The seven characters match the width of each row's scale and frame; the twelve groups of four
  // and the last three make the 51 columns of 26 marks with their separators.
  std::string axis = " .000 +";
  for (int k = 0; k < 12; ++k) axis += "+---";
  axis += "+--";
  axis += recio::FormatLine("(A1,I3,2F8.5)", {"+", kPoints - 1, p[kPoints - 1], 1.0});
  WriteOutputLine(axis);
  // Each label is four wide, two chart places, so its last digit falls under the mark of its x.
  std::string labels = "    ";
  for (int x = 0; x <= 24; x += 2) labels += recio::FormatLine("(I4)", {x});
  WriteOutputLine(labels + "  x");
  WriteOutputLine("");
}

}  // namespace

// Returns -1 for a code outside the five tables, Fail's result for bad parameters, and 0 after
// printing. Nothing is printed before the parameters pass.
int TableFunction(int code, double p1, double p2, double p3, double& r) {
  if (code < kBinomial || code > kNegBin) return -1;
  if (const std::string failed = CheckParameters(code, p1, p2, p3); !failed.empty())
    return Fail(kTableError, failed);
  std::array<double, kPoints> p{}, cum{};
  double sum = 0;
  for (int x = 0; x < kPoints - 1; ++x) {
    p[static_cast<std::size_t>(x)] = Probability(code, x, p1, p2, p3);
    sum += p[static_cast<std::size_t>(x)];
    cum[static_cast<std::size_t>(x)] = sum;
  }
  // Rounding can carry the sum slightly past 1, so the tail is held at 0 or above.
  p[kPoints - 1] = std::max(0.0, 1 - sum);
  cum[kPoints - 1] = 1;
  double mean = 0, sd = 0;
  MeanAndDeviation(code, p1, p2, p3, mean, sd);
  WriteHeader(code, p1, p2, p3);
  WriteOutputFormat("(6X,'Mean = ',F9.5,', Standard deviation = ',F9.5,7X,'x  P(X=x) P(X<=x)')",
                    {mean, sd});
  WriteOutputLine(" P(x) +" + std::string(51, '-') + "+ --  ------ -------");
  WriteChart(p, cum);
  r = 0;
  return 0;
}

}  // namespace tbk::calclib
