// The quadrature rules: the rounding of a requested count to a standard rule, and the nodes
// and weights of every rule a count can install against high-precision references
// (tests/oracle/numerics/make_quadrature_oracle.py: numpy's laggauss and hermgauss, polished
// in 60-digit arithmetic). The simplex trial step on a small known case.
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/numerics/simplex_step.h"

namespace tbk {
namespace TBK_TEST_FILE {

struct Node {
  double x = 0.0;
  double w = 0.0;
};
using Rules = std::map<std::pair<std::string, int>, std::vector<Node>>;

const Rules& ReferenceRules() {
  static const Rules rules = [] {
    Rules r;
    std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/numerics/quadrature_rules.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream f(line);
      std::string kind;
      int n = 0, i = 0;
      Node node;
      f >> kind >> n >> i >> node.x >> node.w;
      r[{kind, n}].push_back(node);
    }
    return r;
  }();
  return rules;
}

TEST(QuadratureRules, RequestedCountsRoundUpToAStandardRule) {
  const std::pair<int, int> laguerre[] = {
      {2, 2},   {10, 10}, {11, 12}, {12, 12}, {13, 15}, {14, 15}, {16, 20}, {19, 20}, {20, 20},
      {21, 40}, {39, 40}, {40, 40}, {41, 68}, {67, 68}, {68, 68}, {1, 0},   {69, 0},  {0, 0}};
  for (auto [asked, got] : laguerre) EXPECT_EQ(StandardLaguerreCount(asked), got) << asked;
  const std::pair<int, int> hermite[] = {{2, 2},   {3, 4},   {11, 12}, {12, 12}, {13, 20}, {15, 20},
                                         {16, 20}, {20, 20}, {21, 32}, {32, 32}, {33, 64}, {40, 64},
                                         {64, 64}, {65, 96}, {96, 96}, {1, 0},   {97, 0}};
  for (auto [asked, got] : hermite) EXPECT_EQ(StandardHermiteCount(asked), got) << asked;
}

TEST(QuadratureRules, OutOfRangeRequestsChangeNothing) {
  SelectQuadratureRule(kQuadratureLaguerre, 11);
  SelectQuadratureRule(kQuadratureHermite, 15);
  const QuadratureRuleRecord before = CurrentQuadratureRule;
  SelectQuadratureRule(kQuadratureLaguerre, 69);
  SelectQuadratureRule(kQuadratureHermite, 97);
  SelectQuadratureRule(3, 20);
  SelectQuadratureRule(kQuadratureLaguerre, 1);
  EXPECT_EQ(CurrentQuadratureRule.laguerre_count, 12);
  EXPECT_EQ(CurrentQuadratureRule.hermite_half_count, 10);
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(CurrentQuadratureRule.laguerre_nodes[i], before.laguerre_nodes[i]);
    EXPECT_EQ(CurrentQuadratureRule.laguerre_weights[i], before.laguerre_weights[i]);
  }
}

