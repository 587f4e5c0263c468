// POISSON;Hurdle and NEGBIN;Hurdle with logit, probit and complementary log-log hurdles on
// pscl's bioChemists against pscl::hurdle(zero.dist = "binomial"), polished by an optim fit
// in the reported parametrisation, with the standard errors from the inverse outer product of
// the per-observation scores (tests/oracle/count/make_hurdle_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace {

void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double tol,
                 const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i]))) << what << " " << i;
}

std::vector<double> StandardErrors() {
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const auto k = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < k; ++i) se.push_back(std::sqrt(V[i * k + i]));
  return se;
}

TEST(Hurdle, PoissonAndNegbinWithEachHurdleLinkMatchPscl) {
  const auto ref = testing::ReadReference("tests/oracle/count/hurdle_reference.txt");
  struct Case {
    const char* verb;
    const char* link;
    const char* key;
    const char* line;
  };
  const Case cases[] = {
      {"POISSON", "", "hpois.logit", "LOGIT  hurdle equation"},
      {"POISSON", ";Normal", "hpois.probit", "PROBIT hurdle equation"},
      {"POISSON", ";Cloglog", "hpois.cloglog", "ClogLog hurdle equation"},
      {"NEGBIN", "", "hnb.logit", "LOGIT  hurdle equation"},
      {"NEGBIN", ";Normal", "hnb.probit", "PROBIT hurdle equation"},
      {"NEGBIN", ";Cloglog", "hnb.cloglog", "ClogLog hurdle equation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    const bool nb = key.starts_with("hnb");
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    // Without ;Rh2= the hurdle equation takes the count regressors.
    h.Run(std::string(c.verb) + ";Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle" + c.link + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), 1e-6, "B");
    ExpectClose(StandardErrors(), ref.at(key + ".se"), 1e-5, "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("ALPHA"), ref.at(key + ".b").back(), 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_TRUE(
        h.Has(nb ? "Negative binomial hurdle model for counts" : "Poisson hurdle model for counts"))
        << h.Dump();
    EXPECT_TRUE(h.Has(c.line)) << h.Dump();
    EXPECT_TRUE(h.Has("Parameters of binary hurdle equation")) << h.Dump();
  }
}

TEST(Hurdle, OwnHurdleListAndUnbuiltCombinations) {
  const auto ref = testing::ReadReference("tests/oracle/count/hurdle_reference.txt");
  {
    // The same model with the hurdle list named.
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Rh2=one,fem,mar,kid5,phd,ment$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("hpois.logit.b"), 1e-6, "B");
  }
  for (const char* command : {"POISSON;Lhs=art;Rhs=one,fem;Hurdle;ZIP$",
                              "POISSON;Lhs=art;Rhs=one,fem;Hurdle;Truncation;Limit=0$",
                              "POISSON;Lhs=art;Rhs=one,fem;Cloglog$"}) {
    SCOPED_TRACE(command);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(command);
    EXPECT_NE(h.Dump().find("890"), std::string::npos) << h.Dump();
  }
}

}  // namespace
}  // namespace tbk::testing
