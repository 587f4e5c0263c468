// The CREATE function evaluator (see create_functions.h): operand decoding, the argument
// checks, lags and leads, matrix elements and the library of built-in functions with their
// domain errors. The random draws are create_random_draws.cpp's; the Poisson probability comes
// through the numerical library adapter.
#include "fsrc/transform/create_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/ghk.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/create_matrix_functions.h"
#include "fsrc/transform/create_random_draws.h"
#include "fsrc/transform/create_translator.h"
#include "fsrc/transform/dates_command.h"
#include "fsrc/transform/expression_blocks.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/transform/panel_setup.h"
#include "platform/numlib/numlib.h"
#include "platform/recio/format.h"

namespace tbk {

thread_local CreateRowValuesRecord CreateRowValues;

namespace {

// The evaluator's state across the rows of one command (create_functions.h).
struct CreateEvaluatorStateRecord {
  int ndx_new_row = 1;
  double ndx_previous = 0.0;
  int ndx_group = 0, ndx_position = 0;  // the group and the row within it
  int mcv_noted = 0;
};
CreateEvaluatorStateRecord CreateEvaluatorState;

// X(k) of the row being evaluated.
double ObservationValue(int k) {
  const double* x = CreateRowValues.observation;
  return x != nullptr ? x[k] : CurrentObservation[At(k)];
}

// The value of segment s for the row being evaluated.
double SegmentValue(const CreateCodeRecord& compiled, int s) {
  const double* v = CreateRowValues.segments;
  return v != nullptr ? v[s] : compiled.value[At(s)];
}

// Operand counts by function code: n > 0 exactly n; 0 any number; -23 two or three.
// clang-format off
constexpr int kOperandCounts[kCreateFunctionsUsed + 1] = {0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,    1, 1, 1, 2, 1, 1, 2, 1, 1, 1,   // 1-20
    1, 1, 1, 2, 1, 1, 2, 2, 2, 2,    2, 1, 1, 1, 1, -23, 2, 2, 1, 1,  // 21-40
    1, 1, 2, 1, 1, 0, 1, 2, 0, 1,    1, 1, 1, 1, 2, 2, 2, 2, 2, 2,   // 41-60
    2, 2, 2, 2, 2, 2, 1, 0, 2, 2,    1, 0, 0, -23, -23, -23, 1, 1, 1, 1,  // 61-80
    1, 2, 2, 2, 0, 1, 1, 1, 1, 1,    1, 1, 1, 1, 1, 1, 1, 1, 1, 0,   // 81-100
    0, 2, 2, 2, 2, 2, 2, 1, 1, 2,    2, 2, 2, 2, 2};                 // 101-115
// clang-format on

struct Operands {
  int n = 0;
  int kind[4] = {0, 0, 0, 0};
  int index[4] = {0, 0, 0, 0};
  double v[4] = {0.0, 0.0, 0.0, 0.0};
};

double PoolConstant(const CreateCodeRecord& compiled, int i) {
  return i >= 1 && i <= kCreateConstantLimit ? compiled.constant[At(i)] : 0.0;
}

// The values of one side of a pair operand: a namelist (1..25), a matrix (101..200) or
// ONE (199); empty with one = true for ONE.
bool PairSideValues(int code, std::vector<double>& out, bool& one, bool& missing) {
  out.clear();
  one = false;
  if (code == 199) {
    one = true;
    return true;
  }
  if (code >= 1 && code <= NamelistTable.count) {
    const int m = NamelistTable.size[At(code)];
    for (int i = 1; i <= m; ++i) {
      const double x = CurrentObservation[At(NamelistTable.member[At(code)][At(i)])];
      if (IsMissingValue(x)) missing = true;
      out.push_back(x);
    }
    return true;
  }
  if (code > 100 && code - 100 <= MatrixTable.count) {
    const int slot = code - 100;
    const int size = MatrixTable.rows[At(slot)] * MatrixTable.columns[At(slot)];
    for (int i = 0; i < size; ++i)
      out.push_back(GetMatrixWorkElement(MatrixTable.start[At(slot)] + i));
    return true;
  }
  return false;
}

// The inner product of a pair operand; the status (0, -1 missing, 11 length fault).
int PairValue(const CreateCodeRecord& compiled, int pool, double& value) {
  const double packed = PoolConstant(compiled, pool);
  const int a = static_cast<int>(packed / 1000.0);
  const int b = static_cast<int>(packed - a * 1000.0);
  // Work vectors kept across rows (the engine runs on one thread): no allocation per row.
  static std::vector<double> va, vb;
  bool onea = false, oneb = false, missing = false;
  if (!PairSideValues(a, va, onea, missing) || !PairSideValues(b, vb, oneb, missing)) return 11;
  if (missing) return -1;
  const std::size_t n = std::max(onea ? 1 : va.size(), oneb ? 1 : vb.size());
  if (!onea && !oneb && va.size() != vb.size() && va.size() > 1 && vb.size() > 1) return 11;
  value = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = onea ? 1.0 : va.size() == 1 ? va[0] : va[i];
    const double y = oneb ? 1.0 : vb.size() == 1 ? vb[0] : vb[i];
    value += x * y;
  }
  return 0;
}

// Decodes operand j; the status (0, -1 missing, 11 pair fault).
int DecodeOperand(const CreateCodeRecord& compiled, Operands& o, int j, int code,
                  bool test_missing) {
  o.kind[j] = code / 10000;
  o.index[j] = code % 10000;
  const int i = o.index[j];
  double& v = o.v[j];
  switch (o.kind[j]) {
    case kOperandConstant:
      v = PoolConstant(compiled, i);
      return 0;
    case kOperandOrdinal:
      v = DataAreaShape.SampleOrdinal;
      return 0;
    case kOperandRow:
      v = DataAreaShape.CurrentRow;
      return 0;
    case kOperandPair:
      return PairValue(compiled, i, v);
    case kOperandSegment:
      v = SegmentValue(compiled, i);
      return 0;
    case kOperandVariable: {
      const int column = i > 2000 ? i - 2000 : i > 1000 ? i - 1000 : i;
      const double x = ObservationValue(column + 1);
      if (test_missing && IsMissingValue(x)) return -1;
      if (i > 2000) {
        const double sd = compiled.moments.deviation[At(column)];
        v = (x - compiled.moments.mean[At(column)]) / (sd > 0 ? sd : 1.0);
      } else if (i > 1000) {
        v = x - compiled.moments.mean[At(column)];
      } else {
        v = x;
      }
      return 0;
    }
    default:
      v = 0.0;
      return 0;
  }
}

// The values x(1..m) of a namelist in the current row; false when one is missing.
bool NamelistValues(int list, std::vector<double>& x) {
  x.clear();
  if (list < 1 || list > NamelistTable.count) return false;
  for (int i = 1; i <= NamelistTable.size[At(list)]; ++i) {
    const double v = CurrentObservation[At(NamelistTable.member[At(list)][At(i)])];
    if (IsMissingValue(v)) return false;
    x.push_back(v);
  }
  return true;
}

// The argument checks; 0 or kind 11.
int CheckArguments(int code, const Operands& o) {
  auto is = [&](int j, int kind) { return o.kind[j] == kind; };
  auto structured = [&](int j) { return is(j, kOperandMatrix) || is(j, kOperandNamelist); };
  if (code < 0 || (code >= 151 && code <= 500))
    return (o.n == 1 && is(1, kOperandVariable) && o.index[1] <= 900) ? 0 : 11;
  if (code < 1 || code > kCreateFunctionsUsed) return 0;
  switch (code) {
    case 36:
    case 74:
    case 75:
    case 76:
      if (o.n == 3) return (structured(1) || structured(2) || structured(3)) ? 11 : 0;
      if (o.n == 2 && is(1, kOperandNamelist) && !structured(2))
        return NamelistTable.size[At(o.index[1])] >= 2 ? 0 : 11;
      return 11;
    case 29:
    case 30:
    case 58:
    case 60:
      return (o.n == 2 && is(1, kOperandNamelist) && is(2, kOperandMatrix)) ? 0 : 11;
    case 59:
    case 63:
    case 64:
    case 65:
    case 66:
      return (o.n == 2 && is(1, kOperandNamelist) && !structured(2)) ? 0 : 11;
    case 102:
    case 103:
      return (o.n == 2 && is(1, kOperandVariable) && is(2, kOperandNamelist)) ? 0 : 11;
    default:
      break;
  }
  if (code <= 62)
    for (int j = 1; j <= o.n; ++j)
      if (structured(j)) return 11;
  const int need = kOperandCounts[code];
  if (need > 0 && o.n != need) return 11;
  return 0;
}

// ---- the discrete distributions: PSN..BND and ECU..ETL

int DiscreteDistribution(int code, double x, double lambda, double theta, double n, double p,
                         double& value) {
  const bool binomial = code == 65 || code == 66;
  const bool negbin = code == 63 || code == 64;
  if (binomial) {
    if (!(p > 0 && p < 1) || !(n > 1 && n <= 1000) || x < 0 || x > n) return 12;
  } else {
    if (x < 0 || x > 1000 || !(lambda > 0 && lambda <= 1000)) return 12;
    if (negbin && !(theta > 0)) return 12;
  }
  const int k0 = static_cast<int>(x);
  if ((code == 111 || code == 113) && k0 < 2) return 12;
  const bool single = code == 62 || code == 64 || code == 66;
  int first = single ? k0 : 0;
  int last = (code == 111 || code == 113) ? k0 - 1 : k0;
  double S = 0.0, M = 0.0;
  const double q = negbin ? theta / (theta + lambda) : 0.0;
  const double lg_theta = negbin ? LogGamma(theta) : 0.0;
  const double lg_n1 = binomial ? std::lgamma(n + 1.0) : 0.0;
  for (int k = first; k <= last; ++k) {
    double lp;
    if (binomial) {
      lp = lg_n1 - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(p) +
           (n - k) * std::log(1.0 - p);
    } else if (negbin) {
      lp = theta * std::log(q) + k * std::log(1.0 - q) + std::lgamma(theta + k) -
           std::lgamma(k + 1.0) - lg_theta;
      (void)0;
    } else {
      lp = std::log(std::max(numlib::PoissonProbability(k, lambda), 1e-9));
    }
    if (lp > -500 && lp <= 0) {
      const double pk = std::exp(lp);
      S += pk;
      M += k * pk;
    }
  }
  switch (code) {
    case 111:
      value = (1.0 - S) * k0 + M;
      break;
    case 112:
      value = S * k0 - M + lambda;
      break;
    case 113:
      value = S > 0 ? M / S : 0.0;
      break;
    case 114:
      value = S < 1 ? (lambda - M) / (1.0 - S) : 0.0;
      break;
    default:
      value = S;
      break;
  }
  return 0;
}

// ---- XMT: a statistic of a namelist's values in the row

int NamelistStatistic(const std::vector<double>& x, int n, double& value) {
  const int m = static_cast<int>(x.size());
  if (n < 1 || n > 25) return 11;
  if (m == 1) {
    value = n <= 1 ? x[0] : 0.0;
    return 0;
  }
  double sum = 0.0, sumsq = 0.0;
  for (double v : x) {
    if (std::log(std::fabs(v) + 1e-4) > 150) return 3;
    sum += v;
    sumsq += v * v;
  }
  const double mean = sum / m;
  if (n == 1) {
    value = mean;
    return 0;
  }
  const double var = (sumsq - m * mean * mean) / (m - 1);
  if (var < 1e-12) {
    value = 0.0;
    return 0;
  }
  const double s = std::sqrt(var);
  if (n == 2) {
    value = s;
    return 0;
  }
  double t = 0.0;
  for (double v : x) {
    const double z = (v - mean) / s;
    if (n * std::log(std::fabs(z) + 1e-4) > 300) return 3;
    t += std::pow(z, n);
  }
  value = t / (m - 1);
  return 0;
}

// A date operand as a row under the date setting (DATES), 0 when it does not convert. The
// operand is written (F7.2) and the digits the setting does not use are blanked: the point
// and decimals for yearly data, the second decimal for quarters. Undated rows take the
// operand as a row number. CurrentRow is left as it was.
int DateRow(double date) {
  std::string text;
  if (DateScheme.frequency == kUndated) {
    text = std::fabs(date) < 1e7 ? recio::FormatLine("(I8)", {static_cast<int>(date + 1e-6)})
                                 : std::string(8, '*');
  } else {
    text = recio::FormatLine("(F7.2)", {date});
    text.resize(8, ' ');
    if (DateScheme.frequency == kYearly) text.replace(4, 4, 4, ' ');
    if (DateScheme.frequency == kQuarterly) text[6] = ' ';
  }
  const RestoreOnExit row(DataAreaShape.CurrentRow);
  return ConvertDateToPeriod(text) == 0 ? DataAreaShape.CurrentRow : 0;
}

// Phi(x) as NormalCdfPdfMills gives it (the same bounded argument and distribution function),
// without the density and Mills ratios it would work out beside it.
double Phi(double x) {
  return NormalCdf(x);
}

// The functions of the kernel's table (LOG, EXP, SQR, PHI, ... : expression_blocks.h) are
// worked out there; the families below hold the others.

// Tangent, rounding, minimum and maximum, the Box-Cox transform, the inverse sine and cosine,
// and the functions that give back their operand or zero.
int ElementaryFunction(int code, const Operands& o, double& r) {
  const double a = o.v[1], b = o.v[2];
  switch (code) {
    case 7:
      r = std::tan(a);
      return 0;
    case 25:
      r = std::round(a);
      return 0;
    case 26:
      r = std::trunc(a);
      return 0;
    case 32:
    case 81:
      r = 0;
      return 0;
    case 33:
    case 34:
    case 35:
    case 50:
    case 108:
    case 109:
      r = a;
      return 0;
    case 53:
      if (std::fabs(a) >= 1) return 11;
      r = std::asin(a);
      return 0;
    case 54:
      if (std::fabs(a) >= 1) return 11;
      r = std::acos(a);
      return 0;
    case 55:
    case 56:
      if (a <= 0) return 4;
      r = BoxCoxTransform(a, b, code - 54);
      return 0;
    case 83:
      r = std::min(a, b);
      return 0;
    case 84:
      r = std::max(a, b);
      return 0;
    default:
      return 12;
  }
}

// The standard normal distribution: the signed inverse Mills ratio and truncated variance,
// the quantile, the log density.
int NormalLogisticFunction(int code, const Operands& o, double& r) {
  const double a = o.v[1], b = o.v[2];
  int st = 0;
  switch (code) {
    case 14:
      r = b <= 0 ? NormalPdf(a) / Phi(a) : -NormalPdf(a) / Phi(-a);
      return 0;
    case 17: {
      const bool upper = b > 0;
      const double m = upper ? NormalPdf(a) / Phi(-a) : -NormalPdf(a) / Phi(a);
      r = 1 - (m - a) * m;
      return 0;
    }
    case 19: {
      if (!(a > 0 && a < 1)) return 10;
      double z, pdf;
      InverseNormalCdf(a, z, pdf, st);
      r = z;
      return 0;
    }
    case 78:
      r = LogStandardNormalDensity(a);
      return 0;
    default:
      return 12;
  }
}

// The beta function and the incomplete gamma ratio.
int GammaFunction(int code, const Operands& o, double& r) {
  const double a = o.v[1], b = o.v[2];
  switch (code) {
    case 57:
      if (a <= 0 || b <= 0) return 5;
      if (a > 38 || b > 38) return 6;
      r = BetaFunction(a, b);
      return 0;
    case 110:
      r = a > 0 ? IncompleteGammaP(a, b) : 1.0;
      return 0;
    default:
      return 12;
  }
}

// The hyperbolic tangent and the inverse hyperbolic tangent of slot 88.
int HyperbolicFunction(int code, const Operands& o, double& r) {
  const double a = o.v[1];
  double d = 0.0;
  int st = 0;
  switch (code) {
    case 80:
      if (std::fabs(a) > 150) return 6;
      r = (std::exp(2 * a) - 1) / (std::exp(2 * a) + 1);
      return 0;
    case 88:
      r = Arctanh(a, d, st);
      if (st) r = 0;
      return 0;
    default:
      return 12;
  }
}

// The discrete probabilities, and the densities and distribution functions of Student's t and
// chi-squared.
int DistributionFunction(int code, const Operands& o, double& r) {
  const double a = o.v[1], b = o.v[2];
  switch (code) {
    case 61:
    case 62:
      return DiscreteDistribution(code, a, b, 0, 0, 0, r);
    case 111:
    case 112:
    case 113:
    case 114:
      return DiscreteDistribution(code, a, b, 0, 0, 0, r);
    case 104:
    case 105: {
      const int n = static_cast<int>(b);
      if (n < 3) {
        r = 0;
        return 0;
      }
      r = code == 104 ? StudentTDensity(a, n) : StudentTCdf(a, n);
      return 0;
    }
    case 106:
    case 107: {
      const int n = static_cast<int>(b);
      if (n < 1 || a < 0) {
        r = 0;
        return 0;
      }
      r = code == 106 ? ChiSquaredDensity(a, n) : ChiSquaredCdf(a, n);
      return 0;
    }
    default:
      return 12;
  }
}

// The functions of the observation's place in the sample: trends, blocks and cycles, date
// ranges and periods, the group counter across rows, ranks and Halton sequences.
int SamplePlaceFunction(int code, const Operands& o, double& r) {
  const double a = o.v[1], b = o.v[2];
  int st = 0;
  switch (code) {
    case 24: {
      const int k = DataAreaShape.SampleOrdinal;
      if (std::fabs(b) >= 1e-7) {
        r = a + b * (k - 1);
        return 0;
      }
      const int n = static_cast<int>(std::fabs(a));
      if (n < 1) return 11;  // a block or cycle of length 0
      r = a > 0 ? (k - 1) / n + 1 : k - n * ((k - 1) / n);
      return 0;
    }
    case 27: {
      const int ra = DateRow(a), rb = DateRow(b);
      if (ra == 0 || rb == 0) return 12;
      const int k = DataAreaShape.SampleOrdinal;
      r = (k >= ra && k <= rb) ? 1 : 0;
      return 0;
    }
    case 28: {
      const int n = static_cast<int>(a), s = DateRow(b);
      if (n == 0 || s == 0) return 12;
      const int row = DataAreaShape.CurrentRow;
      r = (s <= row && (row - s) % n == 0) ? 1 : 0;
      return 0;
    }
    case 31: {
      CreateEvaluatorStateRecord& e = CreateEvaluatorState;
      if (e.ndx_new_row) {
        e.ndx_new_row = 0;
        if (DataAreaShape.SampleOrdinal == 1) {
          e.ndx_group = e.ndx_position = 1;
        } else if (std::fabs(a - e.ndx_previous) <= 0.01) {
          ++e.ndx_position;
        } else {
          ++e.ndx_group;
          e.ndx_position = 1;
        }
        e.ndx_previous = a;
      }
      r = b > 0.5 ? e.ndx_position : e.ndx_group;
      return 0;
    }
    case 77:
      r = RankOfObservation(DataAreaShape.SampleOrdinal);
      return 0;
    case 68: {
      const int base = static_cast<int>(a);
      if (base < 2 || base > 99) return 11;
      const int add = (o.n >= 2 && b > 0) ? static_cast<int>(b) : 0;
      double h = 0.0;
      HaltonValue(DataAreaShape.SampleOrdinal + add, base, h, st);
      if (st != 0) return 11;
      r = h;
      return 0;
    }
    default:
      return 12;
  }
}

// The families of the ordinary functions.
enum class ValueFamily : unsigned char {
  kNone,  // not an ordinary function
  kElementary,
  kNormalLogistic,
  kGamma,
  kHyperbolic,
  kDistribution,
  kSamplePlace,
};

// The family of each function code.
constexpr auto kValueFamilies = [] {
  std::array<ValueFamily, kCreateFunctionsUsed + 1> t{};
  auto put = [&t](ValueFamily family, std::initializer_list<int> codes) {
    for (int code : codes) t[static_cast<std::size_t>(code)] = family;
  };
  put(ValueFamily::kElementary,
      {7, 25, 26, 32, 33, 34, 35, 50, 53, 54, 55, 56, 81, 83, 84, 108, 109});
  put(ValueFamily::kNormalLogistic, {14, 17, 19, 78});
  put(ValueFamily::kGamma, {57, 110});
  put(ValueFamily::kHyperbolic, {80, 88});
  put(ValueFamily::kDistribution, {61, 62, 104, 105, 106, 107, 111, 112, 113, 114});
  put(ValueFamily::kSamplePlace, {24, 27, 28, 31, 68, 77});
  return t;
}();

// The ordinary functions of one, two or three values, each worked out by its family.
int ValueFunction(int code, const Operands& o, double& r) {
  if (code < 1 || code > kCreateFunctionsUsed) return 12;
  // The one-argument functions of the kernel's table, as the block runner works them out.
  if (const ExprFunction f = CreateSlotFunction(code); f != ExprFunction::kNone) {
    double x = o.v[1];
    const int status = ExprFunctionValue(ExprLanguage::kCreate, f, x);
    if (status == 0) r = x;
    return status;
  }
  switch (kValueFamilies[static_cast<std::size_t>(code)]) {
    case ValueFamily::kElementary:
      return ElementaryFunction(code, o, r);
    case ValueFamily::kNormalLogistic:
      return NormalLogisticFunction(code, o, r);
    case ValueFamily::kGamma:
      return GammaFunction(code, o, r);
    case ValueFamily::kHyperbolic:
      return HyperbolicFunction(code, o, r);
    case ValueFamily::kDistribution:
      return DistributionFunction(code, o, r);
    case ValueFamily::kSamplePlace:
      return SamplePlaceFunction(code, o, r);
    default:
      return 12;
  }
}

// The bivariate normal functions: x1, x2 and r from three values or a namelist and r.
int BivariateFunction(int code, const Operands& o, double& r) {
  double x1 = o.v[1], x2 = o.v[2], rho = o.v[3];
  if (o.n == 2) {
    static std::vector<double> x;  // kept across rows: no allocation per row
    if (!NamelistValues(o.index[1], x)) return -1;
    x1 = x[0];
    x2 = x[1];
    rho = o.v[2];
  }
  if (code == 36) {
    if (rho >= 1)
      r = Phi(std::min(x1, x2));
    else if (rho <= -1)
      r = std::max(0.0, Phi(x1) - Phi(-x2));
    else
      r = BivariateNormalUpperOrthant(-x1, -x2, rho);
    return 0;
  }
  if (std::fabs(rho) >= 1) return 12;
  double F, f, dx, dy, Px, px, Py, py;
  BivariateNormalCdfGrad(x1, x2, rho, F, f, dx, dy, Px, px, Py, py);
  r = code == 74 ? f : code == 75 ? dx : dy;
  return 0;
}

// QFR, DOT, MVN, MVD, XMT and the namelist forms of the discrete distributions.
int NamelistFunction(int code, const Operands& o, double& r) {
  static std::vector<double> x;  // kept across rows: no allocation per row
  if (!NamelistValues(o.index[1], x)) return -1;
  const int m = static_cast<int>(x.size());
  if (code == 59) return NamelistStatistic(x, static_cast<int>(o.v[2]), r);
  if (code >= 63 && code <= 66) {
    if (m < 2) return 12;
    if (code <= 64) return DiscreteDistribution(code, x[0], x[1], o.v[2], 0, 0, r);
    return DiscreteDistribution(code, x[0], 0, 0, o.v[2], x[1], r);
  }
  const int slot = o.index[2];
  const int start = MatrixTable.start[At(slot)];
  const int rows = MatrixTable.rows[At(slot)], cols = MatrixTable.columns[At(slot)];
  auto M = [&](int i, int j) { return GetMatrixWorkElement(start + i * cols + j); };
  if (code == 30) {
    if (rows * cols < m) return 11;
    r = 0;
    for (int j = 0; j < m; ++j) r += GetMatrixWorkElement(start + j) * x[At(j)];
    return 0;
  }
  if (rows != m || cols != m) return 11;
  if (code == 29) {
    r = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) r += x[At(i)] * M(i, j) * x[At(j)];
    return 0;
  }
  if (code == 60) {
    // V packed by rows (lower triangle) with room for its factor.
    static std::vector<double> V, xv, y;
    V.assign(At(m * (m + 1) + 1), 0.0);
    xv.assign(At(m + 1), 0.0);
    y.assign(At(m + 1), 0.0);
    int k = 1;
    for (int i = 0; i < m; ++i) {
      xv[At(i + 1)] = x[At(i)];
      for (int j = 0; j <= i; ++j) V[At(k++)] = M(i, j);
    }
    int st = 0;
    MultivariateNormalDensity(xv.data(), V.data(), y.data(), m, r, st);
    return st == 0 ? 0 : 12;
  }
  // MVN: P(X <= x) with lower limits -1e10, V packed by rows.
  const int packed = m * (m + 1) / 2;
  static std::vector<double> V, lo, hi;
  V.assign(At(packed + m * m + m + 1), 0.0);
  lo.assign(At(m + 1), -1e10);
  hi.assign(At(2 * m + 1), 0.0);
  int k = 1;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j <= i; ++j) V[At(k++)] = M(i, j);
  for (int i = 0; i < m; ++i) hi[At(i + 1)] = x[At(i)];
  MultivariateNormalProbabilityWithGradient(r, 500, m, V.data(), lo.data(), hi.data(), 0);
  return 0;
}

