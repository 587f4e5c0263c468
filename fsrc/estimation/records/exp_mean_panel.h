// The panel of the exponential-mean criteria (model codes 18 and 41, fsrc/duration/
// panel_exp_mean_criterion.h): loaded once by a driver (LOGLINEAR's panel forms in duration,
// the panel count models in count) with LoadExpMeanPanel (fsrc/estimation/prescan/
// exp_mean_panel_loader.h) and handed to the criterion through the dispatcher. Kept on the
// estimation floor so that each family reaches the criterion that way.
#pragma once

#include <vector>

namespace tbk {

struct ParameterRestrictionTable;

inline constexpr int kPanelExpMeanCriterionCode = 18;
inline constexpr int kRandomEffectsLoglinearCode = 41;
inline constexpr int kPanelExpMeanError = 246;

enum class PanelExpMeanMode {
  kFixedPoisson,    // A
  kFixedNegbin,     // B
  kGammaPoisson,    // C
  kNormalPoisson,   // D
  kNormalBinomial,  // D, binomial data
  kNormalNegbin,    // E
  kGammaNegbin,     // F
};

// A panel loaded once by its driver: the usable observations of every group in data order.
struct ExpMeanPanel {
  // The mode words of code 18.
  int random = 0;       // R
  int negbin = 0;       // NB
  int mixing = 0;       // M: 1 the normal effect
  int second_list = 0;  // C2: 1 binomial data (with R = M = 1, NB = 0)
  // Code 41: the LOGLINEAR form, exponential (4) or geometric (12).
  int form = 4;
  int K = 0;
  int C = 0;  // binomial: the zero-inflation variables (constant first)
  // Per usable observation: y, the offset added to the index (ln exposure), binomial trials,
  // the K regressors then the C zero-inflation values, and the data row (0: none).
  std::vector<double> y, offset, trials, x;
  std::vector<int> row;
  // first[g] .. first[g + 1] - 1: the observations of group g; w[g] its weight.
  std::vector<int> first;
  std::vector<double> w;
  int largest = 0;  // the largest group
  // The non-negative half of the Gauss-Hermite rule (weight e^-z^2).
  std::vector<double> node, weight;
  // Write LOGL_OBS (and the exp-value cells) on every evaluation.
  bool store_terms = false;
  // Groups skipped in the last evaluation of code 18.
  int skipped = 0;
  // The restrictions of the fit that hands the panel to the criterion (;Rst=, ;Cml:, its own
  // fixed parameters).
  const ParameterRestrictionTable* restrictions = nullptr;
  // The terms that do not depend on the parameters, formed once per fit by the criterion's
  // first evaluation (the loader clears them): each observation's ln Gamma(y + 1) and, with
  // binomial trials, its ln C(N, y); each group's ln Gamma(Y + 1) for its total Y.
  std::vector<double> log_factorial, log_choose, group_log_factorial;

  int groups() const { return static_cast<int>(first.size()) - 1; }
  PanelExpMeanMode mode() const;
  // The parameters of code 18 in the current mode.
  int Parameters() const;
};

// What the loader reads: variables of the current sample (ONE is 1).
struct ExpMeanPanelSpec {
  int y = 0;
  std::vector<int> x;                 // the K regressors
  std::vector<int> z;                 // binomial zero-inflation list
  int exposure = 0;                   // above 1: ln of its value is added to the index
  int trials_variable = 0;            // above 1: binomial trials per observation
  double fixed_trials = 0.0;          // otherwise
  int weight = 0;                     // above 1: the weight variable
  double weight_scale = 1.0;          // 0: the group weights are scaled to mean 1
  int period_word = 0;                // T > 0 fixed group size, -v: the value of v on the first row
  bool weight_from_last_row = false;  // code 41: the group's last row gives its weight
  bool round_size = false;            // code 41: the size variable read as int(value + 0.4)
  // The rows the command's listwise deletion took out (ModelCommandRecord): they count as
  // observations with missing values when the groups are formed.
  std::vector<int> listwise_deleted_rows;
};

// The installed Gauss-Hermite rule (CurrentQuadratureRule) into the panel.
void InstallExpMeanPanelNodes(ExpMeanPanel& p);

}  // namespace tbk
