// PARTIALS and SIMULATE, reports stage: the rows, the header, the quantiles, the
// difference-in-differences box, the plot and the summary.
#include "fsrc/userfunc/partial_effects_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/partial_effects_internal.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace partial_effects_internal;

namespace partial_effects_internal {

// Prints one result as label, value, standard error, t ratio and the two interval limits. The
// widths here must stay in step with the two column heading lines of WriteHeader and WriteSummary,
// since the rows are printed straight below them.
void WriteRow(std::string_view label, const Result& r) {
  WriteOutputFormat("(A14,F12.5,F11.5,F8.2,2F12.5)",
                    {std::string(label), r.value, r.se, r.t, r.lower, r.upper});
  // With adjust equal to 2 a second line splits the variance into its estimation part and its
  // random sampling part. The E format keeps very small variances readable where F12.5 would show
  // zero.
  if (St()->o.adjust == 2)
    WriteOutputFormat("(A25,1PE12.5,A19,1PE12.5,A1)",
                      {std::string("(Var. Decomp.: Estimation"), r.delta_var,
                       std::string("   Random sampling "), r.sampling_var, std::string(")")});
}

}  // namespace partial_effects_internal

namespace {

// Names how the standard errors were obtained, for the A14 field of the heading. Each text fills
// 14 columns: with 100 draws the first form gives "(K&R  100 pts)". The kr option is tested first,
// so it wins over any adjust setting.
std::string MethodLabel() {
  const Options& o = St()->o;
  if (o.kr) return recio::FormatLine("('(K&R ',I4,' pts)')", {o.draws});
  if (o.adjust != 0) return "Delta method|a";
  return "(Delta Method)";
}

}  // namespace

