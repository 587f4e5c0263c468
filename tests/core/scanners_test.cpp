// The command-text scanners against a small workspace: a scalar, a matrix, two variables
// with data and a namelist. Errors are checked by the line the bridge receives.
#include "fsrc/core/scanners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RecordingBridge;

// Fixture with a workspace of known values, from which the expected numbers in the tests can be
// worked out by hand. The bridge collects the window's lines, and the two helpers below pick the
// error lines out of them.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MissingValueCode = -999.0;
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    OutputSwitches.ErrorBoxesOff = 1;
    ResetWorkspaceRecords();
    KeepBlanksSwitch = 0;
    // Scalars I = 3 and HALF = 2.5; matrix M (3 x 2) holding 11 12 / 21 22 / 31 32.
    int err = 0;
    SetScalarByName(EngineName("I"), 3.0, err);
    SetScalarByName(EngineName("HALF"), 2.5, err);
    // Listed row by row, which is also the order of single subscripts: M(4) is the fourth number,
    // 22, the same element as M(2,2).
    const std::vector<double> m = {11, 12, 21, 22, 31, 32};
    StoreNamedMatrix(m, EngineName("M"), 3, 2, err);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-filled
    // workspace.
    ASSERT_EQ(err, 0);
    // Variables X (data column 1) and Y3 (column 2); X(r) = 10 r.
    DataAreaShape.VariableCount = 2;
    // Slots in the name table are one more than data columns, because slot 1 is ONE: X is column 1
    // and slot 2.
    SetVariableName(2, EngineName("X"));
    SetVariableName(3, EngineName("Y3"));
    for (int r = 1; r <= DataAreaShape.RowCount; ++r) StoreDataCell(r, 1, 10.0 * r);
    // Namelist ZL = Y3, X.
    NamelistTable.count = 1;
    NamelistTable.name[1] = EngineName("ZL");
    NamelistTable.size[1] = 2;
    // The members are in the reverse of table order, so a test can tell a member's place in the
    // list from its slot: ZL:1 is slot 3 and ZL:2 is slot 2.
    NamelistTable.member[1][1] = 3;
    NamelistTable.member[1][2] = 2;
    // Drops whatever filling the workspace wrote, so that the error checks see only the test's own
    // lines.
    bridge_.Clear();
  }

  // The codes of the error lines the window received, in order.
  std::vector<int> ErrorCodes() const {
    std::vector<int> codes;
    for (const auto& line : bridge_.output)
      if (line.style == kStyleError) codes.push_back(std::stoi(line.text.substr(7, 5)));
    return codes;
  }
  // Returns the message of the latest error line without its code or trailing blanks, or an empty
  // string when there was no error. The message starts at the fifteenth character.
  std::string LastErrorText() const {
    for (auto it = bridge_.output.rbegin(); it != bridge_.output.rend(); ++it)
      if (it->style == kStyleError) {
        const std::string text = it->text.substr(14);
        return text.substr(0, text.find_last_not_of(' ') + 1);
      }
    return {};
  }

  CDataArea area_{9000};  // 10 rows
  RecordingBridge bridge_;
};

// ---------------------------------------------------------------- locating text

TEST_F(ScannerTest, FindSubcommandFindsKeysThatStartSubcommands) {
  int pos = 0, end = 0;
  // Positions count from 1: RHS starts at 7 and its subcommand ends at the "$" in 16. The end is
  // that of the closing character, so for LHS it is the ";" in 6.
  CommandBuffer.Assign("LHS=Y;RHS=ONE,X$");
  FindSubcommand("RHS", pos, end);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(end, 16);
  // The blank at the end of the key is ignored; it must still match "LHS=".
  FindSubcommand("LHS ", pos, end);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(end, 6);
  CommandBuffer.Assign("XRHS=1$RHS=2");
  FindSubcommand("RHS", pos, end);
  EXPECT_EQ(pos, 0);  // inside a word, and after the "$"
  // An opening bracket starts a subcommand just as ";" does, so the key is found at 5.
  CommandBuffer.Assign("A=F[RHS=1]$");
  FindSubcommand("RHS", pos, end);
  EXPECT_EQ(pos, 5);
  // A command without "$": the end lies just beyond the buffer.
  CommandBuffer.Assign("LHS=Y;RHS=X");
  FindSubcommand("RHS", pos, end);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(end, kCommandBufferLength + 1);
}

