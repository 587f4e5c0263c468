// MTMD: proportional vectors (the exact iterations), nearly proportional vectors against the
// leading term of R's svd (tests/oracle/estimation/make_mtmd_oracle.R), the ;Keep variable
// filled in the sample's own rows, the ;Table form and the refused shapes (451).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Six observations of x1..x3.
void LoadData() {
  LoadColumns({"x1", "x2", "x3"},
              {{1, 2, 3, 4, 5, 6}, {0.5, -1, 2, 0, 1.5, 3}, {2, 2, 1, 0, -1, 1}});
}

// Writes the first n values as a MATRIX literal for a column vector: a slash starts a new row, so
// 1, 2, 3 becomes [1/2/3]. Seventeen digits let a double survive the trip through text unchanged.
// v must hold at least n values.
std::string Column(const std::vector<double>& v, std::size_t n) {
  std::ostringstream s;
  s.precision(17);
  s << "[";
  for (std::size_t i = 0; i < n; ++i) s << (i ? "/" : "") << v[i];
  s << "]";
  return s.str();
}

TEST(MinimumDistance, ProportionalVectorsConvergeAtTheSecondUpdate) {
  RegressHarness h;
  LoadData();
  // Two Rhs variables use three elements of each vector: the first two are the coefficients of x1
  // and x2, and the third ends up in SIGMA_HC.
  h.Run("MATRIX;B1=[1/2/3];B2=[2/4/6]$\r\nMTMD;Lhs=B1,B2;Rhs=x1,x2;Keep=fit$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Decomposing set of scaled estimated vectors"));
  EXPECT_TRUE(h.Has("Vector  2 = B2")) << h.Dump();
  // Iteration 0: beta = 1.5 B1, criterion 0.5 B1'B1 = 7.
  EXPECT_TRUE(h.Has("Iteration= 0  criterion=         0.7000000D+01")) << h.Dump();
  EXPECT_TRUE(h.Has("Iteration= 2, Convergence criterion=   0.00000")) << h.Dump();
  EXPECT_FALSE(h.Has("Iteration= 3"));
  const std::vector<double> theta = RegressHarness::Matrix("THETA_HC");
  ASSERT_EQ(theta.size(), 2u);
  // Each vector is Theta times the common beta: 2/3 x 1.5 = 1 and 4/3 x 1.5 = 2 give back the
  // first elements of B1 and B2.
  EXPECT_NEAR(theta[0], 2.0 / 3.0, 1e-14);
  EXPECT_NEAR(theta[1], 4.0 / 3.0, 1e-14);
  const std::vector<double> gamma = RegressHarness::Matrix("GAMMA_HC");
  ASSERT_EQ(gamma.size(), 2u);
  EXPECT_NEAR(gamma[0], 1.5, 1e-14);
  EXPECT_NEAR(gamma[1], 3.0, 1e-14);
  EXPECT_NEAR(RegressHarness::Scalar("SIGMA_HC"), 4.5, 1e-14);
  // The fitted index x1 Gamma + x2 Alpha in every row.
  const int fit = FindVariable(EngineName("FIT")) - 1;
  // FindVariable counts one above the data column that FetchDataCell takes, hence the minus one; a
  // result of 0 or less means ;Keep made no variable.
  ASSERT_GT(fit, 0);
  const double x1[] = {1, 2, 3, 4, 5, 6}, x2[] = {0.5, -1, 2, 0, 1.5, 3};
  for (int r = 1; r <= 6; ++r)
    EXPECT_NEAR(FetchDataCell(r, fit), 1.5 * x1[r - 1] + 3 * x2[r - 1], 1e-12);
}

