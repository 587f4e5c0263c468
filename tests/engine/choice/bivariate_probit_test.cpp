// BIVARIATE PROBIT, TCOR, the probit with an endogenous treatment and INCIDENTAL against R
// (tests/oracle/choice/make_bivariate_probit_oracle.R: VGAM's binom2.rho on the coalminers,
// polycor's polychor, and maximisations of the forms' likelihoods in R on HealthInsurance and
// the PSID1976 participants), the criteria of codes 8 and 10 at fixed parameters, the
// refusals, the held equations and B_BPROBT.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/bivariate_probit_criterion.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "fsrc/userfunc/stored_model_function.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const std::map<std::string, Vec>& Reference() {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/bivariate_probit_reference.txt");
  return ref;
}
const Vec& Ref(const std::string& key) {
  static const Vec none;
  const auto it = Reference().find(key);
  return it == Reference().end() ? none : it->second;
}
// The stored functions and treatment effects at R's estimates
// (tests/oracle/choice/make_bivariate_probit_partials_oracle.R).
const Vec& PartialsRef(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/bivariate_probit_partials_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

// ---- the criteria at fixed parameters ----

struct Evaluation {
  int err = 0;
  double F = 0.0;
  Vec g;
};

Evaluation Evaluate(BivariateProbitSample& s, Vec b, int code) {
  const int n = static_cast<int>(b.size());
  b.insert(b.begin(), 0.0);
  Evaluation e;
  e.g.assign(Z(n + 4), 0.0);
  Vec H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n), .H = Vec1<double>(H)};
  if (code == kBivariateProbitCriterionCode)
    ComputeBivariateProbitCriterion({}, Vec1<const double>(b.data(), n), out, s);
  else
    ComputeBivariateProbitCriterionB({}, Vec1<const double>(b.data(), n), out, s);
  e.err = out.err;
  e.F = out.F;
  e.g = Vec(e.g.begin() + 1, e.g.begin() + 1 + n);
  return e;
}

// The coalminers as one row per miner (0/1 outcomes), or as one row per age with the four
// shares weighted by the row's total.
BivariateProbitSample CoalSample(bool shares) {
  BivariateProbitSample s;
  s.K1 = s.K2 = 2;
  s.shares = shares;
  const Vec& agec = Ref("coal.agec");
  const std::vector<const Vec*> counts = {&Ref("coal.n00"), &Ref("coal.n01"), &Ref("coal.n10"),
                                          &Ref("coal.n11")};
  for (std::size_t r = 0; r < agec.size(); ++r) {
    double total = 0.0;
    for (const Vec* c : counts) total += (*c)[r];
    if (shares) {
      s.y1.push_back(0);
      s.y2.push_back(0);
      s.w.push_back(total);
      for (const Vec* c : counts) s.share.push_back((*c)[r] / total);
      s.x.insert(s.x.end(), {1.0, agec[r], 1.0, agec[r]});
      continue;
    }
    for (int cell = 0; cell < 4; ++cell)
      for (int i = 0; i < static_cast<int>((*counts[Z(cell)])[r]); ++i) {
        s.y1.push_back(cell / 2);
        s.y2.push_back(cell % 2);
        s.w.push_back(1.0);
        s.x.insert(s.x.end(), {1.0, agec[r], 1.0, agec[r]});
      }
  }
  s.N = static_cast<int>(s.y1.size());
  s.active = true;
  return s;
}

Vec Theta(Vec b) {
  b.back() = std::log((1.0 + b.back()) / (1.0 - b.back()));
  return b;
}

