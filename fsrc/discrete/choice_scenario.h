// The scenarios of ;Scenario: after a choice model: the grammar of one scenario and the change
// it makes to the attributes of an assembled choice situation. A scenario is a list of
// specifications joined by "/", scenarios are joined by "&":
//   ;Scenario: attr(alt,alt,...)=value / attr=[op]value & attr={base}value ...
// attr is a data variable; the alternatives default to all of them; value is a number or a
// scalar name; [+], [*], [-], [/] add, scale, reduce and divide; {b}v sets the attribute to v
// with b as the base of arc elasticities; {*}v sets it to v; a value that names a data
// variable replaces the attribute by that variable's value in the alternative's row.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct ChoiceSituationDataRecord;

// ScenarioChangeType.
enum ScenarioChangeType : int {
  kScenarioFix = 1,
  kScenarioAdd = 2,
  kScenarioScale = 3,
  kScenarioReduce = 4,
  kScenarioDivide = 5,
  kScenarioBaseAndValue = 6,
  kScenarioFixStar = 7,
  kScenarioReplace = 8,
};

inline constexpr int kMaxScenarioSpecifications = 20;
inline constexpr int kMaxScenarios = 5;

struct ScenarioSpecification {
  int attribute = 0;              // the data variable that changes
  std::vector<int> alternatives;  // alternative numbers; all of them when none is named
  int type = kScenarioFix;
  double value = 0.0;
  double base_value = 0.0;  // type 6: the attribute's value in the base of arc elasticities
  int replacement = 0;      // type 8: the variable whose value replaces the attribute
};

struct ChoiceScenario {
  std::vector<ScenarioSpecification> specs;
  bool more = false;  // the scenario ended with "&": another follows
  int next = 0;       // then the position of that "&" (the next scenario's ":")
};

// Reads the scenario whose ":" (or the "&" that ends the one before) stands at `colon` of the
// command buffer (the search stops at the
// command's "$"). Returns 0, or the choice-model error number with its text in message
// (34..41; 1042 is the caller's for a sixth scenario; 42 with "A scenario may have at most 20
// specifications." for a 21st specification); 890 for a [PLOT] specification, not built.
int ReadChoiceScenario(int colon, ChoiceScenario& out, std::string& message);

// Changes the attributes of the situation just assembled as the scenario says (arc_base: only
// the base values of the {b}v specifications, the base of the arc elasticities).
void ApplyChoiceScenario(const ChoiceScenario& scenario, ChoiceSituationDataRecord& s,
                         bool arc_base = false);

// The change text of a specification in the scenario's table (19 characters).
std::string ScenarioChangeText(const ScenarioSpecification& spec);

}  // namespace tbk
