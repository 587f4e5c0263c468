// RPMIN and RPMAX: after their set-up (the parameter map of random_parameter_setup.h and the
// function compiled under the labels as listed), the simulated likelihood of model code 46
// over the individuals of the panel (each observation its own individual without one) is
// optimised, its BHHH matrix inverted, and the results reported under the full parameter map,
// with BETA_I and SDBETA_I.
#pragma once

#include "fsrc/userfunc/random_parameter_setup.h"
#include "fsrc/userfunc/user_random_parameters.h"

namespace tbk {

struct RandomParametersSetupRecord;

// The settings of the last random-parameter function (for the tests).
UserRandomParameterSettings& UserRandomParameterState();

// m: the command's parameter map, as its set-up read it from ;Labels=; rp: the command's
// random-parameter set-up (the optimisation's sign, RPNLSQ's dependent variable).
void EstimateRandomParameterFunction(const RandomParameterMapRecord& m,
                                     const RandomParametersSetupRecord& rp);

}  // namespace tbk