// At VGAM's estimates the miners' rows and the four shares give R's log likelihood and a
// vanishing gradient; the gradient of each agrees with central differences away from them.
TEST(BivariateProbitCriterion, CoalminersRowsAndSharesEqualR) {
  ASSERT_FALSE(Ref("coal.b").empty());
  for (bool shares : {false, true}) {
    BivariateProbitSample s = CoalSample(shares);
    const Evaluation e = Evaluate(s, Theta(Ref("coal.b")), kBivariateProbitCriterionCode);
    ASSERT_EQ(e.err, 0);
    EXPECT_NEAR(-e.F, Ref("coal.logl")[0], 1e-8 * std::fabs(Ref("coal.logl")[0])) << shares;
    for (double gj : e.g) EXPECT_NEAR(gj, 0.0, 0.05) << shares;
    const Vec b = {-1.0, 0.2, -0.7, 0.1, 0.9};
    const Evaluation at = Evaluate(s, b, kBivariateProbitCriterionCode);
    const Vec num = DifferenceGradient(
        [&s](const Vec& q) { return Evaluate(s, q, kBivariateProbitCriterionCode).F; }, b, 0,
        FixedStep(1e-6));
    ASSERT_EQ(num.size(), b.size());
    for (std::size_t j = 0; j < b.size(); ++j) {
      const double numeric = num[j];
      EXPECT_NEAR(at.g[j], numeric, 1e-4 * (1.0 + std::fabs(numeric))) << shares << " " << j;
    }
  }
}

// rho = 0 splits the likelihood into two univariate probits; a finite theta whose rho is 1 in
// double precision cannot be evaluated but is no correlation outside the range (a negative
// code, which the dispatcher counts without a message), an infinite one, or rho itself at 1
// when it is not transformed, is refused with 142; INCIDENTAL refuses sigma <= 0 (141) before
// |rho| >= 1 (142).
TEST(BivariateProbitCriterion, RhoZeroSplitsAndRangeRefusals) {
  BivariateProbitSample s = CoalSample(true);
  const Vec b = {-1.2, 0.25, -0.9, 0.2, 0.0};
  const Evaluation e = Evaluate(s, b, kBivariateProbitCriterionCode);
  ASSERT_EQ(e.err, 0);
  double split = 0.0;
  for (int r = 0; r < s.N; ++r) {
    const double a1 = b[0] + b[1] * s.x[Z(4 * r + 1)], a2 = b[2] + b[3] * s.x[Z(4 * r + 1)];
    const double p1 = 0.5 * std::erfc(-a1 / std::sqrt(2.0)),
                 p2 = 0.5 * std::erfc(-a2 / std::sqrt(2.0));
    const double* sh = &s.share[Z(4 * r)];
    split += s.w[Z(r)] * ((sh[0] + sh[1]) * std::log(1 - p1) + (sh[2] + sh[3]) * std::log(p1) +
                          (sh[0] + sh[2]) * std::log(1 - p2) + (sh[1] + sh[3]) * std::log(p2));
  }
  EXPECT_NEAR(-e.F, split, 1e-6 * std::fabs(split));
  EXPECT_LT(Evaluate(s, {-1.2, 0.25, -0.9, 0.2, 80.0}, kBivariateProbitCriterionCode).err, 0);
  EXPECT_LT(Evaluate(s, {-1.2, 0.25, -0.9, 0.2, -80.0}, kBivariateProbitCriterionCode).err, 0);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Evaluate(s, {-1.2, 0.25, -0.9, 0.2, inf}, kBivariateProbitCriterionCode).err, 142);
  s.transformed = false;
  EXPECT_EQ(Evaluate(s, {-1.2, 0.25, -0.9, 0.2, 1.0}, kBivariateProbitCriterionCode).err, 142);
  EXPECT_EQ(Evaluate(s, {-1.2, 0.25, -0.9, 0.2, 0.999}, kBivariateProbitCriterionCode).err, 0);

  BivariateProbitSample inc;
  inc.K1 = inc.K2 = 1;
  inc.y1 = {1.0, 2.0, 0.5};
  inc.w = {1.0, 1.0, 1.0};
  inc.x = {1, 1, 1, 1, 1, 1};
  inc.N = 3;
  inc.active = true;
  EXPECT_EQ(Evaluate(inc, {1.0, 0.5, 0.0, 2.0}, kIncidentalTruncationCriterionCode).err, 141);
  EXPECT_EQ(Evaluate(inc, {1.0, 0.5, 1.0, 1.0}, kIncidentalTruncationCriterionCode).err, 142);
  EXPECT_EQ(Evaluate(inc, {1.0, 0.5, 1.0, 0.3}, kIncidentalTruncationCriterionCode).err, 0);
}