namespace partial_effects_internal {

// Prints the heading from the title down to the two column heading lines. The wording depends on
// three things: simulation or partial effects, means or averages, and the kind of the effect. It
// prints no result itself; the rows come from WriteRow.
void WriteHeader(const EffectItem& effect) {
  const Options& o = St()->o;
  const Model& m = St()->m;
  // A category index of zero or more marks an effect of a categorical variable. The variable to
  // name then comes from the category table instead of effect.x, and a negative index must not
  // reach that table.
  const bool categorical = effect.category >= 0;
  const int x = categorical ? St()->categories[Z(effect.category)].variable : effect.x;
  WriteOutputLine(kDashes69);
  WriteOutputFormat("(A16,' Analysis for ',A40)",
                    {std::string(o.simulate ? "Model Simulation" : "Partial Effects "), m.title});
  if (o.treatment != 0)
    WriteOutputLine(o.treatment == 2 ? "Analysis of Average Treatment Effects on the Treated (ATET)"
                                     : "Analysis of Average Treatment Effects (ATE)");
  // The treatment effect itself (the function of the treatment model) names no variable.
  const bool function_value = effect.kind == kEffectFunctionValue;
  if (!o.simulate) {
    // A category switch moves from one dummy to another, so two variables are named here and the
    // single "with respect to" line is left out.
    if (effect.kind == kEffectCategorySwitch) {
      WriteOutputFormat("('Effect is for switch between ',A8,' and ',A8,' = (1,0) to (0,1)')",
                        {VariableText(effect.x), VariableText(effect.x2)});
    } else if (!function_value) {
      WriteOutputFormat("('Effects on function with respect to ',A8)", {VariableText(x)});
    }
    WriteOutputLine(o.means ? "Results are computed at sample means of all variables"
                            : "Results are computed by average over sample observations");
  } else {
    WriteOutputLine(o.means ? "Simulations are computed at sample means of all variables"
                            : "Simulations are computed by average over sample observations");
    // The line about changes belongs to simulations only; a scenario has then been run and the
    // value is a difference, not a level.
    if (St()->changes)
      WriteOutputLine("Value reported is change in function after the scenario is run.");
  }
  if (o.weight > 1)
    WriteOutputFormat("('Average results (means, APE, Functions)',' are weighted by ',A8)",
                      {VariableText(o.weight)});
  // The method lines describe the derivative or the first difference for one plain variable.
  // Simulations, treatment functions, switches and categorical effects have no such single
  // variable and skip them.
  if (!o.simulate && !function_value && effect.kind != kEffectCategorySwitch && !categorical) {
    const bool binary = effect.kind == kEffectDiscreteChange;
    WriteOutputFormat("('Partial effects for ',A10,1X,A8,' computed by ',A16)",
                      {std::string(binary ? "binary var" : "continuous"), VariableText(effect.x),
                       std::string(binary ? "first difference" : "differentiation ")});
    // The arc form divides by the mean of the two function values, so neither end serves as the
    // base. With F = 0.6 at d=1 and 0.4 at d=0 it gives 0.2 / 0.5 = 0.4.
    if (binary && effect.measure == kEffectSemiElasticity) {
      WriteOutputLine("Arc elasticity is computed for effects of a dummy variable.");
      WriteOutputLine("[F(x|d=1)-F(x|d=0)] / {(1/2)[F(x|d=1)+F(x|d=0)]}");
    }
    if (!binary) {
      static constexpr std::string_view kNames[] = {"derivative", "elasticity", "log derivative",
                                                    "semielasticity"};
      static constexpr std::string_view kForms[] = {" = df(.)/dx", " = dlnf(.)/dlnx",
                                                    " = dlnf(.)/dx", " = df(.)/dlnx"};
      // The clamp keeps the index inside both four-entry tables: a measure of 7 would print as
      // entry 3 and a negative one as entry 0. The tables are read in parallel, so their order
      // must match.
      const int k = std::clamp(effect.measure, 0, 3);
      WriteOutputLine("Effect is computed as " + std::string(kNames[k]) + std::string(kForms[k]));
    }
  }
  if (St()->save_value > 0)
    WriteOutputFormat("(A7,' are saved as variable ',A8,'.',' Std.Errors as ',A8)",
                      {std::string(o.simulate ? "Results" : "Effects"),
                       VariableText(St()->save_value), VariableText(St()->save_se)});
  // The treatment model's effect is its function: no variable to differentiate by.
  const std::string head = o.simulate ? std::string("User Function")
                           : function_value
                               ? std::string(o.treatment == 2 ? "ATET         " : "ATE          ")
                               : recio::FormatLine("('df/d',A8,1X)", {VariableText(x)});
  // Every choice of head is 13 characters wide: "df/d" with an eight-column name and one blank
  // gives 4 + 8 + 1. A new text should be padded to the same width to keep the columns in place.
  WriteOutputFormat("(A13,6X,A8,'   Standard')",
                    {head, std::string(o.simulate ? "Function" : "Partial ")});
  WriteOutputFormat("(A14,5X,A6,6X,'Error     |t|  ',I2,'% Confidence Interval')",
                    {MethodLabel(), std::string(o.simulate ? " Value" : "Effect"), o.percent});
}

void WriteQuantiles(const Result& r) {
  static constexpr double kQ[] = {0.005, 0.01, 0.025, 0.05, 0.1,   0.25, 0.4,  0.5,
                                  0.6,   0.75, 0.9,   0.95, 0.975, 0.99, 0.995};
  static constexpr double kZ[] = {-2.576, -2.326, -1.96, -1.645, -1.282, -0.674, -0.253, 0.0,
                                  0.253,  0.674,  1.282, 1.645,  1.96,   2.326,  2.576};
  WriteOutputLine("Quantiles for Distribution of Simulated Function");
  WriteOutputLine("       Based on normal distribution");
  WriteOutputLine("    Variance estimated by delta method");
  WriteOutputLine("         Quantile   Function Value");
  // kQ and kZ are paired by position, and the bound 15 is the length of both; adding a quantile
  // means changing all three.
  for (int i = 0; i < 15; ++i) WriteOutputFormat("(F14.3,F20.5)", {kQ[i], r.value + kZ[i] * r.se});
}

void WriteDidBox() {
  // Entries 1 to 3 are read: post treatment, post controls and pre treatment. The fourth cell, pre
  // controls, is the base and has no dummy. With cell means 5, 3, 4 and 3 in that order the result
  // described is (5 - 3) - (4 - 3) = 1.
  const int* d = PartialsModelSetup.did_variables.base();
  WriteOutputLine("Simulation is computing difference in difference");
  WriteOutputLine("Specified settings for simulation");
  WriteOutputFormat("(A8,' = ',A4,' effect ',A9,' dummy')",
                    {VariableText(d[1]), std::string("post"), std::string("treatment")});
  WriteOutputFormat("(A8,' = ',A4,' effect ',A9,' dummy')",
                    {VariableText(d[2]), std::string("post"), std::string("controls ")});
  WriteOutputFormat("(A8,' = ',A4,' effect ',A9,' dummy')",
                    {VariableText(d[3]), std::string("pre "), std::string("treatment")});
  WriteOutputLine("Base category is pre-effect controls");
  WriteOutputLine("D-i-D result is");
  WriteOutputLine("{E[outcome|post treatment - E[outcome|post controls]} -");
  WriteOutputLine("{E[outcome|pre  treatment - E[outcome|pre  controls]}");
}

}  // namespace partial_effects_internal

