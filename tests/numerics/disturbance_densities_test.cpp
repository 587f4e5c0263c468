// The logistic and Student t log-densities of a residual against R's dlogis and dt
// (tests/oracle/numerics/make_disturbance_density_oracle.R), and the logistic's limit on
// e/sigma. Their derivatives are checked through the criterion that uses them
// (tests/engine/linear/nonnormal_regression_test.cpp).
#include "fsrc/numerics/disturbance_densities.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(DisturbanceDensities, LogDensitiesMatchR) {
  struct Case {
    double y, x, b1, b2, sigma, nu, logistic, student;
  };
  const Case cases[] = {
      {1, 0.5, 0.2, 0.8, 1, 2.5, -1.4260305047999053, -1.0631155902328371},
      {-2, 1.5, 0.3, -0.4, 0.7, 1.2, -2.2408778204708701, -2.7727774468071908},
      {4, -1, 0.5, 0.5, 2.3, 8, -2.895721215829457, -3.2391765419023111},
      {0.6, 2, -1, 0.8, 0.35, 3, -0.33647223662121289, 0.089403868747079174},
      {12, 1, 0, 1, 0.9, 1.05, -12.116871546341475, -7.5606541635290272},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    const double x[] = {0.0, 1.0, c.x};  // x[1], b[1] the first of K = 2
    const double b[] = {0.0, c.b1, c.b2};
    DisturbanceDensityTerms t;
    ComputeFrontierDensityTerm(c.y, x, b, 2, c.sigma, t);
    EXPECT_NEAR(t.log_f, c.logistic, 1e-12 * (1.0 + std::fabs(c.logistic)));
    EXPECT_EQ(t.d_nu, 0.0);
    EXPECT_EQ(t.nu_nu, 0.0);
    ComputeFrontierSeriesTerm(c.y, x, b, 2, c.sigma, c.nu, t);
    EXPECT_NEAR(t.log_f, c.student, 1e-12 * (1.0 + std::fabs(c.student)));
  }
}

// Beyond |e/sigma| = 35 the logistic is evaluated at the limit: finite, and the same on
// either side of it.
TEST(DisturbanceDensities, LogisticHoldsTheResidualAtItsLimit) {
  const double x[] = {0.0, 1.0};
  const double b[] = {0.0, 0.0};
  for (const double sign : {1.0, -1.0}) {
    DisturbanceDensityTerms at, beyond;
    ComputeFrontierDensityTerm(sign * 35.0, x, b, 1, 1.0, at);
    ComputeFrontierDensityTerm(sign * 900.0, x, b, 1, 1.0, beyond);
    EXPECT_TRUE(std::isfinite(beyond.log_f));
    EXPECT_EQ(beyond.log_f, at.log_f);
    EXPECT_EQ(beyond.d_mean, at.d_mean);
    EXPECT_EQ(beyond.mean_mean, at.mean_mean);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
