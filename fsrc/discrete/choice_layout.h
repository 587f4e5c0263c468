// The utility functions of a choice model and its parameter vector. SetUpExtendedChoiceModel
// reads ;RHS (generic attributes; ONE gives alternative-specific constants), ;RH2
// (characteristics with a coefficient per alternative), ;FIX=name[value] and ;START=values
// into the layout (ChoiceModelParameterLayoutRecord): labels, start values, fixed flags and, per
// alternative and coefficient, the term that multiplies it. The command owns the layout in its
// fit record and hands it to the set-up, the fits, the reports and the work after the fit; the
// criteria read it through their data. The free/full map (ParameterFreeMapRecord, owned and
// handed on the same way) then carries vectors and packed matrices between the free
// parameters the optimiser sees and the full vector the criteria and the results use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/core/table.h"
#include "fsrc/discrete/choice_tables.h"

namespace tbk {

struct DiscreteOptionsRecord;
struct MixedLogitSetupRecord;

inline constexpr int kMaxChoiceParameters = 300;
inline constexpr int kUsageRows = 510;
inline constexpr int kFixedValueSlots = 300;
inline constexpr int kZeroFixedSlot = 100;
inline constexpr int kMaxAlphas = 30;
inline constexpr int kMaxGammas = 15;
inline constexpr int kMaxThetas = 10;
inline constexpr int kTermSetBase = 10000;
// A cell code v + kBoxCoxTermBase is the Box-Cox transform of variable v (BCX(v)).
inline constexpr int kBoxCoxTermBase = 1000;
inline bool IsBoxCoxTerm(int code) {
  return code > kBoxCoxTermBase && code < 2 * kBoxCoxTermBase;
}

struct ChoiceModelParameterLayoutRecord {
  int nb = 0;  // utility coefficients (betas)
  int na = 0;  // branch-level coefficients
  int ng = 0;  // limb-level coefficients
  int nt = 0;  // trunk-level coefficients
  int k = 0;   // the whole vector
  Table<EngineName, kMaxChoiceParameters> label{};
  Table<double, kMaxChoiceParameters> start{};
  Table<int, kMaxChoiceParameters> fixed{};
  // Term code of coefficient j in alternative a: 0 none, v a variable, -v LOG(v).
  std::vector<int> usage = std::vector<int>((kUsageRows + 1) * (kMaxChoiceParameters + 1), 0);
  int full_asc_set = 0;    // every alternative but one has a constant of its own
  int asc_count = 0;       // coefficients whose attribute is ONE in exactly one alternative
  int constants_only = 0;  // the utility holds only alternative-specific constants
  int start_given = 0;     // ;START gave a list of values
  int fixed_nonzero = 0;   // a ;FIX value away from 0
  // The random regret form: the first regret_count coefficients (the generic ;RHS attributes)
  // enter through regret, the rest linearly.
  int regret_count = 0;

  // The nested model: the term codes of the branch (alpha), limb (gamma) and trunk (theta)
  // coefficients by node, the first IV parameter (branch IVs, then limb and trunk IVs follow
  // the level coefficients), and whether the model is nested at all.
  std::vector<int> branch_usage = std::vector<int>((kMaxBranches + 1) * (kMaxAlphas + 1), 0);
  std::vector<int> limb_usage = std::vector<int>((kMaxLimbs + 1) * (kMaxGammas + 1), 0);
  std::vector<int> trunk_usage = std::vector<int>((kMaxTrunks + 1) * (kMaxThetas + 1), 0);
  int nested = 0;
  int iv_first = 0;  // the parameter before the first IV parameter
  // Term sets: a cell code 10000 + m sums the terms of set m (codes of single terms).
  std::vector<std::vector<int>> term_sets;
  // ;START values kept for the nested fit's start (free order), when the list gives them.
  std::vector<double> start_list;
  // Covariance heterogeneity: nh "s_" coefficients after cov_first (the IV parameters come
  // before them), one per variance variable other than ONE (cov_variable).
  int cov_first = 0;
  int nh = 0;
  std::vector<int> cov_variable;
  // Box-Cox: nbc "bc" parameters after bc_first, the last of the vector; bc_of[k] is the
  // Box-Cox parameter (1..nbc) of coefficient k, 0 when its attribute is not transformed.
  int bc_first = 0;
  int nbc = 0;
  std::vector<int> bc_of;
  // A Box-Cox attribute was 0 or less in some situation (reported with too few situations).
  int bc_zero_seen = 0;
  // BCX(v) terms of the Model: form (cell code v + 1000) share the one "LAMBDA" parameter,
  // the last of the vector (0: none).
  int bcx_lambda = 0;
  // The chooser's variables the extended forms read once per situation, from its first row
  // (name slots): the scale heterogeneity of the HEV model, the allocation characteristic of
  // the generalized nested logit.
  std::vector<int> chooser_variable;
  // HEV: the NALT scales follow iv_first, then hev_g scale heterogeneity coefficients.
  int hev_g = 0;
  // ;888: attributes coded -888 enter as 0 and their coefficients take no part in the
  // situation's derivatives (from the command's keys, set before the set-up).
  int absent_attributes = 0;
  // The model's form: the command's model-form switches (ModelCommandRecord::choice_switches),
  // copied by the driver before the set-up. The set-up settles the form's words here (the class
  // count, the random parameters, Box-Cox, the ranked data), and the fits, the criteria, the
  // reports and the passes after the fit read them here.
  ChoiceModelSwitchesRecord form;