// A matrix element: one operand gives the element number, two the row and column.
int MatrixElement(int slot, const Operands& o, double& r) {
  if (slot < 1 || slot > MatrixTable.count) return 12;
  const int rows = MatrixTable.rows[At(slot)], cols = MatrixTable.columns[At(slot)];
  int element;
  if (o.n >= 2) {
    const int i = static_cast<int>(o.v[1]), j = static_cast<int>(o.v[2]);
    if (i < 1 || i > rows || j < 1 || j > cols) return 12;
    element = (i - 1) * cols + j;
  } else {
    element = static_cast<int>(o.v[1]);
    if (element < 1 || element > rows * cols) return 12;
  }
  r = GetMatrixWorkElement(MatrixTable.start[At(slot)] + element - 1);
  return 0;
}

int LagValue(int code, const Operands& o, double& r) {
  const int L = code < 0 ? code : code - 150;
  int row = 0;
  FindLaggedRow(L, row);
  if (row < 1 || row > DataAreaShape.ActiveRowCount) {
    r = LagFillValue;
    return IsMissingValue(LagFillValue) ? -1 : 0;
  }
  r = FetchDataCell(row, o.index[1]);
  return IsMissingValue(r) ? -1 : 0;
}

int McvValue(const Operands& o, double& r) {
  r = 0.0;
  if (PanelDefinition.defined != 1) {
    if (DataAreaShape.SampleOrdinal == 1 && CreateEvaluatorState.mcv_noted == 0) {
      CreateEvaluatorState.mcv_noted = 1;
      int err = 0;
      ReportErrorText(451, "MCV function must be preceded by SETPANEL", err);
    }
    return 0;
  }
  if (o.kind[1] != kOperandVariable) return 11;
  const double v = FetchDataCell(static_cast<int>(o.v[2]), o.index[1] % 1000);
  if (IsMissingValue(v)) return -1;
  r = v;
  return 0;
}

