// The fitted efficiency of a stochastic frontier for PARTIALS and SIMULATE: exp(-E[u|e]) at
// the current observation, from the stored set-up of FRONTIER (the list holds a variable for
// each parameter, then y and K; theta1 is S; theta2 the form, 0 half normal, 1 truncated, 4
// exponential; the two frontier lists the variance lists in the order of their coefficients).
#pragma once

#include "fsrc/estimation/records/partials_model_setup.h"

namespace tbk {

// The routine of the types 201 to 204 and 206 to 209; xb is the frontier x'b over the K regressors.
int FrontierEfficiencyFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                  double& v);

}  // namespace tbk
