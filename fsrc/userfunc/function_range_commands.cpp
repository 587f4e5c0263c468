// SOLVE and FINTEGRATE (see function_range_commands.h).
#include "fsrc/userfunc/function_range_commands.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/random.h"
#include "fsrc/userfunc/function_plots.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "fsrc/userfunc/wald_functions.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

// Fewer ;Pts than this is refused with error 364, for curves, contour grids and Monte Carlo draws
// alike. The quadrature rules never read ;Pts, because their number of points comes from the rule
// record.
constexpr int kMinimumPoints = 11;
// More draws than this are cut down to the limit without a message, whereas a plotted curve above
// kPlotPointsLimit is refused.
constexpr int kMonteCarloLimit = 10000;
constexpr int kPlotPointsLimit = 10000;
constexpr int kBracketLimit = 10;
constexpr int kNewtonIterations = 10;
// Stands as the upper limit when the points come from a quadrature rule or from draws, which take
// no ;Limits.
constexpr double kOpenUpperLimit = 1.0e10;
constexpr int kContourPointsError = 1124;

// The ways FINTEGRATE takes its points.
enum PointRule : int { kGrid = 0, kLaguerre1, kLaguerre2, kHermite1, kHermite2, kMonteCarloDraws };

// The status that SetScalarByName hands back is dropped, so a failure to set OPT_EXIT goes
// unnoticed here.
void SetOptExit(double value) {
  int ignored = 0;
  SetScalarByName(EngineName("OPT_EXIT"), value, ignored);
}

// True when the subcommand is found. Callers that need its value also test position > 0 before
// they use the text.
bool Option(std::string_view key, int& position, std::string& value) {
  return FindUserFunctionSubcommand(key, position, value);
}
bool HasOption(std::string_view key) {
  int position = 0;
  std::string value;
  return Option(key, position, value);
}

// The wanted values of ;LIM= (error 365 when it gives another number of them or none).
bool ReadLimits(int wanted, DynamicTable<double>& values) {
  int position = 0;
  std::string text;
  int count = 0;
  // The status starts as a failure, so a command without ;LIM= ends in the same error 365 as one
  // with a wrong number of values.
  int status = -7;
  if (Option("LIM", position, text) && position > 0)
    ParseValueSpec(position, values, count, status);
  if (count != wanted || status != 0) {
    ReportError(365);
    return false;
  }
  return true;
}

// The start value of a parameter lies in [lo, hi] (error 366 when not).
bool StartWithin(double start, double lo, double hi) {
  // Because both comparisons must hold, a reversed pair is refused as well: with lo = 5 and hi = 1
  // no start value can pass.
  if (start < lo || start > hi) {
    ReportError(366);
    return false;
  }
  return true;
}

// The range of one evaluation loop.
struct Range {
  int parameter = 0;   // the label varied
  double start = 0.0;  // its start value
  int n = 0;
  // Only the grid rule takes its points from these. For the other rules lo is the start value and
  // PointOf ignores the running grid value.
  double lo = 0.0, hi = kOpenUpperLimit, h = 0.0;
  int rule = kGrid;
  std::vector<float> x, F;  // the plot buffer, single precision, 1-based
};