// The value of a variable, constant or segment operand without a function; false for the
// other operands, which take the general road.
bool PlainOperandValue(const CreateCodeRecord& compiled, int operand, double& v, int& status) {
  status = 0;
  if (operand > 1000 && operand <= 1900) {
    v = ObservationValue(operand - 999);
    if (IsMissingValue(v)) {
      v = MissingValueCode;
      status = -1;
    }
    return true;
  }
  if (operand > 200 && operand < 300) {
    v = compiled.constant[At(operand - 200)];
    return true;
  }
  if (operand > 300 && operand < 398 && !compiled.list_only[At(operand - 300)]) {
    v = SegmentValue(compiled, operand - 300);
    return true;
  }
  return false;
}

}  // namespace

bool IsPlainCreateFunction(int code) {
  switch (code) {
    case 24:  // TRN: the observation's ordinal
    case 27:  // IND, DMY: dates and rows
    case 28:
    case 29:  // QFR, DOT: namelists and matrices
    case 30:
    case 31:  // NDX: the group counter across rows
    case 36:  // BVN, BVD, BV1, BV2 may take a namelist
    case 58:  // MVN, XMT, MVD, NBP..BND: namelists
    case 59:
    case 60:
    case 63:
    case 64:
    case 65:
    case 66:
    case 68:  // HLT: the observation's ordinal
    case 74:
    case 75:
    case 76:
    case 77:   // RNK: the observation's rank
    case 102:  // RES, FIT: the fitted model's regressors
    case 103:
    case 115:  // MCV: another row
      return false;
    default:
      break;
  }
  if (code >= 37 && code <= 49) return false;  // random draws
  if (code == 69 || code == 70 || code == 71 || code == 72 || code == 73 || code == 82 ||
      code == 85 || code == 100 || code == 101)
    return false;
  return code >= 1 && code <= kCreateFunctionsUsed;
}

