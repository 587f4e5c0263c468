// The observation loop: which rows the loop visits (flags, full sample, drawn list, the end
// of the sample), the flag-word packing, the row load with its AR filter, the product, lag,
// lead, log and prepared terms, and the per-observation helpers.
#include "fsrc/core/observation_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/workspace.h"

namespace tbk {
namespace TBK_TEST_FILE {

constexpr double kMissing = -999.0;

// Three data variables x, z, w (variable numbers 2, 3, 4) over `rows` rows, all in the
// sample. x(r) = r, z(r) = 10 r, w(r) = -r.
class ObservationLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Shape(5); }
  void TearDown() override {
    ResetObservationLoopRecords();
    MissingValueCode = kMissing;
  }
  void Shape(int rows) {
    MissingValueCode = kMissing;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    DataAreaShape.RowCount = rows;
    DataAreaShape.ActiveRowCount = rows;
    DataAreaShape.SampleCount = rows;
    DataAreaShape.VariableCount = 3;
    DataAreaShape.FullSampleSwitch = 0;
    std::int32_t all = kAllFlagsSet;
    AccessSampleFlagWord(0, all, 2);
    for (int r = 1; r <= rows; ++r) {
      StoreDataCell(r, 1, r);
      StoreDataCell(r, 2, 10.0 * r);
      StoreDataCell(r, 3, -r);
    }
  }
  // The rows the loop yields for ordinals 1..n.
  std::vector<int> Walk(int n) {
    std::vector<int> rows;
    for (int k = 1; k <= n; ++k) {
      DataAreaShape.SampleOrdinal = k;
      if (!NextObservation()) break;
      rows.push_back(DataAreaShape.CurrentRow);
    }
    return rows;
  }
  // Loads observation k of the whole data set.
  double* Load(int row) {
    for (int k = 1; k <= row; ++k) {
      DataAreaShape.SampleOrdinal = k;
      NextObservation();
    }
    return CurrentObservation.base();
  }

  CDataArea area_{900 * 40};
};

TEST_F(ObservationLoopTest, RejectedRowsAreSkippedAndTheLoopStopsAtTheEnd) {
  SetSampleFlag(2, false);
  SetSampleFlag(4, false);
  EXPECT_EQ(CountFlaggedRows(5), 3);
  EXPECT_EQ(Walk(3), (std::vector<int>{1, 3, 5}));
  const double* X = CurrentObservation.base();
  EXPECT_EQ(X[1], 1.0);
  EXPECT_EQ(X[2], 5.0);
  EXPECT_EQ(X[3], 50.0);
  EXPECT_EQ(X[4], -5.0);
  // A fourth request finds nothing within ActiveRowCount: no row, data elements missing.
  DataAreaShape.SampleOrdinal = 4;
  EXPECT_FALSE(NextObservation());
  EXPECT_EQ(DataAreaShape.CurrentRow, 0);
  EXPECT_EQ(X[2], kMissing);
  // Flags beyond ActiveRowCount are never walked into.
  Shape(40);
  DataAreaShape.ActiveRowCount = 10;
  EXPECT_EQ(Walk(40).size(), 10u);
}

TEST_F(ObservationLoopTest, EachRowTakenMakesItsLabelCurrent) {
  ResetObservationLabelTable();
  ObservationLabelTable.SetLabel(1, "first");
  ObservationLabelTable.SetLabel(2, "second");
  ObservationLabelTable.count = 2;
  ObservationLabelTable.label_switch = 1;
  ObservationLabelTable.mode = 1;
  SetSampleFlag(1, false);
  Walk(1);
  EXPECT_EQ(ObservationLabelTable.current, MakeObservationLabel("second"));
  ResetObservationLabelTable();
}