// The parameter vector of the command and the function value at it: the total over the
// current sample (weighted), or the single value when the function names no data.
struct FunctionAtParameters {
  // Indexed from 1 like the labels, so it holds ParameterCount + 1 elements. The evaluation loops
  // overwrite the varied parameter in place and leave the others at their start values.
  std::vector<double> b;
  // On failure F keeps its old value, so callers must test the result before they use it. Each
  // call walks the whole sample unless the function names no data, which makes the number of
  // points the main cost of these commands.
  bool Value(double& F) {
    double total = 0.0;
    int err = 0;
    if (CompiledUserFunctions.NoDataSwitch != 0) {
      EvaluateUserFunction(total, b.data(), err);
    } else {
      const ModelVariableListRecord& l = ModelVariableList;
      WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
        double f = 0.0;
        EvaluateUserFunction(f, b.data(), err);
        // A single observation that cannot be computed spoils the total, so the walk ends here and
        // err carries the failure out of the lambda.
        if (err != 0) return false;
        const int wv = l.weight_variable;
        // A weight variable of 1 or below, or one beyond the observation slots, means a weight of
        // 1. The scale multiplies the weight in either case.
        const double w =
            (wv > 1 && wv <= kObservationSlots ? CurrentObservation[At(wv)] : 1.0) * l.weight_scale;
        total += w * f;
        return true;
      });
    }
    // An overflow or NaN in the sum counts as not computable even when the evaluator reported no
    // error.
    if (err != 0 || !std::isfinite(total)) return false;
    F = total;
    return true;
  }
};

FunctionAtParameters StartParameters(const UserFunctionSetupRecord& s) {
  FunctionAtParameters p;
  const int K = CompiledUserFunctions.ParameterCount;
  p.b.assign(Z(K + 1), 0.0);
  for (int i = 1; i <= K; ++i) p.b[Z(i)] = s.start[At(i)];
  return p;
}

// ;Plot(label), ;Pts and ;Limits; s holds the start values. false after a reported error.
bool SetUpRange(Range& r, const UserFunctionSetupRecord& s, bool integration) {
  int position = 0;
  std::string text;
  // FINTEGRATE also names its variable of integration as ;Vary(label), the command dialog's
  // form of ;Plot(label).
  const bool vary =
      integration && !HasOption("PLO") && FindUserFunctionSubcommandText("VARY(", text);
  // ;Plot wins when both forms are given, since vary is set only without it. In that case the
  // search for VARY( has already filled text.
  if (!vary && !Option("PLO", position, text)) {
    ReportError(367);
    return false;
  }
  // The parentheses are needed below, so text is replaced by the subcommand's own text, from which
  // the label is cut.
  if (!vary) FindUserFunctionSubcommandText("PLO", text);
  const std::size_t open = text.find('(');
  const std::size_t close = text.find(')', open == std::string::npos ? 0 : open);
  std::string name;
  if (open != std::string::npos && close != std::string::npos)
    name = text.substr(open + 1, close - open - 1);
  // An empty name matches nothing, so missing parentheses lead to error 576 below. Should two
  // labels be equal, the last one is taken.
  for (int i = 1; i <= CompiledUserFunctions.ParameterCount && !name.empty(); ++i)
    if (CompiledUserFunctions.ParameterLabels[At(i)] == EngineName(name)) r.parameter = i;
  if (r.parameter == 0) {
    ReportErrorText(576, "The variable in Plot(label) does not appear among ;Labels.");
    return false;
  }
  if (integration) {
    // These tests are not exclusive and the later one wins: with both ;GL1 and ;SIM the points are
    // Monte Carlo draws.
    if (HasOption("GL1")) r.rule = kLaguerre1;
    if (HasOption("GL2")) r.rule = kLaguerre2;
    // ;Hf1 and ;Hf2 are the command dialog's names of the Hermite rules.
    if (HasOption("HR1") || HasOption("HF1")) r.rule = kHermite1;
    if (HasOption("HR2") || HasOption("HF2")) r.rule = kHermite2;
    if (HasOption("SIM")) r.rule = kMonteCarloDraws;
  }
  const QuadratureRuleRecord& q = CurrentQuadratureRule;
  if (r.rule == kLaguerre1 || r.rule == kLaguerre2) {
    r.n = q.laguerre_count;
  } else if (r.rule == kHermite1 || r.rule == kHermite2) {
    // The record holds one node for each pair of points -node and +node, so a half count of 10
    // gives 20 points.
    r.n = 2 * q.hermite_half_count;
  } else {
    int pts = 0;
    if (Option("PTS", position, text) && position > 0) {
      // A character that is no digit turns the count negative, and a later digit cannot bring it
      // back: "1x9" goes 1, -1, then 10 * -1 + 9 = -1. The size test before the multiplication
      // keeps the count below 100000000, so it cannot overflow upwards.
      for (char ch : text)
        pts = ch >= '0' && ch <= '9' && pts < 10000000 ? 10 * pts + (ch - '0') : -1;
    }
    if (pts < kMinimumPoints) {
      ReportError(364);
      return false;
    }
    // A plotted curve holds at most kPlotPointsLimit points.
    if (!integration && pts > kPlotPointsLimit) {
      ReportErrorText(kContourPointsError, "FPLOT: ;PTS = number of points may not exceed 10000.");
      return false;
    }
    r.n = r.rule == kMonteCarloDraws ? std::min(pts, kMonteCarloLimit) : pts;
  }
  r.start = s.start[At(r.parameter)];
  r.lo = r.start;
  r.hi = kOpenUpperLimit;
  if (r.rule == kGrid) {
    DynamicTable<double> values(4, 0.0);
    if (!ReadLimits(2, values) || !StartWithin(r.start, values[1], values[2])) return false;
    r.lo = values[1];
    r.hi = values[2];
  }
  // n points have n - 1 gaps: 11 points over [0, 1] give a step of 0.1, and both limits are points
  // of the grid.
  r.h = (r.hi - r.lo) / (r.n - 1);
  return true;
}

