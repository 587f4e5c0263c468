// The CALC test functions: t tests of means (one sample, paired, two samples, by a dummy),
// the test of two proportions, the tests from summary statistics (EQM, EQP, EQV), Hotelling's
// T squared, the Kolmogorov-Smirnov test of normality, the point-biserial correlation and the
// Kodde-Palm critical values. Each prints its report and returns its statistic.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/matrixcalc/calc_library.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/kodde_palm.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/transform/for_subsample.h"
#include "fsrc/transform/variable_classes.h"

namespace tbk::calclib {
namespace {

// Given whenever a sample has two observations or fewer.
constexpr const char* kTooSmall = "A sample is too small to carry out the test of equality";
constexpr const char* kNoVariance = "A variable given for TST function has no variance.";

// Makes the string exactly n characters: a short one is filled with blanks and a long one is cut,
// which keeps the report columns aligned.
std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}
std::string Dashes(int n) {
  return std::string(static_cast<std::size_t>(n), '-');
}
std::string VariableName(int slot) {
  return Pad(std::string(VariableNameTable[At(slot)].trimmed()), 8);
}

// Upper tail of F with n and d degrees of freedom. The t tests pass t squared with n = 1, which
// gives the two-sided P value of t; the large sample tests pass a chi squared with d = 1000, where
// F(1, d) is close to chi squared[1].
double FTail(double x, int n, int d) {
  double p = 0;
  FTailProbability(x, n, d, p);
  return p;
}

long Nint(double v) {
  return v >= 0 ? static_cast<long>(v + 0.5) : static_cast<long>(v - 0.5);
}

// Values within 1e-4 of 0 or 1 count as 0 or 1, so 0.00005 passes and 0.01 does not. An empty
// sample is not binary.
bool IsBinary(const std::vector<double>& x) {
  for (double v : x)
    if (std::fabs(v) > 1e-4 && std::fabs(v - 1) > 1e-4) return false;
  return !x.empty();
}

// Summary of one sample. The variance has divisor n - 1 and stays 0 below two observations; the
// tests check n and var before dividing by them.
struct Group {
  std::string label;
  double n = 0, mean = 0, var = 0;
};

// One pass collects the sum and the sum of squares. For {1, 2, 3} these are 6 and 14, so the mean
// is 2 and the variance (14 - 3 * 4) / 2 = 1.
Group Summarise(const std::string& label, const std::vector<double>& x) {
  Group g;
  g.label = label;
  g.n = static_cast<double>(x.size());
  double s = 0, s2 = 0;
  for (double v : x) {
    s += v;
    s2 += v * v;
  }
  if (g.n > 0) g.mean = s / g.n;
  if (g.n > 1) g.var = (s2 - g.n * g.mean * g.mean) / (g.n - 1);
  return g;
}

// A sample of a test: a variable over the sample, or a matrix's elements.
struct Item {
  int kind = 0;  // 1 variable, 2 namelist, 3 matrix, 4 scalar
  int slot = 0;
  // Set for a scalar only; slot is used by the other three kinds, and binary is worked out for
  // variables only.
  double value = 0;
  bool binary = false;
};

// Reads the elements one after another from the matrix's start. Missing values are dropped, so the
// result can be shorter than rows times columns and its positions no longer name matrix cells.
std::vector<double> MatrixElements(int slot) {
  std::vector<double> x;
  const int n = MatrixTable.rows[At(slot)] * MatrixTable.columns[At(slot)];
  for (int k = 0; k < n; ++k) {
    const double v = GetMatrixWorkElement(MatrixTable.start[At(slot)] + k);
    if (!IsMissingValue(v)) x.push_back(v);
  }
  return x;
}

// Sorts argument i by its kind number: 0 or 1000 is a scalar, 1 to 900 a variable, other numbers
// above 900 a matrix with slot kind - 900, and a negative number a namelist with slot -kind. False
// means that the argument was not given.
bool Classify(const CalcArgumentListRecord& args, int i, Item& it) {
  if (i > args.count) return false;
  const int kind = args.kind[At(i)];
  // 1000 has to be caught here, before the test for kinds above 900 would take it for matrix slot
  // 100.
  if (kind == 0 || kind == 1000) {
    it.kind = 4;
    it.value = args.value[At(i)];
  } else if (kind >= 1 && kind <= 900) {
    it.kind = 1;
    it.slot = kind;
    // This reads the variable's values over the sample; TTest later uses the flag to choose
    // between tests.
    it.binary = IsBinary(SampleValues(kind));
  } else if (kind > 900) {
    it.kind = 3;
    it.slot = kind - 900;
  } else {
    it.kind = 2;
    it.slot = -kind;
  }
  return true;
}

void WriteStatisticLine(double stat, double p) {
  WriteOutputFormat("('Test statistic = ',F8.3,6X,'P value = ',F10.5)", {stat, p});
}

// One sample or paired: t and its report.
int OneSampleTest(const Group& g, double m0, bool paired, const std::string& title_a,
                  const std::string& title_b, double& t) {
  // The checks come before any output, so a refused test leaves no partial report. A positive
  // variance is needed because the standard error divides the statistic.
  if (g.n <= 2) return Fail(472, kTooSmall);
  if (g.var <= 0) return Fail(472, kNoVariance);
  const double se = std::sqrt(g.var / g.n);
  t = (g.mean - m0) / se;
  const int df = static_cast<int>(g.n) - 1;
  // The square of t with df degrees of freedom follows F(1, df), so the upper F tail covers both
  // signs of t.
  const double p = FTail(t * t, 1, df);
  double c = 1.96;
  // Up to 1000 degrees of freedom the critical value is the root of the 95% point of F(1, df),
  // about 2.228 for df = 10; beyond that the normal value 1.96 is close enough.
  if (df <= 1000) {
    double f = 0;
    InverseCdfBySearch(1, df, 3, f, 0.95);
    c = std::sqrt(f);
  }
  WriteOutputLine(Dashes(59));
  if (paired)
    WriteOutputFormat("('Paired sample t test of mean of ',A8,' - ',A8,' =  zero')",
                      {title_a, title_b});
  else
    WriteOutputFormat("('One sample t test of mean of ',A8,' = ',F19.5)", {title_a, m0});
  WriteOutputLine(Dashes(59));
  WriteOutputLine("Sample               Mean     Std. Dev.  Std. Error  Sample");
  WriteOutputFormat("(A12,3F13.5,I8)", {g.label, g.mean, std::sqrt(g.var), se, df + 1});
  WriteOutputLine(paired ? "95% Confidence interval for the mean of the difference"
                         : "95% Confidence interval for population mean");
  // The interval is centred on the sample mean, not on the difference from m0; the hypothesis is
  // rejected at 5% when m0 lies outside it.
  WriteOutputFormat("(14X,F11.5,' to ',F11.5)", {g.mean - c * se, g.mean + c * se});
  WriteStatisticLine(t, p);
  WriteOutputFormat("('Degrees of freedom ',I6,3X,'Critical value =',F7.4)", {df, c});
  return 0;
}

// The table of the two-group tests: each group's mean, standard deviation, standard error and
// size, then their difference with its standard error.
void WriteTwoGroupTable(const Group& g1, const Group& g2, const std::string& title,
                        double difference, double se) {
  WriteOutputLine(Dashes(59));
  WriteOutputLine("Two sample test of equality of means with unequal variances");
  WriteOutputLine(Dashes(59));
  WriteOutputLine(title);
  WriteOutputLine("Group                Mean     Std. Dev.  Std. Error  Sample");
  // The rows divide by each group's n, which the callers have already required to be above 2. The
  // standard error of the difference comes in as an argument because each test has its own formula
  // for it.
  for (const Group* g : {&g1, &g2})
    WriteOutputFormat("(A12,3F13.5,I8)", {g->label, g->mean, std::sqrt(g->var),
                                          std::sqrt(g->var / g->n), static_cast<int>(g->n)});
  WriteOutputFormat("('Difference',F15.5,13X,F13.5,I8)",
                    {difference, se, static_cast<int>(g1.n + g2.n)});
}

// Two independent samples (or groups by a dummy): Welch's t with Satterthwaite's df.
int TwoSampleTest(const Group& g1, const Group& g2, const std::string& title, double& t) {
  if (g1.n <= 2 || g2.n <= 2) return Fail(472, kTooSmall);
  if (g1.var <= 0 || g2.var <= 0) return Fail(472, kNoVariance);
  // The squared standard errors of the two means; the variances are not pooled.
  const double a1 = g1.var / g1.n, a2 = g2.var / g2.n;
  t = (g1.mean - g2.mean) / std::sqrt(a1 + a2);
  // The fraction is cut to a whole number. With both variances 4 and sizes 10 and 20, a1 = 0.4 and
  // a2 = 0.2, so 0.36 / (0.16 / 9 + 0.04 / 19) = 18.1 gives 18.
  const auto df =
      static_cast<int>((a1 + a2) * (a1 + a2) / (a1 * a1 / (g1.n - 1) + a2 * a2 / (g2.n - 1)));
  const double p = FTail(t * t, 1, std::max(df, 1));
  WriteTwoGroupTable(g1, g2, title, g1.mean - g2.mean, std::sqrt(a1 + a2));
  WriteStatisticLine(t, p);
  WriteOutputFormat("('Degrees of freedom (Satterthwaite)',5X,'= ',I10)", {df});
  return 0;
}

// Two proportions: the chi squared of equal proportions with the pooled p.
int ProportionsTest(const Group& g1, const Group& g2, const std::string& title, double& chi) {
  if (g1.n <= 2 || g2.n <= 2) return Fail(472, kTooSmall);
  const double p1 = g1.mean, p2 = g2.mean;
  // Under the hypothesis both groups share one proportion, so it is estimated from all
  // observations. With 0.5 and 0.3 from 100 each, p = 0.4, denom = 0.02 * 0.24 = 0.0048 and chi =
  // 0.04 / 0.0048 = 8.33.
  const double p = (g1.n * p1 + g2.n * p2) / (g1.n + g2.n);
  const double denom = (1 / g1.n + 1 / g2.n) * p * (1 - p);
  // This is reached when the pooled proportion is 0 or 1, that is, when every observation is the
  // same.
  if (denom <= 0) return Fail(472, kNoVariance);
  chi = (p1 - p2) * (p1 - p2) / denom;
  // The interval does not assume equal proportions, so its standard error keeps the two apart,
  // unlike the one inside chi.
  const double se = std::sqrt(p1 * (1 - p1) / g1.n + p2 * (1 - p2) / g2.n);
  WriteTwoGroupTable(g1, g2, title, p1 - p2, se);
  WriteStatisticLine(chi, FTail(chi, 1, 1000));
  WriteOutputLine("Test of proportions uses large sample chi squared[1]");
  WriteOutputLine("Confidence interval for difference based on standard normal");
  WriteOutputFormat("(14X,F11.5,' to ',F11.5)", {p1 - p2 - 1.96 * se, p1 - p2 + 1.96 * se});
  return 0;
}

// The values of z1 where the dummy z2 is 0 and where it is 1.
void SplitByDummy(int v, int d, std::vector<double>& x0, std::vector<double>& x1) {
  WalkSample(CurrentSampleLength(), [&](int) {
    // Returning from the lambda only skips this row; the walk goes on.
    if (IsOutsideForSubsample() != 0) return;
    const double a = CurrentObservation[At(v)], b = CurrentObservation[At(d)];
    // A row counts only when both the value and the dummy are present. Any dummy value beyond 1e-4
    // of 0 goes to the second group, so the caller must have made sure that the dummy is binary.
    if (IsMissingValue(a) || IsMissingValue(b)) return;
    (std::fabs(b) <= 1e-4 ? x0 : x1).push_back(a);
  });
}

// The pair (v, w) of variables as two independent samples: the proportions test when both
// are binary, else the two-sample t test.
int VariablePair(int v, int w, double& stat) {
  // What comes back in stat depends on the branch: the proportions test leaves a chi squared,
  // already a square, while the means test leaves a signed t. Callers that report a squared
  // statistic must therefore square only the second.
  const std::vector<double> x = SampleValues(v), y = SampleValues(w);
  const std::string a = VariableName(v), b = VariableName(w);
  if (IsBinary(x) && IsBinary(y)) {
    const int st =
        ProportionsTest(Summarise(Pad(a, 12), x), Summarise(Pad(b, 12), y),
                        a + " and " + b + "  Test of equal population proportions", stat);
    return st;
  }
  return TwoSampleTest(Summarise(Pad(a, 12), x), Summarise(Pad(b, 12), y),
                       a + " and " + b + "  Test of equal means", stat);
}

// Members are stored from index 1. The constant in slot 1 has no variance: it would fail a t test
// and make Hotelling's covariance matrix singular.
std::vector<int> ListMembers(int nl) {
  std::vector<int> m;
  for (int k = 1; k <= NamelistTable.size[At(nl)]; ++k) {
    const int v = NamelistTable.member[At(nl)][static_cast<std::size_t>(k)];
    if (v != 1) m.push_back(v);  // ONE is left out
  }
  return m;
}

// Rejects bad combinations first, then dispatches by the kinds of the two items: lists, matrices,
// a variable against a scalar, paired variables, groups by a dummy, and last two separate
// variables. The value returned is t squared, or the chi squared when two binary variables are
// compared.
int TTest(const CalcArgumentListRecord& args, bool paired, double& r) {
  Item z1, z2;
  if (!Classify(args, 1, z1)) return Fail(451, "Invalid 1st parameter given in Tst(item1,item2)");
  if (!Classify(args, 2, z2)) return Fail(451, "Invalid 2nd parameter given in Tst(item1,item2)");
  if (z1.kind == 4) return Fail(451, "1st item in Tst(z1,z2) may not be a scalar value");
  if (paired && (z1.kind != 1 || z2.kind != 1))
    return Fail(451, "Tsd(z1,z2) requires two variables in list.");
  if (z2.kind == 2 && z1.kind != 2)
    return Fail(451, "If 2nd item in Tst(Z1,Z2) is a list, 1st must be also");
  if ((z1.kind == 3) != (z2.kind == 3))
    return Fail(451, "Tst(Matrix,Matrix), both parameters must be matrices.");
  if (z2.kind == 4 && z1.kind != 1) return Fail(451, "Tst(z1,scalar), z1 must be a variable.");
  double stat = 0;
  int st = 0;
  if (z1.kind == 2) {
    const std::vector<int> a = ListMembers(z1.slot), b = ListMembers(z2.slot);
    if (a.size() != b.size())
      return Fail(451, "In Tst(Z1,Z2) both must have same number of variables.");
    // Variables are matched by their place in the lists, and each pair prints its own report. The
    // loop ends at the first failure, and stat keeps only the latest pair.
    for (std::size_t k = 0; k < a.size() && st == 0; ++k) st = VariablePair(a[k], b[k], stat);
    if (st != 0) return st;
    r = stat * stat;
    // The last pair decides the function's value: if both its variables are binary, stat is
    // already a chi squared and must not be squared again.
    if (IsBinary(SampleValues(a.back())) && IsBinary(SampleValues(b.back()))) r = stat;
    return 0;
  }
  if (z1.kind == 3) {
    const std::string a = Pad(std::string(MatrixTable.name[At(z1.slot)].trimmed()), 8);
    const std::string b = Pad(std::string(MatrixTable.name[At(z2.slot)].trimmed()), 8);
    // Matrices go straight to the means test, even when their elements are all 0 or 1.
    st = TwoSampleTest(Summarise(Pad(a, 12), MatrixElements(z1.slot)),
                       Summarise(Pad(b, 12), MatrixElements(z2.slot)),
                       a + " and " + b + "  Test of equal means", stat);
    r = stat * stat;
    return st;
  }
  const std::string a = VariableName(z1.slot);
  if (z2.kind == 4) {
    st = OneSampleTest(Summarise(Pad(a, 12), SampleValues(z1.slot)), z2.value, false, a, "", stat);
    r = stat * stat;
    return st;
  }
  const std::string b = VariableName(z2.slot);
  if (paired) {
    // The differences are taken row by row, so a row counts only if both variables are present,
    // and the test becomes a one sample test of mean zero.
    std::vector<double> d;
    WalkSample(CurrentSampleLength(), [&](int) {
      if (IsOutsideForSubsample() != 0) return;
      const double x = CurrentObservation[At(z1.slot)], y = CurrentObservation[At(z2.slot)];
      if (!IsMissingValue(x) && !IsMissingValue(y)) d.push_back(x - y);
    });
    st = OneSampleTest(Summarise("Difference  ", d), 0, true, a, b, stat);
    r = stat * stat;
    return st;
  }
  // The order of the arguments matters: only a binary second item with a non-binary first one
  // splits the first into groups. Two binary variables, or a binary first item alone, go on to
  // VariablePair as two samples.
  if (!z1.binary && z2.binary) {
    std::vector<double> x0, x1;
    SplitByDummy(z1.slot, z2.slot, x0, x1);
    st = TwoSampleTest(Summarise(b + " = 0", x0), Summarise(b + " = 1", x1),
                       a + "  Test of equal means in two groups by " + b, stat);
    r = stat * stat;
    return st;
  }
  st = VariablePair(z1.slot, z2.slot, stat);
  // The same rule as for lists: the proportions statistic is already squared, the t is not.
  r = (z1.binary && z2.binary) ? stat : stat * stat;
  return st;
}

// The format has room for 11 characters, the length of "proportions"; a longer word would not fit.
void SummaryHeader(const char* what) {
  WriteOutputLine(Dashes(58));
  WriteOutputFormat("('Two independent sample test of equality of ',A11)", {std::string(what)});
  WriteOutputLine(Dashes(58));
}

// Arguments are the two means, the two sample sizes, then the two variances (not standard
// deviations). The formulas are those of TwoSampleTest, but the value returned is t itself with
// its sign, and only the P value uses its square.
int EqualMeans(const CalcArgumentListRecord& a, double& r) {
  if (!HasArguments(a, 6)) return 1;
  const double m1 = a.value[1], m2 = a.value[2], v1 = a.value[5], v2 = a.value[6];
  const long n1 = Nint(a.value[3]), n2 = Nint(a.value[4]);
  if (n1 <= 2 || n2 <= 2) return Fail(472, kTooSmall);
  if (v1 <= 0 || v2 <= 0) return Fail(472, kNoVariance);
  const double a1 = v1 / static_cast<double>(n1), a2 = v2 / static_cast<double>(n2);
  r = (m1 - m2) / std::sqrt(a1 + a2);
  const auto df = static_cast<int>(
      (a1 + a2) * (a1 + a2) /
      (a1 * a1 / static_cast<double>(n1 - 1) + a2 * a2 / static_cast<double>(n2 - 1)));
  SummaryHeader("means");
  WriteOutputLine("                Mean     Standard   Sample     Standard");
  WriteOutputLine("                        Deviation    Size    Error of Mean");
  WriteOutputLine(Dashes(58));
  WriteOutputFormat("('Group ',A1,2F13.5,I9,F16.5)",
                    {std::string("X"), m1, std::sqrt(v1), static_cast<int>(n1), std::sqrt(a1)});
  WriteOutputFormat("('Group ',A1,2F13.5,I9,F16.5)",
                    {std::string("Y"), m2, std::sqrt(v2), static_cast<int>(n2), std::sqrt(a2)});
  WriteOutputLine(Dashes(58));
  WriteOutputFormat("('T statistic',10X,F12.5)", {r});
  WriteOutputFormat("('Degrees of freedom',I15,'  (Satterthwaite approx.)')", {df});
  WriteOutputFormat("('P-value',19X,F7.4)", {FTail(r * r, 1, std::max(df, 1))});
  return 0;
}

// Arguments are the two proportions and then the two sample sizes. The chi squared of
// ProportionsTest is formed from them, and the value returned is its root with the sign of p1 -
// p2: 0.5 and 0.3 from 100 each give 2.887, and swapping them gives -2.887.
int EqualProportions(const CalcArgumentListRecord& a, double& r) {
  if (!HasArguments(a, 4)) return 1;
  const double p1 = a.value[1], p2 = a.value[2];
  const long n1 = Nint(a.value[3]), n2 = Nint(a.value[4]);
  if (n1 <= 2 || n2 <= 2) return Fail(472, kTooSmall);
  const double N1 = static_cast<double>(n1), N2 = static_cast<double>(n2);
  const double p = (N1 * p1 + N2 * p2) / (N1 + N2);
  const double denom = (1 / N1 + 1 / N2) * p * (1 - p);
  // Pooled proportions of 0 or 1 end here, before the division.
  if (denom <= 0) return Fail(472, kNoVariance);
  const double chi = (p1 - p2) * (p1 - p2) / denom;
  r = (p1 >= p2 ? 1 : -1) * std::sqrt(chi);
  SummaryHeader("proportions");
  WriteOutputLine("             Proportion    Sample");
  WriteOutputLine("                             Size");
  WriteOutputFormat("('Group ',A1,F16.4,I10)", {std::string("X"), p1, static_cast<int>(n1)});
  WriteOutputFormat("('Group ',A1,F16.4,I10)", {std::string("Y"), p2, static_cast<int>(n2)});
  WriteOutputFormat("('Z statistic   ',F19.6,'  (Normal approximation)')", {r});
  WriteOutputFormat("('P-value',19X,F7.4)", {FTail(chi, 1, 1000)});
  return 0;
}

// Arguments are the two variances and then the two sample sizes. The P value is the upper tail of
// F only.
int EqualVariances(const CalcArgumentListRecord& a, double& r) {
  if (!HasArguments(a, 4)) return 1;
  double v1 = a.value[1], v2 = a.value[2];
  long n1 = Nint(a.value[3]), n2 = Nint(a.value[4]);
  if (n1 <= 2 || n2 <= 2) return Fail(472, kTooSmall);
  if (v1 <= 0 || v2 <= 0) return Fail(472, kNoVariance);
  // Puts the larger variance on top so that F is at least 1. The sizes must move with the
  // variances: 2 from 10 and 6 from 15 observations give F = 3 with 14 and 9 degrees of freedom.
  if (v2 > v1) {
    std::swap(v1, v2);
    std::swap(n1, n2);
  }
  r = v1 / v2;
  const int d1 = static_cast<int>(n1 - 1), d2 = static_cast<int>(n2 - 1);
  SummaryHeader("variances");
  WriteOutputFormat("(41X,'Sample    Degrees')", {});
  WriteOutputLine("Group                       Variance      Size     Freedom");
  WriteOutputFormat("(A21,F15.5,I10,I12)",
                    {std::string("Numerator    (larger)"), v1, static_cast<int>(n1), d1});
  WriteOutputFormat("(A21,F15.5,I10,I12)",
                    {std::string("Denominator (smaller)"), v2, static_cast<int>(n2), d2});
  WriteOutputFormat("(A11,F25.6)", {std::string("F statistic"), r});
  WriteOutputFormat("(A11,F25.6)", {std::string("P-value    "), FTail(r, d1, d2)});
  return 0;
}

// Compares K means either between two lists or between the two groups of a dummy. Both forms are
// brought to the same sums per group, after which one path computes the pooled covariance, T
// squared, F and the report. It returns T squared.
int Hotelling(const CalcArgumentListRecord& a, double& r) {
  if (a.kind[1] >= 0) return Fail(451, "HT2(X,v) requires a namelist and a dummy variable");
  const int nl1 = -a.kind[1];
  const std::vector<int> x = ListMembers(nl1);
  const auto K = static_cast<int>(x.size());
  std::vector<int> z;  // the second list, or empty for a dummy
  // Tells the two forms apart from here on: nonzero means groups by that variable, zero means that
  // z holds the second list.
  int dummy = 0;
  if (a.kind[2] < 0) {
    z = ListMembers(-a.kind[2]);
    if (z.size() != x.size())
      return Fail(451, "Z1 and Z2 in Ht2(.) must have same number of vars.");
  } else if (a.kind[2] >= 1 && a.kind[2] <= 900) {
    dummy = a.kind[2];
  } else {
    return Fail(451, "HT2(X,v). v must be a namelist or a variable.");
  }
  // A list holding nothing but the constant comes out of ListMembers empty.
  if (K == 0) return Fail(451, "HT2(X,v) requires a namelist and a dummy variable");
  if (dummy != 0) {
    bool binary = true;
    // A first pass only to learn whether the variable is a dummy; the form has to be settled
    // before the sums are taken.
    WalkSample(CurrentSampleLength(), [&](int) {
      if (IsOutsideForSubsample() != 0) return;
      const double v = CurrentObservation[At(dummy)];
      if (!IsMissingValue(v) && std::fabs(v) > 1e-4 && std::fabs(v - 1) > 1e-4) binary = false;
    });
    if (!binary) {
      if (K > 1) return Fail(451, "Cannot compare K means to 1 mean in Ht2(X,v)");
      z = {dummy};  // one variable: the means of X and v compared as two variables
      dummy = 0;
    }
  }
  // Sums and cross products per group over the rows where every variable used is valid.
  const auto k2 = static_cast<std::size_t>(K);
  // Index 0 is the first list or the rows with dummy 0, index 1 the second list or the rows with
  // dummy 1. The cross products are full K by K arrays stored by rows.
  std::vector<double> sum[2] = {std::vector<double>(k2), std::vector<double>(k2)};
  std::vector<double> cross[2] = {std::vector<double>(k2 * k2), std::vector<double>(k2 * k2)};
  double n[2] = {0, 0};
  auto add = [&](int g, const std::vector<double>& v) {
    n[g] += 1;
    for (std::size_t i = 0; i < k2; ++i) {
      sum[g][i] += v[i];
      for (std::size_t j = 0; j < k2; ++j) cross[g][i * k2 + j] += v[i] * v[j];
    }
  };
  // One missing value among the variables used drops the whole row from every sum, so all means
  // and cross products of a group rest on the same n.
  WalkSample(CurrentSampleLength(), [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    std::vector<double> v1(k2), v2(k2);
    for (std::size_t i = 0; i < k2; ++i) {
      v1[i] = CurrentObservation[At(x[i])];
      if (IsMissingValue(v1[i])) return;
      if (!z.empty()) {
        v2[i] = CurrentObservation[At(z[i])];
        if (IsMissingValue(v2[i])) return;
      }
    }
    if (dummy != 0) {
      const double d = CurrentObservation[At(dummy)];
      if (IsMissingValue(d)) return;
      add(std::fabs(d) <= 1e-4 ? 0 : 1, v1);
    } else {
      // With two lists each valid row adds to both groups, so the two counts are equal, yet the
      // groups are still treated as independent samples.
      add(0, v1);
      add(1, v2);
    }
  });
  if (n[0] < 3 || n[1] < 3) {
    char line[80];
    std::snprintf(line, sizeof line, "Insufficient valid observations for HT2. Nx=%6d Ny=%6d",
                  static_cast<int>(n[0]), static_cast<int>(n[1]));
    return Fail(451, line);
  }
  std::vector<double> mean[2] = {std::vector<double>(k2), std::vector<double>(k2)};
  // S has one extra element because the inversion counts from 1; its element (i, j) is at 1 + i *
  // K + j. W keeps each group's own cross products, which the standard deviations in the report
  // need after S has been overwritten.
  std::vector<double> S(k2 * k2 + 1),
      W[2] = {std::vector<double>(k2 * k2), std::vector<double>(k2 * k2)};
  for (int g = 0; g < 2; ++g)
    for (std::size_t i = 0; i < k2; ++i) mean[g][i] = sum[g][i] / n[g];
  const double df = n[0] + n[1] - 2;
  for (std::size_t i = 0; i < k2; ++i)
    for (std::size_t j = 0; j < k2; ++j)
      for (int g = 0; g < 2; ++g) {
        // Cross products about the group's means. Their sum over both groups divided by Nx + Ny -
        // 2 is the pooled covariance.
        W[g][i * k2 + j] = cross[g][i * k2 + j] - n[g] * mean[g][i] * mean[g][j];
        S[1 + i * k2 + j] += W[g][i * k2 + j] / df;
      }
  std::vector<double> work(k2 + 1);
  double logdet = 0;
  int status = 0;
  // The inverse replaces S in place, and the quadratic form below reads it from there.
  InvertPackedSymmetricMatrix(logdet, K, S.data(), work.data(), 2, 0, status);
  if (status != 0) return Fail(451, "Covariance matrix for HT2 is singular");
  double q = 0;
  for (std::size_t i = 0; i < k2; ++i)
    for (std::size_t j = 0; j < k2; ++j)
      q += (mean[0][i] - mean[1][i]) * S[1 + i * k2 + j] * (mean[0][j] - mean[1][j]);
  // q is the squared distance between the mean vectors in the metric of the inverse covariance;
  // the factor in front scales it by the sample sizes.
  const double T2 = n[0] * n[1] / (n[0] + n[1]) * q;
  const int d2 = static_cast<int>(n[0] + n[1]) - K - 1;
  // With 10 observations in each group and K = 2, d2 = 17 and df = 18, so T squared = 7.2 gives F
  // = 17 / 36 * 7.2 = 3.4. For K = 1 the factor is 1 and F equals T squared.
  const double F = d2 / (K * df) * T2;
  const double p = FTail(F, K, d2);
  const std::string list = Pad(std::string(NamelistTable.name[At(nl1)].trimmed()), 8);
  // The last case is the single non-binary variable: its argument is no namelist and dummy was set
  // back to 0, so its name comes from z.
  const std::string second = dummy != 0 ? VariableName(dummy)
                             : a.kind[2] < 0
                                 ? Pad(std::string(NamelistTable.name[At(-a.kind[2])].trimmed()), 8)
                                 : VariableName(z[0]);
  WriteOutputLine(Dashes(54));
  WriteOutputFormat("('Hotelling t^2 test of equal means ',A8,A4,A8)",
                    {list, std::string(dummy != 0 ? " by " : " vs "), second});
  WriteOutputFormat(
      "(A8,A2,' Nx = ',I7,6X,A8,A2,' Ny = ',I9)",
      {dummy != 0 ? second : list, std::string(dummy != 0 ? "=0" : "  "), static_cast<int>(n[0]),
       second, std::string(dummy != 0 ? "=1" : "  "), static_cast<int>(n[1])});
  WriteOutputFormat("('T squared statistic = ',F10.4,8X,'K  =',I10)", {T2, K});
  WriteOutputFormat("('F [',I3,',',I6,']',6X,'= ',F10.4,6X,'P value =',F7.4)", {K, d2, F, p});
  // With one variable F has 1 numerator degree of freedom, so its root is the absolute value of
  // the ordinary pooled t, and the P value is the same.
  if (K == 1)
    WriteOutputFormat("('t [',I6,'] = sqr(F) = ',F10.4,6X,'P value =',F7.4)",
                      {d2, std::sqrt(F), p});
  WriteOutputLine("                Mean         Std.Dev.        Std.Error");
  for (std::size_t i = 0; i < k2; ++i) {
    WriteOutputFormat("(A8,46('-'))", {VariableName(x[i])});
    for (int g = 0; g < 2; ++g) {
      // The diagonal of W is the group's sum of squared deviations, so each printed deviation is
      // the group's own and not the pooled one.
      const double sd = std::sqrt(W[g][i * k2 + i] / (n[g] - 1));
      const std::string name = dummy != 0 ? VariableName(x[i]) : VariableName(g == 0 ? x[i] : z[i]);
      const std::string tag = dummy != 0 ? (g == 0 ? " = 0" : " = 1") : "    ";
      WriteOutputFormat("(A8,A4,F11.5,3X,F11.5,6X,F11.5)",
                        {name, tag, mean[g][i], sd, sd / std::sqrt(n[g])});
    }
  }
  WriteOutputLine(Dashes(54));
  WriteOutputLine("Variances and covariances are assumed to be equal");
  WriteOutputLine("DF = [K,Nx+Ny-K-1]. F = {(Nx+Ny-K-1)/[K(Nx+Ny-2)]}*T^2");
  WriteOutputLine(Dashes(54));
  r = T2;
  return 0;
}

// Takes a variable and, optionally, the mean and standard deviation of the normal to test against.
// Returns the largest distance between the sample's distribution function and that normal.
int KolmogorovSmirnov(const CalcArgumentListRecord& args, double& r) {
  const int v = VariableOfArgument(args, 1);
  if (v <= 0) return Fail(472, "No variation in variable for K-S test.");
  const int N = SampleSize();
  if (N < 20 || N > 50000) return Fail(472, "Sample must be in [20,50000] for K-S test");
  std::vector<double> x = SampleValues(v, true);
  // From here on n is the number of values actually returned, which need not be the N checked
  // above.
  const double n = static_cast<double>(x.size());
  double m = 0, s = 0;
  // Fewer than three arguments leave the normal's parameters to be estimated from the sample.
  if (args.count >= 3) {
    m = args.value[2];
    s = args.value[3];
    if (s <= 0) return Fail(472, "Positive sigma required for K-S test.");
  } else {
    double s1 = 0, s2 = 0;
    for (double y : x) {
      s1 += y;
      s2 += y * y;
    }
    m = s1 / n;
    // For nearly constant data rounding can make the difference slightly negative; the absolute
    // value keeps the root defined.
    s = std::sqrt(std::fabs(s2 - n * m * m) / (n - 1));
    if (s == 0) return Fail(472, "No variation in variable for K-S test.");
  }
  // The loop below uses a value's position as its rank, so the values must be in ascending order.
  std::sort(x.begin(), x.end());
  double D = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double F = NormalCdf((x[i] - m) / s);
    const double k = static_cast<double>(i);
    // The sample's distribution function jumps at each value from k/n to (k+1)/n, and the largest
    // gap can lie on either side of the jump. With n = 20, k = 4 and F = 0.31 the gaps are 0.31 -
    // 0.20 = 0.11 and 0.25 - 0.31 = -0.06.
    D = std::max({D, F - k / n, (k + 1) / n - F});
  }
  const auto Ni = static_cast<int>(n);
  double c95 = 0, c99 = 0;
  // Critical values are interpolated linearly between n = 20, 25, 30 and 35, and neighbouring
  // pieces agree at 25 and 30. For n = 23 the 95% value is 0.294 - 0.0048 * 3 = 0.2796. Above 35
  // the large sample form applies, 0.136 for n = 100.
  if (Ni <= 20) {
    c95 = 0.294;
    c99 = 0.356;
  } else if (Ni <= 25) {
    c95 = 0.294 - 0.0048 * (Ni - 20);
    c99 = 0.356 - 0.0072 * (Ni - 20);
  } else if (Ni <= 30) {
    c95 = 0.27 - 0.006 * (Ni - 25);
    c99 = 0.32 - 0.006 * (Ni - 25);
  } else if (Ni <= 35) {
    c95 = 0.24 - 0.002 * (Ni - 30);
    c99 = 0.29 - 0.004 * (Ni - 30);
  } else {
    c95 = 1.36 / std::sqrt(n);
    c99 = 1.63 / std::sqrt(n);
  }
  WriteOutputLine(Dashes(38));
  WriteOutputFormat("('Kolmogorov-Smirnov test of F(',A8,')')", {VariableName(v)});
  WriteOutputFormat("('vs. Normal[',F11.5,', ',F11.5,'^2]')", {m, s});
  WriteOutputFormat("(A28,F10.7)", {std::string("******* K-S test statistic ="), D});
  WriteOutputFormat("(A28,F10.7)", {std::string("******* 95% critical value ="), c95});
  WriteOutputFormat("(A28,F10.7)", {std::string("******* 99% critical value = "), c99});
  // The verdict follows the 95% value alone; a statistic equal to it does not reject.
  WriteOutputFormat("('Normality hyp. should',A4,' be rejected.')",
                    {std::string(D <= c95 ? " not" : "    ")});
  WriteOutputLine(Dashes(38));
  r = D;
  return 0;
}