namespace {

// The legend name of W's value iw: the label given for it, or W's name with the value (a
// whole value below 1000 as an integer, in the room the name leaves).
std::string WValueName(const EffectItem& effect, std::size_t iw) {
  // The label list may be shorter than the value list or hold empty entries; both cases fall
  // through to a name built from the value.
  if (iw < effect.w_labels.size() && !effect.w_labels[iw].empty()) return effect.w_labels[iw];
  const double v = effect.w_values[iw];
  const std::string name = VariableText(effect.w);
  // The range test comes before the cast, so the integer has at most three digits. The formats
  // trade name width for digits and total eight columns each: 6+1+1, 5+1+2 and 4+1+3.
  if (v >= 0.0 && v < 1000.0 && v == std::floor(v)) {
    const int i = static_cast<int>(v);
    if (i < 10) return recio::FormatLine("(A6,'=',I1)", {name, i});
    if (i < 100) return recio::FormatLine("(A5,'=',I2)", {name, i});
    return recio::FormatLine("(A4,'=',I3)", {name, i});
  }
  // Fractions, negatives and values from 1000 up come here. The total is again eight columns, so
  // 2.5 is shown as three columns of the name, the equals sign and " 2.5".
  return recio::FormatLine("(A3,'=',F4.1)", {name, v});
}

}  // namespace