// The point i of the loop.
double PointOf(const Range& r, int i, double grid_value) {
  const QuadratureRuleRecord& q = CurrentQuadratureRule;
  switch (r.rule) {
    case kLaguerre1:
    case kLaguerre2:
      return q.laguerre_nodes[At(i)];
    case kHermite1:
    case kHermite2: {
      // Points 1 and 2 are -node and +node of the first pair, 3 and 4 those of the second: i = 3
      // gives (3 + 1) / 2 = 2 and the negative sign. The weights are looked up by the same index
      // in RunFunctionIntegration, so the two must change together.
      const double node = q.hermite_nodes[At((i + 1) / 2)];
      return i % 2 == 1 ? -node : node;
    }
    case kMonteCarloDraws: {
      double z = 0.0;
      // Each call makes a new draw, so a point must be asked for once and then kept.
      // EvaluateOverRange stores it in the buffer.
      DrawRandom(z, 2);
      return z;
    }
    default:
      return grid_value;
  }
}

// The function at the start values, then at the n points of the range into the plot buffer.
// false (OPT_EXIT 4) when it cannot be computed.
bool EvaluateOverRange(Range& r, FunctionAtParameters& p) {
  double F = 0.0;
  // This value is only a check that the function can be computed at the start values; the loop
  // below overwrites it.
  if (!p.Value(F)) {
    SetOptExit(4.0);
    return false;
  }
  r.x.assign(Z(r.n + 1), 0.0F);
  r.F.assign(Z(r.n + 1), 0.0F);
  double grid = r.lo;
  for (int i = 1; i <= r.n; ++i) {
    const double x = PointOf(r, i, grid);
    p.b[Z(r.parameter)] = x;
    if (!p.Value(F)) {
      SetOptExit(4.0);
      return false;
    }
    r.x[Z(i)] = static_cast<float>(x);
    r.F[Z(i)] = static_cast<float>(F);
    grid += r.h;
  }
  // Puts the start value back, so that the vector again describes the command's own parameters.
  p.b[Z(r.parameter)] = r.start;
  return true;
}

// ;Res=name and ;Keep=name: the points and the function values in rows 1..n.
void KeepPoints(const Range& r) {
  const struct {
    const char* key;
    const std::vector<float>* values;
  } targets[] = {{"RES", &r.x}, {"KEE", &r.F}};
  for (const auto& t : targets) {
    int position = 0;
    std::string name;
    // A name of more than 8 characters is passed over without a message, and the other target is
    // still tried.
    if (!Option(t.key, position, name) || position == 0 || name.empty() || name.size() > 8)
      continue;
    const int v = PrepareResultVariable(EngineName(name));
    // A variable that cannot be prepared ends the whole routine: if ;Res fails, ;Keep is not
    // tried.
    if (v == 0) return;
    // The variable number counts from 1 and the column of the data cell from 0, hence v - 1.
    for (int i = 1; i <= r.n; ++i) StoreDataCell(i, v - 1, (*t.values)[Z(i)]);
  }
}

