// The keys of FRONTIER, the stochastic frontier, and the record they fill, which the command's
// record holds (ModelCommandRecord::family_options); the frontier's stages read the record of their
// own command (ModelCommandRecord::family_options), which the routine hands down. Dispatch
// registers FrontierOptionTable() with the model number; the pre-scan consults it where it reads
// each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// FRONTIER's keys of one command, kept in the command's record.
struct FrontierOptionsRecord final : FamilyOptionRecord {
  double tld = 1.0;  // ;TLD=value: positive; 1 when absent, 0 when not positive
  int tfp = 0;       // ;TFP: total factor productivity
  int lri = 0;       // ;LRI
  // ;PDE (1): the pairwise-difference fixed-effects frontier; ;MOMENTS (2) the method of
  // moments.
  int panel_method = 0;
  int selection = 0;  // ;Select: the frontier with a held selection equation
  // The panel forms the random-parameters driver takes: ;TRE (the true random effects) and
  // ;CSN or ;GTRE (the closed skew normal with long-run and short-run parts).
  int true_random_effects = 0;
  int closed_skew_normal = 0;
  // ;EFF=name, ;TECHEFF=name, ;COSTEFF=name: where the name of the efficiency variable starts.
  int efficiency_position = 0;
  int tech_efficiency_position = 0;
  int cost_efficiency_position = 0;
  // ;CI(90|95|99,name): the confidence level's code (0, 5 or 9) and the span of the name
  // (0 when none).
  int confidence_code = 0;
  int confidence_name_start = 0;
  int confidence_name_end = 0;
};

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& FrontierOptionTable();

}  // namespace tbk