TEST_F(ScannerTest, FindSubcommandWithBlanksKeptMovesToTheValue) {
  int pos = 0, end = 0;
  // With the switch at 0 the scanner does not step over blanks, and a key behind them is not
  // found. With it at 1 the blanks around the key and the "=" are passed over, and the position
  // returned is that of the value.
  CommandBuffer.Assign("LHS=Y;   RHS =  ONE,X$");
  FindSubcommand("RHS", pos, end);
  EXPECT_EQ(pos, 0);
  KeepBlanksSwitch = 1;
  FindSubcommand("RHS", pos, end);
  EXPECT_EQ(pos, 17);  // the O of ONE
  EXPECT_EQ(end, 22);
}

TEST_F(ScannerTest, FindShortSubcommand) {
  CommandBuffer.Assign("LIST;X=1$");
  EXPECT_TRUE(FindShortSubcommand("LIS"));
  // Here LIST is a value, not the start of a subcommand, so it must not match; in the last case it
  // comes after the "$".
  CommandBuffer.Assign("X=LIST$");
  EXPECT_FALSE(FindShortSubcommand("LIS"));
  CommandBuffer.Assign("X=1;LIST$");
  EXPECT_TRUE(FindShortSubcommand("LIS"));
  CommandBuffer.Assign("X=1$;LIST");
  EXPECT_FALSE(FindShortSubcommand("LIS"));
}

TEST_F(ScannerTest, FindCharInCommandStopsAtTheDollar) {
  int pos = 0, notfound = 0;
  CommandBuffer.Assign("A=B;C=D$E=F");
  FindCharInCommand(1, 100, '=', pos, notfound);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(notfound, 0);
  // The position returned counts from the start of the command, not of the window: the search
  // starts at 3 and the answer is 6.
  FindCharInCommand(3, 100, '=', pos, notfound);
  EXPECT_EQ(pos, 6);
  FindCharInCommand(7, 100, '=', pos, notfound);  // only after the "$"
  EXPECT_EQ(notfound, 1);
  EXPECT_EQ(pos, 0);
  // The "$" itself can be searched for; only what follows it is out of reach.
  FindCharInCommand(1, 100, '$', pos, notfound);
  EXPECT_EQ(pos, 8);
  FindCharInCommand(1, 3, ';', pos, notfound);  // outside the window
  EXPECT_EQ(notfound, 1);
  // Windows beyond the buffer are cut to it.
  FindCharInCommand(9990, 20000, ';', pos, notfound);
  EXPECT_EQ(notfound, 1);
  FindCharInCommand("AB;", 1, 50, ';', pos, notfound);
  EXPECT_EQ(pos, 3);
}

// ---------------------------------------------------------------- values

struct ValueCase {
  const char* text;
  double value;  // NAN: the read fails
};

