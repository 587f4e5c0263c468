// How the rows of ;CML: state the parameters of a fit whose own parameters differ from the
// ones its table reports (read by ParseRestrictionList, parameter_restrictions.h).
#pragma once

#include <vector>

namespace tbk {

// Per parameter 1..n, set by the driver just before ParseRestrictionList, which clears it: v > 0,
// a row's coefficient is on v*b; 0, on 1/b, which a row may only give alone (c/b = q is imposed
// as q b = c). Empty: every parameter as it is.
extern std::vector<double> CmlParameterMetric;

}  // namespace tbk
