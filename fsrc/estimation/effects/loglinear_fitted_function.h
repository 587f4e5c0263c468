// The fitted function of a single-index loglinear regression by its form (the codes of
// fsrc/numerics/loglinear_terms.h): the mean LOGLINEAR's set-up and the set-up of its
// random-parameters forms give PARTIALS and SIMULATE (1/lambda for the exponential, P/lambda for
// the gamma, ...). Defined with the set-up store (partials_setup.cpp).
#pragma once

#include "fsrc/estimation/records/partials_model_setup.h"

namespace tbk {

FittedFunction LoglinearFittedFunction(int form);

}  // namespace tbk
