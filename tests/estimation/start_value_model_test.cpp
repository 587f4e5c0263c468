// Start values from simpler models against R's glm and lm (coefficients, covariance,
// log-likelihood and that of the constant-only model of the same type), with their failures
// (tests/oracle/estimation/make_restricted_logit_oracle.R).
#include "fsrc/estimation/optimizer/start_value_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RelativeOrAbsolute;

// Each reference line holds a key and then its numbers. Lines that repeat a key append to the same
// vector, so a long covariance may span several lines. A file that cannot be opened yields an
// empty map, and the failure then surfaces as an exception from ref.at in ExpectMatches.
std::map<std::string, std::vector<double>> Reference() {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/estimation/restricted_logit_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    double v;
    while (s >> v) ref[key].push_back(v);
  }
  return ref;
}

// Elements 1..n of a one-based vector (fewer if it is shorter).
std::vector<double> FromOne(const std::vector<double>& v, std::size_t n) {
  // Without this return, begin() + 1 would step past the end of an empty vector.
  if (v.empty()) return {};
  return {v.begin() + 1, v.begin() + static_cast<std::ptrdiff_t>(std::min(n + 1, v.size()))};
}

class StartValueTest : public testing::LinearDataFixture {
 protected:
  void SetUp() override {
    LinearDataFixture::SetUp();
    ModelVariableList.weight_variable = 1;
    ModelVariableList.weight_scale = 1.0;
  }
  // SwissLabor: PARTICIP (slot 2), INCOME .. FOREIGN (3..8), AGE2 (9).
  void LoadSwissLabor() {
    std::vector<std::string> names;
    std::vector<std::vector<double>> cols;
    ReadCsv(std::string(TBK_SOURCE_DIR) + "/tests/oracle/estimation/swisslabor.csv", names, cols);
    // ReadCsv drops the first column (row labels); this file has none: read it again whole.
    names.clear();
    cols.clear();
    std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/estimation/swisslabor.csv");
    std::string line;
    // Consumes the header line, since std::stod throws on text that is not a number.
    std::getline(in, line);
    cols.assign(7, {});
    while (std::getline(in, line)) {
      std::stringstream s(line);
      std::string cell;
      for (int j = 0; j < 7 && std::getline(s, cell, ','); ++j) cols[j].push_back(std::stod(cell));
    }
    std::vector<double> age2;
    // Column j of the file lands in slot j + 2, so cols[2] is AGE in slot 4, and the squares
    // appended as the eighth column land in slot 9.
    for (double a : cols[2]) age2.push_back(a * a);
    cols.push_back(age2);
    Load({"PARTICIP", "INCOME", "AGE", "EDUCATIO", "YOUNGKID", "OLDKIDS", "FOREIGN", "AGE2"}, cols);
  }
  void LoadMtcars() {
    std::vector<std::string> names;
    std::vector<std::vector<double>> cols;
    ReadCsv(std::string(TBK_SOURCE_DIR) + "/tests/oracle/numerics/mtcars.csv", names, cols);
    Load(names, cols);
  }
  struct Fit {
    std::vector<double> b, V;
    double ybar = 0, logL = 0, logL0 = 0;
    int status = 0;
  };
  // Fits y on the listed slots and gathers all results. The list is taken by value because it is
  // changed here: every array passed on is one-based with element 0 unused. For {1, 7, 5}, n is 3,
  // the list becomes {0, 1, 7, 5}, b has 4 elements and V has 10. n must be taken before the
  // insertion.
  Fit Run(int y, std::vector<int> list, int type) {
    const int n = static_cast<int>(list.size());
    list.insert(list.begin(), 0);
    Fit f;
    f.b.assign(n + 1, 0.0);
    f.V.assign(n * n + 1, 0.0);
    std::vector<double> g(n + 1), step(n + 1), xbar(n + 1);
    // status works both ways: the model type goes in, and 0 for success or 1 for failure comes
    // back.
    f.status = type;
    FitStartValueModel(y, list.data(), n, f.b.data(), f.V.data(), g.data(), step.data(),
                       xbar.data(), f.ybar, f.logL, f.logL0, f.status);
    return f;
  }
  bool HasOutput(const std::string& text) const {
    for (const auto& l : bridge_.output)
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  // Searches backwards for the latest error-style line and cuts its trailing blanks. For an
  // all-blank line npos + 1 wraps to 0, which gives an empty string.
  std::string LastError() const {
    for (auto it = bridge_.output.rbegin(); it != bridge_.output.rend(); ++it)
      if (it->style == kStyleError) return it->text.substr(0, it->text.find_last_not_of(' ') + 1);
    return "";
  }
  void ExpectMatches(const Fit& f, const std::map<std::string, std::vector<double>>& ref,
                     const std::string& set, double tol) {
    // A fatal failure leaves only this helper; the calling test goes on with its next model.
    ASSERT_EQ(f.status, 0) << set << " " << LastError();
    const auto& b = ref.at(set + ".b");
    const auto& V = ref.at(set + ".varb");
    // The lengths come from the reference, so a result that is too short shows up as a size
    // difference instead of a read past its end.
    ExpectClose(FromOne(f.b, b.size()), b, RelativeOrAbsolute(tol), set + " b");
    ExpectClose(FromOne(f.V, V.size()), V, RelativeOrAbsolute(tol), set + " V");
    // Both log-likelihoods are held to an absolute 1e-6, whatever tol is.
    EXPECT_NEAR(f.logL, ref.at(set + ".logl")[0], 1e-6) << set;
    EXPECT_NEAR(f.logL0, ref.at(set + ".logl0")[0], 1e-6) << set;
  }
};

TEST_F(StartValueTest, BinaryTypesEqualGlm) {
  const auto ref = Reference();
  LoadSwissLabor();
  // Slot 9, AGE2, stands right after AGE. Coefficients are compared by position, so this order has
  // to agree with that of the reference.
  const std::vector<int> x = {1, 3, 4, 9, 5, 6, 7, 8};
  ExpectMatches(Run(2, x, kStartLogit), ref, "start.logit", 1e-6);
  EXPECT_FALSE(HasOutput("Logit    Regression Start Values"));  // the logit is quiet
  ExpectMatches(Run(2, x, kStartProbit), ref, "start.probit", 1e-6);
  ExpectMatches(Run(2, x, kStartCloglog), ref, "start.cloglog", 1e-6);
  EXPECT_TRUE(HasOutput("Cloglog  Regression Start Values for")) << LastError();
}

TEST_F(StartValueTest, PoissonAndLinearTypesEqualGlmAndLm) {
  const auto ref = Reference();
  LoadMtcars();
  // mtcars: MPG 2, CYL 3, DISP 4, HP 5, DRAT 6, WT 7, QSEC 8, VS 9, AM 10, GEAR 11, CARB 12.
  ExpectMatches(Run(12, {1, 7, 5}, kStartPoisson), ref, "start.poisson", 1e-6);
  ExpectMatches(Run(2, {1, 7, 5}, kStartLinear), ref, "start.linear", 1e-9);
  EXPECT_TRUE(HasOutput("Estimated disturbance s.d. =")) << LastError();
}

TEST_F(StartValueTest, FailuresReportError633) {
  LoadMtcars();
  // The two columns are Y and X, loaded into slots 2 and 3; error is the message without its
  // number prefix.
  struct Case {
    std::vector<std::vector<double>> cols;
    int type;
    const char* error;
  } cases[] = {
      {{{0, 0, 0, 0}, {1, 2, 3, 4}}, kStartPoisson, "Variable Y        is always zero."},
      {{{1, 0}, {1, 2}}, kStartPoisson, "Insufficient observations in sample"},
      {{{1, -1, 2, 3}, {1, 2, 3, 4}}, kStartPoisson, "Negative LHS value found. Cannot fit model."},
      {{{0.5, 0.2, 2, 0.3}, {1, 2, 3, 4}},
       kStartFractional,
       "LHS variable is > 1. Cannot fit model."},
      {{{2, 2, 2, 2}, {1, 2, 3, 4}}, kStartPoisson, "No variation observed in Y"},
      {{{1, 2, 3, 4}, {1, 2, 3, 4}}, -13, "Start value model type -13 is not available."},
      {{{1, 2, 3, 4}, {1, 2, 3, 4}}, 20, "Start value model type  20 is not available."},
  };
  for (const Case& c : cases) {
    Load({"Y", "X"}, c.cols);
    const Fit f = Run(2, {1, 3}, c.type);
    EXPECT_EQ(f.status, 1) << c.error;
    // The expected messages all differ, so one left over from the preceding case cannot satisfy
    // this check. The model type is printed three characters wide, hence the two blanks before 20
    // and one before -13.
    EXPECT_EQ(LastError(), std::string("Error    633: ") + c.error);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
