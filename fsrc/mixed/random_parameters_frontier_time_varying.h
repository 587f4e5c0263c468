// The time-varying frontier of Battese and Coelli (;Model=B) in the random-parameters driver's
// latent-class form: u(i,t) = exp(-eta (t - T)) |U(i)|, one term per individual and class
// evaluated over the individual's kept periods, and its start values from the plain run.
#pragma once

#include <vector>

namespace tbk {

struct RandomParametersModelRecord;

inline constexpr int kTimeVaryingFrontierForm = 8;

// The time-varying frontier (;Model=B) without its decay and mean lists.
bool IsFrontierTimeVarying(const RandomParametersModelRecord& M);

// One individual's ln L under a class of the time-varying frontier, u(i,t) =
// exp(-eta (t - T)) |U(i)|: T periods of y and x (KX per row), the class block (beta, gamma,
// sigma^2, eta); Eu (T values, when given) receives E[u(t)|e].
double FrontierTimeVaryingClass(double S, const double* y, const double* x, int T, int KX,
                                const double* block, double* Eu = nullptr);

// The time-varying classes' start: the plain run's B (coefficients, lambda, sigma, eta) in the
// classes' (beta, gamma, sigma^2, eta); 682 when no plain run is found or its form differs.
bool PreviousTimeVaryingStartValues(const RandomParametersModelRecord& M, std::vector<double>& b,
                                    int& K0);

}  // namespace tbk
