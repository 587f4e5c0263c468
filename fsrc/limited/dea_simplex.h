// The linear programs of data envelopment analysis: a dense two-phase tableau simplex, the
// builder that writes one unit's efficiency program into the tableau, and the read-out of the
// score and the peers. Also the one-line writer of a quoted text on the CSV export file.
//
// The tableau (column-major, contiguous, (M + 2) x (N + 1)): row 1 the objective to maximise,
// rows 2..M+1 the constraints (all <= rows, then all >= rows, then all = rows), row M + 2 the
// auxiliary objective of phase 1; column 1 the right-hand side b_i >= 0, column j + 1 the
// negated coefficients -a_ij of variable j. The basic variable of constraint row i is N + i
// (its slack or artificial) at the start. Building and solving reuse the storage: a tableau
// kept for a whole analysis allocates only when a larger program arrives.
#pragma once

#include <string_view>
#include <vector>

namespace tbk {

// Outcome codes of SolveSimplexPhase.
inline constexpr int kSimplexOptimum = 0;
inline constexpr int kSimplexBadCounts = 1;
inline constexpr int kSimplexNegativeRhs = 2;
inline constexpr int kSimplexSmallPivot = 3;
inline constexpr int kSimplexRatioTestFailed = 4;
inline constexpr int kSimplexIterationLimit = 5;
inline constexpr int kSimplexInfeasible = -1;
inline constexpr int kSimplexUnbounded = -2;

// Solver modes: the program SetupSimplexTableau writes.
inline constexpr int kDeaInputMode = 1;       // min theta
inline constexpr int kDeaOutputMode = 2;      // max phi
inline constexpr int kDeaCostMode = 3;        // min sum w_k x_k
inline constexpr int kDeaPointInputMode = 4;  // min theta for an outside point v
inline constexpr int kDeaReplicateMode = 5;   // max phi on replicate data
inline constexpr int kDeaDistanceMode = 6;    // max phi for an outside point v

// Room of one program: M + 2 <= 30 rows, N + 1 <= 8,000 columns.
inline constexpr int kSimplexMaxRows = 30;
inline constexpr int kSimplexMaxColumns = 8000;

struct SimplexTableau {
  double zero = 0.0;
  double one = 1.0;
  double pivot_floor = 1e-15;  // a pivot or divisor of smaller magnitude is refused
  double tolerance = 1e-4;
  int iteration_limit = 100;  // of each phase
  int M = 0;                  // M1 + M2 + M3 constraints
  int N = 0;                  // structural variables
  int M1 = 0, M2 = 0, M3 = 0;
  int rows = 0;  // M + 2, the stride of a column
  std::vector<double> a;
  std::vector<int> nonbasic;    // (1..N) the variable of each column
  std::vector<int> candidates;  // the columns that may still enter (first `candidate_count`)
  int candidate_count = 0;
  std::vector<int> basic;     // (1..M) the variable basic in each constraint row
  std::vector<int> ge_marks;  // (1..M2) 1 while the artificial of a >= row has not left
  // Exchanges made by the last solve, phase by phase.
  int phase1_iterations = 0;
  int phase2_iterations = 0;

  double& At(int i, int j) { return a[static_cast<std::size_t>(j - 1) * rows + (i - 1)]; }
  double At(int i, int j) const { return a[static_cast<std::size_t>(j - 1) * rows + (i - 1)]; }
};

// The tolerance of the programs: user_tolerance when positive, else 1e-4; the iteration
// limit: model_iterations when it is at least 26 and not 100, else 100. Returns the
// tolerance in force (the caller writes it back as the user's value).
double InitSimplexTolerances(SimplexTableau& t, double user_tolerance, int model_iterations);

// Sizes the tableau for M1 <= rows, M2 >= rows, M3 = rows and N variables, every entry 0.
// False when the program exceeds the room above.
bool ResizeSimplexTableau(SimplexTableau& t, int M1, int M2, int M3, int N);

// The data of the programs: `rows` values per unit (inputs first, then outputs), unit j's
// at x[(j - 1) * rows .. j * rows - 1]; v an outside point of the same rows (mode 3: the
// input prices of the unit).
struct DeaProgramData {
  int rows = 0;
  const double* x = nullptr;
  const double* v = nullptr;
  double X(int k, int j) const { return x[static_cast<std::size_t>(j - 1) * rows + (k - 1)]; }
};

// Writes the program of unit `unit` (1..nUnits) in `mode` over nFirst inputs and nSecond
// outputs, with the scale row of (vrs, scaleKind): (1, 0) sum lambda = 1, (0, 1) sum
// lambda <= 1, (0, 2) sum lambda >= 1, any other none. False when it exceeds the room.
bool SetupSimplexTableau(SimplexTableau& t, const DeaProgramData& d, int nFirst, int nSecond,
                         int nUnits, int vrs, int scaleKind, int mode, int unit);

// Runs both phases on the tableau and reads the result: for outcomes 0 and 5 status 0 and
// the score (mode 1, 3, 4: minus the objective; 2, 5, 6: its reciprocal; at least 0 but in
// mode 3; in modes 1 and 2 at most 1) and, in modes 1 and 2, the peers: the lambdas basic in
// the constraint rows (numbers 1..N-1), in row order. Other outcomes: status -1, or 1 when
// unbounded.
void SolveSimplexPhase(SimplexTableau& t, double& score, int mode, std::vector<int>& peers,
                       int& nPeers, int& status, int& outcome);

// The largest entry of row `row` over the first `count` columns of `list` (absolute: by
// magnitude); column 0 when count is 0. value is the entry (its magnitude when absolute).
void FindPivotColumn(const SimplexTableau& t, int row, const std::vector<int>& list, int count,
                     bool absolute, int& column, double& value);
// The minimum-ratio row for entering column `column` (0: none); failed when a candidate
// divisor is not above the pivot floor.
void FindPivotRow(const SimplexTableau& t, int& row, int column, bool& failed);
// Gauss-Jordan exchange of constraint row `row` and column `column` over rows 1..last_row + 1
// and columns 1..last_column + 1; failed when the pivot is not above the pivot floor.
void ExchangePivot(SimplexTableau& t, int last_row, int last_column, int row, int column,
                   bool& failed);

// One record on the open CSV export file: a double quote, text up to its last non-blank (at
// most 78 characters of the first `length`), a double quote. Returns the write's status (0
// written; no export file open: 0, nothing written).
int WriteQuotedCsvField(std::string_view text, int length);

}  // namespace tbk
