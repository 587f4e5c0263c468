// The scenario simulation of a choice model and the simulation with previous estimates (see
// choice_post_estimation.h).
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_post_estimation.h"
#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Turns a choice model's parameters into predicted shares under changed attributes.
// RunChoicePostEstimation and RunChoiceSimulationMode meet in ReportAndSimulate, which leads to
// SimulateChoiceScenarios and RunScenarios; there Shares makes one pass through the data for the
// base and another for each scenario or plot step. Share vectors are indexed by alternative number
// from 1, with slot 0 unused. Errors travel in err, with the text stored here, and callers stop on
// a nonzero value. The merge begun by StartChoiceMerge stays on across these passes until
// SimulateChoiceScenarios ends it.
int Fail(int& err, int n, std::string_view text) {
  SetChoiceModelMessage(text);
  err = n;
  return n;
}

// The alternatives of ;Simulation=list (all without a list). err: 0 or 37.
std::vector<int> SimulatedChoiceSet(const ChoiceSetTablesRecord& t, int& err) {
  const int n = t.nalt;
  std::vector<int> in(Z(n) + 1, 1);
  in[0] = 0;
  // The result holds 1 for a simulated alternative and 0 for the others, with slot 0 always 0.
  // Without a list it keeps the ones it was filled with; with a list it is cleared first and the
  // named alternatives are switched on.
  const int position = SubcommandValuePosition("SIM");
  if (position <= 0) return in;
  std::fill(in.begin(), in.end(), 0);
  int from = position;
  for (int p = position;; ++p) {
    const char c = CommandBuffer[p];
    // The end of the list is handled like a comma, so the last name is looked up before the loop
    // stops.
    const bool end = c == ';' || c == '$' || c == '\0' || p >= kCommandBufferLength;
    if (!end && c != ',') continue;
    // Blanks are removed anywhere in the name, not just at its ends. An empty item, as in
    // "car,,bus", finds no alternative and gives error 37; a name given twice sets the same flag
    // again.
    std::string name(CommandBuffer.View(from, p - 1));
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    int found = 0;
    for (int a = 1; a <= n && !name.empty() && name.size() <= 8; ++a)
      if (t.name[At(a)].upper() == EngineName(name).upper()) found = a;
    if (found == 0) {
      Fail(err, 37, "Choice in ;Simulation=list is not in model");
      return in;
    }
    in[Z(found)] = 1;
    from = p + 1;
    if (end) break;
  }
  return in;
}

// The tests run from general to special and a later one overwrites an earlier one, so their order
// is the precedence: a model with both latent_class_count and latent_class_rp set is titled by the
// latter. Random parameters do not count when mnp is set.
std::string ModelLine(const ChoiceModelSwitchesRecord& form, int branches) {
  const ChoiceModelSwitchesRecord& c = form;
  const bool rp = c.random_parameter_count > 0 && c.mnp == 0;
  std::string model = "FIML: Nested Multinomial Logit Model";
  if (branches == 1 && c.hev == 0 && !rp && c.covariance_heterogeneity == 0 && c.mnp == 0)
    model = "Discrete Choice (One Level) Model";
  if (c.hev == 1) model = "Heteroskedastic Extreme Value Model";
  if (rp) model = "Random Parameters Logit Model";
  if (c.covariance_heterogeneity != 0) model = "Covariance Heterogeneity Model";
  if (c.mnp != 0) model = "Multinomial Probit Model";
  if (c.latent_class_count != 0) model = "Latent Class Multinomial Logit Model";
  if (c.gnl == 1) model = "Generalized Nested Logit Model";
  if (c.latent_class_rp != 0) model = "Latent Class Random Parameters Logit";
  if (c.nlrp != 0) model = "Nonlinear Utility Functions Mixed Logit";
  std::string line = "|Model: " + model;
  // Pads the text to 55 characters so that the closing bar falls in column 56, in line with the
  // box.
  line.resize(55, ' ');
  return line + "|";
}

