// ORDERED's reports after the table, against R (tests/oracle/choice/
// make_ordered_reports_oracle.R): the model with cut points (;Ren) on housing against clm's
// thresholds, coefficients and covariance; the Brant test against a recomputation from glm
// fits of the splits; the hazards at the means (;Hazard, ;Endpoints=) on wine; ;CKR=; the
// marginal effects of the heteroscedastic model against numerical derivatives of clm's
// probabilities; the thresholds at the means of a model with threshold covariates and the
// effects computed from them with their delta-method standard errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/ordered_reports.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/choice/ordered_test_fixture.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

std::string Format(const char* format, double v) {
  char line[128];
  std::snprintf(line, sizeof line, format, v);
  return line;
}

using testing::kHousing;
using testing::LoadHousing;

class OrderedReportsTest : public testing::OrderedTestFixture {
 protected:
  OrderedReportsTest() : OrderedTestFixture("tests/oracle/choice/ordered_reports_reference.txt") {}
  void LoadGenerated() {
    testing::LoadColumns({"Y", "X", "Z"}, {ref_["data.y"], ref_["data.x"], ref_["data.z"]});
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  // The first output line that starts with text ("" when none).
  std::string Line(const std::string& text) const {
    for (const std::string& l : h_.Lines())
      if (l.starts_with(text)) return l;
    return "";
  }
};

// ;Ren: the table's rows are the slopes and the two cut points with clm's values and standard
// errors; B and VARB keep the estimated constant and threshold; the map of those to the cut
// points carries VARB to clm's covariance.
TEST_F(OrderedReportsTest, RenormalizedModelEqualsClmCutPoints) {
  LoadHousing();
  for (const char* link : {"probit", "logit"}) {
    const std::string key = link;
    Run(std::string(key == "logit" ? "OLOG" : "ORDERED") + kHousing + ";Ren$");
    EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    const std::vector<double>& c = ref_["ren." + key + ".c"];
    const std::vector<double>& v = ref_["ren." + key + ".v"];
    const std::size_t n = c.size();
    ASSERT_EQ(n, 8u);
    const ResultMatrixRowsRecord& rows = ResultMatrixRows();
    ASSERT_EQ(rows.count, 8) << h_.Dump();
    for (std::size_t i = 1; i <= n; ++i) {
      EXPECT_NEAR(rows.row[i][0], c[i - 1], 1e-6 * std::fabs(c[i - 1])) << key << " " << i;
      const double se = std::sqrt(v[(i - 1) * n + i - 1]);
      EXPECT_NEAR(rows.row[i][1], se, 1e-5 * se) << key << " " << i;
    }
    EXPECT_EQ(rows.name[7], EngineName("Cut( 1)"));
    EXPECT_EQ(rows.name[8], EngineName("Cut( 2)"));
    EXPECT_TRUE(h_.Has("Renormalized Ordered Probability Model")) << h_.Dump();
    EXPECT_TRUE(h_.Has("Threshold parameters for index model")) << h_.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(b.size(), n);
    ASSERT_EQ(V.size(), n * n);
    EXPECT_NEAR(b[0], -c[6], 1e-6);
    EXPECT_NEAR(b[7], c[7] - c[6], 1e-6);
    std::vector<double> b1(n + 1, 0.0), V1(n * n + 1, 0.0), cc, Vc;
    std::copy(b.begin(), b.end(), b1.begin() + 1);
    std::copy(V.begin(), V.end(), V1.begin() + 1);
    RenormalizeOrderedParameters(7, 3, b1, V1, cc, Vc);
    ExpectClose({cc.begin() + 1, cc.end()}, c, {.relative = 1e-6, .absolute = 1e-9}, key + " c");
    ExpectClose({Vc.begin() + 1, Vc.end()}, v, {.relative = 1e-5, .absolute = 1e-10}, key + " Vc");
  }
}

// ;Brant under both links on data whose thresholds move with z: the joint statistic, its
// degrees of freedom and P value, and each slope's test and split coefficients. With
// K(J-1) above 200 nothing is written.
TEST_F(OrderedReportsTest, BrantTestEqualsRRecomputation) {
  LoadGenerated();
  for (const char* link : {"probit", "logit"}) {
    const std::string key = link;
    Run(std::string(key == "logit" ? "OLOG" : "ORDERED") + ";Lhs=y;Rhs=one,x,z;Brant$");
    EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    const std::vector<double>& chi = ref_["brant." + key + ".chi"];
    const std::vector<double>& each = ref_["brant." + key + ".each"];
    const std::vector<double>& beta = ref_["brant." + key + ".beta"];
    // The statistic is sensitive to the split coefficients (a change of 1e-6 in one moves it
    // by about 1e-3): R's glm and the binary fits agree to that order.
    double statistic = 0.0, p = 0.0;
    int df = 0;
    EXPECT_EQ(std::sscanf(Line("| Chi squared test statistic =").c_str(),
                          "| Chi squared test statistic = %lf", &statistic),
              1)
        << h_.Dump();
    EXPECT_EQ(
        std::sscanf(Line("| Degrees of freedom").c_str(), "| Degrees of freedom         = %d", &df),
        1);
    EXPECT_EQ(std::sscanf(Line("| P value").c_str(), "| P value                    = %lf", &p), 1);
    EXPECT_NEAR(statistic, chi[0], 2e-5 * chi[0]) << key;
    EXPECT_EQ(df, 4) << key;
    EXPECT_NEAR(p, chi[2], 1e-5) << key;
    EXPECT_TRUE(h_.Has(key == "probit" ? "| implies that normit[Prb(y>j|x)]=beta(j)*x - mj |"
                                       : "| implies that logit[Prob(y>j|x)]=beta(j)*x - mj |"))
        << h_.Dump();
    EXPECT_TRUE(h_.Has("| for all j = 0,..., 2. The chi squared test is  |")) << h_.Dump();
    EXPECT_TRUE(h_.Has("Degrees of freedom for each of these tests is  2")) << h_.Dump();
    // Rows: x and z, each with its three split coefficients (beta is K x 3, constant last).
    const char* names[] = {"X       |", "Z       |"};
    for (int k = 0; k < 2; ++k) {
      double c = 0.0, pk = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
      ASSERT_EQ(
          std::sscanf(Line(names[k]).c_str() + 9, "%lf%lf |%lf|%lf|%lf|", &c, &pk, &b1, &b2, &b3),
          5)
          << names[k] << "\n"
          << h_.Dump();
      const auto i = static_cast<std::size_t>(k);
      EXPECT_NEAR(c, each[2 * i], 0.006) << key << " " << names[k];
      EXPECT_NEAR(pk, each[2 * i + 1], 2e-5) << key << " " << names[k];
      ExpectClose({b1, b2, b3}, {beta[i], beta[3 + i], beta[6 + i]}, {.absolute = 6e-5},
                  key + " split coefficients");
    }
  }
  // K = 11, J = 20: K(J-1) = 209.
  std::vector<std::vector<double>> columns(11);
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    columns[0].push_back(i % 20);
    for (int k = 1; k <= 10; ++k) columns[k].push_back(std::sin(0.7 * i * k + k));
  }
  names.push_back("Y20");
  std::string rhs = "one";
  for (int k = 1; k <= 10; ++k) {
    names.push_back("W" + std::to_string(k));
    rhs += ",w" + std::to_string(k);
  }
  testing::LoadColumns(names, columns);
  Run("ORDERED;Lhs=y20;Rhs=" + rhs + ";Brant$");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
  EXPECT_TRUE(h_.Has("Ordered Probability Model")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Brant specification")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Specification Tests")) << h_.Dump();
}