TEST_F(ObservationLoopTest, FlagWordsHoldThirtyRowsEach) {
  EXPECT_EQ(SampleFlagWord(31), 2);
  EXPECT_EQ(SampleFlagBit(31), 1);
  EXPECT_EQ(SampleFlagWord(30), 1);
  EXPECT_EQ(SampleFlagBit(30), 1 << 29);
  std::int32_t zero = 0, one = 1, v = -1;
  AccessSampleFlagWord(0, zero, 2);
  AccessSampleFlagWord(2, one, 1);
  AccessSampleFlagWord(2, v, 0);
  EXPECT_EQ(v, 1);
  DataAreaShape.CurrentRow = 31;
  EXPECT_EQ(TestSampleFlag(), 1);
  DataAreaShape.CurrentRow = 32;
  EXPECT_EQ(TestSampleFlag(), 2);
  // Mode 2 with index 0 fills every one of the 135,000 words.
  std::int32_t all = kAllFlagsSet;
  AccessSampleFlagWord(0, all, 2);
  AccessSampleFlagWord(kSampleFlagWords, v, 0);
  EXPECT_EQ(v, kAllFlagsSet);
  AccessSampleFlagWord(3, zero, 2);  // words 1..3 only
  AccessSampleFlagWord(4, v, 0);
  EXPECT_EQ(v, kAllFlagsSet);
  AccessSampleFlagWord(3, v, 0);
  EXPECT_EQ(v, 0);
}

// The word-skipping walk visits exactly the rows that testing every flag would.
TEST_F(ObservationLoopTest, WalkEqualsTestingEveryFlag) {
  ASSERT_EQ(area_.SetCellCount(900 * 4000), 0);
  Shape(4000);
  std::mt19937 rng(3);
  for (int density : {0, 1, 50, 97, 100}) {
    std::vector<int> expected;
    for (int r = 1; r <= 4000; ++r) {
      const bool in = static_cast<int>(rng() % 100) < density && (r < 100 || r > 700);
      SetSampleFlag(r, in);
      if (in) expected.push_back(r);
    }
    EXPECT_EQ(Walk(4000), expected) << "density " << density;
  }
  // The full-sample switches take every row whatever the flags.
  std::int32_t zero = 0;
  AccessSampleFlagWord(0, zero, 2);
  DataAreaShape.ActiveRowCount = 7;
  DataAreaShape.FullSampleSwitch = 1;
  EXPECT_EQ(Walk(10).size(), 7u);
  DataAreaShape.FullSampleSwitch = 0;
  EveryRowSwitch = 2;
  EXPECT_EQ(Walk(10).size(), 7u);
}