// Runs before StartChoiceMerge, so it asks whether the merge was requested and not whether it is
// on. The number shown is all the situations of the sample, not the usable ones counted later.
void Banner(const ChoiceModelSwitchesRecord& form, int branches) {
  const std::string rule = "+------------------------------------------------------+";
  WriteOutputLine("");
  WriteOutputLine(rule);
  WriteOutputLine("|Simulations of Probability Model                      |");
  WriteOutputLine(ModelLine(form, branches));
  WriteOutputLine("|Simulated choice set may be a subset of the choices.  |");
  WriteOutputLine("|Number of individuals is the probability times the    |");
  WriteOutputLine("|number of observations in the simulated sample.       |");
  WriteOutputLine("|Column totals may be affected by rounding error.      |");
  WriteOutputLine(recio::FormatLine("('|The model used was simulated with ',I6,' observations.|')",
                                    {ChoiceDataVariables().situations}));
  if (ChoiceMergeRequested())
    WriteOutputLine("|RP and SP data are merged for this set of simulations.| ");
  WriteOutputLine(rule);
}

void SpecificationTable(const ChoiceSetTablesRecord& t, const ChoiceScenario& s, int number) {
  const std::string rule(73, '-');
  WriteOutputLine(rule);
  WriteOutputLine(recio::FormatLine("('Specification of scenario',I2,' is:')", {number}));
  WriteOutputLine("Attribute  Alternatives affected            Change type             Value");
  WriteOutputLine("---------  -------------------------------  ------------------- ---------");
  for (const ScenarioSpecification& spec : s.specs) {
    EngineName name;
    GetVariableName(spec.attribute, name);
    std::string alternatives;
    // At most three names are listed. With 8-character names they take 3 * 9 = 27 places, which
    // leaves room for "more" within the 32 of the column.
    for (std::size_t i = 0; i < spec.alternatives.size() && i < 3; ++i)
      alternatives += std::string(t.name[At(spec.alternatives[i])].padded()) + " ";
    if (spec.alternatives.size() > 3) alternatives += "more";
    alternatives.resize(32, ' ');
    std::string change = ScenarioChangeText(spec);
    change.resize(19, ' ');
    WriteOutputLine(std::string(name.padded()) + "   " + alternatives + " " + change + " " +
                    recio::FormatLine("(F9.3)", {spec.value}));
  }
  WriteOutputLine(rule);
}

// The table of base shares B against scenario shares S over the simulated set.
void ShareTable(const ChoiceSetTablesRecord& t, const std::vector<double>& B,
                const std::vector<double>& S, const std::vector<int>& in, int N) {
  const std::string rule = "+----------+--------------+--------------+------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("|Choice    |     Base     |   Scenario   | Scenario - Base  |");
  WriteOutputLine("|          |%Share Number |%Share Number |ChgShare ChgNumber|");
  WriteOutputLine(rule);
  double sb = 0.0, ss = 0.0;
  // Shares are rescaled to sum to 100 over the simulated set: base shares of 0.2 and 0.3 are shown
  // as 40 and 60 percent. The sums are therefore needed before the first row is printed.
  for (std::size_t a = 1; a < in.size(); ++a)
    if (in[a] != 0) {
      sb += B[a];
      ss += S[a];
    }
  double tb = 0.0, ts = 0.0, td = 0.0;
  int nb_total = 0, ns_total = 0, nd_total = 0;
  const char* row = "('|',A8,2X,'|',F7.3,I6,' |',F7.3,I6,' |',F7.3,'%',I9,' |')";
  for (std::size_t a = 1; a < in.size(); ++a) {
    if (in[a] == 0) continue;
    const double pb = sb > 0.0 ? 100.0 * B[a] / sb : 0.0;
    const double ps = ss > 0.0 ? 100.0 * S[a] / ss : 0.0;
    // Adding 0.5 before the cut rounds to the nearest whole number. The totals add these rounded
    // counts and can differ from N: three equal shares of 10 observations give 3 + 3 + 3 = 9.
    const int nb = static_cast<int>(pb * N * 0.01 + 0.5);
    const int ns = static_cast<int>(ps * N * 0.01 + 0.5);
    tb += pb;
    ts += ps;
    td += ps - pb;
    nb_total += nb;
    ns_total += ns;
    // The change is the difference of the two rounded counts, so it agrees with the numbers
    // printed in its row.
    nd_total += ns - nb;
    WriteOutputLine(recio::FormatLine(row, {std::string(t.name[At(static_cast<int>(a))].padded()),
                                            pb, nb, ps, ns, ps - pb, ns - nb}));
  }
  WriteOutputLine(
      recio::FormatLine(row, {std::string("Total   "), tb, nb_total, ts, ns_total, td, nd_total}));
  WriteOutputLine(rule);
  WriteOutputLine("");
}