TEST_F(ScannerTest, ParseNumericValueTable) {
  const double nan = std::nan("");
  // A sign alone reads as 1 or -1, for terms such as -X. Exponents beyond 300 fail in either
  // direction, and so does 9999999999E300, whose exponent is allowed but whose value of about
  // 1E310 is too large for a double. A number or name ends at the first character that cannot
  // belong to it, so HALF+1 gives 2.5.
  const ValueCase cases[] = {
      {"1.5D2;", 150.0},
      {"1.5d2", 150.0},
      {"-2.5E-3,", -0.0025},
      {"+7$", 7.0},
      {"-;", -1.0},
      {"+,", 1.0},
      {".5)", 0.5},
      {"5.", 5.0},
      {"1E300$", 1e300},
      {"1..2;", nan},
      {"1E301;", nan},
      {"1E-301", nan},
      {"1E1000", nan},
      {"1E;", nan},
      {"12A;", nan},
      {".;", nan},
      {"9999999999E300;", nan},
      {"PI;", std::numbers::pi},
      {"I;", 3.0},
      {"HALF+1", 2.5},
      {"M(2,1);", 21.0},
      {"M(3,2)$", 32.0},
      {"M(4);", 22.0},
      {"M{1,2}", 12.0},
      {"M(I,2)", 32.0},
      {"X(3);", 30.0},
      {"X(I)", 30.0},
      {"ONE(2)", 1.0},
      {"M;", nan},
      {"X;", nan},
      {"UNKNOWN;", nan},
      {"", nan},
      {";", nan},
  };
  for (const auto& c : cases) {
    CommandBuffer.Assign(c.text);
    double value = 0.0;
    int ivalue = 0, err = 0;
    ParseNumericValue(1, value, ivalue, 0, err);
    // NaN is not equal to itself, so the marker for an expected failure needs isnan.
    if (std::isnan(c.value)) {
      EXPECT_EQ(err, 1) << c.text;
    } else {
      EXPECT_EQ(err, 0) << c.text;
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
}

TEST_F(ScannerTest, ParseNumericValueSpecialTokens) {
  // Four different numbers for N, the row and the observation, so that a token reading the wrong
  // field would show.
  DataAreaShape.SampleCount = 7;
  DataAreaShape.CurrentRow = 4;
  DataAreaShape.SampleOrdinal = 2;
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"N;", 7}, {"_MV_;", -999}, {"_ROW__$", 4}, {"_OBS__$", 2}, {"PI$", std::numbers::pi}};
  for (const auto& c : cases) {
    CommandBuffer.Assign(c.text);
    double value = 0.0;
    // Starts at 1, so the check also shows that a successful read clears the flag.
    int ivalue = 0, err = 1;
    ParseNumericValue(1, value, ivalue, 0, err);
    EXPECT_EQ(err, 0) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
  // A scalar is not read when an element reference follows it.
  CommandBuffer.Assign("I(1)$");
  double value = 0.0;
  int ivalue = 0, err = 0;
  ParseNumericValue(1, value, ivalue, 0, err);
  EXPECT_EQ(err, 1);
}

TEST_F(ScannerTest, ParseNumericValueBadSubscriptsReport67) {
  int e = 0;
  SetScalarByName(EngineName("BIG"), 60000.0, e);
  // M has 3 rows, 2 columns and 6 elements, and X has 10 rows, so M(4,1), M(1,3), M(7) and X(11)
  // are each one step too far. The others have a subscript of zero, an unknown or empty one, no
  // closing bracket, or two subscripts on a variable.
  for (const char* text : {"M(4,1);", "M(0,1)", "M(1,3)", "M(7)", "M(1,2", "M(A,1)", "M()", "X(11)",
                           "X(0)", "X(1,2)", "M(BIG,1)", "M(1,BIG)"}) {
    bridge_.Clear();
    CommandBuffer.Assign(text);
    double value = 0.0;
    int ivalue = 0, err = 0;
    ParseNumericValue(1, value, ivalue, 0, err);
    EXPECT_EQ(err, 1) << text;
    // Exactly one message is expected for each text, so a failure reported twice on its way up
    // would be caught.
    EXPECT_EQ(ErrorCodes(), std::vector<int>{67}) << text;
    EXPECT_EQ(LastErrorText(), "Matrix element in an expression has an invalid subscript.");
  }
}

TEST_F(ScannerTest, ParseNumericValueRoundsHalvesAwayFromZero) {
  const struct {
    const char* text;
    // Filled because the fourth argument of ParseNumericValue is 1 here. The largest int still
    // passes, while 3E9 has no int value and must fail instead of wrapping.
    int ivalue;
  } cases[] = {{"2.5$", 3}, {"-2.5$", -3}, {"2.49$", 2}, {"2147483647$", 2147483647}};
  for (const auto& c : cases) {
    CommandBuffer.Assign(c.text);
    double value = 0.0;
    int ivalue = 0, err = 1;
    ParseNumericValue(1, value, ivalue, 1, err);
    EXPECT_EQ(err, 0) << c.text;
    EXPECT_EQ(ivalue, c.ivalue) << c.text;
  }
  CommandBuffer.Assign("3E9$");
  double value = 0.0;
  int ivalue = 0, err = 0;
  ParseNumericValue(1, value, ivalue, 1, err);
  EXPECT_EQ(err, 1);
}

// Copies entries 1 to count of a table that counts from 1 into a plain vector, so that it can be
// compared with an expected list.
std::vector<double> Values(const DynamicTable<double>& t, int count) {
  std::vector<double> v;
  for (int i = 1; i <= count; ++i) v.push_back(t[static_cast<std::size_t>(i)]);
  return v;
}

TEST_F(ScannerTest, ParseValueSpecForms) {
  const struct {
    const char* text;
    std::vector<double> values;
    // 0(.1)1 comes back as start, step and end, not as the eleven values it stands for. Only the
    // mark after the third value tells it from the plain list 0,.1,1; other forms leave 0 there.
    double after;  // the entry after the last value
  } cases[] = {
      {"0(.1)1;", {0, 0.1, 1}, kValueSpecTripleMark},
      {"1,2.5,-3$", {1, 2.5, -3}, 0.0},
      {"3_1.5,2$", {1.5, 1.5, 1.5, 2}, 0.0},
      {"M$", {11, 12, 21, 22, 31, 32}, 0.0},
      {"M(2:4),I$", {12, 21, 22, 3}, 0.0},
      {"M(2,1),7$", {21, 7}, 0.0},
      {"X(2),N$", {20, 10}, 0.0},
  };
  for (const auto& c : cases) {
    CommandBuffer.Assign(c.text);
    DynamicTable<double> values;
    int count = 0, status = 0;
    ParseValueSpec(1, values, count, status);
    ASSERT_EQ(status, 0) << c.text;
    // A count before "_" repeats a value, so 3_1.5 gives three entries. A matrix name gives all
    // its elements row by row, and M(2:4) the second to fourth of them: 12, 21, 22.
    EXPECT_EQ(Values(values, count), c.values) << c.text;
    EXPECT_EQ(values[static_cast<std::size_t>(count + 1)], c.after) << c.text;
  }
}

TEST_F(ScannerTest, ParseValueSpecErrors) {
  const struct {
    const char* text;
    int status_in;
    int code;  // 0: no message
  } cases[] = {
      {"1,Q,3$", 0, 32},   {"1,Q,3$", -7, 0},   {"1,2$", 3, 32},  {"M(0:2)$", 0, 399},
      {"M(2:9)$", 0, 400}, {"M(A:2)$", 0, 399}, {"1,,2$", 0, 32}, {"0(.1)Q$", 0, 32},
  };
  // The first two cases share one text: status 0 reports code 32, while -7 fails without a
  // message. "1,2" is well formed but fails because a status of 3 asks for three values. M(2:9)
  // runs beyond the six elements of M.
  for (const auto& c : cases) {
    bridge_.Clear();
    CommandBuffer.Assign(c.text);
    DynamicTable<double> values;
    int count = c.status_in > 0 ? c.status_in : 0;
    int status = c.status_in;
    ParseValueSpec(1, values, count, status);
    EXPECT_EQ(status, 1) << c.text;
    if (c.code == 0)
      EXPECT_TRUE(ErrorCodes().empty()) << c.text;
    else
      EXPECT_EQ(ErrorCodes(), std::vector<int>{c.code}) << c.text;
  }
  // Enough values for a positive status.
  CommandBuffer.Assign("1,2,3$");
  DynamicTable<double> values;
  // Two values are required and three are given. That is accepted, and count returns the number
  // read, not the number asked for.
  int count = 2, status = 2;
  ParseValueSpec(1, values, count, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 3);
}

TEST_F(ScannerTest, ReadNameMultiplierConsumesTheFactor) {
  CommandBuffer.Assign("2.5*B1+B2$");
  int err = 1;
  EXPECT_EQ(ReadNameMultiplier(1, err), 2.5);
  EXPECT_EQ(err, 0);
  // The four characters of "2.5*" become commas instead of being removed, so B1 keeps its place
  // and positions found earlier still hold.
  EXPECT_EQ(CommandBuffer.View(1, 10), ",,,,B1+B2$");
  CommandBuffer.Assign("B1+2*B2$");
  // Only a factor before the first name counts. Here there is none, so the result is 1 and the
  // later "2*" is left in the text.
  EXPECT_EQ(ReadNameMultiplier(1, err), 1.0);
  EXPECT_EQ(CommandBuffer.View(1, 8), "B1+2*B2$");
  CommandBuffer.Assign("Q*B1$");
  ReadNameMultiplier(1, err);
  EXPECT_EQ(err, 1);
  // A factor that cannot be read sets the error flag and leaves the command as it was.
  EXPECT_EQ(CommandBuffer.View(1, 5), "Q*B1$");
}

// ---------------------------------------------------------------- names

TEST_F(ScannerTest, ReadNameFromCommand) {
  const struct {
    const char* text;
    const char* name;
    int end;
    int status;
  } cases[] = {
      {"X:12+", "X12", 5, 0},
      {"LAG|3,", "LAG3", 6, 0},
      {"ABCDEFG:12$", "ABCDEFG", 11, 0},
      {"ABCDEFG:3$", "ABCDEFG3", 10, 0},
      {"INCOME;", "INCOME", 7, 0},
      {"LONGERNAME1;", "LONGERNA", 12, 0},
      {"X:100;", "X", 6, 0},
      {";X", "", 1, 1},
      {"$", "", 1, 1},
      {"X:I;", "X3", 4, 0},
  };
  for (const auto& c : cases) {
    CommandBuffer.Assign(c.text);
    EngineName name("OLD");
    int end = 0, status = -1;
    ReadNameFromCommand(1, name, end, status);
    EXPECT_EQ(status, c.status) << c.text;
    // The name is compared only after a successful read; on failure just the status and the end
    // are fixed by this test.
    if (c.status == 0) {
      EXPECT_EQ(name.str(), c.name) << c.text;
    }
    EXPECT_EQ(end, c.end) << c.text;
  }
  // The suffix is read without leaving a mark in the command.
  CommandBuffer.Assign("X:12+");
  EngineName name;
  int end = 0, status = 0;
  ReadNameFromCommand(1, name, end, status);
  EXPECT_EQ(CommandBuffer.View(1, 5), "X:12+");
}

// The counterpart of Values for tables of names.
std::vector<std::string> Names(const DynamicTable<EngineName>& t, int count) {
  std::vector<std::string> v;
  for (int i = 1; i <= count; ++i) v.push_back(t[static_cast<std::size_t>(i)].str());
  return v;
}

TEST_F(ScannerTest, ReadNameListExpandsStemsAndLists) {
  // A number before "_" expands a stem, so 3_V gives V1, V2, V3, whereas LOG_X has no number and
  // stays one name. LONGSTEM is cut to six characters before its digits are added. A negative
  // count_in caps the result, which may cut an expansion short: -2 keeps V1 and V2.
  const struct {
    const char* text;
    int count_in;
    std::vector<std::string> names;
  } cases[] = {
      {"3_V,Z$", 0, {"V1", "V2", "V3", "Z"}},
      {"3_V,Z$", -2, {"V1", "V2"}},
      {"3_V,Z$", -4, {"V1", "V2", "V3", "Z"}},
      {"A,ZL,B;C", 0, {"A", "Y3", "X", "B"}},
      {"2_LONGSTEM]", 0, {"LONGST1", "LONGST2"}},
      {"LOG_X,Q)", 0, {"LOG_X", "Q"}},
      {",A$", 0, {}},
      {"$", 0, {}},
      {"VERYLONGNAME$", 0, {"VERYLONG"}},
  };
  for (const auto& c : cases) {
    CommandBuffer.Assign(c.text);
    const std::string before(CommandBuffer.View(1, 20));
    DynamicTable<EngineName> names;
    int count = c.count_in;
    ReadNameList(1, names, count);
    EXPECT_EQ(Names(names, count), c.names) << c.text;
    EXPECT_EQ(CommandBuffer.View(1, 20), before) << c.text;  // the command is left intact
  }
  // A label list's name stands for its entries, before a namelist of the same name; lists
  // not in use (LSTMODEL after a reset) are plain names.
  ResetLabelListTable();
  // A count of 2 brings both list 1, LSTMODEL, and list 2 into use. After the reset LSTMODEL holds
  // the single entry "None Yet", which is what its name expands to here.
  LabelListTable.count = 2;
  LabelListTable.list[2].name = EngineName("ZL");
  LabelListTable.list[2].size = 2;
  LabelListTable.list[2].entry[1] = EngineName("A");
  LabelListTable.list[2].entry[2] = EngineName("B");
  CommandBuffer.Assign("ZL,C,LSTMODEL$");
  DynamicTable<EngineName> names;
  int count = 0;
  ReadNameList(1, names, count);
  EXPECT_EQ(Names(names, count), (std::vector<std::string>{"A", "B", "C", "None Yet"}));
  // With no list in use the same name is no longer expanded.
  LabelListTable.count = 0;
  CommandBuffer.Assign("LSTMODEL$");
  ReadNameList(1, names, count);
  EXPECT_EQ(Names(names, count), (std::vector<std::string>{"LSTMODEL"}));
  // The label lists are global, so the table is put back for the tests that follow.
  ResetLabelListTable();
}

TEST_F(ScannerTest, FindNameInTableForms) {
  const EngineName* vars = VariableNameTable.base();
  // One more than the number of data variables, to take in ONE at slot 1.
  const int size = DataAreaShape.VariableCount + 1;
  int i = 0;
  const struct {
    const char* token;
    int index;  // 0: not found
  } cases[] = {
      {"X", 2},      {"Y3", 3},     {"ONE", 1},       {"Y:3", 3},         {"Y:I", 3},
      {"Y\\I\\", 3}, {"Y\\3\\", 3}, {"ZL:1", 3},      {"ZL:2", 2},        {"ZL:I", 0},
      {"Q", 0},      {"Y\\I", 0},   {"ABCDEFGHI", 0}, {"ABCDEFGHI:1", 0},
  };
  for (const auto& c : cases) {
    int index = -1, err = -1;
    FindNameInTable(c.token, vars, size, index, err);
    EXPECT_EQ(index, c.index) << c.token;
    EXPECT_EQ(err, c.index > 0 ? 0 : 1) << c.token;
    ++i;
  }
  // A table beginning with the first data column gives member slots one less.
  int index = 0, err = 0;
  // The table passed here starts at X, so member slot 3 of the full table becomes 2, a place
  // counted within the table the caller gave.
  FindNameInTable("ZL:1", vars + 1, size - 1, index, err);
  EXPECT_EQ(index, 2);
  // An index outside the namelist reports error 450.
  bridge_.Clear();
  FindNameInTable("ZL:3", vars, size, index, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{450});
  // The token may come from the command text.
  CommandBuffer.Assign("RHS=Y:3$");
  // Position 5 and length 3 pick "Y:3" out of the command.
  FindNameInTable(5, 3, vars, size, index, err);
  EXPECT_EQ(index, 3);
  // An empty table finds nothing.
  FindNameInTable("X", vars, 0, index, err);
  EXPECT_EQ(err, 1);
}

// Every form FindNameInTable reads, over ONE and the data variables up to the last one.
TEST_F(ScannerTest, FindVariableTokenSearchesTheWholeVariableTable) {
  const struct {
    const char* token;
    int slot;
  } cases[] = {
      {"ONE", 1}, {"X", 2}, {"Y3", 3}, {"ZL:1", 3}, {"Y\\I\\", 3}, {"Q", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindVariableToken(c.token), c.slot) << c.token;
  // Neither the unknown token nor the empty one writes a message; slot 0 is the only sign of
  // failure.
  EXPECT_TRUE(bridge_.output.empty());
}

TEST_F(ScannerTest, ExpandScalarInName) {
  Table<EngineName, 4> table;
  // The entries are out of numerical order on purpose: a returned index can then not be mistaken
  // for the scalar's value.
  table[1] = EngineName("X12");
  table[2] = EngineName("X3");
  table[3] = EngineName("X7");
  table[4] = EngineName("X0");
  int err = 0;
  // Stores the value in I, expands the token and returns the slot found. It also checks on each
  // call that the error flag is 0 exactly when a slot was found.
  auto expand = [&](const char* token, double i_value) {
    SetScalarByName(EngineName("I"), i_value, err);
    int index = -1, error = -1;
    ExpandScalarInName(token, table.base(), 4, index, error);
    EXPECT_EQ(error, index > 0 ? 0 : 1) << token;
    return index;
  };
  EXPECT_EQ(expand("X\\I\\", 12), 1);
  // 2.99995 is within 0.00005 of 3 and counts as 3, so X3 is found. 2.95 is 0.05 away and is
  // refused, not rounded.
  EXPECT_EQ(expand("X\\I\\", 2.99995), 2);
  EXPECT_EQ(expand("X\\I\\", 2.5), 0);
  EXPECT_EQ(expand("X\\I\\", 2.95), 0);  // not within 1e-4 of 3
  EXPECT_EQ(expand("X\\I\\", -1), 0);
  EXPECT_EQ(expand("X\\I\\", 0), 4);
  // Digits between the backslashes are read as a number, so the leading zero goes and X7 is found.
  EXPECT_EQ(expand("X\\07\\", 0), 3);
  EXPECT_EQ(expand("X\\7A\\", 0), 0);
  EXPECT_EQ(expand("X\\I\\Y", 3), 0);
  EXPECT_EQ(expand("X\\I", 3), 0);
  EXPECT_EQ(expand("X\\\\", 3), 0);
  EXPECT_EQ(expand("X\\123456789\\", 3), 0);
  // The stem already fills all 8 characters, leaving no room for the digits.
  EXPECT_EQ(expand("LONGNAME\\I\\", 10), 0);
  EXPECT_EQ(expand("X\\I\\", 1e300), 0);
}

TEST_F(ScannerTest, CheckNameSyntax) {
  for (const char* bad : {"", "2X", "A(B", "A.B", "A=B", "A,B"}) {
    // The incoming value of err chooses the behaviour: -99 only sets the flag, 0 also reports code
    // 22. It must therefore be set again before each call, as the call overwrites it.
    int err = -99;
    bridge_.Clear();
    CheckNameSyntax(EngineName(bad), err);
    EXPECT_EQ(err, 1) << bad;
    EXPECT_TRUE(ErrorCodes().empty());
    err = 0;
    CheckNameSyntax(EngineName(bad), err);
    EXPECT_EQ(ErrorCodes(), std::vector<int>{22}) << bad;
  }
  int err = 1;
  CheckNameSyntax(EngineName("GOOD_1"), err);
  EXPECT_EQ(err, 0);
}

TEST_F(ScannerTest, CheckNameValidityMessages) {
  const struct {
    const char* name;
    // The kind of name about to be created: 1 variable, 2 matrix, 3 scalar, 4 namelist. The
    // conflict uses the same numbers for the existing owner, so X as a scalar (3) gives 1. With
    // kind 0 the X case is accepted although a variable has that name, and a name may be reused
    // for its own kind.
    int kind;
    int code;  // 0: accepted
    int conflict;
    const char* text;
  } cases[] = {
      {"2X", 0, 488, 0, "2X       is an invalid name. Names may not begin with 2"},
      {"A-B", 0, 487, 0, "A-B      is an invalid name. Names may not contain -"},
      {"A\"B", 0, 487, 0, "A\"B      is an invalid name. Names may not contain \""},
      {"ONE", 1, 489, 0, "Names N, PI and ONE are reserved for use by the program."},
      {"pi", 3, 489, 0, "Names N, PI and ONE are reserved for use by the program."},
      {"LASTB", 2, 489, 0, "LASTOUTP,LASTDSTA,COV.[B^] reserved for matrix display."},
      {"X", 3, 489, 1, "CONFLICT: SCALAR   name X        already used as a VARIABLE"},
      {"I", 1, 489, 3, "CONFLICT: VARIABLE name I        already used as a SCALAR"},
      {"M", 4, 489, 2, "CONFLICT: NAMELIST name M        already used as a MATRIX"},
      {"ZL", 2, 489, 4, "CONFLICT: MATRIX   name ZL       already used as a NAMELIST"},
      {"X", 0, 0, 0, ""},
      {"X", 1, 0, 0, ""},
      {"NEWNAME", 3, 0, 0, ""},
      {"LOG.X", 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    bridge_.Clear();
    int conflict = -1, err = -1;
    CheckNameValidity(EngineName(c.name), c.kind, conflict, err);
    EXPECT_EQ(err, c.code != 0 ? 1 : 0) << c.name;
    EXPECT_EQ(conflict, c.conflict) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(ErrorCodes(), std::vector<int>{c.code}) << c.name;
      EXPECT_EQ(LastErrorText(), c.text) << c.name;
    } else {
      EXPECT_TRUE(ErrorCodes().empty()) << c.name;
    }
  }
}

TEST_F(ScannerTest, MatchNameListToNamelist) {
  Table<EngineName, 2> names;
  names[1] = EngineName("ZL");
  // One name that is a namelist's matches; the same name followed by a second, blank entry does
  // not, so the length of the list matters too.
  EXPECT_TRUE(MatchNameListToNamelist(names.base(), 1));
  EXPECT_FALSE(MatchNameListToNamelist(names.base(), 2));
  names[1] = EngineName("ZZ");
  EXPECT_FALSE(MatchNameListToNamelist(names.base(), 1));
}

// ---------------------------------------------------------------- text helpers

TEST_F(ScannerTest, ProcessTitleStringSubstitutesValuesAndNames) {
  std::string title;
  int set = 0;
  // In the C++ literal each pair of backslashes is one character, which puts the ";" at position
  // 20. It ends the title and is not copied, though the window includes it. A whole value prints
  // without decimals, and a variable's name in capitals.
  CommandBuffer.Assign("Run \\I for \\x, n=\\N;X$");
  DataAreaShape.SampleCount = 10;
  ProcessTitleString(title, 1, 20, set);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(title.size(), 80u);
  EXPECT_EQ(title.substr(0, 20), "Run 3 for X, n=10   ");
  CommandBuffer.Assign("\\y:3 and \\ZL:2$");  // the suffix and namelist-member forms
  ProcessTitleString(title, 1, 14, set);
  EXPECT_EQ(title.substr(0, 10), "Y3 and X  ");
  CommandBuffer.Assign("Half \\HALF$");
  ProcessTitleString(title, 1, 10, set);
  // A value that is not whole prints with four decimals.
  EXPECT_EQ(title.substr(0, 12), "Half 2.5000 ");
  bridge_.Clear();
  CommandBuffer.Assign("Bad \\NOSUCH$");
  ProcessTitleString(title, 1, 11, set);
  EXPECT_EQ(set, 0);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{812});
  EXPECT_EQ(LastErrorText(), "Title=... \\Name or scalar. Cannot match name after \\.");
  bridge_.Clear();
  CommandBuffer.Assign(std::string(81, 'A') + "$");
  ProcessTitleString(title, 1, 81, set);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{812});
  EXPECT_EQ(LastErrorText(), "TITLE=string... String may not exceed 80 characters.");
  // A title that grows beyond 80 characters by its substitutions.
  bridge_.Clear();
  // The text is exactly 80 characters, so it passes the check on its raw length. Replacing the two
  // characters of \M by at least six digits makes it 84 or more, which must be caught after the
  // substitution.
  CommandBuffer.Assign(std::string(78, 'A') + "\\M$");
  int err = 0;
  const std::vector<double> one = {123456.0};
  StoreNamedMatrix(one, EngineName("M"), 1, 1, err);
  ProcessTitleString(title, 1, 80, set);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{812});
}

