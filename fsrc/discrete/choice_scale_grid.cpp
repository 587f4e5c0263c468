// The grid of data scaling factors (see choice_scale_grid.h).
#include "fsrc/discrete/choice_scale_grid.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace tbk {

namespace {

// The ;SCALE request of the current command and the grid's current point.
ScaleGridRequestRecord ScaleGridRequest;

}  // namespace

// Returns the live record, not a copy, so a held reference shows the factor and active flag moving
// on as FitOverScaleGrid steps through the points.
const ScaleGridRequestRecord& ScaleGrid() {
  return ScaleGridRequest;
}

namespace {

// Positions outside the buffer read as '$', so the scans below need no bounds test of their own.
char Cmd(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : '$';
}

// Returns false so that a caller can set the message, set err and leave in one statement.
bool Fail(int& err, std::string_view text) {
  SetChoiceModelMessage(text);
  err = 55;
  return false;
}

// The names between from and the first of stop (exclusive), comma-separated.
bool ReadNames(int from, int stop, std::vector<std::string>& names) {
  // Position stop is read as a comma, so the last name is stored by the same branch as the others.
  // Blanks are dropped wherever they stand, and an empty item, as in "X,,Y", fails the whole list.
  names.clear();
  std::string item;
  for (int p = from; p <= stop; ++p) {
    const char c = p == stop ? ',' : Cmd(p);
    if (c == ',') {
      if (item.empty()) return false;
      names.push_back(item);
      item.clear();
    } else if (c != ' ') {
      item += c;
    }
  }
  return !names.empty();
}

// An absent ;SCALE returns true with requested still 0, so it is not an error. On failure some
// fields may already be filled, which is why ReadScaleGrid clears requested.
bool Read(const ChoiceSetTablesRecord& t, int& err) {
  ScaleGridRequestRecord& g = ScaleGridRequest;
  int key = 0, end = 0;
  FindSubcommand("SCAL", key, end);
  if (key == 0) return true;
  // (list ...)
  int open = key + 5;
  while (open < end && Cmd(open) == ' ') ++open;
  // close stays 0 unless a ")" is found within 400 characters of the "(" and before the
  // subcommand's end.
  int close = 0;
  if (Cmd(open) == '(')
    for (int p = open + 1; p <= open + 400 && p < end; ++p)
      if (Cmd(p) == ')') {
        close = p;
        break;
      }
  if (close == 0) return Fail(err, "Did not find closing paren in ;SCALE(list) spec");
  int list_end = close;
  // The variable names end at "[" when alternatives are listed and at ")" otherwise; list_end <
  // close later tells the two cases apart.
  for (int p = open + 1; p < close; ++p)
    if (Cmd(p) == '[') {
      list_end = p;
      break;
    }
  std::vector<std::string> names;
  if (!ReadNames(open + 1, list_end, names))
    return Fail(err, "The list of variables to be scaled has an error");
  if (static_cast<int>(names.size()) > kMaxScaledVariables)
    return Fail(err, "Only 40 or fewer variables may be scaled");
  g.variables.clear();
  for (const std::string& n : names) {
    // A name of more than 8 characters is not looked up; it becomes 0 and is refused like an
    // unknown one.
    const int v = n.size() <= 8 ? FindVariable(EngineName(n).upper()) : 0;
    if (v <= 1) return Fail(err, "The list of variables to be scaled has an error");
    if (v == ModelVariableList.entry[1])
      return Fail(err, "You are attempting to scale the LHS variable.");
    g.variables.push_back(v);
  }
  // Entry 0 is unused, so alternative numbers index the vector directly. All alternatives start as
  // scaled; a [choices] list first clears the flags and then sets those it names.
  g.alternative_flag.assign(static_cast<std::size_t>(t.nalt) + 1, 1);
  if (list_end < close) {
    int right = 0;
    for (int p = list_end + 1; p <= list_end + 80 && p < close; ++p)
      if (Cmd(p) == ']') {
        right = p;
        break;
      }
    if (right == 0) return Fail(err, "Did not find ] looking for [choices] for scaling.");
    std::vector<std::string> alts;
    if (!ReadNames(list_end + 1, right, alts))
      return Fail(err, "In scaling spec, [choices list] has an unknown name");
    std::fill(g.alternative_flag.begin(), g.alternative_flag.end(), 0);
    for (const std::string& n : alts) {
      int found = 0;
      for (int a = 1; a <= t.nalt && found == 0; ++a)
        if (n.size() <= 8 && t.name[At(a)] == EngineName(n).upper()) found = a;
      if (found == 0) return Fail(err, "In scaling spec, [choices list] has an unknown name");
      g.alternative_flag[static_cast<std::size_t>(found)] = 1;
    }
  }
  // =Lo,Hi,N[,N2]
  int eq = close + 1;
  while (eq < end && Cmd(eq) == ' ') ++eq;
  if (Cmd(eq) != '=') return Fail(err, "The list of values given for SCALE grid is bad");
  std::vector<double> values;
  std::string item;
  // The position end is read as a comma, which closes the last number in the same way as the
  // others.
  for (int p = eq + 1; p <= end; ++p) {
    const char c = p == end ? ',' : Cmd(p);
    if (c != ',') {
      if (c != ' ') item += c;
      continue;
    }
    char* stop = nullptr;
    const double v = std::strtod(item.c_str(), &stop);
    // strtod must consume the whole item, so "2x" is refused. The empty item needs its own test,
    // because strtod also stops at the terminator there.
    if (item.empty() || stop == nullptr || *stop != '\0')
      return Fail(err, "The list of values given for SCALE grid is bad");
    values.push_back(v);
    item.clear();
  }
  if (values.size() != 3 && values.size() != 4)
    return Fail(err, "Grid must = Lo,Hi,N or Lo,Hi,N,N2. Check spec.");
  // The condition is written as a negation so that a NaN, which strtod accepts, is refused too.
  if (!(values[0] > 0.0 && values[0] < values[1]))
    return Fail(err, "Grid must have Low > 0 and High > low. Check #s.");
  // The counts are rounded, so 4.6 becomes 5. At least 2 points are needed because the spacing
  // divides by the count less one; n2 = 0 stands for no refinement.
  const long n1 = std::lround(values[2]);
  const long n2 = values.size() == 4 ? std::lround(values[3]) : 0;
  if (n1 < 2 || n1 > kMaxGridPoints || (values.size() == 4 && (n2 < 2 || n2 > kMaxGridPoints)))
    return Fail(err, "Number of grid points must be 2,3,... up to 20.");
  g.lo = values[0];
  g.hi = values[1];
  g.first_points = static_cast<int>(n1);
  g.refine_points = static_cast<int>(n2);
  g.requested = 1;
  return true;
}

}  // namespace

