// DATES and PERIOD: the three calendars and their last dated row, the sample DATE sets (the
// dated rows that hold data) and PERIOD sets by dates, the errors that leave the scheme, the
// label mode and the sample as they were, the date forms ConvertDateToPeriod reads (quarters
// under a monthly scheme, months under a quarterly one) and its quiet failures inside CREATE,
// the observation labels kept apart from the period labels and in use again after DATE;U$,
// CREATE's IND and DMY under a scheme, and the date-time stamp.
#include "fsrc/transform/dates_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/datafiles/startup.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

// The data end at row 100 while the fixture's area has room for 120 rows, which lets a test date
// rows that lie beyond the data.
constexpr int kRows = 100;

class DatesTest : public testing::CreateTestBase {
 protected:
  DatesTest() : CreateTestBase(kRows + 20) {}
  void SetUp() override {
    // The base set-up has to come first, because it resets the workspace records that Rows and
    // Variable then fill. The date scheme and the label table are global as well, so they are
    // reset here to keep one test's dates out of the next.
    CreateTestBase::SetUp();
    ResetDateScheme();
    ResetObservationLabelTable();
    Rows(kRows);
    std::vector<double> y;
    for (int r = 1; r <= kRows; ++r) y.push_back(r);
    Variable("Y", y);
  }
  void TearDown() override {
    // Command leaves its verb number in this global, so it goes back to 0 before another test
    // starts.
    CurrentCommandNumber = 0;
    CreateTestBase::TearDown();
  }
  void Date(const std::string& text) { Command(kVerbDate, text); }
  void Period(const std::string& text) { Command(kVerbPeriod, text); }
  // DATE and PERIOD share one entry point and differ here only in the verb number set before the
  // call. Clearing the recorded output first means ErrorLines then shows the lines of this command
  // alone.
  void Command(int verb, const std::string& text) {
    bridge_.Clear();
    CurrentCommandNumber = verb;
    CommandBuffer.Assign(text);
    RunDatesCommand();
  }
  // Notes CurrentRow at each step of a walk over SampleCount observations, so a comparison with
  // Span checks which rows are in the sample and not just how many.
  static std::vector<int> SampleRows() {
    std::vector<int> rows;
    WalkSample(DataAreaShape.SampleCount, [&](int) { rows.push_back(DataAreaShape.CurrentRow); });
    return rows;
  }
  static std::vector<int> Span(int first, int last) {
    std::vector<int> v;
    for (int r = first; r <= last; ++r) v.push_back(r);
    return v;
  }
  // Sets both switches of the label table. The tests watch mode, which goes to 0 under a date
  // scheme and returns to 1 after DATE;U$.
  static void SetLabels(int n) {
    for (int r = 1; r <= n; ++r) ObservationLabelTable.SetLabel(r, "Firm-" + std::to_string(r));
    ObservationLabelTable.count = n;
    ObservationLabelTable.label_switch = 1;
    ObservationLabelTable.mode = 1;
  }
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) {
        // Works on a copy and cuts it after the last non-blank. For a line of blanks
        // find_last_not_of gives npos, npos + 1 wraps to 0, and the text becomes empty.
        std::string t = l.text;
        t.erase(t.find_last_not_of(' ') + 1);
        lines.push_back(t);
      }
    return lines;
  }
};

TEST_F(DatesTest, TheThreeCalendarsAndTheirLastDatedRow) {
  struct Case {
    std::string text;
    int frequency, year, period, last;
    std::string first_label, last_label;
  };
  // The digits after the point choose the calendar: none is yearly, one is quarterly, two are
  // monthly. The last label follows from the row count: 99 quarters after 1950.4 is 24 years and 3
  // quarters later, 1975.3.
  const std::vector<Case> cases = {
      {"1950$", kYearly, 1950, 1, 100, "1950    ", "2049    "},
      {"1950.4$", kQuarterly, 1950, 4, 100, "1950.4  ", "1975.3  "},
      {"1990.07$", kMonthly, 1990, 7, 100, "1990.Jul", "1998.Oct"},
      {"9990$", kYearly, 9990, 1, 9, "9990    ", "9998    "},
      {"9998.3$", kQuarterly, 9998, 3, 6, "9998.3  ", "9999.0  "},
      {"9999.12$", kMonthly, 9999, 12, 1, "9999.Jan", "9999.Jan"},
  };
  for (const Case& c : cases) {
    Date(c.text);
    EXPECT_TRUE(ErrorLines().empty()) << c.text;
    EXPECT_EQ(DateScheme.frequency, c.frequency) << c.text;
    EXPECT_EQ(DateScheme.first_year, c.year) << c.text;
    EXPECT_EQ(DateScheme.first_period, c.period) << c.text;
    EXPECT_EQ(DateScheme.last_row, c.last) << c.text;
    EXPECT_EQ(DateScheme.first_label, c.first_label) << c.text;
    EXPECT_EQ(DateScheme.last_label, c.last_label) << c.text;
    // A calendar that ends early shortens the sample: 9990 to 9998 dates nine rows, so rows 10 to
    // 100 drop out although they hold data.
    EXPECT_EQ(SampleRows(), Span(1, c.last)) << c.text;
  }
  Date("1950$");
  EXPECT_EQ(RowLabelText(3), "1952");
  EXPECT_EQ(ObservationLabelTable.mode, 0);
}