// The walk in blocks of rows visits the rows WalkSample visits, in order, and leaves the loop
// as WalkSample leaves it (the last observation with its terms, its label, the ordinal), for
// flagged, drawn and full samples, walks that end with the sample or before it, and walks
// longer than one block.
TEST_F(ObservationLoopTest, RowBlocksVisitWhatTheWalkVisitsAndLeaveItsState) {
  ASSERT_EQ(area_.SetCellCount(900 * 1000), 0);
  auto state = [] {
    std::vector<double> s(CurrentObservation.begin(), CurrentObservation.end());
    s.push_back(DataAreaShape.CurrentRow);
    s.push_back(DataAreaShape.SampleOrdinal);
    for (char c : ObservationLabelTable.current) s.push_back(c);
    return s;
  };
  for (int sample : {0, 1, 2}) {
    for (int count : {1, 2, 255, 256, 257, 600, 999}) {
      Shape(1000);
      CommandTermTable.base[1] = 2;  // x * z
      CommandTermTable.operand[1] = 3;
      LagTermCodes.count = 1;
      LagTermCodes.code[1] = -(3 * 100 + 1);  // z lagged once
      ResetObservationLabelTable();
      for (int r = 1; r <= 700; r += 7) ObservationLabelTable.SetLabel(r, "r" + std::to_string(r));
      ObservationLabelTable.count = 700;
      ObservationLabelTable.label_switch = 1;
      ObservationLabelTable.mode = 1;
      if (sample == 1) {  // every third row and a whole flag word out
        for (int r = 1; r <= 1000; ++r)
          if (r % 3 == 0 || (r > 300 && r <= 330)) SetSampleFlag(r, false);
      } else if (sample == 2) {  // drawn, out of order, with repeats
        DrawnSampleSwitch = 1;
        DrawIndexSwitch = 1;
        DrawnSampleList.count = 700;
        for (int k = 1; k <= 700; ++k) {
          DrawnSampleList.row[At(k)] = (k * 389) % 1000 + 1;
          DrawnSampleList.drawNumber[At(k)] = k;
        }
      } else {
        DataAreaShape.FullSampleSwitch = 1;
      }
      DataAreaShape.SampleOrdinal = 17;
      const auto before = CurrentObservation;
      std::vector<int> walked;
      WalkSample(count, [&](int) { walked.push_back(DataAreaShape.CurrentRow); });
      const std::vector<double> after_walk = state();
      CurrentObservation = before;
      DataAreaShape.CurrentRow = 0;
      ObservationLabelTable.current = ObservationLabelTableRecord::BlankLabel();
      std::vector<int> blocks;
      const int n = WalkSampleRowBlocks(count, [&](const int* rows, int m) {
        EXPECT_LE(m, kSampleRowBlock);
        blocks.insert(blocks.end(), rows, rows + m);
      });
      EXPECT_EQ(blocks, walked) << sample << " " << count;
      EXPECT_EQ(n, static_cast<int>(walked.size()));
      EXPECT_EQ(state(), after_walk) << sample << " " << count;
      // The values of a list of plain variables (and ONE) as the loaded observation has them.
      const int list[] = {3, 1, 2, 4, 2};
      const RowColumns columns(list, 5);
      double x[5];
      columns.Copy(DataAreaShape.CurrentRow > 0 ? DataAreaShape.CurrentRow : 1, x);
      if (DataAreaShape.CurrentRow > 0) {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(x[i], CurrentObservation[At(list[i])]);
      }
      ResetObservationLabelTable();
    }
  }
  EXPECT_TRUE(ObservationCopiesColumn(1));
  EXPECT_TRUE(ObservationCopiesColumn(4));
  EXPECT_FALSE(ObservationCopiesColumn(5));  // beyond the data columns
  SetAutoregressiveFilter({0.5});
  EXPECT_FALSE(ObservationCopiesColumn(2));
  EXPECT_TRUE(ObservationCopiesColumn(1));
}

TEST_F(ObservationLoopTest, DrawnSampleGivesItsRowsAndDrawNumbers) {
  DrawnSampleSwitch = 1;
  DrawIndexSwitch = 1;
  const int rows[] = {4, 4, 1};
  for (int k = 1; k <= 3; ++k) {
    DrawnSampleList.row[k] = rows[k - 1];
    DrawnSampleList.drawNumber[k] = 100 + k;
  }
  LagTermCodes.count = 1;
  LagTermCodes.code[1] = -201;  // a lag term: X(999) must keep the draw number
  for (int k = 1; k <= 3; ++k) {
    DataAreaShape.SampleOrdinal = k;
    ASSERT_TRUE(NextObservation());
    EXPECT_EQ(DataAreaShape.CurrentRow, rows[k - 1]);
    EXPECT_EQ(CurrentObservation[2], rows[k - 1]);
    EXPECT_EQ(CurrentObservation[999], 100 + k);
  }
}

