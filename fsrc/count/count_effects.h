// The partial effects of the count models on the conditional mean E[y|x], with delta-method
// standard errors, asked for by ;Partial effects (or ;Margin, whose evaluation sets come from
// SetUpPartialEffects). The Poisson, negative binomial (NB1, NB2) and gamma forms have the mean
// lambda = exp(x'b) (times the exposure); the Box-Cox form (1 + theta x'b)^(1/theta); the
// Polya-Aeppli form lambda / (1 - theta). With one
// evaluation set the effects are averaged over the sample, a 0/1 regressor's effect being the
// change of E[y] from 0 to 1; with several sets (groups or the columns of a matrix) they are
// computed at each set's point, and three or more sets are also printed side by side. The
// NB-P form has its effects at the means: lambda-bar b.
//
// The observations are those of the count command's loaded sample, passed to each report.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/estimation/results/estimation_result.h"

namespace tbk {

// The evaluation sets of an effect list (slots[1..n] with their means) from ;Margin: one set
// (the whole sample) or several points, set j's at Point(j, n)[1..n] with its label. false
// after a reported error.
struct EvaluationSets {
  int m = 0;
  std::vector<double> P;  // the points by columns of n values (1-based)
  std::vector<EngineName> labels;
  const double* Point(int set, int n) const { return P.data() + (set - 1) * n; }
};
bool ReadEvaluationSets(int n, const std::vector<int>& slots, const std::vector<double>& means,
                        EvaluationSets& sets);

struct CountEffectsInputs {
  int K = 0;                  // regressors (the slopes b[1..K])
  int n = 0;                  // parameters in b and V
  std::vector<int> list;      // list[1..K]: the regressors' variables
  std::vector<double> means;  // means[1..K]
  std::vector<double> b;      // b[1..n] as reported
  std::vector<double> V;      // n x n by rows, V[(i-1)n + j]
  int boxCoxPosition = 0;     // the position of the Box-Cox theta in b (0: exponential mean)
  int polyaPosition = 0;      // the Polya-Aeppli theta: E[y] = lambda / (1 - theta)
  bool atMeans = false;       // effects at the means only (NB-P)
  int dependent = 0;          // the count variable (the side-by-side table's title)
};

void ReportCountPartialEffects(const CountEffectsInputs& in, const CountSampleRecord& s);

// The heading number of a 0/1 regressor's row in an effects table ("Dummy").
inline constexpr int kDummyEffectBlock = 3;

// The box above a one-part count model's effects table: the effects averaged over the sample
// or computed at a point, the observations whose means the point holds (empty: no such line),
// the conditional mean and the scale factor of the effects.
void WriteMeanEffectsBox(bool averaging, const std::string& used, double mean, double scale);

// The heading of a section of an effects table (number block) on the first of its rows first
// .. last that is shown, codes[r] != 1 (the constant's row is left out); none when all are.
void MarkEffectsSection(std::vector<ParameterBlock>& blocks, const std::vector<int>& codes,
                        int first, int last, int block, const char* heading);

// Prints effects e[1..K] with covariance Ve (K x K by rows) as a partial-effects table: codes
// [1..K] name the rows (the constant's rows are left out), aux[1..K] the values printed beside
// them (the means), blocks the section headings by row.
void PostCountEffects(int K, const std::vector<double>& e, const std::vector<double>& Ve,
                      const std::vector<int>& codes, const std::vector<double>& aux,
                      const std::vector<ParameterBlock>& blocks);

// The averaged effects of a censored or truncated Poisson or negative binomial model on the
// mean of the observed count: the mean of min(y, L) (censored from above) or max(y, L) (from
// below), or the mean over the kept range of a truncated model, each observation at its own
// limit. b[1..n] as reported: the K slopes, then for the negative binomial alpha and the
// dispersion coefficients (alpha(i) = alpha exp(delta'd(i))). A 0/1 regressor's effect is the
// change of the mean from 0 to 1. The Jacobian is taken by central differences. Several
// evaluation sets (;Margin=) are each evaluated at their point, with the limit that every
// observation shares (the driver refuses points with a limit variable).
struct LimitedEffectsInputs {
  int K = 0, n = 0, L = 0;
  int dependent = 0;
  bool negbin = false, nb1 = false;
  std::vector<int> list;      // list[1..K]
  std::vector<double> means;  // means[1..K]
  std::vector<double> b, V;   // b[1..n], V n x n by rows
};
void ReportLimitedCountEffects(const LimitedEffectsInputs& in, const CountSampleRecord& s,
                               const CountCriterionSettingsRecord& c);

// The effects of a zero-inflated model on E[y] = (1 - F(s)) lambda, s = gamma'z (or tau x'b
// in the one-parameter form), F logistic (link 1) or normal (link 2): the count regressors,
// then the splitting variables; a variable in both lists gets the sum of its two effects in
// both of its rows. b[1..n]: the K slopes, alpha when hd is 1, then gamma (or tau). The
// evaluation sets come from ;Margin over that list (K + M values a point): one set is the
// sample average, several are each evaluated at their point, three or more also side by side.
struct ZeroInflatedEffectsInputs {
  int K = 0, M = 0, hd = 0, n = 0, link = 1;
  int dependent = 0;                      // the count variable (the side-by-side table's title)
  std::vector<int> countList, splitList;  // [1..K], [1..M]
  std::vector<double> countMeans, splitMeans;
  std::vector<double> b, V;
};
void ReportZeroInflatedEffects(const ZeroInflatedEffectsInputs& in, const CountSampleRecord& s);

// The effects of a hurdle model on E[y] = (1 - P0h) lambda / (1 - P0): the count regressors
// through the count index, the hurdle variables through the hurdle index, then one row for
// each variable in both equations with the sum of its two effects. b[1..n] as reported: the K
// count slopes, the M hurdle coefficients, alpha last for a negative binomial. The evaluation
// sets as for the zero-inflated model (a point holds the K count regressors, then the M
// hurdle variables).
struct HurdleEffectsInputs {
  int K = 0, M = 0, n = 0;
  int dependent = 0;
  bool negbin = false;
  std::vector<int> countList, hurdleList;  // [1..K], [1..M]
  std::vector<double> b, V;
};
void ReportHurdleEffects(const HurdleEffectsInputs& in, const CountSampleRecord& s,
                         const CountCriterionSettingsRecord& c);

// The averaged effects of the two-step selection form (the count model over the selected
// observations with the held probit's inverse Mills ratio r = phi(t)/Phi(t), t = z'g, as its
// last regressor) on lambda = exp(x'b): the count regressors b_k lambda, the ratio included, and
// the held equation's variables through the ratio, b_M dr/dt lambda g_j with
// dr/dt = -r (r + t); a variable in both equations gets the sum of its two effects in both rows.
// The observations are those of the count sample s, with the held variables as its z columns; the
// probit's coefficients are held fixed in the standard errors.
struct SelectionEffectsInputs {
  int K = 0, M = 0, n = 0;
  std::vector<int> countList, heldList;  // [1..K] (the ratio's slot last), [1..M]
  std::vector<double> countMeans, heldMeans, gamma;
  std::vector<double> b, V;  // b[1..n] as reported, V n x n by rows
};
void ReportSelectionCountEffects(const SelectionEffectsInputs& in, const CountSampleRecord& s);

}  // namespace tbk