// Every rule that some count installs equals the reference to 1e-12 relative.
TEST(QuadratureRules, InstalledRulesEqualTheReference) {
  const QuadratureRuleRecord& q = CurrentQuadratureRule;
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 40, 68}) {
    SelectQuadratureRule(kQuadratureLaguerre, n);
    const auto& ref = ReferenceRules().at({"laguerre", n});
    ASSERT_EQ(q.laguerre_count, n);
    ASSERT_EQ(static_cast<int>(ref.size()), n);
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(q.laguerre_nodes[i] / ref[i - 1].x, 1.0, 1e-12) << "Laguerre " << n << " " << i;
      EXPECT_NEAR(q.laguerre_weights[i] / ref[i - 1].w, 1.0, 1e-12) << "Laguerre " << n << " " << i;
    }
  }
  for (int n : {2, 4, 6, 8, 10, 12, 20, 32, 64, 96}) {
    SelectQuadratureRule(kQuadratureHermite, n);
    const auto& ref = ReferenceRules().at({"hermite", n});
    ASSERT_EQ(2 * q.hermite_half_count, n);
    ASSERT_EQ(static_cast<int>(ref.size()), n / 2);
    for (int i = 1; i <= n / 2; ++i) {
      EXPECT_NEAR(q.hermite_nodes[i] / ref[i - 1].x, 1.0, 1e-12) << "Hermite " << n << " " << i;
      EXPECT_NEAR(q.hermite_weights[i] / ref[i - 1].w, 1.0, 1e-12) << "Hermite " << n << " " << i;
    }
  }
  // The two-point rules in closed form.
  SelectQuadratureRule(kQuadratureLaguerre, 2);
  EXPECT_NEAR(q.laguerre_nodes[1], 2.0 - std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(q.laguerre_nodes[2], 2.0 + std::sqrt(2.0), 1e-14);
  SelectQuadratureRule(kQuadratureHermite, 2);
  EXPECT_NEAR(q.hermite_nodes[1], 1.0 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(q.hermite_weights[1], std::sqrt(std::numbers::pi) / 2.0, 1e-15);
}

// A rule asked for again is installed whole with the same bits, even after the record's
// nodes were overwritten in between (the rule is kept apart from the record), and a larger
// rule between two requests leaves nothing of its own behind the smaller one's nodes.
TEST(QuadratureRules, ARuleAskedForAgainIsInstalledWithTheSameBits) {
  QuadratureRuleRecord& q = CurrentQuadratureRule;
  SelectQuadratureRule(kQuadratureHermite, 20);
  SelectQuadratureRule(kQuadratureLaguerre, 15);
  const QuadratureRuleRecord first = q;
  for (int i = 1; i <= 10; ++i) q.hermite_nodes[i] = q.hermite_weights[i] = -1.0;
  for (int i = 1; i <= 15; ++i) q.laguerre_nodes[i] = q.laguerre_weights[i] = -1.0;
  SelectQuadratureRule(kQuadratureHermite, 20);
  SelectQuadratureRule(kQuadratureLaguerre, 15);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(q.hermite_nodes[i], first.hermite_nodes[i]) << i;
    EXPECT_EQ(q.hermite_weights[i], first.hermite_weights[i]) << i;
  }
  for (int i = 1; i <= 15; ++i) {
    EXPECT_EQ(q.laguerre_nodes[i], first.laguerre_nodes[i]) << i;
    EXPECT_EQ(q.laguerre_weights[i], first.laguerre_weights[i]) << i;
  }
  SelectQuadratureRule(kQuadratureHermite, 64);
  SelectQuadratureRule(kQuadratureHermite, 20);
  EXPECT_EQ(q.hermite_half_count, 10);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(q.hermite_nodes[i], first.hermite_nodes[i]) << i;
}

// The worst point of a triangle reflected through the others' centroid (factor -1) is kept
// when it improves, and the coordinate sums follow; a worse trial changes nothing.
TEST(SimplexTrialStep, ReflectsTheWorstPointAndKeepsAnImprovement) {
  auto f = [](const float* x) { return (x[1] - 1.0f) * (x[1] - 1.0f) + x[2] * x[2]; };
  float p[] = {0, 0.0f, 0.0f, 1.0f, 0.0f, -2.0f, 0.0f};  // (0,0), (1,0), (-2,0)
  float y[] = {0, f(p), f(p + 2), f(p + 4)};
  float psum[] = {0, -1.0f, 0.0f};
  const float ytry = SimplexTrialStep(p, y, psum, 2, 3, -1.0f, f);
  // fac1 = 1, fac2 = 2: trial = psum - 2 p(3) = (-1 + 4, 0) = (3, 0), f = 4 < 9.
  EXPECT_FLOAT_EQ(ytry, 4.0f);
  EXPECT_FLOAT_EQ(p[5], 3.0f);
  EXPECT_FLOAT_EQ(y[3], 4.0f);
  EXPECT_FLOAT_EQ(psum[1], 4.0f);
  // Contracting the (new) worst point toward the others by 0.5 from (3,0): trial (1.25, 0)?
  const float before = p[5];
  const float worse = SimplexTrialStep(p, y, psum, 2, 3, 3.0f, f);  // far outside: no gain
  EXPECT_GT(worse, 4.0f);
  EXPECT_FLOAT_EQ(p[5], before);
  EXPECT_FLOAT_EQ(psum[1], 4.0f);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
