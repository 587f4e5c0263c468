// SWITCHING against R's maximisation of the same likelihood (optim, Newton steps; the
// covariance the inverse of the outer products of numDeriv's per-observation gradients;
// tests/oracle/limited/make_btobit_oracle.R) on a seeded two-regime design: the minimum
// without and with the separation variable, with ;Cor, the maximum without and with both; the
// fitted values and the set-up for partial effects; the observation terms against numerical
// derivatives; the separation filter; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/limited/switching_regression.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Handed to the harness by the tests here that run commands; the two that call the likelihood
// routines directly build their own one-row sample instead.
constexpr std::int64_t kFixtureCells = 900 * 1000;

// Standard errors, not variances: the square roots of the diagonal of a square matrix stored by
// rows. The order comes from the length alone, so V must be complete: 49 entries give n = 7, and
// element i sits at i * 7 + i. The root is rounded, not truncated, so that a value just under the
// integer cannot lose a row.
std::vector<double> Diagonal(const std::vector<double>& V) {
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(V[i * n + i]));
  return se;
}

// The first rows values of a named variable. Variable v is kept in data column v - 1, and a number
// of 1 or less gives an empty vector, so a caller that indexes the result relies on the name being
// found.
std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int row = 1; row <= rows; ++row) out.push_back(FetchDataCell(row, v - 1));
  return out;
}

// Fits each form on the same data and checks everything the command leaves behind: B, VARB, the
// scalars, the printed text, the labels and the partial-effects set-up. B is ordered as regime 1's
// two coefficients, regime 0's two, rho if ;Cor is given, then sigma1 and sigma0.
TEST(SwitchingRegression, MatchesRMaximisationOfEachForm) {
  const auto ref = ReadReference("tests/oracle/limited/btobit_reference.txt");
  struct Case {
    const char* key;
    const char* command;
    bool correlated;
    const char* extreme;
    bool separated;
  };
  const Case cases[] = {
      {"sw_plain", "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Keep=yf$", false, "minimum", false},
      {"sw_sep", "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Sep=d$", false, "minimum", true},
      {"sw_cor", "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Sep=d;Cor;Keep=yf$", true, "minimum", true},
      {"sw_max", "SWITCHING;Lhs=ymax;Rhs=one,x1;Rh2=one,x0;Max$", false, "maximum", false},
      {"sw_max_cor", "SWITCHING;Lhs=ymax;Rhs=one,x1;Rh2=one,x0;Max;Sep=dmax;Cor$", true, "maximum",
       true},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/switching.csv");
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    // Without ;Cor: K1 + K2 + 2 parameters.
    ASSERT_EQ(b.size(), c.correlated ? 7u : 6u) << key;
    ExpectClose(b, ref.at(key + ".b"), RelativeOrAbsolute(1e-6), key + " B");
    // Just the diagonals are compared, as standard errors, and with a looser tolerance than the
    // coefficients; the covariances off the diagonal are not checked against R.
    ExpectClose(Diagonal(RegressHarness::Matrix("VARB")), Diagonal(ref.at(key + ".V")),
                RelativeOrAbsolute(1e-5), key + " standard errors");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    // The scales are counted from the end because rho, when present, moves them one place: sigma1
    // is b[4] without ;Cor and b[5] with it.
    EXPECT_EQ(RegressHarness::Scalar("SIGMA1"), b[b.size() - 2]) << key;
    EXPECT_EQ(RegressHarness::Scalar("SIGMA0"), b[b.size() - 1]) << key;
    EXPECT_EQ(RegressHarness::Scalar("RHO"), c.correlated ? b[4] : 0.0) << key;
    // KREG counts the slopes of both equations, 2 + 2, and leaves out rho and the scales.
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 4.0) << key;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
    // The report sets the name right-justified in eight columns, so the padding is part of the
    // text searched for.
    const std::string y = key.find("max") != std::string::npos ? "    YMAX" : "       Y";
    EXPECT_TRUE(h.Has(y + " = the " + c.extreme + " of y*_1 and y*_0")) << key << h.Dump();
    EXPECT_EQ(h.Has("Sample separation variable is"), c.separated) << key;
    EXPECT_EQ(h.Has("     Rho|"), c.correlated) << key;
    const LabelList& labels = LabelListTable.list[At(kModelLabelList)];
    ASSERT_EQ(labels.size, static_cast<int>(b.size())) << key;
    // Label positions start at 1, so the third is the first coefficient of regime 0, just after
    // regime 1's two.
    EXPECT_EQ(labels.entry[At(3)], EngineName("B0_ONE")) << key;
    if (c.correlated) {
      EXPECT_EQ(labels.entry[At(5)], EngineName("R10")) << key;
    }
    EXPECT_EQ(labels.entry[At(labels.size)], EngineName("SIGMA0")) << key;
    // The set-up for partial effects: the slopes, theta after them, their covariance block.
    const PartialsModelSetupRecord& setup = PartialsModelSetup;
    EXPECT_EQ(setup.type, 241) << key;
    // The set-up's arrays leave slot 0 unused, so four slopes need five elements.
    ASSERT_GE(setup.b.size(), 5u) << key;
    for (std::size_t j = 1; j <= 4; ++j) EXPECT_EQ(setup.b[j], b[j - 1]) << key;
    EXPECT_NEAR(setup.theta1, ref.at(key + ".theta")[0], 1e-6) << key;
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    const std::size_t n = b.size();
    // The two matrices have different row lengths: V has n columns, the set-up's block has 4 and
    // starts at slot 1. With n = 7, a = 1 and d = 2 this compares setup.V[7] with V[9]. Equality
    // is exact.
    for (std::size_t a = 0; a < 4; ++a)
      for (std::size_t d = 0; d < 4; ++d)
        EXPECT_EQ(setup.V[a * 4 + d + 1], V[a * n + d]) << key << a << d;
    if (std::string(c.command).find("Keep") != std::string::npos)
      ExpectClose(Column("YF", 8), ref.at(key + ".fitted"), RelativeOrAbsolute(1e-6),
                  key + " fitted");
  }
}

