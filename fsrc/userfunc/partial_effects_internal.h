// The state and the stages of the PARTIALS and SIMULATE command that its files share
// (partial_effects_command.cpp drives them).
#ifndef FSRC_USERFUNC_PARTIAL_EFFECTS_INTERNAL_H_
#define FSRC_USERFUNC_PARTIAL_EFFECTS_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/index.h"
#include "fsrc/userfunc/userfunc_options.h"
#include "platform/recio/format.h"

namespace tbk {

namespace partial_effects_internal {

constexpr int kFixedSettingLimit = 250;
constexpr int kSummaryRowLimit = 100;
constexpr int kDefaultDraws = 250;
constexpr int kSubsampleValueLimit = 10;
constexpr int kWValueLimit = 5;
constexpr int kTransitionGroupLimit = 10;
constexpr int kYearBase = 1921;          // the expanded lists of YEAR hold the year minus this
constexpr int kMissingCategory = 99999;  // the value shown for the missing category
constexpr int kInteractingShown = 12;
constexpr std::string_view kDashes69 =
    "---------------------------------------------------------------------";

// The observation being computed: the current one, or on a worker lane the lane's own.
inline double& X(int v) {
  return FittedObservation()[v];
}

struct Setting {
  int variable = 0;
  double value = 0.0;
  int op = 0;  // 0 set, 1 multiply, 2 add, 3 subtract
};

struct EffectItem {
  int kind = kEffectDerivative;  // 0 the function (SIMULATE), 1 derivative, 2 binary, 3 switch
  int measure = kEffectUnscaled;
  int x = 0;
  int x2 = 0;
  std::string name;
  int d = 0;
  std::vector<int> d_values;
  int w = 0;
  std::vector<double> w_values;
  std::vector<std::string> w_labels;
  int z = 0;
  double lo = 0.0, step = 0.0, hi = 0.0;
  int points = 0;
  std::vector<int> transition;  // the group dummies of a transition matrix
  std::string list_name;
  int category = -1;  // the categorical variable (index into State::categories), -1 none
};

// A categorical variable of the model (#name in its list): its category values (the base, the
// lowest, first), the sample counts, and every list of the model that expands it (the plain
// dummies and those multiplied by an interacting variable).
struct Category {
  int variable = 0;
  std::string name;         // 8 characters
  bool year = false;        // YEAR: the lists hold the year minus 1921
  std::vector<int> values;  // [0] the base, [1..n] the other categories
  std::vector<int> counts;  // per value, as values
  int missing = 0;
  int observations = 0;
  std::vector<int> lists;  // ExpandListTable entries of the variable, the one found first
  std::vector<int> interacting;
  int Count() const { return static_cast<int>(values.size()) - 1; }
};

struct Model {
  int K = 0;
  Vec b;  // 1-based
  Vec V;  // 1-based K x K by rows
  std::string title;
  bool user_function = false;
};

struct Options {
  bool simulate = false;
  bool means = false;
  bool kr = false;
  int draws = kDefaultDraws;
  int adjust = 0;  // 1 ;Adj, 2 ;Det
  bool list = false;
  bool save = false;
  std::string keep = "FUNCTION";
  bool quantiles = false;
  int plot = 0;
  bool transition = false;
  bool summary = false;
  bool did = false;
  double z = 1.959963984540054;
  int percent = 95;
  int weight = 1;
  int outcome_word = -1;  // ;Outcome=: -1 not given, -2 "*", else the outcome
  // ;ATE (1) or ;ATET (2) after a model with an endogenous treatment; for ;ATET the treatment
  // dummy that weights the averages.
  int treatment = 0;
  int treated = 0;
};

// One observation's scenario: W, Z and a subsample value.
struct Scenario {
  bool has_w = false;
  double w_value = 0.0;
  bool has_z = false;
  double z_value = 0.0;
  bool has_d = false;
  int d_value = 0;
  int category = -1;  // the category row: 0 the base, i the i-th category, -1 as observed
};

struct Sums {
  double W = 0.0, sv = 0.0, svv = 0.0;
  Vec G;
  int count = 0;
};

struct Result {
  double value = 0.0, se = 0.0, t = 0.0, lower = 0.0, upper = 0.0;
  double delta_var = 0.0, sampling_var = 0.0;
};

struct SummaryRow {
  std::string marker, name;
  Result r;
  int category = -1;
};

struct State {
  Options o;
  Model m;
  std::vector<Setting> settings;
  bool changes = false;
  Vec mean, minimum, maximum, weight_sum;
  int nv = 0;
  int used = 0;  // observations with a positive weight
  std::vector<SummaryRow> summary;
  int save_value = 0, save_se = 0;  // variables receiving the per-observation results
  // The outcomes analysed for a multinomial logit (0..J, one row each when looping), else
  // the single entry -1.
  std::vector<int> outcomes{-1};
  bool outcome_loop = false;
  std::vector<Category> categories;
  // The rows of the sample's observations, found at the first pass in blocks.
  std::vector<int> rows;
  int rows_found = 0;
};

// The code of an effects request the command refuses, with a text of its own.
inline constexpr int kSpecErrorCode = 785;

// partial_effects_command.cpp
std::string VariableText(int v);
bool Option(std::string_view key, std::string* value = nullptr);
bool SpecError(int code);
bool NotAvailableForm(std::string_view form);
bool ReadNumber(std::string_view text, double& value);
bool ReadNumbers(std::string_view text, std::vector<double>& values);
State*& St();
double Weight();

// partial_effects_setup.cpp
bool SetUpModel(const std::string& saved, Model& m);
bool IsOrderedModel(FittedFunction f);
bool ChooseOutcomes(State& st);
bool SamplePass(State& st);
void LoadMeans(int d, int value);

// partial_effects_options.cpp
bool ReadOptions(Options& o, const UserFunctionOptionsRecord& keys);
bool ListOrderedModel(const State& st);
bool ReadFixedSettings(State& st);
int CategoryValue(const Category& c, int k);
void SetCategory(const Category& c, int k);
bool ParseSpec(State& st, const std::string& text, EffectItem& effect,
               std::vector<EffectItem>& members);

// partial_effects_compute.cpp
void ApplySettings(const Scenario& sc, const EffectItem& effect);
bool EvaluateHere(const EffectItem& effect, Vec& b, int np, double& v, Vec& g);
double QuadraticForm(const Vec& g, const Vec& V, int K);
bool Cholesky(const Vec& V, int K, Vec& C);
bool ComputeRow(const EffectItem& effect, const Scenario& sc, bool grid, bool listing, Result& r);

// partial_effects_reports.cpp
void WriteRow(std::string_view label, const Result& r);
void WriteHeader(const EffectItem& effect);
void WriteQuantiles(const Result& r);
void WriteDidBox();
void SendEffectsPlot(const EffectItem& effect, int nz, const std::vector<Vec>& curves,
                     const PlotRequestBlockRecord& texts);
void WriteSummary();

// partial_effects_runs.cpp
bool RunSpecification(const EffectItem& effect, const PlotRequestBlockRecord& texts);
bool RunTransition(const EffectItem& effect);

}  // namespace partial_effects_internal

}  // namespace tbk

#endif  // FSRC_USERFUNC_PARTIAL_EFFECTS_INTERNAL_H_