  static std::size_t Cell(int row, int column, int width) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width + 1) +
           static_cast<std::size_t>(column);
  }
  int& Usage(int a, int j) { return usage[Cell(a, j, kMaxChoiceParameters)]; }
  int Usage(int a, int j) const { return usage[Cell(a, j, kMaxChoiceParameters)]; }
  int& BranchUsage(int b, int k) { return branch_usage[Cell(b, k, kMaxAlphas)]; }
  int BranchUsage(int b, int k) const { return branch_usage[Cell(b, k, kMaxAlphas)]; }
  int& LimbUsage(int l, int k) { return limb_usage[Cell(l, k, kMaxGammas)]; }
  int LimbUsage(int l, int k) const { return limb_usage[Cell(l, k, kMaxGammas)]; }
  int& TrunkUsage(int t, int k) { return trunk_usage[Cell(t, k, kMaxThetas)]; }
  int TrunkUsage(int t, int k) const { return trunk_usage[Cell(t, k, kMaxThetas)]; }
  // The codes of the single terms that a cell code stands for.
  void Terms(int code, std::vector<int>& out) const {
    out.clear();
    if (code >= kTermSetBase) {
      out = term_sets[static_cast<std::size_t>(code - kTermSetBase)];
    } else if (code != 0) {
      out.push_back(code);
    }
  }
};

struct ParameterFreeMapRecord {
  // > 0: the free parameter that full parameter k is; < 0: minus its fixed-value slot.
  Table<int, kMaxChoiceParameters> map{};
  Table<double, kFixedValueSlots> fixed_value{};
  int nf = 0;
  int fixed_count = 0;
  int active = 0;  // 1 when the map must be applied
  Table<double, kMaxChoiceParameters> free_start{};
};

// What a choice-model criterion reads through its data: the situations or individuals its fit
// assembled, the command's free/full map, its parameter layout and the tables of its
// alternatives and tree. The fit keeps it alive for the whole search.
template <typename Sample>
struct ChoiceCriterionData {
  const Sample& sample;
  const ParameterFreeMapRecord& free_map;
  const ChoiceModelParameterLayoutRecord& layout;
  const ChoiceSetTablesRecord& tables;
};

// Reads the utility specification of the current command into the layout and builds the
// free/full map in free_map: ;RHS/;RH2, ;FIX, ;START, the Model: form of the four levels and,
// for a nested tree, the IV parameters with ;IVSET. err := 0, or the choice-model error number
// (its text in the message slot), or -1 for a form not built yet (unbuilt names it, for the
// refusal the command prints), or kChoiceSetUpReported when the refusal has been reported
// already. The mixed and latent class forms make their set-up in mixed, with the command's
// choice keys of options.
void SetUpExtendedChoiceModel(ChoiceModelParameterLayoutRecord& layout,
                              ChoiceSetTablesRecord& tables, MixedLogitSetupRecord& mixed,
                              ParameterFreeMapRecord& free_map,
                              const DiscreteOptionsRecord& options, int& err, std::string& unbuilt);
inline constexpr int kChoiceSetUpReported = -2;
// Refuses a form not built yet: names it in unbuilt and sets err to -1. False.
bool RefuseUnbuiltForm(int& err, std::string& unbuilt, std::string_view form);

// Model: U(list)=terms/... (utility_model.cpp): betas when no ;RHS/;RH2 gave any, and the
// branch, limb and trunk coefficients; then NA, NG, NT and K. err and unbuilt as above.
void ReadModelForm(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
                   int& err, std::string& unbuilt);
// The IV parameters of a nested tree after the level coefficients, with the fixed ones of the
// tree's shape, then ;IVSET, then the free map (ties of the ;IVSET groups). err as above.
void AddIvParameters(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
                     ParameterFreeMapRecord& free_map, int& err);

// ;IVSET with alternative names in its groups, which name the parameters iv_first + a (the
// HEV scales). kept: the labels before the groups were tied. false with err set on a failure.
bool ReadIvSetOverAlternatives(ChoiceModelParameterLayoutRecord& layout,
                               const ChoiceSetTablesRecord& tables,
                               const std::vector<EngineName>& kept, int& err);

