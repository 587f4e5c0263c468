// REGRESS;Alg=ST on R's swiss data (Fertility on the other five) against
// tests/oracle/linear/make_stepwise_oracle.R: each step's entered and deleted variable, F,
// SSE, R-squared and Mallows' Cp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Runs stepwise regressions and checks them mainly through the printed report, since each step
// leaves its numbers there. Swiss loads the data under the names the commands use, Field cuts one
// number out of each matching line, and CheckSteps lines these up with the reference rows, step by
// step. The answer to the program's yes/no question has to be set before Run, because it decides
// whether the steps go on. The names here are in the order of the reference's variable numbers,
// which start at 1, with 0 for no variable.
const char* kCandidates[] = {"AGRICULT", "EXAMINAT", "EDUCATIO", "CATHOLIC", "INFANT_M"};

// The number after "=" (or the field) on the lines that start with prefix, in order.
std::vector<double> Field(const RegressHarness& h, const std::string& prefix, std::size_t at,
                          std::size_t width) {
  // The offset at counts from 0, so 35 and 15 read characters 35 to 49. Lines too short for the
  // whole field are skipped, and std::stod passes over leading blanks but throws if the field
  // holds no number.
  std::vector<double> v;
  for (const auto& l : h.Lines())
    if (l.rfind(prefix, 0) == 0 && l.size() >= at + width)
      v.push_back(std::stod(l.substr(at, width)));
  return v;
}

struct Swiss : RegressHarness {
  Swiss() {
    std::vector<std::string> names;
    std::vector<std::vector<double>> cols;
    ReadCsvColumns(Fixture("linear/swiss.csv"), names, cols);
    // Names of eight characters: the first eight letters, '.' read as '_'.
    for (auto& n : names) {
      // The dot is replaced as well as the length cut, so that Infant.Mortality becomes Infant_M,
      // which the commands write as infant_m.
      for (char& c : n)
        if (c == '.') c = '_';
      n = n.substr(0, 8);
    }
    LoadColumns(names, cols);
  }
};

// A reference row holds the entered variable at 0, the deleted one at 1, F at 3, SSE at 4,
// R-squared at 5 and Cp at 6. A failed ASSERT here leaves this function but not the test that
// called it.
void CheckSteps(const RegressHarness& h, const std::string& key,
                const char* file = "tests/oracle/linear/stepwise_reference.txt") {
  const auto ref = ReadReference(file);
  // Rows are collected from step 1 up to the first number that is not in the file, so the file
  // itself sets how many steps are expected.
  std::vector<std::vector<double>> steps;
  for (int s = 1; ref.count(key + "_step_" + std::to_string(s)); ++s)
    steps.push_back(ref.at(key + "_step_" + std::to_string(s)));
  // A wrong key would give no rows, and steps.back() below needs at least one.
  ASSERT_FALSE(steps.empty());
  const std::vector<double> cp = Field(h, "Mallows Cp statistic", 35, 15);
  const std::vector<double> sse = Field(h, "| Residual  ", 22, 21);
  const std::vector<double> F = Field(h, "| Regression", 59, 9);
  // The loop indexes all these lists by the same step, so their lengths must agree before it
  // starts.
  ASSERT_EQ(cp.size(), steps.size()) << h.Dump();
  ASSERT_EQ(sse.size(), steps.size());
  ASSERT_EQ(F.size(), steps.size());
  std::vector<std::string> moved;
  for (const auto& l : h.Lines())
    if (l.rfind("| Variable entered this step = ", 0) == 0) moved.push_back(l);
  ASSERT_EQ(moved.size(), steps.size()) << h.Dump();
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const std::vector<double>& r = steps[s];
    // These values are parsed from rounded print, hence the absolute tolerances; RSQRD is read as
    // a stored scalar and can be held to 1e-9.
    EXPECT_NEAR(cp[s], r[6], 1e-3) << "step " << s + 1;
    EXPECT_NEAR(sse[s], r[4], 1e-5) << "step " << s + 1;
    EXPECT_NEAR(F[s], r[3], 0.006) << "step " << s + 1;
    const int entered = static_cast<int>(r[0]), deleted = static_cast<int>(r[1]);
    // Entered 3 and deleted 0 give "| Variable entered this step = EDUCATIO, Deleted =" once the
    // trailing blank is removed.
    std::string want = std::string("| Variable entered this step = ") +
                       (entered ? kCandidates[entered - 1] : "") +
                       ", Deleted = " + (deleted ? kCandidates[deleted - 1] : "");
    while (want.back() == ' ') want.pop_back();  // lines leave without trailing blanks
    EXPECT_EQ(moved[s].substr(0, want.size()), want) << "step " << s + 1;
  }
  EXPECT_TRUE(h.Has("This is the final equation")) << h.Dump();
  // The last step's R-squared stays in RSQRD.
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), steps.back()[5], 1e-9);
}

