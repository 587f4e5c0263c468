// The CALC function library: the table of names and parameter rules, the common checks, and
// the functions of numbers (elementary, normal, gamma and beta, continuous and discrete
// distributions and their table values) and of one or two variables of the data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/matrixcalc/calc_library.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/transform/for_subsample.h"
#include "fsrc/transform/variable_classes.h"
#include "platform/numlib/numlib.h"

namespace tbk {

namespace {

// Turns a function code and its arguments into one number. EvaluateCalcFunction deals with
// subscripted variables and matrices itself; for a named function it applies the parameter rule
// and the degrees-of-freedom check before calling NumberFunction. That tries the families of
// number functions in turn, then SampleFunction, which passes codes it does not handle to the
// other CALC modules. A family returns 0 for success, 1 for a failure already reported and -1 for
// a code it does not know. The names and rules both come from kEntries, and the sums behind SUM,
// XBR, SDV and VAR are shared state that ClearCalcSampleSums invalidates.
struct Entry {
  int code;
  const char* name;
  int rule;  // -1: no rule
};

// code, name, minimum count * 1000 + checks of arguments 1..3.
constexpr Entry kEntries[] = {
    {1, "LOG", 1100},   {2, "EXP", 1000},   {3, "SQR", 1600},   {4, "SIN", 1000},
    {5, "COS", 1000},   {6, "TAN", 1000},   {7, "ABS", 1000},   {8, "PHI", 1000},
    {9, "N01", 1000},   {10, "TRM", 1000},  {11, "TRV", 1000},  {12, "LGT", 1400},
    {13, "GMA", 1700},  {14, "LGM", 1100},  {15, "BTA", 2110},  {16, "RNN", 2010},
    {17, "RNU", 2000},  {18, "bvn", 3000},  {19, "FDS", 3122},  {20, "TDS", 2020},
    {21, "CHI", 2120},  {22, "XPN", 2610},  {23, "BDS", 3411},  {24, "PSN", 2610},
    {25, "PSD", 2610},  {26, "BND", 3614},  {27, "BNM", 3614},  {28, "GEO", 2240},
    {29, "GEP", 2240},  {30, "NTB", 1400},  {31, "TTB", 2420},  {32, "CTB", 2420},
    {33, "FTB", 3422},  {34, "LGP", 1000},  {35, "NPV", 3101},  {36, "IRR", 3101},
    {37, "DOT", -1},    {38, "ROW", -1},    {39, "COL", -1},    {40, "MIN", -1},
    {41, "MAX", -1},    {42, "SUM", -1},    {43, "XBR", -1},    {44, "SDV", -1},
    {45, "VAR", -1},    {46, "COV", -1},    {47, "COR", -1},    {48, "RSQ", -1},
    {49, "XSS", -1},    {50, "ESS", -1},    {51, "TSS", -1},    {52, "SER", -1},
    {53, "LIK", -1},    {54, "QFR", -1},    {55, "LGD", 1000},  {56, "PSI", 1100},
    {57, "PSP", 1700},  {58, "GTB", 2476},  {59, "GMP", 2076},  {60, "RSN", 1500},
    {61, "RCS", 1500},  {62, "EQL", 2000},  {63, "NEQ", 2000},  {64, "RNK", 1000},
    {65, "TRC", 1000},  {66, "DTR", 1000},  {67, "MED", 1000},  {68, "RMX", 1000},
    {69, "RMN", 1000},  {70, "MVN", -1},    {71, "MVD", -1},    {72, "INT", 1000},
    {73, "FIX", 1000},  {74, "SGN", 1000},  {75, "BTB", 3411},  {76, "NBP", 3611},
    {77, "NBD", 3611},  {78, "ATN", 1000},  {79, "TBB", 2000},  {80, "TBP", 1000},
    {81, "TBG", 1000},  {82, "TBH", 3000},  {83, "TBN", 2000},  {84, "SGN", 1000},
    {85, "FIT", 2000},  {86, "HLT", 2000},  {87, "CHK", -1},    {88, "RND", 1002},
    {89, "NGI", 1000},  {90, "BVN", 3005},  {91, "BVD", 3005},  {92, "BV1", 3005},
    {93, "BV2", 3005},  {94, "RKC", 2000},  {95, "CNC", 1000},  {96, "XGM", 1000},
    {97, "XHM", 1000},  {98, "EQM", 2000},  {99, "EQP", 2000},  {100, "ADF", 0},
    {101, "LGF", 1000}, {102, "QNT", 2040}, {103, "TST", 2000}, {104, "ATH", 1700},
    {105, "ATI", 1500}, {106, "EQV", 2000}, {107, "INP", 1000}, {108, "PNL", 1000},
    {109, "KST", 1000}, {110, "BDD", 3411}, {111, "RNG", 1000}, {112, "RNK", -1},
    {113, "TRC", -1},   {114, "DET", -1},   {115, "NRM", -1},   {116, "2NR", -1},
    {117, "CND", -1},   {118, "2CN", -1},   {119, "LMD", -1},   {120, "SKU", 0},
    {121, "KRT", 0},    {122, "RB1", 0},    {123, "BT2", 0},    {124, "KP1", 1370},
    {125, "KP5", 1370}, {126, "KTR", 2000}, {127, "BSR", 2000}, {128, "ASH", 1000},
    {129, "ACH", 1200}, {130, "ATH", 1400}, {131, "AS1", 1000}, {132, "AC1", 1200},
    {133, "AT1", 1400}, {134, "HSN", 1000}, {135, "HCS", 1000}, {136, "HTN", 1000},
    {137, "HS1", 1000}, {138, "HC1", 1000}, {139, "HT1", 1000}, {140, "HT2", 2000},
    {141, "JBT", 0},    {142, "PNB", 3611}, {143, "FNB", 3611}, {144, "ERF", 1000},
    {145, "ERC", 1000}, {146, "TSD", 2000}, {147, "PBR", 1100}, {148, "FCS", 3010},
    {149, "PCS", 3010}, {150, "GNZ", 1000}, {151, "GNB", 3005}, {152, "GNP", -1},
    {153, "GNN", 1000}, {154, "GNI", 1400}, {155, "TDD", 2030}, {156, "TDF", 2030},
    {157, "CDD", 2230}, {158, "CDF", 2230}, {159, "POE", 2000}, {160, "IGF", 2000},
    {161, "ECU", 2610}, {162, "ECL", 2610}, {163, "ETU", 2610}, {164, "ETL", 2610},
    {199, "TYP", 1000}, {200, "TES", 1000},
};

// Places one field of each entry at the slot given by its code, so the order of kEntries does not
// matter and codes without an entry keep the blank. kEntries is constexpr and therefore ready
// before the two tables are built at start-up.
template <typename T, typename F>
Table<T, kCalcFunctionSlots> BuildTable(T blank, F field) {
  Table<T, kCalcFunctionSlots> t;
  t.fill(blank);
  for (const Entry& e : kEntries) t[At(e.code)] = field(e);
  return t;
}

// The words printed for the failed checks 1..8.
constexpr const char* kCheckWords[] = {"< = 0",    "< 1", "too small", "not 0-1",
                                       "absvl.>1", "< 0", "too big",   "< = 2"};

// Tests one argument against one digit of the parameter rule. Word check - 1 of kCheckWords
// describes its failure, so the cases and the words must stay in step. A NaN fails each of the
// checks 1 to 8, because its comparisons are false; digit 0 passes everything.
bool PassesCheck(int check, double v, int code) {
  switch (check) {
    case 1:
      return v > 0;
    case 2:
      return v >= 1;
    case 3:
      return std::fabs(v) >= 1e-7;
    case 4:
      return v > 0 && v < 1;
    case 5:
      return std::fabs(v) < 1;
    case 6:
      return v >= 0;
    case 7:
      // The limit applies to the size of the argument, so large negative values fail as well.
      // Codes 124 and 125 have their own limit of 40.
      return std::fabs(v) <= ((code == 124 || code == 125) ? 40 : kCalcGuards.gamma_upper);
    case 8:
      return v >= 2;
    default:
      return true;
  }
}

// The names of the codes 1..200 (blank where no function stands).
const Table<std::string_view, kCalcFunctionSlots> CalcFunctionTable =
    BuildTable<std::string_view>("", [](const Entry& e) { return std::string_view(e.name); });

std::string Prefix3(int code) {
  std::string n(CalcFunctionTable[At(code)]);
  return n.substr(0, 3);
}

}  // namespace

void calclib::ParameterFailure(int code, int position, const std::string& word) {
  char line[96];
  std::snprintf(line, sizeof line, "Cannot compute %s; parameter%2d is %-8s", Prefix3(code).c_str(),
                position, word.c_str());
  int err = 0;
  ReportErrorText(471, line, err);
}

namespace {
using calclib::ParameterFailure;

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. A plain cast to long, used by some
// functions below, cuts towards zero instead.
long Nint(double v) {
  return v >= 0 ? static_cast<long>(v + 0.5) : static_cast<long>(v - 0.5);
}

// Accepts a deviation of up to 0.001, so 4.9995 passes as 5. Whoever uses a value that passed must
// round it, since a cast would turn this one into 4.
bool IsInteger(double v) {
  return std::fabs(v - std::round(v)) <= 0.001;
}

// ----------------------------------------------------------------- data of the current sample

struct SampleSums {
  // 0 means that the tables below are stale and must be computed before they are read.
  int computed = 0;
  DynamicTable<double> means, deviations, counts;
};
// The one instance, shared by EnsureSums, SampleFunction and ClearCalcSampleSums.
SampleSums& Sums() {
  static SampleSums s;
  return s;
}

}  // namespace

// Returns the slot of a variable, or of the only member of a namelist. 0 means absent, a number or
// a matrix; -1 means a namelist whose size is not 1. Callers can test for <= 0, and
// SummaryVariable uses the difference to pick its message.
int calclib::VariableOfArgument(const CalcArgumentListRecord& args, int i) {
  if (i > args.count) return 0;
  const int kind = args.kind[At(i)];
  if (kind >= 1 && kind <= 900) return kind;
  if (kind < 0) {
    if (NamelistTable.size[At(-kind)] != 1) return -1;
    return NamelistTable.member[At(-kind)][1];
  }
  return 0;
}

// Returns the values in row order, without the rows outside the FOR subsample. Dropping missing
// values shifts the later ones, so functions that pair columns or count rows must ask to keep
// them.
std::vector<double> calclib::SampleValues(int v, bool keep_missing) {
  std::vector<double> x;
  WalkSample(CurrentSampleLength(), [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    const double value = CurrentObservation[At(v)];
    if (keep_missing || !IsMissingValue(value)) x.push_back(value);
  });
  return x;
}

namespace {
using calclib::SampleValues;
using calclib::VariableOfArgument;

// Pairs of values of two variables; missing := true when either is missing in any row.
void SamplePairs(int v, int w, std::vector<double>& x, std::vector<double>& y, bool& missing) {
  missing = false;
  WalkSample(CurrentSampleLength(), [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    const double a = CurrentObservation[At(v)];
    const double b = CurrentObservation[At(w)];
    // The pair is stored even when a value is missing, so the vectors can contain missing codes.
    // The caller has to look at the flag before using them.
    if (IsMissingValue(a) || IsMissingValue(b)) missing = true;
    x.push_back(a);
    y.push_back(b);
  });
}

// Computes the sums for all variables at once, not just the one asked for. Later calls return at
// once as long as computed is nonzero; this function does not set it but hands it to
// AccumulateSampleSums.
void EnsureSums() {
  SampleSums& s = Sums();
  if (s.computed != 0) return;
  const int n = DataAreaShape.VariableCount + 1;
  s.means = DynamicTable<double>(static_cast<std::size_t>(n));
  s.deviations = DynamicTable<double>(static_cast<std::size_t>(n));
  s.counts = DynamicTable<double>(static_cast<std::size_t>(n));
  AccumulateSampleSums(s.means, s.deviations, s.counts, s.computed);
}

}  // namespace

// Counts observations whether or not their values are missing, so it can exceed the number of
// values a statistic really uses.
int calclib::SampleSize() {
  return ForSubsampleState.active != 0 ? ForSubsampleState.count : CurrentSampleLength();
}

// Reports the text and returns 1, so a function can report and leave with "return Fail(...)".
int calclib::Fail(int code, const std::string& text) {
  int err = 0;
  ReportErrorText(code, text, err);
  return 1;
}

// Reports error 125 itself when arguments are lacking; the caller only has to return 1.
bool calclib::HasArguments(const CalcArgumentListRecord& args, int n) {
  if (args.count >= n) return true;
  int err = 0;
  ReportError(125, err);
  return false;
}

namespace {
// Per code: minimum argument count * 1000 + the check codes of arguments 1..3; -1: no rule.
const Table<int, kCalcFunctionSlots> CalcParameterRules =
    BuildTable<int>(-1, [](const Entry& e) { return e.rule; });
}  // namespace

// The length test also keeps an empty name from matching the blank slots. The comparison is exact,
// including upper and lower case.
int FindCalcFunction(std::string_view name) {
  if (name.size() != 3) return 0;
  for (int k = 1; k <= kCalcFunctionSlots; ++k)
    if (CalcFunctionTable[At(k)] == name) return k == 107 ? 30 : k;
  return 0;
}

// Only the flag is reset; EnsureSums allocates new tables when it next runs. Without the reset,
// sums from an earlier sample or earlier data could be returned.
void ClearCalcSampleSums() {
  Sums().computed = 0;
}

namespace {

// Variable summaries: the first argument a single variable, else 476/477.
bool SummaryVariable(const CalcArgumentListRecord& args, int& column) {
  const int v = VariableOfArgument(args, 1);
  int err = 0;
  if (v == -1) {
    ReportErrorText(477, "NAMELIST > 1 name in SUM, XBR, SDV, VAR fn.", err);
    return false;
  }
  if (v <= 1) {
    ReportErrorText(476, "Not able to ID variable in SUM, XBR, SDV, VAR fn.", err);
    return false;
  }
  // The summary tables are indexed one below the variable slot: slot 5 has its mean at At(4). This
  // is why slot 1 is refused above, and why SampleFunction adds 1 again before calling
  // SampleValues.
  column = v - 1;
  return true;
}

// Central moments about the mean, all three divided by n - 1. For 1,2,3,6 the mean is 3 and the
// sums 14, 18 and 98 give s2 = 4.667, m3 = 6 and m4 = 32.667. The lower limits of 1 on the
// divisors avoid a division by zero for no value or a single one.
void Moments(const std::vector<double>& x, double& s2, double& m3, double& m4) {
  const double n = static_cast<double>(x.size());
  double m = 0;
  for (double v : x) m += v;
  m /= std::max(n, 1.0);
  s2 = m3 = m4 = 0;
  for (double v : x) {
    const double d = v - m;
    s2 += d * d;
    m3 += d * d * d;
    m4 += d * d * d * d;
  }
  const double div = std::max(n - 1, 1.0);
  s2 /= div;
  m3 /= div;
  m4 /= div;
}

}  // namespace

// Returns 1, as Fail does, so a missing capability counts as a reported failure and no further
// family is tried.
int calclib::NotAvailable(int code) {
  matrixcalc::ReportNotAvailable("CALC function " + Prefix3(code));
  return 1;
}

namespace {
using calclib::NotAvailable;
using calclib::SampleSize;

// Handles the one- and two-variable statistics itself; the default case passes other codes along.
// Some failures that only concern the data, such as an empty sample, give a value with status 0 so
// that the command can go on.
int SampleFunction(const CalcArgumentListRecord& args, int code, double p1, double p2, double p3,
                   double& r) {
  const int nargs = args.count;
  int err = 0;
  switch (code) {
    case 42:
    case 43:
    case 44:
    case 45: {
      int j = 0;
      if (!SummaryVariable(args, j)) return 1;
      EnsureSums();
      const SampleSums& s = Sums();
      const double mean = s.means[At(j)];
      const double sd = s.deviations[At(j)];
      // The sum is rebuilt as count times mean, and the variance as the square of the deviation,
      // because only these three tables are kept. A count of 4 and a mean of 2.5 give SUM = 10.
      r = code == 42 ? s.counts[At(j)] * mean : code == 43 ? mean : code == 44 ? sd : sd * sd;
      return 0;
    }
    case 120:
    case 121:
    case 122:
    case 123:
    case 141: {
      int j = 0;
      if (!SummaryVariable(args, j)) return 1;
      const std::vector<double> x = SampleValues(j + 1);
      if (x.empty()) {
        r = 0;
        return 0;
      }
      double s2 = 0, m3 = 0, m4 = 0;
      Moments(x, s2, m3, m4);
      const double rb1 = m3 / std::pow(s2, 1.5);
      // Subtracting 3 makes this the excess over a normal distribution's kurtosis. For 1,2,3,6 it
      // is 32.667/21.778 - 3 = -1.5, and rb1 is 0.595.
      const double bt2 = m4 / (s2 * s2) - 3;
      if (code == 120) r = m3;
      if (code == 121) r = m4;
      if (code == 122) r = rb1;
      if (code == 123) r = bt2;
      if (code == 141) {
        // The statistic is printed as well as returned. With rb1 = 0.595 and bt2 = -1.5 from four
        // values it is 4 * (0.0590 + 0.0938) = 0.61.
        r = static_cast<double>(x.size()) * (rb1 * rb1 / 6 + bt2 * bt2 / 24);
        WriteOutputFormat(
            "('Jarque-Bera Normality Test: Chi squared[2]=',F10.2,'; Critical value = 5.99.')",
            {r});
      }
      return 0;
    }
    case 37:
    case 46:
    case 47: {
      if (nargs < 2) {
        ReportError(115, err);
        return 1;
      }
      const int v = VariableOfArgument(args, 1), w = VariableOfArgument(args, 2);
      if (v <= 0 || w <= 0) {
        // DOT also takes arguments that are not variables. It has to be passed on before error 115
        // is reported, which is meant for COV and COR only.
        if (code == 37) return calclib::MatrixScalarFunction(args, code, p1, p2, p3, r);
        ReportError(115, err);
        return 1;
      }
      std::vector<double> x, y;
      bool missing = false;
      SamplePairs(v, w, x, y, missing);
      if (missing) {
        // The result is the missing code and the status stays 0: error 363 is reported, but the
        // function does not count as failed.
        r = MissingValueCode;
        ReportError(363, err);
        return 0;
      }
      const double n = static_cast<double>(x.size());
      if (code == 37) {
        r = 0;
        for (std::size_t i = 0; i < x.size(); ++i) r += x[i] * y[i];
        return 0;
      }
      // The divisor below is n - 1, so fewer than two rows give 0 rather than a division by zero.
      if (n < 2) {
        r = 0;
        return 0;
      }
      double mx = 0, my = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
      }
      mx /= n;
      my /= n;
      double sxy = 0, sxx = 0, syy = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
      }
      r = sxy / (n - 1);
      if (code == 47) {
        const double sx = std::sqrt(sxx / (n - 1)), sy = std::sqrt(syy / (n - 1));
        // A variable that hardly varies would make the quotient meaningless or infinite, so its
        // correlation is set to 0.
        r = (sx < 1e-10 || sy < 1e-10) ? 0 : r / (sx * sy);
      }
      return 0;
    }
    case 40:
    case 41:
    case 68:
    case 69: {
      // Two plain numbers are compared directly, so MIN(3,7) is 3. In the other cases only the
      // first argument is used, and it must be a variable.
      if ((code == 40 || code == 41) && nargs == 2 && args.kind[1] == 0 && args.kind[2] == 0) {
        r = code == 40 ? std::min(p1, p2) : std::max(p1, p2);
        return 0;
      }
      const int v = VariableOfArgument(args, 1);
      if (v <= 0) {
        ReportErrorText(474, "Did not find the variable for MIN, MAX, RMX function.", err);
        return 1;
      }
      // If no row has a usable value, these starting values survive: MIN gives 1e20, MAX gives
      // -1e20, and the row functions give 0.
      double best = (code == 40 || code == 69) ? 1e20 : -1e20;
      int row = 0;
      WalkSample(CurrentSampleLength(), [&](int) {
        const double x = CurrentObservation[At(v)];
        if (IsOutsideForSubsample() != 0 || IsMissingValue(x)) return;
        const bool lower = (code == 40 || code == 69);
        // The strict comparison keeps the first of several equal extremes, so RMN and RMX point to
        // the earliest row.
        if (lower ? x < best : x > best) {
          best = x;
          // This is the current row of the data area, not a count of the rows visited, so gaps in
          // the sample or subsample do not shift it.
          row = DataAreaShape.CurrentRow;
        }
      });
      r = (code == 40 || code == 41) ? best : row;
      return 0;
    }
    case 67:
    case 102: {
      const int v = VariableOfArgument(args, 1);
      if (v <= 0) {
        ReportErrorText(474, "Did not find the variable for MIN, MAX, RMX function.", err);
        return 1;
      }
      // The limit is applied to the sample size before missing values are removed; exactly 50000
      // is still allowed.
      if (SampleSize() > 50000) {
        ReportErrorText(475, "Too many observations (>50000) for Med/Qnt(...)", err);
        return 1;
      }
      std::vector<double> x = SampleValues(v);
      if (x.empty()) {
        r = 0;
        return 0;
      }
      std::sort(x.begin(), x.end());
      const std::size_t n = x.size();
      if (code == 67) {
        r = n % 2 == 1 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
        return 0;
      }
      // h is the position in the sorted values counted from 1, with linear interpolation between
      // neighbours. For 10,20,30,40,50 and p2 = 0.3, h is 2.2 and the result 20 + 0.2 * 10 = 22.
      // The rule of QNT keeps p2 strictly between 0 and 1, so k lies in 1..n.
      const double h = static_cast<double>(n - 1) * p2 + 1;
      const auto k = static_cast<std::size_t>(h);
      const double vk = x[k - 1];
      // If rounding brings h up to n there is no next value, and the last one stands in for it.
      const double vk1 = k < n ? x[k] : vk;
      r = vk + (h - static_cast<double>(k)) * (vk1 - vk);
      return 0;
    }
    default: {
      // Each family is asked only while the status is negative, so a failure (1) ends the search
      // just as a success does. A code that all of them decline is reported as not available.
      int st = calclib::DataFunction(args, code, p1, p2, p3, r);
      if (st < 0) st = calclib::TestFunction(args, code, p1, p2, p3, r);
      if (st < 0) st = calclib::MatrixScalarFunction(args, code, p1, p2, p3, r);
      if (st < 0) st = calclib::TableFunction(code, p1, p2, p3, r);
      return st < 0 ? NotAvailable(code) : st;
    }
  }
}