// The mean probabilities over the usable situations, alternatives outside the simulated set
// unavailable; N := the situations.
std::vector<double> Shares(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& t,
                           const MixedLogitModelRecord& mixed, const std::vector<double>& theta,
                           const std::vector<int>& in, const ChoiceScenario* scenario, int& N) {
  // Makes a full pass through the data. The first callback changes each situation before its
  // probabilities are computed, the second adds them up, and the sums are divided by the count
  // that ForEachChoicePrediction returns.
  const int n = t.nalt;
  std::vector<double> sum(Z(n) + 1, 0.0);
  N = ForEachChoicePrediction(
      layout, t, mixed, theta,
      [&](ChoiceSituationDataRecord& s) {
        // present and probability go by position in the tree, while `in` and sum go by alternative
        // number; tree_order translates from one to the other. Mixing them up would credit shares
        // to the wrong alternative.
        for (int p = 1; p <= n; ++p)
          if (in[Z(t.tree_order[At(p)])] == 0) s.present[At(p)] = 0;
        if (scenario != nullptr) ApplyChoiceScenario(layout, t, *scenario, s);
      },
      [&](const ChoiceSituationPrediction& s) {
        for (int p = 1; p <= n; ++p) sum[Z(t.tree_order[At(p)])] += s.probability[Z(p)];
      });
  // With no usable situation the divisor is 1 and the shares stay 0; the caller sees that case
  // from N = 0.
  for (double& v : sum) v /= std::max(N, 1);
  return sum;
}

// The scenarios of the command, their tables and the pairwise comparisons; plotted := a [PLOT]
// scenario showed its sweep.
void RunScenarios(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& t,
                  const MixedLogitModelRecord& mixed, const std::vector<double>& theta,
                  const PlotRequestBlockRecord& texts, int& err, bool& plotted) {
  // The list of alternatives is checked before anything is printed, so a wrong name gives its
  // error without a banner.
  const std::vector<int> in = SimulatedChoiceSet(t, err);
  if (err != 0) return;
  Banner(layout.form, t.branch_total);
  std::string message;
  // Has to come before the base pass, so that base and scenario shares rest on the same merged
  // situations.
  if (const int n = StartChoiceMerge(layout, t, message); n != 0) {
    Fail(err, n, message);
    return;
  }
  int N = 0;
  const std::vector<double> base = Shares(layout, t, mixed, theta, in, nullptr, N);
  // Copied right after the base pass because the live counter is not reset between passes: 40
  // unmatched situations would stand at 80 after a further pass that meets them again.
  const int unmatched = ChoiceMergeState().unmatched;
  auto merge_box = [&] {
    if (ChoiceMergeState().word != 0) PrintChoiceMergeBox(N, unmatched);
  };
  if (N < 1) {
    Fail(err, 43, "Did not find any valid observations for simulation.");
    return;
  }
  std::vector<std::vector<double>> stored;
  int colon = ModelCommandSwitches.Word(kScenarioPosition);
  if (colon <= 0) {
    // No scenario: the data as they are.
    merge_box();
    WriteOutputLine(
        recio::FormatLine("('The simulator located',I7,' observations for this scenario.')", {N}));
    WriteOutputLine("Simulated Probabilities (shares) for this scenario:");
    // The base is passed for both sides, so the change columns come out as 0.
    ShareTable(t, base, base, in, N);
    return;
  }
  while (true) {
    ChoiceScenario scenario;
    std::string message;
    const int read = ReadChoiceScenario(t, colon, scenario, message);
    if (read != 0) {
      Fail(err, read, message);
      return;
    }
    // The test follows the reading, so an error in the text of a sixth scenario is reported before
    // the limit. The tables of the first five have been printed by then.
    if (static_cast<int>(stored.size()) >= kMaxScenarios) {
      Fail(err, 42, "Can only analyze 5 scenarios at a time.");
      return;
    }
    // A [PLOT] scenario shows its sweep and ends the simulation.
    if (scenario.plot > 0) {
      // scenario.plot is 1 + the index, since 0 means no [PLOT]. Scenarios before this one already
      // have their tables; those after it are not read, and the pairwise comparisons are skipped.
      const ScenarioSpecification& plot = scenario.specs[Z(scenario.plot - 1)];
      std::vector<std::vector<double>> shares;
      // Each plot value costs a full pass through the data, so a list of 25 values means 25
      // passes. The shares are stored in the order of plot_values, which the plot relies on.
      for (std::size_t k = 0; k < plot.plot_values.size(); ++k) {
        const ChoiceScenario step = PlotStep(scenario, static_cast<int>(k));
        int used = 0;
        shares.push_back(Shares(layout, t, mixed, theta, in, &step, used));
      }
      PlotSimulatedChoiceProbabilities(t, plot.plot_values, shares, plot.attribute, texts);
      plotted = true;
      return;
    }
    int used = 0;
    stored.push_back(Shares(layout, t, mixed, theta, in, &scenario, used));
    // The scenario has just been stored, so the size is its number counted from 1.
    SpecificationTable(t, scenario, static_cast<int>(stored.size()));
    merge_box();
    WriteOutputLine(
        recio::FormatLine("('The simulator located',I7,' observations for this scenario.')", {N}));
    WriteOutputLine("Simulated Probabilities (shares) for this scenario:");
    ShareTable(t, base, stored.back(), in, N);
    // Arc elasticities are reported for the first scenario alone, even when more follow.
    if (stored.size() == 1 && FindShortSubcommand("ARC"))
      ReportArcElasticities(layout, t, mixed, theta, scenario, in);
    if (!scenario.more) break;
    // The "&" that ended this scenario plays the part of the ":" for the next one.
    colon = scenario.next;
  }
  // Compares each pair once, the earlier scenario in the place of the base: three scenarios give
  // 1-2, 1-3 and 2-3, and five give ten tables.
  if (stored.size() < 2) return;
  for (std::size_t i = 0; i < stored.size(); ++i)
    for (std::size_t k = i + 1; k < stored.size(); ++k) {
      WriteOutputLine("Pairwise Comparisons of Specified Scenarios");
      WriteOutputLine(recio::FormatLine("(A8,' for this comparison is scenario',I2,'.')",
                                        {std::string("Base    "), static_cast<int>(i + 1)}));
      WriteOutputLine(recio::FormatLine("(A8,' for this comparison is scenario',I2,'.')",
                                        {std::string("Scenario"), static_cast<int>(k + 1)}));
      ShareTable(t, stored[i], stored[k], in, N);
    }
}

}  // namespace

