// Random and truncated command texts fed to every scanner: no crash, no read or write beyond
// the 10,000-character buffer, results within their bounds, and the command text left as it
// was (except where a scanner is meant to consume text). Run it under the sanitizer build,
// where the 1-based tables check every index.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RecordingBridge;

// Characters commands are made of, weighted towards the ones the scanners act on.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZMXIN0123456789012345;;;,,,,$(((())))[[]]{{}}::||__\\\\..++--**"
    "//==^^&%#<>!@~?' \"abcdEeDd";

// Fixture that fills a small workspace, so that random text has real names to hit: without
// scalars, a matrix, variables and a namelist most scanners would stop at a failed lookup. The
// checks are on bounds and on the buffer staying intact, not on particular results.
class ScannerFuzzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    OutputSwitches.ErrorBoxesOff = 1;
    // The records are cleared before the names below are stored; the other way round the scanners
    // would have nothing to find.
    ResetWorkspaceRecords();
    ResetDefinitionRecords();
    KeepBlanksSwitch = 0;
    int err = 0;
    SetScalarByName(EngineName("I"), 2.0, err);
    // 1e12 does not fit a 32-bit int, so a text that names BIG tries the conversion to a subscript
    // or suffix.
    SetScalarByName(EngineName("BIG"), 1e12, err);
    StoreNamedMatrix(std::vector<double>{1, 2, 3, 4, 5, 6}, EngineName("M"), 2, 3, err);
    DataAreaShape.VariableCount = 2;
    // Slot 1 of the variable table belongs to ONE, so two data variables take slots 2 and 3, and
    // searches of this table pass a size of 3.
    SetVariableName(2, EngineName("X"));
    SetVariableName(3, EngineName("Y2"));
    NamelistTable.count = 1;
    NamelistTable.name[1] = EngineName("ZL");
    NamelistTable.size[1] = 2;
    NamelistTable.member[1][1] = 2;
    NamelistTable.member[1][2] = 3;
  }

  std::string RandomText(int length) {
    // Both ends of the distribution are inclusive, hence size - 1. Each place in the alphabet is
    // equally likely, so a character that is repeated there comes up more often.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string s(static_cast<std::size_t>(length), ' ');
    for (char& c : s) c = kAlphabet[pick(rng_)];
    return s;
  }
  int RandomInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Positions worth trying in a text of length n: the start, random ones, the end of the
  // text, the end of the buffer and a few outside it.
  std::vector<int> Positions(int n) {
    std::vector<int> p = {
        1, 2, n, n + 1, 9990, 9999, kCommandBufferLength, 0, -3, kCommandBufferLength + 1};
    // For an empty text the upper end is raised to 1, because the distribution needs a range whose
    // lower end is not above its upper end.
    for (int i = 0; i < 4; ++i) p.push_back(RandomInt(1, std::max(1, n)));
    return p;
  }

  // Runs the scanners in a fixed order: first those that must leave the command alone, at every
  // position, then the consuming ones. A failed ASSERT leaves only this function, so the calling
  // loops continue with their next text.
  void RunEveryScanner(const std::string& text) {
    CommandBuffer.Assign(text);
    // Copied into a string of its own, so that later changes to the buffer cannot alter what it is
    // compared with.
    const std::string before(CommandBuffer.View(1, kCommandBufferLength));
    auto unchanged = [&] {
      ASSERT_EQ(CommandBuffer.View(1, kCommandBufferLength), before) << text.substr(0, 200);
    };
    const int n = static_cast<int>(text.size());
    for (int keep : {0, 1}) {
      KeepBlanksSwitch = keep;
      for (const char* key : {"RHS", "LHS=", "A", "$", ";", "(", "ZZZZ", ""}) {
        int pos = -1, end = -1;
        FindSubcommand(key, pos, end);
        ASSERT_GE(pos, 0);
        ASSERT_LE(pos, kCommandBufferLength);
        // The end may lie one place beyond the buffer, which is how a command without "$" is
        // reported.
        ASSERT_LE(end, kCommandBufferLength + 1);
        FindShortSubcommand(key);
      }
    }
    KeepBlanksSwitch = 0;
    unchanged();
    for (int p : Positions(n)) {
      int pos = -1, notfound = -1;
      // The window's end may fall before its start or far beyond the buffer; both must give an
      // ordinary "not found" or a position inside it.
      FindCharInCommand(p, p + RandomInt(-5, 20000), '=', pos, notfound);
      ASSERT_TRUE((notfound == 1 && pos == 0) || (notfound == 0 && pos >= 1 && pos <= 10000));

      EngineName name;
      int end = 0, status = 0;
      ReadNameFromCommand(p, name, end, status);
      // The start itself may lie outside the buffer, so the bound is the larger of the start and
      // the place just after the buffer.
      ASSERT_LE(end, std::max(p, kCommandBufferLength + 1));

      DynamicTable<EngineName> names;
      int count = RandomInt(-1200, 5);
      // A negative count going in is a cap on the names read: -3 allows 3, and -1200 is held to
      // 1000. Zero or more means the general limit of 1000.
      const int limit = count < 0 ? std::min(-count, 1000) : 1000;
      ReadNameList(p, names, count);
      ASSERT_GE(count, 0);
      ASSERT_LE(count, limit);

      int index = -1, err = -1;
      FindNameInTable(p, RandomInt(-2, 30), VariableNameTable.base(), 3, index, err);
      ASSERT_TRUE((err == 0 && index >= 1 && index <= 3) || (err == 1 && index == 0));
      FindNameInTable(p, RandomInt(1, 12), MatrixTable.name.base(), MatrixTable.count, index, err);

      double value = 0.0;
      int ivalue = 0;
      ParseNumericValue(p, value, ivalue, RandomInt(0, 1), err);
      ASSERT_TRUE(err == 0 || err == 1);

      DynamicTable<double> values;
      // The three ways to call ParseValueSpec: 0 reports errors, a negative status fails silently,
      // and a positive one demands at least that many values.
      const int status_in = std::vector<int>{0, -7, 3}[static_cast<std::size_t>(RandomInt(0, 2))];
      count = status_in > 0 ? status_in : 0;
      status = status_in;
      ParseValueSpec(p, values, count, status);
      ASSERT_TRUE(status == 0 || status == 1);
      if (status == 0) {
        // The entry after the last value must exist as well, since callers read it to tell a
        // start(step)end triple from a plain list.
        ASSERT_LE(static_cast<std::size_t>(count) + 1, values.size());
      }

      std::string title;
      int set = 0;
      ProcessTitleString(title, p, p + RandomInt(-3, 90), set);
      ASSERT_EQ(title.size(), 80u);
      unchanged();
    }
    // Names made of the text's characters.
    for (int i = 0; i + 8 <= n && i < 400; i += 8) {
      const EngineName name(std::string_view(text).substr(static_cast<std::size_t>(i), 8));
      int conflict = -1, err = 0;
      CheckNameValidity(name, RandomInt(-1, 7), conflict, err);
      ASSERT_TRUE(conflict >= 0 && conflict <= 4);
      // -99 asks CheckNameSyntax to stay silent; 0 lets it report.
      err = RandomInt(0, 1) ? -99 : 0;
      CheckNameSyntax(name, err);
      int index = -1;
      ExpandScalarInName(std::string_view(text).substr(static_cast<std::size_t>(i), 12),
                         VariableNameTable.base(), 3, index, err);
    }
    // The consuming scanners last: they may rewrite the text.
    for (int p : Positions(n)) {
      int err = 0;
      ReadNameMultiplier(p, err);
    }
    // ReadNameMultiplier may have replaced parts of the text by commas, so DefineCommand gets it
    // afresh.
    CommandBuffer.Assign(text);
    DefineCommand();
    ASSERT_LE(DefinitionTable.count, kDefinitionLimit);
    // The spare blank beyond the buffer is never written.
    ASSERT_EQ(CommandBuffer[kCommandBufferLength + 1], ' ');
    bridge_.Clear();
  }

  CDataArea area_{9000};
  RecordingBridge bridge_;
  // A fixed seed, and a new fixture for each test, make a failure repeatable whichever tests run
  // before it.
  std::mt19937 rng_{20261212};
};