// ------------------------------------------------------------ numbers: distributions and kin

double FCdf(double x, int n, int d) {
  // FTailProbability yields the upper tail, hence the complement; n is the numerator and d the
  // denominator degrees of freedom.
  double p = 0;
  FTailProbability(x, n, d, p);
  return 1 - p;
}

// Chi-squared with d degrees of freedom is a gamma variable with shape d/2 and scale 2, so both
// arguments are halved.
double ChiCdf(double x, double d) {
  return IncompleteGammaP(d / 2, x / 2);
}

// As the calls below use it, type 1 is the normal, 2 the chi-squared with df1, and 3 the F with
// df1 and df2. Type 4, the gamma, is called directly because its x must carry the shape on entry.
double TableValue(int type, int df1, int df2, double p) {
  double x = 0;
  InverseCdfBySearch(df1, df2, type, x, p);
  return x;
}

// The exact quantile runs to infinity as p approaches 0 or 1. The two tests answer -8 and 8 there,
// so the refinement never sees such a p.
double NormalTable(double p) {
  if (p > 0.9999999999999993) return 8;
  if (p < 6.220960574271725e-16) return -8;
  return InverseNormalCdfRefined(p);
}

// Working in logarithms keeps the factorials from overflowing for large n. It needs 0 < p < 1,
// which the rules of BND and BNM ensure. For k = 2, n = 5, p = 0.5 it gives 10 * 0.25 * 0.125 =
// 0.3125.
double BinomialTerm(long k, long n, double p) {
  return std::exp(LogGamma(n + 1.0) - LogGamma(k + 1.0) - LogGamma(static_cast<double>(n - k) + 1) +
                  static_cast<double>(k) * std::log(p) +
                  static_cast<double>(n - k) * std::log(1 - p));
}

