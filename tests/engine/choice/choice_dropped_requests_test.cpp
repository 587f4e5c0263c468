// Requests of the choice models that a form sets aside rather than refuses, and the forms built
// in their place. A dropped request leaves the fit as it is without it (the same B, no error)
// and makes nothing of its own; a line says so where the model names what it drops. ORDERED's
// second RHS list is its variance list (R: clm(scale = ~conth), ordered_forms_reference.txt);
// the kept values of every link equal MASS::polr's; IVOP's ;Start= starts the joint model (R's
// maximum, ivop_reference.txt); the panel ordered
// model refuses thresholds with covariates and censoring with 591.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

std::map<std::string, Vec> Reference(const char* file) {
  return testing::ReadReference(std::string("tests/oracle/choice/") + file);
}

// The housing survey with the variance variable conth (one row per respondent).
void LoadHousing() {
  auto ref = Reference("ordered_reference.txt");
  testing::LoadColumns({"SAT", "INFLM", "INFLH", "APART", "ATRIUM", "TERRACE", "CONTH"},
                       {ref["data.sat"], ref["data.inflm"], ref["data.inflh"], ref["data.apart"],
                        ref["data.atrium"], ref["data.terrace"], ref["data.conth"]});
}

std::function<void()> Csv(const char* file) {
  return [file] { RegressHarness::LoadCsv(file); };
}

bool VariableExists(const char* name) {
  return FindVariable(EngineName(name)) > 1;
}

class ChoiceDroppedRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override { DataAreaShape.ColumnsPerRow = 40; }
  void TearDown() override { DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow; }
  void Run(const std::string& text) {
    h_.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 5.0);
    h_.Run(text);
  }
  RegressHarness h_{900 * 4200};
};

