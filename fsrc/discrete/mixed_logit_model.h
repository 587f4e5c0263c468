// The records of one mixed logit command (RPLO, REML, HCLO, BWRP, ECLO, SMNL, GMXL, NLRP and the
// latent class forms on the same individuals): the settings the set-up makes and the
// individuals the data pass makes from it. The command owns them in its ChoiceFitRecord and
// hands them to the criterion (through its data), the fit and the passes after the fit.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct MixedLogitSetupRecord {
  int nb = 0;   // utility coefficients
  int nr = 0;   // random parameters (betas 1..nr)
  int ne = 0;   // error components
  int nx = 0;   // extra dimensions: one per S, A or Y parameter
  int t = 0;    // ;RPL variables
  int nh = 0;   // ;HFN variables
  int nhe = 0;  // ;HF2 variables: the heteroscedasticity of the error components
  std::vector<int> rpl_variable, hfn_variable, hfe_variable;
  // Per random parameter k = 1..nr (entry 0 unused).
  std::vector<int> code, uniform_mark, bracket, tie, extra_index;
  std::vector<double> sign, tie_value;
  std::vector<std::vector<char>> hfn_on;    // [k][j]: variable j enters k's variance
  std::vector<std::vector<char>> excluded;  // [k][j]: ;RPL variable j left out of k's mean
  // The layout's blocks: each "first" is the parameter before the block's first.
  int het_first = 0, spread_first = 0, chol_first = 0, ar_first = 0, hfn_first = 0;
  int ec_first = 0, hfe_first = 0, theta_first = 0;
  int corr = 0, ar1 = 0, reml = 0, tied = 0;
  // Error components: member[m][a] = 1 when alternative a carries component m (1-based).
  std::vector<std::vector<char>> member;
  // hfe_on[m][j] = 1 when ;HF2 variable j enters component m's variance (its "!" marks).
  std::vector<std::vector<char>> hfe_on;
  int panel = 0;  // periods per individual; < 0: minus the variable that holds them; 0: none
  EngineName group_size_name;
  int draws = 100;
  int draw_type = 0;       // 0 pseudo-random, 1 Halton, 2 shuffled, 3 modified Latin hypercube
  int halton_limited = 0;  // Halton was asked for with too many dimensions
  double seed_base = 0.0;
  int individual_parameters = 0;  // ;PAR
  int scaled = 0;                 // the scaled multinomial logit
  int tau_position = 0;           // its "TauScale" parameter (and the generalized form's)
  // The generalized mixed logit (GMXL, ;GMX): see mixed_logit_gmxl.cpp.
  int gmxl = 0;
  int centring = 0;            // ;CEN: c(tau) = ln of the mean of exp(tau w) over centre_draws
  int scv = 0;                 // ;SCV: the scale correlated with the random parameters' draws
  int wtp = 0;                 // the willingness-to-pay space form: the "*" parameter's number
  int wtp_code = 0;            // its former distribution (N, T; C without a draw)
  int gamma_position = 0;      // "GammaMXL"
  int wtp_first = 0;           // the parameter before "Beta0WTP", "S_b0_WTP"
  int scv_first = 0;           // the parameter before the ";SCV" block ("CovS...")
  std::vector<char> unscaled;  // [k]: random parameter k is on the ;RPASC list
  std::vector<double> centre_draws;
  // The nonlinear-utility form's scale (;HFN=list, and ;SMN with its random part): every
  // utility times s = exp(d'h) exp(tau (w - tau / 2)), w a normal truncated at +-1.96 drawn
  // from the dimension after the random parameters and the components (the S extra draws
  // follow it); the "sd..." terms d start after hfn_first, "TauScale" (tau_position) after
  // them.
  int nl_scale = 0;  // the utilities carry the scale
  int nl_tau = 0;    // with its random part
};

// One individual.
struct MixedLogitUnit {
  int ordinal = 0;  // the individual's number: its seed and its Halton index
  double weight = 1.0;
  int first_kept = 0;              // its first situation among the kept ones (its cluster's)
  std::vector<int> period_first;   // period t's positions: period_first[t] .. [t + 1] - 1
  std::vector<int> alt;            // alternative of each position
  std::vector<int> row;            // data row of each position
  int last_row = 0;                // > 0: the individual's last data row when row holds a part
  std::vector<double> x;           // nb attributes per position (random ones times their sign)
  std::vector<double> response;    // 1 chosen / rank / best-worst mark, or the frequency
  std::vector<double> z, h, he;    // the ;RPL, ;HFN and ;HF2 values
  std::vector<double> v;           // draws: ((r - 1) P + p) (nr + ne) + k - 1, P drawn periods
  std::vector<double> w;           // extra draws of S and A: ((r - 1) P + p) nx + m - 1
  std::vector<double> scale_draw;  // the scaled logit's normal draws w_r, r - 1 (and GMXL's)
  std::vector<double> wtp_draw;    // the willingness-to-pay space draws, r - 1
  int Periods() const { return static_cast<int>(period_first.size()) - 1; }
};

struct MixedLogitSampleRecord {
  std::vector<MixedLogitUnit> units;
  int skipped_groups = 0;
  int response_form = 0;     // 0 marks, 1 frequencies, -1 proportions
  int ranked = 0;            // 1 ranks, 2 best/worst
  int first_stage_sign = 1;  // best/worst: +1 best first, -1 worst first
  int sequential = 0;        // best/worst: the second stage leaves out the first's target
};

// One command's mixed logit model: its set-up and its individuals.
struct MixedLogitModelRecord {
  MixedLogitSetupRecord setup;
  MixedLogitSampleRecord sample;
};

}  // namespace tbk
