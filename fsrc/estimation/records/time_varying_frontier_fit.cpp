/*
 * Defines the single TimeVaryingFrontierFit record that the whole program shares.
 */
#include "fsrc/estimation/records/time_varying_frontier_fit.h"

namespace tbk {

TimeVaryingFrontierFitRecord TimeVaryingFrontierFit;

}  // namespace tbk