// Noncentral chi-squared (n = 0) or F distribution by the Poisson mixture of central ones.
int Noncentral(int code, double x, int n, int d, double lambda, int last, double& r) {
  const double h = lambda / 2;
  // The negated form also catches NaN. A noncentrality above 60 is refused along with zero and
  // negative ones; last names the argument that held it.
  if (!(h > 0 && h <= 30)) {
    ParameterFailure(code, last, kCheckWords[0]);
    return 1;
  }
  double w = std::exp(-h);
  r = 0;
  for (int j = 0;; ++j) {
    // The Poisson weight e^-h h^j / j! is built from the previous one, so no factorial is ever
    // computed.
    if (j > 0) w = w * h / j;
    // The F term with n + 2j numerator degrees of freedom is taken at x n/(n + 2j), so that it
    // is the regularized beta at n x/(n x + d) that the noncentral F mixes.
    r += w * (code == 21 ? ChiCdf(x, d + 2.0 * j) : FCdf(x * n / (n + 2.0 * j), n + 2 * j, d));
    // The weights grow until j reaches about h, so a small weight before that does not mean the
    // end. At h = 30 the first weight is about 9e-14, and without the test j > h the sum would
    // stop after one term.
    if (j > h && w < 1e-8) break;
    if (j > 100000) break;
  }
  return 0;
}

