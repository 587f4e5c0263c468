// The LM statistic g'Vg kept as LMSTAT (its slot reused, a full scalar table), and the
// parameter labels of the last model in LSTMODEL with the model's title.
#include "fsrc/estimation/results/parameter_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "tests/estimation/table_lines.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::TableLines;

double Lmstat() {
  double v = 0.0;
  int absent = 1;
  GetScalarByName(EngineName("LMSTAT"), v, absent);
  return absent == 0 ? v : -1.0;
}

TEST(LmStatistic, GradientTimesInverseHessianTimesGradient) {
  TableLines out;
  // g = (1, -2), V = [[2, 0.5], [0.5, 1]]: g'Vg = 2 - 2 + 4 = 4.
  std::vector<double> g = {0, 1.0, -2.0, 0.0};
  const std::vector<double> V = {0, 2.0, 0.5, 0.5, 1.0};
  StoreLmStatistic(g.data(), V.data(), 2);
  EXPECT_DOUBLE_EQ(g[3], 4.0);
  EXPECT_DOUBLE_EQ(Lmstat(), 4.0);
  EXPECT_DOUBLE_EQ(V[2], 0.5);  // V is left as it was
  const int count = ScalarTable.count;
  // A second call reuses the slot; a zero gradient gives 0.
  std::vector<double> zero = {0, 0.0, 0.0, 7.0};
  StoreLmStatistic(zero.data(), V.data(), 2);
  EXPECT_EQ(ScalarTable.count, count);
  EXPECT_DOUBLE_EQ(Lmstat(), 0.0);
  // With no parameters the value in g(1) is stored as it is.
  std::vector<double> given = {0, 3.5, 0.0};
  StoreLmStatistic(given.data(), V.data(), 0);
  EXPECT_DOUBLE_EQ(given[1], 3.5);
  EXPECT_DOUBLE_EQ(Lmstat(), 3.5);
}

// With the scalar table full and no LMSTAT among its names the value stays in g(n+1) and a
// warning says that it was not kept.
TEST(LmStatistic, FullScalarTable) {
  TableLines out;
  int err = 0;
  for (int i = ScalarTable.count + 1; i <= kNamedScalarLimit; ++i)
    SetScalarByName(EngineName("S" + std::to_string(i)), 1.0, err);
  ASSERT_EQ(err, 0);
  std::vector<double> g = {0, 2.0, 0.0};
  const std::vector<double> V = {0, 0.25};
  StoreLmStatistic(g.data(), V.data(), 1);
  EXPECT_DOUBLE_EQ(g[2], 1.0);
  EXPECT_DOUBLE_EQ(Lmstat(), -1.0);
  EXPECT_TRUE(out.Has("Warning 1170: Scalar table is full. LMSTAT was not kept."));
}

TEST(ParameterLabels, PrefixedNamesInLstmodel) {
  TableLines out;
  SetVariableName(8, EngineName("INCOME"));
  SetVariableName(9, EngineName("AGESQUAR"));
  ResetLabelListTable();
  CurrentModelCode = kModelLogit;
  const int list[] = {0, 8, -9};
  std::vector<EngineName> labels(3);
  BuildParameterLabels(list, 2, labels.data(), "b", "Ga", 1);
  EXPECT_EQ(labels[1], EngineName("b_INCOME"));
  EXPECT_EQ(labels[2], EngineName("b_AGESQU"));
  BuildParameterLabels(list, 2, labels.data(), "b", "Ga", 2);
  EXPECT_EQ(labels[1], EngineName("Ga_INCOM"));
  EXPECT_EQ(labels[2], EngineName("Ga_AGESQ"));
  const LabelList& lst = LabelListTable.list[kModelLabelList];
  EXPECT_EQ(lst.size, 2);
  EXPECT_EQ(lst.entry[2], EngineName("Ga_AGESQ"));
  EXPECT_EQ(LabelListTable.count, 1);
  EXPECT_EQ(CurrentModelTitle(), std::string(ModelTitleEntry(kModelLogit)));
  // Any other mode keeps the caller's labels.
  labels[1] = EngineName("ALPHA");
  BuildParameterLabels(list, 1, labels.data(), "b", "Ga", 0);
  EXPECT_EQ(lst.entry[1], EngineName("ALPHA"));
  EXPECT_EQ(lst.size, 1);
  // With no parameters only the title changes.
  CurrentModelCode = kModelLinearRegression;
  BuildParameterLabels(list, 0, labels.data(), "b", "Ga", 1);
  EXPECT_EQ(lst.size, 1);
  EXPECT_EQ(CurrentModelTitle().substr(0, 17), "Linear Regression");
  CurrentModelCode = 0;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
