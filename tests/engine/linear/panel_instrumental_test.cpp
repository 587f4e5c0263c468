// 2SLS;Panel through the command loop, checked against R (plm, sandwich and a direct script,
// tests/oracle/panel/make_panel_iv_oracle.R) on plm's Crime (balanced) and EmplUK (unbalanced)
// data: the within, first-difference, between, random-effects and unrestricted-covariance
// estimators, the cluster-robust covariance, the group effects, a regressor without within
// variation, the SETPANEL forms and the errors; with ONE in both lists on plm's Cigar (plm,
// AER, make_panel_iv_constant_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

const Values& Find(const std::map<std::string, Values>& ref, const std::string& key) {
  static const Values none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

const Values& R(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_iv_reference.txt");
  return Find(ref, key);
}

// The fits with a constant on Cigar.
const Values& C(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_iv_constant_reference.txt");
  return Find(ref, key);
}

void ExpectAll(const Values& got, const Values& want, double tol, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    ExpectClose(got[i], want[i], Relative(tol), what + " " + std::to_string(i));
}

struct IvData {
  const char* tag;
  const char* csv;
  const char* command;  // without the variant
};
const IvData kData[] = {
    {"crime", "panel/crime.csv",
     "2SLS;Lhs=lcrmrte;Rhs=lprbarr,lpolpc,lprbconv,lavgsen,ldensity;"
     "Inst=ltaxpc,lmix,lprbconv,lavgsen,ldensity;Panel;Str=county"},
    {"empluk", "panel/empluk_iv.csv",
     "2SLS;Lhs=lemp;Rhs=lwage,lcapital;Inst=lcapital,loutput,trend2;Panel;Str=firm"},
};

class PanelInstrumentalTest : public ::testing::Test {
 protected:
  void Run(const std::string& text) {
    h_.bridge_.Clear();
    h_.Run(text);
  }
  RegressHarness h_{900 * 1400};  // Cigar has 1380 rows
};

TEST_F(PanelInstrumentalTest, VariantsAgreeWithR) {
  struct Variant {
    const char* suffix;
    const char* key;
    double tol;
  };
  const Variant variants[] = {{"$", "within", 1e-9},        {";Fixed$", "within", 1e-9},
                              {";Dif$", "fd", 1e-9},        {";Means$", "between", 1e-6},
                              {";Random$", "random", 1e-9}, {";Robust$", "within", 1e-9},
                              {";Dif;Robust$", "fd", 1e-9}};
  for (const IvData& d : kData) {
    RegressHarness::LoadCsv(d.csv);
    const std::string t = d.tag;
    for (const Variant& v : variants) {
      SCOPED_TRACE(t + v.suffix);
      Run(std::string(d.command) + v.suffix);
      ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
      const std::string key = t + "." + v.key;
      ExpectAll(RegressHarness::Matrix("B"), R(key + ".b"), v.tol, "b");
      const bool robust = std::string(v.suffix).find("Robust") != std::string::npos;
      ExpectAll(RegressHarness::Matrix("VARB"), R(key + (robust ? ".robust" : ".v")),
                robust ? 1e-8 : v.tol, "V");
      EXPECT_EQ(h_.Has("Standard errors are based on cluster robust asymp. covariance matrix"),
                robust);
    }
    // The within effects, one per group.
    Run(std::string(d.command) + "$");
    ExpectAll(RegressHarness::Matrix("ALPHAFE"), R(t + ".within.effects"), 1e-9, "effects");
    EXPECT_TRUE(h_.Has("Fixed effects (within) estimator y(i,t) = a(i) + x(i,t)b + e(i,t)"));
    // The pooled pass shows nothing when a variant follows.
    EXPECT_FALSE(h_.Has("Instrumental variable estimator y(i,t)"));
    // Random effects: the variance components and the quasi-demeaned fit.
    Run(std::string(d.command) + ";Random$");
    const Values& s2 = R(t + ".random.s2");  // s2e, s2u, s2, s2(pooled)
    ExpectClose(RegressHarness::Scalar("SIGMASQE"), s2[0], Relative(1e-9), "s2e");
    ExpectClose(RegressHarness::Scalar("SIGMASQU"), s2[1], Relative(1e-9), "s2u");
    ExpectClose(RegressHarness::Scalar("SSQRD"), s2[2], Relative(1e-9), "s2");
    EXPECT_FALSE(h_.Has("was not positive"));
  }
}

TEST_F(PanelInstrumentalTest, UnrestrictedCovarianceNeedsBalancedPanel) {
  RegressHarness::LoadCsv("panel/crime.csv");
  Run(std::string("REFGLS") + std::string(kData[0].command).substr(4) + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectAll(RegressHarness::Matrix("B"), R("crime.refgls.b"), 1e-9, "b");
  ExpectAll(RegressHarness::Matrix("VARB"), R("crime.refgls.v"), 1e-9, "V");
  ExpectAll(RegressHarness::Matrix("SIGMA"), R("crime.refgls.sigma"), 1e-9, "SIGMA");
  EXPECT_TRUE(h_.Has("Unrestricted SIGMA. Data transformed to SIGMA^(-1/2)"));
  RegressHarness::LoadCsv("panel/empluk_iv.csv");
  Run(std::string("REFGLS") + std::string(kData[1].command).substr(4) + "$");
  EXPECT_TRUE(h_.HasError(704, "Panel must be balanced to use REFGLS.")) << h_.Dump();
}

TEST_F(PanelInstrumentalTest, TimeInvariantRegressorIsNamedAndHeldAtZero) {
  RegressHarness::LoadCsv("panel/crime.csv");
  for (const char* v : {"within", "fd"}) {
    SCOPED_TRACE(v);
    Run(std::string("2SLS;Lhs=lcrmrte;Rhs=lprbarr,lpolpc,lprbconv,lavgsen,ldensity,lpctmin;"
                    "Inst=ltaxpc,lmix,lprbconv,lavgsen,ldensity,lpctmin;Panel;Str=county") +
        (std::string(v) == "fd" ? ";Dif$" : "$"));
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    Values b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[5], 0.0);
    b.pop_back();
    ExpectAll(b, R(std::string("crime.invariant.") + v + ".b"), 1e-9, "b");
    EXPECT_TRUE(h_.Has("Model has time invariant variables LPCTMIN ,"));
  }
}

TEST_F(PanelInstrumentalTest, SetpanelFormsEqualThePanelSubcommands) {
  RegressHarness::LoadCsv("panel/crime.csv");
  const std::string lists =
      ";Lhs=lcrmrte;Rhs=lprbarr,lpolpc,lprbconv,lavgsen,ldensity;"
      "Inst=ltaxpc,lmix,lprbconv,lavgsen,ldensity";
  for (const auto& [verb, key] :
       {std::pair{"FE2S", "within"}, {"EC2S", "random"}, {"RE2S", "random"}, {"FD2S", "fd"}}) {
    SCOPED_TRACE(verb);
    Run("SETPANEL;Group=county$\n" + std::string(verb) + lists + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ExpectAll(RegressHarness::Matrix("B"), R(std::string("crime.") + key + ".b"), 1e-9, "b");
    ExpectAll(RegressHarness::Matrix("VARB"), R(std::string("crime.") + key + ".v"), 1e-9, "V");
  }
}

// ONE in both lists: the random-effects, between and unrestricted fits keep the constant (the
// random-effects rows carry 1 - theta(i)), the within and first-difference fits drop it. The
// random-effects price elasticity is plm's G2SLS one (-0.671), not the -1.02 of the fit forced
// through the origin.
TEST_F(PanelInstrumentalTest, ConstantAgreesWithPlm) {
  RegressHarness::LoadCsv("panel/cigar.csv");
  const std::string command = "2SLS;Lhs=lc;Rhs=one,lp,ly;Inst=one,ly,lpn,lpop16;Panel;Str=state";
  struct Variant {
    std::string text;
    const char* key;
    double tol;
    std::size_t K;
  };
  const Variant variants[] = {{command + ";Random$", "random", 1e-9, 3},
                              {command + ";Means$", "between", 1e-7, 3},
                              {"REFGLS" + command.substr(4) + "$", "refgls", 1e-8, 3},
                              {command + "$", "within", 1e-9, 2},
                              {command + ";Dif$", "fd", 1e-9, 2}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.text);
    Run(v.text);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Values b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), v.K);
    ExpectAll(b, C(std::string(v.key) + ".b"), v.tol, "b");
    ExpectAll(RegressHarness::Matrix("VARB"), C(std::string(v.key) + ".v"), v.tol, "V");
    EXPECT_EQ(RegressHarness::Scalar("KREG"), static_cast<double>(v.K));
    EXPECT_FALSE(h_.Has("Model has time invariant variables")) << h_.Dump();
  }
  Run(command + "$");
  ExpectAll(RegressHarness::Matrix("ALPHAFE"), C("within.effects"), 1e-9, "effects");

  // Random effects: s2e from the within fit, s2u = s2(pooled IV with its constant) - s2e.
  Run(command + ";Random$");
  const Values& s2 = C("random.s2");  // s2e, s2u, s2
  ExpectClose(RegressHarness::Scalar("SIGMASQE"), s2[0], Relative(1e-9), "s2e");
  ExpectClose(RegressHarness::Scalar("SIGMASQU"), s2[1], Relative(1e-9), "s2u");
  ExpectClose(RegressHarness::Scalar("SIGMASQE") + RegressHarness::Scalar("SIGMASQU"),
              C("pooled.s2")[0], Relative(1e-9), "pooled s2");
  ExpectClose(RegressHarness::Scalar("SSQRD"), s2[2], Relative(1e-9), "s2");
  ExpectClose(RegressHarness::Matrix("B")[1], C("g2sls.b")[1], Tolerance{.absolute = 1e-3},
              "G2SLS");
  // Without ONE the fit goes through the origin: the elasticity falls to -1.02.
  Run("2SLS;Lhs=lc;Rhs=lp,ly;Inst=ly,lpn,lpop16;Panel;Str=state;Random$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectAll(RegressHarness::Matrix("B"), C("random.noconstant.b"), 1e-9, "b without ONE");
}