namespace partial_effects_internal {

// ;Plot: the averages over the Z grid, one curve per W value, or with ;Plot(C one curve with
// its confidence limits. curves[iw] holds per Z point the Z value, the average and the limits.
// b: the command's plot texts.
void SendEffectsPlot(const EffectItem& effect, int nz, const std::vector<Vec>& curves,
                     const PlotRequestBlockRecord& b) {
  const Options& o = St()->o;
  // Beyond these tests, curves must hold at least one curve, because curves[0] is read without a
  // check.
  if (IsImputationRunActive() || OutputSwitches.OutputSuppressed == 1 || nz < 1) return;
  // Limits are drawn for a single curve only. With several W values the plot falls back to the
  // averages, even if limits were asked for.
  const bool limits = o.plot >= 2 && curves.size() == 1;
  std::vector<float> x, y;
  std::vector<std::vector<float>> series(limits ? 3 : curves.size());
  // Each Z point takes four consecutive elements, so point 2 has its Z value at 8, the average at
  // 9 and the limits at 10 and 11. The Z values come from the first curve alone, so all curves
  // must share one grid.
  for (int iz = 0; iz < nz; ++iz) x.push_back(static_cast<float>(curves[0][Z(4 * iz)]));
  for (std::size_t c = 0; c < series.size(); ++c)
    for (int iz = 0; iz < nz; ++iz) {
      // With the limits: the average, then the lower and the upper limit.
      const std::size_t column = limits ? c + 1 : 1;
      // With limits, the three series are three columns of the same curve; otherwise each series
      // is the average column of its own curve.
      const Vec& curve = curves[limits ? 0 : c];
      series[c].push_back(static_cast<float>(curve[Z(4 * iz) + column]));
    }
  std::vector<std::string> legend;
  if (limits) {
    legend = {
        o.simulate ? (o.means ? "Fn.Means" : "AvgFnctn") : (o.means ? "PE.Means" : "Avg.P.E."),
        "Lower CL", "Upper CL"};
  } else if (effect.w_values.empty()) {
    legend = {o.simulate ? "Function" : "PrtlEfct"};
  } else {
    // WValueName indexes w_values by curve, so there must be no more curves than W values.
    for (std::size_t iw = 0; iw < curves.size(); ++iw) legend.push_back(WValueName(effect, iw));
  }
  // values is laid out by column: the nz Z values, then nz points for each series. Five points
  // with limits give 5 + 3 * 5 = 20 numbers. y gathers the series without the Z values, so that
  // one vertical scale covers every curve and limit.
  std::vector<float> values(x);
  for (const std::vector<float>& v : series) {
    values.insert(values.end(), v.begin(), v.end());
    y.insert(y.end(), v.begin(), v.end());
  }

  // Elements 0 and 1 receive the horizontal range, 2 and 3 the vertical one. Both scalings must
  // run before the control vector is built, as it takes their interval counts.
  std::array<float, 4> range{};
  int widened = 0, x_intervals = 0, x_minor = 0, y_intervals = 0, y_minor = 0;
  std::vector<std::string> x_labels, y_labels;
  std::string x_scale, y_scale;
  ComputeAxisScale(x, widened, range[0], range[1], x_intervals, x_minor, x_labels, x_scale);
  ComputeAxisScale(y, widened, range[2], range[3], y_intervals, y_minor, y_labels, y_scale);
  std::vector<int> control =
      XYPlotControl(x_intervals, y_intervals, x_minor, y_minor, static_cast<int>(series.size()), 1);

  // The title and the vertical axis, unless the command gave its own.
  const int categorical_x =
      effect.category >= 0 ? St()->categories[Z(effect.category)].variable : effect.x;
  std::string title =
      o.simulate ? "Simulation of " + (St()->m.user_function ? std::string("User Defined Function")
                                                             : TrimmedText(St()->m.title))
                 : "Partial Effects of " + TrimmedText(VariableText(categorical_x));
  title += o.means ? " at Sample Means" : " Averaged Over Sample";
  if (curves.size() > 1) title += " (by " + TrimmedText(VariableText(effect.w)) + ")";
  // A title from the command replaces the whole text, including the means or averages suffix and
  // the "by" part.
  if (b.title_flag() != 0) title = b.text[kPlotTitle];
  std::string vertical =
      o.simulate
          ? (o.means ? "Function Value Simulated at Means" : "Average Simulated Function Value")
          : "Partial Effects With Respect To " + TrimmedText(VariableText(categorical_x));
  if (b.vaxis_flag() != 0) vertical = b.text[kPlotVerticalAxis];

  PlotWindowRequest request;
  (o.simulate ? request.window.simulation_plot : request.window.partial_effects_plot) = 1;
  SendPlotRequest(b, nz, values, range, control, VariableText(effect.z), x_scale,
                  PlotFields(x_labels), PlotField(o.simulate ? "Function" : "PrtlEfct"), y_scale,
                  PlotFields(y_labels), 1, title, b.subtitle_flag(), b.text[kPlotSubtitle],
                  PlotFields(legend), vertical, 1, {}, request);
}

// Prints the collected rows as one table, then stores the effects as the matrix PRTLFCTS and
// publishes effects and standard errors as a table entry.
void WriteSummary() {
  const Options& o = St()->o;
  const Model& m = St()->m;
  // Without rows nothing is printed, and neither the matrix nor the table entry is touched.
  if (St()->summary.empty()) return;
  WriteOutputLine(kDashes69);
  WriteOutputFormat("('Partial Effects for ',A40)", {m.title});
  WriteOutputLine(o.means ? "Partial Effects Computed at data Means"
                          : "Partial Effects Averaged Over Observations");
  WriteOutputLine("* ==> Partial Effect for a Binary Variable");
  WriteOutputFormat("(A13,6X,A8,'   Standard')",
                    {std::string("             "), std::string("Partial ")});
  WriteOutputFormat("(A14,5X,A6,6X,'Error     |t|  ',I2,'% Confidence Interval')",
                    {MethodLabel(), std::string("Effect"), o.percent});
  Vec effects, ses;
  // labels and codes start with a filler at position 0, so the rows count from 1. The first row
  // makes labels two long and gets code 1.
  std::vector<EngineName> labels(1);
  std::vector<int> codes(1, 0);
  for (const SummaryRow& row : St()->summary) {
    // Padding or cutting this copy to eight characters keeps the row labels aligned after the
    // marker; the uncut row.name goes into labels below.
    std::string name = row.name;
    name.resize(8, ' ');
    WriteRow(row.marker + name, row.r);
    effects.push_back(row.r.value);
    ses.push_back(row.r.se);
    labels.emplace_back(row.name);
    codes.push_back(static_cast<int>(labels.size()) - 1);
  }
  // A second pass puts the notes on the categorical rows below the finished table. The value at
  // position 0 of the category is printed as its base.
  for (const SummaryRow& row : St()->summary)
    if (row.category >= 0) {
      const Category& c = St()->categories[Z(row.category)];
      WriteOutputFormat(
          "('Effect is function with category variable = 1',' vs. base, ',A8,' =',I3)",
          {c.name, CategoryValue(c, 0)});
    }
  const int n = static_cast<int>(effects.size());
  int err = 0;
  StoreNamedMatrix(effects, EngineName("PRTLFCTS"), n, 1, err);
  // The summary is its own table: only the ;TABLE= entry, with standard errors.
  EstimationResult r = QuietPosting();
  StoredModelEntry& t = r.table_entry;
  t.label = "PartlFct";
  t.k = -n;
  // b and V have n + 1 elements with position 0 left at zero, matching labels and codes. Effects
  // 0.12 and 0.30 give b = {0, 0.12, 0.30}. V holds one standard error per row as it stands,
  // neither squared nor a full matrix.
  t.b.assign(Z(n + 1), 0.0);
  t.V.assign(Z(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    t.b[Z(i)] = effects[Z(i - 1)];
    t.V[Z(i)] = ses[Z(i - 1)];
  }
  // The moves empty labels and codes, so they come after the last use of both. t refers into r, so
  // the entry has to be complete before r is published.
  t.names = std::move(labels);
  t.codes = std::move(codes);
  PublishEstimates(r);
}

}  // namespace partial_effects_internal

}  // namespace tbk