// The separation variable truncated to an integer picks each least-squares fit; the
// likelihood takes regime 1 from 0.5 on.
TEST(SwitchingRegression, SeparationFilter) {
  struct Case {
    double d;
    bool ls1, ls0, regime1;
  };
  // The two rules part at 0.7: truncated it is 0, so the row joins regime 0's least squares, yet
  // the likelihood puts it in regime 1. A 2 joins neither fit but still counts as regime 1 in the
  // likelihood.
  const Case cases[] = {{0.0, false, true, false},
                        {1.0, true, false, true},
                        {0.7, false, true, true},
                        {0.3, false, true, false},
                        {2.0, false, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(JoinsRegimeLeastSquares(c.d, 1), c.ls1) << c.d;
    EXPECT_EQ(JoinsRegimeLeastSquares(c.d, 0), c.ls0) << c.d;
    EXPECT_EQ(TakesRegimeOne(c.d), c.regime1) << c.d;
  }
  // Through the command: d = 2 leaves the row out of both fits; d = 0.7 joins equation 0's.
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/switching.csv");
  // The edits go into a copy, d2, so that D still holds the original values checked below.
  h.Run(
      "CREATE;d2=d$\r\nCREATE;if(_obsno=1)d2=2$\r\nCREATE;if(_obsno=2)d2=0.7$\r\n"
      "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Sep=d2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The counts expected below hold only if both altered rows began in regime 1: 471 - 2 = 469 and
  // 329 + 1 = 330.
  const std::vector<double> d = Column("D", 2);
  ASSERT_EQ(d[0], 1.0);
  ASSERT_EQ(d[1], 1.0);
  // Of the 471 rows with d = 1 two leave equation 1's fit; one joins equation 0's 329.
  EXPECT_TRUE(h.Has("No. of observations  =            469")) << h.Dump();
  EXPECT_TRUE(h.Has("No. of observations  =            330")) << h.Dump();
  // NREG agrees with equation 0's fit, not with the 800 rows of the whole sample.
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 330.0);
}

// One observation's ln L as written from the densities and its gradient against central
// differences: no separation, regime 1, regime 0, minimum and maximum, with and without rho.
TEST(SwitchingRegression, ObservationTermsAndDerivatives) {
  SwitchingSample s;
  s.K1 = 2;
  s.K2 = 1;
  s.X1 = {1.0, 0.4};
  s.X0 = {1.0};
  s.y = {0.7};
  struct Case {
    bool separated, correlated;
    double d, sign;
  };
  const Case cases[] = {{false, false, 1.0, 1.0}, {false, true, 1.0, 1.0},
                        {true, true, 1.0, 1.0},   {true, true, 0.0, 1.0},
                        {false, true, 1.0, -1.0}, {true, false, 0.2, -1.0}};
  for (const Case& c : cases) {
    s.separated = c.separated;
    s.correlated = c.correlated;
    s.d = {c.d};
    s.sign = c.sign;
    // Slot 0 is padding, as parameters are numbered from 1: two slopes for regime 1, one for
    // regime 0, rho if correlated, sigma1, sigma0.
    std::vector<double> b = c.correlated ? std::vector<double>{0, 0.5, 0.8, 0.9, 0.35, 1.1, 0.6}
                                         : std::vector<double>{0, 0.5, 0.8, 0.9, 1.1, 0.6};
    const int n = s.Parameters();
    const double rho = c.correlated ? 0.35 : 0.0, r = 1 / std::sqrt(1 - rho * rho);
    // A sign of -1 turns both residuals round, which changes "the other outcome is larger"
    // (minimum) into "the other is smaller" (maximum). The densities use squares and are
    // unaffected. For the minimum, e1 = -0.12 / 1.1 and e0 = -0.2 / 0.6.
    const double e1 = c.sign * (0.7 - 0.5 - 0.8 * 0.4) / 1.1, e0 = c.sign * (0.7 - 0.9) / 0.6;
    // The density of y in regime 1 times the probability, given e1, that the other outcome lies
    // beyond y; r rescales for the conditional variance 1 - rho * rho. P0 swaps the roles.
    const double P1 =
        std::exp(-e1 * e1 / 2) / std::sqrt(2 * M_PI) / 1.1 * NormalCdf(r * (rho * e1 - e0));
    const double P0 =
        std::exp(-e0 * e0 / 2) / std::sqrt(2 * M_PI) / 0.6 * NormalCdf(r * (rho * e0 - e1));
    // An unknown regime adds both ways of observing y; a known one keeps its own term, so d = 0.2
    // gives P0.
    const double L = !c.separated ? P1 + P0 : c.d >= 0.5 ? P1 : P0;
    std::vector<double> D(static_cast<std::size_t>(n) + 1), unused(D.size());
    EXPECT_NEAR(SwitchingObservation(s, b.data(), 0, D.data()), std::log(L), 1e-13);
    const std::vector<double> num = DifferenceGradient(
        [&](const std::vector<double>& at) {
          // Derivatives at the shifted points go to a scratch vector, so D keeps those of the base
          // point.
          return SwitchingObservation(s, at.data(), 0, unused.data());
        },
        b, 1, FixedStep(1e-6));
    ASSERT_GE(num.size(), static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
      // D and the differences carry opposite signs, and the differences are indexed from 0 while D
      // starts at 1.
      const double numeric = -num[static_cast<std::size_t>(j - 1)];
      EXPECT_NEAR(D[static_cast<std::size_t>(j)], numeric, 2e-7)
          << "case d=" << c.d << " sign " << c.sign << " parameter " << j;
    }
  }
}

TEST(SwitchingRegression, CriterionRefusesInadmissiblePoints) {
  SwitchingSample s;
  s.K1 = 1;
  s.K2 = 1;
  s.N = 1;
  s.correlated = true;
  s.X1 = {1.0};
  s.X0 = {1.0};
  s.y = {1.0};
  s.d = {1.0};
  s.w = {1.0};
  struct Case {
    std::vector<double> b;
    int err;
  };
  // After the padding come one coefficient per regime, rho, sigma1 and sigma0. A zero or negative
  // scale gives 141 and rho = 1 gives 142, since 1 - rho * rho would be zero; the last point is
  // admissible.
  const Case cases[] = {{{0, 0.1, 0.2, 0.3, 0.0, 1.0}, 141},
                        {{0, 0.1, 0.2, 0.3, 1.0, -0.5}, 141},
                        {{0, 0.1, 0.2, 1.0, 1.0, 1.0}, 142},
                        {{0, 0.1, 0.2, 0.3, 1.0, 1.0}, 0}};
  for (const Case& c : cases) {
    std::vector<double> g(6, 0.0), H(6, 0.0);
    // The views are indexed from 1, so five parameters need buffers of six.
    CriterionOutput out{.g = Vec1<double>(g.data(), 5), .H = Vec1<double>(H.data(), 5)};
    EvaluateSwitchingRegressionLikelihood({}, Vec1<const double>(c.b.data(), 5), out, s);
    EXPECT_EQ(out.err, c.err);
  }
}

TEST(SwitchingRegression, CommandErrors) {
  // Builds 76 regressors for one equation and 74 for the other, 150 slopes before the scales. The
  // string must be finished before the table takes its c_str() and must outlive it.
  std::string wide = "SWITCHING;Lhs=y;Rhs=one";
  for (int k = 0; k < 75; ++k) wide += ",x1";
  wide += ";Rh2=one";
  for (int k = 0; k < 73; ++k) wide += ",x0";
  wide += "$";
  struct Case {
    const char* command;
    int code;
    double exitcode;
  };
  const Case cases[] = {
      {wide.c_str(), 215, 5.0},
      {"CREATE;c5=5$\nSWITCHING;Lhs=y;Rhs=one,x1,c5;Rh2=one,x0$", 131, 2.0},
      {"SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;RPM$", 890, 5.0},
  };
  for (const Case& c : cases) {
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/switching.csv");
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, "")) << c.command << "\n" << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), c.exitcode) << c.command;
  }
}

// LOGL_OBS holds each observation's ln L: their sum is LOGL.
TEST(SwitchingRegression, LoglObsSumsToLogl) {
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/switching.csv");
  // The column is created with zeros first, so a nonzero sum can come only from values the fit
  // stored there.
  h.Run("CREATE;logl_obs=0$\nSWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Sep=d;Cor$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  double sum = 0.0;
  for (double v : Column("LOGL_OBS", 800)) sum += v;
  EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-9);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
