// The keys of the linear family's own models (REGRESS, OLSQ and CRMO; 2SLS and LIML; SURE and 3SLS;
// BOXCOX; REGRESS;Panel and 2SLS;Panel, whose keys are read before the panel recode; TSCS) and the
// record they fill, which the command's record holds (ModelCommandRecord::family_options, where the
// commands read it). Dispatch registers LinearOptionTable() with the model numbers; the pre-scan
// consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The linear keys of one command, kept in the command's record.
struct LinearOptionsRecord final : FamilyOptionRecord {
  // ;Het on REGRESS and 2SLS: the White covariance, -1; ;Het=G (the grouped form), -2.
  int heteroscedasticity = 0;
  int hc_form = 0;          // ;HC1 to ;HC3 on REGRESS and 2SLS
  int reset_test = 0;       // ;RESET on REGRESS and 2SLS
  int wu_hausman_test = 0;  // ;WUtest on REGRESS
  int jackknife_iv = 0;     // ;JIVE (1) and ;IJIVE (2) on 2SLS
  int hatanaka = 0;         // ;Hatanaka on 2SLS (the AR(1) two-step with instruments)
  // ;Rho=value on REGRESS and 2SLS: the AR(1) coefficient, in (-1,+1).
  double rho_start = 0.0;
  int start_given = 0;    // ;Start= or ;H&T= on REGRESS and 2SLS (the dynamic panel reads it)
  int dynamic_panel = 0;  // ;DPD on REGRESS
  int date_variable = 0;  // ;Date=variable,first - last on REGRESS (the dynamic panel)
  int first_date = 0;
  int last_date = 0;
  // ;Reorder on REGRESS;Panel: the groups are put in order first (apart from the keep
  // request's word, so that ;Keep= leaves it).
  int reorder = 0;
  int group_means = 0;  // ;Means on REGRESS;Panel (the group means regression)
  // ;Dif on 2SLS (the 2SLS driver answers it as not available: error 890).
  int differencing = 0;
  int pattern_position = 0;  // ;Pattern= on REGRESS and SURE: where its text starts
  // ;EFF=name and ;TECHEFF=name on REGRESS: where the name of the efficiency variable starts.
  int efficiency_position = 0;
  int tech_efficiency_position = 0;
  int pooled = 0;              // ;Pooled on REGRESS
  double box_cox_theta = 0.0;  // ;Theta=value on BOXCOX
  // The 2SLS on a panel: its variant, from the verb (RE2S and EC2S, FE2S, FD2S) or the keys
  // (;Random, ;Fixed, ;Means on 2SLS); the panel recode makes it fixed effects when none is set.
  int panel_random = 0;
  int panel_fixed = 0;
  int panel_first_difference = 0;
  int refg = 0;        // REFG: the 2SLS panel's unrestricted form
  int sequential = 0;  // ;Seq on REGRESS: the latent class regression
  // TSCS: ;Model=Sn,Rm as the code 10n + m + 11 (S0 to S2, R0 to R2; 0 when not given or
  // another form), ;AR1 and ;Fixed.
  int tscs_model = 0;
  int tscs_ar1 = 0;
  int tscs_fixed = 0;
  // TSCS;Mle, ;Upper, ;Hold, ;Cor or ;Mse given (the shared reading of each goes on; the
  // groupwise fit reads the periods and the keys' own words, not this one).
  int tscs_likelihood = 0;
  int pooled_system = 0;  // ;Pooled on SURE: one coefficient vector for every equation
  // SURE;Pds=, ;Pts= or ;Draws=: the points of the user model (no stage of SURE reads it).
  int system_points = 0;
};

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& LinearOptionTable();

}  // namespace tbk