TEST_F(ScannerFuzzTest, RandomTextsOfEveryLength) {
  for (int i = 0; i < 400; ++i) {
    // Every fourth text is at most 8 characters long, which brings up empty and one-character
    // commands far more often than the wider range would.
    const int length = i % 4 == 0 ? RandomInt(0, 8) : RandomInt(1, 120);
    RunEveryScanner(RandomText(length));
  }
}

TEST_F(ScannerFuzzTest, TruncatedCommandsWithoutDollar) {
  const std::vector<std::string> commands = {
      "LHS=Y;RHS=ONE,X,M(1,2),3_V,ZL:1,Y\\I\\;START=0(.1)1,2_1.5,M(1:3),M$",
      "DEFINE;X = Some text$",
      "X:12+Y|3;NAME=ABCDEFG:12$",
      "2.5*B1+B2-3*B3$",
      "TITLE=Run \\I of \\X and \\M$",
      "M(1,2)(3)4;M{2,3};X(I);X(99)$"};
  for (const auto& c : commands)
    for (std::size_t cut = 0; cut <= c.size(); ++cut) RunEveryScanner(c.substr(0, cut));
}

TEST_F(ScannerFuzzTest, UnbalancedBrackets) {
  for (const char* text : {"M(1,2", "M(((((1", "M)1,2(", "0(.1", "0(.1)", "X(", "M{1,", "[RHS=X",
                           "A=(RHS=1", "M(1:", "M(:)", "ZL:", ":", "\\", "X\\", "\\I\\"})
    RunEveryScanner(text);
}

TEST_F(ScannerFuzzTest, FullBufferWithoutDollar) {
  // No "$", blank or separator stops the scan here, so the buffer's end is the only thing that
  // can.
  RunEveryScanner(std::string(kCommandBufferLength, 'A'));
  RunEveryScanner(std::string(kCommandBufferLength, '9'));
  RunEveryScanner(std::string(kCommandBufferLength, ','));
  std::string pattern;
  while (pattern.size() < kCommandBufferLength) pattern += "RHS=X:1,5_V,M(1,2);";
  // The 19-character piece is added 527 times, giving 10,013 characters; the cut to 10,000 leaves
  // an unfinished piece at the very end of the buffer.
  pattern.resize(kCommandBufferLength);
  RunEveryScanner(pattern);
  for (int i = 0; i < 3; ++i) RunEveryScanner(RandomText(kCommandBufferLength));
  // A text longer than the buffer is cut at 10,000 characters.
  RunEveryScanner(std::string(kCommandBufferLength + 50, 'B'));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