// ;Hazard at the means on wine: HAZARD holds the five hazards (the last repeats the fourth)
// and B keeps the thresholds; ;Endpoints= with five increasing values scales them by the
// widths; with four values it is error 348 and the default endpoints.
TEST_F(OrderedReportsTest, HazardsAtTheMeansEqualR) {
  testing::LoadColumns({"RATING", "WARM", "YES", "JUDGE"}, {ref_["data.rating"], ref_["data.warm"],
                                                            ref_["data.yes"], ref_["data.judge"]});
  struct Case {
    const char* option;
    const char* key;
    bool error;
  };
  for (const char* link : {"probit", "logit"})
    for (const Case& c :
         {Case{";Hazard", "", false}, Case{";Hazard;Endpoints=0,1,3,4,8", ".ends", false},
          Case{";Hazard;Endpoints=0,1,2,3", "", true}}) {
      const std::string key = std::string("hazard.") + link + c.key;
      Run(std::string(std::string(link) == "logit" ? "OLOG" : "ORDERED") +
          ";Lhs=rating;Rhs=one,warm,yes,judge" + c.option + "$");
      if (c.error)
        EXPECT_TRUE(FirstError().starts_with("Error    348:")) << key << "\n" << h_.Dump();
      else
        EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
      ExpectClose(RegressHarness::Matrix("HAZARD"), ref_[key], {.relative = 1e-6, .absolute = 1e-9},
                  key + c.option);
      EXPECT_EQ(FindMatrix(EngineName("MU")), 0) << key;
      const std::vector<double> b = RegressHarness::Matrix("B");
      ASSERT_EQ(b.size(), 7u);
      EXPECT_GT(b[5], 0.0);
      EXPECT_GT(b[6], b[5]);
    }
}

