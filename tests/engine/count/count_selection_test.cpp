// The two-step selection form of POISSON and NEGBIN: a probit held by PROBIT;...;Hold, then
// the count model over the selected observations with the inverse Mills ratio as its last
// regressor and the covariance corrected for the estimated probit, against glm, MASS::glm.nb
// and the Murphy-Topel correction built in R from numDeriv derivatives
// (tests/oracle/count/make_count_selection_oracle.R), with the averaged partial effects; the
// sandwich and cluster covariances of the Poisson form; and the requests it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> SelectionReference() {
  return testing::ReadReference("tests/oracle/count/count_selection_reference.txt");
}

// Column c (0 the effect, 1 its standard error) of the last table printed.
std::vector<double> LastTable(int c) {
  std::vector<double> v;
  for (int r = 1; r <= ResultMatrixRows().count; ++r)
    v.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  return v;
}

constexpr const char* kProbit = "PROBIT;Lhs=mar;Rhs=one,phd,fem,ment;Hold$\n";

TEST(CountSelection, TwoStepPoissonAndNegbinMatchR) {
  const auto ref = SelectionReference();
  struct Case {
    const char* verb;
    const char* key;
  };
  for (const Case& c : {Case{"POISSON", "pois"}, Case{"NEGBIN", "nb"}}) {
    SCOPED_TRACE(c.verb);
    const std::string key = c.key;
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string(kProbit) + c.verb + ";Lhs=art;Rhs=one,fem,ment;Selection;Partial effects$");
    // (The constant-only negative binomial that precedes NEGBIN starts at its own optimum on
    // these data, and the optimiser reports that it cannot improve it: that fit is dropped.)
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ASSERT_FALSE(h.Has("Abnormal Exit")) << h.Dump();
    ExpectClose(HeldSelectionEquation.coefficient, ref.at("probit.b"), RelativeOrAbsolute(1e-6),
                "probit");
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("NREG"), ref.at("sel.n")[0]);
    EXPECT_TRUE(h.Has("Cov. matrix corrected for 2 step estimation")) << h.Dump();
    EXPECT_TRUE(h.Has("MlsRatio")) << h.Dump();
    // The held probit is left as it was.
    EXPECT_EQ(HeldSelectionEquation.kind, 1);
    // The averaged effects: fem, ment, the ratio, then the probit's phd, fem, ment through the
    // ratio; fem and ment, in both equations, show the sum of their two effects in both rows.
    ExpectClose(LastTable(0), ref.at(key + ".ape"), RelativeOrAbsolute(1e-6), "effects");
    ExpectClose(LastTable(1), ref.at(key + ".apese"), RelativeOrAbsolute(1e-5),
                "effects' standard errors");
    char mean[64];
    std::snprintf(mean, sizeof mean, "| Sample average conditional mean  %8.4f",
                  ref.at(key + ".mean")[0]);
    EXPECT_TRUE(h.Has(mean)) << h.Dump();
  }
  HeldSelectionEquation = HeldSelectionEquationRecord{};
}

// NB1, NB-P and NB2 with a dispersion list: the likelihoods written out in R and fitted by
// optim (tests/oracle/count/make_count_selection_nbp_oracle.R), the corrected covariance from
// the observations' scores in (beta, alpha[, P or delta]).
TEST(CountSelection, TwoStepNb1NbpAndDispersionListMatchR) {
  const auto ref = testing::ReadReference("tests/oracle/count/count_selection_nbp_reference.txt");
  struct Case {
    const char* model;
    const char* key;
  };
  for (const Case& c :
       {Case{";Model=NB1", "nb1"}, Case{";Model=NBP", "nbp"}, Case{";Hfn=fem", "nbh"}}) {
    SCOPED_TRACE(c.model);
    const std::string key = c.key;
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string(kProbit) + "NEGBIN;Lhs=art;Rhs=one,fem,ment;Selection;Partial effects" +
          c.model + "$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_TRUE(h.Has("Cov. matrix corrected for 2 step estimation")) << h.Dump();
    ExpectClose(LastTable(0), ref.at(key + ".ape"), RelativeOrAbsolute(1e-6), "effects");
    ExpectClose(LastTable(1), ref.at(key + ".apese"), RelativeOrAbsolute(1e-5),
                "effects' standard errors");
  }
  HeldSelectionEquation = HeldSelectionEquationRecord{};
}