// The curve of the plot buffer against the varied parameter.
void PlotRange(const Range& r, PlotRequestBlockRecord& texts) {
  const std::string label(CompiledUserFunctions.ParameterLabels[At(r.parameter)].str());
  // Element 0 of the 1-based buffers is no point, so both spans start one element later.
  PlotUserFunction(label, std::span<const float>(r.x).subspan(1),
                   std::span<const float>(r.F).subspan(1), texts);
}

// CPLOT's grid: the two parameters, n points on each, their lower limits and steps.
struct Grid {
  std::array<int, 2> parameter{};
  int n = 0;
  std::array<double, 2> lo{}, h{};
};

// CPLOT's ;Plot(label1,label2): the parameters named in the parentheses.
bool ReadContourLabels(Grid& g) {
  std::string text;
  if (!FindUserFunctionSubcommandText("PLO", text)) {
    ReportError(367);
    return false;
  }
  const std::size_t open = text.find('(');
  const std::size_t close = text.find(')', open == std::string::npos ? 0 : open);
  std::string list;
  if (open != std::string::npos && close != std::string::npos)
    list = text.substr(open + 1, close - open - 1);
  std::vector<int> named;
  std::size_t from = 0;
  while (from < list.size()) {
    // Without a further comma, find gives npos and the minimum makes it the end of the list. For
    // "a,b" the names end at 1 and 3, and from then becomes 4, which ends the loop. A trailing
    // comma adds no name.
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const EngineName name(list.substr(from, comma - from));
    int found = 0;
    for (int i = 1; i <= CompiledUserFunctions.ParameterCount; ++i)
      if (CompiledUserFunctions.ParameterLabels[At(i)] == name) found = i;
    if (found == 0) {
      ReportErrorText(576, "The variable in Plot(label) does not appear among ;Labels.");
      return false;
    }
    named.push_back(found);
    from = comma + 1;
  }
  // Labels are looked up before they are counted, so an unknown name is reported ahead of a wrong
  // number of names. Empty or missing parentheses end here.
  if (named.size() != 2) {
    ReportErrorText(576, "CPLOT needs 2 labels in Plot(label1,label2) spec.");
    return false;
  }
  g.parameter = {named[0], named[1]};
  return true;
}

// CPLOT's ;Pts (11 to 300: a row of the grid holds 300 values) and ;Limits=lo,hi,lo2,hi2.
bool SetUpGrid(Grid& g, const UserFunctionSetupRecord& s) {
  if (!ReadContourLabels(g)) return false;
  int position = 0;
  std::string text;
  int pts = 0;
  if (Option("PTS", position, text) && position > 0)
    for (char ch : text)
      pts = ch >= '0' && ch <= '9' && pts < 10000000 ? 10 * pts + (ch - '0') : -1;
  if (pts < kMinimumPoints) {
    ReportError(364);
    return false;
  }
  if (pts > kContourGridLimit) {
    ReportErrorText(kContourPointsError, "CPLOT: ;PTS = number of points may not exceed 300.");
    return false;
  }
  g.n = pts;
  DynamicTable<double> values(4, 0.0);
  if (!ReadLimits(4, values)) return false;
  // The limits come in pairs in the order of the labels: values 1 and 2 belong to the first
  // parameter, 3 and 4 to the second. Each start value must lie within its own pair.
  for (std::size_t k = 0; k < 2; ++k) {
    const double lo = values[2 * static_cast<int>(k) + 1], hi = values[2 * static_cast<int>(k) + 2];
    if (!StartWithin(s.start[At(g.parameter[k])], lo, hi)) return false;
    g.lo[k] = lo;
    g.h[k] = (hi - lo) / (g.n - 1);
  }
  return true;
}

