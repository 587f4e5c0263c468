// DATE, PERIOD and CREATE's IND and DMY on R's Nile (yearly from 1871), UKgas (quarterly
// from 1960 Q1) and AirPassengers (monthly from January 1949), IMPORTed from CSV: after DATE
// the sample is the series' rows, after PERIOD exactly the rows R's window() keeps, and the
// indicators equal R's cycle() and window() rows (tests/oracle/dates/make_dates_oracle.R).
// Beside them, whole runs of the label commands on IMPORTed labels: _GROUP_ and _OBS_, the
// labels given back by DATE;U$, and a STRING text received by a later command.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/transform/dates_command.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

struct Series {
  std::string file;
  std::string date;  // DATE's text for the series' origin
  int length;
};

const std::map<std::string, Series>& AllSeries() {
  static const std::map<std::string, Series> s = {
      {"NILE", {"nile.csv", "1871", 100}},
      {"UKGAS", {"ukgas.csv", "1960.1", 108}},
      {"AIRPASS", {"airpassengers.csv", "1949.01", 144}},
  };
  return s;
}

std::string Oracle(const std::string& file) {
  return RegressHarness::Fixture("dates/" + file);
}

// The lines of an oracle file after its heading, split at sep.
std::vector<std::vector<std::string>> ReadRows(const std::string& file, char sep = ',') {
  std::ifstream in(Oracle(file));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, sep)) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

std::vector<int> SampleRows() {
  std::vector<int> rows;
  WalkSample(DataAreaShape.SampleCount, [&](int) { rows.push_back(DataAreaShape.CurrentRow); });
  return rows;
}

std::vector<int> Span(int first, int last) {
  std::vector<int> v;
  for (int r = first; r <= last; ++r) v.push_back(r);
  return v;
}

std::string Dated(const std::string& series) {
  const Series& s = AllSeries().at(series);
  return "IMPORT;FILE=" + Oracle(s.file) + "$\nDATE;" + s.date + "$\n";
}

TEST(DatesOracle, DateSamplesTheSeriesAndPeriodKeepsTheWindowRows) {
  for (const auto& [name, s] : AllSeries()) {
    RegressHarness h;
    h.Run(Dated(name));
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    // The data area has 1000 rows; DATE dates them all but samples the series.
    EXPECT_EQ(DateScheme.last_row, 1000) << name;
    EXPECT_EQ(SampleRows(), Span(1, s.length)) << name;
  }
  const auto cases = ReadRows("windows.csv");
  ASSERT_EQ(cases.size(), 17u);
  for (const auto& c : cases) {
    RegressHarness h;
    // A regression on ONE alone (over two observations or more): its constant is the
    // window's mean.
    const bool regress = std::stoi(c[4]) > 1;
    h.Run(Dated(c[0]) + "PERIOD;" + c[1] + "$\n" +
          (regress ? "REGRESS;Lhs=" + c[0] + ";Rhs=ONE$" : ""));
    EXPECT_TRUE(h.Errors().empty()) << c[1] << h.Dump();
    EXPECT_EQ(SampleRows(), Span(std::stoi(c[2]), std::stoi(c[3]))) << c[0] << " " << c[1];
    EXPECT_EQ(DataAreaShape.SampleCount, std::stoi(c[4])) << c[1];
    if (!regress) continue;
    const std::vector<double> b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), 1u) << c[1];
    EXPECT_NEAR(b[0], std::stod(c[5]), 1e-9 * std::stod(c[5])) << c[1];
  }
}

TEST(DatesOracle, IndAndDmyMatchCycleAndWindow) {
  const auto cases = ReadRows("indicators.csv", ';');
  ASSERT_EQ(cases.size(), 9u);
  for (const auto& c : cases) {
    RegressHarness h;
    h.Run(Dated(c[0]) + "CREATE;W=" + c[1] + "$");
    EXPECT_TRUE(h.Errors().empty()) << c[1] << h.Dump();
    const int w = FindVariable(EngineName("W"));
    ASSERT_GT(w, 1) << c[1];
    std::string values;
    for (int r = 1; r <= static_cast<int>(c[2].size()); ++r)
      values += FetchDataCell(r, w - 1) == 1.0 ? '1' : '0';
    EXPECT_EQ(values, c[2]) << c[0] << " " << c[1];
  }
}

TEST(DatesOracle, ImportedLabelsComeBackAfterUndatedAndMakeGroups) {
  RegressHarness h;
  h.Run("IMPORT;FILE=" + RegressHarness::Fixture("datafiles/survey.csv") +
        "$\n"
        "DATE;1950$\nLABELS;DATED=_OBS_$\nDATE;U$\nLABELS;NAMES=_OBS_$");
  ASSERT_EQ(ObservationLabelTable.count, 4);
  const auto entries = [](const char* name) {
    std::vector<std::string> e;
    const LabelList& l = LabelListTable.list[At(FindLabelList(EngineName(name)))];
    for (int i = 1; i <= l.size; ++i) e.push_back(l.entry[At(i)].str());
    return e;
  };
  EXPECT_EQ(entries("DATED"), (std::vector<std::string>{"1950", "1951", "1952", "1953"}));
  EXPECT_EQ(entries("NAMES"),
            (std::vector<std::string>{"Austria", "Belgium", "Czechia", "Denmark"}));
  EXPECT_EQ(ObservationLabelTable.mode, 1);

  RegressHarness g;
  g.Run("IMPORT;FILE=" + std::string(TBK_SOURCE_DIR) +
        "/tests/scripts/regions.csv$\n"
        "LABELS;G=_GROUP_$\nLABELS;LIST G$");
  EXPECT_TRUE(g.Has("           North    South    North")) << g.Dump();
}

TEST(DatesOracle, StringTextReachesALaterCommand) {
  RegressHarness h;
  h.Run("STRING;ST2=P=Q1,Q2;R=Q3$\nLABELS;\"ST2\"$\nSTRING;ST0=ONE$\n" + Dated("NILE") +
        "REGRESS;Lhs=NILE;Rhs=\"ST0\"$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(FindLabelList(EngineName("P")), 2);
  EXPECT_EQ(FindLabelList(EngineName("R")), 3);
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(b[0], 919.35, 1e-9);  // mean(Nile)
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
