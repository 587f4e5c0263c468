// The ending of REGRESS: predictions and residuals (;Res, ;Keep, ;Prob, ;List, ;Fill), the
// set-up stored for partial effects, the parameter labels and the ;Prob(...) of PARTIALS,
// checked against R's lm and predict (tests/oracle/estimation/make_predictions_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

std::map<std::string, std::vector<double>> PredictionReference() {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/estimation/predictions_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    double v;
    while (s >> v) ref[key].push_back(v);
  }
  return ref;
}

// The values of a variable over rows 1..n.
std::vector<double> Column(const char* name, int n) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> x;
  if (v < 2) return x;
  for (int r = 1; r <= n; ++r) x.push_back(FetchDataCell(r, v - 1));
  return x;
}

// The 13-character cell of a listed value as the listing writes it (below 10: F12.7).
std::string Cell(double x, const char* format) {
  return recio::FormatLine(format, {x});
}

TEST(RegressPredictions, ResidualsFittedValuesAndTheForecastInterval) {
  const auto ref = PredictionReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  const int before = DataAreaShape.VariableCount;
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Res;Keep;Prob=upper;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(DataAreaShape.VariableCount, before + 3);
  const std::vector<double> e = Column("RESID", 32), f = Column("YFIT", 32),
                            u = Column("UPPER", 32);
  ASSERT_EQ(e.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_NEAR(e[i], ref.at("mtcars.resid")[i], 1e-12) << i;
    EXPECT_NEAR(f[i], ref.at("mtcars.fitted")[i], 1e-12) << i;
    EXPECT_NEAR(u[i], ref.at("mtcars.upper")[i], 1e-8) << i;
  }
  // The listing: its heading, and row 1 with R's values in their cells.
  EXPECT_TRUE(h.Has("Predicted Values          (* => observation was not in estimating sample.)"));
  EXPECT_TRUE(
      h.Has("Observation        Observed Y   Predicted Y   Residual     95% Forecast Interval"));
  const std::string row1 = "        1      " + Cell(21.0, "(1X,F12.6)") +
                           Cell(ref.at("mtcars.fitted")[0], "(1X,F12.6)") +
                           Cell(ref.at("mtcars.resid")[0], "(1X,F12.7)") +
                           Cell(ref.at("mtcars.lower")[0], "(1X,F12.6)") +
                           Cell(ref.at("mtcars.upper")[0], "(1X,F12.6)");
  EXPECT_TRUE(h.Has(row1)) << row1 << "\n" << h.Dump();
  const std::string row7 = Cell(ref.at("mtcars.lower")[6], "(1X,F12.7)");  // 9.99 < 10
  EXPECT_TRUE(h.Has(row7)) << row7;
  // A second run reuses the variables.
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Res;Keep$");
  EXPECT_EQ(DataAreaShape.VariableCount, before + 3);
}

// Below 500 observations the interval takes the F(1, N - K) quantile, from 500 on 3.8416.
TEST(RegressPredictions, IntervalFormBySampleSize) {
  const auto ref = PredictionReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/big600.csv");
  for (int n : {499, 500}) {
    h.Run("SAMPLE;1-" + std::to_string(n) + "$");
    h.Run("REGRESS;Lhs=y;Rhs=one,x1,x2;Prob=upper;List$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> u = Column("UPPER", 20);
    const std::vector<double>& r = ref.at("big" + std::to_string(n) + ".upper");
    for (std::size_t i = 0; i < 20; ++i) EXPECT_NEAR(u[i], r[i], 1e-8) << n << " row " << i + 1;
  }
  // The F form is R's prediction interval.
  const std::vector<double>& r = ref.at("big499.upper");
  const std::vector<double>& p = ref.at("big499.upper_predict");
  for (std::size_t i = 0; i < 20; ++i) EXPECT_NEAR(r[i], p[i], 1e-10);
}

TEST(RegressPredictions, KeepNamesAndTheirErrors) {
  const auto ref = PredictionReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("CREATE;e=0$");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  const int before = DataAreaShape.VariableCount;
  // ;Res=e overwrites the existing e.
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Res=e$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(DataAreaShape.VariableCount, before);
  const std::vector<double> e = Column("E", 32);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_NEAR(e[i], ref.at("mtcars.resid")[i], 1e-12);
  // ;Keep= without a name: error 403 and the default name.
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Keep=$");
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  EXPECT_EQ(h.Errors()[0].substr(0, 12), "Error    403");
  EXPECT_EQ(Column("YFIT", 1).size(), 1u);
  // A keep name may not be a variable the model reads (here the dependent variable): 403,
  // and mpg is left as it was.
  h.bridge_.Clear();
  const double mpg1 = Column("MPG", 1)[0];
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Res=mpg$");
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  EXPECT_EQ(Column("MPG", 1)[0], mpg1);
  // ;RESET is the specification test, not ;Res: no residuals are kept under that name.
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Reset$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("RESET = test of c1=c2=c3=0")) << h.Dump();
}

