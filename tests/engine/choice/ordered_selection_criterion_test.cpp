// The criterion of the ordered probit joined to a held probit: an Affairs row with y = 0 in
// the zero-inflated form against R's ln(1 - Phi(z'g) + Phi2(-x'b, z'g; -rho))
// (tests/oracle/choice/make_ordered_selection_oracle.R), the gradient against central
// differences of F in each form (selection with individual dummies, zero inflation with the
// two threshold-covariate forms), and the refused correlations and thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/ordered_selection_model.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using Vec = std::vector<double>;

// Evaluates the criterion F of the ordered probit joined to a held probit at one parameter vector,
// without an optimiser. Each test builds a sample, fills a parameter vector and calls this
// function, which supplies the work arrays, applies no parameter restrictions and hands back F,
// with the gradient and error code when asked. Parameters and gradient count from 1, so both
// vectors hold n + 1 elements and element 0 is unused. Without dummies or threshold covariates the
// order is beta, the free thresholds, gamma, then rho last.
double Evaluate(const OrderedJointSample& s, Vec b, Vec* g = nullptr, int* err = nullptr) {
  const int n = s.Parameters();
  Vec gg(static_cast<std::size_t>(n + 1), 0.0), H(static_cast<std::size_t>((n + 2) * (n + 2)));
  CriterionOutput out{.g = Vec1<double>(gg.data(), n), .H = Vec1<double>(H.data(), n)};
  ComputeOrderedJointCriterion({}, Vec1<const double>(b.data(), n), out, s,
                               NoParameterRestrictions());
  if (g != nullptr) *g = gg;
  if (err != nullptr) *err = out.err;
  return out.F;
}

// A small sample: 40 rows, K = 2 (one, x), Ks = 2 (one, z), J = 4, the threshold covariate t.
OrderedJointSample SmallSample(int form, int M, int hopit) {
  OrderedJointSample s;
  s.form = form;
  s.K = 2;
  s.Ks = 2;
  s.J = 4;
  s.M = M;
  s.hopit = hopit;
  s.kT = hopit != 0 ? 1 : 0;
  for (int o = 0; o < 40; ++o) {
    const double x = std::sin(1.3 * o), z = std::cos(0.7 * o), t = 0.5 * std::sin(0.4 * o);
    // In form 2 the rows with o = 0, 3, 6, ... are unselected and carry y = -1, while form 4
    // observes an outcome on every row. A selected row takes y = o % 4, so o = 5 gives y = 1.
    const bool selected = form == 4 || o % 3 != 0;
    s.y.push_back(selected ? o % 4 : -1);
    // Weights alternate between 1.0 and 1.1, so a term that dropped its weight would change F or
    // the gradient.
    s.w.push_back(1.0 + 0.1 * (o % 2));
    s.x.insert(s.x.end(), {1.0, x});
    s.zs.insert(s.zs.end(), {1.0, z});
    if (hopit != 0) s.tz.push_back(t);
    if (M > 0) s.person.push_back(1 + o % M);
  }
  s.N = 40;
  return s;
}

TEST(OrderedSelectionCriterionTest, ZeroOutcomeOfZeroInflationEqualsR) {
  const auto ref = testing::ReadReference("tests/oracle/choice/ordered_selection_reference.txt");
  ASSERT_FALSE(ref.empty());
  const std::vector<double>& row = ref.at("zic.row0");
  // The reference counts rows from 1, the vectors from 0.
  const int k = static_cast<int>(row[0]) - 1;
  ASSERT_EQ(ref.at("aff.y")[static_cast<std::size_t>(k)], 0.0);
  OrderedJointSample s;
  s.form = 4;
  s.K = 4;
  s.Ks = 5;
  s.J = 6;
  s.N = 1;
  s.y = {0};
  s.w = {1.0};
  auto at = [&](const char* key) { return ref.at(key)[static_cast<std::size_t>(k)]; };
  s.x = {1.0, at("aff.rating"), at("aff.educ"), at("aff.kids")};
  s.zs = {1.0, at("aff.age"), at("aff.ym"), at("aff.relig"), at("aff.male")};
  Vec b = ref.at("zic.b");
  // R's estimates start at element 0; the extra zero moves them to 1..n.
  b.insert(b.begin(), 0.0);
  // F is minus the weighted log likelihood, so with one row of weight 1 its negative is that row's
  // log term.
  EXPECT_NEAR(-Evaluate(s, b), row[2], 1e-10);
}