// ;CKR=: a matrix of the wrong size writes its line and keeps VARB; a 5 x 5 one replaces it.
TEST_F(OrderedReportsTest, UserCovarianceReplacesOnlyARightSizedMatrix) {
  LoadGenerated();
  Run("ORDERED;Lhs=y;Rhs=one,x,z$");
  const std::vector<double> estimated = RegressHarness::Matrix("VARB");
  ASSERT_EQ(estimated.size(), 25u);
  Run("MATRIX;v3=Iden(3);v5=2*Iden(5)$\nORDERED;Lhs=y;Rhs=one,x,z;CKR=v3$");
  EXPECT_TRUE(h_.Has("V3       is the wrong matrix in ;CKR=matrix")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("VARB"), estimated, {.relative = 1e-12}, "kept");
  Run("ORDERED;Lhs=y;Rhs=one,x,z;CKR=v5$");
  EXPECT_TRUE(h_.Has("Replaced matrix for subsequent computations")) << h_.Dump();
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 25u);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(V[static_cast<std::size_t>(i * 5 + j)], i == j ? 2.0 : 0.0);
  // The table's standard errors are those of the user's matrix.
  EXPECT_NEAR(ResultMatrixRows().row[2][1], std::sqrt(2.0), 1e-12);
}

// ;Het;Marginal effects on housing with the scale on conth: each regressor's effect through
// the index, conth's through the scale and its total, on each outcome, as numerical
// derivatives of clm's probabilities at the means give them.
TEST_F(OrderedReportsTest, HeteroscedasticEffectsEqualR) {
  LoadHousing();
  for (const char* link : {"probit", "logit"}) {
    const std::string key = link;
    Run(std::string(key == "logit" ? "OLOG" : "ORDERED") + kHousing +
        ";Het;Hfn=conth;Marginal effects$");
    EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref_["het." + key + ".b"],
                {.relative = 1e-6, .absolute = 1e-9}, key + " b");
    EXPECT_TRUE(
        h_.Has(std::string("| Marginal Effects for ") + (key == "logit" ? "OrdLogit" : "OrdProbt")))
        << h_.Dump();
    EXPECT_TRUE(h_.Has("| Variable | SAT   =0 | SAT   =1 | SAT   =2 |")) << h_.Dump();
    // Rows one, inflm, ..., conth (index), conth (scale); columns the outcomes.
    const std::vector<double>& e = ref_["het." + key + ".effects"];
    ASSERT_EQ(e.size(), 24u);
    auto row = [&](int i, double add) {
      std::string text;
      for (int j = 0; j < 3; ++j)
        text += Format("|%9.5f ", e[static_cast<std::size_t>(j * 8 + i)] + add);
      return text;
    };
    for (int i = 1; i < 8; ++i)
      EXPECT_TRUE(h_.Has(row(i, 0.0))) << key << " row " << i << "\n" << h_.Dump();
    std::string total;
    for (int j = 0; j < 3; ++j)
      total += Format("|%9.5f ", e[static_cast<std::size_t>(j * 8 + 6)] +
                                     e[static_cast<std::size_t>(j * 8 + 7)]);
    EXPECT_TRUE(h_.Has("| CONTH   *" + total)) << key << "\n" << h_.Dump();
  }
}

