// The GME logit (;GME) against R's maximisation of its criterion and the numbers of its
// information box (tests/oracle/choice/make_gme_logit_oracle.R), and SEMIPARAMETRIC, the kernel
// binary choice model, against R's maximisation of the kernel likelihood
// (make_semiparametric_oracle.R), with the restrictions of both forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref = [] {
    auto a = testing::ReadReference("tests/oracle/choice/gme_logit_reference.txt");
    auto b = testing::ReadReference("tests/oracle/choice/semiparametric_reference.txt");
    a.insert(b.begin(), b.end());
    return a;
  }();
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

// The box line of label with the three values as the box formats them.
std::string BoxLine(const char* label, double m, double c, double z) {
  char line[100];
  std::snprintf(line, sizeof line, "| %-20.20s%14.5f%18.5f%14.5f |", label, m, c, z);
  return line;
}

// M = 3 on a binary and a three-outcome model: b and LogL equal R's maximum of the GME
// criterion; every line of the information box equals R's numbers as printed.
TEST(LogitGme, EqualsEntropyFitOfRWithItsInformationBox) {
  ASSERT_FALSE(Ref("swiss.b").empty());
  struct Case {
    const char* key;
    const char* csv;
    const char* command;
  };
  const Case cases[] = {
      {"swiss", "choice/swiss.csv", "LOGIT;Lhs=part;Rhs=one,income,age,educ,kids;GME$"},
      {"bank", "choice/bankwages.csv", "LOGIT;Lhs=job;Rhs=one,educ,minority;GME=3$"},
  };
  for (const Case& c : cases) {
    RegressHarness h(900 * 2000);
    RegressHarness::LoadCsv(c.csv);
    h.Run(c.command);
    const std::string k = c.key;
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), Ref(k + ".b"), {.relative = 1e-6, .absolute = 1e-6},
                k + " b");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref(k + ".logl")[0], 1e-6) << k;
    EXPECT_TRUE(h.Has("Generalized Maximum Entropy (Logit)")) << h.Dump();
    EXPECT_TRUE(h.Has("Number of support points =            3"));
    EXPECT_TRUE(h.Has("Weights in support scaled to 1/sqr(N)"));
    const auto three = [&](const char* label, const std::string& key) {
      const Vec& v = Ref(k + key);
      EXPECT_TRUE(h.Has(BoxLine(label, v[0], v[1], v[2]))) << BoxLine(label, v[0], v[1], v[2]);
    };
    three("Criterion F (log L)", ".box.F");
    three("Entropy for probs.", ".box.entropy");
    three("Normalized Entropy", ".box.normalized");
    three("Entropy Ratio Stat.", ".box.ratio");
    three("Bayes Info Criterion", ".box.bic");
    three("Pct. Correct Pred.", ".box.pct");
    const Vec& d = Ref(k + ".box.bicdiff");
    EXPECT_TRUE(h.Has(BoxLine("BIC(no model) - BIC", d[0], d[1], 0.0)));
    EXPECT_TRUE(h.Has(BoxLine("LR Statistic vs. MC", Ref(k + ".box.LR")[0], 0.0, 0.0)));
    EXPECT_TRUE(h.Has(BoxLine("Degrees of Freedom", Ref(k + ".box.df")[0], 0.0, 0.0)));
    EXPECT_TRUE(h.Has(BoxLine("Prob. Value for LR", Ref(k + ".box.p")[0], 0.0, 0.0)));
    EXPECT_TRUE(h.Has(BoxLine("Pseudo R-squared", Ref(k + ".box.r2")[0], 0.0, 0.0)));
    std::string shares = "| Outcome   ";
    char cell[16];
    for (int j = 0; j < 8; ++j) {
      const Vec& p = Ref(k + ".box.shares");
      std::snprintf(cell, sizeof cell, "%7.4f", j < static_cast<int>(p.size()) ? p[j] : 0.0);
      shares += cell;
    }
    EXPECT_TRUE(h.Has(shares)) << shares << "\n" << h.Dump();
  }
}

// ;GME=9 uses nine points, ;Scale the support 1/N; ;GME=1 is refused by the pre-scan.
TEST(LogitGme, SupportCountScaleAndRefusals) {
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("choice/swiss.csv");
  h.Run("LOGIT;Lhs=part;Rhs=one,income,age;GME=9;Scale$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Number of support points =            9"));
  EXPECT_TRUE(h.Has("Weights in support scaled to 1/N"));
  h.bridge_.Clear();
  h.Run("LOGIT;Lhs=part;Rhs=one,income,age;GME=1$");
  EXPECT_TRUE(h.HasError(542, ";GME=H must give H = 2,3,4,5,6,7,8, or 9.")) << h.Dump();
}

