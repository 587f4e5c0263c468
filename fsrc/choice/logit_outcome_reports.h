// What the multinomial logit leaves after its estimates: the outcome probabilities at one
// observation, the ;Prob variables with their namelist, and the frequency table of actual
// against predicted outcomes of ;Summary. The LOGIT driver (logit_command.h) calls them.
#pragma once

#include <string>
#include <vector>

namespace tbk {

// Errors of the probability variables: no namelist slot, no room in the data area.
inline constexpr int kLogitNamelistError = 550;
inline constexpr int kLogitProbabilityRoomError = 551;
// Namelists that may exist before ;Prob makes one more.
inline constexpr int kLogitNamelistLimit = 10;

// P[0..J-1], the probabilities of outcomes 0..J-1 at the observation x (x[list[k]] the value
// of regressor k = 1..K) under the coefficients b[1..K(J-1)] (block j for outcome j, outcome
// 0 the base). Utilities are clamped to [-100, 100].
void ComputeMultinomialLogitProbabilities(int J, int K, const double* x, const int* list,
                                          const double* b, double* P);

// ;Prob: the namelist prefix+"PROB" of the J variables prefix+"PR00".. (blanks removed),
// found or made, filled with the fitted probabilities over the current sample (missing where
// a regressor is missing). prefix: at most four characters. Errors 550 and 551 (reported)
// leave the data unchanged. A binary model (J = 2) of another form (kArctangentEffects,
// kScobitEffects with the shape b[K + 1], kHeteroscedasticEffects with the H variance
// variables list[K + 1..] and their coefficients b[K + 1..]) gives its own probabilities.
void MakeLogitProbabilityVariables(const std::string& prefix, int J, int K, const int* list,
                                   const double* b, int form = 0, int H = 0);

// ;Summary on J >= 3 outcomes: counts of the actual outcome (variable y, coded 0..J-1) against
// the outcome of largest probability over the current sample. Nothing for J above 12.
void ReportMultinomialLogitFrequencies(int J, int y, int K, const int* list, const double* b);

// What the partial effects of the multinomial logit read of the fitted model. Arrays are
// 1-based (element 0 unused) unless said otherwise.
struct MultinomialEffectsInput {
  int J = 0;
  int K = 0;
  const int* list = nullptr;      // the K regressors' variable numbers
  const double* b = nullptr;      // K (J - 1) coefficients, block j for outcome j
  const double* V = nullptr;      // their covariance, full by rows
  const double* means = nullptr;  // the K regressor means
  const std::vector<std::string>* outcome = nullptr;  // J outcome names, outcome 0 first
  std::string dependent;                              // the dependent variable's name
  bool proportions = false;
  const double* rows = nullptr;  // the N observations' regressors, K values each (0-based)
  int N = 0;
  // The single-index binary forms: V is n x n, n = K + 1 (Scobit, the shape last) or K + H
  // (heteroscedastic, the variance coefficients after b; means holds their means after the
  // K regressor means; variance the H variables).
  int n = 0;
  int H = 0;
  const int* variance = nullptr;
  // The sequential logit (J >= 3): P_j = prod_{h<=j} Lambda(b_h'x) (1 - Lambda(b_{j+1}'x)),
  // block h of b the coefficients of stage h.
  bool sequential = false;
};

// Forms of ReportSingleIndexEffects.
inline constexpr int kArctangentEffects = 1;
inline constexpr int kScobitEffects = 2;
inline constexpr int kHeteroscedasticEffects = 3;
// MakeLogitProbabilityVariables: the sequential logit's probabilities (J >= 3).
inline constexpr int kSequentialProbabilities = 4;

// ;Marginal effects on J >= 3 outcomes: the effects on every outcome's probability at the
// means of each evaluation set (;Margin=), with delta-method standard errors and
// elasticities, the matrices PARTIALS (J rows by the regressors other than ONE) and ELAST_ML
// (J x K) of the last set, then the effects and elasticities averaged over the observations.
void ReportMultinomialLogitEffects(const MultinomialEffectsInput& in);

// ;Marginal effects on the semiparametric model: the scaled coefficients scale * b of the K
// regressors (in.b, in.V: K values, K x K), with covariance scale^2 V, at the means.
void ReportScaledCoefficientEffects(const MultinomialEffectsInput& in, double scale);

// ;Marginal effects on the binary logit (J = 2, in.b and in.V of K coefficients): without
// ;Margin= the effects f(b'x_i) b averaged over the observations; with groups or a matrix
// the effects at the means of each set, then side by side. The effect of a 0/1 regressor is
// the difference of the probabilities at 1 and 0. Delta-method covariances throughout.
void ReportBinaryLogitEffects(const MultinomialEffectsInput& in);

// ;Marginal effects on the arctangent, Scobit (P = Lambda^alpha) and heteroscedastic logit
// models at the means, with delta-method standard errors from the exact Jacobian of the
// effects and elasticities effect * mean / P (the means instead when P <= 1e-8). The
// heteroscedastic model shows the effects through the index, through the variance, and
// their sum for each variable in both lists.
void ReportSingleIndexEffects(const MultinomialEffectsInput& in, int form);

}  // namespace tbk