int BiserialCorrelation(const CalcArgumentListRecord& args, double& r) {
  const int v = VariableOfArgument(args, 1), d = VariableOfArgument(args, 2);
  if (v <= 0 || d <= 0) return Fail(472, "D variable in BSR(x,d) must be binary.");
  double n = 0, n1 = 0, s = 0, s2 = 0, s1 = 0;
  bool binary = true;
  // One pass gathers everything over the rows where both variables are present. A non-binary value
  // only sets a flag, because a return inside the lambda cannot leave the function.
  WalkSample(CurrentSampleLength(), [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    const double x = CurrentObservation[At(v)], b = CurrentObservation[At(d)];
    if (IsMissingValue(x) || IsMissingValue(b)) return;
    if (std::fabs(b) > 1e-4 && std::fabs(b - 1) > 1e-4) binary = false;
    n += 1;
    s += x;
    s2 += x * x;
    if (b > 0.5) {
      n1 += 1;
      s1 += x;
    }
  });
  if (!binary) return Fail(472, "D variable in BSR(x,d) must be binary.");
  // Both groups need at least one row, or a group mean would divide by zero. An empty sample also
  // stops here, since n1 is then 0.
  if (n1 < 0.5 || n1 > n - 0.5) return Fail(472, "D is always 1 or always 0 in BSR(x,d)");
  const double n0 = n - n1, m1 = s1 / n1, m0 = (s - s1) / n0, xbar = s / n;
  // The divisor is n, not n - 1, to match the factor n1 * n0 / n^2 below; together they make r the
  // ordinary correlation of x with the dummy.
  const double sd = std::sqrt(s2 / n - xbar * xbar);
  // For x = 1, 2, 3, 4 with d = 0, 0, 1, 1 the group means are 3.5 and 1.5 and sd = 1.118, so r =
  // 0.5 * 2 / 1.118 = 0.894. The clamp keeps r short of 1 in size, so 1 - r * r below stays
  // positive.
  r = std::clamp(std::sqrt(n1 * n0 / (n * n)) * (m1 - m0) / sd, -0.999999, 0.999999);
  const double se = std::sqrt(1 - r * r) / std::sqrt(n - 2);
  WriteOutputLine(Dashes(45));
  WriteOutputFormat("('Biserial correlation of ',A8,' and ',A8)",
                    {VariableName(v), VariableName(d)});
  WriteOutputFormat("('Estimated correlation coefficient =',F8.5)", {r});
  WriteOutputFormat("('Estimated standard error for bsr  =',F8.5)", {se});
  WriteOutputFormat("('Estimated 95%conf. interval=(',F6.4,',',F6.4,')')",
                    {r - 1.96 * se, r + 1.96 * se});
  WriteOutputLine(Dashes(45));
  return 0;
}