// ;HO1= with ;Marginal effects: MU holds the thresholds at the mean of z, and the effects of
// x with their standard errors equal R's delta-method values through (b, t, d).
TEST_F(OrderedReportsTest, ThresholdsAtTheMeansCarryTheirCovariance) {
  LoadGenerated();
  Run("ORDERED;Lhs=y;Rhs=one,x;Ho1=z;Marginal effects$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("MU"), ref_["ho1.mu"], {.relative = 1e-6}, "MU");
  const ResultMatrixRowsRecord& r = ResultMatrixRows();
  const std::vector<double>& e = ref_["ho1.effects"];
  const std::vector<double>& se = ref_["ho1.se"];
  ASSERT_EQ(r.count, 4) << h_.Dump();
  for (int i = 1; i <= 4; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    EXPECT_NEAR(r.row[static_cast<std::size_t>(i)][0], e[k], 1e-6 * std::fabs(e[k])) << i;
    EXPECT_NEAR(r.row[static_cast<std::size_t>(i)][1], se[k], 1e-4 * se[k]) << i;
  }
}

// The forms the reports are not made for answer 890 before any estimate.
TEST_F(OrderedReportsTest, ReportsRefuseFormsTheyDoNotFit) {
  LoadGenerated();
  for (const char* command :
       {"ORDERED;Lhs=y;Rhs=one,x;Het;Hfn=z;Ren$", "ORDERED;Lhs=y;Rhs=x,one;Ren$",
        "ORDERED;Lhs=y;Rhs=one,x;Ho1=z;Brant$", "ORDERED;Lhs=y;Rhs=one,x;Het;Hfn=z;Brant$",
        "ORDERED;Lhs=y;Rhs=one,x;Het;Hfn=z;Hazard$",
        "ORDERED;Lhs=y;Rhs=one,x;Endpoints=0,1,2,3$"}) {
    Run(command);
    EXPECT_TRUE(FirstError().starts_with("Error    890:")) << command << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Ordered Probability Model")) << command;
  }
}

// The stacked matrix: a block off the diagonal lands with its transpose.
TEST(PlaceSymmetricBlockTest, OffDiagonalBlockAndItsTranspose) {
  std::vector<double> work;
  const double block[] = {1, 2, 3, 4};
  PlaceSymmetricBlock(1, 3, 2, block, work);
  const auto at = [&](int i, int j) {
    return work[static_cast<std::size_t>(i * kBrantWorkOrder + j)];
  };
  EXPECT_EQ(at(0, 4), 1.0);
  EXPECT_EQ(at(0, 5), 2.0);
  EXPECT_EQ(at(1, 4), 3.0);
  EXPECT_EQ(at(5, 0), 2.0);
  EXPECT_EQ(at(4, 1), 3.0);
  EXPECT_EQ(at(0, 0), 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
