// FEMLOGIT and the conditional fixed-effects, sequential and semiparametric logit criteria,
// checked against survival::clogit, glm and the kernel likelihood coded in R on simulated
// panels (tests/oracle/discrete/make_femlogit_oracle.R), and the nested multinomial logit's
// tree reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/fixed_effects_logit.h"
#include "fsrc/discrete/logit_criteria.h"
#include "fsrc/discrete/nested_mlogit_tree.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

// Turns an int into an index for the standard containers. The argument must not be negative, since
// a negative value would wrap to a huge index.
std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The file is read at the first call and kept for the rest of the process, so references returned
// by Ref stay valid across tests.
const std::map<std::string, Vec>& Reference() {
  static const auto ref = ReadReference("tests/oracle/discrete/femlogit_reference.txt");
  return ref;
}
// at() throws on an unknown key, so a misspelt name fails the test at once instead of comparing
// against an empty vector.
const Vec& Ref(const std::string& key) {
  return Reference().at(key);
}

// The columns of a fixture by name.
std::map<std::string, Vec> Columns(const std::string& file) {
  std::vector<std::string> names;
  std::vector<Vec> cols;
  ReadCsvColumns(RegressHarness::Fixture(file), names, cols);
  std::map<std::string, Vec> m;
  // If two columns share a name, the later one replaces the earlier.
  for (std::size_t j = 0; j < names.size(); ++j) m[names[j]] = cols[j];
  return m;
}

// VARB arrives as a flat k by k array, so k is the square root of its size and the variances sit
// at i * k + i. Four values give k = 2 and the elements 0 and 3. Rounding guards against a root
// that falls just below the integer.
Vec StandardErrors() {
  const Vec V = RegressHarness::Matrix("VARB");
  const auto k = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  Vec se;
  for (std::size_t i = 0; i < k; ++i) se.push_back(std::sqrt(V[i * k + i]));
  return se;
}

// Enough rows for the 9,000-row panel.
constexpr std::int64_t kPanelCells = std::int64_t{900} * 9100;

// ---------------------------------------------------------------- the command

struct CommandCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
  // only letters, digits or underscores.
  const char* name;
  const char* data;
  const char* command;
  const char* key;  // reference prefix
  // Compared with the scalar NREG after the run.
  int individuals;
  const char* estimator;
};

// The binary command lists ONE and the three-alternative command lists z, neither of which can be
// estimated here; all three cases must therefore end with KREG = 2.
const CommandCase kCommandCases[] = {
    {"Binary", "discrete/fem_binary.csv", "FEMLOGIT;Lhs=y;Rhs=one,x1,x2;Choices=1;Pds=5$", "binary",
     500, "Estimator is Conditional Max Likelihood"},
    {"TwoAlternatives", "discrete/fem_two.csv", "FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=2;Pds=5$", "two",
     500, "Estimator is Conditional Max Likelihood"},
    {"ThreeAlternativesMinimumDistance", "discrete/fem_three.csv",
     "FEMLOGIT;Lhs=y;Rhs=x1,x2,z;Choices=3;Pds=6$", "three", 500,
     "Estimator is Minimum Distance Wtd. Avrg"},
};

class FemlogitCommand : public ::testing::TestWithParam<CommandCase> {};

// The reference values are found by joining the case's prefix to a suffix, so the case "two" reads
// two.b, two.se, two.logl and two.logl0. Estimates are compared as numbers, while the restricted
// log likelihood is looked for in the printed text.
TEST_P(FemlogitCommand, MatchesClogitAndItsCombination) {
  const CommandCase& c = GetParam();
  const std::string key = c.key;
  RegressHarness h(kPanelCells);
  RegressHarness::LoadCsv(c.data);
  h.Run(c.command);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref(key + ".b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(StandardErrors(), Ref(key + ".se"), RelativeOrAbsolute(1e-6), "se");
  // Log-L is the sum of the runs; Log-L(0) is their sum at b = 0.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref(key + ".logl")[0], 1e-6);
  char restricted[80];
  // The reference value goes through the same width and precision as the printed table, so the
  // match requires agreement to five decimals.
  std::snprintf(restricted, sizeof restricted, "Restricted log likelihood  %12.5f",
                Ref(key + ".logl0")[0]);
  EXPECT_TRUE(h.Has(restricted)) << restricted << "\n" << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), c.individuals);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 2.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_TRUE(h.Has(c.estimator)) << h.Dump();
  EXPECT_TRUE(h.Has("Fixed Effects Multinomial Logit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Sample contains    500 individuals.")) << h.Dump();
}