// ---- the commands ----

class BivariateProbitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Ref("hi.general.b").empty()); }
  static void LoadHealth() {
    testing::LoadColumns({"HEALTH", "INSURANC", "AGE", "FEMALE", "MARRIED", "DEGREE"},
                         {Ref("hi.health"), Ref("hi.insurance"), Ref("hi.age"), Ref("hi.female"),
                          Ref("hi.married"), Ref("hi.degree")});
  }
  // The coalminers as 36 weighted 0/1 rows and, beside them, the shares of each age.
  static void LoadCoal() {
    Vec b, w, agec, n, p00, p10, p01, p11, tot;
    const Vec& a = Ref("coal.agec");
    const Vec* cell[4] = {&Ref("coal.n00"), &Ref("coal.n01"), &Ref("coal.n10"), &Ref("coal.n11")};
    for (int c = 0; c < 4; ++c)
      for (std::size_t r = 0; r < a.size(); ++r) {
        b.push_back(c / 2);
        w.push_back(c % 2);
        agec.push_back(a[r]);
        n.push_back((*cell[c])[r]);
        const std::size_t k = r % a.size();
        const double t = (*cell[0])[k] + (*cell[1])[k] + (*cell[2])[k] + (*cell[3])[k];
        const bool first = c == 0;
        // The share rows: the first nine rows hold the ages; the rest repeat them.
        tot.push_back(first ? t : 0.0);
        p00.push_back((*cell[0])[k] / t);
        p01.push_back((*cell[1])[k] / t);
        p10.push_back((*cell[2])[k] / t);
        p11.push_back((*cell[3])[k] / t);
      }
    testing::LoadColumns({"B", "W", "AGEC", "N", "P00", "P10", "P01", "P11", "TOT"},
                         {b, w, agec, n, p00, p10, p01, p11, tot});
  }
  void ExpectFit(const std::string& key, const std::string& command, double se_tol = 1e-4) {
    h_.bridge_.Clear();
    h_.Run(command);
    ASSERT_FALSE(HasError()) << command << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), Ref(key + ".b"), {.relative = 1e-5, .absolute = 1e-5},
                key + " b");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, std::max(1e-5, 1e-8 * std::fabs(logl)))
        << key;
    const Vec& varb = Ref(key + ".varb");
    ExpectClose(RegressHarness::Matrix("VARB"), varb,
                {.relative = se_tol, .floor_of_largest = 1e-3}, key + " varb");
    EXPECT_NEAR(RegressHarness::Scalar("VARRHO"), varb.back(), 1e-4 * varb.back()) << key;
    EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref(key + ".b").back(), 1e-5) << key;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
  }
  // An error line (the warnings of refused trial points of the search aside).
  bool HasError() const {
    for (const std::string& e : h_.Errors())
      if (e.starts_with("Error")) return true;
    return false;
  }
  RegressHarness h_{900 * 2500};
};

// The miners as weighted 0/1 rows and as four shares with their totals as weights: VGAM's
// estimates, R's log likelihood and the inverse outer products carried to rho.
TEST_F(BivariateProbitTest, CoalminersEqualVglm) {
  LoadCoal();
  ExpectFit("coal", "BIVARIATE PROBIT;Lhs=b,w;Rh1=one,agec;Rh2=one,agec;Wts=n,N$");
  EXPECT_TRUE(h_.Has("FIML Estimates of Bivariate Probit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("equation for B")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Disturbance correlation")) << h_.Dump();
  // The shares: only the nine rows with a total.
  h_.Run("REJECT;tot=0$");
  ExpectFit("coal", "BIVARIATE PROBIT;Lhs=p00,p10,p01,p11;Rh1=one,agec;Rh2=one,agec;Wts=tot,N$");
  EXPECT_TRUE(h_.Has("Row_Var")) << h_.Dump();
}