TEST_F(DatesTest, FailedDatesLeaveSchemeLabelsAndSample) {
  SetLabels(kRows);
  Date("1950$");
  // 1960 is row 1960 - 1950 + 1 = 11 and 1969 is row 20. This sample differs from the one DATE
  // sets, so a failed command that reset the sample would show.
  Period("1960-1969$");
  // A copy, not a reference, since the commands below work on the global record itself.
  const DateSchemeRecord before = DateScheme;
  const std::vector<int> sample = SampleRows();
  ASSERT_EQ(sample, Span(11, 20));
  struct Case {
    int verb;
    std::string text;
    std::vector<int> codes;
  };
  // For DATE, 354 is a bad year, 355 a malformed or impossible period and 356 a quarter outside 1
  // to 4. For PERIOD, 358 is a missing hyphen and 359 an end before the start. A date that fails
  // to convert gives two lines, its own code and then 353, even when the other date is good:
  // 1960-2060 fails because 2060 would be row 111.
  const std::vector<Case> cases = {
      {kVerbDate, "950$", {354}},
      {kVerbDate, "0999$", {354}},
      {kVerbDate, "19X0$", {354}},
      {kVerbDate, "1950X$", {355}},
      {kVerbDate, "2010.13$", {355}},
      {kVerbDate, "2010.00$", {355}},
      {kVerbDate, "2010.071$", {355}},
      {kVerbDate, "2010.$", {355}},
      {kVerbDate, "1950.5$", {356}},
      {kVerbDate, "1950.0$", {356}},
      {kVerbPeriod, "19601969$", {358}},
      {kVerbPeriod, "1960-1950$", {359}},
      {kVerbPeriod, "1940-1950$", {353, 353}},
      {kVerbPeriod, "1960-2060$", {353, 353}},
      {kVerbPeriod, "1960.0-1961$", {353, 353}},
      {kVerbPeriod, "19X0-1961$", {602, 353}},
      {kVerbPeriod, "1960-$", {602, 353}},
  };
  for (const Case& c : cases) {
    Command(c.verb, c.text);
    std::vector<int> codes;
    // The code is right-aligned in columns 7 to 11 of the line, and stoi skips the blanks before
    // it.
    for (const std::string& line : ErrorLines()) codes.push_back(std::stoi(line.substr(7, 5)));
    EXPECT_EQ(codes, c.codes) << c.text;
    EXPECT_EQ(DateScheme.frequency, before.frequency) << c.text;
    EXPECT_EQ(DateScheme.first_year, before.first_year) << c.text;
    EXPECT_EQ(DateScheme.last_row, before.last_row) << c.text;
    EXPECT_EQ(DateScheme.first_label, before.first_label) << c.text;
    EXPECT_EQ(SampleRows(), sample) << c.text;
    EXPECT_EQ(ObservationLabelTable.mode, 0) << c.text;
  }
  Period("19X0-1961$");
  EXPECT_EQ(ErrorLines().front(), "Error    602: Error attempting to convert date: 19X0");
  // On undated rows PERIOD is refused, and a failed DATE keeps the labels in use.
  Date("U$");
  Period("1960-1969$");
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{"Error    357: PERIOD command found. Your data are "
                                      "undated.Use DATE first."}));
  // DATE;U$ has just put the observation labels back in use, so this checks that a DATE refused
  // with 355 does not switch them off.
  Date("2010.13$");
  EXPECT_EQ(ObservationLabelTable.mode, 1);
  EXPECT_EQ(DateScheme.frequency, kUndated);
}

