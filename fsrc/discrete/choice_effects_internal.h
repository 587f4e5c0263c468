// What the stage files of the choice-model effects share (choice_effects.cpp drives them; the
// situations, set-up and passes files hold them).
#ifndef FSRC_DISCRETE_CHOICE_EFFECTS_INTERNAL_H_
#define FSRC_DISCRETE_CHOICE_EFFECTS_INTERNAL_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_effects_evaluator.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace choice_effects_internal {

constexpr int kMaxEntries = 100;

constexpr int kWorkspaceLimit = 150000;

constexpr int kDrawColumns = 250;

constexpr int kDefaultDraws = 50;

constexpr int kDrawAlternativeLimit = 100;

constexpr int kKrSeed = 15407;

constexpr int kNotAvailableError = 890;

// ReadEffectsSpecifications: an attribute that only scales a branch's IV parameter, or that
// enters a utility only inside a sum of terms.
constexpr int kUnbuiltHeterogeneityEntry = -1;
constexpr int kUnbuiltTermSetEntry = -2;

// choice_effects.cpp
std::string CommandTextFrom(int p, std::string_view stops);
bool SimulatedLogitForm(const ChoiceModelSwitchesRecord& form);

// choice_effects_situations.cpp
bool MixedLogitEffects(const ChoiceModelSwitchesRecord& form);
std::unique_ptr<EffectsEvaluator> MakeEvaluator(ChoiceModelParameterLayoutRecord& layout,
                                                const ChoiceSetTablesRecord& tables,
                                                MixedLogitModelRecord& mixed, bool at_means);

// choice_effects_setup.cpp
void ReadRequestWords(ChoiceEffectsRequestRecord& r, const DiscreteOptionsRecord& options);
int ReadEffectsSpecifications(const ChoiceModelParameterLayoutRecord& layout,
                              const ChoiceSetTablesRecord& tables, ChoiceEffectsRecord& r);

// choice_effects_passes.cpp
std::vector<std::vector<int>> SituationRows(ChoiceModelParameterLayoutRecord& layout,
                                            const ChoiceSetTablesRecord& tables);
void RunPasses(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
               MixedLogitModelRecord& mixed, const ParameterFreeMapRecord& free_map,
               const std::vector<double>& theta);

}  // namespace choice_effects_internal

}  // namespace tbk

#endif  // FSRC_DISCRETE_CHOICE_EFFECTS_INTERNAL_H_
