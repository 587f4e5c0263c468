// The number texts of results tables and titles, and the model-results store's keeping of
// models. Expected texts are written out from the edit descriptors the formats name.
#include "fsrc/core/number_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/model_results_store.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

struct NumberCase {
  double x;
  const char* text;
};

TEST(NumberFormats, TableNumbersTakeTheirFormatBySize) {
  const NumberCase cases[] = {
      {123456.7, "     123456"},   // 100,000 to 1,000,000: the integer part
      {-123456.7, "    -123456"},  //
      {12.0, "         12"},       // within 1e-7 of an integer
      {12.00000001, "         12"}, {0.0, "          0"},
      {5e-8, "          0"},        {-3.87783, "   -3.87783"},  // (F11.5)
      {0.5, "    0.50000"},         {9.999e-5, "    0.00010"},
      {9.99e-5, " 0.9990D-04"},  // between 1e-20 and 9.999e-5: (D11.4)
      {1e-6, " 0.1000D-05"},        {37.2273, "    37.2273"},  // (F11.4)
      {123.4567, "    123.457"},                               // (F11.3)
      {1234.567, "    1234.57"},                               // (F11.2)
      {12345.67, "    12345.7"},                               // (F11.1)
      {1234567.5, " 0.1235D+07"},                              // beyond: (D11.4)
      {2e8, " 0.2000D+09"},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(FormatTableNumber(c.x), c.text) << c.x;
}

TEST(NumberFormats, TwelveAndSixteenCharacterNumbersAreLeftJustified) {
  const NumberCase twelve[] = {
      {0.5, "0.500000    "},  // (F12.6) between 1e-5 and 1
      {-0.25, "-0.250000   "},
      {1e-6, "0.100000E-05"},  // (G12.6) otherwise
      {123.456, "123.456     "},
  };
  for (const NumberCase& c : twelve) EXPECT_EQ(FormatNumber12(c.x), c.text) << c.x;
  const NumberCase sixteen[] = {
      {12.0, "12"},
      {-3.0000001, "-3"},
      {5e-7, "0"},
      {2e-5, "0.00002"},
      {0.5, "0.5000"},
      {12345.678, "12345.68"},
      {1e9 + 0.5, "0.1000000D+10"},
  };
  for (const NumberCase& c : sixteen) EXPECT_EQ(FormatNumber16(c.x), c.text) << c.x;
}

TEST(NumberFormats, StatsLinesLabelEachValue) {
  testing::RecordingBridge bridge;
  ResetOutputRecords();
  OutputSwitches.InputMode = 1;
  const IntegerStatistic counts[] = {{"N", 32}, {"K", 3}};
  WriteIntegerStatsLine(counts, "Sample");
  const RealStatistic values[] = {{"LogL", -74.326169}, {"R2", 0.826785}};
  WriteRealStatsLine(values, "Fit");
  EXPECT_EQ(bridge.OutputTexts(), (std::vector<std::string>{
                                      "Sample              N   =   32K   =    3",
                                      "Fit                 LogL=   -74.32617R2  =     0.82678",
                                  }));
  ResetOutputRecords();
}

StoredModel Model(const char* name, float estimate) {
  StoredModel m;
  m.name = EngineName(name);
  m.parameter_count = 1;
  m.parameter_name.assign(1, EngineName("Constant"));
  m.estimate.assign(1, estimate);
  m.standard_error.assign(1, 1.0f);
  m.marker.assign(1, '0');
  return m;
}

TEST(ModelResultsStore, KeepsFiftyModelsReplacesByNameAndRemoves) {
  ResetModelResultsStore();
  for (int i = 1; i <= kStoredModelLimit; ++i)
    PutStoredModel(Model(("M" + std::to_string(i)).c_str(), static_cast<float>(i)));
  ASSERT_EQ(ModelResultsStore.count, 50);
  // A stored name is replaced in its place.
  PutStoredModel(Model("M7", 70.0f));
  EXPECT_EQ(ModelResultsStore.count, 50);
  EXPECT_EQ(FindStoredModel(EngineName("M7")), 7);
  EXPECT_EQ(ModelResultsStore.model[7].estimate[1], 70.0f);
  // The 51st pushes out the first; the others move up one place.
  PutStoredModel(Model("M51", 51.0f));
  EXPECT_EQ(ModelResultsStore.count, 50);
  EXPECT_EQ(FindStoredModel(EngineName("M1")), 0);
  EXPECT_EQ(FindStoredModel(EngineName("M2")), 1);
  EXPECT_EQ(FindStoredModel(EngineName("M51")), 50);
  // Removing closes the gaps in order.
  const int gone[] = {1, 3, 3, 50};
  RemoveStoredModels(gone);
  EXPECT_EQ(ModelResultsStore.count, 47);
  EXPECT_EQ(ModelResultsStore.model[1].name, EngineName("M3"));
  EXPECT_EQ(ModelResultsStore.model[2].name, EngineName("M5"));
  EXPECT_EQ(ModelResultsStore.model[47].name, EngineName("M50"));
  ResetModelResultsStore();
  EXPECT_EQ(ModelResultsStore.count, 0);
  EXPECT_EQ(ExportFormatSwitch, kExportNothing);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
