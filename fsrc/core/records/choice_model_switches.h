// One model command's model-form switches: the choice models' forms (;Het, ;LCM, ;GNL, ;RRM,
// ;Cor, ...) and the ;Het word that the probit, ordered, count, duration and user-function
// families share under the same name. The pre-scan starts them afresh for each model command
// in the command's own record (ModelCommandRecord::choice_switches); the aliases, the shared
// keys and the families' option readers set them there, and the model routine and what it
// calls read them there (the choice-model driver hands its stages the record it was given).
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

struct ChoiceModelSwitchesRecord {
  int latent_class = 0;  // the latent-class switch (;LCM and the latent-class aliases)
  int hev = 0;
  int covariance_heterogeneity = 0;  // count of names
  int hev_heterogeneity = 0;
  int rp_heterogeneity = 0;
  int mnp = 0;
  int gnl = 0;
  int box_cox = 0;
  int error_components = 0;
  int generalized_mixed = 0;
  int scale_word = 0;
  int latent_class_rp = 0;
  int scaled_latent_class = 0;
  int regret = 0;
  int best_worst = 0;
  int nlrp = 0;
  int re_mnl = 0;
  int hybrid = 0;         // HCLO
  int hybrid_choice = 0;  // ;USE on VOSK
  int asc = 0;
  int separator = 0;                     // ;Sep= on VOSK
  int points = 0;                        // the choice model's points word
  int fixed_position = 0;                // ;Fix on DISC, VOSK
  int tre_position = 0;                  // ;Tre on DISC, VOSK
  Table<int, 2> correlation_position{};  // ;Cor on DISC, VOSK
  int sdv_position = 0;
  int sde_position = 0;
  int model_position = 0;  // "mod", IVS, EFF on DISC, VOSK
  int hat_position = 0;
  double gamma_start = 0.0;  // ;Gamma= on DISC, VOSK
  int gamma_sign = 0;        // 1 free, -1 held fixed
  double tau_start = 0.0;    // ;Tau= on DISC, VOSK
  int tau_sign = 0;
  int first_order = 0;   // ;Seq=BW
  int second_order = 0;  // ;Seq=WB
  int second_scale_word = 0;
  int robust = 0;  // ;Robust on DISC, VOSK
  // The words the choice-model driver and its set-up keep beside the pre-scan's: the class
  // count once set, the number of random parameters once ;RPL and ;FCN are read and their
  // draws, error components without random parameters, the scaled multinomial logit in force,
  // ranked (1) or best/worst data (-1 after the multinomial logit fit ends the command), and
  // the step of a two-step nested logit (1 choices only, 2 the second step).
  int latent_class_count = 0;
  int random_parameter_count = 0;
  int random_parameter_draws = 0;
  int error_components_only = 0;
  int scaled_mnl_switch = 0;
  int ranked_data = 0;
  int stop_after_mnl = 0;
};

}  // namespace tbk
