// BLPL, the market-share random-coefficients logit: the estimates against gmm::gmm (no random
// coefficients) and against an R transcription of exact BLP with the same Halton tastes
// (tests/oracle/mixed/make_blp_oracle.R), the output of the outer iterations, the failure
// table, and the criterion's own edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/blp_logit.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

// Looks a key up in the BLP reference values. The file is read once, on the first call, because
// the map is a function-local static. An unknown key records a non-fatal failure and gives an
// empty vector, so a later size comparison in the caller fails too.
const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      ReadReference("tests/oracle/mixed/blp_reference.txt");
  // Static because the function returns a reference, which has to stay valid after the call.
  static const Vec none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

// The path starts from the source directory, so the READ does not depend on the directory the test
// is run from.
void LoadMarkets(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/oracle/mixed/blp_markets.csv$");
}

// The closing $ is left off so that a test can append options such as ;Output=1 before ending the
// command. ;Pds= is the number of products per market, here 8. Four attributes against six
// instruments leave the model overidentified.
constexpr const char* kPlain = "BLPL;Lhs=share;Rhs=one,x1,x2,price;Inst=one,x1,x2,w1,w2,w3;Pds=8";
// x1 moves from the Rhs list to RPL, since a variable in both lists is refused (see the failure
// table). A random coefficient adds a mean and a standard deviation, so there are 3 + 2 = 5
// parameters for six instruments.
constexpr const char* kRandom =
    "BLPL;Lhs=share;Rhs=one,x2,price;Inst=one,x1,x2,w1,w2,w3;RPL=x1;Pds=8";

// With no random coefficients the shares invert in closed form, so an independent GMM fit of the
// inverted shares gives the reference. The covariance is a square matrix stored by rows, which
// puts the variance of parameter k at k * size + k.
TEST(BlpLogit, WithoutRandomCoefficientsItIsIteratedGmmOfTheLogitInversion) {
  RegressHarness h;
  LoadMarkets(h);
  h.Run(std::string(kPlain) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const BlpEstimationState& s = BlpState();
  const Vec& b = Ref("blp.nrp0.b");
  const Vec& se = Ref("blp.nrp0.se");
  ASSERT_EQ(s.estimates.size(), b.size());
  for (std::size_t k = 0; k < b.size(); ++k) {
    EXPECT_NEAR(s.estimates[k], b[k], 1e-5) << k;
    EXPECT_NEAR(std::sqrt(s.covariance[k * b.size() + k]), se[k], 1e-4) << k;
  }
}

// Agreement to 1e-4 depends on both sides using the same taste draws: other draws would give
// another simulated criterion and so other estimates. The second half of the test checks the
// printed table.
TEST(BlpLogit, ARandomCoefficientEqualsExactBlpWithTheSameTastes) {
  RegressHarness h;
  LoadMarkets(h);
  h.Run(std::string(kRandom) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec& b = Ref("blp.nrp1.b");
  const Vec& got = BlpState().estimates;
  ASSERT_EQ(got.size(), b.size());
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(got[k], b[k], 1e-4) << k;
  const std::string rule(77, '-');
  const std::vector<std::string> lines = h.Lines();
  bool title = false;
  // The title must stand between two rules of 77 dashes. The loop starts at 1 and stops one line
  // before the end so that both neighbours exist. The bound is written i + 1 < size because size -
  // 1 would wrap around for an empty listing.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    title = title || (lines[i] == "Random Parameters Logit (BLP)  Model" && lines[i - 1] == rule &&
                      lines[i + 1] == rule);
  EXPECT_TRUE(title) << h.Dump();
  for (const char* heading : {"Variables with Nonrandom Parameters in Utility Function",
                              "Variables with Random Parameters in Utility Function",
                              "Standard Deviations of Random Parameters"})
    EXPECT_TRUE(h.Has(heading)) << heading;
  // The standard deviation's row carries the variable's name with an s in front. Exactly one such
  // row is expected for the one random coefficient.
  EXPECT_EQ(h.LinesStarting("     sX1|").size(), 1u) << h.Dump();
}

TEST(BlpLogit, OutputLevelOneWritesTheOuterIterations) {
  RegressHarness h;
  LoadMarkets(h);
  h.Run(std::string(kRandom) + ";Output=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Begin outer iterations for ABLP estimator").size(), 1u);
  const std::vector<std::string> its = h.LinesStarting("ABLP outer iteration:");
  ASSERT_GE(its.size(), 2u);
  // The pattern fixes the whole layout: a two-column iteration number padded with a blank, then a
  // norm with seven decimals and a two-digit D exponent, as in "ABLP outer iteration: 1||Change in
  // Theta|| = 0.1234567D-01". regex_match has to consume the entire line, so a trailing blank
  // would fail it.
  const std::regex line(
      R"(ABLP outer iteration:[ \d]\d\|\|Change in Theta\|\| = ?\d\.\d{7}D[+-]\d\d)");
  for (const std::string& l : its) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_TRUE(h.Has("Parameter estimates have converged"));
  // Quiet by default.
  h.bridge_.Clear();
  // The listing was cleared just before, as the first run's iteration lines would otherwise still
  // be found here.
  h.Run(std::string(kRandom) + "$");
  EXPECT_TRUE(h.LinesStarting("ABLP outer iteration:").empty());
}