TEST_F(DatesTest, PeriodSelectsRowsByDate) {
  Date("1950.4$");
  // Row 1 is 1950.4, so the four quarters of 1951 are rows 2 to 5. PERIOD also moves the scheme's
  // first and last labels to the ends of the chosen range.
  Period("1951.1-1951.4$");
  EXPECT_EQ(SampleRows(), Span(2, 5));
  EXPECT_EQ(DateScheme.first_label, "1951.1  ");
  EXPECT_EQ(DateScheme.last_label, "1951.4  ");
  Period("1951.01-1951.12$");  // months under a quarterly scheme: their quarters
  EXPECT_EQ(SampleRows(), Span(2, 5));
  Date("1990.07$");
  Period("1990.3-1990.4$");  // quarters under a monthly scheme: months 7 and 10
  EXPECT_EQ(SampleRows(), Span(1, 4));
  // A year alone stands for its first month here: July to December 1990 take rows 1 to 6, so 1991
  // is row 7.
  Period("1991-1991.02$");
  EXPECT_EQ(SampleRows(), Span(7, 8));
  // PERIOD may reach the dated rows beyond the data.
  DataAreaShape.ActiveRowCount = kRows + 20;
  // Only ActiveRowCount was raised; RowCount and DataRowMark still describe 100 rows. The scheme
  // therefore dates 120 rows while the sample stops at 100.
  Date("2000$");
  EXPECT_EQ(DateScheme.last_row, kRows + 20);
  EXPECT_EQ(SampleRows(), Span(1, kRows));  // DATE samples the dated rows that hold data
  Period("2090-2110$");
  EXPECT_EQ(SampleRows(), Span(91, 111));
}

TEST_F(DatesTest, ConvertDateToPeriodForms) {
  struct Case {
    std::string scheme;  // DATE's text
    std::string date;
    int row;  // 0: fails with code
    int code;
  };
  // A yearly scheme accepts a valid quarter and uses the year alone, so 1960.3 is row 11, yet it
  // still refuses 1960.0 and 1960.5. Under 1950.4, month 1951.04 falls in the second quarter and
  // gives row 3. Undated rows take a plain row number from 1 to 100, with blanks around it
  // allowed.
  const std::vector<Case> cases = {
      {"1950$", "1950", 1, 0},       {"1950$", "2049", 100, 0},
      {"1950$", "1960.3", 11, 0},    {"1950$", "2050", 0, 353},
      {"1950$", "1949", 0, 353},     {"1950$", "1960.0", 0, 353},
      {"1950$", "1960.5", 0, 353},   {"1950$", "1960.13", 0, 353},
      {"1950$", "196", 0, 602},      {"1950.4$", "1950.4", 1, 0},
      {"1950.4$", "1951", 2, 0},     {"1950.4$", "1951.02", 2, 0},
      {"1950.4$", "1951.04", 3, 0},  {"1950.4$", "1951.12", 5, 0},
      {"1950.4$", "1950.3", 0, 353}, {"1990.07$", "1990.07", 1, 0},
      {"1990.07$", "1990.3", 1, 0},  {"1990.07$", "1990.4", 4, 0},
      {"1990.07$", "1991", 7, 0},    {"1990.07$", "1990.06", 0, 353},
      {"1990.07$", "1990.12", 6, 0}, {"1990.07$", "1990.55", 0, 353},
      {"U$", "42", 42, 0},           {"U$", "   7    ", 7, 0},
      {"U$", "0", 0, 353},           {"U$", "101", 0, 353},
      {"U$", "-3", 0, 602},
  };
  CurrentCommandNumber = kVerbCreate;
  for (const Case& c : cases) {
    Date(c.scheme);
    bridge_.Clear();
    // Row 50 is the answer to none of the cases, so the check below proves that the call set
    // CurrentRow: to the date's row on success, to 1 on failure.
    DataAreaShape.CurrentRow = 50;
    DataAreaShape.SampleOrdinal = 1;
    // Date has just left the verb at DATE, and the quiet failures tested below belong to CREATE.
    CurrentCommandNumber = kVerbCreate;
    const int code = ConvertDateToPeriod(c.date);
    EXPECT_EQ(code, c.code) << c.scheme << " " << c.date;
    EXPECT_EQ(DataAreaShape.CurrentRow, c.code == 0 ? c.row : 1) << c.scheme << " " << c.date;
    EXPECT_EQ(ErrorLines().size(), c.code == 0 ? 0u : 1u) << c.scheme << " " << c.date;
    if (c.code != 0) {
      EXPECT_EQ(DateScheme.work_label, "        ");
    }
    // Past the first observation of CREATE's loop a failure is quiet.
    bridge_.Clear();
    // The code is still returned at the second observation, but no line is written; this keeps a
    // bad date in a CREATE expression from being reported for each row.
    DataAreaShape.SampleOrdinal = 2;
    EXPECT_EQ(ConvertDateToPeriod(c.date), c.code);
    EXPECT_TRUE(ErrorLines().empty());
  }
}

