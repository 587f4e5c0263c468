// The self-assessed-health model with misreporting: its probability terms in both forms and
// ORDERED;QMZ on ordinal's soup data, against R (tests/oracle/choice/
// make_misreporting_oracle.R): P and the derivatives of ln P for every category, the clipped
// index, the floor, the fits with both correlations fixed (at 0: the independent form; at
// other values: the correlated form with the values kept), the start values from B0QMZ or from
// B, MU, BR and BM, and the numbered errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/misreporting_ordered.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/numerics/misreporting_terms.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using testing::RegressHarness;
using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

std::map<std::string, Vec>& Ref() {
  static std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/misreporting_reference.txt");
  return ref;
}

// b of a model without regressors: the indices are the constants. q = (a1, a2, a3, mu1..3,
// r1, r2).
Vec Parameters(const Vec& q) {
  Vec b(9, 0.0);
  for (int j = 0; j < 3; ++j) b[Z(1 + j)] = q[Z(3 + j)];
  b[4] = q[6];
  b[5] = q[7];
  for (int e = 0; e < 3; ++e) b[Z(6 + e)] = q[Z(e)];
  return b;
}

TwoIndexTerm Term(bool correlated, const Vec& q, int y, int selector = 0) {
  const Vec b = Parameters(q);
  TwoIndexTerm t;
  int status = -1;
  const double* x = nullptr;
  if (correlated)
    EvaluateTwoIndexBivariateNormalTerm(b.data(), x, y, status, {}, selector, t);
  else
    EvaluateTwoIndexNormalTerm(b.data(), x, y, status, {}, selector, t);
  EXPECT_EQ(status, 0);
  return t;
}