TEST_F(ObservationLoopTest, LagLeadLogAndPreparedTerms) {
  // Terms go to X(VariableCount + 5 + i) = X(8 + i).
  LagTermCodes.count = 5;
  LagTermCodes.code[1] = -201;  // x lagged one row
  LagTermCodes.code[2] = 301;   // z led one row
  LagTermCodes.code[3] = 298;   // ln x
  LagTermCodes.code[4] = 498;   // ln w (w < 0): 0
  LagTermCodes.code[5] = 99;    // prepared column VariableCount + 5 + 4 = 12
  for (int r = 1; r <= 5; ++r) StoreDataCell(r, 12, 0.5 * r);
  double* X = Load(1);
  EXPECT_EQ(X[9], 0.0);  // a lag at row 1
  EXPECT_EQ(X[10], 20.0);
  EXPECT_EQ(X[11], 0.0);  // ln 1
  EXPECT_EQ(X[12], 0.0);
  EXPECT_EQ(X[13], 0.5);
  X = Load(5);
  EXPECT_EQ(X[9], 4.0);
  EXPECT_EQ(X[10], 0.0);  // a lead at the last row
  EXPECT_NEAR(X[11], std::log(5.0), 1e-15);
  StoreDataCell(3, 1, 0.0);
  X = Load(3);
  EXPECT_EQ(X[11], 0.0);  // log of 0 as a lag term
}