// Poisson distribution function and partial mean sum over 0..k.
void PoissonSums(long k, double mean, double& f, double& s) {
  // f is the probability of at most k events, and s the part of the mean that comes from those
  // counts. A negative k leaves both at 0. The mean must be positive because its logarithm is
  // taken.
  f = s = 0;
  for (long j = 0; j <= k; ++j) {
    const double p = std::exp(static_cast<double>(j) * std::log(mean) - LogGamma(j + 1.0) - mean);
    f += p;
    s += static_cast<double>(j) * p;
  }
}

// tanh x as (e^2x - 1)/(e^2x + 1); 1 where e^2x overflows (the quotient would be inf/inf).
double TanhFromExp(double x) {
  // For a large negative x the exponential goes to 0 and the quotient to -1, so only the upper
  // side needs the overflow test.
  const double e = std::exp(2 * x);
  return std::isinf(e) ? 1.0 : (e - 1) / (e + 1);
}

// What a family of functions answers for a code that is not its own.
constexpr int kNotThisFamily = -1;

// Elementary functions: logarithms, powers, trigonometric and hyperbolic functions and
// their inverses, the logistic, rounding and comparisons; and the show of the name packing.
// kNotThisFamily for another code.
int ElementaryFunction(const CalcArgumentListRecord& /*args*/, int code, double p1, double p2,
                       double /*p3*/, double& r) {
  switch (code) {
    case 1:
      // The parameter rule has already refused arguments that are not positive.
      r = std::log(p1);
      return 0;
    case 2:
      static_assert(kCalcGuards.exp_clamped);
      // Arguments beyond the two guards are moved to the nearer one and give its exponential
      // instead of an error. The assertion stops the build if the guards are configured without
      // clamping.
      r = std::exp(std::clamp(p1, kCalcGuards.exp_lower, kCalcGuards.exp_upper));
      return 0;
    case 3:
      r = std::sqrt(p1);
      return 0;
    case 4:
      r = std::sin(p1);
      return 0;
    case 5:
      r = std::cos(p1);
      return 0;
    case 6:
      r = std::tan(p1);
      return 0;
    case 7:
      r = std::fabs(p1);
      return 0;
    case 12:
      // The log odds: 0.75 gives log 3 = 1.0986. The parameter rule admits only values strictly
      // between 0 and 1, so both logarithms are finite.
      r = std::log(p1) - std::log(1 - p1);
      return 0;
    case 34:
    case 55: {
      static_assert(kCalcGuards.logistic_clamped);
      constexpr double s = kCalcGuards.logistic_saturation;
      // Without a bound, exp(x) would overflow for a large x and l would become inf/inf. Code 34
      // returns the probability and code 55 its derivative: 0.5 and 0.25 at x = 0.
      const double x = std::clamp(p1, -s, s);
      const double l = std::exp(x) / (1 + std::exp(x));
      r = code == 34 ? l : l * (1 - l);
      return 0;
    }
    case 60:
      r = std::asin(p1);
      return 0;
    case 61:
      r = std::acos(p1);
      return 0;
    case 78:
      r = std::atan(p1);
      return 0;
    case 62:
      // Equality means a difference below 1e-7 in absolute terms, whatever the size of the
      // numbers. Code 63 must use the same tolerance to stay its exact opposite.
      r = std::fabs(p1 - p2) < 1e-7 ? 1 : 0;
      return 0;
    case 63:
      r = std::fabs(p1 - p2) < 1e-7 ? 0 : 1;
      return 0;
    case 72:
      // This cuts towards zero while code 73 rounds to the nearest integer: -2.7 gives -2 here and
      // -3 there.
      r = std::trunc(p1);
      return 0;
    case 73:
      r = static_cast<double>(Nint(p1));
      return 0;
    case 74:
      r = p1 > 0 ? 1 : 0;
      return 0;
    case 104: {
      double x = p1;
      // At 1 or -1 the logarithm would be infinite, and beyond them undefined, so such arguments
      // are pulled just inside the interval.
      if (x >= 1) x = 0.999999;
      if (x <= -1) x = -0.9999999;
      r = 0.5 * std::log((1 + x) / (1 - x));
      return 0;
    }
    case 105:
    case 136:
      r = TanhFromExp(p1);
      return 0;
    case 128:
      r = std::log(p1 + std::sqrt(p1 * p1 + 1));
      return 0;
    case 129:
      // The rule for ACH requires an argument of at least 1, which keeps the square root real.
      r = std::log(p1 + std::sqrt(p1 * p1 - 1));
      return 0;
    case 131:
      // Codes 131 to 133 are the derivatives of the inverse hyperbolic sine, cosine and tangent.
      r = 1 / std::sqrt(p1 * p1 + 1);
      return 0;
    case 132:
      r = 1 / std::sqrt(p1 * p1 - 1);
      return 0;
    case 133:
      r = 1 / (1 - p1 * p1);
      return 0;
    case 134:
    case 138:
      // Two codes share this formula because the hyperbolic sine is also the derivative of the
      // hyperbolic cosine; the next pair does the same the other way round.
      r = (std::exp(p1) - std::exp(-p1)) / 2;
      return 0;
    case 135:
    case 137:
      r = (std::exp(p1) + std::exp(-p1)) / 2;
      return 0;
    case 139: {
      const double c = (std::exp(p1) + std::exp(-p1)) / 2;
      // The derivative of the hyperbolic tangent, 1/cosh^2, which is 1 at zero.
      r = 1 / (c * c);
      return 0;
    }
    case 200: {
      // The name packing used for tags and numeric files, shown on three sample names.
      for (const char* name : {"ABCDEFGH", "TARBEK_1", "X9 Z_0"}) {
        const EngineName in(name);
        const EngineName out = UnpackNumberToName(PackNameToNumber(in));
        WriteOutputFormat("('input, output=',A8,2X,A8)", {in.padded(), out.padded()});
      }
      r = 0;
      return 0;
    }
    default:
      return kNotThisFamily;
  }
}

