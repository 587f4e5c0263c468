// After a choice model: the elasticities (;Effects: x(alts)) and partial effects
// (;Effects: x[alts]) of every choice probability with respect to an attribute of one
// alternative, averaged over the situations (or at the means, ;Means, or weighted by the
// probabilities, ;Pwt), split in a nested model into its choice, branch, limb and trunk parts,
// with Krinsky-Robb standard errors (;Full;K&R=n), the tables under ;Full, the effect
// matrices and the comma-separated export (;Export, choice_export.cpp).
//
// The effects are taken from the situations the fit kept: the multinomial logit's store with
// its closed-form derivatives, and the nested store (nested logit in every random-utility
// form, covariance heterogeneity, Box-Cox, HEV, GNL) through the probability kernel: central
// differences of the log probabilities at each level of the tree in the attribute of J give
// the four parts.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/choice_model_switches.h"

namespace tbk {

// The request words of the command (read at the start of RunChoiceEffects).
struct ChoiceEffectsRequestRecord {
  int position = 0;        // command position of the first letter of ;EFFECTS, 0 none
  int averaging_mode = 0;  // EffectsAveragingMode: 0 over observations, 1 ;MEANS, 2 ;PWT
  int full = 0;            // ;FULL
  int draws = 0;           // Krinsky-Robb draws R (0: none)
  int export_request = 0;  // 0 none, 1 tables (;EXPORT=T), 2 matrices (=M), 3 both
};

// One effect: the attribute in alternative J's utility.
struct ChoiceEffectEntry {
  int code = 0;           // the coefficient whose cell holds the attribute
  int alt = 0;            // J, its number in the choice list
  int kind = 1;           // 1 elasticity, 2 derivative
  int spec = 0;           // the specification it came from (0-based)
  int log = 0;            // 1: the cell is LOG(attribute) (with member: the term is LOG(member))
  int member = 0;         // > 0: the attribute is this variable, one term of code's sum of terms
  int heterogeneity = 0;  // > 0: the attribute is this covariance heterogeneity variable of
                          // J's branch (code 0)
};

// One specification x(alts) or x[alts], with its optional save variable.
struct ChoiceEffectSpec {
  int variable = 0;  // the attribute's variable number
  int kind = 1;
  std::vector<int> alts;
  int save_variable = 0;  // 0: none
  int summary = 0;        // 1: the entries are the coefficients of one characteristic
  int first_entry = 0;    // its entries first_entry .. first_entry + entry_count - 1
  int entry_count = 0;
};

// The averaged results of one entry (or of a characteristic summary), per alternative 1..NALT.
struct ChoiceEffectResult {
  std::vector<std::array<double, 4>> parts;  // choice, branch, limb, trunk
  // sd over the observations, sem = sd / sqrt(N), se the Krinsky-Robb standard error.
  std::vector<double> mean, sd, minimum, maximum, variance, sem, se;
};

struct ChoiceEffectsRecord {
  ChoiceEffectsRequestRecord request;
  std::vector<ChoiceEffectSpec> specs;
  std::vector<ChoiceEffectEntry> entries;
  std::vector<ChoiceEffectResult> results;    // by entry
  std::vector<ChoiceEffectResult> summaries;  // by specification (summary slots)
  int nested = 0;                             // the model has more than one branch
  int situations = 0;                         // N, the usable situations
  bool draws_ran = false;
};
extern ChoiceEffectsRecord ChoiceEffects;

// EffectsAveragingMode of the command: 0 over observations, 1 ;MEANS, 2 ;PWT.
int EffectsAveragingMode();

// The arc elasticities of the first scenario (;Arc): E(k, j, b), the change of P(j) when the
// attribute of coefficient b (under the nonlinear utilities: the b-th attribute variable the
// scenario changes) changes in alternative k, averaged over the situations.
struct ArcElasticityRecord {
  int nalt = 0, nx = 0;
  int situations = 0;
  // Under the nonlinear utilities b runs over the scenario's attribute variables (1..nx), not
  // over the coefficients: variables[b - 1] (empty otherwise).
  std::vector<int> variables;
  std::vector<double> cube;  // (k * (nalt + 1) + j) * (nx + 1) + b
  std::size_t Index(int k, int j, int b) const {
    return (static_cast<std::size_t>(k) * static_cast<std::size_t>(nalt + 1) +
            static_cast<std::size_t>(j)) *
               static_cast<std::size_t>(nx + 1) +
           static_cast<std::size_t>(b);
  }
  double& At(int k, int j, int b) { return cube[Index(k, j, b)]; }
  double At(int k, int j, int b) const { return cube[Index(k, j, b)]; }
};
extern ArcElasticityRecord ArcElasticities;

struct ChoiceScenario;
struct DiscreteOptionsRecord;
struct MixedLogitModelRecord;
struct ParameterFreeMapRecord;
struct ChoiceModelParameterLayoutRecord;
struct ChoiceSetTablesRecord;
// Computes and prints the arc elasticities of scenario at theta (1-based), alternatives with
// in[a] == 0 unavailable (the mixed and latent class forms over the individuals of mixed).
// false (with the message written) when the model is too large.
bool ReportArcElasticities(ChoiceModelParameterLayoutRecord& layout,
                           const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& mixed,
                           const std::vector<double>& theta, const ChoiceScenario& scenario,
                           const std::vector<int>& in);
// ;Arc without a ;Scenario: a note that nothing was computed (the request is dropped).
void NoteArcWithoutScenario();

void KeepChoiceFitCovariance(const std::vector<double>& V, int K, bool packed);

// The effects requests this version does not compute for the command's form (the mixed logit,
// the probit and the other forms with their own situation stores, the arc elasticities and the
// scenario sweep), named for error 890; empty when everything asked for is built.
std::string UnbuiltChoiceEffectsForm(const ChoiceModelSwitchesRecord& form);

// After the fit, at the full estimates theta[1..K]: reads ;EFFECTS and the words that shape
// it (those of the command's keys from options), computes, prints and exports the effects (the
// mixed and latent class forms over the individuals of mixed; the Krinsky-Robb draws over the free
// parameters of free_map); nothing after a [PLOT] scenario's sweep (plotted). Errors are reported
// here (1000 + n); earlier results stand.
void RunChoiceEffects(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
                      MixedLogitModelRecord& mixed, const ParameterFreeMapRecord& free_map,
                      const DiscreteOptionsRecord& options, const std::vector<double>& theta,
                      bool plotted);

// ---- pieces shared by the reports (choice_effects_report.cpp, choice_export.cpp)

// The name of alternative a of tables (8 characters, padded).
std::string ChoiceAlternativeName(const ChoiceSetTablesRecord& tables, int a);
// The 10-character label of a kind: "Elasticity" or "Derivative".
std::string EffectKindLabel(int kind);
// Whether alternative a is left out of the effects (excluded for the IIA test).
bool ExcludedFromEffects(const ChoiceSetTablesRecord& tables, int a);
// The ;FULL tables of every entry and summary.
void PrintChoiceEffectsTables(const ChoiceModelSwitchesRecord& form,
                              const ChoiceSetTablesRecord& tables);
// The export to the open export file and the effect matrices on the screen.
void ExportChoiceEffects(const ChoiceSetTablesRecord& tables);

}  // namespace tbk
