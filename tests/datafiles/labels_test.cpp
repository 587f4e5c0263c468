// Observation labels: the label table filled by READ, the 16-character labels, and the labels
// a ;Labels option asks for (READ's labels over the sample, a tag variable, a label list or a
// list in the command, and the failures with error 601).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/transform/sample_command.h"
#include "tests/datafiles/read_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;

// Runs SetUpObservationLabels on the option text (what follows the LABELS key).
struct Delivered {
  std::vector<EngineName> labels;
  int count = 0;
  int err = 0;
};
Delivered AskLabels(const std::string& after_key, int maximum = 200) {
  CommandBuffer.Assign("LABELS" + after_key);
  Delivered d;
  d.labels.assign(static_cast<std::size_t>(maximum), EngineName());
  SetUpObservationLabels(7, d.labels, d.count, maximum, d.err);
  return d;
}

TEST(ObservationLabels, LabelsAreSixteenCharactersAndStopAtAZeroByte) {
  const ObservationLabelText t = MakeObservationLabel("A label longer than sixteen");
  EXPECT_EQ(std::string(t.data(), t.size()), "A label longer t");
  const ObservationLabelText z = MakeObservationLabel(std::string("ab\0cd", 5));
  EXPECT_EQ(std::string(z.data(), z.size()), "ab              ");
  ResetObservationLabelTable();
  PrepareLabelColumn(3);
  EXPECT_EQ(ObservationLabelTable.mode, -3);
  AppendObservationLabel("first");
  AppendObservationLabel("second");
  EXPECT_EQ(ObservationLabelTable.count, 2);
  EXPECT_EQ(ObservationLabelTable.Label(2), "second");
  EXPECT_EQ(ObservationLabelTable.Label(3), "");
  ObservationLabelTable.variable_name = EngineName("COUNTRY");
  FinishTextFileLabels();
  EXPECT_EQ(ObservationLabelTable.mode, 1);
  EXPECT_EQ(ObservationLabelTable.label_switch, 1);
  EXPECT_EQ(std::string(ObservationLabelTable.current.data(), 7), "COUNTRY");
}

TEST(ObservationLabels, ReadLabelsOverTheSample) {
  ReadHarness h;
  std::string text = "name,x\n";
  for (int r = 1; r <= 250; ++r)
    text += "Obs" + std::to_string(r) + "Longname," + std::to_string(r) + "\n";
  h.Run("IMPORT;FILE=" + h.Write("l.csv", text) + "$");
  ASSERT_EQ(ObservationLabelTable.count, 250);
  const Delivered d = AskLabels("$");
  EXPECT_EQ(d.err, 0);
  EXPECT_EQ(d.count, 200);  // the caller's maximum
  EXPECT_EQ(d.labels[0], EngineName("Obs1Long"));
  EXPECT_EQ(d.labels[199], EngineName("Obs200Lo"));
  // A smaller sample delivers its own rows.
  SetSampleToFirstRows(0);
  for (int r : {5, 9}) SetSampleFlag(r, true);
  DataAreaShape.SampleCount = 2;
  DataAreaShape.FullSampleSwitch = 0;
  const Delivered s = AskLabels(";X$");
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.labels[1], EngineName("Obs9Long"));
}

TEST(ObservationLabels, NoLabelsRosterAndBadTagsGiveError601) {
  ReadHarness h;
  for (const char* option : {"$", "={$", "=[REGION$", "=[REGION]$"}) {
    h.bridge.Clear();
    const Delivered d = AskLabels(option);
    EXPECT_EQ(d.err, 1) << option;
    EXPECT_TRUE(h.ErrorHas(601)) << option;
  }
}

TEST(ObservationLabels, TagVariableAndListsInTheCommand) {
  ReadHarness h;
  h.Run("READ;FILE=" + h.Write("t.csv", "region,x\nnorth,1\nsouth,2\neast,3\n") + ";TAGS=region$");
  const Delivered tags = AskLabels("=[region]$");
  EXPECT_EQ(tags.err, 0);
  ASSERT_EQ(tags.count, 3);
  EXPECT_EQ(tags.labels[2], EngineName("EAST"));
  const Delivered list = AskLabels("=one,two,three;X$");
  EXPECT_EQ(list.err, 0);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.labels[1], EngineName("TWO"));
  // A label list of the LABELS command wins over the plain list.
  ResetLabelListTable();
  LabelListTable.count = 2;
  LabelListTable.list[2].name = EngineName("MYLIST");
  LabelListTable.list[2].size = 2;
  LabelListTable.list[2].entry[1] = EngineName("P");
  LabelListTable.list[2].entry[2] = EngineName("Q");
  const Delivered named = AskLabels("=mylist$");
  ResetLabelListTable();
  EXPECT_EQ(named.err, 0);
  ASSERT_EQ(named.count, 2);
  EXPECT_EQ(named.labels[1], EngineName("Q"));
}

TEST(ObservationLabels, LoopStepMakesTheRowsLabelCurrent) {
  ResetObservationLabelTable();
  ObservationLabelTable.SetLabel(1, "Mazda RX4");
  ObservationLabelTable.SetLabel(2, "Datsun 710");
  ObservationLabelTable.count = 2;
  LoadCurrentObservationLabel(2);  // labels not switched on: nothing changes
  EXPECT_EQ(ObservationLabelTable.current, ObservationLabelTableRecord::BlankLabel());
  ObservationLabelTable.label_switch = 1;
  ObservationLabelTable.mode = 1;
  LoadCurrentObservationLabel(2);
  EXPECT_EQ(ObservationLabelTable.current, MakeObservationLabel("Datsun 710"));
  LoadCurrentObservationLabel(3);  // beyond the labelled rows: the last label stays
  EXPECT_EQ(ObservationLabelTable.current, MakeObservationLabel("Datsun 710"));
  ResetObservationLabelTable();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