// The parameters of the extended nested forms, after the IV parameters (choice_forms.cpp):
// covariance heterogeneity (errors 77, 78) and Box-Cox (error 52). err as above.
void AddFormParameters(ChoiceModelParameterLayoutRecord& layout,
                       const ChoiceSetTablesRecord& tables, int& err);
// Whether a cell of the layout, at any level of the tree, is a single BCX() term.
bool AnyBoxCoxCell(const ChoiceModelParameterLayoutRecord& layout,
                   const ChoiceSetTablesRecord& tables);
// ;USET:(names)=values/(names)=[values]/...: start values of the named parameters, held fixed
// in brackets (choice_forms.cpp). Errors 67, 68, 69; warning 1070 when a group's counts
// differ (the shorter count is used). Then every start value still missing (a Model: label
// written "()") takes the estimate of the same label in PreviousChoiceModel, else 0. err as
// above.
void ReadUsetStartValues(ChoiceModelParameterLayoutRecord& layout, int& err);

// The log likelihood a constants-only fit (;RHS=ONE) leaves for the next fit.
struct StoredConstantsFitRecord {
  int flag = 0;
  double logl = 0.0;
};

// What the last choice model fit leaves for the later commands: its labelled full estimates
// (kept only from a fit without ;CAL), the start of ;USET and the model ;Simulation runs, and
// whether it was a constants-only fit, with its log likelihood, for the next fit's table.
struct PreviousChoiceModelRecord {
  std::vector<EngineName> label;  // 1-based
  std::vector<double> estimate;   // 1-based
  StoredConstantsFitRecord constants;
  // Nothing else: each command lays out its parameters and reads its alternatives, tree and
  // ;IIA list afresh, from an empty fit record.
};
extern PreviousChoiceModelRecord PreviousChoiceModel;
// Keeps the layout's labels 1..K with estimate[1..K] as the previous model.
void KeepPreviousChoiceModel(const ChoiceModelParameterLayoutRecord& layout,
                             const std::vector<double>& estimate);

// Builds the free/full map F from the layout's fixed flags and labels. err := 76 when a label is
// shared by a fixed and a free parameter.
void BuildParameterFreeMap(const ChoiceModelParameterLayoutRecord& layout,
                           ParameterFreeMapRecord& F, int& err);
// The end of a form's set-up: the ;USET start values, then the free map F (err as each sets it).
void ReadUsetAndBuildFreeMap(ChoiceModelParameterLayoutRecord& layout, ParameterFreeMapRecord& F,
                             int& err);
// A ;START list shorter than the free parameters of the map F: err := 65 with its text.
void CheckStartValueCount(const ChoiceModelParameterLayoutRecord& layout,
                          const ParameterFreeMapRecord& F, int& err);

// Free -> full by the map F. mode 1: v[1..n] (in: the free values) := the full vector (v must
// hold n values); any other mode: the packed free matrix -> the packed full matrix of order n.
// w is work of the full size. Nothing happens while the map is not active.
void ExpandChoiceModelParameters(const ParameterFreeMapRecord& F, double* v, double* w, int n,
                                 int mode);
// Full -> free by the map F. mode 0 values (the first full parameter of each free one), 1 a
// gradient (sums over tied parameters), 2 a packed matrix of order n into order nf. w is work.
// Nothing happens while the map is not active.
void ContractChoiceModelParameters(const ParameterFreeMapRecord& F, double* f, int n, double* w,
                                   int nf, int mode);
// The full parameters theta[1..K] (K + 2 values, entry 0 unused) of a criterion's n free values
// b[0..n-1] by the map F.
std::vector<double> FullChoiceParameters(const ParameterFreeMapRecord& F, const double* b, int n,
                                         int K);
// The free start values b[1..nf] of a fit over the map F: the full start vector (the layout's K
// parameters, 1-based) contracted, or the ;START list of the free ones when the layout holds one.
void FreeChoiceStartValues(const ChoiceModelParameterLayoutRecord& layout,
                           const ParameterFreeMapRecord& F, const std::vector<double>& start,
                           std::vector<double>& b);

// Reads the label list of a model whose utilities are user-written functions, at `position`
// of CommandBuffer: items separated by ",", ending at ";" or "$", each at most 8 characters;
// n_name stands for n labels (the first six characters of name and 1..n right-aligned in two
// characters). The labels (upper-cased) go into the layout's label table; count := their
// number. err := 71 (more than 150 labels), 72 (a bad n) or 77 (a label that is a reserved
// word, a variable, a scalar, a matrix or a namelist), each with its text in the message slot.
void ReadParameterLabelList(ChoiceModelParameterLayoutRecord& layout, int position, int& count,
                            int& err);

}  // namespace tbk
