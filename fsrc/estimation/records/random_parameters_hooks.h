// The hand-off of the base estimators to the random-parameters, latent-class and
// random-effects driver (mixed), and the panel scan the driver asks of the fixed-effects
// estimator. The dispatch layer installs both routines; an empty slot answers error 890.
#pragma once

namespace tbk {

struct RandomParametersHandoversRecord {
  // The driver: reads the base type from NonlinearModelType and everything else from the
  // model command's records.
  void (*run_random_parameters_model)() = nullptr;
  // The fixed-effects estimator; with FixedEffectsModeWord at 99 it only scans the panel of
  // the type in NonlinearModelType and clears the word when the data pass its checks.
  void (*estimate_fixed_effects_model)() = nullptr;
};
extern RandomParametersHandoversRecord RandomParametersHandovers;

// The fixed-effects estimator's hand-off mode word: 99 asks for the panel scan alone.
inline constexpr int kFixedEffectsScanOnly = 99;
extern int FixedEffectsModeWord;

// What the last panel scan found: the groups (individuals) and the largest group size.
struct FixedEffectsPanelScanRecord {
  int groups = 0;
  int largest = 0;
};
extern FixedEffectsPanelScanRecord FixedEffectsPanelScan;

// A base estimator's last act when its command carries ;RPM, ;REM or ;LCM (only ;RPM when
// rpm_only), or when the estimator asks for it (asked: a form of its own that goes on as
// ;RPM): writes base_type into NonlinearModelType, runs the driver and returns true; the
// estimator then returns at once. False, and nothing done, otherwise.
bool HandOnToRandomParameters(int base_type, bool rpm_only = false, bool asked = false);

// A base estimator's last act when its command carries ;FEM (NonlinearModelType -1, the
// pre-scan's mark, also set by ;Fix on PROBIT, ORDERED and GROUPED): writes type into
// NonlinearModelType, runs the fixed-effects estimator and returns true. False, and nothing
// done, without ;FEM.
bool HandOnToFixedEffects(int type);

}  // namespace tbk
