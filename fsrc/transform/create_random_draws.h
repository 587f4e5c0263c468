// The random draws of CREATE (function codes 37 to 49, 69 to 73, 82, 85, 100 and 101): normal,
// log-normal, exponential, uniform, discrete, Weibull, truncated normal, F, beta, geometric,
// Gumbel, gamma, inverse Gaussian, triangular, skew normal and negative binomial deviates. The
// draws come from the engine's generator (DrawUniform, DrawStandardNormal), so a seed
// reproduces a run.
#pragma once

namespace tbk {

// One draw of function `code` with its first three arguments a, b, c (`arguments` of them
// given) into r. Returns 0, or the evaluator's domain-error kind (12: an argument out of the
// distribution's range).
int EvaluateCreateRandomDraw(int code, int arguments, double a, double b, double c, double& r);

}  // namespace tbk