// POE(x1, x2 [, 1]): the elements of two matrices; a third argument pairs them.
int PoeTest(const CalcArgumentListRecord& a, double& r) {
  // The computation is reached through a hook; when none is set the function reports itself as not
  // available before looking at its arguments.
  if (CalcFunctionHooks.difference_of_distributions == nullptr) return NotAvailable(159);
  std::vector<double> x[2];
  for (int k = 1; k <= 2; ++k) {
    const int kind = a.kind[static_cast<std::size_t>(k)];
    if (kind <= 900) return Fail(751, "POE(x1,x2): x1 and x2 must be matrices.");
    const auto slot = static_cast<std::size_t>(kind - 900);
    const int n = MatrixTable.rows[slot] * MatrixTable.columns[slot];
    // Elements are taken by rows with missing values left in, unlike MatrixElements, so equal
    // positions in the two samples still belong together when they are paired.
    for (int i = 0; i < n; ++i)
      x[k - 1].push_back(GetMatrixWorkElement(MatrixTable.start[slot] + i));
  }
  const bool paired = a.count >= 3;
  if (paired && x[0].size() != x[1].size())
    return Fail(751, "POE(x1,x2,1): paired samples must have the same size.");
  // Running out of memory in the computation becomes an ordinary CALC error instead of ending the
  // command with an exception.
  try {
    r = CalcFunctionHooks.difference_of_distributions(x[0], x[1], paired, CalcListingOn());
  } catch (const std::bad_alloc&) {
    return Fail(751, "Unable to allocate enough memory for POE calculation.");
  }
  return 0;
}

