// Routines of the selection models that another family hands a command over to. The dispatch
// layer installs them; an empty slot means the form is not available.
#pragma once

namespace tbk {

struct SelectionModelHandoversRecord {
  // REGRESS (and TREATMENT) with a treatment dummy and a second list: the treatment-effects
  // regression, with the probit of the treatment on the second list fitted first.
  void (*fit_treatment_effects)() = nullptr;
};

}  // namespace tbk