TEST(OrderedSelectionCriterionTest, GradientEqualsDifferencesInEachForm) {
  struct Case {
    int form, M, hopit;
  };
  const Case cases[] = {{2, 0, 0}, {2, 3, 0}, {4, 0, 0}, {4, 0, 1}, {4, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.form) + " " + std::to_string(c.M) + " " +
                 std::to_string(c.hopit));
    const OrderedJointSample s = SmallSample(c.form, c.M, c.hopit);
    const int n = s.Parameters();
    Vec b(static_cast<std::size_t>(n + 1), 0.0);
    // The sine of 2p is not zero for a whole p, so no coefficient starts at zero: p = 1 gives
    // 0.091 and p = 2 gives -0.076. The thresholds and rho are overwritten below.
    for (int p = 1; p <= n; ++p) b[static_cast<std::size_t>(p)] = 0.1 * std::sin(2.0 * p);
    // Rising thresholds (t(1) = -0.3 is allowed under covariates), rho = 0.4.
    const int T = s.ThresholdsAt();
    b[static_cast<std::size_t>(T + 1)] = c.hopit != 0 ? -0.3 : 0.6;
    b[static_cast<std::size_t>(T + 2)] = c.hopit != 0 ? 0.2 : 1.4;
    b[static_cast<std::size_t>(n)] = 0.4;
    Vec g;
    Evaluate(s, b, &g);
    const Vec num =
        DifferenceGradient([&s](const Vec& at) { return Evaluate(s, at); }, b, 1, FixedStep(1e-6));
    ASSERT_GE(num.size(), static_cast<std::size_t>(n));
    for (int p = 1; p <= n; ++p) {
      // The differences are stored from 0 and the analytic gradient from 1, hence p - 1 against p.
      const double d = num[static_cast<std::size_t>(p - 1)];
      // The tolerance is absolute up to a derivative of 1 and relative beyond it: a derivative of
      // 50 allows 5e-5.
      EXPECT_NEAR(g[static_cast<std::size_t>(p)], d, 1e-6 * std::max(1.0, std::fabs(d))) << p;
    }
  }
}

TEST(OrderedSelectionCriterionTest, RefusesCorrelationsAndThresholds) {
  const OrderedJointSample s = SmallSample(2, 0, 0);
  const int n = s.Parameters();
  Vec b(static_cast<std::size_t>(n + 1), 0.0);
  b[3] = 0.6;
  b[4] = 1.4;
  struct Case {
    double mu1, mu2, rho;
    int err;
  };
  // A rho of 0.999 is still accepted, while exactly 1 or -1 gives 142. Thresholds must be above 0
  // and strictly rising, so 0.0 as the first or two equal values give 43.
  const Case cases[] = {{0.6, 1.4, 0.999, 0},
                        {0.6, 1.4, -1.0, 142},
                        {0.6, 1.4, 1.0, 142},
                        {0.0, 1.4, 0.0, 43},
                        {0.6, 0.6, 0.0, 43}};
  for (const Case& c : cases) {
    b[3] = c.mu1;
    b[4] = c.mu2;
    b[static_cast<std::size_t>(n)] = c.rho;
    int err = -1;
    Evaluate(s, b, nullptr, &err);
    EXPECT_EQ(err, c.err) << c.mu1 << " " << c.mu2 << " " << c.rho;
  }
  // An unselected row adds w ln(1 - Phi(z'g)) and nothing to beta or the thresholds.
  OrderedJointSample one = s;
  // The copy keeps the form and the dimensions, so the parameter positions stay as they were.
  one.N = 1;
  one.y = {-1};
  one.w = {2.0};
  one.x = {1.0, 0.5};
  one.zs = {1.0, 0.3};
  b[3] = 0.6;
  b[4] = 1.4;
  b[5] = 0.2;
  b[6] = 0.5;
  b[static_cast<std::size_t>(n)] = 0.3;
  Vec g;
  const double F = Evaluate(one, b, &g);
  // Here z'g = 0.2 + 0.5 * 0.3 = 0.35, and 1 - Phi(0.35) is about 0.3632, written through erfc.
  // With weight 2, F is about 2.026.
  EXPECT_NEAR(F, -2.0 * std::log(0.5 * std::erfc((0.2 + 0.5 * 0.3) / std::sqrt(2.0))), 1e-12);
  // Elements 1 and 2 are beta, 3 and 4 the thresholds. The comparison is exact because an
  // unselected row must add nothing at all to them.
  for (int p = 1; p <= 4; ++p) EXPECT_EQ(g[static_cast<std::size_t>(p)], 0.0) << p;
  // Without an observed outcome the row's term does not involve rho either.
  EXPECT_EQ(g[static_cast<std::size_t>(n)], 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
