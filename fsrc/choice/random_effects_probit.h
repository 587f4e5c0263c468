// The random-effects panel form of the binary and ordered probit family: a normal individual
// effect u_i = theta v (v standard normal with density exp(-v^2)/sqrt(pi) after the change of
// variable) enters the index of every row of group i, and each group's likelihood
// L_i = (1/sqrt(pi)) sum_k w_k prod_t P_t(a_t + theta x_k) is integrated by the Gauss-Hermite
// rule installed in CurrentQuadratureRule (its non-negative nodes and their mirror images).
// The binary links are the probit, the complementary log-log (2, and 5 taken as 2) and the
// Gompertz (6); proportions data enter as P = Phi^y (1 - Phi)^(1-y). The ordered form has the
// thresholds 0 < mu(1) < ... < mu(J-2) and any of the ordered links (0 normal, 1 logistic,
// 2 extreme value, 3 arctangent, 5 and above Gompertz).
//
// The parameters: beta(1..K), for the ordered form mu(1..J-2), then theta (the last). The
// criterion is F = -sum_i w_i ln L_i (w_i the weight of the group's last row), its gradient and,
// with curvature, the sum of the groups' outer products w_i (dL_i/L_i)(dL_i/L_i)'. A group
// whose integrated likelihood is at most 1e-150 adds w_i ln(1e-150) with no gradient, so that
// a vector that makes a group all but impossible never looks better than one that does not.
#pragma once

#include <vector>

namespace tbk {

struct ProbitSampleRecord;

// Link codes of the ordered form.
inline constexpr int kOrderedNormalLink = 0;
inline constexpr int kOrderedLogisticLink = 1;
inline constexpr int kOrderedExtremeValueLink = 2;
inline constexpr int kOrderedArctangentLink = 3;
inline constexpr int kOrderedGompertzLink = 5;

// The smallest group likelihood that enters with its logarithm and gradient.
inline constexpr double kSmallestGroupLikelihood = 1e-150;

// The groups of a random-effects sample: the rows of the sample record (y, w, x with stride K)
// are the usable rows, group g holding rows first[g] .. first[g + 1] - 1.
struct RandomEffectsPanelRecord {
  bool active = false;
  bool ordered = false;
  int J = 0;                 // ordered: the number of outcomes (y = 0 .. J-1)
  int link = 0;              // binary: the sample's link; ordered: the codes above
  bool grouped = false;      // binary: y a proportion
  std::vector<int> first;    // group starts, groups() + 1 entries
  int empty_groups = 0;      // groups the listwise deletion emptied (RandomEffectsGroupStarts)
  std::vector<double> node;  // the NH positive Hermite nodes
  std::vector<double> weight;
  int groups() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
  // Parameters beyond the K regressors: the J-2 thresholds of the ordered form and theta.
  int Extra() const { return (ordered ? J - 2 : 0) + 1; }
};

// The search of the random-effects fit over the nfree free start values b[1..nfree] of the
// probit family criterion on s (DFP when ;Alg= asks for it, else BFGS): b := the estimates, F
// := the criterion. False, with the exit code kCriterionNotComputable, when the search stops.
bool SearchRandomEffects(const ProbitSampleRecord& s, int nfree, std::vector<double>& b, double& F);
// Its covariance at the estimates b[1..nfree]: the inverse of the groups' outer products (1e6 I
// and singular := 1 when they are singular), into V (nfree x nfree by rows, zero beyond; work
// of V's size). False, with error 137 and the exit code, when the criterion fails there.
bool RandomEffectsCovariance(const ProbitSampleRecord& s, int nfree, const std::vector<double>& b,
                             std::vector<double>& V, std::vector<double>& work, int& singular);

// Fills the node tables from CurrentQuadratureRule.
void InstallRandomEffectsNodes(RandomEffectsPanelRecord& panel);

// Group g's ln L_i and, in d[1..n], the derivatives of ln L_i with respect to the n full
// parameters b[1..n] (1-based). Returns false (ln L_i = ln 1e-150, d = 0) when L_i is at most
// 1e-150.
bool RandomEffectsGroupTerms(const ProbitSampleRecord& s, const double* b, int g, double& lnL,
                             double* d);

// F, g[1..n] and, with curvature, H (packed) at the full parameters b[1..n]: err 142 when the
// binary theta is negative, 43 when the ordered thresholds are not increasing; 0 otherwise.
int SumRandomEffectsCriterion(const ProbitSampleRecord& s, const double* b, int n, bool curvature,
                              double& F, double* g, double* H);

// The group starts of the panel over the N rows of the current sample (first.back() == N).
// The groups are those of the sample before the listwise deletion of SKIP, whose rows `deleted`
// holds (the command's ModelCommandRecord): T rows each (panel > 0), or the size the group's
// first row holds in variable -panel. A group whose rows were all deleted is left out and
// counted in skipped; a group that lost some rows keeps the others. False when the rows do not
// make whole groups (a count that is not a multiple of T, a size below 1, a group past the last
// row).
bool RandomEffectsGroupStarts(int panel, int N, const std::vector<int>& deleted,
                              std::vector<int>& first, int& skipped);

// The results box's lines on the panel of a random-effects fit: the periods and individuals of
// a balanced panel (periods > 0), else the individuals of an unbalanced one, and under ;Skip
// the individuals the listwise deletion emptied.
void AddRandomEffectsPanelLines(int periods, int groups, int skipped);

// LOGL_OBS (when the variable exists) at the full estimates b[1..n] (theta last): each row of
// group i receives w_i ln L_i / T_i, so that the rows sum to the log likelihood. count is the
// sample's observation count (the sample's rows in order).
void KeepRandomEffectsLogLikelihoods(const ProbitSampleRecord& s, const double* b, int count);

}  // namespace tbk
