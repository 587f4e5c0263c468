// The on-site negative binomial's log-density and its derivatives against R
// (tests/oracle/numerics/make_stratified_negbin_oracle.R), from a small dispersion to one so
// large that 1/alpha lies below the floor of the log-gamma function.
#include "fsrc/numerics/stratified_negbin_terms.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(StratifiedNegbinTerms, LogDensityAndDerivativesMatchR) {
  struct Case {
    double y, a, alpha, logf, dIndex, dAlpha;
  };
  const Case cases[] = {
      {1, 0.29999999999999999, 0.050000000000000003, -1.3715699102801864, -1.3277387553044195,
       -0.42963395789433889},
      {5, 0.69314718055994529, 0.69999999999999996, -2.1609782530294384, 0.24999999999999956,
       -0.12852982270165741},
      {12, 1.5, 3, -3.4174241701836152, -0.47952399114285171, -0.15238559599835716},
      {40, 2.2000000000000002, 10000, -11.41149927109312, -0.9996567911694143,
       -9.9894109413309958e-05},
      {5, 0.69314718055994529, 2000000000, -22.109560209329416, -0.99999999924999994,
       -4.9999999461844341e-10},
      {88, -0.40000000000000002, 15000000000, -23.031316047999383, -0.99999999131462403,
       -6.6666666007720156e-11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    const StratifiedNegbinTerms t = StratifiedNegbinLogDensity(
        c.y, std::exp(c.a), c.alpha, StratifiedNegbinConstantOf(c.y, c.alpha));
    EXPECT_NEAR(t.logf, c.logf, 1e-11 * std::fabs(c.logf));
    EXPECT_NEAR(t.dIndex, c.dIndex, 1e-11);
    EXPECT_NEAR(t.dAlpha, c.dAlpha, 1e-7 * std::fabs(c.dAlpha));
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