TEST(MisreportingTermsTest, ProbabilitiesAndDerivativesEqualR) {
  ASSERT_FALSE(Ref().empty());
  const Vec& q = Ref().at("term.point");
  for (const char* form : {"independent", "correlated"}) {
    const bool correlated = std::string(form) == "correlated";
    double total = 0.0;
    for (int y = 0; y <= 4; ++y) {
      SCOPED_TRACE(std::string(form) + " y = " + std::to_string(y));
      const std::string key = std::string("term.") + form + "." + std::to_string(y);
      const TwoIndexTerm t = Term(correlated, q, y);
      EXPECT_NEAR(t.P, Ref().at(key + ".P")[0], 1e-12);
      EXPECT_NEAR(t.lnP, std::log(t.P), 1e-15);
      const Vec& d = Ref().at(key + ".dlnP");
      for (int i = 1; i <= 8; ++i) EXPECT_NEAR(t.dlnP[i], d[Z(i - 1)], 1e-8) << "slot " << i;
      total += t.P;
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
  }
}

TEST(MisreportingTermsTest, LimitsOfTheTerms) {
  const Vec q = {0.4, -0.3, 1.1, 1.0, 2.0, 2.8, 0.0, 0.0};
  // Uncorrelated, the correlated form is the independent one.
  for (int y = 0; y <= 4; ++y) {
    EXPECT_NEAR(Term(true, q, y).P, Term(false, q, y).P, 1e-14);
    EXPECT_NEAR(Term(true, q, y, kPosteriorMisreportingShare).posterior,
                Term(false, q, y, kPosteriorMisreportingShare).posterior, 1e-14);
  }
  // An index of 7.3 is used as 5, with no slope.
  Vec high = q;
  high[0] = 7.3;
  Vec five = q;
  five[0] = 5.0;
  EXPECT_EQ(Term(false, high, 2).P, Term(false, five, 2).P);
  EXPECT_EQ(Term(false, high, 2).dlnP[1], 0.0);
  // y = 4 with a1 = mu3: Phi(a2)/2.
  Vec at = q;
  at[0] = q[5];
  EXPECT_NEAR(Term(false, at, 4).P, 0.5 * NormalCdf(q[1]), 1e-15);
  // A probability below 1e-9 returns 1e-9.
  Vec low = q;
  low[0] = -5.0;
  low[1] = -5.0;
  EXPECT_EQ(Term(false, low, 4).P, 1e-9);
  // The shares of the reports 2 and 3.
  const TwoIndexTerm t = Term(false, q, 2);
  EXPECT_NEAR(t.truthful_share + t.misreport_share, 1.0, 1e-14);
  EXPECT_NEAR(t.report, NormalCdf(q[1]), 1e-15);
}

// The criterion's analytic gradient against central differences of F on the soup rows, in
// both forms, at the start values with the correlations away from 0.
TEST(MisreportingCriterionTest, GradientEqualsCentralDifferences) {
  const auto& r = Ref();
  MisreportingSample s;
  s.counts = {2, 1, 1};
  s.N = static_cast<int>(r.at("data.y").size());
  for (int o = 0; o < s.N; ++o) {
    s.y.push_back(static_cast<int>(r.at("data.y")[Z(o)]));
    for (const char* v : {"data.prod", "data.gender", "data.gender", "data.cold"})
      s.x.push_back(r.at(v)[Z(o)]);
  }
  Vec p = r.at("start.p");
  p[7] = 0.4;
  p[8] = -0.3;
  p[3] = 0.2;
  p[11] = -0.1;
  const int n = static_cast<int>(p.size());
  auto F = [&](const Vec& q, Vec* g) {
    Vec b(Z(n + 1), 0.0), gg(Z(n + 1), 0.0), H(Z(n + 1), 0.0);
    for (int i = 0; i < n; ++i) b[Z(i + 1)] = q[Z(i)];
    CriterionOutput out{.g = Vec1<double>(gg.data(), n), .H = Vec1<double>(H.data(), n)};
    ComputeMisreportingCriterion({}, Vec1<const double>(b.data(), n), out, s);
    EXPECT_EQ(out.err, 0);
    if (g != nullptr) g->assign(gg.begin() + 1, gg.end());
    return out.F;
  };
  for (bool independent : {true, false}) {
    SCOPED_TRACE(independent ? "independent" : "correlated");
    s.independent = independent;
    Vec g;
    F(p, &g);
    const Vec num =
        DifferenceGradient([&](const Vec& at) { return F(at, nullptr); }, p, 0, FixedStep(1e-6));
    ASSERT_GE(num.size(), Z(n));
    for (int k = 0; k < n; ++k) {
      const double cd = num[Z(k)];
      EXPECT_NEAR(g[Z(k)], independent && (k == 7 || k == 8) ? 0.0 : cd,
                  1e-5 * (1.0 + std::fabs(cd)))
          << "parameter " << k + 1;
    }
  }
}

class MisreportingCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Ref().empty());
    const auto& r = Ref();
    testing::LoadColumns({"Y", "PROD", "GENDER", "COLD"}, {r.at("data.y"), r.at("data.prod"),
                                                           r.at("data.gender"), r.at("data.cold")});
  }
  // The plain ordered fit for B and MU, BR and BM, the namelists.
  void Prepare() {
    h_.Run(
        "ORDERED;Lhs=y;Rhs=one,prod,gender$\n"
        "MATRIX;BR=[0.5/0];BM=[0/0]$\n"
        "NAMELIST;XR=one,gender;XM=one,cold$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
  }
  void ExpectFit(const std::string& key) {
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref().at(key + ".logL")[0], 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 12.0);
    const Vec B = RegressHarness::Matrix("B");
    const Vec& b = Ref().at(key + ".b");
    ASSERT_EQ(B.size(), b.size());
    const Vec se = RegressHarness::StandardErrors();
    const Vec& rse = Ref().at(key + ".se");
    for (std::size_t i = 0; i < b.size(); ++i) {
      EXPECT_NEAR(B[i], b[i], 1e-4) << "parameter " << i + 1;
      EXPECT_NEAR(se[i], rse[i], 1e-3 * rse[i] + 1e-8) << "parameter " << i + 1;
    }
  }
  // Room for the 1,847 rows.
  RegressHarness h_{900 * 2000};
};