TEST_F(PanelInstrumentalTest, ErrorsAndTheVarianceNote) {
  RegressHarness::LoadCsv("panel/crime.csv");
  struct Case {
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"2SLS;Lhs=lcrmrte;Rhs=lprbarr,lpolpc;Inst=ltaxpc;Panel;Str=county$", 704,
       "Panel 2sls, # INST vars. must be >= # RHS vars."},
      {"CREATE;z2=2*ltaxpc$\n2SLS;Lhs=lcrmrte;Rhs=lprbarr,lpolpc;Inst=ltaxpc,z2;Random;Panel;"
       "Str=county$",
       704, "Panel 2sls, Instrumental variables are collinear."},
      // The within pass drops ONE: nothing left to fit, or too few instruments left.
      {"2SLS;Lhs=lcrmrte;Rhs=one;Inst=one,ltaxpc;Panel;Str=county$", 704,
       "Panel 2sls, no RHS variable other than ONE for this model."},
      {"2SLS;Lhs=lcrmrte;Rhs=lprbarr,lpolpc;Inst=one,ltaxpc;Dif;Panel;Str=county$", 704,
       "Panel 2sls, # INST vars. must be >= # RHS vars."},
      {"2SLS;Lhs=lcrmrte;Rhs=lprbarr;Inst=ltaxpc;Wts=ltaxpc;Panel;Str=county$", 890, "Wts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    EXPECT_TRUE(h_.HasError(c.code, c.text)) << h_.Dump();
  }
  // A panel whose pooled residual variance is below the within one: Var[u] is 0 and noted.
  Run("CREATE;ym=GROUPMEAN(lcrmrte,STR=county)$\nCREATE;yw=lcrmrte-ym$\n"
      "2SLS;Lhs=yw;Rhs=lprbarr,lpolpc;Inst=ltaxpc,lmix;Random;Panel;Str=county$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("(Est.Var[u]=IV estimator - FE estimator was not positive. 0.0 used.)"))
      << h_.Dump();
  EXPECT_GE(RegressHarness::Scalar("SIGMASQU"), 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
