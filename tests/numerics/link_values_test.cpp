// The ordered models' extreme-value, Gompertz and arctangent links: the density is the slope of
// the distribution function and the density's slope that of the density (central differences),
// F is the closed form at a known point, and an argument beyond its bound is read at the bound.
#include "fsrc/numerics/link_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tbk {
namespace TBK_TEST_FILE {

using LinkValues = void (*)(double, double&, double&, double&);

struct Link {
  const char* name;
  LinkValues values;
  double bound;
  double F_at_zero;
};

const Link kLinks[] = {
    {"extreme value", &ExtremeValueLinkValues, 100.0, 1.0 - std::exp(-1.0)},
    {"Gompertz", &GompertzLinkValues, 100.0, std::exp(-1.0)},
    {"arctangent", &ArctangentLinkValues, 15.0, 0.5},
};

TEST(LinkValues, DensityAndSlopeAreTheDerivativesOfTheirFunctions) {
  constexpr double h = 1e-5;
  for (const Link& link : kLinks) {
    for (const double t : {-3.0, -1.2, -0.3, 0.0, 0.4, 1.1, 2.5}) {
      SCOPED_TRACE(std::string(link.name) + " at " + std::to_string(t));
      double F = 0.0, f = 0.0, df = 0.0, Fp = 0.0, fp = 0.0, dfp = 0.0, Fm = 0.0, fm = 0.0,
             dfm = 0.0;
      link.values(t, F, f, df);
      link.values(t + h, Fp, fp, dfp);
      link.values(t - h, Fm, fm, dfm);
      EXPECT_NEAR(f, (Fp - Fm) / (2.0 * h), 1e-8);
      EXPECT_NEAR(df, (fp - fm) / (2.0 * h), 1e-8);
      EXPECT_GT(F, 0.0);
      EXPECT_LT(F, 1.0);
      EXPECT_GT(f, 0.0);
    }
  }
}

TEST(LinkValues, KnownValueAndBounds) {
  for (const Link& link : kLinks) {
    SCOPED_TRACE(link.name);
    double F = 0.0, f = 0.0, df = 0.0;
    link.values(0.0, F, f, df);
    EXPECT_NEAR(F, link.F_at_zero, 1e-15);
    for (const double side : {-1.0, 1.0}) {
      double Fb = 0.0, fb = 0.0, dfb = 0.0, Fo = 0.0, fo = 0.0, dfo = 0.0;
      link.values(side * link.bound, Fb, fb, dfb);
      link.values(side * 10.0 * link.bound, Fo, fo, dfo);
      EXPECT_EQ(Fo, Fb);
      EXPECT_EQ(fo, fb);
      EXPECT_EQ(dfo, dfb);
      EXPECT_TRUE(std::isfinite(Fo) && std::isfinite(fo) && std::isfinite(dfo));
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
