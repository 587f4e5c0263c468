// ALPHA end to end on airquality against the item analysis formulas in R (and psych::alpha)
// (tests/oracle/descriptive/make_scale_reliability_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/define_data.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/descriptive/scale_reliability_reference.txt");
  return ref;
}

std::string Read() {
  return "READ;FILE=" + RegressHarness::Fixture("descriptive/airquality.csv") + "$\r\n";
}

// The numbers after the "|" of a line (a sign character is skipped).
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> v;
  const char* p = line.c_str() + line.find('|') + 1;
  while (*p == ' ' || *p == '+' || (*p == '-' && p[1] == ' ')) ++p;
  char* end = nullptr;
  for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
    v.push_back(x);
    p = end;
  }
  return v;
}

TEST(ScaleReliability, ItemAnalysisEqualsR) {
  RegressHarness h;
  h.Run(Read() + "ALPHA;Rhs=Ozone,SolarR,Wind,Temp$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& a = Ref().at("alpha");
  EXPECT_NEAR(a[0], Ref().at("psych.std_alpha")[0], 1e-12);
  const std::vector<std::string> summary = h.LinesStarting("Summary Item Statistics");
  ASSERT_EQ(summary.size(), 1u) << h.Dump();
  EXPECT_EQ(summary[0], "Summary Item Statistics: Cronbach Alpha:  0.065967, Average Corr: 0.0174");
  // Valid and missing counts over the whole sample (R's DSTAT reference: 116 and 37, ...).
  const std::vector<std::pair<std::string, std::vector<int>>> items = {
      {"Ozone", {116, 37}}, {"SolarR", {146, 7}}, {"Wind", {153, 0}}, {"Temp", {153, 0}}};
  for (const auto& [name, counts] : items) {
    const std::vector<double>& r = Ref().at("item." + name);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::vector<std::string> rows = h.LinesStarting((upper + "        ").substr(0, 8) + "|");
    ASSERT_EQ(rows.size(), 2u) << name << "\n" << h.Dump();
    const std::vector<double> first = Numbers(rows[0]), second = Numbers(rows[1]);
    ASSERT_EQ(first.size(), 6u) << rows[0];
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(first[static_cast<std::size_t>(k)], r[static_cast<std::size_t>(k)], 5e-7)
          << rows[0];
    EXPECT_EQ(first[4], counts[0]);
    EXPECT_EQ(first[5], counts[1]);
    ASSERT_EQ(second.size(), 6u) << rows[1];
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(std::fabs(second[static_cast<std::size_t>(k)]),
                  std::fabs(r[static_cast<std::size_t>(4 + k)]), 5e-5)
          << rows[1];
    // Wind falls as the others rise: its covariance with the sum is marked "-".
    EXPECT_EQ(rows[1][10], name == "Wind" ? '-' : '+') << rows[1];
  }
  EXPECT_EQ(
      h.LinesStarting("Notes: 1. Values based on   111 complete obs. after listwise deletion.")
          .size(),
      1u);
  // No item has a description: no description block.
  EXPECT_TRUE(h.LinesStarting("Variable|Description").empty());
}

TEST(ScaleReliability, SevenRatingItemsEqualR) {
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("descriptive/attitude.csv") + "$\r\n" +
        "ALPHA;Rhs=rating,complain,privileg,learning,raises,critical,advance$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& a = Ref().at("attitude.alpha");
  EXPECT_NEAR(a[0], Ref().at("attitude.psych.std_alpha")[0], 1e-12);
  EXPECT_EQ(h.LinesStarting(
                 recio::FormatLine("('Summary Item Statistics: Cronbach Alpha: ',F9.6,', Average "
                                   "Corr: ',F6.4)",
                                   {a[0], a[1]}))
                .size(),
            1u)
      << h.Dump();
  for (const char* name :
       {"rating", "complain", "privileg", "learning", "raises", "critical", "advance"}) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::vector<std::string> rows = h.LinesStarting((upper + "        ").substr(0, 8) + "|");
    ASSERT_EQ(rows.size(), 2u) << name << "\n" << h.Dump();
    const std::vector<double> first = Numbers(rows[0]), second = Numbers(rows[1]);
    const std::vector<double>& r = Ref().at(std::string("attitude.item.") + name);
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(second.size(), 6u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(first[k], r[k], 5e-7) << rows[0];
    // Cor(sum), Cor(sum[-k]), AvgCor, Alpha[-k], Xbar[-k], Sdev[-k].
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(second[k], r[4 + k], 5e-5) << rows[1];
  }
}

TEST(ScaleReliability, KeptScaleAndItsDescription) {
  RegressHarness h;
  h.Run(Read() + "ALPHA;Rhs=Ozone,Wind,Temp;Keep=Scale;Mean;Labels=Air quality scale$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(
      h.LinesStarting("       3. Mean of  3 items saved as variable SCALE    in the data area.")
          .size(),
      1u)
      << h.Dump();
  const int v = FindVariable(EngineName("SCALE"));
  ASSERT_GT(v, 1);
  // Row 1 is complete (41, 7.4, 67); row 5 has no ozone.
  EXPECT_NEAR(FetchDataCell(1, v - 1), (41 + 7.4 + 67) / 3.0, 1e-12);
  EXPECT_TRUE(IsMissingValue(FetchDataCell(5, v - 1)));
  const int def = FindDefinition(EngineName("SCALE"));
  ASSERT_NE(def, 0);
  // The command reader keeps the case and blanks of title texts only.
  EXPECT_EQ(DefinitionTable.text[static_cast<std::size_t>(def)].substr(0, 17), "AIRQUALITYSCALE  ");
  // A described item is listed with its description; the others with "---".
  RegressHarness d;
  d.Run(Read() + "DEFINE;Wind=Average wind speed$\r\nALPHA;Rhs=Ozone,Wind$");
  ASSERT_FALSE(d.LinesStarting("Variable|Description").empty()) << d.Dump();
  EXPECT_EQ(d.LinesStarting("WIND    |Average wind speed").size(), 1u);
  EXPECT_EQ(d.LinesStarting("OZONE   |---").size(), 1u);
  // With two items the alpha without one has no meaning.
  const std::vector<std::string> rows = d.LinesStarting("OZONE   | ");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find("       NA"), std::string::npos) << rows[1];
}

TEST(ScaleReliability, RefusalsComeBeforeAnyOutput) {
  const std::vector<std::string> commands = {
      "ALPHA;Rhs=Ozone$",
      "CREATE;c=2$\r\nALPHA;Rhs=Ozone,c$",
      "SAMPLE;1-3$\r\nALPHA;Rhs=Ozone,Wind$",
  };
  for (const std::string& c : commands) {
    RegressHarness h;
    h.Run(Read() + c);
    EXPECT_TRUE(h.HasError(455, "Bad variable - no data or no variation")) << c << "\n" << h.Dump();
    EXPECT_TRUE(h.LinesStarting("Summary Item Statistics").empty()) << c;
  }
  RegressHarness h;
  h.Run(Read() + "ALPHA;Rhs=Ozone,Wind;Standardize$");
  EXPECT_TRUE(h.HasError(890, "ALPHA;Standardize is not available")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