// The whole record is reset first, so neither the request nor the fit count of an earlier command
// carries over.
void ReadScaleGrid(const ChoiceSetTablesRecord& tables, int& err) {
  ScaleGridRequestRecord& g = ScaleGridRequest;
  g = ScaleGridRequestRecord{};
  err = 0;
  if (!Read(tables, err)) g.requested = 0;
}

// Evenly spaced points with both ends included: Lo = 0.5, Hi = 2 and N = 4 give 0.5, 1, 1.5 and 2.
std::vector<double> FirstGridSweep() {
  const ScaleGridRequestRecord& g = ScaleGridRequest;
  std::vector<double> points;
  for (int k = 0; k < g.first_points; ++k)
    points.push_back(g.lo + k * (g.hi - g.lo) / (g.first_points - 1));
  return points;
}

// With the sweep 0.5, 1, 1.5, 2 and best = 1, three refinement points run from 0.5 to 1.5. A best
// point at either end has one neighbour only, so the interval starts or stops at that end.
std::vector<double> GridRefinement(const std::vector<double>& sweep, int best) {
  const ScaleGridRequestRecord& g = ScaleGridRequest;
  const int last = static_cast<int>(sweep.size()) - 1;
  const double a = best == 0 ? g.lo : sweep[static_cast<std::size_t>(best - 1)];
  const double b = best == last ? g.hi : sweep[static_cast<std::size_t>(best + 1)];
  std::vector<double> points;
  for (int k = 0; k < g.refine_points; ++k)
    points.push_back(a + k * (b - a) / (g.refine_points - 1));
  return points;
}

void ScaleGridRow(int a, double* row, const std::vector<int>& index_of) {
  const ScaleGridRequestRecord& g = ScaleGridRequest;
  // active is tested first because alternative_flag is empty when no ;SCALE was read.
  if (g.active == 0 || g.alternative_flag[static_cast<std::size_t>(a)] == 0) return;
  for (int v : g.variables) {
    const int i = index_of[static_cast<std::size_t>(v)];
    // A negative index marks a variable that has no place in this row.
    if (i < 0 || IsMissingValue(row[i])) continue;
    row[i] *= g.factor;
  }
}

bool FitOverScaleGrid(const GridPointFit& fit) {
  ScaleGridRequestRecord& g = ScaleGridRequest;
  g.fits = 0;
  double logl = 0.0;
  if (g.requested == 0) {
    g.active = 0;
    g.factor = 1.0;
    return fit(1.0, false, logl);
  }
  // The flag goes back to its earlier value on every way out, a failed fit included, so rows
  // assembled afterwards are not scaled.
  const RestoreOnExit active(g.active, 1);
  // best and best_logl are shared by both sweeps, so a refinement point replaces the first sweep's
  // winner only with a strictly higher log likelihood.
  double best = 1.0, best_logl = -1e20;
  auto sweep = [&](const std::vector<double>& points, int& best_index) {
    best_index = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
      // The factor must be set before the fit, since ScaleGridRow reads it from the record while
      // the rows are assembled.
      g.factor = points[i];
      ++g.fits;
      bool ok = false;
      {
        const RestoreOnExit quiet(OutputSwitches.OutputSuppressed, 1);
        ok = fit(points[i], true, logl);
      }
      if (!ok) return false;
      if (logl > best_logl) {
        best_logl = logl;
        best = points[i];
        best_index = static_cast<int>(i);
      }
    }
    return true;
  };
  const std::vector<double> first = FirstGridSweep();
  int best_index = -1;
  if (!sweep(first, best_index)) return false;
  if (g.refine_points > 0) {
    int refined = -1;
    if (!sweep(GridRefinement(first, best_index), refined)) return false;
  }
  // The record still holds the last point swept, so the best factor is put back before the final
  // fit. With N = 4 and N2 = 3, fits ends at 4 + 3 + 1 = 8.
  g.factor = best;
  ++g.fits;
  return fit(best, false, logl);
}

}  // namespace tbk