namespace {

// Which routine works an item out, decided by its function code.
enum class CreateRoad : int {
  kPlain,      // the plain operand road (no function, a variable, constant or segment)
  kOperand,    // code 0: the first operand's value
  kMatrix,     // an element of a matrix
  kLag,        // a lag or lead
  kBivariate,  // BVN, BVD, BV1, BV2
  kNamelist,   // the functions of a namelist
  kRandom,     // the random draws
  kResidual,   // RES, FIT
  kMcv,        // MCV
  kUnknown,    // a code beyond the functions used
  kValue,      // the other functions
};

CreateRoad RoadOfCode(int code) {
  if (code == 0) return CreateRoad::kOperand;
  if (code > 1000) return CreateRoad::kMatrix;
  if (code < 0 || (code >= 151 && code <= 500)) return CreateRoad::kLag;
  if (code == 36 || (code >= 74 && code <= 76)) return CreateRoad::kBivariate;
  if (code == 29 || code == 30 || code == 58 || code == 59 || code == 60 ||
      (code >= 63 && code <= 66))
    return CreateRoad::kNamelist;
  if ((code >= 37 && code <= 49) || code == 69 || code == 70 || code == 71 || code == 72 ||
      code == 73 || code == 82 || code == 85 || code == 100 || code == 101)
    return CreateRoad::kRandom;
  if (code == 102 || code == 103) return CreateRoad::kResidual;
  if (code == 115) return CreateRoad::kMcv;
  if (code > kCreateFunctionsUsed) return CreateRoad::kUnknown;
  return CreateRoad::kValue;
}

// The general road of a prepared item: the operands decoded for the row, the argument checks'
// outcome (fixed for the item), the function of the item's road, the sign.
int EvaluateOnGeneralRoad(const CreateCodeRecord& compiled, const PreparedCreateItem& p,
                          double& value) {
  value = 0.0;
  Operands o;
  for (int j = 1; j <= p.count; ++j) {
    o.n = j;
    const int st = DecodeOperand(compiled, o, j, p.operands[j - 1], j > 1 || p.test_first);
    if (st != 0) return st;
  }
  if (p.check != 0) return p.check;
  const int code = p.code;
  double r = 0.0;
  int status = 0;
  switch (static_cast<CreateRoad>(p.road)) {
    case CreateRoad::kOperand:
      r = o.v[1];
      break;
    case CreateRoad::kMatrix:
      status = MatrixElement(code - 1000, o, r);
      break;
    case CreateRoad::kLag:
      status = LagValue(code, o, r);
      break;
    case CreateRoad::kBivariate:
      status = BivariateFunction(code, o, r);
      break;
    case CreateRoad::kNamelist:
      status = NamelistFunction(code, o, r);
      break;
    case CreateRoad::kRandom:
      status = EvaluateCreateRandomDraw(code, o.n, o.v[1], o.v[2], o.v[3], r);
      break;
    case CreateRoad::kResidual:
      CurrentObservationResidual(code == 102 ? 1 : 0, r);
      if (FittedValueModel.count == 0)
        r = 0.0;
      else if (IsMissingValue(r))
        status = -1;
      break;
    case CreateRoad::kMcv:
      status = McvValue(o, r);
      break;
    case CreateRoad::kUnknown:
      status = 12;
      break;
    default:
      status = ValueFunction(code, o, r);
      break;
  }
  if (status != 0) {
    value = status == -1 ? MissingValueCode : 0.0;
    return status;
  }
  value = p.sign < 0 ? -r : r;
  return 0;
}

// Fills the general road of p for function `code` on the operand codes.
void PrepareGeneralRoad(PreparedCreateItem& p, int code, int sign, const int codes[3]) {
  p.code = code;
  p.sign = sign;
  p.road = static_cast<int>(RoadOfCode(code));
  p.test_first = (code >= 0 && code <= 100) || code >= 500;
  p.count = 0;
  Operands o;  // the kinds and indices the argument checks read
  for (int j = 1; j <= 3 && codes[j - 1] != 0; ++j) {
    p.operands[j - 1] = codes[j - 1];
    p.count = o.n = j;
    o.kind[j] = codes[j - 1] / 10000;
    o.index[j] = codes[j - 1] % 10000;
  }
  p.check = CheckArguments(code, o);
}

}  // namespace