// ;Fill predicts every row: rows outside the estimating sample carry "*", and a row whose
// dependent variable is missing lists "  No data" for its observed value and residual.
TEST(RegressPredictions, AllRowsWithMarksAndMissingData) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  StoreDataCell(32, FindVariable(EngineName("MPG")) - 1, MissingValueCode);
  h.Run("SAMPLE;1-30$");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Keep=yhat;Fill;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> f = Column("YHAT", 32);
  const std::vector<double> B = RegressHarness::Matrix("B");
  const std::vector<double> wt = Column("WT", 32), hp = Column("HP", 32);
  for (std::size_t i = 0; i < 32; ++i)
    EXPECT_NEAR(f[i], B[0] + B[1] * wt[i] + B[2] * hp[i], 1e-12) << i;
  bool star31 = false, nodata32 = false, star_in_sample = false;
  for (const std::string& l : h.Lines()) {
    if (l.rfind("*      31", 0) == 0) star31 = true;
    if (l.rfind("*      32", 0) == 0)
      nodata32 = l.substr(15, 13) == "  No data    " && l.substr(42, 11) == "  No data  ";
    if (l.rfind("*       1", 0) == 0) star_in_sample = true;
  }
  EXPECT_TRUE(star31) << h.Dump();
  EXPECT_TRUE(nodata32) << h.Dump();
  EXPECT_FALSE(star_in_sample);
  // The switch holds for one command only.
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Keep=yhat$");
  EXPECT_TRUE(IsMissingValue(Column("YHAT", 31)[30]));
}

// After REGRESS: the set-up for partial effects (type 1, theta1 = s), the labels of the
// model's parameters and its title.
TEST(RegressPredictions, PartialEffectsSetUpAndLabels) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp,qsec$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  EXPECT_EQ(s.type, 1);
  EXPECT_EQ(s.K, 4);
  EXPECT_EQ(s.K1, 4);
  EXPECT_DOUBLE_EQ(s.theta1, RegressHarness::Scalar("S"));
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 16u);
  for (int i = 1; i <= 16; ++i) EXPECT_DOUBLE_EQ(s.V[static_cast<std::size_t>(i)], V[i - 1]);
  const LabelList& labels = LabelListTable.list[kModelLabelList];
  ASSERT_EQ(labels.size, 4);
  EXPECT_EQ(labels.entry[2], EngineName("WT"));
  EXPECT_EQ(labels.entry[4], EngineName("QSEC"));
  EXPECT_GE(LabelListTable.count, 1);
  EXPECT_EQ(CurrentModelTitle().substr(0, 17), "Linear Regression");
  // A PARTIALS;Prob(...) after a model that is no bivariate probit.
  h.bridge_.Clear();
  h.Run("PARTIALS;Prob(mpg=1)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_NE(h.Errors()[0].find("785"), std::string::npos) << h.Dump();
}

// ;Prob(...) of PARTIALS after a bivariate probit (its set-up stored by hand here).
TEST(RegressPredictions, OutcomeProbabilityOfPartials) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  auto bivariate = [] {
    PartialsModelSetup.type = 4;
    PartialsModelSetup.y1 = FindVariable(EngineName("VS"));
    PartialsModelSetup.y2 = FindVariable(EngineName("AM"));
  };
  bivariate();
  h.Run("PARTIALS;Prob(am=1|vs=0)$");
  EXPECT_EQ(PartialsModelSetup.analysis_mode, kSecondGivenFirst);
  EXPECT_EQ(PartialsModelSetup.value2, 1);
  EXPECT_EQ(PartialsModelSetup.value1, 0);
  bivariate();
  h.bridge_.Clear();
  h.Run("PARTIALS;Prob(vs=2)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(h.Errors()[0].substr(0, 61),
            "Error    451: Partials...;Prob(name = value) value not 0 or 1");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