// The normal family (z = (P1 - P2)/P3): distribution, density, truncated moments, table
// values, the error functions and the skew normal. kNotThisFamily for another code.
int NormalFunction(const CalcArgumentListRecord& args, int code, double p1, double p2, double p3,
                   double& r) {
  const int nargs = args.count;
  switch (code) {
    case 8:
      // A standard deviation of zero or less gives 0 instead of a division by it. Omitted
      // arguments arrive as p2 = 0 and p3 = 1, so a single argument is read as a standard normal
      // value.
      r = p3 <= 0 ? 0 : NormalCdfHighPrecision((p1 - p2) / p3);
      return 0;
    case 9: {
      double pdf = 0, l0 = 0, l1 = 0;
      // z is held within -20..7.9, so points further out get the density at the bound. The result
      // is the standard normal density at z, without a factor 1/p3.
      NormalCdfPdfMills(std::clamp((p1 - p2) / p3, -20.0, 7.9), pdf, l0, l1);
      r = pdf;
      return 0;
    }
    case 10:
    case 11: {
      if (p3 <= 0) {
        r = 0;
        return 0;
      }
      const double z = (p1 - p2) / p3;
      const double cdf = NormalCdf(z), pdf = NormalPdf(z);
      // The number of arguments picks the side: two, or four and more, truncate from above (values
      // below p1 remain), while one or three truncate from below. With p1 = 0, p2 = 0, p3 = 1 the
      // ratio is 0.3989/0.5 = 0.798, so the mean is 0.798 and the variance 1 - 0.637 = 0.363; a
      // fourth argument turns the mean into -0.798.
      if (nargs == 2 || nargs >= 4) {
        const double u = pdf / cdf;
        r = code == 10 ? p2 - p3 * u : p3 * p3 * (1 - u * (u + z));
      } else {
        const double l = pdf / (1 - cdf);
        r = code == 10 ? p2 + p3 * l : p3 * p3 * (1 - l * (l - z));
      }
      return 0;
    }
    case 30:
      // Scales the standard quantile to mean p2 and standard deviation p3: 0.975, 10 and 2 give 10
      // + 2 * 1.96 = 13.92.
      r = (nargs >= 2 ? p2 : 0) + (nargs >= 3 ? p3 : 1) * NormalTable(p1);
      return 0;
    case 101:
      r = LogStandardNormalDensity(p1);
      return 0;
    case 144:
      // Uses erf(x) = 2 Phi(x sqrt 2) - 1, so the error functions are as accurate as NormalCdf;
      // code 145 is the complement.
      r = 2 * NormalCdf(std::sqrt(2.0) * p1) - 1;
      return 0;
    case 145:
      r = 2 * (1 - NormalCdf(std::sqrt(2.0) * p1));
      return 0;
    case 148: {
      const double u = p1 / p2;
      // The skew-normal density with scale p2 and shape p3. A shape of 0 makes the last factor 1/2
      // and leaves the ordinary normal density. The rule has made sure that p2 is positive.
      r = (2 / p2) * NormalPdf(u) * NormalCdf(p3 * u);
      return 0;
    }
    case 149: {
      // The skew-normal distribution function: 2 F2(u, 0) with correlation -a/sqrt(1 + a^2).
      const double u = p1 / p2;
      // Changing the sign of both variables turns the lower-left quadrant into an upper one with
      // the same correlation. With p3 = 0 the variables are independent and the result is 2 *
      // Phi(u) * 0.5 = Phi(u).
      r = 2 * BivariateNormalUpperOrthant(-u, 0, -p3 / std::sqrt(1 + p3 * p3));
      return 0;
    }
    case 153:
      r = NormalCdfSeries(p1);
      return 0;
    case 154:
      r = NormalQuantileAs241(p1);
      return 0;
    default:
      return kNotThisFamily;
  }
}