constexpr const char* kQmz =
    "ORDERED;Lhs=y;Rhs=one,prod,gender;QMZ;Rst=b1,b2,b3,0,b5,b6,b7,b8,b9,b10,b11,0";

TEST_F(MisreportingCommandTest, FitsEqualRMaximisation) {
  Prepare();
  h_.Run(std::string(kQmz) + ";RhoRY=0;RhoRM=0$");
  ExpectFit("indep");
  EXPECT_TRUE(h_.Has("SAH Model"));
  EXPECT_TRUE(h_.Has("Correlations of reporting with (y) and (m)"));
  // Both fixed elsewhere: the correlated form, each keeping its value.
  Prepare();
  h_.Run(std::string(kQmz) + ";RhoRY=0.3;RhoRM=-0.2$");
  ExpectFit("fixed");
}

TEST_F(MisreportingCommandTest, StartValuesFromB0qmz) {
  Prepare();
  // Nine values more than the coefficients: ignored (B, MU, BR and BM serve).
  h_.Run("MATRIX;B0QMZ=[1/1/1/1/1/1/1/1/1/1/1/1/1]$");
  h_.Run(std::string(kQmz) + ";RhoRY=0;RhoRM=0$");
  ExpectFit("indep");
  // T + 8 values serve as the start, and the matrix is gone after the run.
  std::string start = "MATRIX;B0QMZ=[";
  const Vec& s = Ref().at("start.p");
  for (std::size_t i = 0; i < s.size(); ++i) start += (i ? "/" : "") + std::to_string(s[i]);
  h_.Run(start + "]$");
  h_.Run(std::string(kQmz) + ";RhoRY=0;RhoRM=0$");
  ExpectFit("indep");
  EXPECT_EQ(FindMatrix(EngineName("B0QMZ")), 0);
}

TEST_F(MisreportingCommandTest, NumberedErrors) {
  h_.Run("ORDERED;Lhs=y;Rhs=one,prod;QMZ$");
  EXPECT_TRUE(h_.HasError(789, "Did not find namelists XR and XM for QMZ model")) << h_.Dump();
  Prepare();
  struct Case {
    const char* commands;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"CREATE;y3=Min(y,3)$\nORDERED;Lhs=y3;Rhs=one,prod;QMZ$", 789,
       "Y must take values 0,1,2,3,4 for QMZ SAH model"},
      {"ORDERED;Lhs=y;Rhs=prod,one;QMZ$", 789, "RHS for this model must be ONE,..."},
      {"NAMELIST;XM=cold,one$\nORDERED;Lhs=y;Rhs=one,prod,gender;QMZ$", 789,
       "First name in XR and XM namelists must be ONE."},
      {"NAMELIST;XM=one,cold$\nREGRESS;Lhs=y;Rhs=one,prod,gender$\n"
       "ORDERED;Lhs=y;Rhs=one,prod,gender;QMZ$",
       699, "Did not find start vector MU with 3 values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    h_.Run(c.commands);
    EXPECT_TRUE(h_.HasError(c.code, c.text)) << h_.Dump();
  }
  // A value within 0.0001 of an integer passes.
  Prepare();
  h_.Run(
      "CREATE;y2=y+0.00005*(y=2)$\n"
      "ORDERED;Lhs=y2;Rhs=one,prod,gender;QMZ;RhoRY=0;RhoRM=0;Rst=b1,b2,b3,0,b5,b6,b7,b8,b9,b10,"
      "b11,0$");
  int refused = 0;
  for (const std::string& e : h_.Errors())
    refused += e.find("Y must take values") != std::string::npos;
  EXPECT_EQ(refused, 1) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
