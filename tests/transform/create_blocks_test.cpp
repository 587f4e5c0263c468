// CREATE over blocks of rows on several threads against the row loop: for a table of
// commands on the same data (errors of several kinds spread over the rows, missing values,
// rejected rows, FILL), the cells, the error log and its report, the rows marked as filled,
// the segment values and the observation the loop leaves behind are the same to the last bit.
#include "fsrc/transform/create_blocks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fsrc/numerics/random.h"
#include "fsrc/transform/create_translator.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr int kRows = 300;

// Everything a CREATE command leaves that the two roads must agree on.
struct CreateOutcome {
  std::vector<double> cells;
  std::vector<double> observation;
  std::vector<double> segment_values;
  std::vector<std::string> names;
  std::vector<std::string> output;
  std::vector<int> log_words;
  int variable_count = 0;
  int data_row_mark = 0;
  int current_row = 0;
  int sample_ordinal = 0;
};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

enum class SampleKind { kAll, kGaps, kDrawn, kShortOfCount, kDrawnTwice };

struct BlockCase {
  const char* name;
  const char* command;
  bool in_blocks;           // the command qualifies for the blocks
  SampleKind sample;        // every row; rows 5, 50, 51 and 299 rejected; a drawn sample; rows
                            // rejected while the count still says every row (the loop runs short)
  int min_errors;           // run-time errors the command meets at least
  bool in_vectors = false;  // the blocks work a vector per step
};

class CreateBlocksTest : public CreateTestBase, public ::testing::WithParamInterface<BlockCase> {
 protected:
  CreateBlocksTest() : CreateTestBase(kRows + 20) {}
  void TearDown() override {
    CreateBlockSettings = CreateBlockSettingsRecord{};
    DrawnSampleSwitch = 0;
    CreateTestBase::TearDown();
  }

  // Zeros and negative values (LOG), missing values, huge values (overflow), spread over the
  // rows so that every thread meets some; on request rows 5, 50, 51 and 299 out of the
  // sample, or a drawn sample of 250 rows taken out of order and with repeats.
  void Build(SampleKind sample) {
    SetUp();
    ResetRandomGenerators();
    Rows(kRows);
    std::vector<double> a, b, c, d;
    for (int r = 1; r <= kRows; ++r) {
      a.push_back(r % 7 == 0 ? 0.0 : (r % 11 == 0 ? -2.5 : 0.1 * r));
      b.push_back(r % 13 == 0 ? -999.0 : 3.0 * std::sin(r));
      c.push_back(r % 17 == 0 ? 1e30 : 100.0 * std::cos(r));
      d.push_back(r % 5 - 2.0);
    }
    Variable("XA", a);
    Variable("XB", b);
    Variable("XC", c);
    Variable("XD", d);
    if (sample == SampleKind::kGaps || sample == SampleKind::kShortOfCount) {
      for (int r : {5, 50, 51, 299}) Reject(r);
      if (sample == SampleKind::kGaps) DataAreaShape.SampleCount = kRows - 4;
    } else if (sample == SampleKind::kDrawn || sample == SampleKind::kDrawnTwice) {
      // Drawn twice: 250 draws from 100 rows, so most rows come back.
      const int from = sample == SampleKind::kDrawn ? kRows : 100;
      DrawnSampleSwitch = 1;
      DrawnSampleList.count = 250;
      for (int k = 1; k <= 250; ++k) DrawnSampleList.row[At(k)] = (k * 37) % from + 1;
      DataAreaShape.SampleCount = 250;
    }
  }

  CreateOutcome RunOnce(const std::string& command, SampleKind sample, bool blocks) {
    Build(sample);
    CreateBlockSettings.threads = 4;
    CreateBlockSettings.min_rows = blocks ? 1 : INT_MAX;
    CreateBlockSettings.chunk_rows = 100;  // three chunks of pieces of 7 rows
    CreateBlockSettings.piece_rows = 7;
    Run(command);
    CreateOutcome o;
    const int cells = DataAreaShape.ColumnsPerRow * (kRows + 2);
    for (int k = 1; k <= cells; ++k) o.cells.push_back(FetchDataCell(k, 0));
    for (int k = 1; k <= kObservationSlots; ++k) o.observation.push_back(CurrentObservation[At(k)]);
    for (int s = 1; s <= kCreateSegmentLimit; ++s) o.segment_values.push_back(code_.value[At(s)]);
    for (int v = 1; v <= DataAreaShape.VariableCount + 1; ++v)
      o.names.emplace_back(VariableNameTable[At(v)].padded());
    o.output = bridge_.OutputTexts();
    const CreateErrorLogRecord& log = log_;
    o.log_words.push_back(log.count);
    for (int i = 1; i <= kCreateErrorsListed; ++i) {
      o.log_words.push_back(log.subcommand[At(i)]);
      o.log_words.push_back(log.row[At(i)]);
      o.log_words.push_back(log.kind[At(i)]);
    }
    for (int k = 1; k <= kEvaluationErrorKinds; ++k) o.log_words.push_back(log.per_kind[At(k)]);
    o.variable_count = DataAreaShape.VariableCount;
    o.data_row_mark = DataAreaShape.DataRowMark;
    o.current_row = DataAreaShape.CurrentRow;
    o.sample_ordinal = DataAreaShape.SampleOrdinal;
    return o;
  }
};

