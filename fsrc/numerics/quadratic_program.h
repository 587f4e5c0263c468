// A dense strictly convex quadratic program by the dual active-set method of Goldfarb and
// Idnani:
//   minimise g'b + b'H b / 2  subject to  a_i'b = c_i (i < meq)  and  a_i'b >= c_i (i >= meq).
// The method starts from the unconstrained minimum and adds violated constraints one at a
// time, dropping an active inequality when its multiplier would turn negative, so every
// iterate is dual feasible and the first primal feasible one is optimal. Sized for the
// problems of inequality-restricted least squares (a hundred or so parameters).
#pragma once

#include <vector>

namespace tbk {

enum class QuadraticProgramStatus : int {
  kSolved = 0,
  kNotPositiveDefinite = 1,  // H is not (numerically) positive definite
  kInfeasible = 2,           // no b satisfies the constraints
  kIterationLimit = 3,       // the active set did not settle
};

struct QuadraticProgramResult {
  QuadraticProgramStatus status = QuadraticProgramStatus::kSolved;
  std::vector<double> b;            // n values
  std::vector<int> active;          // the active constraints (0-based rows), equalities first
  std::vector<double> multipliers;  // m values: the Lagrange multiplier of each row (0 inactive)
};

// H: n x n symmetric by rows; g: n values; A: m x n by rows; c: m values; the first meq rows
// are equalities. All arrays 0-based.
QuadraticProgramResult SolveQuadraticProgram(int n, const std::vector<double>& H,
                                             const std::vector<double>& g, int m, int meq,
                                             const std::vector<double>& A,
                                             const std::vector<double>& c);

}  // namespace tbk