// Gamma and beta: the functions, their logarithms and derivatives, and the distributions
// built on them. kNotThisFamily for another code.
int GammaBetaFunction(const CalcArgumentListRecord& args, int code, double p1, double p2, double p3,
                      double& r) {
  const int nargs = args.count;
  switch (code) {
    case 13: {
      double g = 0, psi = 0, psi1 = 0;
      int flag = 0;
      // The rule for this code limits only the size of the argument, not its sign, so the sign has
      // to be tested here; code 57 does so for the same reason.
      if (p1 <= 0) {
        ParameterFailure(code, 1, kCheckWords[0]);
        return 1;
      }
      DigammaTrigamma(p1, g, psi, psi1, flag);
      // A second argument of exactly 1 selects the digamma and 2 the trigamma; otherwise g is
      // returned.
      r = (nargs >= 2 && p2 == 1) ? psi : (nargs >= 2 && p2 == 2) ? psi1 : g;
      return 0;
    }
    case 14:
      r = LogGamma(p1);
      return 0;
    case 56:
      r = numlib::Psi(p1);
      return 0;
    case 57: {
      if (p1 <= 0) {
        ParameterFailure(code, 1, kCheckWords[0]);
        return 1;
      }
      r = Trigamma(p1);
      return 0;
    }
    case 15:
      // The logarithms avoid overflow of the separate gamma functions. For 2 and 3 the value is 1!
      // * 2! / 4! = 0.0833.
      r = std::exp(LogGamma(p1) + LogGamma(p2) - LogGamma(p1 + p2));
      return 0;
    case 23:
      r = numlib::BetaDistribution(p1, p2, p3);
      return 0;
    case 75:
      r = numlib::BetaInverse(p1, p2, p3);
      return 0;
    case 110:
      // The beta density at p1, put together in logarithms; the rule keeps p1 strictly inside
      // 0..1, where both logarithms exist. At p1 = 0.5 with both shapes 2 it is 6 * 0.25 = 1.5.
      r = std::exp(LogGamma(p2 + p3) - LogGamma(p2) - LogGamma(p3) + (p2 - 1) * std::log(p1) +
                   (p3 - 1) * std::log(1 - p1));
      return 0;
    case 59:
      // The order of the tests matters: a point at or below zero gives 0 even if the shape or rate
      // is not positive, and only then does a bad shape or rate give 1. Shape 1 and rate 1 at p1 =
      // 2 give 1 - e^-2 = 0.8647.
      r = p1 <= 0 ? 0 : (p2 <= 0 || p3 <= 0) ? 1 : IncompleteGammaP(p2, p3 * p1);
      return 0;
    case 58: {
      if (p2 <= 0 || p3 <= 0) {
        r = 0;
        return 0;
      }
      // x goes into the search holding the shape and comes back as the quantile for a rate of 1,
      // so it must be set before the call. Dividing by p3 then brings in the rate.
      double x = p2;
      InverseCdfBySearch(0, 0, 4, x, p1);
      r = x / p3;
      return 0;
    }
    case 160:
      r = p1 > 0 ? IncompleteGammaP(p1, p2) : 1;
      return 0;
    default:
      return kNotThisFamily;
  }
}

