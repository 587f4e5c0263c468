// Elasticities and partial effects after a choice model (see choice_effects.h): the request's
// course through its stages and the shared helpers.
#include "fsrc/discrete/choice_effects.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects_evaluator.h"
#include "fsrc/discrete/choice_effects_internal.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_nonlinear.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/user_function_records.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/group_sums.h"
#include "platform/recio/format.h"

namespace tbk {

// Runs a request for elasticities or partial effects after a choice model is fitted.
// RunChoiceEffects clears this shared record, reads the request and its specifications into it,
// checks the size of the problem, makes the passes over the data, and then prints and exports the
// results. Each stage relies on the one before, and a failed check ends the run before the passes
// begin. UnbuiltChoiceEffectsForm answers separately whether the model form rules effects out, and
// the small functions between supply names, labels and exclusions.
ChoiceEffectsRecord ChoiceEffects;

namespace choice_effects_internal {

// The command text from position p (1-based) to the first of the stop characters.
std::string CommandTextFrom(int p, std::string_view stops) {
  // The stop character is not copied. A null character or the end of the buffer also ends the
  // text, so a position beyond the buffer gives an empty string.
  std::string out;
  for (; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == '\0' || stops.find(c) != std::string_view::npos) break;
    out += c;
  }
  return out;
}

// The simulated forms on the mixed logit's individuals: random parameters, error components,
// the scaled logit, the generalized mixed logit and the nonlinear utilities.
bool SimulatedLogitForm(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  return c.nlrp != 0 || MixedLogitFormInForce(c) || ScaledMnlFormInForce(form) ||
         GmxlFormInForce(form);
}

namespace {

// The forms whose situations this version cannot differentiate.
bool ModelWithoutEffects(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  // A probit switch that is set without the probit form being in force is enough to rule effects
  // out.
  if (c.mnp != 0 && !ProbitFormInForce(c)) return true;
  const bool scaled = c.generalized_mixed != 0 || c.scale_word != 0 || c.second_scale_word != 0 ||
                      c.scaled_mnl_switch != 0;
  // Scaling and error components are handled only through the simulated forms, so either one rules
  // effects out when SimulatedLogitForm is false.
  return (scaled || c.error_components != 0) && !SimulatedLogitForm(form);
}

}  // namespace

}  // namespace choice_effects_internal

using namespace choice_effects_internal;

int EffectsAveragingMode() {
  // The first keep-name position doubles as the averaging mode: 1 and 2 are passed on as they are,
  // and any other value becomes 0.
  const int first_result = ModelCommandSwitches.keep_name_position(1);
  return first_result == 1 || first_result == 2 ? first_result : 0;
}

std::string ChoiceAlternativeName(const ChoiceSetTablesRecord& tables, int a) {
  std::string s(tables.name[At(a)].padded());
  // Cut or filled to exactly eight characters, so that names line up in columns.
  s.resize(8, ' ');
  return s;
}

std::string EffectKindLabel(int kind) {
  return kind == 1 ? "Elasticity" : "Derivative";
}

bool ExcludedFromEffects(const ChoiceSetTablesRecord& t, int a) {
  // Being in either of the two lists is enough to exclude the alternative; with both counts at 0
  // none is excluded.
  for (int i = 1; i <= t.iia_count; ++i)
    if (t.iia_list[At(i)] == a) return true;
  for (int i = 1; i <= t.iia_test_count; ++i)
    if (t.iia_test_list[At(i)] == a) return true;
  return false;
}

std::string UnbuiltChoiceEffectsForm(const ChoiceModelSwitchesRecord& form) {
  // An empty string means there is no objection, which includes a command without the EFF
  // subcommand. The model form is tested before Step, so it is the one named when both apply.
  if (!FindShortSubcommand("EFF")) return {};
  const ChoiceModelSwitchesRecord& c = form;
  if (ModelWithoutEffects(form)) return "Effects with this model form";
  if (c.stop_after_mnl != 0) return "Effects with Step";
  return {};
}

void RunChoiceEffects(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& t,
                      MixedLogitModelRecord& mixed, const ParameterFreeMapRecord& free_map,
                      const DiscreteOptionsRecord& options, const std::vector<double>& theta,
                      bool plotted) {
  ChoiceEffectsRecord& r = ChoiceEffects;
  // Cleared before the first return, so that a command that leaves early does not keep the effects
  // of the one before.
  r = {};
  // A [PLOT] scenario ends the command's work after the fit.
  if (plotted) return;
  NoteArcWithoutScenario();
  ReadRequestWords(r.request, options);
  // A position of 0 after the words are read ends the run without a message, ahead of the
  // workspace test.
  if (r.request.position == 0) return;
  const int nalt = t.nalt, nx = layout.nb;
  // The size grows with the square of the alternatives: 100 of them with 30 coefficients make
  // 300,000. Widening the first factor makes the whole product 64-bit, so a large model cannot
  // overflow an int and slip under the limit.
  if (static_cast<long long>(nalt) * nalt * nx > kWorkspaceLimit) {
    WriteOutputLine("There is insufficient workspace to compute effects.");
    WriteOutputFormat("('The limit is NALT*NALT*NX < ',I6)", {kWorkspaceLimit});
    WriteOutputFormat("('NALT and NX for this model are',I4,' and',I4)", {nalt, nx});
    return;
  }
  // A nonzero result is an error code. Two of the codes stand for requests that are not available
  // and get their own text, the others go to the common choice model report, and in each case no
  // pass is made.
  if (const int n = ReadEffectsSpecifications(layout, t, r); n != 0) {
    int err = 0;
    if (n == kUnbuiltHeterogeneityEntry)
      ReportErrorText(kNotAvailableError, "Effects of covariance heterogeneity are not available.",
                      err);
    else if (n == kUnbuiltTermSetEntry)
      ReportErrorText(kNotAvailableError,
                      "Effects of attributes in a sum of terms are not available.", err);
    else
      ReportChoiceModelError(n);
    return;
  }
  // Effects count as nested only with more than one branch and neither the hev nor the gnl form. r
  // refers to the shared ChoiceEffects, which the calls below are not handed as an argument, so
  // the flag is set there before they run.
  r.nested = t.branch_total > 1 && layout.form.hev == 0 && layout.form.gnl == 0;
  RunPasses(layout, t, mixed, free_map, theta);
  // The full word governs the printed tables only; the export follows either way.
  if (r.request.full != 0) PrintChoiceEffectsTables(layout.form, t);
  ExportChoiceEffects(t);
}

}  // namespace tbk
