// Small numeric helpers shared by the estimators and by the CREATE, CALC, MATRIX and
// user-function libraries: Box-Cox and inverse hyperbolic sine transforms with their
// derivatives, hyperbolic functions, the Epanechnikov kernel, a guarded power, an argument
// clamp for exp and ln, sign and integer tests, a name search, the packed identity and the
// workspace size check that turns an oversized model into a numbered error.
#pragma once

#include "fsrc/core/engine_name.h"

namespace tbk {

// mode 0: (x^lambda - 1)/lambda; 1 and 2: first and second derivative in lambda; -1: inverse.
double BoxCoxTransform(double x, double lambda, int mode);
// asinh(t x)/t with t = |theta|; x itself when t < 1e-5.
double IhsTransform(double x, double theta);
// The inverse hyperbolic functions with their derivatives d; status 1 (no value) outside the
// domain of Arccosh (x >= 1) and Arctanh (|x| < 1).
double Arcsinh(double x, double& d, int& status);
double Arccosh(double x, double& d, int& status);
double Arctanh(double x, double& d, int& status);
// The hyperbolic functions; d is the derivative (cosh, sinh and 1/cosh^2).
double Sinh(double x, double& d);
double Cosh(double x, double& d);
double TanhWithDerivative(double x, double& d);

// 0.75(1 - 0.2 z^2)/sqrt(5) for z^2 <= 5, else 0.
double EpanechnikovKernel(double z);
// x^p; status 1 (value 0) for x < 0 with p not an integer, 2 (value 0) when p ln|x| > 88.
double GuardedPower(double x, double p, int& status);
// n = 1: [-100, 100]; n >= 10: [-n, n]; any other n: max(x, 1e-300).
double ClampArgument(double x, int n);
// 1, 0 or -1.
double SignOfValue(float x);
// |int(x + 0.1) - x| <= 0.0001 (int truncates toward zero).
bool IsNearInteger(double x);
// position := the first of list(1..n) equal to name, notfound := 0; or 0 and 1.
void FindNameInList(const EngineName& name, const EngineName* list, int n, int& position,
                    int& notfound);
// A := the n x n identity, packed, or full when full = 1 (A has room for n*n).
void SetIdentityMatrix(double* A, int n, int full);
// status := 0; needed > limit reports 215 (limit <= 200) or 216 (limit = 400), status 1.
void CheckWorkspace(int needed, int limit, int& status);

}  // namespace tbk