TEST_F(ScannerTest, FormatPeriodLabel) {
  std::string l8, l16;
  // The arguments are the kind of data (0 undated, 1 yearly, 2 quarterly, 3 monthly), the first
  // year, the first period within it, the observation and its own label. Observation 1 is the
  // starting period itself.
  FormatPeriodLabel(2, 1990, 1, 1, "", l8, l16);
  EXPECT_EQ(l8, "1990.1  ");
  EXPECT_EQ(l16, " 1990.1         ");
  FormatPeriodLabel(2, 1990, 1, 5, "", l8, l16);
  EXPECT_EQ(l8, "1991.1  ");
  // Third quarter of 1990 plus two quarters: the count passes the fourth quarter and carries into
  // 1991.
  FormatPeriodLabel(2, 1990, 3, 3, "", l8, l16);
  EXPECT_EQ(l8, "1991.1  ");
  FormatPeriodLabel(1, 1950, 1, 11, "", l8, l16);
  EXPECT_EQ(l8, "1960    ");
  // November 2000 plus two months carries over the year's end to January 2001.
  FormatPeriodLabel(3, 2000, 11, 3, "", l8, l16);
  EXPECT_EQ(l8, "2001.Jan");
  FormatPeriodLabel(3, 2000, 1, 12, "", l8, l16);
  EXPECT_EQ(l8, "2000.Dec");
  // 9990 plus 49 years would be 10039, which four digits cannot hold, so the year stops at 9999.
  FormatPeriodLabel(1, 9990, 1, 50, "", l8, l16);
  EXPECT_EQ(l8, "9999    ");
  FormatPeriodLabel(2, 9998, 4, 2, "", l8, l16);
  EXPECT_EQ(l8, "9999.0  ");
  FormatPeriodLabel(0, 1, 1, 42, "", l8, l16);
  EXPECT_EQ(l8, "     42 ");
  // A label of the observation's own takes the place of the number. It is cut to 8 characters for
  // the short form and fills the 16 of the long form exactly.
  FormatPeriodLabel(0, 1, 1, 42, "Netherlands-1990", l8, l16);
  EXPECT_EQ(l8, "Netherla");
  EXPECT_EQ(l16, "Netherlands-1990");
}