// CPLOT: the function over the grid, then its contour plot.
void RunContourPlot(const UserFunctionSetupRecord& s, PlotRequestBlockRecord& texts) {
  Grid g;
  if (!SetUpGrid(g, s)) return;
  int position = 0;
  std::string ignored;
  // The grid has two parameters and n * n values, so CPLOT stops at either keyword before any
  // evaluation.
  for (const char* key : {"KEE", "RES"})
    if (Option(key, position, ignored)) {
      ReportFormNotAvailable(std::string("CPLOT;") + (key[0] == 'K' ? "Keep" : "Res"));
      return;
    }
  FunctionAtParameters p = StartParameters(s);
  double F = 0.0;
  if (!p.Value(F)) {
    SetOptExit(4.0);
    return;
  }
  const auto n = static_cast<std::size_t>(g.n);
  std::vector<double> grid(n * n);
  const int a = g.parameter[0], b = g.parameter[1];
  // The second parameter varies fastest, which is the cell order PlotFunctionContour expects. Each
  // point is computed from the lower limit rather than by adding steps, so rounding does not build
  // up. With 300 points a side this is 90000 evaluations of the function.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      p.b[Z(a)] = g.lo[0] + static_cast<double>(i) * g.h[0];
      p.b[Z(b)] = g.lo[1] + static_cast<double>(j) * g.h[1];
      if (!p.Value(grid[i * n + j])) {
        SetOptExit(4.0);
        return;
      }
    }
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  PlotFunctionContour(g.lo[0], g.h[0], g.lo[1], g.h[1], g.n, grid, c.ParameterLabels[At(a)].str(),
                      c.ParameterLabels[At(b)].str(), texts);
}

}  // namespace

void RunFunctionPlot(const UserFunctionSetupRecord& s, bool contour,
                     PlotRequestBlockRecord& texts) {
  if (contour) {
    RunContourPlot(s, texts);
    return;
  }
  Range r;
  // The pen is read before the evaluation, so a faulty ;Pen ends the command before any point is
  // computed.
  if (!SetUpRange(r, s, false) || !ReadFunctionPlotPen()) return;
  FunctionAtParameters p = StartParameters(s);
  if (!EvaluateOverRange(r, p)) return;
  KeepPoints(r);
  PlotRange(r, texts);
}

