// The normal-Rayleigh stochastic frontier of the random-parameters driver (FRONTIER;Model=R;
// RPM): y = x'b + v - S u, v ~ N(0, sv^2), u Rayleigh with density (u/su^2) exp(-u^2/(2 su^2)).
// Its coefficients are on the scale of the data; sv and su close the parameter vector and are
// reported as estimated.
#pragma once

#include <vector>

namespace tbk {

struct RandomParametersModelRecord;
struct EstimationResult;

inline constexpr int kRayleighFrontierForm = 14;

// The normal-Rayleigh frontier with random parameters (no panel or common-effect form).
bool IsFrontierRayleigh(const RandomParametersModelRecord& M);

// One observation's ln f at the signed residual e = S (y - x'b) with its derivatives by e, sv
// and su (d[0..2]); err 141 (and nothing else computed) when sv or su is at most 1e-5. Exact in
// the tails: ln(phi(z) + z Phi(z)) by a continued fraction where the difference cancels.
double ComputeRayleighFrontierTerm(double e, double sv, double su, double* d, int& err);

// The start values: the previous FRONTIER run's coefficients (B) by variable, then SIGMAV and
// SIGMAU (682 when either is missing, or B is shorter than the list). K0 the parameters set.
bool PreviousRayleighStartValues(const RandomParametersModelRecord& M, std::vector<double>& b,
                                 int& K0);

// The labels and headings of sigma(v) and sigma(u), and the scalars SIGMAU and SIGMAV.
void RayleighFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r);
void StoreRayleighFrontierScalars(const RandomParametersModelRecord& M,
                                  const std::vector<double>& b);

}  // namespace tbk