TEST_F(ScannerTest, ReportExpressionTooComplex) {
  std::vector<int> sub(50, 10), three(50, 0), ops(50, 10);
  int err = 0;
  // The fourth argument is the number of scalars: 100 is still accepted, and 101 below is not.
  // Counts of 10 in two of the arrays pass as well.
  ReportExpressionTooComplex(sub, three, ops, 100, err);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(ErrorCodes().empty());
  // One excessive entry, not the first, is enough to refuse the expression, so the whole array
  // must be searched.
  three[7] = 21;
  ReportExpressionTooComplex(sub, three, ops, 5, err);
  EXPECT_EQ(err, 1);
  // Two lines are expected for each refusal: 460 says which limit was passed, and 600 then advises
  // how to simplify.
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{460, 600}));
  bridge_.Clear();
  three[7] = 0;
  ReportExpressionTooComplex(sub, three, ops, 101, err);
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{460, 600}));
  EXPECT_EQ(bridge_.output.front().text.substr(14),
            "Expression/eqn is too complex. Too many scalars       (100)");
  EXPECT_EQ(LastErrorText(), "Simplify expression or separate WALD functions.");
}

// Takes the size of each code and removes its thousands: -12045 becomes 45 and 50999 becomes 999.
// From 51000 on a code is kept as it is, and so is 1000, which would otherwise leave 0.
TEST(DecodeLagCodes, DropsTheLag) {
  const std::vector<int> codes = {5, -7, 2003, -12045, 50999, 51000, 1000};
  // The result is given its full size beforehand, with one place for each code.
  std::vector<int> plain(codes.size());
  DecodeLagCodes(codes, plain);
  EXPECT_EQ(plain, (std::vector<int>{5, 7, 3, 45, 999, 51000, 1000}));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
