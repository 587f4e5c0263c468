// The random-parameters form of the self-assessed-health model with misreporting
// (ORDERED;QMZ;RPM, base type 38): the constants of its three index functions (the ordered
// outcome y, the truthful report r, the direction of a misreport m) are normal random
// parameters, correlated with ;Correlated. The probability of a reported category is the base
// model's (fsrc/numerics/misreporting_terms.h) at the three indices of the draw.
//
// Layout (n = N1 + N2 + N3, the three lists' variables without their constants): block 1 holds
// KX = n + 8 entries, the coefficients of the three lists (tags 1, 2, 3), then Mu(01..03) and
// the two correlations on the estimation scale t (r = tanh(t/2)) as five non-random entries
// that enter no index (tag 0; their regressor is ONE), then the three constants, the means of
// the random parameters (tags 1, 2, 3); then the three scales and, with ;Correlated, the three
// Cholesky elements, the last of them fixed at 0. There is no tail. With one period per
// individual the scales are fixed at 0; ;RhoRY= and ;RhoRM= fix t at ln((1 + r)/(1 - r)).
#pragma once

#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// The set-up of the driver: NRP = 3 normal random constants, the lists with their tags, the
// five non-random entries before the constants (the lists' sizes from M.misreporting).
bool SetUpMisreportingRandomEffects(RandomParametersModelRecord& M);

// The density of base type 38 in the random-parameters form (false for others).
bool MisreportingDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form);

// The first of the five non-random entries (Mu(01)).
inline int MisreportingCutPoints(const RandomParametersLayout& Y) {
  return Y.KX - 7;
}

// What one evaluation reads: b(1..8) = mu1..mu3, r1, r2 and the three indices (filled per
// draw), with d r / d t of both correlations.
struct MisreportingRow {
  double b[9] = {};
  double slope1 = 0.0, slope2 = 0.0;
};

// From the full vector theta (1-based): 43 unless 0 < Mu(01) < Mu(02) < Mu(03), else 0.
int PrepareMisreportingRow(const RandomParametersLayout& Y, const double* theta,
                           MisreportingRow& row);

// ln P of the reported category y at the indices index[1..3]: d ln P / d index into
// dindex[1..3] (dindex[0] := 0, the tag of the non-random entries), the derivatives by the
// five non-random entries added to dplaces[0..4].
double MisreportingPeriod(const PeriodDensityForm& form, const MisreportingRow& row, double y,
                          const double* index, double* dindex, double* dplaces);

// The outcomes must be 0..4 (within 0.0001 of an integer; they are then made whole); false
// after error 789.
bool CheckMisreportingOutcomes(std::vector<double>& y);

// The start values (1..K) from the command's set-up: the base estimator's T + 8 values, and
// the scales (and Cholesky elements) a saved B0QMZ held; the fixed correlations at their t.
// K0 = T + 8.
void PlaceMisreportingStartValues(const MisreportingSetupRecord& setup,
                                  const RandomParametersLayout& Y, std::vector<double>& b, int& K0);
// ;Start= with all K values as the results report them (the correlations r, not t; a given
// correlation keeps its fixed value): false after error 32 (count) or 701 (|r| >= 1).
bool ReadMisreportingStart(const MisreportingSetupRecord& setup, const RandomParametersLayout& Y,
                           std::vector<double>& b);
// After the results: B0QMZ is deleted (the start it held does not outlive the model) and the
// estimates b (1..K, estimation scale) are kept for the next ;RPM run of the same lists.
void SaveMisreportingEstimates(const MisreportingSetupRecord& setup,
                               const RandomParametersLayout& Y, const std::vector<double>& b);
// True when the set-up's start held the scales (they then keep their values).
bool MisreportingStartHoldsScales(const MisreportingSetupRecord& setup,
                                  const RandomParametersLayout& Y);

// The model's fixed values on the map of the free parameters (S.map, S.values; npar the count
// of free parameters, renumbered): the given correlations (value slots 2 and 3) and, with
// ;Correlated, the last Cholesky element (slot 1, zero).
void RestrictMisreportingParameters(const MisreportingSetupRecord& setup, RandomParametersSample& S,
                                    int& npar);

// The reported correlations r = tanh(t/2) at n + 4 and n + 5, each with its row and column of V
// (K x K by rows, 1-based) by d r / d t.
void ReportMisreportingCorrelations(const RandomParametersLayout& Y, std::vector<double>& b,
                                    std::vector<double>& V);

// The labels (slots 901 to 914) and the eight block headings.
void MisreportingLabels(const RandomParametersModelRecord& M, EstimationResult& r);

}  // namespace tbk
