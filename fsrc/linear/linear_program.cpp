// MINIMIZE/MAXIMIZE;Alg=SI (see linear_program.h). The flow: the named matrices and their
// sizes (383, 388, 386, 384, 391, 393), the activity bounds (617), the row ranges (622), the
// solve through the numerical library's simplex adapter (618 unbounded, 619 infeasible, 620
// iteration limit, 621 numerical trouble; a failed solve posts nothing), the report and the
// stored results.
#include "fsrc/linear/linear_program.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "platform/numlib/linear_program.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kActivityLimit = 300;
constexpr int kConstraintLimit = 300;
// This cap can bind well before the other two, since it counts whole rows with their two limit
// columns: at 300 activities a row has 302 values, so 82 rows pass and 83 do not, while 300 rows
// leave room for at most 81 activities.
constexpr int kConstraintValueLimit = 25000;
// The tests against this are strict, so a limit of exactly 1e10 stays finite and only one beyond
// it becomes infinite.
constexpr double kNoBound = 1e10;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The values of a named matrix, by rows.
struct NamedValues {
  int rows = 0;
  int columns = 0;
  std::vector<double> v;
  // Both i and j count from 1 while v counts from 0; with 3 columns, At(2, 1) reads v[3].
  double At(int i, int j) const { return v[static_cast<std::size_t>((i - 1) * columns + j - 1)]; }
  int Size() const { return rows * columns; }
};

// Trims blanks around the name, looks it up and copies the values out, so later steps work on a
// private copy. On false, out is left as it was, which callers see as a 0 by 0 matrix if it was
// fresh.
bool ReadMatrix(std::string_view name, NamedValues& out) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty() || name.size() > EngineName::kLength) return false;
  const int k = FindMatrix(EngineName(name));
  if (k == 0) return false;
  out.rows = MatrixTable.rows[tbk::At(k)];
  out.columns = MatrixTable.columns[tbk::At(k)];
  out.v.resize(static_cast<std::size_t>(out.Size()));
  for (int i = 0; i < out.Size(); ++i)
    out.v[static_cast<std::size_t>(i)] = GetMatrixWorkElement(MatrixTable.start[tbk::At(k)] + i);
  return true;
}

// The comma-separated names of sub-command key (empty when it is absent or has no value).
std::vector<std::string_view> NamesOf(std::string_view key) {
  std::vector<std::string_view> names;
  std::string_view value;
  if (!FindSubcommandValue(key, value) || value.empty()) return names;
  std::size_t from = 0;
  // The test is <= so that the piece after a trailing comma counts as an empty name: "A,B," gives
  // three names, and the callers' count checks then refuse it. The names are views into the
  // sub-command's text and own nothing.
  while (from <= value.size()) {
    std::size_t comma = value.find(',', from);
    if (comma == std::string_view::npos) comma = value.size();
    names.push_back(value.substr(from, comma - from));
    from = comma + 1;
  }
  return names;
}

// A limit in 13 columns with 5 decimals, or "none" when it is infinite.
std::string LimitText(double limit) {
  if (std::isinf(limit)) return std::string(9, ' ') + "none";
  return recio::FormatLine("(F13.5)", {limit});
}

// The mark of a value at or beyond a limit ("*"), else a blank.
std::string Mark(bool binding) {
  return binding ? " *" : "  ";
}

// The slack is relative with a floor of 1e-9, so rounding in the solver does not hide a binding
// limit: at a limit of 100 it is about 1.01e-7, at 0 it is 1e-9. An infinite limit is never
// marked.
bool AtOrBelow(double value, double limit) {
  return !std::isinf(limit) && value <= limit + 1e-9 * (1.0 + std::fabs(limit));
}
bool AtOrAbove(double value, double limit) {
  return !std::isinf(limit) && value >= limit - 1e-9 * (1.0 + std::fabs(limit));
}

std::string Number(int i) {
  return recio::FormatLine(i < 100 ? "(I2.2)" : "(I3)", {i});
}

}  // namespace