TEST_F(DatesTest, ObservationLabelsComeBackWhenDatesAreTurnedOff) {
  SetLabels(kRows);
  // Row 7 leaves the sample, and SampleCount is lowered to match the flags. Its return in the last
  // sample check shows that DATE;U$ selects the whole data set again.
  Reject(7);
  DataAreaShape.SampleCount = kRows - 1;
  Date("1950$");
  EXPECT_EQ(ObservationLabelTable.mode, 0);
  EXPECT_EQ(ObservationLabelTable.Label(2), "Firm-2");  // kept apart from the period labels
  EXPECT_EQ(RowLabelText(2), "1951");
  Date("U$");
  EXPECT_EQ(ObservationLabelTable.mode, 1);
  EXPECT_EQ(RowLabelText(2), "Firm-2");
  EXPECT_EQ(DateScheme.frequency, kUndated);
  EXPECT_EQ(DateScheme.first_label, "   1    ");
  EXPECT_EQ(DateScheme.last_label, "    100 ");
  EXPECT_EQ(SampleRows(), Span(1, kRows));  // SAMPLE;ALL
  // Without labels read with the data, the mode stays off.
  ResetObservationLabelTable();
  Date("1950$");
  Date("U$");
  EXPECT_EQ(ObservationLabelTable.mode, 0);
}

TEST_F(DatesTest, DatesEndADrawnSample) {
  // Sets the state a drawn sample of 40 would leave; DATE must clear both switches and go back to
  // the rows in their own order.
  DrawnSampleSwitch = 1;
  DrawIndexSwitch = 1;
  DataAreaShape.SampleCount = 40;
  Date("1950$");
  EXPECT_EQ(DrawnSampleSwitch, 0);
  EXPECT_EQ(DrawIndexSwitch, 0);
  EXPECT_EQ(SampleRows(), Span(1, kRows));
}

TEST_F(DatesTest, CreateTakesDatesInIndAndDmy) {
  Variable("Z", std::vector<double>(kRows, 0.0));
  struct Case {
    std::string scheme;
    std::string create;
    std::vector<int> ones;  // the rows (of the first 12) where the result is 1
  };
  // DMY(p,date) gives 1 at the date's row and at each p-th row after it, not before: DMY(3,10) on
  // undated rows marks row 10 but not 1, 4 or 7. IND includes both ends.
  const std::vector<Case> cases = {
      {"1960.1$", "Q=DMY(4,1960.1)$", {1, 5, 9}},
      {"1960.1$", "Q=DMY(4,1960.3)$", {3, 7, 11}},
      {"1960.1$", "Q=IND(1960.2,1960.4)$", {2, 3, 4}},
      {"1990.07$", "Q=IND(1990.08,1990.09)$", {2, 3}},
      {"1990.07$", "Q=DMY(6,1990.10)$", {4, 10}},
      {"1950$", "Q=IND(1955,1957)$", {6, 7, 8}},
      {"1950$", "Q=DMY(5,1951)$", {2, 7, 12}},
      {"U$", "Q=IND(2,4)$", {2, 3, 4}},
      {"U$", "Q=DMY(3,10)$", {10}},
  };
  for (const Case& c : cases) {
    Date(c.scheme);
    // Run does not set the verb, and Date left it at DATE.
    CurrentCommandNumber = kVerbCreate;
    Run(c.create);
    EXPECT_TRUE(Errors().empty()) << c.scheme << " " << c.create;
    std::vector<int> ones;
    for (int r = 1; r <= 12; ++r)
      if (Cell("Q", r) == 1.0) ones.push_back(r);
    EXPECT_EQ(ones, c.ones) << c.scheme << " " << c.create;
  }
  // A date that does not convert is reported once, not once per row.
  Date("1960.1$");
  CurrentCommandNumber = kVerbCreate;
  Run("Q=IND(1960.5,1961.1)$");
  int reports = 0;
  // Counts just code 353, so other messages from the failed CREATE do not affect the result.
  for (int code : Errors()) reports += code == 353 ? 1 : 0;
  EXPECT_EQ(reports, 1);
}

TEST(DateTimeStamp, FromTheEngineClock) {
  // A fixed clock makes the stamp predictable. SetEngineClock returns the clock it replaces, which
  // is put back before the checks so that later tests do not run on this one.
  const EngineClock previous = SetEngineClock([] { return EngineClockTime{2019, 3, 5, 14, 5, 9}; });
  std::string date, time;
  FormatDateTimeStamp(date, time);
  SetEngineClock(previous);
  EXPECT_EQ(date, "Mar 05, 2019");
  EXPECT_EQ(time, "14:05:09  ");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