// True means that a plot was shown. False does not mean success: it is also the answer on an
// error, so the caller must look at err. After an error or a plot the listing of predictions is
// skipped.
bool SimulateChoiceScenarios(ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables,
                             const MixedLogitModelRecord& mixed, const std::vector<double>& theta,
                             const PlotRequestBlockRecord& texts, int& err) {
  err = 0;
  if (IsImputationRunActive()) return false;
  // When NonlinearModelType is not negative or output is suppressed, the scenarios are passed over
  // and control goes straight to the listing.
  if (NonlinearModelType < 0 && OutputSwitches.OutputSuppressed == 0) {
    bool plotted = false;
    RunScenarios(layout, tables, mixed, theta, texts, err, plotted);
    if (err != 0 || plotted) {
      EndChoiceMerge();
      return plotted;
    }
  }
  // The merge is ended after the listing, not before, so a merge begun by the scenarios is still
  // on while the predictions are listed.
  ListChoicePredictions(layout, tables, mixed, theta);
  EndChoiceMerge();
  return false;
}

namespace {

// The alternative statistics and the scenarios; nonlinear utilities take the scenarios first.
// True when a [PLOT] scenario showed its sweep.
bool ReportAndSimulate(ChoiceModelParameterLayoutRecord& layout,
                       const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& mixed,
                       const std::vector<double>& theta, const PlotRequestBlockRecord& texts,
                       int& err) {
  // In this branch the statistics are reported even when the simulation set err or ended with a
  // plot, as its result is kept and returned afterwards.
  if (layout.form.nlrp != 0) {
    const bool plotted = SimulateChoiceScenarios(layout, tables, mixed, theta, texts, err);
    ReportAlternativeStatistics(layout, tables, mixed, theta);
    return plotted;
  }
  ReportAlternativeStatistics(layout, tables, mixed, theta);
  return SimulateChoiceScenarios(layout, tables, mixed, theta, texts, err);
}

}  // namespace