INSTANTIATE_TEST_SUITE_P(Panels, FemlogitCommand, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the printed side of the three-alternative fit: the dropped regressor, the choice summary,
// the headings of the binomial runs and the combined covariance matrix.
TEST(FemlogitCommand, ThreeAlternativesReportTheirSummariesAndDropTheInvariantRegressor) {
  RegressHarness h(kPanelCells);
  RegressHarness::LoadCsv("discrete/fem_three.csv");
  h.Run("FEMLOGIT;Lhs=y;Rhs=x1,x2,z;Choices=3;Pds=6;Describe$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("*Choice invariant variable Z has been dropped from the model.")) << h.Dump();
  EXPECT_TRUE(h.Has("Summary of Observed Choices             Choice02 is the base choice"))
      << h.Dump();
  // Percentages and totals, two alternatives a line; the never/always counts of R.
  const Vec& pct = Ref("three.pct");
  const Vec& total = Ref("three.total");
  char line[200];
  // The widths must repeat the table's layout exactly, because Has looks for the whole line,
  // blanks included.
  std::snprintf(line, sizeof line, "Choice00%13.2f%11d   Choice01%13.2f%11d", pct[0],
                static_cast<int>(total[0]), pct[1], static_cast<int>(total[1]));
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  const Vec& never = Ref("three.never");
  const Vec& always = Ref("three.always");
  // Labels count from 0, so the third and last alternative is Choice02, the base when the command
  // names none. It alone carries "(base)"; the others have six blanks there, and the empty %17s
  // gives the gap between the two counts.
  for (int a = 0; a < 3; ++a) {
    std::snprintf(line, sizeof line, "Choice%02d  %-6s%7d%17s%7d", a, a == 2 ? "(base)" : "",
                  static_cast<int>(never[Z(a)]), "", static_cast<int>(always[Z(a)]));
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  }
  EXPECT_TRUE(h.Has("Panel Data Binomial Logit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Conditioning event = the sum of Choice01")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("VARB"), Ref("three.V"), RelativeToLargest(1e-6), "VARB");
}

TEST(FemlogitCommand, BinaryPanelCountsItsExclusionsAndNamedBase) {
  RegressHarness h(kPanelCells);
  RegressHarness::LoadCsv("discrete/fem_binary.csv");
  h.Run("FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=1;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  char line[120];
  // With Choices=1 there is a single row, Choice00, and its base field stays blank because a
  // binary panel has no base alternative.
  std::snprintf(line, sizeof line, "Choice00  %6s%7d%17s%7d", "",
                static_cast<int>(Ref("binary.never")[0]), "",
                static_cast<int>(Ref("binary.always")[0]));
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  // A named base: the first of two named alternatives. The model is the same (CAR's row
  // against BUS's), and the table names BUS the base.
  RegressHarness::LoadCsv("discrete/fem_two.csv");
  // Base=bus moves the base from the last alternative to the first. Swapping the two reverses both
  // the regressor difference and the outcome, so the likelihood and the coefficients stay those of
  // two.b.
  h.Run("FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=bus,car;Base=bus;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2u);
  ExpectClose(b, Ref("two.b"), RelativeOrAbsolute(1e-6), "B");
  // 32 and 44 are CAR's never and always counts, written out here rather than read from the
  // reference file.
  std::snprintf(line, sizeof line, "%-8s  %-6s%7d%17s%7d", "CAR", "", 32, "", 44);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  EXPECT_TRUE(h.Has("BUS      is the base choice")) << h.Dump();
}

// ;Rst= tying the two coefficients is the fit on their regressors' sum, each coefficient with its
// variance; the fit that follows, on both regressors, keeps no restriction of it.
TEST(FemlogitCommand, TiedCoefficientsAreTheFitOnTheSumOfTheirRegressors) {
  RegressHarness h(kPanelCells);
  RegressHarness::LoadCsv("discrete/fem_binary.csv");
  // The sum must exist before the fit that uses it. With one shared coefficient, bt * x1 + bt * x2
  // = bt * (x1 + x2), so this fit on XSUM supplies the expected values for the tied one.
  h.Run("CREATE;xsum=x1+x2$\nFEMLOGIT;Lhs=y;Rhs=xsum;Choices=1;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Both are taken by value before the next command replaces the matrices.
  const double b = RegressHarness::Matrix("B")[0], v = RegressHarness::Matrix("VARB")[0];
  const double logl = RegressHarness::Scalar("LOGL");
  h.Run("FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=1;Pds=5;Rst=bt,bt$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Vec{b, b}, RelativeOrAbsolute(1e-6), "B");
  // Both coefficients are the same estimate, so each variance and each covariance equals v and all
  // four elements of the matrix agree.
  ExpectClose(RegressHarness::Matrix("VARB"), Vec(4, v), RelativeOrAbsolute(1e-6), "VARB");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  // The same command without ;Rst must return to the two separate estimates; a restriction left
  // over from the run before would show up here.
  h.Run("FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=1;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("binary.b"), RelativeOrAbsolute(1e-6), "B");
}

struct ErrorCase {
  const char* name;
  // Commands run ahead of the one under test. When it is empty, only a line break precedes the
  // command.
  const char* prepare;
  const char* command;
  const char* text;
};

// Each case breaks one rule and keeps the ones tested before it. In NotBinary, 2 * y takes the
// values 0 and 2. In TwoChosen, alt<3 is still 0 or 1, but it marks two of the three alternatives
// in a choice set, so the binary check passes and the one-choice rule fails.
const ErrorCase kErrorCases[] = {
    {"NoPanel", "", "FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=3$", "FEMLOGIT needs ;Pds=T or a panel"},
    {"TooManyChoices", "", "FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=101;Pds=6$",
     "Invalid value given. Not 2-100 ;Choices = 101"},
    {"BadBase", "", "FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=3;Base=7;Pds=6$",
     "Unable to translate ;Base=specification in command."},
    {"NotBinary", "CREATE;y2=2*y$", "FEMLOGIT;Lhs=y2;Rhs=x1,x2;Choices=3;Pds=6$",
     "LHS Data for FEMLOGIT must be binary."},
    {"TwoChosen", "CREATE;y2=(alt<3)$", "FEMLOGIT;Lhs=y2;Rhs=x1,x2;Choices=3;Pds=6$",
     "LHS variable must be 1 for only one alt in choice set"},
    {"RowsDoNotMatch", "", "FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=3;Pds=9$",
     "Number of rows in data do not match NALT and TI) given"},
    {"OnlyInvariant", "", "FEMLOGIT;Lhs=y;Rhs=one,z;Choices=3;Pds=6$",
     "FEMLogit model needs at least one Rhs variable."},
};

class FemlogitErrors : public ::testing::TestWithParam<ErrorCase> {};

// Requires exactly one error, so a failed command must stop at its first fault without a trail of
// further messages, and it must leave EXITCODE at 5.
TEST_P(FemlogitErrors, ReportError801WithItsText) {
  const ErrorCase& c = GetParam();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/fem_small.csv");
  h.Run(std::string(c.prepare) + "\n" + c.command);
  const auto errors = h.Errors();
  ASSERT_EQ(errors.size(), 1u) << h.Dump();
  EXPECT_NE(errors[0].find("801"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(c.text), std::string::npos) << errors[0];
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FemlogitErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- criterion 52 and 53

// A fixture of nalt rows per period and T periods per person as a panel (base: the last, none for
// one).
FixedEffectsLogitPanelRecord AlternativePanel(const std::string& file, int nalt, int T) {
  // Not const, because the lookups by operator[] below need a map they may change.
  auto c = Columns(file);
  FixedEffectsLogitPanelRecord p;
  p.nalt = nalt;
  p.K = 2;
  // The base counts from 1, so nalt names the last alternative and 0 stands for none.
  p.base = nalt > 1 ? nalt : 0;
  const int rows = static_cast<int>(c["y"].size());
  // first counts periods, not rows, and ends with the total as a closing bound. For nalt = 2, T =
  // 5 and 20 rows there are 10 periods and first becomes 0, 5, 10, so person i owns the periods
  // from first[i] up to but not including first[i + 1].
  for (int t = 0; t < rows / nalt; t += T) p.first.push_back(t);
  p.first.push_back(rows / nalt);
  // One flag per period, with every period usable.
  p.complete.assign(Z(rows / nalt), 1);
  p.row.assign(Z(rows), 0);
  for (int r = 0; r < rows; ++r) {
    p.y.push_back(c["y"][Z(r)]);
    // The regressors are stored row by row, so row r has x1 at 2 * r and x2 at 2 * r + 1.
    p.x.push_back(c["x1"][Z(r)]);
    p.x.push_back(c["x2"][Z(r)]);
  }
  return p;
}

double Evaluate(int code, FixedEffectsLogitPanelRecord& p, const Vec& b, Vec* g = nullptr,
                int* err = nullptr) {
  // Element 0 of b is unused and the parameters run from 1, so n is one less than the size. The
  // gradient handed back follows the same layout.
  const int n = static_cast<int>(b.size()) - 1;
  Vec gg(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  // The views only point into gg and H, which must outlive the call. H is working space here and
  // is dropped on return.
  CriterionOutput out{.g = Vec1<double>(gg.data(), n), .H = Vec1<double>(H.data(), n)};
  // Code 52 selects the conditional form; any other code runs the joint form, so callers must pass
  // one of these two.
  if (code == kFixedEffectsLogitCriterionCode)
    ComputeFixedEffectsLogitCriterion({}, Vec1<const double>(b), out, p);
  else
    ComputeJointFixedEffectsMlogitCriterion({}, Vec1<const double>(b), out, p);
  if (g != nullptr) *g = gg;
  if (err != nullptr) *err = out.err;
  return out.F;
}

TEST(FixedEffectsLogitCriterion, ProbabilityOutputAndFixedEffectsEqualEnumerationInR) {
  RegressHarness h;  // the engine's records (missing-value code)
  FixedEffectsLogitPanelRecord p = AlternativePanel("discrete/fem_binary.csv", 1, 5);
  const Vec b = {0.0, Ref("c52.b")[0], Ref("c52.b")[1]};
  // The probability of each person's observed sequence, in every one of its rows.
  p.probability_output = true;
  // The criterion is minimised and returns minus the log likelihood, hence the sign change
  // throughout these tests.
  const double F = Evaluate(kFixedEffectsLogitCriterionCode, p, b);
  EXPECT_NEAR(-F, Ref("c52.logl")[0], 1e-9);
  const Vec& prob = Ref("c52.prob");
  Vec got;
  // Each person fills five rows with the same probability; the middle one, 5 * i + 2, stands for
  // the person.
  for (int i = 0; i < 500; ++i) got.push_back(p.probability[Z(5 * i + 2)]);
  ExpectClose(got, prob, Relative(1e-10), "conditional probability");
  // The fixed effects, with the sentinels of S = 0 and S = T.
  p.probability_output = false;
  p.fixed_effect_mode = true;
  // The returned value is not needed. This pass leaves its results in the record's alpha and
  // alpha_mean and in the matrix ALPHAFE, and all three are checked.
  Evaluate(kFixedEffectsLogitCriterionCode, p, b);
  ExpectClose(p.alpha, Ref("c52.alpha"), Relative(1e-10), "alpha");
  ExpectClose(RegressHarness::Matrix("ALPHAFE"), Ref("c52.alpha"), Relative(1e-10), "ALPHAFE");
  EXPECT_NEAR(p.alpha_mean, Ref("c52.alphamean")[0], 1e-10);
}

TEST(FixedEffectsLogitCriterion, TwoPeriodsEqualALogitOnThePeriodDifference) {
  // Three people of two periods, one outcome each: ln P = ln Lambda((x_chosen - x_other)'b);
  // one person with S = T and one with a single usable period contribute nothing.
  FixedEffectsLogitPanelRecord p;
  p.nalt = 1;
  p.K = 2;
  // Five persons of two periods each. The fourth has outcomes 1, 1, and the fifth loses its second
  // period through the last flag in complete, which leaves one usable period.
  p.first = {0, 2, 4, 6, 8, 10};
  p.y = {1, 0, 0, 1, 0, 1, 1, 1, 1, 0};
  p.x = {0.5, 1.0, -0.2, 0.3, 1.5, -1.0, 0.1, 0.4,  -0.7, 2.0,
         0.2, 0.9, 1.0,  1.0, 0.3, 0.3,  0.8, -0.4, 0.6,  0.1};
  p.complete = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  p.row.assign(10, 0);
  const Vec b = {0.0, 0.7, -1.3};
  double want = 0.0;
  for (int i = 0; i < 3; ++i) {
    // c is the row with the outcome and o is the person's other row; in each of the first three
    // pairs exactly one of the two is 1.
    const int c = p.y[Z(2 * i)] != 0.0 ? 2 * i : 2 * i + 1;
    const int o = c == 2 * i ? 2 * i + 1 : 2 * i;
    // For the first person the differences are 0.7 and 0.7, so d = 0.49 - 0.91 = -0.42 and the
    // probability is 1 / (1 + exp(0.42)), about 0.397.
    const double d =
        (p.x[Z(2 * c)] - p.x[Z(2 * o)]) * b[1] + (p.x[Z(2 * c + 1)] - p.x[Z(2 * o + 1)]) * b[2];
    want += std::log(1.0 / (1.0 + std::exp(-d)));
  }
  EXPECT_NEAR(-Evaluate(kFixedEffectsLogitCriterionCode, p, b), want, 1e-12);
  // Two persons add nothing to the sum, but skipped counts just one of them.
  EXPECT_EQ(p.skipped, 1);
}

// The criterion expands the free parameters under the table its record carries: with the two
// coefficients tied, one parameter t gives the criterion at (t, t) and the sum of its gradient.
TEST(FixedEffectsLogitCriterion, ExpandsUnderTheTableItsRecordCarries) {
  RegressHarness h;
  FixedEffectsLogitPanelRecord p = AlternativePanel("discrete/fem_binary.csv", 1, 5);
  p.restrictions = &NoParameterRestrictions();
  Vec g, gt;
  // The untied criterion at (0.4, 0.4) supplies the value and both gradient elements that the tied
  // form has to reproduce.
  const double F = Evaluate(kFixedEffectsLogitCriterionCode, p, {0.0, 0.4, 0.4}, &g);
  ParameterRestrictionTable tied;
  tied.active = 1;
  tied.n = 2;
  tied.nfree = 1;
  // Counting from 1, coefficients 1 and 2 both point to free parameter 1.
  tied.map[1] = tied.map[2] = 1;
  // The record keeps only the address, so tied has to live until the evaluation is over.
  p.restrictions = &tied;
  EXPECT_NEAR(Evaluate(kFixedEffectsLogitCriterionCode, p, {0.0, 0.4}, &gt), F,
              1e-12 * std::fabs(F));
  // By the chain rule, the derivative with respect to t is the sum of the derivatives with respect
  // to the two coefficients it feeds.
  EXPECT_NEAR(gt[1], g[1] + g[2], 1e-9 * (1.0 + std::fabs(gt[1])));
}

// Both criteria run on one record at one b, so a difference in value or gradient can only come
// from the criteria themselves.
TEST(FixedEffectsLogitCriterion, JointFormEqualsTheConditionalLogitForTwoAlternatives) {
  FixedEffectsLogitPanelRecord p = AlternativePanel("discrete/fem_two.csv", 2, 5);
  const Vec b = {0.0, 0.6, -0.4};
  Vec g52, g53;
  const double F52 = Evaluate(kFixedEffectsLogitCriterionCode, p, b, &g52);
  const double F53 = Evaluate(kJointFixedEffectsMlogitCriterionCode, p, b, &g53);
  EXPECT_NEAR(F53, F52, 1e-9 * std::fabs(F52));
  ExpectClose(g53, g52, RelativeOrAbsolute(1e-9), "gradient");
  // At clogit's estimates the log likelihood is clogit's.
  const Vec est = {0.0, Ref("two.b")[0], Ref("two.b")[1]};
  EXPECT_NEAR(-Evaluate(kFixedEffectsLogitCriterionCode, p, est), Ref("two.logl")[0], 1e-8);
}

TEST(FixedEffectsLogitCriterion, ScalingBeyondItsBoundGivesError344) {
  int err = 0;
  // Two outcomes in 40 periods, the other 38 indices at the bound of 50 once centred:
  // J/S = (ln C(40, 2) + 20 * 1900) / 2, far beyond 300.
  FixedEffectsLogitPanelRecord q;
  q.nalt = 1;
  q.K = 1;
  const int T = 40;
  q.first = {0, T};
  // The two periods with an outcome get index -1000 and the other 38 get +1000, the least likely
  // arrangement. The loop sets the first such period and the lines after it change the second.
  for (int t = 0; t < T; ++t) {
    q.y.push_back(t == 0 ? 1.0 : 0.0);
    q.x.push_back(t == 0 ? -1000.0 : 1000.0);
  }
  q.y[1] = 1.0;
  q.x[1] = -1000.0;
  q.complete.assign(T, 1);
  q.row.assign(T, 0);
  // The returned value is ignored; the error code is the result. With ln C(40, 2) about 6.7, J/S
  // is about 19003.
  Evaluate(kFixedEffectsLogitCriterionCode, q, {0.0, 1.0}, nullptr, &err);
  EXPECT_EQ(err, kFixedEffectsScalingError);
}

TEST(ElementarySymmetricSums, EqualEnumerationWithTheirDerivatives) {
  const int T = 6, K = 2;
  const Vec X = {0.3, -1.2, 1.1, 0.4, -0.5, 0.9, 0.8, 0.1, -1.4, -0.3, 0.2, 1.6};
  const Vec b = {0.4, -0.7};
  // Computes the sum directly: each mask is a subset of the periods, and those with S members add
  // the product of their weights. T = 6 and S = 2 give 15 products. For S = 0 only the empty
  // subset counts, and its product is 1.
  auto value = [&](const Vec& bb, int S) {
    double e = 0.0;
    for (int mask = 0; mask < (1 << T); ++mask) {
      if (__builtin_popcount(static_cast<unsigned>(mask)) != S) continue;
      double prod = 1.0;
      for (int t = 0; t < T; ++t)
        if ((mask >> t) & 1) prod *= std::exp(X[Z(2 * t)] * bb[0] + X[Z(2 * t + 1)] * bb[1]);
      e += prod;
    }
    return e;
  };
  std::vector<double> work;
  // S = 0 and S = T are included on purpose: the first has value 1 and zero derivatives, the
  // second is the single product of all the weights.
  for (int S = 0; S <= T; ++S) {
    Vec w(Z(T));
    for (int t = 0; t < T; ++t) w[Z(t)] = std::exp(X[Z(2 * t)] * b[0] + X[Z(2 * t + 1)] * b[1]);
    // hess holds the lower triangle packed by rows, which for K = 2 means the elements (0,0),
    // (1,0) and (1,1).
    Vec grad(2), hess(3);
    const double e =
        ComputeElementarySymmetricSums(S, T, K, X.data(), w.data(), grad.data(), hess.data(), work);
    EXPECT_NEAR(e, value(b, S), 1e-12 * value(b, S)) << "S = " << S;
    // Central differences of the value and of the gradient.
    // Row 0 differences the value, rows 1 and 2 the routine's gradient.
    const auto rows = DifferenceJacobian(
        [&](const Vec& at, double* out) {
          Vec ga(2), wa(Z(T)), hh(3);
          // The weights depend on b, so they are formed again at each trial point; reusing w would
          // make the differenced gradient wrong.
          for (int t = 0; t < T; ++t)
            wa[Z(t)] = std::exp(X[Z(2 * t)] * at[0] + X[Z(2 * t + 1)] * at[1]);
          ComputeElementarySymmetricSums(S, T, K, X.data(), wa.data(), ga.data(), hh.data(), work);
          // The value comes from the enumeration, not from the routine, so the routine's gradient
          // is tested against an independent source.
          out[0] = value(at, S);
          out[1] = ga[0];
          out[2] = ga[1];
          return true;
        },
        b, 0, 3, FixedStep(1e-5));
    ASSERT_EQ(rows.size(), 3U);
    for (int k = 0; k < K; ++k) {
      const double numeric = rows[0][Z(k)];
      // The tolerance is relative for large derivatives and absolute below 1, which keeps the zero
      // derivatives of S = 0 testable.
      EXPECT_NEAR(grad[Z(k)], numeric, 1e-6 * std::max(1.0, std::fabs(numeric))) << S << k;
      for (int j = 0; j <= k; ++j) {
        // Row j + 1 differences gradient element j, so entry k is the second derivative for j and
        // k. It is matched with the packed position k * (k + 1) / 2 + j, for example 1 for k = 1
        // and j = 0.
        const double h2 = rows[Z(j + 1)][Z(k)];
        EXPECT_NEAR(hess[Z(k * (k + 1) / 2 + j)], h2, 1e-6 * std::max(1.0, std::fabs(h2)));
      }
    }
  }
}

// The sequential and semiparametric fixtures.
SequentialLogitSampleRecord OrderedSample() {
  // Three regressors per row, the constant first, and two stages, so the criterion has L * K = 6
  // parameters: a block of three for each stage.
  auto o = Columns("discrete/fem_ordered.csv");
  SequentialLogitSampleRecord r;
  r.K = 3;
  r.L = 2;
  r.N = static_cast<int>(o["y"].size());
  for (int i = 0; i < r.N; ++i) {
    r.y.push_back(o["y"][Z(i)]);
    for (const double v : {1.0, o["x1"][Z(i)], o["x2"][Z(i)]}) r.x.push_back(v);
  }
  r.row.assign(Z(r.N), 0);
  return r;
}

SemiparametricLogitSampleRecord KernelSample(int kernel) {
  auto kc = Columns("discrete/fem_kernel.csv");
  SemiparametricLogitSampleRecord k;
  k.K = 2;
  k.kernel = kernel;
  k.bandwidth = 0.5;
  // N must be set before the loop, because each regressor value is divided by it as it is added to
  // the mean.
  k.N = static_cast<int>(kc["y"].size());
  k.xbar = {0.0, 0.0};
  for (int i = 0; i < k.N; ++i) {
    k.y.push_back(kc["y"][Z(i)]);
    k.x.push_back(kc["x1"][Z(i)]);
    k.x.push_back(kc["x2"][Z(i)]);
    k.xbar[0] += kc["x1"][Z(i)] / k.N;
    k.xbar[1] += kc["x2"][Z(i)] / k.N;
  }
  k.row.assign(Z(k.N), 0);
  k.built = true;
  return k;
}

// ---------------------------------------------------------------- central differences

// The gradient (and, where the criterion leaves its Hessian, the Hessian) of a criterion
// against central differences at b.
template <typename Data>
void CheckDerivatives(int code, Data& data, const Vec& b, bool hessian, double tol) {
  // b has an unused element 0, so n parameters give n + 1 difference rows: row 0 for the value and
  // row j for gradient element j.
  const int n = static_cast<int>(b.size()) - 1;
  auto eval = [&](const Vec& at, bool curvature, Vec& g, Vec& H) {
    g.assign(Z(n + 1), 0.0);
    H.assign(Z((n + 2) * (n + 2) + 1), 0.0);
    // The view of H covers the full buffer when curvature is asked for and only n elements
    // otherwise, so a pass without curvature has no room for a second-derivative matrix.
    CriterionOutput out{.g = Vec1<double>(g.data(), n),
                        .H = Vec1<double>(H.data(), curvature ? (n + 2) * (n + 2) : n)};
    // The criterion is found by its code, so the criteria must be installed before this helper is
    // called; the test below does that by creating a harness first.
    CallModelCriterion(code, {.curvature = curvature}, Vec1<const double>(at), out, data);
    EXPECT_EQ(out.err, 0);
    return out.F;
  };
  Vec g, H, Hu;
  // The analytic derivatives are taken once at b. The difference passes write to gw and Hu so that
  // they do not overwrite g and H.
  eval(b, true, g, H);
  const auto rows = DifferenceValueAndGradient(
      [&](const Vec& at, double& F, Vec& ga) {
        Vec gw;
        F = eval(at, false, gw, Hu);
        std::copy(gw.begin(), gw.end(), ga.begin());
        return true;
      },
      b, EngineStep());
  ASSERT_EQ(rows.size(), Z(n + 1));
  for (int i = 1; i <= n; ++i) {
    const double numeric = rows[0][Z(i - 1)];
    EXPECT_NEAR(g[Z(i)], numeric, tol * std::max(1.0, std::fabs(numeric)))
        << "code " << code << " g" << i;
    if (!hessian) continue;
    for (int j = 1; j <= i; ++j) {
      // Row j holds the derivatives of gradient element j, and column i - 1 belongs to parameter
      // i. The packed position counts from 1: (1,1) is 1, (2,1) is 2 and (2,2) is 3.
      const double h2 = rows[Z(j)][Z(i - 1)];
      EXPECT_NEAR(H[Z(i * (i - 1) / 2 + j)], h2, tol * std::max(1.0, std::fabs(h2)))
          << "code " << code << " H" << i << j;
    }
  }
}

TEST(CriterionDerivativesDirect, JointFixedEffectsSequentialAndSemiparametric) {
  RegressHarness h;  // installs the criteria
  // Criterion 53 on three alternatives (its own form, not equal to 52 there).
  FixedEffectsLogitPanelRecord p = AlternativePanel("discrete/fem_small.csv", 3, 6);
  CheckDerivatives(kJointFixedEffectsMlogitCriterionCode, p, {0.0, 0.5, -0.3}, true, 1e-6);
  // Criterion 54.
  SequentialLogitSampleRecord s = OrderedSample();
  // Six parameters at unequal values, three for each of the two stages, so a mix-up between the
  // stages would show.
  CheckDerivatives(kSequentialLogitCriterionCode, s, {0.0, 0.2, 0.5, -0.4, -0.1, 0.3, 0.6}, true,
                   1e-6);
  // Criterion 29 (its curvature is the outer products: the gradient alone).
  SemiparametricLogitSampleRecord k = KernelSample(kLogisticKernel);
  for (const int kernel : {kLogisticKernel, kNormalKernel}) {
    k.kernel = kernel;
    CheckDerivatives(kSemiparametricLogitCriterionCode, k, {0.0, 0.9, -0.6}, false, 1e-6);
  }
}

// ---------------------------------------------------------------- criterion 54

TEST(SequentialLogitCriterion, EqualsTheStagesGlmFitsAndTheOptimiserReachesThem) {
  RegressHarness h;
  SequentialLogitSampleRecord s = OrderedSample();
  const Vec& want = Ref("seq.b");
  // The reference holds the six estimates alone; the leading 0 fills the unused element 0.
  Vec b(1, 0.0);
  b.insert(b.end(), want.begin(), want.end());
  const int n = 6;
  Vec g(Z(n + 1)), H(Z((n + 2) * (n + 2) + 1));
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  // Direct evaluation at the reference estimates checks the likelihood by itself, before the
  // optimiser is involved.
  ComputeLogitCriterion54({}, Vec1<const double>(b), out, s);
  ASSERT_EQ(out.err, 0);
  EXPECT_NEAR(-out.F, Ref("seq.logl")[0], 1e-9);
  // From zero, through the shared optimiser.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec x(big, 0.0);
  // The record has already been evaluated once above. The flag is raised again so that the run
  // from zero counts as the first, and logl0 is checked against the value at b = 0 below.
  s.first_evaluation = true;
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(x, n), .code = kSequentialLogitCriterionCode, .data = s});
  ASSERT_EQ(outcome.status, 0) << h.Dump();
  // Element 0 of the estimates is unused and is left out of the comparison.
  ExpectClose(Vec(outcome.estimates.begin() + 1, outcome.estimates.end()), want,
              RelativeOrAbsolute(1e-6), "b");
  // Log-L(0) at b = 0: every stage probability is 1/2, min(y + 1, L) stages per observation.
  double stages = 0.0;
  // An outcome of 0 ends at the first stage and counts once; outcomes 1 and 2 both pass through
  // two stages, since min(3, 2) = 2.
  for (const double y : s.y) stages += std::min(y + 1.0, 2.0);
  EXPECT_NEAR(s.logl0, -stages * std::log(2.0), 1e-9);
}

TEST(SequentialLogitCriterion, AnOutcomeOutsideItsStagesGives137) {
  SequentialLogitSampleRecord s = OrderedSample();
  // With two stages the outcomes are 0, 1 and 2, so a single 3 among otherwise valid rows must be
  // enough to raise the error.
  s.y[10] = 3.0;
  const Vec b(7, 0.1);
  Vec g(7), H(7);
  CriterionOutput out{.g = Vec1<double>(g.data(), 6), .H = Vec1<double>(H.data(), 6)};
  ComputeLogitCriterion54({}, Vec1<const double>(b), out, s);
  EXPECT_EQ(out.err, kCriterionNotComputable);
}

// ---------------------------------------------------------------- criterion 29

TEST(SemiparametricLogitCriterion, EqualsTheKernelLikelihoodOfRForBothKernels) {
  const Vec b = {0.0, Ref("kernel.b")[0], Ref("kernel.b")[1]};
  for (const auto& [kernel, name] :
       {std::pair{kLogisticKernel, "logistic"}, std::pair{kNormalKernel, "normal"}}) {
    // A fresh record for each kernel, because the evaluation leaves its mean probability and scale
    // there.
    SemiparametricLogitSampleRecord k = KernelSample(kernel);
    // With curvature on, H needs (2 + 2) * (2 + 2) elements and the unused first one, 17 in all.
    Vec g(3), H(17);
    CriterionOutput out{.g = Vec1<double>(g.data(), 2), .H = Vec1<double>(H.data(), 16)};
    ComputeLogitCriterion29({.curvature = true}, Vec1<const double>(b), out, k);
    ASSERT_EQ(out.err, 0) << name;
    const std::string key = std::string("kernel.") + name;
    EXPECT_NEAR(-out.F, Ref(key + ".logl")[0], 1e-10 * std::fabs(Ref(key + ".logl")[0])) << name;
    // The reference is the gradient of the log likelihood, while g belongs to its negative, so
    // both signs are turned.
    ExpectClose({-g[1], -g[2]}, Ref(key + ".grad"), RelativeOrAbsolute(1e-6), key);
    EXPECT_NEAR(k.mean_probability, Ref(key + ".meanp")[0], 1e-12) << name;
    EXPECT_TRUE(std::isfinite(k.scale));
  }
}

TEST(SemiparametricLogitCriterion, SumsInManyBlocksAsInOne) {
  const Vec b = {0.0, Ref("kernel.b")[0], Ref("kernel.b")[1]};
  // Smaller blocks split the sum over the observations into more parts. The total must not depend
  // on the split beyond rounding.
  CriterionBlockSettings.block_rows = 64;
  SemiparametricLogitSampleRecord k = KernelSample(kLogisticKernel);
  Vec g(3), H(17);
  CriterionOutput out{.g = Vec1<double>(g.data(), 2), .H = Vec1<double>(H.data(), 2)};
  ComputeLogitCriterion29({}, Vec1<const double>(b), out, k);
  // The setting is shared by the whole process, so it is put back before the checks; otherwise
  // later tests would run with blocks of 64 rows.
  CriterionBlockSettings.block_rows = 4096;
  EXPECT_EQ(out.err, 0);
  EXPECT_NEAR(-out.F, Ref("kernel.logistic.logl")[0], 1e-8);
}

TEST(SemiparametricLogitCriterion, FittedValuePassWritesRsProbabilities) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/fem_kernel.csv");
  SemiparametricLogitSampleRecord k = KernelSample(kLogisticKernel);
  // Data rows count from 1 while the record's vectors count from 0, so observation i writes to row
  // i + 1.
  for (int i = 0; i < k.N; ++i) k.row[Z(i)] = i + 1;
  k.fitted_pass = true;
  k.probability_column = 6;  // the variables after y, x1, x2 (ONE is variable 1)
  k.outcome_column = 7;
  k.residual_column = 8;
  const Vec b = {0.0, Ref("kernel.b")[0], Ref("kernel.b")[1]};
  Vec g(3), H(3);
  CriterionOutput out{.g = Vec1<double>(g.data(), 2), .H = Vec1<double>(H.data(), 2)};
  ComputeLogitCriterion29({}, Vec1<const double>(b), out, k);
  ASSERT_EQ(out.err, 0);
  const Vec& want = Ref("kernel.logistic.p");
  Vec got, outcome, residual;
  for (int i = 1; i <= k.N; ++i) {
    // FetchDataCell counts columns from 0 and the record's column numbers count from 1, so 6, 7
    // and 8 are read back as 5, 6 and 7.
    got.push_back(FetchDataCell(i, 5));
    // The predicted outcome is 1 from a probability of exactly 0.5 upward.
    EXPECT_EQ(FetchDataCell(i, 6), want[Z(i - 1)] >= 0.5 ? 1.0 : 0.0);
    EXPECT_NEAR(FetchDataCell(i, 7), k.y[Z(i - 1)] - want[Z(i - 1)], 1e-12);
  }
  ExpectClose(got, want, Relative(1e-12), "P");
}

TEST(SemiparametricLogitCriterion, ADegenerateProbabilityGives137) {
  // Every outcome 0: P_i = 0 for all.
  SemiparametricLogitSampleRecord k = KernelSample(kLogisticKernel);
  // With no outcome of 1 in the sample the kernel average is 0 at whatever b is used, so the
  // values of b do not matter here.
  std::fill(k.y.begin(), k.y.end(), 0.0);
  const Vec b = {0.0, 1.0, -0.5};
  Vec g(3), H(3);
  CriterionOutput out{.g = Vec1<double>(g.data(), 2), .H = Vec1<double>(H.data(), 2)};
  ComputeLogitCriterion29({}, Vec1<const double>(b), out, k);
  EXPECT_EQ(out.err, kCriterionNotComputable);
}

// ---------------------------------------------------------------- the tree reader

struct TreeCase {
  const char* text;
  int err;
  // Compared only when err is 0; the failing cases leave it empty.
  std::vector<std::string> labels;
};

TEST(NestedMlogitTree, ReadsBranchesAndRefusesBadTrees) {
  // Three outcomes, so a valid tree must place 1, 2 and 3, or their names, in exactly one branch
  // each. Labels are cut at eight characters, and a missing or one-character label becomes Branch
  // with a two-digit number.
  const std::vector<EngineName> outcomes = {EngineName("Y0"), EngineName("Y1"), EngineName("Y2")};
  const TreeCase cases[] = {
      {"(1,2),(3);Rhs=one$", 0, {"Branch01", "Branch02"}},
      {"(Y0,Y1),(Y2)$", 0, {"Branch01", "Branch02"}},
      {"Fast(Y0,Y1),Slow(Y2)$", 0, {"Fast", "Slow"}},
      {"LongerName(1),(2,3)$", 0, {"LongerNa", "Branch02"}},
      {"x(1,2),(3)$", 0, {"Branch01", "Branch02"}},  // one character is ignored
      {"(1,2),(2,3)$", 543, {}},                     // an outcome in two branches
      {"(1,2)$", 543, {}},                           // an outcome in none
      {"(1,2),(3$", 543, {}},                        // no ")"
      {"(1,2);(3)$", 543, {}},                       // ends before the second branch
      {"(1,2) (3)$", 543, {}},                       // no ","
      {"(1,Y7),(3)$", 543, {}},                      // no such outcome
  };
  for (const TreeCase& c : cases) {
    NestedMlogitTree tree;
    // Emptied first, so that the text left by an earlier failing case cannot satisfy the check on
    // this one.
    MessageBuffer.Set("");
    const int err = ParseNestedMlogitTree(c.text, outcomes, tree);
    EXPECT_EQ(err, c.err) << c.text;
    if (err != 0) {
      EXPECT_EQ(MessageBuffer.Trimmed(), kNestedMlogitTreeMessage) << c.text;
      continue;
    }
    EXPECT_EQ(tree.label, c.labels) << c.text;
  }
  // Eleven branches are one too many; ten are read.
  const std::vector<EngineName> none;
  NestedMlogitTree tree;
  // With an empty outcome list the numbers are accepted without names to match them, which lets
  // the limit on branches be tested alone.
  EXPECT_EQ(ParseNestedMlogitTree("(1),(2),(3),(4),(5),(6),(7),(8),(9),(10)$", none, tree), 0);
  EXPECT_EQ(tree.Branches(), 10);
  EXPECT_EQ(tree.label[9], "Branch10");
  EXPECT_EQ(ParseNestedMlogitTree("(1),(2),(3),(4),(5),(6),(7),(8),(9),(10),(11)$", none, tree),
            kNestedMlogitTreeError);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
