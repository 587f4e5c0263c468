// The keys of the count family's own models (POISSON, and NEGBIN and GAMMA, which the pre-scan
// recodes to POISSON) and the record they fill, which the command's record holds
// (ModelCommandRecord::family_options; the command copies it into its own run). Dispatch registers
// CountOptionTable() with the model numbers; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The count keys of one command, kept in the command's record.
struct CountOptionsRecord final : FamilyOptionRecord {
  int zero_altered = 0;           // ;ZIP/;ZAP, ;Rand, ;Logit: 1, or 2 with "=N" (normal splitting)
  int logistic_inflation = 0;     // ;Logit: the logistic form of the inflation equation
  int hurdle = 0;                 // ;Hurdle
  int nb_form = 0;                // ;Model=NB1 (1) or NBP (-1)
  int truncation = 0;             // ;Truncation
  int selection = 0;              // ;Selection
  int incidental_truncation = 0;  // ;IncTrunc
  int endogeneity = 0;            // ;Endogenous, ;Exogenous
  int exogeneity = 0;             // ;Exogenous
  int robust_form = 0;            // ;HC1 to ;HC3
  double dispersion_start = 0.0;  // ;DSP=value, positive
  // ;Normal (1) or ;Cloglog (2): the mixing form of the random effects, the hurdle's link.
  int mixing_form = 0;
  // ;Mle, ;Upper, ;Cor, ;Mse on POISSON (the shared reading of each goes on; the fits read
  // the shared words it sets).
  int likelihood_form = 0;
  int correlation_form = 0;  // ;Cor
  // ;Het: the command's model-form switch as its closing step left it (the mixing form clears
  // it), copied here by the routine.
  int het = 0;
};

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& CountOptionTable();

// GAMMA runs as POISSON (the alias above) before any key is read; read on its own number, its
// random-effects and zero-altered keys keep form word 3 as it is.
const ModelOptionTable& GammaOptionTable();

}  // namespace tbk