TEST(MinimumDistance, NearlyProportionalVectorsGiveTheLeadingSvdTerm) {
  const auto ref = ReadReference("tests/oracle/estimation/mtmd_reference.txt");
  RegressHarness h;
  LoadData();
  // The vectors have five elements, but three Rhs variables use only four of them, so the fifth
  // must not affect the result.
  h.Run("MATRIX;B1=" + Column(ref.at("b1"), 5) + ";B2=" + Column(ref.at("b2"), 5) +
        ";B3=" + Column(ref.at("b3"), 5) + "$\r\nMTMD;Lhs=B1,B2,B3;Rhs=x1,x2,x3;Keep=fit$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> theta = RegressHarness::Matrix("THETA_HC");
  const std::vector<double> gamma = RegressHarness::Matrix("GAMMA_HC");
  ASSERT_EQ(theta.size(), 3u);
  ASSERT_EQ(gamma.size(), 3u);
  std::vector<double> beta = gamma;
  // Gamma holds the three coefficients; SIGMA_HC completes the common vector as its fourth
  // element.
  beta.push_back(RegressHarness::Scalar("SIGMA_HC"));
  const std::vector<double>& lead = ref.at("lead");
  // Only the products are compared, because a factor can be moved between Theta and beta without
  // changing them. lead holds the 4 by 3 matrix row by row: element r of vector i is at r * 3 + i.
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(theta[i] * beta[r], lead[r * 3 + i], 1e-4) << r << i;
}

// ;Keep fills the rows of the sample's observations and no others; without ;Keep the
// decomposition runs and nothing is stored in the data.
TEST(MinimumDistance, KeepFillsTheSampleRowsOnly) {
  RegressHarness h;
  LoadData();
  // fit is set to -7 in all six rows before the sample is narrowed to 4-6, so a write outside the
  // sample would show in rows 1 to 3.
  h.Run("CREATE;fit=-7$\r\nSAMPLE;4-6$\r\nMATRIX;B1=[1/2/3]$\r\nMTMD;Lhs=B1;Rhs=x1,x2;Keep=fit$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int fit = FindVariable(EngineName("FIT")) - 1;
  const double x1[] = {1, 2, 3, 4, 5, 6}, x2[] = {0.5, -1, 2, 0, 1.5, 3};
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(FetchDataCell(r, fit), -7.0) << r;
  // In row 6 the index is 6 + 2 x 3 = 12.
  for (int r = 4; r <= 6; ++r) EXPECT_NEAR(FetchDataCell(r, fit), x1[r - 1] + 2 * x2[r - 1], 1e-12);
  // One vector: no iterations; Theta = 1.
  EXPECT_FALSE(h.Has("Iteration="));
  EXPECT_EQ(RegressHarness::Matrix("THETA_HC"), std::vector<double>{1.0});

  h.bridge_.Clear();
  // other is created just before the command without ;Keep, so that a stray write to the newest
  // variable would replace its 5.
  h.Run("CREATE;other=5$\r\nMTMD;Lhs=B1;Rhs=x1,x2$");
  const std::vector<std::string> errors = h.Errors();
  ASSERT_EQ(errors.size(), 1u) << h.Dump();
  EXPECT_NE(errors[0].find("801"), std::string::npos);
  EXPECT_TRUE(h.Has("Expected ;Keep=<name> in MTMD command. Not found.")) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("GAMMA_HC"), (std::vector<double>{1.0, 2.0}));
  const int other = FindVariable(EngineName("OTHER")) - 1;
  for (int r = 4; r <= 6; ++r) EXPECT_EQ(FetchDataCell(r, other), 5.0);
}

// ;Table: one vector with its covariance matrix gives the diagonal of V1 as the variances.
TEST(MinimumDistance, TableFormReportsGammaAndAlpha) {
  RegressHarness h;
  LoadData();
  h.Run(
      "MATRIX;B1=[1/2/3];V1=[0.25,0.1,0/0.1,0.16,0/0,0,1]$\r\n"
      "MTMD;Lhs=B1,V1;Rhs=x1,x2;Keep=fit;Table$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Statistical results for (gamma,alpha) to be reported.")) << h.Dump();
  EXPECT_TRUE(h.Has("Statistical results for [Gamma(.),Alpha)]")) << h.Dump();
  // b = (1, 2) with standard errors 0.5 and 0.4: z = 2 and 5.
  bool x1 = false, x2 = false;
  for (const std::string& l : h.Lines()) {
    // The name, standard error and z value must stand on one line, so numbers from different rows
    // cannot pass together. The 0.1 off the diagonal of V1 has no part in them.
    if (l.find("X1") != std::string::npos && l.find(".50000") != std::string::npos &&
        l.find("2.00") != std::string::npos)
      x1 = true;
    if (l.find("X2") != std::string::npos && l.find(".40000") != std::string::npos &&
        l.find("5.00") != std::string::npos)
      x2 = true;
  }
  EXPECT_TRUE(x1 && x2) << h.Dump();
}

TEST(MinimumDistance, RefusesMisshapenInput) {
  // Builds [1/2/.../51], one element over the limit of 50.
  std::string fifty_one = "[1";
  for (int i = 2; i <= 51; ++i) fifty_one += "/" + std::to_string(i);
  fifty_one += "]";
  const struct {
    // Null stands for the 51-element B1, which is built at run time and so cannot be a literal in
    // this table.
    const char* matrices;
    const char* command;
    const char* message;
  } cases[] = {
      {"B1=[1,2/3,4]", "MTMD;Lhs=B1;Rhs=x1;Keep=fit$", "Expecting column vector in Lhs for MTMD"},
      {"B1=[1/2/3];B2=[2/4/6];V1=I[3]", "MTMD;Lhs=B1,B2,V1;Rhs=x1;Keep=fit;Table$",
       "Expecting Lhs=B1,...,Bk,V1,...,Vk. Wrong # of matrices."},
      {"B1=[1/2/3];V1=[1,2]", "MTMD;Lhs=B1,V1;Rhs=x1;Keep=fit;Table$",
       "Expecting variance matrices."},
      {"B1=[1/2]", "MTMD;Lhs=B1;Rhs=x1,x2;Keep=fit$",
       "Lhs vectors are too short for #Rhs list + 1"},
      // A later vector shorter than the part that takes part.
      {"B1=[1/2/3];B2=[1/2]", "MTMD;Lhs=B1,B2;Rhs=x1,x2;Keep=fit$",
       "Lhs vectors are too short for #Rhs list + 1"},
      {nullptr, "MTMD;Lhs=B1;Rhs=x1;Keep=fit$", "MTMD vectors may have at most 50 elements."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A new harness for each case keeps the errors and matrices of one case from being counted in
    // the next.
    RegressHarness h;
    LoadData();
    h.Run(std::string("MATRIX;") + (c.matrices ? c.matrices : "B1=" + fifty_one) + "$\r\n" +
          c.command);
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u) << h.Dump();
    EXPECT_NE(errors[0].find("451"), std::string::npos) << errors[0];
    EXPECT_TRUE(h.Has(c.message)) << h.Dump();
    // FindMatrix gives 0 for a name that is not there: a refused command must leave no result
    // behind.
    EXPECT_EQ(FindMatrix(EngineName("THETA_HC")), 0);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
