// The dual active-set quadratic program against quadprog::solve.QP
// (tests/oracle/linear/make_lad_icls_oracle.R), and its failure states.
#include "fsrc/numerics/quadratic_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

// Checks a quadratic program solver against stored solutions and on inputs it has to refuse.
// Matrices are flat vectors, with the three coefficients of each constraint side by side, and the
// first meq constraints are equalities. Reference finds a line by its first word and returns the
// numbers after it; a missing key records a failure and yields an empty vector, so the solution
// test asserts the length before indexing.
std::vector<double> Reference(const std::string& key) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/linear/lad_icls_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string k;
    s >> k;
    if (k != key) continue;
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    return v;
  }
  ADD_FAILURE() << "no reference " << key;
  return {};
}

// solve.QP's example: min -(0,5,0)'b + b'b/2 subject to A'b >= (-8, 2, 0).
const std::vector<double> kH = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The linear term enters with a plus sign, hence -5. Without constraints the minimum is (0, 5, 0).
const std::vector<double> kG = {0, -5, 0};
// At (0, 5, 0) the constraints give -15, 5 and -10 against -8, 2 and 0, so the first and third are
// violated and the solver has to move.
const std::vector<double> kA = {-4, -3, 0, 2, 1, 0, 0, -2, 1};
const std::vector<double> kC = {-8, 2, 0};

TEST(QuadraticProgram, EqualsQuadprogWithAndWithoutAnEquality) {
  struct Case {
    int meq;
    const char* key;
  };
  for (const Case c : {Case{0, "qp_example_b"}, Case{1, "qp_example_eq_b"}}) {
    const QuadraticProgramResult r = SolveQuadraticProgram(3, kH, kG, 3, c.meq, kA, kC);
    ASSERT_EQ(r.status, QuadraticProgramStatus::kSolved);
    const std::vector<double> want = Reference(c.key);
    ASSERT_EQ(want.size(), 3u);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(r.b[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 1e-12)
          << c.key;
  }
  const QuadraticProgramResult r = SolveQuadraticProgram(3, kH, kG, 3, 0, kA, kC);
  const std::vector<double> u = Reference("qp_example_multipliers");
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(r.multipliers[static_cast<std::size_t>(i)], u[static_cast<std::size_t>(i)], 1e-12);
  // Constraints are numbered from 0: the second and third hold with equality at the solution.
  EXPECT_EQ(r.active, (std::vector<int>{1, 2}));
}

TEST(QuadraticProgram, FailureStates) {
  // b1 >= 1 and -b1 >= 0 cannot both hold.
  const std::vector<double> crossed = {1, 0, 0, -1, 0, 0};
  EXPECT_EQ(SolveQuadraticProgram(3, kH, kG, 2, 0, crossed, {1, 0}).status,
            QuadraticProgramStatus::kInfeasible);
  // Two equalities that contradict each other.
  EXPECT_EQ(SolveQuadraticProgram(3, kH, kG, 2, 2, {1, 0, 0, 2, 0, 0}, {1, 3}).status,
            QuadraticProgramStatus::kInfeasible);
  // The same equality twice is consistent and changes nothing.
  const QuadraticProgramResult twice =
      SolveQuadraticProgram(3, kH, kG, 2, 2, {1, 0, 0, 2, 0, 0}, {1, 2});
  ASSERT_EQ(twice.status, QuadraticProgramStatus::kSolved);
  EXPECT_NEAR(twice.b[0], 1.0, 1e-12);
  // Only b1 is pinned. H is the identity, so b2 keeps its unconstrained value 5.
  EXPECT_NEAR(twice.b[1], 5.0, 1e-12);
  // A singular H.
  const std::vector<double> singular = {1, 1, 0, 1, 1, 0, 0, 0, 1};
  EXPECT_EQ(SolveQuadraticProgram(3, singular, kG, 0, 0, {}, {}).status,
            QuadraticProgramStatus::kNotPositiveDefinite);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
