// POISSON;Hurdle and NEGBIN;Hurdle with logit, probit and complementary log-log hurdles on
// pscl's bioChemists against pscl::hurdle(zero.dist = "binomial"), polished by an optim fit
// in the reported parametrisation, with the standard errors from the inverse outer product of
// the per-observation scores (tests/oracle/count/make_hurdle_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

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
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
                "se");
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

template <typename... Values>
std::string Format(const char* format, Values... values) {
  char line[96];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// The header's likelihood-ratio line of the hurdle model (the Poisson model's comes first).
std::string HurdleChiSquaredLine(const RegressHarness& h) {
  bool hurdle = false;
  for (const std::string& line : h.Lines()) {
    if (line.find("hurdle model for counts") != std::string::npos) hurdle = true;
    if (hurdle && line.find("Chi squared [") != std::string::npos) return line;
  }
  return {};
}

// The tests of the restrictions against the Poisson model: the hurdle equation and theta are
// the restrictions, in the header and in the "Hurdle Model" row, with the count regressors
// as hurdle list and with a list of its own (;Rh2=), against glm and pscl::hurdle
// (tests/oracle/count/make_hurdle_tests_oracle.R).
TEST(Hurdle, TestsOfRestrictionsAgainstPoissonMatchR) {
  const auto ref = testing::ReadReference("tests/oracle/count/hurdle_tests_reference.txt");
  struct Case {
    const char* verb;
    const char* list;
    const char* key;
    int df;
  };
  const Case cases[] = {
      {"POISSON", "", "hpois", 6},
      {"NEGBIN", "", "hnb", 7},
      {"POISSON", ";Rh2=one,fem,kid5,ment", "hpois.own", 4},
      {"NEGBIN", ";Rh2=one,fem,kid5,ment", "hnb.own", 5},
  };
  const double L0 = ref.at("poisson.logl0")[0], LP = ref.at("poisson.logl")[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string(c.verb) + ";Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle" + c.list + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const double LM = ref.at(key + ".logl")[0], lr = ref.at(key + ".lr")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), LM, 1e-6);
    if (key.ends_with(".own")) {
      ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
      ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
                  "se");
    }
    EXPECT_TRUE(h.Has("Tests of Model Restrictions on Neg.Bin.")) << h.Dump();
    EXPECT_TRUE(h.Has("Model               Logl ChiSquared[df]")) << h.Dump();
    EXPECT_TRUE(h.Has(Format("Poisson(b=0)  %10.2f  ******** [**]", L0))) << h.Dump();
    EXPECT_TRUE(h.Has(Format("Poisson       %10.2f", LP) + Format("  %8.1f [ 5]", 2 * (LP - L0))))
        << h.Dump();
    EXPECT_TRUE(h.Has(Format("Hurdle Model  %10.2f", LM) + Format("  %8.1f [%2d]", lr, c.df)))
        << h.Dump();
    // The header's test is the same statistic on the same degrees of freedom.
    const std::string chi = HurdleChiSquaredLine(h);
    EXPECT_NE(chi.find(Format("Chi squared [%3d]", c.df)), std::string::npos) << chi;
    const std::size_t value = chi.find(')');
    ASSERT_NE(value, std::string::npos) << chi;
    EXPECT_NEAR(std::stod(chi.substr(value + 1)), lr, 1e-4) << chi;
    EXPECT_EQ(h.Has("NegBin form 2; Psi(i) = theta"), key.starts_with("hnb")) << h.Dump();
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
    ExpectClose(RegressHarness::Matrix("B"), ref.at("hpois.logit.b"), RelativeOrAbsolute(1e-6),
                "B");
  }
  struct Refused {
    const char* command;
    const char* names;
  };
  // The count models take their hurdle list from ;Rh2=: a list after ;Hurdle= is refused,
  // not passed over.
  for (const Refused& r : std::initializer_list<Refused>{
           {"POISSON;Lhs=art;Rhs=one,fem;Hurdle;ZIP$", "ZIP with Hurdle"},
           {"POISSON;Lhs=art;Rhs=one,fem;Hurdle;Truncation;Limit=0$", "Hurdle with limits"},
           {"POISSON;Lhs=art;Rhs=one,fem;Cloglog$", "Cloglog"},
           {"NEGBIN;Lhs=art;Rhs=one,fem,ment;Hurdle=one,fem$", "NEGBIN;Hurdle=list"},
           {"POISSON;Lhs=art;Rhs=one,fem,ment;Hur=ment;Normal$", "POISSON;Hurdle=list"}}) {
    SCOPED_TRACE(r.command);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(r.command);
    EXPECT_TRUE(h.HasNotAvailable(r.names)) << h.Dump();
    EXPECT_FALSE(h.Has("hurdle model for counts")) << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