// A loop that never meets its convergence runs its ten iterations, says so and still posts.
TEST(BlpLogit, TenOuterIterationsWithoutConvergenceStillPost) {
  RegressHarness h;
  LoadMarkets(h);
  // Replaces the BLPL entry of the dispatch table for this test. The guard puts the old entry back
  // when the scope ends, also when an ASSERT returns early, so later tests get the normal routine.
  // A norm is never negative, so a tolerance of -1 cannot be met. The + turns the captureless
  // lambda into a plain function pointer.
  const RestoreOnExit routine(
      CommandDispatchTable.model[kModelBlpl],
      +[](ModelCommandRecord&) { EstimateBlpLogitWith({.convergence = -1.0}); });
  h.Run(std::string(kPlain) + ";Output=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(h.LinesStarting("ABLP outer iteration:").size(), 10u) << h.Dump();
  EXPECT_TRUE(h.Has("Parameter estimates have not converged in 10 iterations.")) << h.Dump();
  // The two messages cannot be confused: "have not converged" does not contain the text "have
  // converged".
  EXPECT_FALSE(h.Has("Parameter estimates have converged"));
  // Still posted: the iterated weighting has settled long before, on gmm's estimates.
  const BlpEstimationState& s = BlpState();
  const Vec& b = Ref("blp.nrp0.b");
  ASSERT_EQ(s.estimates.size(), b.size());
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(s.estimates[k], b[k], 1e-5) << k;
}

// Two random coefficients on five draws send the first minimisation far off; the weighting
// matrix re-estimated there is singular, which ends the command with its text.
TEST(BlpLogit, ASingularReestimatedWeightingMatrixEndsTheCommand) {
  RegressHarness h;
  LoadMarkets(h);
  // Two attributes and two random coefficients make 2 + 4 = 6 parameters for six instruments, so
  // the command gets past the identification check. Five draws is the smallest number accepted.
  h.Run("BLPL;Lhs=share;Rhs=one,price;Inst=one,x1,x2,w1,w2,w3;RPL=x1,x2;Pds=8;Draws=5$");
  EXPECT_TRUE(h.HasError(475, "Weighting matrix for GMM is singular. Unable to continue."))
      << h.Dump();
  EXPECT_TRUE(h.LinesStarting("Random Parameters Logit").empty());
}

// ---- the failure table ----

// T markets of J products with one attribute column per name in extra (values that vary and
// are not collinear), shares of 0.5 / J.
void LoadSynthetic(int T, int J, const std::vector<std::string>& extra) {
  std::vector<std::string> names{"share"};
  names.insert(names.end(), extra.begin(), extra.end());
  const int n = T * J;
  std::vector<Vec> cols(names.size(), Vec(static_cast<std::size_t>(n), 0.0));
  for (int i = 0; i < n; ++i) {
    // Shares of 0.5 / J add up to 0.5 in a market of any size, which keeps the data clear of the
    // checks on single shares and on their sum. With J = 5 each share is 0.1.
    cols[0][static_cast<std::size_t>(i)] = 0.5 / J;
    // The column number sets both frequency and phase, so the columns differ from one another. Row
    // 2 of column 3 is sin(4.2 + 3). Values stay within -1 and 1 and cannot equal the missing code
    // -999.
    for (std::size_t c = 1; c < names.size(); ++c)
      cols[c][static_cast<std::size_t>(i)] = std::sin(0.7 * i * static_cast<double>(c) + c);
  }
  LoadColumns(names, cols);
}

// Numbering starts at 1: Names("x", 3) gives x1, x2, x3.
std::vector<std::string> Names(const char* stem, int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(stem + std::to_string(i));
  return v;
}

std::string List(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// Runs a table of commands, each with its own data size. A limit is tried one step past its value,
// and for draws and products also at the value itself. A case may break a second limit as well:
// 12,501 rows without ;Pds= are also 12,501 products in one market, yet the text listed for the
// case has to appear.
TEST(BlpLogit, EachFailureStopsTheCommandWithItsText) {
  struct Case {
    const char* what;
    int T, J;
    std::string command;
    std::string text;     // the 475 text; empty: the command runs past every check
    std::string refused;  // a text that must not be reported (a limit that is accepted)
  };
  // Two names more than the limits of 50 attributes and 100 instruments, enough for the slices of
  // 51 and 101 taken below.
  const std::vector<std::string> x = Names("x", 52), z = Names("z", 102);
  const std::string inst3 = ";Inst=one,z1,z2";
  const std::vector<Case> cases = {
      {"12,501 rows", 1, 12501, "BLPL;Lhs=share;Rhs=one;Inst=one$",
       "Upper limit on J*T in BLPLogit is 12500.", ""},
      {"501 markets", 501, 1, "BLPL;Lhs=share;Rhs=one;Inst=one;Pds=1$",
       "Upper limit on number of markets in BLPLogit is 500", ""},
      {"51 attributes", 2, 5,
       "BLPL;Lhs=share;Rhs=" + List({x.begin(), x.begin() + 51}) + ";Inst=one;Pds=5$",
       "The upper limit on the number of attributes x is 50.", ""},
      {"no instruments", 2, 5, "BLPL;Lhs=share;Rhs=one;Pds=5$",
       "BLP estimator requires ;INST=list of variables", ""},
      {"101 instruments", 2, 5,
       "BLPL;Lhs=share;Rhs=one;Inst=" + List({z.begin(), z.begin() + 101}) + ";Pds=5$",
       "Upper limit on number of instruments in BLPLogit is 100", ""},
      {"26 random coefficients", 2, 5,
       "BLPL;Lhs=share;Rhs=one;Inst=one;RPL=" + List({x.begin(), x.begin() + 26}) + ";Pds=5$",
       "Model spec. Too many random parameters. Limit = 25.", ""},
      {"K + NRP over 50", 2, 5,
       "BLPL;Lhs=share;Rhs=" + List({x.begin(), x.begin() + 30}) +
           ";Inst=one;RPL=" + List({x.begin() + 30, x.begin() + 51}) + ";Pds=5$",
       "The upper limit on the number of attributes x is 50.", ""},
      {"NP over NZ", 2, 5, "BLPL;Lhs=share;Rhs=one,x1;Inst=one;Pds=5$",
       "Too few instrumental variables. Model is not IDd", ""},
      {"NP = NZ", 2, 5, "BLPL;Lhs=share;Rhs=one,x1" + inst3 + ";Pds=5;Draws=5$", "",
       "Too few instrumental variables."},
      {"RPL on the RHS", 2, 5, "BLPL;Lhs=share;Rhs=one,x1;Inst=one,z1,z2,z3;RPL=x1;Pds=5$",
       "Variable X1       appears in both RHS and FCN list.", ""},
      {"4 draws", 2, 5, "BLPL;Lhs=share;Rhs=one" + inst3 + ";Pds=5;Draws=4$",
       "Number of draws must be from 5 to 5000.", ""},
      {"5001 draws", 2, 5, "BLPL;Lhs=share;Rhs=one" + inst3 + ";Pds=5;Draws=5001$",
       "Number of draws must be from 5 to 5000.", ""},
      {"5000 draws", 2, 5, "BLPL;Lhs=share;Rhs=one" + inst3 + ";Pds=5;Draws=5000$", "",
       "Number of draws"},
      {"251 products", 1, 251, "BLPL;Lhs=share;Rhs=one" + inst3 + "$",
       "Market  1 has 251 products. Limit is 0 to 250.", ""},
      {"250 products", 1, 250, "BLPL;Lhs=share;Rhs=one" + inst3 + "$", "", "products."},
      {"collinear instruments", 2, 5, "BLPL;Lhs=share;Rhs=one;Inst=one,z1,z1;Pds=5$",
       "Instruments are collinear. Unable to continue.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The data area is sized per case. Only the 12,501-row case goes over 1,000 rows and gets 900
    // * 12,600; the rest use the smaller 900 * 1,000.
    RegressHarness h(c.T * c.J > 1000 ? std::int64_t{900} * 12600 : std::int64_t{900} * 1000);
    // All x and z columns are loaded for every case, whichever of them its command names, so that
    // a failure comes from the check under test and not from an unknown variable.
    LoadSynthetic(c.T, c.J, [&] {
      std::vector<std::string> v(x.begin(), x.end());
      v.insert(v.end(), z.begin(), z.end());
      return v;
    }());
    h.Run(c.command);
    if (!c.text.empty()) {
      EXPECT_TRUE(h.HasError(475, c.text)) << h.Dump();
      EXPECT_TRUE(BlpState().estimates.empty() || h.LinesStarting("Random Parameters").empty());
    } else {
      // An accepted limit promises only that its own text is absent. These small artificial data
      // may still stop the fit for another reason, so other errors are let through.
      for (const auto& e : h.Errors()) EXPECT_EQ(e.find(c.refused), std::string::npos) << e;
    }
  }
}

// The data rows' own failures: a missing value names its list, market and product; shares of 0
// or 1; a market whose shares sum to 1.
TEST(BlpLogit, BadDataStopsWithTheMarketAndProduct) {
  // The data are ten rows in two markets of five, and a case spoils a single cell. A 0-based row r
  // belongs to market r / 5 + 1 and observation r % 5 + 1, so row 6 is reported as market 2,
  // observation 2. A missing share is expected under the RHS label.
  struct Case {
    const char* what;
    int column;  // 0 share, 1 x1, 2 z1, 3 w
    int row;     // 0-based
    double value;
    std::string text;
  };
  const Case cases[] = {
      {"missing share", 0, 6, -999.0, "missing data for RHS  in market   2 observation   2"},
      {"missing attribute", 1, 2, -999.0, "missing data for RHS  in market   1 observation   3"},
      {"missing instrument", 2, 9, -999.0, "missing data for INST in market   2 observation   5"},
      {"missing random attribute", 3, 0, -999.0,
       "missing data for RPL  in market   1 observation   1"},
      {"share 0", 0, 3, 0.0, "Market=   1 Obs=   4 invalid share=    0.0000"},
      {"share 1", 0, 7, 1.0, "Market=   2 Obs=   3 invalid share=    1.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegressHarness h;
    std::vector<Vec> cols(4, Vec(10, 0.0));
    for (int i = 0; i < 10; ++i)
      for (int k = 0; k < 4; ++k)
        cols[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
            k == 0 ? 0.1 : std::sin(1.3 * i + k);
    cols[static_cast<std::size_t>(c.column)][static_cast<std::size_t>(c.row)] = c.value;
    LoadColumns({"share", "x1", "z1", "w"}, cols);
    // One variable of each kind is used, so a bad cell in any of the four columns is reached. The
    // 2 + 2 = 4 parameters match the four instruments, which keeps the identification check out of
    // the way.
    h.Run("BLPL;Lhs=share;Rhs=one,x1;Inst=one,z1,x1,w;RPL=w;Pds=5$");
    EXPECT_TRUE(h.HasError(475, c.text)) << h.Dump();
  }
  RegressHarness h;
  // Four shares of 0.25 are exact in binary and add up to exactly 1, so the >= comparison is
  // tested at equality without rounding. Without ;Pds= the four rows form one market.
  std::vector<Vec> cols(2, Vec(4, 0.25));
  // Replaces the constant 0.25 filled in above, which would be collinear with the instrument one.
  cols[1] = {0.1, 0.5, 0.9, 0.3};
  LoadColumns({"share", "z1"}, cols);
  h.Run("BLPL;Lhs=share;Rhs=one;Inst=one,z1$");
  EXPECT_TRUE(h.HasError(475, "Sum of shares =  1.00000 >= 1 in market    1")) << h.Dump();
}

// ---- the criterion ----

// A small state: 3 markets of 4 products, K = 2 (one, x), NRP = 1 (w), NZ = 5.
BlpEstimationState SmallState(int R, int NRP) {
  BlpEstimationState s;
  s.K = 2;
  s.NRP = NRP;
  s.NZ = 5;
  s.R = R;
  s.N = 12;
  // Market m covers rows market_first[m] up to but not including market_first[m + 1]. The extra
  // last entry, equal to N, closes the third market.
  s.market_first = {0, 4, 8, 12};
  for (int i = 0; i < s.N; ++i) {
    const double x = std::sin(1.1 * i), w = std::cos(0.7 * i);
    s.x.insert(s.x.end(), {1.0, x});
    // A row of x holds the K fixed attributes followed by the NRP random ones, so its width is 2
    // or 3. Code that indexes x has to use the matching width.
    if (NRP > 0) s.x.push_back(w);
    s.z.insert(s.z.end(), {1.0, x, w, x * x, std::sin(2.3 * i)});
    // The shares in a market are 0.05, 0.06, 0.07 and 0.08. They add up to 0.26 and leave 0.74 for
    // the outside choice.
    s.log_share.push_back(std::log(0.05 + 0.01 * (i % 4)));
    s.xi.push_back(0.1 * std::cos(1.9 * i));
  }
  s.xi_new = s.xi;
  for (int d = 0; d < R; ++d)
    for (int r = 0; r < NRP; ++r) s.taste.push_back(std::sin(1.7 * d + r));
  s.weight.assign(25, 0.0);
  for (int a = 0; a < 5; ++a) s.weight[static_cast<std::size_t>(a * 5 + a)] = 1.0 + a;
  // NP() can be called only now that K and NRP are set. Zero marks a parameter as free.
  s.fixed.assign(static_cast<std::size_t>(s.NP()), 0);
  return s;
}

TEST(BlpCriterion, ANewtonStepFromTheExactInversionLeavesXiWhereItIs) {
  // Without random coefficients the logit inversion is exact: xi = y - x'theta.
  BlpEstimationState s = SmallState(7, 0);
  const Vec theta = {-1.0, 0.4};
  for (int m = 0; m < 3; ++m) {
    double sum = 0.0;
    for (int i = 4 * m; i < 4 * m + 4; ++i)
      sum += std::exp(s.log_share[static_cast<std::size_t>(i)]);
    for (int i = 4 * m; i < 4 * m + 4; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // The closed-form logit inversion. For product 0 it is ln 0.05 - ln 0.74 + 1 - 0.4 * sin(0),
      // about -1.695. The index 2 * k + 1 relies on rows of width 2, which holds because NRP is 0
      // here.
      s.xi[k] = s.log_share[k] - std::log(1.0 - sum) - theta[0] - theta[1] * s.x[2 * k + 1];
    }
  }
  double Q = 0.0;
  Vec gbar(5, 0.0);
  // xi_new still holds the values SmallState gave it, not the xi computed above, so the comparison
  // below passes only if this call writes the new xi.
  ASSERT_EQ(EvaluateBlpMoments(s, theta.data(), Q, gbar.data(), true), 0);
  for (int i = 0; i < s.N; ++i)
    EXPECT_NEAR(s.xi_new[static_cast<std::size_t>(i)], s.xi[static_cast<std::size_t>(i)], 1e-12);
}

// Checks one state in turn for its gradient, its covariance with a fixed parameter, and its
// independence of the number of lanes. The state is changed along the way, so the order of the
// steps matters.
TEST(BlpCriterion, GradientCurvatureFixedParametersAndLanes) {
  BlpEstimationState s = SmallState(40, 1);
  const Vec theta = {0.0, -1.0, 0.4, 0.3, 0.8};  // element 0 unused
  auto eval = [&](bool curvature, Vec& g, Vec& H) {
    g.assign(5, 0.0);
    // H is filled with -7 beforehand, so that any write to it can be seen.
    H.assign(7 * 7 + 1, -7.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), 4), .H = Vec1<double>(H.data(), 4)};
    EvaluateBlpCriterion({.curvature = curvature}, Vec1<const double>(theta.data(), 4), out, s);
    EXPECT_EQ(out.err, 0);
    return out.F;
  };
  Vec g, H;
  const double F = eval(false, g, H);
  EXPECT_EQ(H[1], -7.0);  // untouched without the request
  // The gradient against wider central differences of Q.
  const Vec num = DifferenceGradient(
      [&s](const Vec& at) {
        // EvaluateBlpMoments takes its parameters from index 0, whereas the criterion above counts
        // from 1. That is why the differences run over theta without its unused first element.
        double Q = 0.0;
        Vec gbar(5);
        EvaluateBlpMoments(s, at.data(), Q, gbar.data(), false);
        return Q;
      },
      Vec(theta.begin() + 1, theta.end()), 0, FixedStep(1e-5));
  ASSERT_EQ(num.size(), 4U);
  for (int k = 1; k <= 4; ++k) {
    const double gk = g[static_cast<std::size_t>(k)];
    EXPECT_NEAR(gk, num[static_cast<std::size_t>(k - 1)], 1e-6 * (1.0 + std::fabs(gk)));
  }
  // A fixed parameter: zero gradient, zero row and column in the covariance.
  s.fixed[1] = 1;
  s.covariance_request = true;
  eval(true, g, H);
  // fixed counts from 0 and g from 1, so fixed[1] belongs to g[2].
  EXPECT_EQ(g[2], 0.0);
  for (int k = 1; k <= 4; ++k) {
    // H holds a 4 by 4 matrix starting at element 1. The second row is elements 5 to 8 and the
    // second column is elements 2, 6, 10 and 14.
    EXPECT_EQ(H[static_cast<std::size_t>(1 + 1 * 4 + k - 1)], 0.0);
    EXPECT_EQ(H[static_cast<std::size_t>(1 + (k - 1) * 4 + 1)], 0.0);
  }
  // A variance must be positive, which also shows that the -7 filled in beforehand has been
  // overwritten.
  EXPECT_GT(H[1], 0.0);
  // The same value to the bit on one lane and on three.
  s.fixed[1] = 0;
  // Both switches go back to their first values, as F1 is compared with the F computed at the
  // start.
  s.covariance_request = false;
  // The thread count is a global setting shared with other tests. It is restored before the
  // comparisons, and nothing in between returns early.
  const int saved = CriterionBlockSettings.threads;
  CriterionBlockSettings.threads = 1;
  const double F1 = eval(false, g, H);
  const Vec g1 = g;
  CriterionBlockSettings.threads = 3;
  const double F3 = eval(false, g, H);
  CriterionBlockSettings.threads = saved;
  // Exact equality is intended. Floating-point addition depends on its order, so this holds only
  // while the partial sums are combined in the same order for any number of lanes.
  EXPECT_EQ(F1, F);
  EXPECT_EQ(F3, F1);
  EXPECT_EQ(g, g1);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