void StartCreateEvaluatorRun() {
  CreateEvaluatorState = CreateEvaluatorStateRecord{};
}
void StartCreateEvaluatorRow() {
  CreateEvaluatorState.ndx_new_row = 1;
}

int EvaluateCreateFunction(const CreateCodeRecord& compiled, int code, int sign, int operand1,
                           int operand2, int operand3, double& value) {
  PreparedCreateItem p;
  const int codes[3] = {operand1, operand2, operand3};
  PrepareGeneralRoad(p, code, sign, codes);
  return EvaluateOnGeneralRoad(compiled, p, value);
}

void PrepareCreateItem(const CreateCodeRecord& compiled, int instruction, int companion,
                       PreparedCreateItem& p) {
  p = PreparedCreateItem{};
  const int sign = instruction < 0 ? -1 : 1;
  const int operand = std::abs(instruction) % 10000;
  // The plain operands without a function (most items of most commands) take a short road.
  if (companion == 0) {
    const bool plain = (operand > 1000 && operand <= 1900) || (operand > 200 && operand < 300) ||
                       (operand > 300 && operand < 398 && !compiled.list_only[At(operand - 300)]);
    if (plain) {
      p.road = static_cast<int>(CreateRoad::kPlain);
      p.sign = sign;
      p.operands[0] = operand;
      return;
    }
  }
  int ops[3] = {0, 0, 0};
  int list = 0;
  if (operand > 200 && operand < 300) {
    ops[0] = kOperandConstant * 10000 + operand - 200;
  } else if (operand > 300 && operand < 398) {
    const int s = operand - 300;
    if (compiled.list_only[At(s)])
      list = std::abs(compiled.instruction[At(s)][1]) % 10000 - 400;
    else
      ops[0] = kOperandSegment * 10000 + s;
  } else if (operand == 398) {
    ops[0] = kOperandOrdinal * 10000;
  } else if (operand == 399) {
    ops[0] = kOperandRow * 10000;
  } else if (operand > 400 && operand <= 460) {
    list = operand - 400;
  } else if (operand > 900 && operand < 1000) {
    ops[0] = kOperandPair * 10000 + operand - 900;
  } else if (operand > 1000 && operand <= 1900) {
    ops[0] = kOperandVariable * 10000 + operand - 1000;
  } else if (operand > 2000 && operand <= 2900) {
    ops[0] = kOperandVariable * 10000 + 1000 + operand - 2000;
  } else if (operand > 3000 && operand <= 3900) {
    ops[0] = kOperandVariable * 10000 + 2000 + operand - 3000;
  }
  if (list > 0)
    for (int j = 0; j < compiled.argument_count[At(list)]; ++j)
      ops[j] = compiled.argument[At(list)][At(j + 1)];
  PrepareGeneralRoad(p, companion, sign, ops);
}