bool RunChoicePostEstimation(ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables,
                             const MixedLogitModelRecord& mixed, const std::vector<double>& theta,
                             const PlotRequestBlockRecord& texts, int& err) {
  err = 0;
  if (!ChoicePostEstimationRequested()) return false;
  return ReportAndSimulate(layout, tables, mixed, theta, texts, err);
}

std::vector<double> PreviousEstimatesForCurrentModel(const ChoiceModelParameterLayoutRecord& L,
                                                     const ChoiceSetTablesRecord& t, int& err) {
  err = 0;
  const ChoiceModelSwitchesRecord& c = L.form;
  // Parameters are counted from 1 and slot 0 is unused, so an empty vector is given one slot and
  // counts as 0 kept estimates.
  std::vector<double> b = PreviousChoiceModel.estimate;
  if (b.empty()) b.assign(1, 0.0);
  const int kept = static_cast<int>(b.size()) - 1;
  if (kept == L.k) return b;
  const bool plain = t.trunk_count == 1 && t.limb_total == 1 && t.branch_total == 1 && c.hev == 0 &&
                     c.random_parameter_count == 0 && c.scaled_mnl_switch == 0 && c.mnp == 0 &&
                     c.latent_class_count == 0 && c.error_components == 0;
  // Up to three missing parameters are filled with 1.0. With L.k = 8, six kept estimates pass and
  // numbers 7 and 8 become 1.0, while four do not, since 4 + 3 < 8, and the matrix B is tried. A
  // longer vector also passes and is cut to L.k.
  if (kept > 0 && (plain || c.stop_after_mnl > 0) && kept + 3 >= L.k) {
    b.resize(Z(L.k) + 1, 1.0);
    return b;
  }
  // Else the matrix B, which must hold the whole vector.
  std::vector<double> values(Z(kMaxChoiceParameters) * 2, 0.0);
  int rows = 0, cols = 0, limit = static_cast<int>(values.size());
  MoveNamedMatrix(EngineName("B"), 0, std::span<double>(values), rows, cols, limit);
  // A nonzero limit after the call counts as a failure. B may hold more than L.k values, of which
  // the first L.k are used; with fewer the result is err 23 and an empty vector.
  if (limit != 0 || rows * cols < L.k) {
    Fail(err, 23, "Mismatch between current and last models.");
    return {};
  }
  b.assign(Z(L.k) + 1, 0.0);
  // Shifts the values by one place, from the 0-based buffer to parameters counted from 1.
  std::copy(values.begin(), values.begin() + L.k, b.begin() + 1);
  return b;
}

void RunChoiceSimulationMode(ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables,
                             const MixedLogitModelRecord& mixed,
                             const PlotRequestBlockRecord& texts, int& err) {
  err = 0;
  std::vector<double> theta = PreviousEstimatesForCurrentModel(layout, tables, err);
  if (err != 0) return;
  const std::string rule = "+----------------------------------------------+";
  ChoiceFormWords words;
  words.one_branch = tables.branch_total == 1 ? 1 : 0;
  std::string title = ChoiceModelSimulationTitle(layout.form, words);
  title.resize(46, ' ');
  WriteResultsHeader(0);
  WriteOutputLine(rule);
  WriteOutputLine("|" + title + "|");
  WriteOutputLine("|Model Simulation Using Previous Estimates     |");
  WriteOutputLine(
      recio::FormatLine("('|',A22,9X,I8,7X,'|')",
                        {std::string("Number of observations"), ChoiceDataVariables().situations}));
  WriteOutputLine(rule);
  // The probabilities must be computable at these estimates.
  int usable = 0;
  // A trial pass without a callback to change the situations, which just counts the predictions.
  // If there are none, error 20 ends the command before any statistics or scenarios are reported.
  ForEachChoicePrediction(layout, tables, mixed, theta, {},
                          [&](const ChoiceSituationPrediction&) { ++usable; });
  if (usable == 0) {
    Fail(err, 20, "Could not compute probabilities for simulation.");
    return;
  }
  // Called directly, so the reports do not depend on ChoicePostEstimationRequested here. The
  // answer about a plot is dropped; errors still reach the caller through err.
  ReportAndSimulate(layout, tables, mixed, theta, texts, err);
}

}  // namespace tbk
