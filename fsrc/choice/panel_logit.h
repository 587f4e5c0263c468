// LOGIT on panel data (;Pds=T or ;Pds=variable): the conditional fixed-effects logit (model
// code 52, conditioning on the sum of each group's outcomes) and, with ;Random, the
// random-effects logit (model code 2) whose normal individual effect u_i = sigma s a_h is
// integrated by the Gauss-Hermite rule installed in CurrentQuadratureRule:
//   L_i = sum over s = -1, +1 and the positive nodes a_h of w_h / sqrt(pi) prod_t P_t(z_t),
//   z_t = b'x_t + sigma s a_h,  P_t = Lambda(q_t z_t) (logit) or the arctangent form.
// The reported standard deviation of u is sigma / sqrt(2); Rho = Var[u] / (Var[u] + pi^2/3).
// The criterion returns F = -sum_i w_i ln L_i, its gradient and, with curvature, the sum of the
// groups' outer products w (D_i/L_i)(D_i/L_i)'. A group whose integrated likelihood is at most
// 1e-100 adds w ln(1e-100) with no gradient.
#pragma once

#include <vector>

namespace tbk {

struct LogitSampleRecord;

// The smallest group likelihood that enters with its own logarithm and gradient.
inline constexpr double kSmallestLogitGroupLikelihood = 1e-100;
// Index bound of the random-effects rows.
inline constexpr double kPanelLogitIndexBound = 50.0;

// The groups of a random-effects logit: rows of the sample record (y, w, x) are the usable
// rows, group g holding rows first[g] .. first[g + 1] - 1 (possibly none).
struct RandomEffectsLogitPanelRecord {
  bool arctangent = false;
  std::vector<int> first;
  std::vector<double> node;  // the positive Hermite nodes and their weights
  std::vector<double> weight;
  // What an evaluation leaves: -F when the coefficients (not sigma) are all but zero, and each
  // group's likelihood and ln L_i w_i / f_i.
  bool restricted_set = false;
  double restricted_logl = 0.0;
  std::vector<double> group_likelihood;
  std::vector<double> group_contribution;
  int groups() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
};

// Fills the node tables from CurrentQuadratureRule.
void InstallLogitPanelNodes(RandomEffectsLogitPanelRecord& panel);

// F, g[1..n] and, with curvature, H (packed outer products) at the full parameters b[1..n],
// n = K + 1 (sigma last). Returns 0.
int RandomEffectsLogitCriterion(const LogitSampleRecord& s, RandomEffectsLogitPanelRecord& panel,
                                const double* b, int n, bool curvature, double& F, double* g,
                                double* H);

// What the LOGIT driver read of the command before it found ;Pds.
struct PanelLogitCommand {
  // The rows the command's listwise deletion took out (ModelCommandRecord): they keep their
  // places in their groups, as rows without data.
  std::vector<int> listwise_deleted_rows;
  int y = 0;
  int nlhs = 1;
  int K = 0;
  std::vector<int> reg;  // 1-based
  int wv = 1;
  double scale = 1.0;
  bool arctangent = false;
  int Hn = 0;
  bool marginal = false;
  bool prediction_tables = false;  // ;Summary: the tables of predicted against actual outcomes
  double prediction_limit = 0.0;   // ;Limit=: the probability above which a prediction is 1
  bool random = false;
  int period_word = 0;
};

// The panel forms of LOGIT from the data checks to the stored results.
void EstimatePanelLogitModel(const PanelLogitCommand& c);

}  // namespace tbk
