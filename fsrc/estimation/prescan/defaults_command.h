// DEFAULTS: the estimation defaults every model command starts from (convergence
// tolerances, iteration limit, technical output, information criteria, quadrature points,
// simulation draws, confidence level, largest utility in multinomial choice). The command
// lists them or changes them; the model pre-scan copies them into the optimiser settings at
// the start of every model command; a project carries them as the hidden matrix "defaults".
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

struct EstimationDefaultsRecord {
  double function_tolerance = 0.0;       // TOLF
  double parameter_tolerance = 0.0;      // TOLB
  double gradient_tolerance = 0.000001;  // TOLG
  int iteration_limit = 100;             // M
  int output_level = 0;                  // O, 0..4
  int information_criteria = 0;          // I, 0 or 1
  int hermite_points = 40;               // H, 2..96
  int laguerre_points = 20;              // L, 2..68
  int simulation_draws = 100;            // P, 1..5000
  double confidence_level = 0.95;        // C, 0.1..0.99
  double largest_utility = 100.0;        // U, above 0, at most 600
  int reserved = 20;                     // not settable, not copied
  int changed = 0;                       // 1 after any DEFAULTS;key=value
};
extern EstimationDefaultsRecord EstimationDefaults;

// The elements of the hidden matrix "defaults".
inline constexpr int kDefaultsMatrixElements = 13;

// mode -1: start-up values and the default quadrature rules; mode 0: the defaults into
// OptimizerSettings and the quadrature rules of H and L (every model command); mode 1: the
// DEFAULTS command in CommandBuffer (list, or set key=value pairs).
void DefaultsCommand(int mode);

// The DEFAULTS command as the command loop calls it (DefaultsCommand(1)).
void RunDefaultsCommand();

// Before SAVE: when a DEFAULTS change was made, stores the 13 elements as "defaults".
void StoreDefaultsMatrix();
// After LOAD: takes the settings from "defaults" (when present and marked changed), lists
// them and removes the matrix.
void RestoreDefaultsMatrix();

}  // namespace tbk
