// LOGIT;Tree=..., the nested multinomial logit of individual data: against R's maximum of the
// same likelihood (tests/oracle/choice/make_nested_mlogit_oracle.R) and against VOSKAR;Tree on
// the same data laid out as choice sets; the kernel's exact derivatives against central
// differences of themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/nested_mlogit_kernel.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceValueAndGradient;
using testing::FixedStep;

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

// 500 travellers (rows 1..500 hold outcome y and x1, x2) and their 2,000 choice-set rows, whose
// alternative dummies and products with x1 and x2 give VOSKAR the same utilities. LOGIT's
// coefficient blocks (one, x1, x2 of outcomes 1, 2, 3) and the two branches' parameters come in
// the order of VOSKAR's attributes and inclusive values. With both branches' parameters fixed at
// 1 the fit is the multinomial logit's.
TEST(LogitNested, EqualsRAndTheNestedLogitOfChoiceSets) {
  const auto ref = testing::ReadReference("tests/oracle/choice/nested_mlogit_reference.txt");
  RegressHarness h(900 * 2100);
  RegressHarness::LoadCsv("choice/nested_mlogit.csv");
  const std::string logit =
      "SAMPLE;1-500$\nLOGIT;Lhs=y;Rhs=one,x1,x2;Tree=Near(Y=00,Y=01),Far(Y=02,Y=03)";
  const std::string voskar =
      "SAMPLE;All$\nVOSKAR;Lhs=choice;Choices=c0,c1,c2,c3;Tree=Near(c0,c1),Far(c2,c3);"
      "Rhs=a1,p11,p21,a2,p12,p22,a3,p13,p23";
  // Every inclusive-value parameter fixed at 1: the multinomial logit.
  h.bridge_.Clear();
  h.Run("SAMPLE;1-500$\nLOGIT;Lhs=y;Rhs=one,x1,x2$");
  const Vec mnl = RegressHarness::Matrix("B");
  const double mnl_logl = RegressHarness::Scalar("LOGL");
  h.bridge_.Clear();
  h.Run(logit + ";Rst=b1,b2,b3,b4,b5,b6,b7,b8,b9,1,1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  Vec fixed = RegressHarness::Matrix("B");
  ASSERT_EQ(fixed.size(), 11U);
  EXPECT_EQ(fixed[9], 1.0);
  fixed.resize(9);
  ExpectClose(fixed, mnl, testing::RelativeOrAbsolute(1e-6), "tau = 1");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), mnl_logl, 1e-8);
  for (const std::string& option : {std::string(), std::string(";Robust")}) {
    SCOPED_TRACE(option);
    h.bridge_.Clear();
    h.Run(logit + option + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    for (const char* line :
         {"Nested Multinomial Logit Model", "Inclusive Values for Nesting of Alternatives",
          "Characteristics in numerator of Prob[Y=03]", "Near", "Far"})
      EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
    const Vec b = RegressHarness::Matrix("B");
    const Vec se = RegressHarness::StandardErrors();
    const double logl = RegressHarness::Scalar("LOGL");
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_EQ(RegressHarness::Matrix("B_LOGIT").size(), 12U);
    if (option.empty()) {
      ExpectClose(b, ref.at("tree.b"), testing::RelativeOrAbsolute(1e-5), "B against R");
      ExpectClose(se, ref.at("tree.se"), testing::Relative(1e-4), "se against R");
      EXPECT_NEAR(logl, ref.at("tree.logl")[0], 1e-7);
    }

    h.bridge_.Clear();
    h.Run(voskar + option + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), b, testing::RelativeOrAbsolute(1e-5), "B");
    ExpectClose(RegressHarness::StandardErrors(), se, testing::Relative(1e-4), "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-7);
  }
}

// Three branches, one of them a single outcome: the gradient of ln P against central
// differences of ln P and the Hessian against central differences of the gradient, at
// coefficients and inclusive values away from the multinomial logit, for every chosen outcome.
TEST(LogitNested, KernelDerivativesEqualCentralDifferences) {
  const int K = 2, J = 5, B = 3;
  const std::vector<int> branch = {1, 2, 1, 3, 2};
  const int n = K * (J - 1) + B;
  const Vec x = {0.0, 1.0, -0.7};
  Vec b = {0.0, 0.3, -0.4, 0.8, 0.2, -0.5, 0.6, 0.1, -0.9, 0.45, 1.3, 0.8};
  ASSERT_EQ(static_cast<int>(b.size()), n + 1);
  NestedMlogitTerms t;
  for (int chosen = 0; chosen < J; ++chosen) {
    SCOPED_TRACE(chosen);
    Vec G(n + 1, 0.0), H(n * (n + 1) / 2 + 1, 0.0);
    double ell = 0.0;
    ASSERT_TRUE(NestedMlogitObservationTerms(K, J, branch, B, x.data(), chosen, b.data(), ell,
                                             G.data(), H.data(), 2.0, t));
    EXPECT_LT(ell, 0.0);
    const auto rows = DifferenceValueAndGradient(
        [&](const Vec& at, double& ea, Vec& Ga) {
          return NestedMlogitObservationTerms(K, J, branch, B, x.data(), chosen, at.data(), ea,
                                              Ga.data(), nullptr, 0.0, t);
        },
        b, FixedStep(1e-5));
    ASSERT_EQ(static_cast<int>(rows.size()), n + 1);
    int packed = 1;
    for (int p = 1; p <= n; ++p) {
      EXPECT_NEAR(G[p], rows[0][p - 1], 1e-8) << "g " << p;
      // Row p of the packed Hessian of -2 ell: columns 1..p.
      for (int q = 1; q <= p; ++q)
        EXPECT_NEAR(H[packed++], -2.0 * rows[q][p - 1], 1e-7) << p << "," << q;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
