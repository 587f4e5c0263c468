// Routines of the linear-models family that another family hands a command over to. The
// dispatch layer installs them; an empty slot means the form is not available.
#pragma once

#include <span>

namespace tbk {

// The panel layout the fixed-effects estimator hands to the linear fit with group-specific
// terms: ModelVariableList holds the dependent variable, the K regressors, then the KZ Z
// variables (the group's constant first); the sample holds each group's rows together, in
// group order.
struct WithinGroupRequest {
  std::span<const int> rows;      // T(i) for the NG groups
  std::span<const int> excluded;  // 1: leave group i out
  int K = 0;
  int KZ = 0;
  int keep_column = 0;      // ;Keep target (data-area column), 0 when not requested
  int residual_column = 0;  // ;Res target (data-area column), 0 when not requested
};
// n, ssr, V (K x K by rows, 1-based: V[1] first), b (K, b[1] first), npar, err.
using WithinGroupRoutine = void (*)(const WithinGroupRequest& request, double& n, double& ssr,
                                    double* V, double* b, int& npar, int& err);

struct LinearModelHandoversRecord {
  // MINIMIZE and MAXIMIZE with ;Alg=SI: the linear program of the command's named matrices.
  void (*solve_linear_program)() = nullptr;
  // The linear case of the fixed-effects estimator with group-specific terms.
  WithinGroupRoutine accumulate_within_group_moments = nullptr;
  // The regressors list[1..n] without variation within the groups of periods_word rows
  // (CheckPanelForFixedEffects): flag in 1 reports the failures; failing[1..nfailing] their
  // positions. FEMLOGIT passes the number of alternatives as the group size.
  void (*check_panel_for_fixed_effects)(const int* list, int n, int periods_word, int& flag,
                                        int* failing, int& nfailing) = nullptr;
};

// Routines of other families that REGRESS hands a form of its command over to. The dispatch
// layer installs them; an empty slot means the form is not available.
struct RegressionFormHandoversRecord {
  // REGRESS;Model=GARCH(P,Q[,1]): the regression with GARCH disturbances (descriptive).
  void (*estimate_garch_model)() = nullptr;
};

}  // namespace tbk