void RunSolveCommand(const UserFunctionSetupRecord& s, PlotRequestBlockRecord& texts) {
  Range r;
  if (!SetUpRange(r, s, false)) return;
  FunctionAtParameters p = StartParameters(s);
  double F0 = 0.0;
  // The value itself is not used; the test stops the command before any output when the function
  // fails at the start values.
  if (!p.Value(F0)) {
    SetOptExit(4.0);
    return;
  }
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const std::string label(c.ParameterLabels[At(r.parameter)].padded());
  const int j = r.parameter;
  // Newton iterations from the start value; only displayed.
  if (!IsImputationRunActive()) {
    double x = p.b[Z(j)];
    WriteOutputLine("");
    WriteOutputFormat("('Newton iterations to search for any root near',F12.6)", {x});
    for (int k = 1; k <= kNewtonIterations; ++k) {
      // The difference step follows the size of x, with a floor for values near zero: x = 2 gives
      // 0.00002, and any |x| below 0.01 gives 0.0000001.
      const double d = std::max(std::fabs(x) * 0.00001, 0.0000001);
      double f = 0.0, fu = 0.0, fd = 0.0;
      p.b[Z(j)] = x;
      bool ok = p.Value(f);
      p.b[Z(j)] = x + d;
      // After a failure the remaining evaluations are skipped. The parameter is put back before ok
      // is tested, so each way out of the loop leaves the start value in place.
      ok = ok && p.Value(fu);
      p.b[Z(j)] = x - d;
      ok = ok && p.Value(fd);
      p.b[Z(j)] = r.start;
      if (!ok) {
        WriteOutputFormat("('Newton iterations, Function not computable at ',A8,'=',F10.6)",
                          {label, x});
        break;
      }
      if (k == 1) {
        WriteOutputFormat("('Iteration  ',A8,'  Function   Newton Step')", {label});
        // Values of opposite sign on the two sides of x, or a zero at one of them, mean that the
        // start already sits on a root. Later iterates end by the size of their step instead.
        if (fu * fd <= 0.0) {
          WriteOutputLine("Starting value is a root of the function.");
          break;
        }
      }
      const double D = (fu - fd) / (2.0 * d);
      // Checked before the division below, which a flat function would turn into a huge or
      // infinite step.
      if (std::fabs(D) <= 0.0000001) {
        WriteOutputFormat("('Newton iterations. Derivative=0 at ',A8,'=',F10.6,'. Must exit')",
                          {label, x});
        break;
      }
      // The Newton step: for F = x * x - 2 at x = 2, f = 2 and D = 4 give a step of -0.5, so the
      // next x is 1.5. The row is printed before the convergence test, so the last small step is
      // shown but not added.
      const double step = -f / D;
      WriteOutputFormat("(I5,F12.6,F12.6,F14.6)", {k, x, f, step});
      if (std::fabs(step) <= 0.000001) break;
      x += step;
    }
  }
  // F with parameter j at x, as a float; false (OPT_EXIT 4) when it cannot be computed.
  auto value_at = [&](double x, float& f) {
    double F = 0.0;
    p.b[Z(j)] = x;
    if (!p.Value(F)) {
      SetOptExit(4.0);
      return false;
    }
    f = static_cast<float>(F);
    return true;
  };
  // The scan of the range.
  std::vector<double> left, right;
  {
    double x = r.lo;
    float previous = 0.0F;
    r.x.assign(Z(r.n + 1), 0.0F);
    r.F.assign(Z(r.n + 1), 0.0F);
    for (int i = 1; i <= r.n; ++i) {
      float f = 0.0F;
      if (!value_at(x, f)) return;
      // Values of opposite sign at neighbouring points bracket a root between x - h and x. After
      // ten brackets further sign changes are not recorded, but the scan goes on because the
      // buffer must be filled for ;Keep and the plot.
      if (i > 1 && f * previous < 0.0F && static_cast<int>(left.size()) < kBracketLimit) {
        left.push_back(x - r.h);
        right.push_back(x);
      }
      r.x[Z(i)] = static_cast<float>(x);
      r.F[Z(i)] = f;
      previous = f;
      x += r.h;
    }
  }
  // The finer scan of each bracket: the root is the midpoint of the first sign change.
  std::vector<double> root(left.size(), 0.0), at_root(left.size(), 0.0);
  for (std::size_t m = 0; m < left.size(); ++m) {
    // Each bracket is cut into as many steps as the whole range. With 11 points over [0, 10] the
    // first step is 1 and hb is 0.1; a sign change seen at x = 3.5 gives the root 3.45, at most
    // about 0.05 off.
    const double hb = (right[m] - left[m]) / (r.n - 1);
    double x = left[m];
    float previous = 0.0F;
    // The midpoint of the bracket stands as the root when the finer points show no change of sign.
    root[m] = 0.5 * (left[m] + right[m]);
    for (int i = 1; i <= r.n; ++i) {
      float f = 0.0F;
      if (!value_at(x, f)) return;
      if (i > 1 && f * previous < 0.0F) {
        root[m] = x - 0.5 * hb;
        break;
      }
      previous = f;
      x += hb;
    }
    double F = 0.0;
    p.b[Z(j)] = root[m];
    if (p.Value(F)) at_root[m] = static_cast<float>(F);
  }
  p.b[Z(j)] = r.start;
  WriteOutputLine("");
  WriteOutputFormat("('Found',I3,' roots in the range ',A8,'=',F10.4,' to ',F10.4)",
                    {static_cast<int>(left.size()), label, r.lo, r.hi});
  WriteOutputLine("|---Interval Limits---|    Root=Midpoint      F(root)");
  for (std::size_t m = 0; m < left.size(); ++m)
    WriteOutputFormat("(F10.5,F13.5,F15.5,F17.8)", {left[m], right[m], root[m], at_root[m]});
  // The buffer still holds the points of the first scan, as the finer scans do not write to it.
  // These are the values kept and plotted.
  KeepPoints(r);
  // The pre-scan marks SOLVE's ;Plot: the function is drawn over the range.
  if (NonlinearModelType == 1 && ReadFunctionPlotPen()) PlotRange(r, texts);
}