// NEGBIN;Selection with ;Cluster= and ;Robust (NB2, NB1, NB-P): the cluster sums, or the
// sandwich, of the two-step scores about the inverse outer product of the scores (the same R
// script).
TEST(CountSelection, NegbinClusterAndRobustCovariancesMatchR) {
  const auto ref = testing::ReadReference("tests/oracle/count/count_selection_nbp_reference.txt");
  struct Form {
    const char* model;
    const char* key;
  };
  struct Covariance {
    const char* option;
    const char* key;
    const char* note;
  };
  for (const Form& f : {Form{"", "nb2"}, Form{";Model=NB1", "nb1"}, Form{";Model=NBP", "nbp"}}) {
    for (const Covariance& c :
         {Covariance{";Cluster=cl", ".clse",
                     "Covariance matrix for the model is adjusted for data"},
          Covariance{";Robust", ".robse", "Robust (sandwich) estimator used for VC"}}) {
      SCOPED_TRACE(std::string(f.key) + c.option);
      const std::string key = f.key;
      HeldSelectionEquation = HeldSelectionEquationRecord{};
      RegressHarness h;
      RegressHarness::LoadCsv("count/biochem.csv");
      h.Run("CREATE;cl=Int((_OBSNO-1)/5)$\n" + std::string(kProbit) +
            "NEGBIN;Lhs=art;Rhs=one,fem,ment;Selection" + c.option + f.model + "$");
      ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
      ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
      ExpectClose(RegressHarness::StandardErrors(), ref.at(key + c.key), RelativeOrAbsolute(1e-5),
                  "se");
      EXPECT_TRUE(h.Has(c.note)) << h.Dump();
    }
  }
  HeldSelectionEquation = HeldSelectionEquationRecord{};
}

// ;Keep= and ;Res=: the fitted mean of each selected observation; the others get none.
TEST(CountSelection, KeptFittedValuesOnTheSelectedRows) {
  const auto ref = SelectionReference();
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string(kProbit) + "POISSON;Lhs=art;Rhs=one,fem,ment;Selection;Keep=fit;Res=res$");
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  const int fit = FindVariable(EngineName("FIT")), res = FindVariable(EngineName("RES"));
  const int art = FindVariable(EngineName("ART"));
  ASSERT_GT(fit, 1);
  ASSERT_GT(res, 1);
  const auto& rows = ref.at("sel.rows3");
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const int r = static_cast<int>(rows[j]);
    EXPECT_NEAR(FetchDataCell(r, fit - 1), ref.at("pois.fit3")[j], 1e-6) << r;
    EXPECT_NEAR(FetchDataCell(r, res - 1), FetchDataCell(r, art - 1) - ref.at("pois.fit3")[j], 1e-6)
        << r;
  }
  // Rows 2 and 3 are not selected (mar = 0).
  EXPECT_TRUE(IsMissingValue(FetchDataCell(2, fit - 1)));
  EXPECT_TRUE(IsMissingValue(FetchDataCell(3, res - 1)));
  HeldSelectionEquation = HeldSelectionEquationRecord{};
}

// ;Robust and ;Cluster=: the sandwich and the cluster sums of the two-step scores (the
// Poisson score plus the probit's through the ratio), about the inverse Poisson Hessian
// (tests/oracle/count/make_count_selection_robust_oracle.R). Clusters of five consecutive
// rows, and of the rows sharing a whole number of phd, whose values come and go (the
// clusters are not contiguous); the unselected rows' probit scores belong to their clusters.
TEST(CountSelection, RobustAndClusterCovariancesMatchR) {
  const auto ref =
      testing::ReadReference("tests/oracle/count/count_selection_robust_reference.txt");
  struct Case {
    const char* options;
    const char* key;
    const char* note;
  };
  const Case cases[] = {
      {";Robust", "robust.se", "Robust (sandwich) estimator used for VC"},
      {";Cluster=cl", "cluster5.se", "Covariance matrix for the model is adjusted for data"},
      {";Cluster=phdint", "clusterphd.se", "Covariance matrix for the model is adjusted for data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("CREATE;cl=Int((_OBSNO-1)/5);phdint=Int(phd)$\n" + std::string(kProbit) +
          "POISSON;Lhs=art;Rhs=one,fem,ment;Selection" + c.options + "$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("pois.b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(c.key), RelativeOrAbsolute(1e-5), "se");
    EXPECT_TRUE(h.Has("Cov. matrix corrected for 2 step estimation")) << h.Dump();
    EXPECT_TRUE(h.Has(c.note)) << h.Dump();
    EXPECT_EQ(HeldSelectionEquation.kind, 1);
  }
  HeldSelectionEquation = HeldSelectionEquationRecord{};
}

TEST(CountSelection, RefusedWithoutAHeldProbitAndInUnbuiltCombinations) {
  struct Case {
    std::string commands;
    const char* expected;
  };
  const Case cases[] = {
      {"POISSON;Lhs=art;Rhs=one,fem,ment;Selection$", "Error    217"},
      // A held count model is no selection equation.
      {"POISSON;Lhs=art;Rhs=one,fem;Hold$\nPOISSON;Lhs=art;Rhs=one,fem,ment;Selection$",
       "Error    217"},
      {"NEGBIN;Lhs=art;Rhs=one,fem,ment;Selection;Model=NB1$", "Error    217"},
      {std::string(kProbit) + "NEGBIN;Lhs=art;Rhs=one,fem,ment;Selection;Model=NB1;Hfn=fem$",
       "Selection;Hfn with NB1 or NB-P"},
      {"MATRIX;xm=[1,0,10]$\n" + std::string(kProbit) +
           "POISSON;Lhs=art;Rhs=one,fem,ment;Selection;Margin=xm$",
       "Selection;Margin="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(c.commands);
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << h.Dump();
  }
  HeldSelectionEquation = HeldSelectionEquationRecord{};
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