// ADF(variable, type, lags): the checks, then the test of the time-series commands.
int AugmentedDickeyFuller(const CalcArgumentListRecord& a, double& r) {
  constexpr int kAdfError = 808;
  if (a.count != 3) return Fail(kAdfError, "ADF(.) needs 3 settings: Variable,Type,#lags.");
  // Type and lags are cut to whole numbers, not rounded: 2.9 is taken as type 2.
  const int type = static_cast<int>(a.value[2]);
  const int lags = static_cast<int>(a.value[3]);
  if (type < 1 || type > 3)
    return Fail(kAdfError, "ADF, type must = 1 (r.w), 2(drift), or 3(trend).");
  if (lags < 0 || lags > 10)
    return Fail(kAdfError, "Lags for ADF test must be one of 0,1,2,...,10");
  const int v = a.kind[1];
  if (v < 1 || v > 900) return Fail(kAdfError, "ADF(x,type,lags): x must be a variable.");
  if (CalcFunctionHooks.augmented_dickey_fuller == nullptr) return NotAvailable(100);
  // Indexed by the hook's status. Entry 0 is a placeholder because 0 means success, and a status
  // outside 1 to 5 falls back to the general text in entry 1.
  static const char* const kTexts[] = {"",
                                       "Could not compute ADF. See previous diagnostic",
                                       "Unstable equation in lagged differences. Sum is >= 1",
                                       "Perfect fit in ADF regression equation. EstVar[c]=0.",
                                       "Sample has too few observations to carry out test.",
                                       "Moment matrix for ADF (regression) test is singular"};
  const int status = CalcFunctionHooks.augmented_dickey_fuller(v, type, lags, r);
  if (status == 0) return 0;
  return Fail(kAdfError, kTexts[status >= 1 && status <= 5 ? status : 1]);
}

}  // namespace

