// The CALC functions of the data beyond the one- and two-variable statistics: the
// least-squares summaries of a regression (RSQ, XSS, ESS, TSS, SER, LIK), present values and
// the internal rate of return, Kendall's tau, rank statistics, geometric and power means,
// counts of runs and of panel groups, the value class of a variable and the dimensions of
// matrices, variables and namelists.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/binary_choice_check.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/matrixcalc/calc_library.h"
#include "fsrc/matrixcalc/data_moments.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/transform/for_subsample.h"
#include "fsrc/transform/variable_classes.h"

namespace tbk {

// Answers one function code at a time through DataFunction, which hands back 0 with the value in
// r, 1 after a failure that has already been reported, or -1 when the code belongs to another
// family. The arguments arrive as kinds: VariableOfArgument or ArgumentVariables turns them into
// variable slots, and the data are then read either by walking the current sample or as columns
// from SampleValues. Both routes leave out rows outside the FOR subsample. The functions differ in
// how they treat missing values: the regression summaries refuse them, the run count drops them,
// and the rank and panel functions keep them so that row positions survive.
CalcFunctionHooksRecord CalcFunctionHooks;

// Adds up to a[3] discounted payments to the starting amount a[4], at rate a[1] per period. The
// first payment is not discounted: rate 0.1, payment 100 and 3 periods give 100 + 90.91 + 82.64 =
// 273.55. With v at most 1 the payment is the constant a[2]; otherwise each row of variable v
// supplies one, and a sample shorter than a[3] simply ends the sum.
void ComputeDiscountedSeriesSum(const double* a, int v, double& s) {
  s = a[4];
  const double d = 1 / (1 + a[1]);
  auto periods = static_cast<long>(a[3] + 0.5);
  if (periods < 1) return;
  if (v <= 1) {
    double w = 1;
    while (true) {
      s += a[2] * w;
      // A weight this small ends the sum early, so a huge number of periods costs little at a
      // positive rate. At rate 0 the weight stays 1 and only the period count stops the loop.
      if (w <= 1e-7) return;
      w *= d;
      if (--periods < 1) return;
    }
  }
  double w = 1;
  bool done = false;
  WalkSample(CurrentSampleLength(), [&](int) {
    // The callback has no way to end the walk, so done makes it skip the rows after the last
    // payment. Rows outside the subsample use up neither a period nor a discount step.
    if (done || IsOutsideForSubsample() != 0) return;
    s += CurrentObservation[At(v)] * w;
    if (w <= 1e-7 || --periods < 1) {
      done = true;
      return;
    }
    w *= d;
  });
}

namespace calclib {
namespace {

// The variables of the arguments (namelists contribute their members); false when an
// argument is a number or a matrix.
bool ArgumentVariables(const CalcArgumentListRecord& a, std::vector<int>& vars) {
  // The order of the arguments is kept, with a namelist expanded in place, because the callers
  // take the last variable as the dependent one. On false, vars may already hold the variables
  // found before the offending argument.
  for (int i = 1; i <= a.count; ++i) {
    const int kind = a.kind[At(i)];
    if (kind >= 1 && kind <= 900) {
      vars.push_back(kind);
    } else if (kind < 0) {
      for (int k = 1; k <= NamelistTable.size[At(-kind)]; ++k)
        vars.push_back(NamelistTable.member[At(-kind)][static_cast<std::size_t>(k)]);
    } else {
      return false;
    }
  }
  return true;
}

// TSS, XSS, ESS, SER, RSQ or LIK of the least-squares fit of the last variable on the others.
int RegressionSummary(const CalcArgumentListRecord& args, int code, double& r) {
  // Collects X'X, X'y and the sums of y in one walk, inverts X'X and derives every summary from
  // the quadratic form y'X(X'X)^-1X'y. No column of ones is added, so the model has a constant
  // only if the caller lists one.
  std::vector<int> vars;
  if (!ArgumentVariables(args, vars))
    return Fail(478, "REGRESSION function RSQ etc. has a nonvariable in it.");
  if (vars.size() < 2) return Fail(479, "CHK function needs both RHS and LHS of a model.");
  const int y = vars.back();
  vars.pop_back();
  const auto k = static_cast<int>(vars.size());
  const auto kk = static_cast<std::size_t>(k);
  // xx is filled from index 1, row by row as a full square, and element 0 stays unused; xy counts
  // from 0. The loops after the inversion rely on the same layout.
  std::vector<double> xx(kk * kk + 1), xy(kk);
  double n = 0, sy = 0, syy = 0;
  bool missing = false;
  WalkSample(CurrentSampleLength(), [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    const double yv = CurrentObservation[At(y)];
    // A missing value only sets a flag here. The sums go on being polluted, and the test after the
    // walk throws them away by failing the whole function.
    if (IsMissingValue(yv)) missing = true;
    for (std::size_t i = 0; i < kk; ++i) {
      const double xi = CurrentObservation[At(vars[i])];
      if (IsMissingValue(xi)) missing = true;
      xy[i] += xi * yv;
      for (std::size_t j = 0; j < kk; ++j)
        xx[1 + i * kk + j] += xi * CurrentObservation[At(vars[j])];
    }
    n += 1;
    sy += yv;
    syy += yv * yv;
  });
  if (missing) return Fail(480, "CALC Computing RSQ, ESS, ... found missing values.");
  int err = 0;
  // At least k + 2 rows are needed: with 3 regressors, 4 rows fail and 5 pass. This also keeps df
  // at 2 or more for the division below.
  if (k + 1 >= n) {
    ReportError(130, err);
    return 1;
  }
  std::vector<double> work(kk + 1);
  double logdet = 0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, k, xx.data(), work.data(), 2, 0, status);
  if (status != 0) {
    ReportError(131, err);
    return 1;
  }
  double fit = 0;
  for (std::size_t i = 0; i < kk; ++i)
    for (std::size_t j = 0; j < kk; ++j) fit += xy[i] * xx[1 + i * kk + j] * xy[j];
  const double ybar = sy / n;
  const double tss = syy - n * ybar * ybar;
  // Both tss and xss are taken about the mean of y, so their difference ess equals syy - fit, the
  // residual sum of squares.
  const double xss = fit - n * ybar * ybar;
  const double ess = tss - xss;
  const double df = n - k;
  // Rounding can leave ess at zero or slightly negative for a perfect fit. The floor of 1e-10
  // keeps the square root real and the logarithm in the likelihood finite.
  const double ser = std::sqrt(std::max(ess, 1e-10) / df);
  switch (code) {
    case 48:
      r = 1 - ess / tss;
      break;
    case 49:
      r = xss;
      break;
    case 50:
      r = ess;
      break;
    case 51:
      r = tss;
      break;
    case 52:
      r = ser;
      break;
    default:
      // ser * ser * df gives back the floored residual sum of squares, so the logarithm is taken
      // of that sum divided by n, not by df.
      r = -n / 2 * (std::log(ser * ser * df / n) + 2.8378770664093453);
  }
  return 0;
}

// Slot 1 stands for "constant payment" in ComputeDiscountedSeriesSum, so a number, a matrix or a
// namelist without exactly one member all end up there.
int PaymentVariable(const CalcArgumentListRecord& args) {
  const int v = VariableOfArgument(args, 2);
  return v > 1 ? v : 1;
}

// The array counts from 1 to match ComputeDiscountedSeriesSum: rate, payment, periods, and a zero
// starting amount.
int PresentValue(const CalcArgumentListRecord& args, double p1, double p2, double p3, double& r) {
  if (!HasArguments(args, 3)) return 1;
  const double a[5] = {0, p1, p2, p3, 0};
  ComputeDiscountedSeriesSum(a, PaymentVariable(args), r);
  return 0;
}

// Looks for the rate at which payments less the outlay p1 change sign, trying 0 and then 1% to
// 100% in steps of 1%. Only the first sign change is used, and if there is none the function fails
// with error 120.
int InternalRate(const CalcArgumentListRecord& args, double p1, double p2, double p3, double& r) {
  if (!HasArguments(args, 3)) return 1;
  double a[5] = {0, 0, p2, p3, -p1};
  double before = 0;
  ComputeDiscountedSeriesSum(a, PaymentVariable(args), before);
  for (int step = 1; step <= 100; ++step) {
    a[1] = 0.01 * step;
    double now = 0;
    ComputeDiscountedSeriesSum(a, PaymentVariable(args), now);
    if ((before > 0) != (now > 0)) {
      // Linear interpolation between the last two rates, cut to a tenth of a percent and returned
      // as a fraction. With +3 at 10% and -1 at 11%, percent is 11 - 1/4 = 10.75, and r becomes
      // 0.107.
      const double percent = 100 * a[1] - std::fabs(now) / std::fabs(before - now);
      r = std::trunc(percent * 10) * 0.001;
      return 0;
    }
    before = now;
  }
  r = 0;
  return Fail(120, "CALC Unable to find a solution for internal rate of return.");
}

// Every value (missing codes included) of the variables of the arguments.
bool RankVariables(const CalcArgumentListRecord& args, std::vector<std::vector<double>>& cols,
                   std::size_t least) {
  // Fail returns 1, so comparing it with 0 reports the error and yields false in one expression.
  // Missing codes are kept so that the columns have equal length and row i means the same
  // observation in each.
  std::vector<int> vars;
  if (!ArgumentVariables(args, vars) || vars.empty())
    return Fail(472, "The function requires one or more variables.") == 0;
  if (vars.size() < least) return Fail(472, "RKC and CNC require at least two variables.") == 0;
  for (int v : vars) cols.push_back(SampleValues(v, true));
  return true;
}

// Compares the sum with n(n + 1)/2. Average ranks for ties pass, since 1.5, 1.5, 3 still add to 6.
// An empty column gives 0/0, which fails the comparison and so returns false.
bool AreRanks(const std::vector<double>& x) {
  const double n = static_cast<double>(x.size());
  double s = 0;
  for (double v : x) s += v;
  return std::fabs(s * 2 / (n * (n + 1)) - 1) <= 1e-4;
}

int RankStatistic(const CalcArgumentListRecord& args, int code, double& r) {
  std::vector<std::vector<double>> cols;
  if (!RankVariables(args, cols, 2)) return 1;
  for (const auto& c : cols)
    if (!AreRanks(c)) return Fail(472, "A variable in XGM or XHM is not a set of ranks 1,...,n");
  const double n = static_cast<double>(cols[0].size());
  // Spearman's coefficient from the first two columns; further ones are ignored. Ranks 1,2,3
  // against 3,2,1 give d2 = 8 and 1 - 48/24 = -1.
  if (code == 94) {
    double d2 = 0;
    for (std::size_t i = 0; i < cols[0].size(); ++i)
      d2 += (cols[0][i] - cols[1][i]) * (cols[0][i] - cols[1][i]);
    r = 1 - 6 * d2 / (n * (n * n - 1));
    return 0;
  }
  const double m = static_cast<double>(cols.size());
  double s = 0;
  for (std::size_t i = 0; i < cols[0].size(); ++i) {
    double total = 0;
    for (const auto& c : cols) total += c[i];
    s += (total - m * (n + 1) / 2) * (total - m * (n + 1) / 2);
  }
  // Kendall's concordance: squared deviations of the row totals from their mean m(n + 1)/2, scaled
  // to 0..1. Two equal rankings of three items have totals 2, 4, 6, so s = 8 and r = 96/96 = 1.
  r = 12 * s / (m * m * n * (n * n - 1));
  return 0;
}

int Mean(const CalcArgumentListRecord& args, int code, double p2, double& r) {
  const int v = VariableOfArgument(args, 1);
  if (v <= 0) return Fail(472, "The function requires one or more variables.");
  const std::vector<double> x = SampleValues(v, true);
  const double p = (code == 97 && args.count >= 2) ? p2 : 1;
  // 1/p is used as an exponent below, so a power near zero has to be refused first.
  if (code == 97 && std::fabs(p) < 1e-4) return Fail(472, "Harmonic mean needs a nonzero scale.");
  double s = 0;
  for (double v : x) {
    if (v <= 0) return Fail(472, "Cannot compute geo./har. mean with negative values.");
    s += code == 96 ? std::log(v) : std::pow(v, p);
  }
  r = code == 96 ? std::exp(s / static_cast<double>(x.size())) : std::pow(s, 1 / p);
  return 0;
}

// Counts stretches of equal neighbouring values: 5,5,7,5 gives 3. Missing values are dropped
// beforehand, so equal values on both sides of a gap count as one stretch. An empty sample gives
// 0.
int Runs(const CalcArgumentListRecord& args, double& r) {
  const int v = VariableOfArgument(args, 1);
  if (v <= 0) return Fail(472, "Did not find a variable this NGI function.");
  double count = 0, last = 0;
  bool first = true;
  for (double x : SampleValues(v)) {
    // The flag is needed because last starts at 0, and a series beginning with 0 would otherwise
    // lose its first stretch.
    if (first || std::fabs(x - last) > 1e-7) count += 1;
    first = false;
    last = x;
  }
  r = count;
  return 0;
}

// Reads the group size from the first row of each group and jumps that many rows ahead; the other
// rows of the group are not looked at. Sizes 2,2,3,3,3 give two groups and a mean of 2.5.
int PanelGroupSize(const CalcArgumentListRecord& args, double& r) {
  const int v = VariableOfArgument(args, 1);
  if (v <= 0) return Fail(472, "Did not find a variable this NGI function.");
  const std::vector<double> x = SampleValues(v, true);
  std::size_t at = 0;
  double total = 0, groups = 0;
  while (at < x.size()) {
    const auto t = static_cast<long>(x[at]);
    // A size of zero would leave the position unchanged and the loop would never end, so sizes
    // below 1 stop the function here.
    if (t <= 0) {
      char line[80];
      std::snprintf(line, sizeof line, "PDS counter <= 0:%6ld. Row=%6d, group=%6d", t,
                    static_cast<int>(at + 1), static_cast<int>(groups + 1));
      return Fail(472, line);
    }
    if (at + static_cast<std::size_t>(t) > x.size()) {
      char line[80];
      std::snprintf(line, sizeof line, "Sample ended before group%6d ended.",
                    static_cast<int>(groups + 1));
      return Fail(352, line);
    }
    total += static_cast<double>(t);
    groups += 1;
    at += static_cast<std::size_t>(t);
  }
  r = groups > 0 ? total / groups : 0;
  return 0;
}

// Code 38 gives a matrix's rows or, for a variable, the sample size; code 39 gives a matrix's
// columns or a namelist's length. The remaining pairings, such as a namelist with code 38, report
// error 122.
int Dimension(const CalcArgumentListRecord& args, int code, double& r) {
  const int kind = args.count >= 1 ? args.kind[1] : 0;
  int err = 0;
  if (kind > 900) {
    r = code == 38 ? MatrixTable.rows[At(kind - 900)] : MatrixTable.columns[At(kind - 900)];
  } else if (kind >= 1 && code == 38) {
    r = SampleSize();
  } else if (kind < 0 && code == 39) {
    r = NamelistTable.size[At(-kind)];
  } else {
    ReportError(122, err);
    return 1;
  }
  return 0;
}

// FIT(y, p): the fit measures box of a binary choice model for the outcome y and the fitted
// probabilities p; the value is 0.
int BinaryFitMeasures(const CalcArgumentListRecord& args, int code, double& r) {
  if (CalcFunctionHooks.binary_fit_measures == nullptr) return NotAvailable(code);
  const int y = VariableOfArgument(args, 1), p = VariableOfArgument(args, 2);
  if (y <= 0 || p <= 0) {
    int err = 0;
    ReportError(115, err);
    return 1;
  }
  CalcFunctionHooks.binary_fit_measures(y, p);
  r = 0;
  return 0;
}

// CHK: whether the last variable is binary and no other one separates its zeros and ones;
// the check's flag (0 pass, 1 fail) is the value.
int BinaryDataCheck(const CalcArgumentListRecord& args, double& r) {
  std::vector<int> vars;
  if (!ArgumentVariables(args, vars))
    return Fail(478, "REGRESSION function RSQ etc. has a nonvariable in it.");
  if (vars.size() < 2) return Fail(479, "CHK function needs both RHS and LHS of a model.");
  // The outcome is saved before its place is overwritten with 0. For CHK(X1,X2,Y) the list becomes
  // 0, X1, X2, 0, hence k = size - 2 = 2.
  const int y = vars.back();
  vars.back() = 0;
  vars.insert(vars.begin(), 0);  // list[1..K]
  const int k = static_cast<int>(vars.size()) - 2;
  std::vector<double> lo0(vars.size()), hi0(vars.size()), lo1(vars.size()), hi1(vars.size());
  int flag = 0;
  CheckBinaryChoiceData(y, 1, lo0.data(), hi0.data(), lo1.data(), hi1.data(), vars.data(), k, flag);
  r = flag;
  return 0;
}

}  // namespace

int DataFunction(const CalcArgumentListRecord& args, int code, double p1, double p2, double p3,
                 double& r) {
  switch (code) {
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
      return RegressionSummary(args, code, r);
    case 35:
      return PresentValue(args, p1, p2, p3, r);
    case 36:
      return InternalRate(args, p1, p2, p3, r);
    case 126: {
      const int v = VariableOfArgument(args, 1), w = VariableOfArgument(args, 2);
      if (v <= 0 || w <= 0) {
        int err = 0;
        ReportError(115, err);
        return 1;
      }
      double se = 0;
      // The standard error is computed along with tau but has no place in a one-number result, so
      // it is dropped.
      r = ComputeKendallTau(v, w, se);
      return 0;
    }
    case 94:
    case 95:
      return RankStatistic(args, code, r);
    case 96:
    case 97:
      return Mean(args, code, p2, r);
    case 89:
      return Runs(args, r);
    case 108:
      return PanelGroupSize(args, r);
    case 199: {
      const int v = VariableOfArgument(args, 1);
      if (v <= 0) return Fail(472, "The function requires one or more variables.");
      int kind = 0;
      std::string name;
      ClassifyVariableValues(v, kind, name);
      r = kind;
      return 0;
    }
    case 38:
    case 39:
      return Dimension(args, code, r);
    case 85:
      return BinaryFitMeasures(args, code, r);
    case 87:
      return BinaryDataCheck(args, r);
    default:
      // Tells SampleFunction to try the next family; no error has been reported at this point.
      return -1;
  }
}

}  // namespace calclib
}  // namespace tbk