TEST(Stepwise, SwissStepsEqualAddAndDropTests) {
  Swiss h;
  h.bridge_.yes_no_answer = 'Y';
  h.Run("REGRESS;Lhs=fertilit;Rhs=one,agricult,examinat,educatio,catholic,infant_m;Alg=ST$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  CheckSteps(h, "swiss");
}

// ;Wts: the weighted fits of lm(weights = w) with their add1/drop1 tests
// (tests/oracle/linear/make_weighted_stepwise_oracle.R).
TEST(Stepwise, WeightedStepsEqualWeightedLm) {
  Swiss h;
  h.bridge_.yes_no_answer = 'Y';
  h.Run(
      "CREATE;w=infant_m/20$\r\n"
      "REGRESS;Lhs=fertilit;Rhs=one,agricult,examinat,educatio,catholic,infant_m;Wts=w;Alg=ST$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  CheckSteps(h, "wswiss", "tests/oracle/linear/weighted_stepwise_reference.txt");
}

TEST(Stepwise, ForcedVariablesAndTheAnswerNo) {
  {
    Swiss h;
    h.bridge_.yes_no_answer = 'Y';
    h.Run(
        "REGRESS;Lhs=fertilit;Rhs=one,agricult,examinat,educatio,infant_m;Rh2=catholic;"
        "Alg=ST$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // The forced variable counts as the first candidate of the list.
    EXPECT_TRUE(h.Has("| Note: First  1 variables are forced in.")) << h.Dump();
    EXPECT_EQ(Field(h, "Mallows Cp statistic", 35, 15).size(), 4u);
    // Listed in ;Rhs as well, the forced variable is still one candidate: the same run.
    const std::vector<double> steps = Field(h, "Mallows Cp statistic", 35, 15);
    // Empties the captured output, so that Field sees the second run's lines alone; the first
    // run's values were saved above.
    h.bridge_.Clear();
    h.Run(
        "REGRESS;Lhs=fertilit;Rhs=one,agricult,catholic,examinat,educatio,infant_m;"
        "Rh2=catholic;Alg=ST$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(Field(h, "Mallows Cp statistic", 35, 15), steps) << h.Dump();
    EXPECT_FALSE(h.Has("NaN")) << h.Dump();
  }
  Swiss h;
  // The first step is reported whatever the answer, so refusing to go on leaves exactly one Cp
  // line.
  h.bridge_.yes_no_answer = 'N';
  h.Run("REGRESS;Lhs=fertilit;Rhs=one,agricult,examinat,educatio,catholic,infant_m;Alg=ST$");
  EXPECT_EQ(Field(h, "Mallows Cp statistic", 35, 15).size(), 1u) << h.Dump();
}

TEST(Stepwise, Errors) {
  {
    // 81 candidates.
    RegressHarness h;
    std::vector<std::string> names = {"y"};
    // Column 0 is y and columns 1 to 81 are the candidates. The 100 rows exceed the 82
    // coefficients, so a shortage of observations is not what stops the command.
    std::vector<std::vector<double>> cols(82, std::vector<double>(100, 0.0));
    std::string rhs;
    for (int j = 1; j <= 81; ++j) {
      names.push_back("x" + std::to_string(j));
      rhs += ",x" + std::to_string(j);
      for (int i = 0; i < 100; ++i)
        cols[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = std::sin(i * j + 0.5 * j);
    }
    for (int i = 0; i < 100; ++i) cols[0][static_cast<std::size_t>(i)] = std::cos(0.3 * i);
    LoadColumns(names, cols);
    h.Run("REGRESS;Lhs=y;Rhs=one" + rhs + ";Alg=ST$");
    ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
    EXPECT_NE(h.Errors()[0].find("215"), std::string::npos) << h.Dump();
  }
  // No candidate passes: y unrelated to x.
  RegressHarness h;
  // x repeats every 2 rows, z every 4 and the main part of y every 5, so over 40 rows that part
  // has the same mean in each group of x and z. Just the trend of 0.01 per row is left: the group
  // means of y differ by 0.01 for x and 0.02 for z, far below its spread.
  std::vector<double> x(40), y(40), z(40);
  for (int i = 0; i < 40; ++i) {
    x[static_cast<std::size_t>(i)] = i % 2;
    z[static_cast<std::size_t>(i)] = (i / 2) % 2;
    y[static_cast<std::size_t>(i)] = ((i * 7) % 5) - 2.0 + 0.01 * i;
  }
  LoadColumns({"x", "z", "y"}, {x, z, y});
  h.Run("REGRESS;Lhs=y;Rhs=one,x,z;Alg=ST$");
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  EXPECT_NE(h.Errors()[0].find("313"), std::string::npos) << h.Dump();
  // The command must stop before any step is reported.
  EXPECT_FALSE(h.Has("Mallows Cp")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
