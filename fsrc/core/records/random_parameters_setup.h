// One model command's random-parameter and latent-class set-up: ;RPM and its aliases, ;Pts=,
// ;Draws=, ;Halton, the latent-class lists and the user functions' optimisation sign. The
// pre-scan sets it from the command's aliases and keys, in the command's own record
// (ModelCommandRecord::random_parameters); the random-parameter, latent-class and simulated
// forms of the families read it there. The RP-on word and the two-level count, which many
// families' keys share under other names, are words of the shared switch record; the
// latent-class switch, which the choice models' forms read, is a word of the choice-model
// switches (ChoiceModelSwitchesRecord::latent_class).
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kRandomParameterDrawWords = 3;
inline constexpr int kLatentClassFlags = 10;
inline constexpr int kClassVariableSlots = 30;
inline constexpr int kDefaultRandomParameterDraws = 250;

struct RandomParametersSetupRecord {
  int rp_switch = 0;  // ;RPM, ;REM, ;LCM/;GNL/;DCE lists, GNLO and the latent-class aliases
  Table<int, kLatentClassFlags> class_flags{};
  int draws_or_points = 0;     // ;Pts=, ;Draws=, ;Int=
  int latent_class_count = 2;  // ;Pts= under latent class
  int pts_value = 0;           // the ;Pts value the closing step compares (DISC, VOSK)
  Table<int, kRandomParameterDrawWords> draw_count{};  // 250 each
  int optimisation_sign = 0;                           // RPMI, RPNL +1; RPMA -1
  int nonlinear_switch = 0;  // RPNL: 1, then the first LHS variable's number
  // The class variables of ;LCM=list, ;GNL=list, ;DCEVM=list (at most 30).
  int class_variable_count = 0;
  Table<int, kClassVariableSlots> class_variable{};

  // The draws or points the command gave, else `fallback`.
  int DrawsOr(int fallback) const { return draws_or_points > 0 ? draws_or_points : fallback; }

  // The set-up before a model command's keys: every word to its default, the draws-or-points
  // word to `replications` (the DEFAULTS value, 0 for the models that take none).
  static RandomParametersSetupRecord Fresh(int replications) {
    RandomParametersSetupRecord r;
    r.draws_or_points = replications;
    r.draw_count.fill(kDefaultRandomParameterDraws);
    return r;
  }
};

}  // namespace tbk