TEST_F(ObservationLoopTest, ProductRatioPowerAndLogTerms) {
  StoreDataCell(1, 1, -3.0);   // x = -3
  StoreDataCell(1, 2, 2.0);    // z = 2
  StoreDataCell(1, 3, 1e-11);  // w tiny
  struct Case {
    int base, operand, code;
    double expected;
  } const cases[] = {
      {2, 1, 20, 9.0},       // x^2 of -3
      {2, 1, 15, kMissing},  // x^1.5 of -3
      {3, 1, 15, std::pow(2.0, 1.5)},
      {2, 1, 0, kMissing},  // log of a negative value
      {3, 1, 0, std::log(2.0)},
      {2, 3, 0, -6.0},        // x*z
      {2, 3, 20, -12.0},      // x*z^2
      {2, 3, 100, -1.5},      // x/z
      {2, 4, 100, kMissing},  // divisor within 1e-10 of zero
      {3, 2, 15, kMissing},   // z*x^1.5 with x negative
      {2, 3, 200, kMissing},  // an unknown kind
      {1, 3, 0, kMissing},    // a free entry
  };
  int i = 0;
  for (const Case& c : cases) {
    ++i;
    CommandTermTable.base[i] = c.base;
    CommandTermTable.operand[i] = c.operand;
    CommandTermTable.code[i] = c.code;
  }
  NamelistTermTable.base[1] = 2;
  NamelistTermTable.operand[1] = 3;
  NamelistTermTable.code[1] = 130;  // x / z^3
  const double* X = Load(1);
  for (int k = 1; k <= i; ++k)
    EXPECT_NEAR(X[920 + k], cases[k - 1].expected, 1e-12) << "term " << k;
  EXPECT_NEAR(X[941], -3.0 / 8.0, 1e-15);
  EXPECT_EQ(X[942], kMissing);
  EXPECT_EQ(IntegerPower(-3, 3), -27);
  EXPECT_EQ(IntegerPower(5, 0), 1);
  // A missing operand makes the term missing, and the missing test drops the observation.
  StoreDataCell(1, 2, kMissing);
  X = Load(1);
  EXPECT_EQ(X[926], kMissing);
  int list[3] = {0, 1, 926};
  int flag = -1;
  ObservationHasMissing(X, 2, list, 2, flag);
  EXPECT_EQ(flag, 1);
  list[2] = 1;
  ObservationHasMissing(X, 2, list, 2, flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(ObservationLoopTest, AutoregressiveFilterZeroesTheFirstRows) {
  SetAutoregressiveFilter({0.5, 0.25});
  for (int r = 1; r <= 2; ++r) {
    const double* X = Load(r);
    EXPECT_EQ(X[1], 1.0);
    for (int j = 2; j <= 4; ++j) EXPECT_EQ(X[j], 0.0) << r << " " << j;
  }
  const double* X = Load(3);
  EXPECT_EQ(X[1], 1.0);
  EXPECT_EQ(X[2], 3 - 0.5 * 2 - 0.25 * 1);
  EXPECT_EQ(X[3], 30 - 0.5 * 20 - 0.25 * 10);
}

TEST_F(ObservationLoopTest, QuasiDifferencingWithinGroups) {
  QuasiDifferencingRecord q;
  q.active = 1;
  q.regressorCount = 2;
  const int list1[3] = {0, 3, 3};     // z listed twice: transformed once
  const int list2[4] = {0, 2, 3, 3};  // the dependent variable x first
  double previous[6] = {};
  const int groups[] = {7, 7, 8, 8};
  std::vector<int> kept;
  for (int k = 1; k <= 4; ++k) {
    DataAreaShape.SampleOrdinal = k;
    NextObservation();
    int group = groups[k - 1];
    ApplyQuasiDifferencing(q, previous, list1, list2, group, 0.5);
    kept.push_back(group);
    if (k == 2) {
      EXPECT_EQ(CurrentObservation[2], 2 - 0.5 * 1);
      EXPECT_EQ(CurrentObservation[3], 20 - 0.5 * 10);
      EXPECT_EQ(CurrentObservation[4], -2.0);  // not listed
    }
  }
  EXPECT_EQ(kept, (std::vector<int>{0, 7, 0, 8}));
  EXPECT_EQ(CurrentObservation[2], 4 - 0.5 * 3);
  EXPECT_EQ(previous[2], 4.0);  // the untransformed value
}

TEST_F(ObservationLoopTest, FittedValueResidualExpStoreAndCellText) {
  FittedValueModel.dependent = 3;
  FittedValueModel.count = 2;
  FittedValueModel.variable[1] = 1;
  FittedValueModel.variable[2] = 2;
  FittedValueModel.coefficient[1] = 1.0;
  FittedValueModel.coefficient[2] = 2.0;
  Load(2);
  double v;
  CurrentObservationResidual(0, v);
  EXPECT_EQ(v, 5.0);
  CurrentObservationResidual(1, v);
  EXPECT_EQ(v, 15.0);
  StoreDataCell(2, 1, kMissing);
  Load(2);
  CurrentObservationResidual(0, v);
  EXPECT_EQ(v, kMissing);

  StoreExpValueInDataCell(1, 0, 1.0);  // no target: nothing stored
  EXPECT_EQ(FetchDataCell(1, 5), kMissing);
  SetExpValueTargetVariable(5);
  StoreExpValueInDataCell(1, 0, 1.0);
  EXPECT_NEAR(FetchDataCell(1, 5), std::exp(1.0), 1e-15);
  StoreExpValueInDataCell(2, 0, -250.0);
  EXPECT_EQ(FetchDataCell(2, 5), 0.0);

  StoreDataCell(3, 6, PackNameToNumber(EngineName("MALE")));
  EngineName text;
  FormatCellAsText(text, 3, 6);
  EXPECT_EQ(text, EngineName("MALE"));
}

TEST_F(ObservationLoopTest, CentringOfNearlyConstantSeries) {
  struct Case {
    std::vector<double> x;
    int centred;
  } const cases[] = {
      {{20260101, 20260102, kMissing, 20260105}, 1},  // same sign and first seven digits
      {{-5.0000011, -5.0000012}, 1},
      {{1, 2, 3}, 0},
      {{-1, 1}, 0},
      {{0, 1e-9}, 0},
      {{kMissing}, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> x(c.x.size() + 1);
    std::copy(c.x.begin(), c.x.end(), x.begin() + 1);
    double mean = 0;
    int centred = -1;
    ColumnMeanSkippingMissing(x.data(), static_cast<int>(c.x.size()), mean, centred);
    EXPECT_EQ(centred, c.centred) << c.x[0];
    double sum = 0;
    int n = 0;
    for (double v : c.x)
      if (v != kMissing) sum += v, ++n;
    EXPECT_NEAR(mean, n ? sum / n : 0.0, 1e-9);
    if (centred == 1) {
      EXPECT_NEAR(x[1], c.x[0] - mean, 1e-6);
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
