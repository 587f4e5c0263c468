// Linear restrictions and their tests (the ;Cls:/;Test: parser and its Wald algebra), fixed,
// equal and linearly restricted parameters of likelihood models (;RST=, ;CML:) and the two
// safe inverses. The restricted logit fits are checked against R's glm with offsets and
// summed regressors (tests/oracle/estimation/make_restricted_logit_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/estimation/optimizer_fixture.h"
#include "tests/linear/linear_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::LinearDataFixture;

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

class RestrictionTest : public LinearDataFixture {
 protected:
  void SetUp() override {
    LinearDataFixture::SetUp();
    ModelCommandSwitches = ModelCommandSwitchesRecord{};
    // X1..X4 in variable slots 2..5; the model's coefficients are ONE, X1, X2, X3.
    Load({"X1", "X2", "X3", "X4"}, {{1, 2}, {1, 2}, {1, 2}, {1, 2}});
  }
  // The command text "LHS;Cls:" + spec + "$" with the words of mode.
  void Command(const std::string& spec, int mode) {
    const std::string head = mode == kRestrictionModeTest ? ";Test:" : ";Cls:";
    CommandBuffer.Assign(head + spec + "$");
    ModelCommandSwitches.Word(kRestrictionKind) = mode;
    ModelCommandSwitches.Word(kRestrictionPosition) = static_cast<int>(head.size()) + 1;
    ModelCommandSwitches.Word(kRestrictionEnd) = static_cast<int>(head.size() + spec.size()) + 1;
  }
  // Parses for the model ONE, X1, X2, X3 (K = 4), or K coefficients numbered only.
  int Parse(RestrictionSystem& sys, int K = 4) {
    std::vector<int> vars = {0, 1, 2, 3, 4};
    vars.resize(static_cast<std::size_t>(std::max(K, 4)) + 1, 0);
    double wald = 0.0;
    int err = 0;
    ParseRestrictionSpec(K, vars.data(), sys, nullptr, nullptr, wald, true, err);
    return err;
  }
  std::vector<double> Row(const RestrictionSystem& sys, int i, int K = 4) {
    return {sys.R.begin() + (i - 1) * K + 1, sys.R.begin() + i * K + 1};
  }
  bool HasOutput(const std::string& text) const {
    for (const auto& l : bridge_.output)
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::string LastError() const {
    for (auto it = bridge_.output.rbegin(); it != bridge_.output.rend(); ++it)
      if (it->style == kStyleError) return it->text.substr(0, it->text.find_last_not_of(' ') + 1);
    return "";
  }
  // The table of the case's fit.
  ParameterRestrictionTable table_;
};

TEST_F(RestrictionTest, BothFormsGiveTheirRowsRightHandSidesAndRelations) {
  struct Case {
    std::string spec;
    int K;
    std::vector<double> row;
    double q, rel;
  } cases[] = {
      {"B(2)+B(3)=1", 4, {0, 1, 1, 0}, 1, 0},
      {"2*B(4)-B(5)>=0", 5, {0, 0, 0, 2, -1}, 0, 1},
      {"B(1)<=3", 4, {1, 0, 0, 0}, 3, -1},
      {"X1", 4, {0, 1, 0, 0}, 0, 0},
      {"X1-X2", 4, {0, 1, -1, 0}, 0, 0},
      {"2*X1+3*X2=1", 4, {0, 2, 3, 0}, 1, 0},
      {"-X3+0.5*ONE=2.5", 4, {0.5, 0, 0, -1}, 2.5, 0},
      {"X1>=0", 4, {0, 1, 0, 0}, 0, 1},
      {"X1<=2", 4, {0, 1, 0, 0}, 2, -1},
      {"B3-B4=0", 4, {0, 0, 1, -1}, 0, 0},
  };
  for (const Case& c : cases) {
    Command(c.spec, kRestrictionModeImpose);
    RestrictionSystem sys;
    ASSERT_EQ(Parse(sys, c.K), 0) << c.spec << " " << LastError();
    ASSERT_EQ(sys.J, 1) << c.spec;
    EXPECT_EQ(Row(sys, 1, c.K), c.row) << c.spec;
    EXPECT_EQ(sys.q[1], c.q) << c.spec;
    EXPECT_EQ(sys.rel[1], c.rel) << c.spec;
    // The command text is as typed afterwards.
    EXPECT_EQ(CommandBuffer.View(6, 5 + static_cast<int>(c.spec.size())), c.spec);
  }
}

TEST_F(RestrictionTest, ErrorsOfTheSpecification) {
  struct Case {
    std::string spec;
    std::string error;
  } cases[] = {
      {"B(9)=0", "Error    239: Test:... or Cls:... the j in B(j)... is > # of coefficients"},
      {"B(0)=0", "Error    239: Test:... or Cls:... the j in B(j)... is > # of coefficients"},
      {"B(2)", "Error    775: ;CLS can only be done once per command. | is not available"},
      {"B(2=1", "Error    109: ;CLS/RST - error in syntax.  Check specified constraints."},
      {"X1|X2", "Error    775: ;CLS can only be done once per command. | is not available"},
      {"Q9=0", "Error    775: Variable name in test specification is not recognized"},
      {"X4=0", "Error    775: Variable in test spec. does not appear in the model"},
      {"X1=", "Error    775: Cannot read value after = sign in test specification"},
      {"A*X1=0", "Error    775: Cannot read value in value*variable specification"},
  };
  for (const Case& c : cases) {
    Command(c.spec, kRestrictionModeImpose);
    RestrictionSystem sys;
    EXPECT_EQ(Parse(sys), 1) << c.spec;
    EXPECT_EQ(LastError(), c.error) << c.spec;
  }
}

// b = (1, 2, 3, 4) with V = diag(1, 4, 9, 16): the tests and the imposed estimates.
TEST_F(RestrictionTest, WaldTestsGroupsAndImposedEstimates) {
  const std::vector<int> vars = {0, 1, 2, 3, 4};
  auto packed = [] {
    std::vector<double> V(11, 0.0);
    V[PackedIndex(1, 1)] = 1;
    V[PackedIndex(2, 2)] = 4;
    V[PackedIndex(3, 3)] = 9;
    V[PackedIndex(4, 4)] = 16;
    return V;
  };
  // Two groups in test mode: one chi-squared each, (b/se)^2, and no joint statistic.
  Command("X1=0|X2=1", kRestrictionModeTest);
  std::vector<double> b = {0, 1, 2, 3, 4}, V = packed();
  RestrictionSystem sys;
  double wald = 0.0;
  int err = 0;
  ParseRestrictionSpec(4, vars.data(), sys, b.data(), V.data(), wald, false, err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(sys.groups.group_count, 2);
  EXPECT_DOUBLE_EQ(sys.groups.group_chi2[1], 1.0);        // 2^2 / 4
  EXPECT_DOUBLE_EQ(sys.groups.group_chi2[2], 4.0 / 9.0);  // (3 - 1)^2 / 9
  EXPECT_NEAR(sys.groups.group_p[1], 0.31731050786291415, 1e-7);
  EXPECT_EQ(wald, 0.0);
  EXPECT_EQ(b[2], 2.0);  // tested only
  // A namelist-like list in one group: one joint test.
  Command("X1=0,X2=0", kRestrictionModeTest);
  ParseRestrictionSpec(4, vars.data(), sys, b.data(), V.data(), wald, false, err);
  EXPECT_DOUBLE_EQ(wald, 1.0 + 1.0);
  EXPECT_EQ(sys.groups.group_count, 1);
  // Satisfied exactly: the floor of 1e-6.
  Command("X1=2", kRestrictionModeTest);
  ParseRestrictionSpec(4, vars.data(), sys, b.data(), V.data(), wald, false, err);
  EXPECT_EQ(wald, 1e-6);
  // Imposed: X1 fixed at 5 stays exactly there with a zero covariance row; X2 - X3 = 0 pulls
  // both to their precision-weighted mean (3 * 16 + 4 * 9) / 25 with variance 144 / 25.
  Command("X1=5,X2-X3=0", kRestrictionModeImpose);
  ParseRestrictionSpec(4, vars.data(), sys, b.data(), V.data(), wald, false, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(b[2], 5.0);
  EXPECT_NEAR(b[3], 84.0 / 25.0, 1e-12);
  EXPECT_NEAR(b[4], 84.0 / 25.0, 1e-12);
  EXPECT_EQ(b[1], 1.0);
  for (int l = 1; l <= 4; ++l) EXPECT_EQ(V[PackedIndex(2, l)], 0.0);
  EXPECT_NEAR(V[PackedIndex(3, 3)], 144.0 / 25.0, 1e-12);
  EXPECT_NEAR(V[PackedIndex(4, 3)], 144.0 / 25.0, 1e-12);
  EXPECT_NEAR(wald, 9.0 / 4.0 + 1.0 / 25.0, 1e-12);
  // A singular R V R': error 310.
  Command("X1=0,X1=1", kRestrictionModeImpose);
  ParseRestrictionSpec(4, vars.data(), sys, b.data(), V.data(), wald, false, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(LastError(), "Error    310: Computing restricted least squares. R*VAR(b)*Rt singular.");
}

// ;RST= lists: equal names, fixed values, counts; the maps of vectors, gradients, Hessians.
TEST_F(RestrictionTest, RstListsMapTheParametersOntoTheFreeOnes) {
  auto rst = [&](const std::string& list, int n, int& nfree, std::vector<double>& b) {
    CommandBuffer.Assign(";RST=" + list + "$");
    ModelCommandSwitches = ModelCommandSwitchesRecord{};
    ModelCommandSwitches.Word(kRstPosition) = 6;
    std::vector<double> bfree(static_cast<std::size_t>(n) + 1, 0.0);
    int status = 0;
    ParseRestrictionList(table_, b.data(), n, bfree.data(), nfree, status);
    return status;
  };
  std::vector<double> b = {0, 0.5, 0.7, 0.9};
  int nfree = 0;
  ASSERT_EQ(rst("A,A,0", 3, nfree, b), 0);
  EXPECT_EQ(nfree, 1);
  EXPECT_EQ(b[1], 0.5);
  std::vector<double> g = {0, 1.5, 2.5, 7.0}, W(7, 0.0);
  MapToFreeParameters(table_, g.data(), 3, W.data(), 1, 1);
  EXPECT_EQ(g[1], 4.0);
  std::vector<double> H = {0, 1, 2, 3, 4, 5, 6};  // packed 3 x 3
  MapToFreeParameters(table_, H.data(), 3, W.data(), 1, 2);
  EXPECT_EQ(H[1], 1.0 + 2.0 + 2.0 + 3.0);
  std::vector<double> theta = {0, 1.25, 0, 0}, out(7, 0.0);
  ExpandRestrictedParameters(table_, theta.data(), out.data(), 3, 1);
  EXPECT_EQ(theta, (std::vector<double>{0, 1.25, 1.25, 0.0}));

  ASSERT_EQ(rst("3_0", 3, nfree, b), 0);
  EXPECT_EQ(nfree, 0);
  ASSERT_EQ(rst("2_KID,1.5", 3, nfree, b), 0);
  EXPECT_EQ(nfree, 2);
  EXPECT_EQ(table_.label[1], EngineName("KID 1"));
  EXPECT_EQ(table_.fixed_value[3], 1.5);

  EXPECT_EQ(rst("A,B,C,D", 3, nfree, b), 1);
  EXPECT_EQ(LastError(), "Error    819: Expected   3 specifications in RST/CML list. Found   4.");
  EXPECT_EQ(rst("X_1,A,B", 3, nfree, b), 1);
  EXPECT_EQ(LastError(), "Error    109: ;CLS/RST - error in syntax.  Check specified constraints.");
  EXPECT_EQ(rst("(),A,B", 3, nfree, b), 1);  // no ;Start= values
  EXPECT_EQ(LastError(), "Error    109: ;CLS/RST - error in syntax.  Check specified constraints.");
  // A model beyond the map's 150 parameters takes no restrictions.
  std::vector<double> big(152, 0.0);
  EXPECT_EQ(rst("151_0", 151, nfree, big), 1);
  EXPECT_EQ(LastError(), "Error    819: Restrictions need at most 150 parameters. Found   151.");
}

TEST_F(RestrictionTest, CmlBuildsTheNullSpaceBasisAndTheOffset) {
  CommandBuffer.Assign(";CML:B1+B2=1$");
  ModelCommandSwitches.Word(kCmlPosition) = 6;
  ModelCommandSwitches.Word(kCmlEnd) = 13;
  std::vector<double> b = {0, 0.2, 0.8}, bfree(3, 0.0);
  int nfree = 0, status = 0;
  ParseRestrictionList(table_, b.data(), 2, bfree.data(), nfree, status);
  ASSERT_EQ(status, 0) << LastError();
  EXPECT_EQ(nfree, 1);
  const auto& t = table_;
  EXPECT_NEAR(t.q0[1], 0.5, 1e-12);
  EXPECT_NEAR(t.q0[2], 0.5, 1e-12);
  EXPECT_NEAR(std::fabs(t.Zt[1]), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(t.Zt[1], -t.Zt[2], 1e-12);
  // theta back to b: b = Zt' theta + q0 satisfies the restriction.
  std::vector<double> theta = {0, bfree[1], 0}, out(4, 0.0);
  ExpandRestrictedParameters(t, theta.data(), out.data(), 2, 1);
  EXPECT_NEAR(theta[1], 0.2, 1e-12);
  EXPECT_NEAR(theta[2], 0.8, 1e-12);
}

TEST_F(RestrictionTest, SafeInverses) {
  std::vector<double> A = {0, 1, 1, 1, 0, 0};  // packed [[1,1],[1,1]], room for 2 x 2 full
  std::vector<double> work(3, 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertOrFallback(logdet, 2, A.data(), work.data(), 1, 0, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(A, (std::vector<double>{0, 1e6, 0, 0, 1e6, 0}));
  EXPECT_EQ(LastError(),
            "Error    447: Current estimated covariance matrix for slopes is singular");
  std::vector<double> G = {0, 1, 2, 0, 0}, w(3, 0.0);
  double det = 5.0;
  InvertMatrixGaussJordan(2, G.data(), w.data(), det, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(det, 0.0);
}

// Newton on the free parameters of the logit (halving a step that does not lower the
// criterion), with the map and the expansion of the fit's own table.
void FitRestrictedLogit(int n, std::vector<double>& b, std::vector<double>& V, double& loglik) {
  testing::LogitProblem problem;
  problem.data = &testing::SwissLabor();
  std::vector<double> theta(static_cast<std::size_t>(n) + 1, 0.0), bfree = theta;
  int nfree = 0, status = 0;
  ParameterRestrictionTable table;
  ParseRestrictionList(table, theta.data(), n, bfree.data(), nfree, status);
  ASSERT_EQ(status, 0);
  const int np = n * (n + 1) / 2;
  std::vector<double> g(n + 1), H(static_cast<std::size_t>((n + 2) * (n + 2)) + 1), W(np + n + 1);
  std::vector<double> Hf;
  // The criterion at free parameters t (and, with a Hessian, g and H mapped to them).
  auto evaluate = [&](const std::vector<double>& t, bool hessian) {
    std::vector<double> full(np + n + 1, 0.0), out(np + n + 1, 0.0);
    for (int j = 1; j <= nfree; ++j) full[j] = t[j];
    ExpandRestrictedParameters(table, full.data(), out.data(), n, 1);
    b.assign(full.begin(), full.begin() + n + 1);
    std::fill(H.begin(), H.end(), 0.0);
    std::fill(g.begin(), g.end(), 0.0);
    CriterionOutput result{.g = Vec1<double>(g), .H = Vec1<double>(H)};
    testing::LogitCriterion({.curvature = hessian}, Vec1<const double>(b), result, problem);
    const double F = result.F;
    if (hessian) {
      MapToFreeParameters(table, g.data(), n, W.data(), nfree, 1);
      MapToFreeParameters(table, H.data(), n, W.data(), nfree, 2);
    }
    return F;
  };
  for (int iter = 0; iter < 100; ++iter) {
    const double F = evaluate(bfree, true);
    loglik = -F;
    Hf.assign(H.begin(), H.begin() + nfree * (nfree + 1) / 2 + 1);
    Hf.resize(nfree * nfree + 1, 0.0);
    std::vector<double> work(nfree + 1, 0.0), step(nfree + 1, 0.0);
    double logdet = 0.0;
    InvertOrFallback(logdet, nfree, Hf.data(), work.data(), 0, 0, status);
    ASSERT_EQ(status, 0);
    double change = 0.0;
    for (int i = 1; i <= nfree; ++i) {
      for (int j = 1; j <= nfree; ++j) step[i] += Hf[PackedIndex(i, j)] * g[j];
      change += std::fabs(step[i]);
    }
    if (change < 1e-12) break;
    std::vector<double> trial = bfree;
    for (double s = 1.0; s > 1e-6; s /= 2.0) {
      for (int i = 1; i <= nfree; ++i) trial[i] = bfree[i] - s * step[i];
      if (evaluate(trial, false) <= F) break;
    }
    bfree = trial;
  }
  // V: the packed inverse over the free parameters, expanded (the expansion works in room
  // for nfree x n values).
  V.assign(n * n + n + 1, 0.0);
  std::vector<double> out(n * n + n + 1, 0.0);
  for (int k = 1; k <= nfree * (nfree + 1) / 2; ++k) V[k] = Hf[k];
  ExpandRestrictedParameters(table, V.data(), out.data(), n, 2);
}

TEST_F(RestrictionTest, RestrictedLogitsEqualGlmWithOffsetsAndSummedRegressors) {
  const auto ref = Reference();
  const int n = testing::kLogitParameters;
  std::vector<double> b, V;
  double loglik = 0.0;
  // The last coefficient fixed at 1: glm with foreign as an offset.
  CommandBuffer.Assign(";RST=B1,B2,B3,B4,B5,B6,B7,1.0$");
  ModelCommandSwitches = ModelCommandSwitchesRecord{};
  ModelCommandSwitches.Word(kRstPosition) = 6;
  FitRestrictedLogit(n, b, V, loglik);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(b[i], ref.at("rst.fixed.b")[i - 1], 1e-6) << i;
  for (int i = 1; i <= 7; ++i)
    for (int j = 1; j <= 7; ++j)
      EXPECT_NEAR(V[PackedIndex(i, j)], ref.at("rst.fixed.varb")[(i - 1) * 7 + j - 1], 1e-6);
  EXPECT_EQ(V[PackedIndex(8, 8)], 0.0);
  // Youngkids and oldkids share one coefficient: glm on their sum.
  CommandBuffer.Assign(";RST=B1,B2,B3,B4,B5,K,K,B8$");
  ModelCommandSwitches = ModelCommandSwitchesRecord{};
  ModelCommandSwitches.Word(kRstPosition) = 6;
  FitRestrictedLogit(n, b, V, loglik);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(b[i], ref.at("rst.equal.b")[i - 1], 1e-6) << i;
  EXPECT_NEAR(V[PackedIndex(6, 7)], ref.at("rst.equal.varb")[5 * 7 + 5], 1e-6);
  // ;CML:b2+b3=1: glm on income - age with age as an offset. Newton from b = q0 (age and
  // income at 0.5) runs away; the unrestricted estimates as ;Start= values start it nearby.
  std::string start = ";START=";
  for (int i = 0; i < n; ++i)
    start += (i > 0 ? "," : "") + std::to_string(testing::SwissLaborReference().coef[i]);
  CommandBuffer.Assign(start + ";CML:B2+B3=1$");
  ModelCommandSwitches = ModelCommandSwitchesRecord{};
  ModelCommandSwitches.start_position() = 8;
  ModelCommandSwitches.Word(kCmlPosition) = static_cast<int>(start.size()) + 6;
  ModelCommandSwitches.Word(kCmlEnd) = static_cast<int>(start.size()) + 13;
  FitRestrictedLogit(n, b, V, loglik);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(b[i], ref.at("cml.b")[i - 1], 1e-6) << i;
  EXPECT_NEAR(loglik, ref.at("cml.loglik")[0], 1e-8);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