TEST_P(CreateBlocksTest, BlocksGiveTheRowLoopsOutcome) {
  const BlockCase& c = GetParam();
  const CreateOutcome rows = RunOnce(c.command, c.sample, false);
  EXPECT_EQ(CreateBlockSettings.commands_run, 0);
  EXPECT_GE(rows.log_words[0], c.min_errors);
  const CreateOutcome blocks = RunOnce(c.command, c.sample, true);
  EXPECT_EQ(CreateBlockSettings.commands_run, c.in_blocks ? 1 : 0);
  EXPECT_EQ(CreateBlockSettings.vector_commands_run, c.in_vectors ? 1 : 0);
  EXPECT_TRUE(SameBits(rows.cells, blocks.cells));
  EXPECT_TRUE(SameBits(rows.observation, blocks.observation));
  EXPECT_TRUE(SameBits(rows.segment_values, blocks.segment_values));
  EXPECT_EQ(rows.names, blocks.names);
  EXPECT_EQ(rows.output, blocks.output);
  EXPECT_EQ(rows.log_words, blocks.log_words);
  EXPECT_EQ(rows.variable_count, blocks.variable_count);
  EXPECT_EQ(rows.data_row_mark, blocks.data_row_mark);
  EXPECT_EQ(rows.current_row, blocks.current_row);
  EXPECT_EQ(rows.sample_ordinal, blocks.sample_ordinal);
}

// Commands over fewer rows than the threshold stay in the row loop.
TEST(CreateBlocksSettings, SmallDataStaysInTheRowLoop) {
  CreateBlockSettings = CreateBlockSettingsRecord{};
  CreateBlockSettings.threads = 4;
  CreateBlockSettings.min_rows = kRows + 1;
  CDataArea area(900LL * (kRows + 20));
  ResetWorkspaceRecords();
  ResetObservationLoopRecords();
  DataAreaShape.RowCount = DataAreaShape.ActiveRowCount = DataAreaShape.SampleCount = kRows;
  DataAreaShape.DataRowMark = kRows + 1;
  CommandBuffer.Assign("Y=1$");
  RunCreateCommand();
  EXPECT_EQ(CreateBlockSettings.commands_run, 0);
  CreateBlockSettings.min_rows = kRows;
  CommandBuffer.Assign("Z=2$");
  RunCreateCommand();
  EXPECT_EQ(CreateBlockSettings.commands_run, 1);
  CreateBlockSettings = CreateBlockSettingsRecord{};
}

using enum SampleKind;
const BlockCase kBlockCases[] = {
    {"FourFunctions", "Y=LOG(XA)+XB*XC-PHI(XD)$", true, kAll, 50, true},
    {"FourFunctionsWithGaps", "Y=LOG(XA)+XB*XC-PHI(XD)$", true, kGaps, 50, true},
    {"FourFunctionsDrawn", "Y=LOG(XA)+XB*XC-PHI(XD)$", true, kDrawn, 30, true},
    {"SampleEndsBeforeTheCount", "Y=LOG(XA)+XB*XC-PHI(XD)$", true, kShortOfCount, 50, true},
    {"LaterSubcommandReadsEarlierTarget", "Y=XA/XB;Z=Y^2+SQR(XC);XA=XA*2;W=XA+Z$", true, kAll, 50,
     true},
    {"OverflowAndExponent", "Y=EXP(XC/10);Z=XC*XC*XC;W=XC^9$", true, kGaps, 30, true},
    {"PowersBoxCoxAndSigns", "Y=-XA^2+(-XB)^3;Z=(XA+1)@XD;W=XA%XB$", true, kAll, 5, true},
    // Constants through functions, centred and standardised forms, comparisons, values cut at
    // 1e38 and a term beyond e^300.
    {"FormsComparisonsAndBounds",
     "Y=DEV(XA)*STD(XD)-SGN(-2)*EXP(XB)>XD;Z=XC^4*1E20;W=LGD(XB*9)!INP(XA/40)~XC$", true, kGaps, 20,
     true},
    // A drawn row taken twice reads the first visit's value: the row loop.
    {"RowDrawnTwiceStaysInTheRowLoop", "XA=XA*2+1;Y=LOG(XA)$", false, kDrawnTwice, 0},
    {"ArgumentListsAndComparisons", "Y=MIN(XA,XB)+MAX(XC,XD);Z=XA>XB+XC#XD;W=LMD(XA,XB)$", true,
     kAll, 0},
    {"SampleStatistics", "Y=DEV(XA)+STD(XD);Z=XBR(XC)*XA$", true, kGaps, 0, true},
    {"GammaAndDivision", "Y=LGM(XA)+GMA(XB);Z=1/XA;W=TDF(XB,XD)$", true, kAll, 50},
    {"FillEveryRow", "FILL;Y=XA+1$", true, kGaps, 0, true},
    {"ConditionStaysInTheRowLoop", "IF(XA>0)Y=LOG(XA)$", false, kAll, 0},
    {"RandomDrawStaysInTheRowLoop", "Y=XA+RNN(0,1)$", false, kAll, 0},
    {"LagStaysInTheRowLoop", "Y=XA[-1]$", false, kGaps, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, CreateBlocksTest, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
