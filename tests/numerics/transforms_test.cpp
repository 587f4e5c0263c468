// Transforms and guards: the boundary values each routine promises, and the workspace
// check's numbered errors.
#include "fsrc/numerics/transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/table.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace TBK_TEST_FILE {

TEST(BoxCox, LimitsAndDerivatives) {
  EXPECT_EQ(BoxCoxTransform(0, -1, 0), 0);
  EXPECT_EQ(BoxCoxTransform(-2, 0.5, 0), 0);
  EXPECT_EQ(BoxCoxTransform(1e-7, 0, 1), -100000);
  EXPECT_NEAR(BoxCoxTransform(std::exp(1.0), 0, 2), 1.0 / 3, 1e-15);
  EXPECT_NEAR(BoxCoxTransform(std::exp(1.0), 0, 1), 0.5, 1e-15);
  EXPECT_NEAR(BoxCoxTransform(2.0, 0, -1), std::exp(2.0), 1e-15);
  EXPECT_NEAR(BoxCoxTransform(7.25, 1, 0), 6.25, 1e-15);
  // The inverse undoes the transform; the derivatives equal central differences.
  const double x = 2.7, lam = 0.4, h = 1e-5;
  EXPECT_NEAR(BoxCoxTransform(BoxCoxTransform(x, lam, 0), lam, -1), x, 1e-13);
  const double d1 =
      testing::DifferenceQuotient([x](double l) { return BoxCoxTransform(x, l, 0); }, lam, h);
  EXPECT_NEAR(BoxCoxTransform(x, lam, 1), d1, 1e-8);
  const double d2 =
      testing::DifferenceQuotient([x](double l) { return BoxCoxTransform(x, l, 1); }, lam, h);
  EXPECT_NEAR(BoxCoxTransform(x, lam, 2), d2, 1e-7);
  // At x = 0 the derivatives take their limits instead of 0 * log(0).
  EXPECT_TRUE(std::isfinite(BoxCoxTransform(0.0, 0.5, 1)));
  EXPECT_TRUE(std::isfinite(BoxCoxTransform(0.0, 0.5, 2)));
}

TEST(Hyperbolic, ValuesDerivativesAndDomains) {
  EXPECT_EQ(IhsTransform(1.7, -2), IhsTransform(1.7, 2));
  EXPECT_EQ(IhsTransform(3, 1e-6), 3);
  EXPECT_NEAR(IhsTransform(3, 1), std::asinh(3.0), 1e-15);
  double d;
  int status;
  EXPECT_NEAR(Arcsinh(0.5, d, status), std::asinh(0.5), 1e-15);
  EXPECT_NEAR(d, 1 / std::sqrt(1.25), 1e-15);
  Arctanh(1, d, status);
  EXPECT_EQ(status, 1);
  EXPECT_NEAR(Arctanh(0.5, d, status), std::atanh(0.5), 1e-15);
  EXPECT_EQ(status, 0);
  Arccosh(0.5, d, status);
  EXPECT_EQ(status, 1);
  EXPECT_NEAR(Arccosh(2, d, status), std::acosh(2.0), 1e-15);
  EXPECT_NEAR(d, 1 / std::sqrt(3.0), 1e-15);
  EXPECT_EQ(TanhWithDerivative(0, d), 0);
  EXPECT_EQ(d, 1);
  EXPECT_NEAR(Sinh(1, d), std::sinh(1.0), 1e-15);
  EXPECT_NEAR(d, std::cosh(1.0), 1e-15);
  EXPECT_NEAR(Cosh(1, d), std::cosh(1.0), 1e-15);
  EXPECT_NEAR(d, std::sinh(1.0), 1e-15);
  // Large arguments stay finite where (e^2x - 1)/(2e^x) would give inf/inf.
  EXPECT_TRUE(std::isfinite(Sinh(400, d)));
}

TEST(Guards, KernelPowerClampSignInteger) {
  EXPECT_EQ(EpanechnikovKernel(std::sqrt(5.0) + 1e-12), 0);
  EXPECT_NEAR(EpanechnikovKernel(std::sqrt(5.0)), 0, 1e-15);
  EXPECT_EQ(EpanechnikovKernel(0), 0.75 / std::sqrt(5.0));
  int status;
  EXPECT_EQ(GuardedPower(-8, 1.0 / 3, status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_NEAR(GuardedPower(-2, 3, status), -8, 1e-13);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(GuardedPower(-2, 2, status), 4, 1e-13);
  EXPECT_EQ(GuardedPower(10, 40, status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(GuardedPower(0, -1, status), 0);
  EXPECT_EQ(GuardedPower(-5, 1e-10, status), 1);
  EXPECT_EQ(GuardedPower(10, -50, status), 0);
  EXPECT_EQ(ClampArgument(500, 1), 100);
  EXPECT_EQ(ClampArgument(-500, 1), -100);
  EXPECT_EQ(ClampArgument(500, 20), 20);
  EXPECT_EQ(ClampArgument(0, 2), 1e-300);
  EXPECT_EQ(SignOfValue(-0.5f), -1);
  EXPECT_EQ(SignOfValue(0.0f), 0);
  EXPECT_EQ(SignOfValue(3.0f), 1);
  EXPECT_TRUE(IsNearInteger(2.99995));
  EXPECT_FALSE(IsNearInteger(-2));
  EXPECT_FALSE(IsNearInteger(2.5));
}

TEST(Helpers, NameSearchAndIdentity) {
  Table<EngineName, 3> list;
  list[1] = EngineName("X1");
  list[2] = EngineName("Y");
  list[3] = EngineName("Y");
  int pos = -1, notfound = -1;
  FindNameInList(EngineName("Y"), list.base(), 3, pos, notfound);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(notfound, 0);
  FindNameInList(EngineName("Y"), list.base(), 0, pos, notfound);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(notfound, 1);
  DynamicTable<double> A(9, 7.0);
  SetIdentityMatrix(A.base(), 3, 0);
  const double packed[] = {1, 0, 1, 0, 0, 1, 0, 0, 0};
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(A[k], packed[k - 1]);
  SetIdentityMatrix(A.base(), 3, 1);
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(A[k], (k == 1 || k == 5 || k == 9) ? 1.0 : 0.0);
}

// Keeps every window line the engine writes.
class CapturingBridge : public SilentEngineBridge {
 public:
  void WriteOutputText(std::string_view text, int) override { lines += std::string(text) + "\n"; }
  std::string lines;
};

TEST(Guards, WorkspaceCheckReportsOnlyItsLimits) {
  CapturingBridge bridge;
  EngineBridge* old = SetEngineBridge(&bridge);
  int status = -1;
  CheckWorkspace(151, 150, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(bridge.lines.find("  215: Model too large"), std::string::npos) << bridge.lines;
  bridge.lines.clear();
  CheckWorkspace(401, 400, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(bridge.lines.find("  216: REGR, SURE, or 3SLS"), std::string::npos) << bridge.lines;
  bridge.lines.clear();
  CheckWorkspace(500, 300, status);
  EXPECT_EQ(status, 0);
  CheckWorkspace(150, 150, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bridge.lines, "");
  SetEngineBridge(old);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
