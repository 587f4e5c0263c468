// The extended forms of the choice model that the nested logit kernel computes itself:
// covariance heterogeneity (each branch IV parameter scaled by exp(delta'z), z the
// heterogeneity variables of the branch) and Box-Cox utilities ((x^l - 1)/l in place of the
// attribute x of a listed coefficient). Also the names of the choice family's forms: the
// results title, the title of a simulation with previous estimates and the stored-models name,
// each the last line of its table whose condition holds.
#pragma once

#include <string>

#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

// The Box-Cox transform (x^l - 1)/l (log x when |l| < 1e-6; 0 for x < 0) and its first and
// second derivatives with respect to l.
double BoxCoxTransform(double x, double l);
void BoxCoxDerivatives(double x, double l, double& d1, double& d2);

// What the titles read besides the switches.
struct ChoiceFormWords {
  int draw_count = 0;        // -2, -3, -4: the endogenous-attribute latent class form
  int one_branch = 0;        // the tree has one branch
  int error_components = 0;  // error components with random parameters
};

// The words outside the switch record that the consistency rules read and clear.
struct ChoiceFormExtras {
  int latent_class_request = 0;  // ;PTS under latent class (102..104: endogenous attributes)
  int draw_count = 0;            // becomes -2, -3, -4 for the endogenous-attribute form
  int random_utility_form = 0;
  int scale_grid = 0;        // the ;SCALE grid request
  int excluded_count = 0;    // the first list of excluded alternatives
  int class_list_words = 0;  // the latent-class list words (cleared, not kept here)
  int bfgs = 0;              // the optimiser method became BFGS
};

// The consistency rules the driver applies at entry, in order: ranks or random effects MNL
// clear every other form; latent classes clear the nonlinear-utility form; the nonlinear-utility
// form clears every other; latent classes (not GNL) clear the forms they cannot carry and set
// the class count (102..104: 4, 8, 16 classes of the endogenous-attribute form; a count of 1 or
// less or above 30: 3); GNL clears the random parameters and the other nest forms.
void MakeChoiceFormsConsistent(ChoiceModelSwitchesRecord& c, ChoiceFormExtras& x);

// What the combination checks read besides the switches.
struct ChoiceFormFacts {
  int scale_grid = 0;    // ;SCALE was given
  int tree_given = 0;    // ;TREE was given
  int choice_based = 0;  // choice-based sampling weights
};
// The combinations the extended estimators cannot handle: 53 with the message of the last
// failed test (HEV, random parameters, MNP, latent class, GNL or scaled MNL with ;SCALE, ranks,
// a tree or choice-based weights), else 0.
int CheckChoiceFormCombinations(const ChoiceModelSwitchesRecord& c, const ChoiceFormFacts& f,
                                std::string& message);

std::string ChoiceModelResultsTitle(const ChoiceModelSwitchesRecord& c, const ChoiceFormWords& w);
std::string ChoiceModelSimulationTitle(const ChoiceModelSwitchesRecord& c,
                                       const ChoiceFormWords& w);
std::string ChoiceModelShortName(const ChoiceModelSwitchesRecord& c);

}  // namespace tbk