// Checks and copies all input, turns it into the solver's column form, solves, prints and
// publishes. Each failure returns before the publishing call at the end, and the order of the
// checks decides which error is reported when several apply.
void SolveLinearProgram() {
  if (IsImputationRunActive()) return;
  SetExitCode(ExitCode::kSettingUp);
  const double sign = ModelCommandSwitches.Real(kObjectiveSign) < 0.0 ? -1.0 : 1.0;

  // The objective.
  const std::vector<std::string_view> lhs = NamesOf("LHS");
  NamedValues C;
  if (lhs.size() != 1 || !ReadMatrix(lhs[0], C)) {
    ReportProgramError(383);
    return;
  }
  // NX is the count of values, not of rows or columns, so C may be a row or a column vector; the
  // bounds are likewise compared by count only.
  const int nx = C.Size();
  if (nx > kActivityLimit) {
    ReportProgramError(388);
    return;
  }
  // The activity bounds.
  const std::vector<std::string_view> limits = NamesOf("LIM");
  NamedValues lower, upper;
  // The count is tested first because the reads index limits[0] and limits[1].
  if (limits.size() != 2 || !ReadMatrix(limits[0], lower) || !ReadMatrix(limits[1], upper)) {
    ReportProgramError(386);
    return;
  }
  if (lower.Size() != nx || upper.Size() != nx) {
    ReportProgramError(384);
    return;
  }
  // The constraint rows (none without ;Rhs).
  const std::vector<std::string_view> rhs = NamesOf("RHS");
  NamedValues A;
  // Without names A stays 0 by 0, so m is 0 and the row loops below do nothing. Otherwise NX = 2
  // needs exactly 4 columns.
  if (!rhs.empty() && (rhs.size() != 1 || !ReadMatrix(rhs[0], A) || A.columns != nx + 2)) {
    ReportProgramError(391);
    return;
  }
  const int m = A.rows;
  if (m > kConstraintLimit || A.Size() > kConstraintValueLimit) {
    ReportProgramError(393);
    return;
  }

  std::vector<double> xl(static_cast<std::size_t>(nx)), xu(static_cast<std::size_t>(nx));
  for (int i = 1; i <= nx; ++i) {
    const double lo = lower.v[static_cast<std::size_t>(i - 1)];
    const double hi = upper.v[static_cast<std::size_t>(i - 1)];
    // Equal bounds pass and fix the activity at that value. The comparison uses the values as
    // given, before large ones become infinite.
    if (hi < lo) {
      int err = 0;
      ReportErrorText(617, "Lower bound for X(" + Number(i) + ") is greater than upper.", err);
      return;
    }
    xl[static_cast<std::size_t>(i - 1)] = lo < -kNoBound ? -kInfinity : lo;
    xu[static_cast<std::size_t>(i - 1)] = hi > kNoBound ? kInfinity : hi;
  }
  std::vector<double> rl(static_cast<std::size_t>(m)), ru(static_cast<std::size_t>(m));
  for (int r = 1; r <= m; ++r) {
    // Column 1 is the lower limit and column NX + 2 the upper; equal limits make the row an
    // equality.
    const double lo = A.At(r, 1), hi = A.At(r, nx + 2);
    // A row that no point can satisfy is refused before the solver runs.
    if (lo > hi) {
      SetExitCode(ExitCode::kSettingUp);
      ReportProgramError(622);
      return;
    }
    rl[static_cast<std::size_t>(r - 1)] = lo < -kNoBound ? -kInfinity : lo;
    ru[static_cast<std::size_t>(r - 1)] = hi > kNoBound ? kInfinity : hi;
  }

  // The coefficients by columns, and the signed objective.
  std::vector<int> start(static_cast<std::size_t>(nx + 1), 0), index;
  std::vector<double> value, cost(static_cast<std::size_t>(nx));
  for (int j = 1; j <= nx; ++j) {
    for (int r = 1; r <= m; ++r) {
      // Column j + 1, because the row's lower limit comes first.
      const double a = A.At(r, j + 1);
      if (a == 0.0) continue;
      index.push_back(r - 1);
      value.push_back(a);
    }
    // Column j's entries lie from start[j - 1] up to, not including, start[j], with row numbers
    // from 0. Coefficient rows (1, 0) and (2, 5) give index 0, 1, 1, value 1, 2, 5 and start 0, 2,
    // 3; an all-zero column repeats the previous start.
    start[static_cast<std::size_t>(j)] = static_cast<int>(index.size());
    // Maximising is done by minimising the negated objective. With C = (3, 2) and the optimum x =
    // (4, 0), the costs are (-3, -2), the solver's objective is -12, and multiplying by sign again
    // after the solve gives 12.
    cost[static_cast<std::size_t>(j - 1)] = sign * C.v[static_cast<std::size_t>(j - 1)];
  }
  // Set ahead of the solve; of the failure branches below, only the iteration limit sets a
  // different exit code itself.
  SetExitCode(ExitCode::kPerfectFitInAr1);
  std::vector<double> x(static_cast<std::size_t>(nx), 0.0), activity(static_cast<std::size_t>(m));
  double objective = 0.0;
  using numlib::LinearProgramStatus;
  const LinearProgramStatus status = numlib::SolveSparseLinearProgram(
      m, nx, start.data(), index.data(), value.data(), rl.data(), ru.data(), xl.data(), xu.data(),
      cost.data(), 0, x.data(), objective, m > 0 ? activity.data() : nullptr);
  switch (status) {
    case LinearProgramStatus::kOptimal:
      break;
    case LinearProgramStatus::kUnbounded:
      ReportProgramError(618);
      return;
    case LinearProgramStatus::kInfeasible:
      ReportProgramError(619);
      return;
    case LinearProgramStatus::kIterationLimit:
      SetExitCode(ExitCode::kOptimizerStopped);
      ReportProgramError(620);
      return;
    case LinearProgramStatus::kNumerical:
      ReportProgramError(621);
      return;
  }
  // This must precede the report and the stored scalar, which both use the objective in the user's
  // sign.
  objective *= sign;

  // The report.
  const std::string equals(53, '='), dashes(53, '-');
  WriteOutputLine(equals);
  WriteOutputLine("Linear Programming Solution by Simplex Method =======");
  WriteOutputFormat("(A,' function value =',F14.5,'      =======')",
                    {sign < 0.0 ? "Maximized" : "Minimized", objective});
  WriteOutputLine("(* indicates the constraint is binding)       =======");
  WriteOutputLine(equals);
  WriteOutputLine("Activity               Lower Limit      Uppper Limit ");
  WriteOutputLine("-----------------    ---------------  ---------------");
  for (int i = 1; i <= nx; ++i) {
    // The limits shown are the converted ones, so a bound beyond 1e10 in size prints as "none".
    const double xi = x[static_cast<std::size_t>(i - 1)];
    const double lo = xl[static_cast<std::size_t>(i - 1)], hi = xu[static_cast<std::size_t>(i - 1)];
    WriteOutputLine("X" + Number(i) + recio::FormatLine("(F14.5)", {xi}) + "    " + LimitText(lo) +
                    Mark(AtOrBelow(xi, lo)) + "  " + LimitText(hi) + Mark(AtOrAbove(xi, hi)));
  }
  WriteOutputLine(dashes);
  WriteOutputLine("Constraint             Lower Limit      Uppper Limit ");
  WriteOutputLine("-----------------    ---------------  ---------------");
  for (int r = 1; r <= m; ++r) {
    // The activity is the row's value at the solution; an equality row that is met gets a star at
    // both limits.
    const double ar = activity[static_cast<std::size_t>(r - 1)];
    const double lo = rl[static_cast<std::size_t>(r - 1)], hi = ru[static_cast<std::size_t>(r - 1)];
    WriteOutputLine("Row " + Number(r) + std::string(15, ' ') + LimitText(lo) +
                    Mark(AtOrBelow(ar, lo)) + "  " + LimitText(hi) + Mark(AtOrAbove(ar, hi)));
  }

  // The stored results: B the solution, VARB zero, LPWEIGHT the objective's weights.
  EstimationResult r;
  r.door = TableDoor::kNone;
  // The stored vectors count from 1 and entry 0 stays zero, hence the extra element; for NX = 3, b
  // has 4 entries and V has 10.
  r.b.assign(static_cast<std::size_t>(nx + 1), 0.0);
  for (int i = 1; i <= nx; ++i)
    r.b[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i - 1)];
  r.V.assign(static_cast<std::size_t>(nx * nx + 1), 0.0);
  r.stored.third.assign(static_cast<std::size_t>(nx + 1), 0.0);
  // The weights come from C and not from cost, so a maximisation stores them with their own signs.
  for (int i = 1; i <= nx; ++i)
    r.stored.third[static_cast<std::size_t>(i)] = C.v[static_cast<std::size_t>(i - 1)];
  r.stored.third_name = "LPWEIGHT";
  r.scalars = {{12, static_cast<double>(nx), "KLP"}, {13, objective, "LPFUNCTN"}};
  PublishEstimates(r);
}

// The error flag stays local, so callers learn nothing from it and must return by themselves. Here
// 383 to 393 take the message table and 618 to 622 the registry, while 617 bypasses this function
// because its text names the activity.
void ReportProgramError(int code) {
  int err = 0;
  if (code > 450)
    ReportRegisteredError(code, err);
  else
    ReportError(code, err);
}

}  // namespace tbk