// Continuous distributions: exponential, t, chi-squared and F (central and noncentral), and
// their table values. kNotThisFamily for another code.
int ContinuousDistribution(const CalcArgumentListRecord& args, int code, double p1, double p2,
                           double p3, double& r) {
  const int nargs = args.count;
  switch (code) {
    case 22:
      // The rate is p2: p1 = 2 and p2 = 0.5 give 1 - e^-1 = 0.632.
      r = 1 - std::exp(-p2 * p1);
      return 0;
    case 20: {
      const int d = static_cast<int>(std::lround(p2));
      if (d >= 1001) {
        r = NormalCdfHighPrecision(p1);
        return 0;
      }
      double p = 0;
      // The square of a t value follows F with 1 and d degrees of freedom, so p covers both tails
      // together. Half of it is one tail, and the sign of p1 tells which side to return.
      FTailProbability(p1 * p1, 1, d, p);
      r = p1 > 0 ? 1 - p / 2 : p / 2;
      return 0;
    }
    case 21: {
      const int d = static_cast<int>(std::lround(p2));
      // The number of arguments has to be tested, not p3 itself, because an omitted p3 arrives as
      // 1 and would be taken for a noncentrality.
      if (nargs >= 3) return Noncentral(code, p1, 0, d, p3, 3, r);
      // From 1001 degrees of freedom on, Fisher's normal approximation sqrt(2x) - sqrt(2d - 1)
      // replaces the incomplete gamma function.
      r = d >= 1001 ? NormalCdfHighPrecision(std::sqrt(2 * p1) - std::sqrt(2.0 * d - 1))
                    : ChiCdf(p1, d);
      return 0;
    }
    case 19: {
      const int n = static_cast<int>(Nint(p2)), d = static_cast<int>(Nint(p3));
      // The noncentrality is the fourth argument and has to be read from args, since only the
      // first three are passed as p1 to p3.
      if (nargs >= 4) return Noncentral(code, p1, n, d, args.value[4], 4, r);
      r = FCdf(p1, n, d);
      return 0;
    }
    case 155:
      // Codes 155 to 158 are not in the integer check of EvaluateCalcFunction and pass p2 on
      // unrounded, so fractional degrees of freedom reach these functions.
      r = StudentTDensity(p1, p2);
      return 0;
    case 156:
      r = StudentTCdf(p1, p2);
      return 0;
    case 157:
      r = ChiSquaredDensity(p1, p2);
      return 0;
    case 158:
      r = ChiSquaredCdf(p1, p2);
      return 0;
    case 31: {
      const int d = static_cast<int>(std::lround(p2));
      if (d > 1000) {
        r = NormalTable(p1);
        return 0;
      }
      double p = p1;
      // A lower-tail probability is mirrored to the upper half and the sign put back at the end,
      // because the square root below yields only positive values.
      const bool lower = p < 0.5;
      if (lower) p = 1 - p;
      // P(F < t^2) = 2p - 1 for F with 1 and d degrees of freedom. With p = 0.975 and d = 10 the F
      // value at 0.95 is 4.965, and its root 2.228. Near p = 0.5 the answer is 0 without a search.
      r = std::fabs(p - 0.5) < 1e-6 ? 0 : std::sqrt(TableValue(3, 1, d, 2 * p - 1));
      if (lower) r = -r;
      return 0;
    }
    case 32: {
      const int d = static_cast<int>(std::lround(p2));
      if (d >= 2001) {
        const double z = TableValue(1, 0, 0, p1);
        // Solves the approximation z = sqrt(2x) - sqrt(2d - 1) for x. With p1 = 0.95 and d = 5000,
        // z is 1.645 and the result 0.5 * (1.645 + 99.995)^2, about 5165.
        r = 0.5 * std::pow(z + std::sqrt(2.0 * d - 1), 2);
      } else {
        r = TableValue(2, d, 0, p1);
      }
      return 0;
    }
    case 33: {
      int n = static_cast<int>(std::lround(p2)), d = static_cast<int>(std::lround(p3));
      double p = p1;
      bool reciprocal = false;
      // With one denominator degree of freedom the upper quantiles become very large. The search
      // is run on the reciprocal variable instead, using that the p quantile of F(n, d) is 1 over
      // the 1 - p quantile of F(d, n).
      if ((n == 1 && d == 1 && p > 0.999) || (d == 1 && p > 0.9)) {
        std::swap(n, d);
        p = 1 - p;
        reciprocal = true;
      }
      // With a very large denominator, F approaches a chi-squared divided by its degrees of
      // freedom. The test comes after the swap, so d may here be the original numerator.
      r = d <= 10000 ? TableValue(3, n, d, p) : TableValue(2, n, 0, p) / n;
      if (reciprocal) r = 1 / r;
      return 0;
    }
    default:
      return kNotThisFamily;
  }
}

// Random numbers and sequences, and the choice of the generator. kNotThisFamily for another code.
int RandomFunction(const CalcArgumentListRecord& /*args*/, int code, double p1, double p2,
                   double /*p3*/, double& r) {
  switch (code) {
    case 16: {
      double z = 0;
      DrawRandom(z, 2);
      // The sign of the standard deviation does not matter, as its absolute value is used.
      r = p1 + std::fabs(p2) * z;
      return 0;
    }
    case 17: {
      double u = 0;
      DrawRandom(u, 1);
      // The two bounds may come in either order: 5 and 2 give 2 + 3u.
      r = std::min(p1, p2) + std::fabs(p2 - p1) * u;
      return 0;
    }
    case 88: {
      const auto n = static_cast<long>(p1);
      // Returns 1 without drawing, so the random sequence does not move on in this case.
      if (n <= 1) {
        r = 1;
        return 0;
      }
      double u = 0;
      DrawRandom(u, 1);
      // Gives an integer from 1 to n: n = 6 and u = 0.75 make 5.5, cut to 5.
      r = std::trunc(static_cast<double>(n) * u + 1);
      return 0;
    }
    case 86: {
      int st = 0;
      HaltonValue(static_cast<std::int64_t>(p1), static_cast<int>(p2), r, st);
      return 0;
    }
    case 111: {
      const long g = Nint(p1);
      // Any other number selects nothing and prints nothing; it is simply returned.
      if (g == 1 || g == 2) {
        SelectRandomGenerator(static_cast<int>(g));
        WriteOutputLine(g == 1 ? "Default random number generator is now LEcuyer"
                               : "Default random number generator is now Mersenne Twister");
      }
      r = p1;
      return 0;
    }
    default:
      return kNotThisFamily;
  }
}