// Each command with the request equals the command without it; the lines it must write and the
// variables it must not make are named.
TEST_F(ChoiceDroppedRequestsTest, DroppedRequestsLeaveTheFitAsItIs) {
  constexpr const char* kWine = "ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=8;Hpt=20";
  constexpr const char* kUnion = "LOGIT;Lhs=union;Rhs=one,lwage,exper,wks;Pds=7";
  constexpr const char* kTree =
      "SAMPLE;1-500$\nLOGIT;Lhs=y;Rhs=one,x1,x2;Tree=Near(Y=00,Y=01),Far(Y=02,Y=03)";
  constexpr const char* kMprobit =
      "MPROBIT;Lhs=health,limit;Eq1=one,age,female;Eq2=one,age,married;Pts=20";
  constexpr const char* kWineFem = "ORDERED;Lhs=rating;Rhs=one,warm,contact;FEM;Pds=8";
  constexpr const char* kOnSite = "NEGBIN;Lhs=ys;Rhs=one,x1,x2;Model=NBE;FEM;Pds=5";
  struct Case {
    const char* name;
    std::function<void()> load;
    std::string plain;
    std::string extra;  // the requests added to plain
    std::vector<std::string> lines;
    std::vector<std::string> absent;  // output that must not appear
    std::vector<const char*> not_made;
  };
  const std::vector<Case> cases = {
      {"ordered panel: renormalised model",
       Csv("fixedeffects/wine_judges.csv"),
       kWine,
       ";Ren",
       {"Random Effects Ordered Probability Model"},
       {"Renormalized"},
       {}},
      {"ordered panel: variance function",
       Csv("fixedeffects/wine_judges.csv"),
       kWine,
       ";Het;Hfn=contact",
       {"Random Effects Ordered Probability Model"},
       {"Variance function"},
       {}},
      {"ordered: match variable",
       Csv("fixedeffects/wine_judges.csv"),
       "ORDERED;Lhs=rating;Rhs=one,warm,contact",
       ";Match=mt",
       {},
       {},
       {"MT"}},
      {"multinomial logit: match variable",
       Csv("choice/housing_expanded.csv"),
       "LOGIT;Lhs=sat;Rhs=one,cont",
       ";Match=mt",
       {"Multinomial Logit Model"},
       {},
       {"MT"}},
      {"panel logit: ROC, Hosmer, match, hold and the fit measures",
       Csv("choice/psid_union.csv"),
       kUnion,
       ";Summary;ROC;Hosmer;Match=mt;Hold",
       {"Predictions for Binary Choice Model"},
       {"Fit Measures for Binomial Choice Model", "Hosmer-Lemeshow"},
       {"MT"}},
      {"random-effects logit: the prediction tables run",
       Csv("choice/psid_union.csv"),
       std::string(kUnion) + ";Random",
       ";Summary",
       {"Predictions for Binary Choice Model"},
       {"Fit Measures for Binomial Choice Model"},
       {}},
      {"multivariate probit: listing and residuals",
       Csv("choice/mprobit_health.csv"),
       kMprobit,
       ";List;Res=rs",
       {},
       {"Predicted Values"},
       {"RS"}},
      {"nested logit: hold, partial effects, odds and the variance function",
       Csv("choice/nested_mlogit.csv"),
       kTree,
       ";Hold;Marginal effects;Odds;Het;Hfn=x1",
       {"Nested logit model: ;Hold is not used.",
        "Nested logit model: ;Marginal effects is not used.",
        "Nested logit model: ;Odds is not used.", "Nested logit model: ;Het is not used.",
        "Nested Multinomial Logit Model"},
       {"Partial derivatives"},
       {}},
      {"ordered fixed effects: start values, residual and prediction",
       Csv("fixedeffects/wine_judges.csv"),
       kWineFem,
       ";Start=0,0;Res=rs;Keep=kp;Prob=pb",
       {"ORDERED;FEM: the ;Start values are not used by this model.",
        "ORDERED;FEM: ;Res and ;Keep not kept by this model."},
       {},
       {"RS", "KP"}},
      {"on-site negative binomial: kept values",
       Csv("fixedeffects/count_forms_panel.csv"),
       kOnSite,
       ";Keep=kp;Res=rs",
       {"NEGBIN;FEM: ;Res and ;Keep not kept by this model."},
       {},
       {"KP", "RS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.load();
    Run(c.plain + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Vec plain = RegressHarness::Matrix("B");
    ASSERT_FALSE(plain.empty());
    c.load();
    Run(c.plain + c.extra + "$");
    EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    ExpectClose(RegressHarness::Matrix("B"), plain, testing::RelativeOrAbsolute(1e-9), "B");
    for (const std::string& line : c.lines) EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
    for (const std::string& line : c.absent) EXPECT_FALSE(h_.Has(line)) << line;
    for (const char* name : c.not_made) EXPECT_FALSE(VariableExists(name)) << name;
  }
  // The ordered model's prediction is still kept where it is one.
  RegressHarness::LoadCsv("fixedeffects/wine_judges.csv");
  Run(std::string(kWineFem) + ";Prob=pb$");
  EXPECT_TRUE(VariableExists("PB")) << h_.Dump();
  // SEQL and ARCT with a tree fit the nested logit.
  RegressHarness::LoadCsv("choice/nested_mlogit.csv");
  const std::string tree = ";Lhs=y;Rhs=one,x1,x2;Tree=Near(Y=00,Y=01),Far(Y=02,Y=03)$";
  Run("SAMPLE;1-500$\nLOGIT" + tree);
  const Vec nested = RegressHarness::Matrix("B");
  for (const char* verb : {"SEQL", "ARCT"}) {
    Run(std::string("SAMPLE;1-500$\n") + verb + tree);
    EXPECT_TRUE(h_.Errors().empty()) << verb << "\n" << h_.Dump();
    EXPECT_TRUE(h_.Has(std::string("Nested logit model: ") + (verb[0] == 'S' ? "SEQL" : "ArcTan") +
                       " form is not used."))
        << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), nested, testing::RelativeOrAbsolute(1e-9), verb);
  }
  // With a selection equation the renormalised model is dropped too.
  auto psid = Reference("ordered_selection_reference.txt");
  testing::LoadColumns(
      {"LFP", "AGE", "EDUC", "KIDS5", "KIDS618", "FINC", "EXPER", "WCAT"},
      {psid["psid.lfp"], psid["psid.age"], psid["psid.educ"], psid["psid.kids5"],
       psid["psid.kids618"], psid["psid.finc"], psid["psid.exper"], psid["psid.wcat"]});
  const std::string selection =
      "PROBIT;Lhs=lfp;Rhs=one,age,educ,kids5,kids618,finc;Hold$\n"
      "ORDERED;Lhs=wcat;Rhs=one,educ,exper;Selection";
  Run(selection + "$");
  const Vec selected = RegressHarness::Matrix("B");
  Run(selection + ";Ren$");
  EXPECT_FALSE(h_.HasError(890, "")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Renormalized")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), selected, testing::RelativeOrAbsolute(1e-9), "Sel");
  // The fixed-effects panel form of ARCT is the conditional logit.
  RegressHarness::LoadCsv("choice/psid_union.csv");
  Run(std::string(kUnion) + "$");
  const Vec conditional = RegressHarness::Matrix("B");
  Run("ARCT;Lhs=union;Rhs=one,lwage,exper,wks;Pds=7;Marginal effects$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("The conditional fixed effects model is the logit: the ArcTan form is not"))
      << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), conditional, testing::RelativeOrAbsolute(1e-9), "ARCT");
}

// ORDERED with a second RHS list: the list is the variance function, ONE left out of it, as
// ;Het;Hfn= gives it (R's clm with scale = ~conth).
TEST_F(ChoiceDroppedRequestsTest, OrderedSecondListIsTheVarianceFunction) {
  auto ref = Reference("ordered_forms_reference.txt");
  LoadHousing();
  const std::string model = "ORDERED;Lhs=sat;Rhs=one,inflm,inflh,apart,atrium,terrace,conth";
  Run(model + ";Rh2=one,conth$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref["het.b"], {.relative = 1e-6, .absolute = 1e-9}, "b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref["het.logl"][0], 1e-8 * 1737.0);
  EXPECT_TRUE(h_.Has("Variance function")) << h_.Dump();
  // Of the two lists the longer is used.
  Run(model + ";Het;Hfn=conth;Rh2=conth,apart$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), ref["het.b"].size() + 1);
}

// ;Keep, ;Res and ;Prob under the extreme-value and Gompertz links: the outcome of the largest
// probability, that probability and the observed outcome's, equal to MASS::polr's predictions
// (tests/oracle/choice/make_ordered_link_predictions_oracle.R). Grouped shares keep the first
// two; they have no observed outcome for ;Prob.
TEST_F(ChoiceDroppedRequestsTest, OrderedKeptValuesUnderEveryLink) {
  auto ref = Reference("ordered_link_predictions_reference.txt");
  LoadHousing();
  const std::pair<const char*, const char*> links[] = {{"Comploglog", "cloglog"},
                                                       {"Gompertz", "loglog"}};
  for (const auto& [model, key] : links) {
    SCOPED_TRACE(model);
    Run(std::string("ORDERED;Lhs=sat;Rhs=one,inflm,inflh,apart,atrium,terrace,conth;Model=") +
        model + ";Keep=kp;Res=rs;Prob=pb$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref[std::string(key) + ".logl"][0], 1e-5);
    for (const char* kept : {"keep", "res", "prob"}) {
      const int v = FindVariable(EngineName(kept[0] == 'k' ? "KP" : kept[0] == 'r' ? "RS" : "PB"));
      ASSERT_GT(v, 1) << kept;
      Vec rows;
      double sum = 0.0;
      for (int r = 1; r <= 1681; ++r) {
        if ((r - 1) % 168 == 0) rows.push_back(FetchDataCell(r, v - 1));
        sum += FetchDataCell(r, v - 1);
      }
      const std::string tag = std::string(key) + "." + kept;
      ExpectClose(rows, ref[tag + ".rows"], testing::RelativeOrAbsolute(1e-5), tag.c_str());
      if (kept[0] != 'k') EXPECT_NEAR(sum, ref[tag + ".sum"][0], 1e-4) << tag;
    }
  }
  auto forms = Reference("ordered_forms_reference.txt");
  testing::LoadColumns({"X", "P0", "P1", "P2"}, {forms["data.grp.x"], forms["data.grp.p0"],
                                                 forms["data.grp.p1"], forms["data.grp.p2"]});
  Run("ORDERED;Lhs=p0,p1,p2;Rhs=one,x;Keep=kp;Res=rs$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_GT(FindVariable(EngineName("KP")), 1);
  EXPECT_GT(FindVariable(EngineName("RS")), 1);
  Run("ORDERED;Lhs=p0,p1,p2;Rhs=one,x;Prob=pg$");
  EXPECT_TRUE(h_.HasError(890, "ORDERED;Prob with grouped shares")) << h_.Dump();
}

// IVOP;Start= gives the joint model's start (the internal parameters: beta, the thresholds,
// rho, gamma/sigma and 1/sigma): from R's maximum the fit ends there; too few values are 134.
TEST_F(ChoiceDroppedRequestsTest, IvopStartValuesStartTheJointModel) {
  auto ref = Reference("ivop_reference.txt");
  testing::LoadColumns({"HRS3", "NWINC", "EDUC", "EXPER", "AGE", "YOUNGK", "HEDUC"},
                       {ref["data.hrs3"], ref["data.nwinc"], ref["data.educ"], ref["data.exper"],
                        ref["data.age"], ref["data.youngk"], ref["data.heduc"]});
  const Vec& b = ref["fi.b"];
  ASSERT_EQ(b.size(), 15u);
  const double sigma = b[14];
  std::string start;
  for (std::size_t i = 0; i < 14; ++i) start += std::to_string(i < 8 ? b[i] : b[i] / sigma) + ",";
  start += std::to_string(1.0 / sigma);
  const std::string model =
      "IVOP;Lhs=hrs3,nwinc;Rhs=one,nwinc,educ,exper,age,youngk;Inst=one,educ,exper,age,youngk,"
      "heduc";
  Run(model + ";Start=" + start + "$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Vec(b.begin(), b.begin() + 8),
              {.relative = 1e-4, .absolute = 1e-5}, "b");
  Run(model + ";Start=0,0,0$");
  EXPECT_TRUE(h_.HasError(134, "")) << h_.Dump();
}

// The bivariate ordered probit under restrictions: with the correlation fixed at 0 (;Rst=) the
// likelihood is the sum of the two ordered probits', and so are the slopes; ;Cml: fixing it
// the same way gives the same fit.
TEST_F(ChoiceDroppedRequestsTest, BivariateOrderedRestrictions) {
  RegressHarness::LoadCsv("choice/soup_ordered.csv");
  const char* regressors = "Rhs=one,female,agegroup";
  double logl = 0.0;
  Vec slopes;
  for (const char* y : {"sureness", "soupfreq"}) {
    Run(std::string("ORDERED;Lhs=") + y + ";" + regressors + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    logl += RegressHarness::Scalar("LOGL");
    const Vec b = RegressHarness::Matrix("B");
    slopes.insert(slopes.end(), b.begin(), b.begin() + 3);
  }
  const std::string model =
      std::string("ORDERED;Lhs=sureness,soupfreq;") + regressors + ";Rh2=one,female,agegroup";
  for (const char* restriction : {";Rst=a1,a2,a3,m1,m2,m3,m4,c1,c2,c3,n1,0", ";Cml:b(12)=0"}) {
    SCOPED_TRACE(restriction);
    Run(model + restriction + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-4);
    ExpectClose(RegressHarness::Matrix("B"), slopes, testing::RelativeOrAbsolute(1e-4), "B");
    EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
  }
}

// BIVARIATE PROBIT;Cluster=: the table's covariance is the sandwich of the row scores summed
// within clusters. With every row a cluster of its own the middle matrix is a multiple of the
// outer products whose inverse the unclustered fit reports, so the standard errors grow by
// sqrt(N/(N-K)) (the middle matrix's small-sample factor G/(G-1) (N-1)/(N-K), G = N, K = 7)
// and the estimates stay.
TEST_F(ChoiceDroppedRequestsTest, BivariateProbitClusteredCovariance) {
  RegressHarness::LoadCsv("choice/mprobit_health.csv");
  const std::string model =
      "BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age,female;Rh2=one,age,married";
  Run(model + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  Run(model + ";Cluster=1$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), b, testing::RelativeOrAbsolute(1e-12), "B");
  Vec scaled = se;
  for (double& v : scaled) v *= std::sqrt(1000.0 / 993.0);
  ExpectClose(RegressHarness::StandardErrors(), scaled, testing::Relative(1e-6), "se");
  // Groups of ten rows change the errors.
  Run(model + ";Cluster=10$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NE(RegressHarness::StandardErrors(), se);
}

// The panel ordered model takes neither thresholds with covariates nor censoring (591), nor
// grouped shares (404).
TEST_F(ChoiceDroppedRequestsTest, PanelOrderedRefusesThresholdCovariatesAndCensoring) {
  RegressHarness::LoadCsv("fixedeffects/wine_judges.csv");
  const std::pair<const char*, const char*> cases[] = {
      {"ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=8;Ho1=warm$",
       "HIOP model does not allow panel data treatments"},
      {"CREATE;c=1$\nORDERED;Lhs=rating,c;Rhs=one,warm,contact;Pds=8$",
       "Cannot censor data with R.E. Model."},
  };
  for (const auto& [command, text] : cases) {
    Run(command);
    EXPECT_TRUE(h_.HasError(591, text)) << command << "\n" << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << command;
  }
  // Nor grouped shares (404).
  Run("CREATE;p0=.3;p1=.3;p2=.4$\nORDERED;Lhs=p0,p1,p2;Rhs=one,warm;Pds=8$");
  EXPECT_TRUE(h_.HasError(404, "")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