int EvaluatePreparedCreateItem(const CreateCodeRecord& compiled, const PreparedCreateItem& p,
                               double& value) {
  if (p.road == static_cast<int>(CreateRoad::kPlain)) {
    int status = 0;
    PlainOperandValue(compiled, p.operands[0], value, status);
    if (status == 0 && p.sign < 0) value = -value;
    return status;
  }
  return EvaluateOnGeneralRoad(compiled, p, value);
}

int EvaluateCreateItem(const CreateCodeRecord& compiled, int instruction, int companion,
                       double& value) {
  PreparedCreateItem p;
  PrepareCreateItem(compiled, instruction, companion, p);
  return EvaluatePreparedCreateItem(compiled, p, value);
}

void FindLaggedRow(int L, int& row) {
  const int current = DataAreaShape.CurrentRow;
  row = current;
  if (L == 0) return;
  const int step = L < 0 ? -1 : 1;
  int remaining = std::abs(L);
  int r = current;
  const bool every_row = EveryRowSwitch == 2 || DataAreaShape.FullSampleSwitch == 1;
  while (remaining > 0) {
    r += step;
    if (r < 1 || r > DataAreaShape.ActiveRowCount) {
      row = 0;
      return;
    }
    if (every_row || IsRowFlagged(r)) --remaining;
  }
  row = r;
}

}  // namespace tbk
