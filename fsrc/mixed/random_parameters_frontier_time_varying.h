// The time-varying frontier of Battese and Coelli (;Model=B) in the random-parameters driver's
// latent-class form: u(i,t) = exp(-eta (t - T)) |U(i)|, one term per individual and class
// evaluated over the individual's kept periods, and its start values from the plain run.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct RandomParametersModelRecord;

inline constexpr int kTimeVaryingFrontierForm = 8;

// The time-varying frontier (;Model=B), with or without its decay and mean lists.
bool IsFrontierTimeVarying(const RandomParametersModelRecord& M);

// At entry: the ;RH2 list becomes the decay list (without ONE) and ;RPM=list the mean list (ONE
// added when absent), held apart from the random parameters' lists; a scale list of u is
// dropped with warning 690. False after a reported error.
bool SetUpTimeVaryingFrontierLists(RandomParametersModelRecord& M);

// The parameters after the coefficients: the mean list's MW, gamma, sigma^2, then eta (PE = 0)
// or the decay list's PE.
int TimeVaryingTail(int MW, int PE);

// An individual's values of the two lists: the mean list's MW values at the last kept period
// (w) and the decay list's PE values of each of the T kept periods (z, by period).
struct TimeVaryingLists {
  int MW = 0, PE = 0;
  const double* w = nullptr;
  const double* z = nullptr;
  int stride = 0;  // between two periods' z (PE when 0)
};

// The lists of the individual whose kept periods are t0 .. t0 + T - 1 in a loaded sample whose
// per-period values hold the decay list's PE, then the mean list's MW (values, by period).
TimeVaryingLists TimeVaryingListsOf(const std::vector<double>& values, int MW, int PE, int t0,
                                    int T);

// One individual's ln L of the time-varying frontier over its T kept periods, block = (beta,
// omega, gamma, sigma^2, eta or nu): mu = omega'w, h(t) = exp(eta (T - t)) or exp(z(t)'nu),
// e(t) = S (y(t) - x(t)'beta), A = sum h^2, B = sum h e, C = sum e^2, D = 1 + gamma (A - 1),
// s* = sqrt(D (1 - gamma) sigma^2 gamma), r = mu/sqrt(gamma sigma^2),
// z* = (mu (1 - gamma) - gamma B)/s*:
// ln L = -[T (ln 2pi + ln sigma^2) + (T - 1) ln(1 - gamma) + ln D + C/((1 - gamma) sigma^2)
//        + r^2 - z*^2]/2 - ln Phi(r) + ln Phi(z*).
// Eu (T values, when given) receives E[u(t)|e].
double FrontierTimeVaryingTerm(double S, const double* y, const double* x, int T, int KX,
                               const double* block, const TimeVaryingLists& lists,
                               double* Eu = nullptr);

// The start from the kept plain time-varying fit (its estimates as they stand): 682 when there
// is none, or when its main, decay or mean list differs from the command's.
bool PreviousTimeVaryingStartValues(const RandomParametersModelRecord& M, std::vector<double>& b,
                                    int& K0);

// One draw of the random-parameters form: the individual's term at its draw's coefficients
// beta (KX, 0-based) and the tail (omega, gamma, sigma^2, eta or nu). Adds d lnL/da(t) x(t) to
// Sx (KX values; analytic: a(t) enters through e(t) in B and C) and d lnL/d tail to dtail (by
// central differences, one-sided where a step would leave gamma's or sigma^2's range).
double FrontierTimeVaryingDraw(double S, const double* y, const double* x, int T, int KX,
                               const double* beta, const double* tail,
                               const TimeVaryingLists& lists, double* Sx, double* dtail);

// gamma in (0, 1) and sigma^2 > 0 in a tail (omega (MW), gamma, sigma^2, ...).
bool TimeVaryingTailInRange(const double* tail, int MW);

// The random-parameters form's reported parameters: (gamma, sigma^2) at tail positions
// at + 1, at + 2 (1-based in b) become (lambda, sigma) = (sqrt(gamma/(1 - gamma)),
// sqrt(sigma^2)); V (K x K by rows, 1-based) by the delta method.
void ReportTimeVaryingScale(int K, int at, std::vector<double>& b, std::vector<double>& V);

struct EstimationResult;

// The random-parameters form's labels and headings of its tail (after the first Core
// parameters) and its header rows from the reported b (lambda and sigma at Core + MW + 1, + 2).
void TimeVaryingFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r);
std::vector<std::string> TimeVaryingFrontierHeaderRows(const RandomParametersModelRecord& M,
                                                       const std::vector<double>& b);

}  // namespace tbk