// SEMIPARAMETRIC on 1,000 rows: bandwidth 1000^(-1/6), ONE dropped and the last coefficient
// fixed at 1, the estimates and LogL of R's maximisation of the kernel likelihood (logistic
// kernel); the table shows ONE with 0; ;Prob and ;Res hold R's kernel probabilities. The normal
// kernel's search stops where trial points give degenerate probabilities (warning 137): its LogL
// stays below R's maximum.
TEST(Semiparametric, EqualsKernelFitOfR) {
  ASSERT_FALSE(Ref("semi.logistic.b").empty());
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("choice/swiss1000.csv");
  h.Run("SEMIPARAMETRIC;Lhs=part;Rhs=one,age,kids,educ;Prob=sp;Res=sr;Marginal effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // ;Marginal effects: the coefficients scaled by the slope of the kernel regression at the
  // mean index, as R forms it (make_logit_form_effects_oracle.R).
  {
    static const std::map<std::string, Vec> eff =
        testing::ReadReference("tests/oracle/choice/logit_form_effects_reference.txt");
    const Vec& e = eff.at("semi.effects");
    const Vec& se = eff.at("semi.effects.se");
    EXPECT_TRUE(h.Has("They are computed at the means of the Xs.")) << h.Dump();
    const char* names[] = {"     AGE|", "    KIDS|", "    EDUC|"};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto rows = h.LinesStarting(names[k]);
      ASSERT_EQ(rows.size(), 2u) << h.Dump();
      std::string row = rows[1];
      for (char& c : row)
        if (c == '*' || c == '|') c = ' ';
      std::istringstream in(row.substr(8));
      Vec cells;
      for (double x = 0.0; in >> x;) cells.push_back(x);
      ASSERT_GE(cells.size(), 1u) << rows[1];
      EXPECT_NEAR(cells[0], e[k], 6e-6) << rows[1];
      // The standard error, from the 95% interval.
      if (k < 2) {
        ASSERT_EQ(cells.size(), 6u) << rows[1];
        EXPECT_NEAR((cells[5] - cells[4]) / (2 * 1.959964), se[k], 2e-5 * se[k] + 3e-6) << rows[1];
      }
    }
  }
  Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 4u) << h.Dump();
  EXPECT_EQ(b[3], 0.0);
  b.pop_back();
  ExpectClose(b, Ref("semi.logistic.b"), {.relative = 1e-5, .absolute = 1e-6}, "logistic");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("semi.logistic.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Semiparametric Binary Choice Model"));
  EXPECT_TRUE(h.Has("Logistic kernel fn. Bandwidth = 0.31623")) << h.Dump();
  EXPECT_TRUE(h.Has("Constant|        0.0")) << h.Dump();
  // ;Prob and ;Res through the criterion's fitted-value pass: R's kernel probabilities.
  const int sp = FindVariable(EngineName("SP")), sr = FindVariable(EngineName("SR"));
  const int y = FindVariable(EngineName("PART"));
  ASSERT_GT(sp, 0);
  ASSERT_GT(sr, 0);
  const Vec& p = Ref("semi.logistic.p.head");
  ASSERT_EQ(p.size(), 10u);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_NEAR(FetchDataCell(i, sp - 1), p[static_cast<std::size_t>(i - 1)], 1e-6) << i;
    EXPECT_NEAR(FetchDataCell(i, sr - 1),
                FetchDataCell(i, y - 1) - p[static_cast<std::size_t>(i - 1)], 1e-6)
        << i;
  }

  h.bridge_.Clear();
  h.Run("SEMIPARAMETRIC;Lhs=part;Rhs=one,age,kids,educ;Kernel=Normal$");
  EXPECT_TRUE(h.Has("Normal   kernel fn. Bandwidth = 0.31623")) << h.Dump();
  EXPECT_LE(RegressHarness::Scalar("LOGL"), Ref("semi.normal.logl")[0] + 1e-6);
}

// The restrictions answer 542 with the text of the last failing test; ;Smooth=0.005 is taken
// as not given.
TEST(Semiparametric, RestrictionsAndBandwidth) {
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("choice/swiss1000.csv");
  h.Run("SEMIPARAMETRIC;Lhs=part,kids;Rhs=one,age,educ;Wts=age$");
  EXPECT_TRUE(h.HasError(542, "Semiparametric estimator cannot use weights.")) << h.Dump();
  h.bridge_.Clear();
  h.Run("SEMIPARAMETRIC;Lhs=part;Rhs=one,age,educ;Smooth=0.005$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("kernel fn. Bandwidth = 0.31623")) << h.Dump();
}

// 50,001 rows: the observation limit; 5,000 rows with 46 regressors: the n*K limit.
TEST(Semiparametric, SampleLimits) {
  {
    RegressHarness h(60000 * 4);
    testing::LoadColumns({"Y", "X1", "X2"}, {Vec(50001, 0.0), Vec(50001, 1.0), Vec(50001, 2.0)});
    h.Run("SEMIPARAMETRIC;Lhs=y;Rhs=one,x1,x2$");
    EXPECT_TRUE(h.HasError(542, "The observation limit is 50000 for SEMIPARAMETRIC")) << h.Dump();
  }
  std::vector<std::string> names{"Y"};
  std::vector<Vec> cols(47, Vec(5000, 0.5));
  std::string rhs;
  for (int k = 1; k <= 46; ++k) {
    names.push_back("X" + std::to_string(k));
    rhs += (k > 1 ? "," : "") + names.back();
  }
  RegressHarness h(5000 * 50);
  testing::LoadColumns(names, cols);
  h.Run("SEMIPARAMETRIC;Lhs=y;Rhs=" + rhs + "$");
  EXPECT_TRUE(h.HasError(542, "SEMIPARAMETRIC is limited to n*K <= 225,000.")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