// Discrete distributions: Poisson, binomial, geometric and negative binomial, and the
// partial expectations of the Poisson. kNotThisFamily for another code.
int DiscreteDistribution(const CalcArgumentListRecord& /*args*/, int code, double p1, double p2,
                         double p3, double& r) {
  int err = 0;
  switch (code) {
    case 24:
    case 25: {
      const long k = Nint(p1);
      if (code == 25) {
        r = numlib::PoissonProbability(static_cast<int>(k), p2);
      } else {
        r = numlib::PoissonDistribution(static_cast<int>(k), p2);
      }
      return 0;
    }
    case 26:
    case 27: {
      const long k = Nint(p1), n = Nint(p2);
      // More successes than trials would need the log gamma of a nonpositive number in
      // BinomialTerm, so this is refused before any term is computed.
      if (k > n || n < 1) {
        ReportError(126, err);
        return 1;
      }
      if (code == 26) {
        r = BinomialTerm(k, n, p3);
      } else {
        r = 0;
        // The distribution function as a sum of k + 1 terms: for n = 5, p = 0.5 and k = 1 it is
        // 1/32 + 5/32 = 0.1875.
        for (long j = 0; j <= k; ++j) r += BinomialTerm(j, n, p3);
      }
      return 0;
    }
    case 28:
    case 29: {
      // k is the trial of the first success, counted from 1, and is cut rather than rounded. With
      // p2 = 0.25 and k = 3 the single probability is 0.25 * 0.5625 = 0.1406 and the sum up to 3
      // is 0.5781.
      const long k = static_cast<long>(p1);
      const double q = 1 - p2;
      if (code == 28) {
        r = p2 * std::pow(q, static_cast<double>(k - 1));
      } else {
        r = 0;
        for (long i = 1; i <= k; ++i) r += std::pow(q, static_cast<double>(i - 1));
        r *= p2;
      }
      return 0;
    }
    case 76:
    case 77: {
      const long k = static_cast<long>(p1);
      // p2 is the mean and p3 the dispersion parameter. With both equal to 2, q is 0.5 and the
      // probability of zero is 0.5^2 = 0.25.
      const double q = p3 / (p2 + p3);
      r = 0;
      // Code 76 starts the loop at k and so adds just one term, the probability; code 77 adds all
      // terms from 0 to k.
      for (long j = code == 76 ? k : 0; j <= k; ++j) {
        const double lp = LogGamma(p3 + j) - LogGamma(p3) - LogGamma(j + 1.0) + p3 * std::log(q) +
                          static_cast<double>(j) * std::log(1 - q);
        // Terms with a logarithm of -300 or less are left out, being far too small to change the
        // sum.
        if (lp > -300) r += std::exp(lp);
      }
      return 0;
    }
    case 142:
    case 143: {
      int status = 0;
      const int k = static_cast<int>(p1);
      r = code == 142 ? NegativeBinomialCdf(k, p2, p3, status)
                      : NegativeBinomialProbability(k, p2, p3, status);
      return 0;
    }
    case 161:
    case 162:
    case 163:
    case 164: {
      const long k = static_cast<long>(p1);
      double f = 0, s = 0;
      // Codes 161 and 163 need the sums over counts below k, codes 162 and 164 those up to and
      // including k. Changing this bound would break the formulas that follow.
      PoissonSums(code == 161 || code == 163 ? k - 1 : k, p2, f, s);
      // The expected smaller of the count and k: counts below k add themselves, the rest add k.
      // With mean 1 and k = 2, s is 0.3679 and f is 0.7358, giving 0.3679 + 2 * 0.2642 = 0.8964.
      if (code == 161) r = k <= 0 ? 0 : s + static_cast<double>(k) * (1 - f);
      // The expected larger of the count and k: k for counts up to k, plus the rest of the mean,
      // p2 - s, for those above.
      if (code == 162) r = k < 1 ? 0 : static_cast<double>(k) * f - s + p2;
      // The mean of the counts below k, given that the count is below k. For k below 2 the only
      // possible count is 0, so the answer is 0.
      if (code == 163) r = k < 2 ? 0 : s / f;
      // The mean of the counts above k, given that the count is above k. With mean 1 and k = 0 it
      // is 1/0.6321 = 1.582.
      if (code == 164) r = (p2 - s) / (1 - f);
      return 0;
    }
    default:
      return kNotThisFamily;
  }
}

int NumberFunction(const CalcArgumentListRecord& args, int code, double p1, double p2, double p3,
                   double& r) {
  // The families need identical signatures to stand in one list, which is why some take parameters
  // they do not use. No code is handled by two of them, so their order does not affect the result.
  for (const auto family : {ElementaryFunction, NormalFunction, GammaBetaFunction,
                            ContinuousDistribution, RandomFunction, DiscreteDistribution}) {
    const int status = family(args, code, p1, p2, p3, r);
    if (status != kNotThisFamily) return status;
  }
  return SampleFunction(args, code, p1, p2, p3, r);
}

}  // namespace

// A negative code is a subscript and skips the rules below; for the others the argument count is
// tested first, then the values, then the degrees of freedom. The result is preset to 0, and the
// first failed check ends the call with status 1.
void EvaluateCalcFunction(const CalcArgumentListRecord& a, int code, double& result, int& status) {
  status = 0;
  result = 0;
  const double p1 = a.count >= 1 ? a.value[1] : 0;
  const double p2 = a.count >= 2 ? a.value[2] : 0;
  // An omitted third argument becomes 1, not 0, since the normal functions divide by it as the
  // standard deviation.
  const double p3 = a.count >= 3 ? a.value[3] : 1;
  int err = 0;
  if (code < 0) {
    if (code >= -899) {
      const int row = static_cast<int>(p1);
      // The row is checked against the whole data area, not the current sample, so observations
      // outside the sample can be read too.
      if (row < 1 || row > DataAreaShape.RowCount) {
        ReportErrorText(470, "Bad observation for CALC function <1 or too big.", err);
        status = 1;
        return;
      }
      // Code -5 stands for the variable in slot 5, whose cell is fetched with column 4, the same
      // shift by one as in SummaryVariable.
      result = FetchDataCell(row, -code - 1);
      // Reading a subscripted variable also changes this shared row position.
      DataAreaShape.CurrentRow = row - 1;
      return;
    }
    const int slot = -900 - code;
    const int rows = MatrixTable.rows[At(slot)], cols = MatrixTable.columns[At(slot)];
    const auto i = static_cast<long>(p1), j = static_cast<long>(p2);
    long element = 0;
    // A single subscript counts the elements along the rows. In a 2 x 3 matrix, element (2,1) is
    // (2 - 1) * 3 + 1 = 4, so the subscripts 4 and (2,1) name the same one. If element stays 0,
    // the subscript is out of range.
    if (a.count == 1 && i >= 1 && i <= static_cast<long>(rows) * cols) element = i;
    if (a.count >= 2 && i >= 1 && i <= rows && j >= 1 && j <= cols) element = (i - 1) * cols + j;
    if (element == 0) {
      ReportError(67, err);
      status = 1;
      return;
    }
    result = GetMatrixWorkElement(MatrixTable.start[At(slot)] + static_cast<int>(element) - 1);
    return;
  }
  const int rule = CalcParameterRules[At(code)];
  if (rule >= 0) {
    if (a.count < rule / 1000) {
      ReportError(125, err);
      status = 1;
      return;
    }
    // Takes the rule apart by its digits: 3411 asks for three arguments, the first passing check 4
    // (strictly between 0 and 1) and the other two check 1 (positive).
    const int checks[3] = {rule / 100 % 10, rule / 10 % 10, rule % 10};
    // Only arguments that were given are checked, so a rule may also cover an optional one.
    for (int k = 0; k < 3 && k < a.count; ++k) {
      if (checks[k] == 0) continue;
      if (!PassesCheck(checks[k], a.value[At(k + 1)], code)) {
        ParameterFailure(code, k + 1, kCheckWords[checks[k] - 1]);
        status = 1;
        return;
      }
    }
  }
  // Integer degrees of freedom of FDS, TDS, CHI, TTB, CTB and FTB.
  if (code == 19 || code == 20 || code == 21 || code == 31 || code == 32 || code == 33) {
    for (int k = 2; k <= ((code == 19 || code == 33) ? 3 : 2); ++k) {
      // An omitted value counts as 0 and so fails the test d < 1. The upper limit of 1e8 keeps the
      // later conversion to int within range.
      const double d = k <= a.count ? a.value[At(k)] : 0;
      if (!IsInteger(d) || d < 1 || d > 1e8) {
        ReportError(232, err);
        char word[16];
        std::snprintf(word, sizeof word, "%8.2f", d);
        ParameterFailure(code, k - 1, word);
        status = 1;
        return;
      }
    }
  }
  status = NumberFunction(a, code, p1, p2, p3, result);
}

}  // namespace tbk
