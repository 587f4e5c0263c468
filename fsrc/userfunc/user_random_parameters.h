// What the RPMIN, RPMAX and RPNLSQ driver (userfunc) hands the simulated likelihood of a user
// function with random parameters (mixed, model code 46): the parameter layout, the types and
// heterogeneity of the random parameters, the individuals, the draws, the regression form's
// words, and the hook through which the criterion evaluates the user's function. Written by
// the driver before the optimiser runs; the criterion writes only the regression form's
// results and the individual parameters.
//
// The full parameter vector theta (P elements, 1-based): the NB labelled parameters (the NRP
// random ones first: their means), then a scale s_k per random parameter, then the NRP x NZ
// heterogeneity terms delta_km (parameter by parameter), then, when correlated, the
// below-diagonal elements c_kl of the lower-triangular factor by rows (k = 2..NRP, l < k).
#pragma once

#include <vector>

namespace tbk {

inline constexpr int kUserRandomParametersCriterionCode = 46;
inline constexpr int kUserRandomParameterDrawLimit = 2000;
inline constexpr int kUserRandomParameterPeriodLimit = 250;
inline constexpr int kIndividualParameterValues = 50000;

struct UserRandomParameterSettings {
  int parameterCount = 0;          // P
  int functionParameterCount = 0;  // NB
  int randomParameterCount = 0;    // NRP
  // Per random parameter: -1 N, 0 C, 1 L, 2 U, 3 T, 4 O, 17 Z.
  std::vector<int> parameterType;
  int heterogeneityCount = 0;               // NZ
  std::vector<int> heterogeneityList;       // their variable numbers
  std::vector<double> heterogeneityValues;  // z of the current individual
  int correlated = 0;
  // Labelled parameter j of theta is parameter function_position[j - 1] of the user's function.
  std::vector<int> function_position;
  // Per labelled parameter: 1 when it gets a column in BETA_I and SDBETA_I.
  std::vector<int> listFlag;
  int listedParameterCount = 0;  // C
  int keepIndividualParameters = 0;
  int drawCount = 0;         // R
  int drawType = 0;          // 0 pseudo-random, otherwise Halton
  double seedBase = 0.0;     // of the per-individual seeds of pseudo-random draws
  int optimizationSign = 1;  // +1 RPMIN, -1 RPMAX
  // The free parameters: theta_p is free parameter free_of[p] (p = 1..P) when positive, tied
  // to theta_(-free_of[p]) when negative, held at held[p] when 0.
  std::vector<int> free_of;
  std::vector<double> held;
  int freeCount = 0;
  // The individuals: individual i (1..NG) holds sample observations first[i-1] ..
  // first[i]-1 (1-based ordinals) on the data rows row[ordinal - 1].
  std::vector<int> first;
  std::vector<int> row;
  // The regression form (RPNLSQ): y's variable number (0: none), sigma, the results.
  int dependentVariable = 0;
  double residualScale = 1.0;
  double sumSquaredResiduals = 0.0;
  double negatedCriterion = 0.0;
  double residualStandardError = 0.0;
  double rSquared = 0.0;
  double residualDivisor = 1.0;
  double totalSumOfSquares = 1.0;
  // The user's function at the current observation and its parameters b(1..) (base pointer):
  // err 0, or nonzero when it could not be computed.
  void (*evaluate)(double& result, const double* b, int& err) = nullptr;
  // The individual parameters of the last evaluation with curvature: rows x C values.
  int individualRows = 0;
  std::vector<double> individualMeans, individualDeviations;
};

}  // namespace tbk