// HealthInsurance: the general, recursive, selection, partial-observability, heteroscedastic,
// tetrachoric and treatment forms equal R's maximisations; choice-based sampling gives R's
// sandwich.
TEST_F(BivariateProbitTest, HealthInsuranceFormsEqualR) {
  LoadHealth();
  const std::string both = ";Rh1=one,age,female,married,degree;Rh2=one,age,female,married,degree";
  ExpectFit("hi.general", "BIVARIATE PROBIT;Lhs=health,insuranc" + both + "$");
  ExpectFit("hi.recursive",
            "BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age,female,insuranc;"
            "Rh2=one,age,married,degree$");
  EXPECT_TRUE(h_.Has("FIML - Recursive Bivariate Probit Model")) << h_.Dump();
  ExpectFit("hi.selection",
            "BIVARIATE PROBIT;Lhs=insuranc,health;Rh1=one,age,female,degree;"
            "Rh2=one,age,female,degree;Selection$");
  EXPECT_TRUE(h_.Has("Selection model based on HEALTH")) << h_.Dump();
  ExpectFit("hi.het", "BIVARIATE PROBIT;Lhs=health,insuranc" + both + ";Hf1=female$");
  EXPECT_TRUE(h_.Has("Disturbance model is multiplicative het.")) << h_.Dump();
  // R's outer products of TCOR's three cell types come from numerical derivatives of
  // pbivnorm, whose own error leaves the covariances within 1e-3.
  ExpectFit("hi.tcor", "TCOR;Lhs=health,insuranc$", 1e-3);
  ExpectClose(RegressHarness::Matrix("B"), Ref("hi.tcor.polychor"),
              {.relative = 1e-4, .absolute = 1e-4}, "polychor");
  EXPECT_TRUE(h_.Has("FIML Estimation of Tetrachoric Correlation")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Tetrachoric Correlation between HEALTH   and INSURANC")) << h_.Dump();
  ExpectFit("hi.recursive",
            "PROBIT;Lhs=health;Rhs=one,age,female;Rh2=one,age,married,degree;Treatment=insuranc$");
  EXPECT_TRUE(h_.Has("Probit with Endogenous Treatment Effect")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Endogenous treatment indicator")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Rho(u,e)")) << h_.Dump();

  h_.bridge_.Clear();
  h_.Run("BIVARIATE PROBIT;Lhs=health,insuranc" + both + ";Choice based sampling$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("hi.general.b"),
              {.relative = 1e-5, .absolute = 1e-5}, "choice b");
  ExpectClose(RegressHarness::Matrix("VARB"), Ref("hi.choice.varb"),
              {.relative = 1e-4, .floor_of_largest = 1e-3}, "choice varb");
  EXPECT_TRUE(h_.Has("Std. errs corrected for choice based sample")) << h_.Dump();
}

// Partial observability (y2 seen only where y1 = 1) on simulated rows equals R's fit; with
// ;Hold it keeps nothing and leaves the equation held before.
TEST_F(BivariateProbitTest, PartialObservabilityEqualsRAndLeavesTheHold) {
  testing::LoadColumns({"Y1", "Y2", "X1", "X2"},
                       {Ref("po.y1"), Ref("po.y2"), Ref("po.x1"), Ref("po.x2")});
  h_.Run("BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x1,x2;Hold$");
  ASSERT_EQ(HeldSelectionEquation.kind, -1) << h_.Dump();
  const std::vector<double> held = HeldSelectionEquation.coefficient;
  ExpectFit(
      "po.partial",
      "BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x1,x2;Model=Partial observability;Hold$");
  EXPECT_TRUE(h_.Has("Meng & Schmidt Partial Observability Model")) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, -1);
  EXPECT_EQ(HeldSelectionEquation.coefficient, held);
}

