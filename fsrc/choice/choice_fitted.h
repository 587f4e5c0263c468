// The fitted functions of the choice models that PARTIALS, SIMULATE and DECOMPOSE evaluate for
// a stored set-up: the binary-choice probabilities, the multinomial logit's probability of one
// outcome and the ordered models' probability of one level. Each is a FittedFunctionRoutine
// (fsrc/estimation/effects/fitted_function.h): given the set-up, the parameters and the main index
// xb over the first K1 stored variables, the value at the current observation, or an error
// code. The dispatch layer registers them under the models' fitted functions.
#pragma once

namespace tbk {

struct PartialsModelSetupRecord;

// The binary-choice probabilities. When the set-up asks for outcome 0 (outcome form 2, y1's
// value 0) each gives the probability of the other outcome, 1 - P.
int ProbitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);
int LogitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);
int ArctangentFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);
int BurrFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);
// Phi or Lambda of xb / e^(z'g), z'g over the K2 variables after the index (31, 51).
int HeteroscedasticBinaryFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                     double& v);
int ComplementaryLogLogFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                   double& v);
int GompertzFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);
int RandomEffectsProbitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                   double& v);

// The multinomial logit's probability of the set-up's outcome.
int MultinomialLogitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                double& v);
// E[outcome] of the sequential logit (outcomes 0..K2, K2 blocks of K1 coefficients).
int SequentialLogitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v);

// The ordered models' probability of the set-up's outcome level, by the link of the type.
int OrderedChoiceFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                             double& v);

}  // namespace tbk