void RunFunctionIntegration(const UserFunctionSetupRecord& s) {
  Range r;
  if (!SetUpRange(r, s, true)) return;
  FunctionAtParameters p = StartParameters(s);
  if (!EvaluateOverRange(r, p)) return;
  const QuadratureRuleRecord& q = CurrentQuadratureRule;
  double value = 0.0;
  switch (r.rule) {
    case kGrid: {
      double inner = 0.0;
      // The trapezoid rule counts inner points fully and the two ends by half. For F = x at 11
      // points over [0, 1] the inner sum is 4.5, so the value is 0.1 * 1 / 2 + 0.1 * 4.5 = 0.5.
      for (int i = 2; i < r.n; ++i) inner += r.F[Z(i)];
      value = r.h * (r.F[1] + r.F[Z(r.n)]) / 2.0 + r.h * inner;
      break;
    }
    case kMonteCarloDraws:
      // The mean of F over the draws, so the density of the draws acts as the weight in the
      // integral; F is not divided by it.
      for (int i = 1; i <= r.n; ++i) value += r.F[Z(i)];
      value /= r.n;
      break;
    default:
      for (int i = 1; i <= r.n; ++i) {
        const bool laguerre = r.rule == kLaguerre1 || r.rule == kLaguerre2;
        const double w = laguerre ? q.laguerre_weights[At(i)] : q.hermite_weights[At((i + 1) / 2)];
        const double x = r.x[Z(i)];
        double g = 1.0;
        // Gauss-Laguerre weights carry the factor exp(-x) and Gauss-Hermite weights exp(-x * x).
        // The second form of each rule multiplies it away and integrates F itself, while the first
        // integrates F times that factor.
        if (r.rule == kLaguerre2) g = std::exp(x);
        if (r.rule == kHermite2) g = std::exp(x * x);
        value += w * g * r.F[Z(i)];
      }
      break;
  }
  KeepPoints(r);
  DrawBoxFrame(0, 53);
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  row("Function integration:");
  if (r.rule == kGrid) {
    // Limits are printed for the grid alone, since lo and hi have no meaning for the other rules.
    row(recio::FormatLine("('Grid is',I5,' points in [',F10.3,' to ',F10.3,']')",
                          {r.n, r.lo, r.hi}));
  } else if (r.rule == kMonteCarloDraws) {
    row(recio::FormatLine("('Monte Carlo integral with',I5,' draws')", {r.n}));
  } else {
    const bool laguerre = r.rule == kLaguerre1 || r.rule == kLaguerre2;
    row(recio::FormatLine("(A8,1X,'quadrature;',I3,' pts from ',A4,' to +inf')",
                          {laguerre ? "Laguerre" : "Hermite ", r.n, laguerre ? "   0" : "-inf"}));
  }
  row(recio::FormatLine("('Value of the integral is',F16.5)", {value}));
  CloseBoxedTable();
  WriteResultsHeader(1);
  FlushPageBuffer();
  // Slot 12 of the scalar table gets its name here and its value in the next call, so both must
  // use the same number.
  ScalarTable.name[At(12)] = EngineName("INTEGRAL");
  SetResultScalar(12, value);
}

}  // namespace tbk