// INCIDENTAL on simulated selected rows: R's maximisation of the same likelihood; S = sigma.
TEST_F(BivariateProbitTest, IncidentalTruncationEqualsR) {
  testing::LoadColumns({"Y", "X1", "X2"}, {Ref("inc.y"), Ref("inc.x1"), Ref("inc.x2")});
  h_.Run("INCIDENTAL;Lhs=y;Rh1=one,x1;Rh2=one,x1,x2$");
  ASSERT_FALSE(HasError()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("inc.b"), {.relative = 1e-5, .absolute = 1e-5}, "b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("inc.logl")[0], 1e-5);
  ExpectClose(RegressHarness::Matrix("VARB"), Ref("inc.varb"),
              {.relative = 1e-4, .floor_of_largest = 1e-3}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("S"), Ref("inc.b")[5], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref("inc.b")[6], 1e-5);
  EXPECT_TRUE(h_.Has("ML Estimates of Incidental Truncation Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Selection Equation")) << h_.Dump();
}

// The numbered refusals, each before any estimate.
TEST_F(BivariateProbitTest, RefusalsAreNumbered) {
  const Vec y1 = {0, 1, 0, 1, 1, 0, 1, 0, 1, 1}, y2 = {1, 1, 0, 0, 1, 0, 1, 1, 0, 1};
  const Vec big = {0, 1, 0, 2, 1, 0, 1, 0, 1, 1};
  const Vec x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Vec p1 = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25};
  Vec p4 = p1, p4b = p1;
  p4[0] = 0.2505;  // the four sum to 1.0005
  p4b[0] = 0.252;  // 1.002
  testing::LoadColumns({"Y1", "Y2", "BIG", "X", "P1", "P4", "P4B"}, {y1, y2, big, x, p1, p4, p4b});
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"BIVARIATE PROBIT;Lhs=y1,y2,x;Rh1=one,x;Rh2=one,x$", "Error    454:"},
      {"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,y2;Rh2=one,y1$", "Error    809:"},
      {"BIVARIATE PROBIT;Lhs=big,y2;Rh1=one,x;Rh2=one,x$", "Error     88:"},
      {"BIVARIATE PROBIT;Lhs=p1,p1,p1,p4b;Rh1=one,x;Rh2=one,x$", "Error    456:"},
      {"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x;Rh2=one,x;Start=0.1,0.2,0.3$", "Error    113:"},
      // ;FEM is the fixed-effects estimator's: it needs the panel.
      {"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x;Rh2=one,x;FEM$", "Error    676:"},
      // Shares and partial observability predict no pair.
      {"BIVARIATE PROBIT;Lhs=p1,p1,p1,p4;Rh1=one,x;Rh2=one,x;Keep=yf$", "Error    890:"},
      {"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x;Rh2=one,x;Model=Partial observability;List$",
       "Error    890:"},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 0.0);
    h_.Run(c.command);
    const auto e = h_.Errors();
    ASSERT_FALSE(e.empty()) << c.command << "\n" << h_.Dump();
    EXPECT_TRUE(e.front().starts_with(c.error)) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << c.command;
  }
  // Error 88 is followed by 455 with the observation's line; under ;Selection a y1 outside
  // [0, 1] where y2 = 0 passes the check.
  h_.bridge_.Clear();
  h_.Run("BIVARIATE PROBIT;Lhs=big,y2;Rh1=one,x;Rh2=one,x$");
  ASSERT_EQ(h_.Errors().size(), 2u) << h_.Dump();
  EXPECT_TRUE(h_.Errors()[1].starts_with("Error    455:")) << h_.Dump();
  EXPECT_TRUE(h_.Has("BIG     : Obs. in sample=     4")) << h_.Dump();
  h_.bridge_.Clear();
  h_.Run("BIVARIATE PROBIT;Lhs=big,y2;Rh1=one,x;Rh2=one,x;Selection$");
  for (const std::string& e : h_.Errors()) EXPECT_FALSE(e.starts_with("Error     88:")) << e;
  // Shares that sum to 1.0005 pass the check.
  h_.bridge_.Clear();
  h_.Run("BIVARIATE PROBIT;Lhs=p1,p1,p1,p4;Rh1=one,x;Rh2=one,x$");
  for (const std::string& e : h_.Errors()) EXPECT_FALSE(e.starts_with("Error    456:")) << e;
}

