// The MIMIC model (multiple indicators, multiple causes of a latent variable) as its set-up
// leaves it for the estimation: the indicators with their kinds and moments, the causes, and
// the parameter vector with its start values and the map of its fixed parameters. The set-up
// hands its record to the estimation through LimitedModelHandovers.estimate_mimic
// (limited_hooks.h); an empty slot answers error 890.
#pragma once

#include <vector>

#include "fsrc/core/records/random_parameters_setup.h"

namespace tbk {

// Indicator kinds of ;Model=R,P,L,C,T.
inline constexpr int kMimicLinear = 1;
inline constexpr int kMimicProbit = 2;
inline constexpr int kMimicLogit = 3;
inline constexpr int kMimicPoisson = 4;
inline constexpr int kMimicCensored = 5;
inline constexpr int kMimicIndicatorLimit = 20;

struct MimicSpecificationRecord {
  std::vector<int> listwise_deleted_rows;         // the command's (ModelCommandRecord)
  RandomParametersSetupRecord random_parameters;  // the command's, without latent classes
  int J = 0;                                      // indicator equations
  std::vector<int> kind;                          // [0..J-1]
  std::vector<int> indicator;                     // variable numbers, in the ;Lhs order
  std::vector<int> cause;                         // the m causes (ONE removed)
  std::vector<int> count;                         // valid observations of each indicator
  std::vector<double> mean, sd;
  // NP = 3J + m + 1 parameters: per indicator (constant, loading, third parameter), the
  // causes' coefficients, the last parameter. start[0..NP-1].
  std::vector<double> start;
  // The fixed parameters: map[1..NP] > 0 numbers the free parameters in order, <= 0 holds the
  // parameter at fixed_value[-map] (fixed_value[1..]; index 0 unused in both).
  std::vector<int> map;
  std::vector<double> fixed_value;
};

}  // namespace tbk
