// The maximum entropy conditional logit (;GME=M): b and the information box against R's
// maximum of the dual criterion (tests/oracle/discrete/make_gme_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Fits the travel mode choice model by maximum entropy with 3 and then 5 support points' worth of
// GME setting, and compares the coefficients, the printed information box and the stored LOGL with
// reference values. The box is checked from the printed text: its rows are parsed into a map by
// label, and the expected rows are rebuilt from a few reference sums by the formulas in the test.
// A second test checks that a dependent variable holding counts is refused.
constexpr const char* kModel = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one";

// The three numbers of each row of the box, by its label.
std::map<std::string, std::vector<double>> BoxRows(const RegressHarness& h) {
  std::map<std::string, std::vector<double>> rows;
  for (const std::string& line : h.Lines()) {
    // The exact width comes first, so the fixed column cuts below cannot run past the end of the
    // line.
    if (line.size() != 70 || line[0] != '|' || line.find("Notes") != std::string::npos) continue;
    const std::string label = line.substr(2, 20);
    // Columns 22 to 67 hold the numbers; the closing border is left out.
    std::istringstream in(line.substr(22, 46));
    std::vector<double> v;
    double x = 0.0;
    while (in >> x) v.push_back(x);
    // Rows without exactly three numbers are dropped, and a repeated label keeps its last row.
    if (v.size() == 3) rows[label.substr(0, label.find_last_not_of(' ') + 1)] = v;
  }
  return rows;
}

TEST(ChoiceGme, EstimatesAndInformationBoxEqualRs) {
  const auto ref = ReadReference("tests/oracle/discrete/gme_reference.txt");
  // K is two slopes (gcost, wait) plus constants for three of the four alternatives.
  const double N = 210.0, J = 4.0, K = 5.0;
  for (const int M : {3, 5}) {
    const std::string key = "m" + std::to_string(M);
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(std::string(kModel) + ";GME=" + std::to_string(M) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("Generalized Maximum Entropy LOGIT Estimator")) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-5), key);
    const std::vector<double>& s = ref.at(key + ".sums");
    const double lM = s[0], lC = s[1], l0 = s[2], eM = s[3], eC = s[4], e0 = s[5];
    const double lnJ = std::log(J);
    // N ln J, about 291.12 here, is the entropy of uniform probabilities, so those give 1 and an
    // entropy ratio of 0.
    auto normalized = [&](double e) { return e / (N * lnJ); };
    auto ratio = [&](double e) { return 2.0 * N * lnJ * (1.0 - normalized(e)); };
    // The penalty is the same in each column and cancels in the BIC differences, leaving 2(lM -
    // l0) in the first.
    auto bic = [&](double l) { return -2.0 * l + J * std::log(N); };
    const double lr = -2.0 * (lC - lM);
    const std::map<std::string, std::vector<double>> want = {
        {"Criterion Function", {lM, lC, l0}},
        {"LR Statistic vs. MC", {lr, 0, 0}},
        {"Degrees of Freedom", {K - J + 1, 0, 0}},
        {"Entropy for probs.", {eM, eC, e0}},
        {"Normalized Entropy", {normalized(eM), normalized(eC), normalized(e0)}},
        {"Entropy Ratio Stat.", {ratio(eM), ratio(eC), ratio(e0)}},
        {"Bayes Info Criterion", {bic(lM), bic(lC), bic(l0)}},
        {"BIC - BIC(no model)", {bic(l0) - bic(lM), bic(l0) - bic(lC), 0}},
        {"Pseudo R-squared", {1.0 - lM / lC, 0, 0}},
        {"Pct. Correct Prec.", {s[6], s[7], 100.0 / J}},
    };
    const auto got = BoxRows(h);
    for (const auto& [label, values] : want) {
      ASSERT_TRUE(got.count(label)) << label << "\n" << h.Dump();
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(got.at(label)[c], values[c], 2e-5 * std::max(1.0, std::fabs(values[c])))
            << key << " " << label << " column " << c + 1;
    }
    // The stored scalar is held to a tighter bound than the printed rows.
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), lM, 1e-6);
  }
}

// Frequencies are no individual choices: error 1050 and no other.
TEST(ChoiceGme, FrequencyDataAreRefused) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // The chosen alternative gets 3 instead of 1, so the column no longer marks a single choice.
  h.Run(
      "CREATE;freq=3*choice$\r\nVOSKAR;Lhs=freq;Choices=air,train,bus,car;Rhs=gcost,wait;"
      "Rh2=one;GME=3$");
  EXPECT_TRUE(h.HasError(1050, "GME Estimator can only be used with individual data.")) << h.Dump();
  EXPECT_EQ(h.Errors().size(), 1u) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