// ;Hold keeps both equations (kind -1) with rho, K1, K2 and the header copy; a later run
// without ;Hold clears it, a partial-observability run leaves it; ;Start=...;Load with a full
// list stores without output. B_BPROBT for K1 = 3, K2 = 5 has 5 rows.
TEST_F(BivariateProbitTest, HoldLoadAndStoredMatrix) {
  LoadHealth();
  h_.Run(
      "BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age,female;"
      "Rh2=one,age,female,married,degree;Hold$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  EXPECT_EQ(h.kind, -1);
  EXPECT_EQ(h.first_word, 3);
  EXPECT_EQ(h.count, 5);
  EXPECT_DOUBLE_EQ(h.variance, RegressHarness::Scalar("RHO"));
  EXPECT_EQ(HeldHeaderCopy.first_count, 3);
  EXPECT_EQ(HeldHeaderCopy.second_count, 5);
  EXPECT_EQ(HeldHeaderCopy.variable.size(), 8u);
  const Vec bb = RegressHarness::Matrix("B_BPROBT");
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(bb.size(), 10u);
  EXPECT_EQ(bb[6], 0.0);
  EXPECT_EQ(bb[8], 0.0);
  EXPECT_DOUBLE_EQ(bb[2], b[1]);
  EXPECT_DOUBLE_EQ(bb[9], b[7]);

  h_.Run("BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age;Rh2=one,age$");
  EXPECT_EQ(HeldSelectionEquation.kind, 0);

  h_.bridge_.Clear();
  h_.Run("BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age;Rh2=one,age;Start=1,2,3,4,0.5;Load$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(h_.Has("FIML")) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, -1);
  EXPECT_EQ(HeldSelectionEquation.coefficient, (Vec{1, 2, 3, 4, 0.5}));
  EXPECT_EQ(HeldSelectionEquation.variance, 0.5);

  // The treatment form holds its treatment equation as a probit (kind 1).
  h_.Run(
      "PROBIT;Lhs=health;Rhs=one,age,female;Rh2=one,age,married,degree;Treatment=insuranc;Hold$");
  EXPECT_EQ(HeldSelectionEquation.kind, 1);
  EXPECT_EQ(HeldSelectionEquation.count, 4);
}

// The stored functions of types 4, 47 and 231 equal R's at four rows when evaluated at R's
// estimates: joint, conditional and marginal probabilities of any outcome pair, the variance
// function, the recursive model's outcome in the second index and the treatment effect (on the
// treated with ;ATET). PARTIALS;ATE/;ATET average them, over the treated for ;ATET, with the
// delta-method errors; other stored models keep their 890.
TEST_F(BivariateProbitTest, StoredFunctionsAndTreatmentEffectsEqualR) {
  ASSERT_FALSE(PartialsRef("gen.joint11").empty());
  LoadHealth();
  const char* names[] = {"HEALTH", "INSURANC", "AGE", "FEMALE", "MARRIED", "DEGREE"};
  const char* keys[] = {"hi.health", "hi.insurance", "hi.age",
                        "hi.female", "hi.married",   "hi.degree"};
  const int rows[] = {1, 7, 500, 1999};
  struct Case {
    const char* key;
    int mode, value1, value2;
  };
  // Each command's function at R's estimates, row by row.
  auto expect_rows = [&](const std::string& fit, const std::vector<Case>& cases) {
    Vec b = Ref(fit);
    b.insert(b.begin(), 0.0);
    for (const Case& c : cases) {
      PartialsModelSetup.analysis_mode = c.mode;
      PartialsModelSetup.value1 = c.value1;
      PartialsModelSetup.value2 = c.value2;
      for (int k = 0; k < 4; ++k) {
        CurrentObservation[1] = 1.0;
        for (int v = 0; v < 6; ++v)
          CurrentObservation[Z(FindVariable(EngineName(names[v])))] = Ref(keys[v])[Z(rows[k] - 1)];
        double p = -1.0;
        int err = -1;
        ComputeStoredModelFunction(p, b.data(), err);
        ASSERT_EQ(err, 0) << c.key;
        EXPECT_NEAR(p, PartialsRef(c.key)[Z(k)], 2e-7) << c.key << " row " << rows[k];
      }
    }
  };
  const std::string both = ";Rh1=one,age,female,married,degree;Rh2=one,age,female,married,degree";
  h_.Run("BIVARIATE PROBIT;Lhs=health,insuranc" + both + "$");
  ASSERT_EQ(PartialsModelSetup.type, 4) << h_.Dump();
  expect_rows("hi.general.b", {{"gen.joint11", kJointOutcomes, 1, 1},
                               {"gen.joint01", kJointOutcomes, 0, 1},
                               {"gen.y1is1_given_y2is0", kFirstGivenSecond, 1, 0},
                               {"gen.y2is0_given_y1is1", kSecondGivenFirst, 1, 0},
                               {"gen.margin_y1is0", kMarginalFirst, 0, 1},
                               {"gen.margin_y2is1", kMarginalSecond, 1, 1}});
  {
    // A rho stepped past -1 (PARTIALS' differences at an estimate near the boundary) gives the
    // limit of the conditional probability, not a failure.
    Vec b = Ref("hi.general.b");
    b.insert(b.begin(), 0.0);
    b.back() = -1.0001;
    PartialsModelSetup.analysis_mode = kFirstGivenSecond;
    double p = -1.0;
    int err = -1;
    ComputeStoredModelFunction(p, b.data(), err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
  }
  h_.Run("BIVARIATE PROBIT;Lhs=health,insuranc" + both + ";Hf1=female$");
  expect_rows("hi.het.b", {{"het.joint11", kJointOutcomes, 1, 1}});
  h_.Run(
      "BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age,female,insuranc;"
      "Rh2=one,age,married,degree$");
  ASSERT_EQ(PartialsModelSetup.type, 47) << h_.Dump();
  expect_rows("hi.recursive.b", {{"rec.joint11", kJointOutcomes, 1, 1},
                                 {"rec.joint01", kJointOutcomes, 0, 1},
                                 {"rec.y2is1_given_y1is0", kSecondGivenFirst, 0, 1},
                                 {"rec.margin_y2is1", kMarginalSecond, 1, 1}});

  // PARTIALS;ATE and ;ATET after the recursive model: the change in the insured's margin of
  // health, over everybody and over the insured.
  struct Average {
    const char* command;
    const char* key;
    const char* line;
  };
  auto expect_average = [&](const Average& a) {
    h_.bridge_.Clear();
    h_.Run(a.command);
    ASSERT_FALSE(HasError()) << a.command << "\n" << h_.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
    // The estimates equal R's to 1e-5 and their covariances to 1e-4.
    EXPECT_NEAR(PartialEffectRows.value[0], PartialsRef(a.key)[0], 2e-5) << a.command;
    EXPECT_NEAR(PartialEffectRows.se[0], PartialsRef(a.key)[1], 1e-3 * PartialsRef(a.key)[1])
        << a.command;
    EXPECT_TRUE(h_.Has(a.line)) << h_.Dump();
  };
  PartialsModelSetup.analysis_mode = kJointOutcomes;
  expect_average({"PARTIALS;ATE$", "rec.ATE", "Analysis of Average Treatment Effects (ATE)"});
  EXPECT_TRUE(h_.Has("RcrsvBvProb:ATE  of HEALTH   on INSURANC")) << h_.Dump();
  expect_average({"PARTIALS;Effects:insuranc;ATET$", "rec.ATET",
                  "Analysis of Average Treatment Effects on the Treated (ATET)"});
  // The command's form of the function is not kept.
  EXPECT_EQ(PartialsModelSetup.analysis_mode, kJointOutcomes);

  h_.Run("PROBIT;Lhs=health;Rhs=one,age,female;Rh2=one,age,married,degree;Treatment=insuranc$");
  ASSERT_EQ(PartialsModelSetup.type, 231) << h_.Dump();
  expect_rows("hi.recursive.b", {{"trt.ate", kJointOutcomes, 1, 1}});
  ModelCommandSwitches.Word(kAtetSwitch) = 1;
  expect_rows("hi.recursive.b", {{"trt.atet", kJointOutcomes, 1, 1}});
  ModelCommandSwitches.Word(kAtetSwitch) = 0;
  // The treatment model's ATE is the recursive model's: the same estimates, the same effect.
  expect_average({"PARTIALS;ATE$", "rec.ATE", "Probit w/ Endogenous Treatment Effect"});
  expect_average({"PARTIALS;ATET$", "trt.ATET",
                  "Analysis of Average Treatment Effects on the Treated (ATET)"});

  h_.Run("PROBIT;Lhs=health;Rhs=one,age$");
  h_.bridge_.Clear();
  h_.Run("PARTIALS;Effects:age;ATE$");
  ASSERT_FALSE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Errors().front().starts_with("Error    890:")) << h_.Dump();
}

// ;Res, ;Keep and ;Prob keep the predicted pair and the probability of the observed pair (R's
// at four rows), ;List lists them; INCIDENTAL keeps its regression corrected for the selection;
// ;OLS shows both start regressions in one table under their outcomes' headings.
TEST_F(BivariateProbitTest, PredictionsAndStartTable) {
  ASSERT_FALSE(PartialsRef("gen.observed_pair").empty());
  LoadHealth();
  h_.Run(
      "BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age,female,married,degree;"
      "Rh2=one,age,female,married,degree;Res=pr1;Keep=pr2;Prob=pobs;OLS$");
  ASSERT_FALSE(HasError()) << h_.Dump();
  const int rows[] = {1, 7, 500, 1999};
  const int v1 = FindVariable(EngineName("PR1")), v2 = FindVariable(EngineName("PR2")),
            vp = FindVariable(EngineName("POBS"));
  ASSERT_GT(v1, 0);
  ASSERT_GT(v2, 0);
  ASSERT_GT(vp, 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(FetchDataCell(rows[k], vp - 1), PartialsRef("gen.observed_pair")[Z(k)], 1e-5);
    EXPECT_EQ(FetchDataCell(rows[k], v1 - 1), PartialsRef("gen.predicted_y1")[Z(k)]);
    EXPECT_EQ(FetchDataCell(rows[k], v2 - 1), PartialsRef("gen.predicted_y2")[Z(k)]);
  }
  EXPECT_TRUE(h_.Has("Index function for HEALTH")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Index function for INSURANC")) << h_.Dump();

  h_.bridge_.Clear();
  h_.Run("SAMPLE;1-200$");
  h_.Run("BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age;Rh2=one,age;List$");
  EXPECT_TRUE(h_.Has("Predctd. Y1  Predctd. Y2  Pr[y1,y2|x]")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Actual y1   Actual y2")) << h_.Dump();
  h_.Run("SAMPLE;All$");

  testing::LoadColumns({"Y", "X1", "X2"}, {Ref("inc.y"), Ref("inc.x1"), Ref("inc.x2")});
  h_.Run("INCIDENTAL;Lhs=y;Rh1=one,x1;Rh2=one,x1,x2;Keep=yfit$");
  ASSERT_FALSE(HasError()) << h_.Dump();
  const int vf = FindVariable(EngineName("YFIT"));
  ASSERT_GT(vf, 0);
  for (int r = 1; r <= 3; ++r)
    EXPECT_NEAR(FetchDataCell(r, vf - 1), PartialsRef("inc.fitted")[Z(r - 1)], 1e-5) << r;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
