// IVPO and IVNE on a seeded sample in which d and the count share a normal factor, against the
// simulated likelihood written in R with the same Halton draws
// (tests/oracle/count/make_endogenous_count_oracle.R); and the form the command requires.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Reads the reference file on the first call and keeps it in a function-local static, so the tests
// share one parse and the references they bind to it stay valid until the program ends.
const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref =
      testing::ReadReference("tests/oracle/count/endogenous_count_reference.txt");
  return ref;
}

constexpr const char* kData = "count/endogenous_count.csv";

// tau and rho sigma held at 0: the linear regression of d and the Poisson regression of y.
TEST(EndogenousCount, WithoutTheCommonEffectItIsTheTwoStartFits) {
  const auto& ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv(kData);
  // ;Rst= takes one entry per parameter: the three ;Rh2= coefficients, a 0, sd, the three ;Rhs=
  // coefficients, a 0. The two zeros hold tau and rho sigma; the named entries stay free.
  h.Run(
      "IVPO;Lhs=yc,dc;Rhs=one,x1,dc;Rh2=one,z1,z2;Halton;Pts=50;"
      "Rst=g1,g2,g3,0,sd,b1,b2,b3,0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("restricted.logl")[0], 1e-8);
  // The same LOGL must also equal the simulated likelihood at the fixed point: with no common
  // effect the draws drop out.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("ivpo.fixed.logl")[0], 1e-8);
  // A copy, since the shared reference map is const and one element changes below.
  std::vector<double> b = ref.at("ivpo.fixed.b");
  // The reference holds the reciprocal in the fifth place, so 0.5 there is compared as 2.
  b[4] = 1.0 / b[4];  // sigma_D as reported
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-6), "B");
}

TEST(EndogenousCount, EstimatesEqualTheSimulatedLikelihood) {
  const auto& ref = Reference();
  struct Case {
    const char* key;
    const char* command;
    // Length of B: 3 + 3 coefficients, tau, sigma and rho sigma make 9; Gamma_NB makes 10 for
    // IVNE.
    std::size_t n;
  };
  // The reference estimates depend on the draws, so changing Pts or Halton here needs a new
  // reference file.
  const Case cases[] = {
      {"ivpo", "IVPO;Lhs=yc,dc;Rhs=one,x1,dc;Rh2=one,z1,z2;Halton;Pts=50$", 9},
      {"ivne", "IVNE;Lhs=ycn,dc;Rhs=one,x1,dc;Rh2=one,z1,z2;Halton;Pts=50$", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv(kData);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(RegressHarness::Matrix("B").size(), c.n);
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-5), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-4),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_TRUE(h.Has("Count Data Model with Endogenous RHS Var.")) << h.Dump();
    char line[64];
    // Matches the printed text, padding included: 7.5 gives four spaces and 7.50.
    std::snprintf(line, sizeof line, "Wald test of endogeneity: Chi2=%8.2f",
                  ref.at(key + ".wald")[0]);
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
    // IVPO's restricted value is the one the first test checks; IVNE has its own.
    const std::string restricted = key == "ivne" ? "ivne.restricted.logl" : "restricted.logl";
    char logl0[64];
    std::snprintf(logl0, sizeof logl0, "%.5f", ref.at(restricted)[0]);
    EXPECT_TRUE(h.Has(logl0)) << logl0 << "\n" << h.Dump();
    for (const char* label : {"Tau(D)", "Sigma_D", "RhoSigma"}) EXPECT_TRUE(h.Has(label)) << label;
    // Equality checks both ways: the label must appear for IVNE and be absent for IVPO.
    EXPECT_EQ(h.Has("Gamma_NB"), key == "ivne");
  }
}

TEST(EndogenousCount, RefusesDNotLast) {
  RegressHarness h;
  RegressHarness::LoadCsv(kData);
  // dc is in ;Rhs= but first, so only its position breaks the required form.
  h.Run("IVPO;Lhs=yc,dc;Rhs=dc,one,x1;Rh2=one,z1,z2$");
  EXPECT_TRUE(h.HasError(541, "IVmodel must have ;Lhs=y,d;Rhs=X,d;Rh2=z")) << h.Dump();
  EXPECT_FALSE(h.Has("Count Data Model with Endogenous RHS Var.")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