// Maps the CALC function code to its test. Most tests read their arguments from args; only the
// critical values use p1. The result is 0 on success and -1 for a code that is not handled here,
// so a caller can tell an unknown code from a failed test.
int TestFunction(const CalcArgumentListRecord& args, int code, double p1, double /*p2*/,
                 double /*p3*/, double& r) {
  switch (code) {
    case 103:
      return TTest(args, false, r);
    case 146:
      return TTest(args, true, r);
    case 98:
      return EqualMeans(args, r);
    case 99:
      return EqualProportions(args, r);
    case 106:
      return EqualVariances(args, r);
    case 140:
      return Hotelling(args, r);
    case 109:
      return KolmogorovSmirnov(args, r);
    case 127:
      return BiserialCorrelation(args, r);
    case 124:
    case 125: {
      // The added 0.1 protects against a whole number computed slightly low: 2.9999999 becomes 3
      // instead of 2.
      const auto n = static_cast<int>(p1 + 0.1);
      if (n < 1 || n > 40) {
        ParameterFailure(code, 1, "too big");
        return 1;
      }
      // The tables count from 0, so n = 1 reads element 0 and n = 40 element 39; the range check
      // above keeps the index inside them.
      r = code == 124 ? kKoddePalm1[n - 1] : kKoddePalm5[n - 1];
      return 0;
    }
    case 159:
      return PoeTest(args, r);
    case 100:
      return AugmentedDickeyFuller(args, r);
    default:
      return -1;
  }
}

}  // namespace tbk::calclib
