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

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

struct ChoiceSituationDataRecord;
struct ChoiceModelParameterLayoutRecord;
struct ChoiceSetTablesRecord;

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
  kScenarioPlot = 10,
};

// A [PLOT] list holds at most this many values.
inline constexpr int kMaxPlotValues = 25;

inline constexpr int kMaxScenarioSpecifications = 20;
inline constexpr int kMaxScenarios = 5;

struct ScenarioSpecification {
  int attribute = 0;              // the data variable that changes
  std::vector<int> alternatives;  // alternative numbers; all of them when none is named
  int type = kScenarioFix;
  double value = 0.0;
  double base_value = 0.0;          // type 6: the attribute's value in the base of arc elasticities
  int replacement = 0;              // type 8: the variable whose value replaces the attribute
  std::vector<double> plot_values;  // type 10: the values the attribute sweeps, ascending
};

struct ChoiceScenario {
  std::vector<ScenarioSpecification> specs;
  bool more = false;  // the scenario ended with "&": another follows
  int next = 0;       // then the position of that "&" (the next scenario's ":")
  int plot = 0;       // 1 + the index of its [PLOT] specification, 0 without one
};

// Reads the scenario whose ":" (or the "&" that ends the one before) stands at `colon` of the
// command buffer (the search stops at the
// command's "$"). Returns 0, or the choice-model error number with its text in message
// (34..42; 1042 is the caller's for a sixth scenario; 42 with "A scenario may have at most 20
// specifications." for a 21st specification). A [PLOT] value list is a list of 4 to 25 values
// (sorted) or a range lo(step)hi or lo:step:hi (at most 25 values; a finer step is widened to
// (hi - lo)/20); errors 40 (a second [PLOT]), 41 and 42.
int ReadChoiceScenario(const ChoiceSetTablesRecord& tables, int colon, ChoiceScenario& out,
                       std::string& message);

// Changes the attributes of the situation just assembled as the scenario says, in the cells the
// layout gives them (arc_base: only the base values of the {b}v specifications, the base of the
// arc elasticities).
void ApplyChoiceScenario(const ChoiceModelParameterLayoutRecord& layout,
                         const ChoiceSetTablesRecord& tables, const ChoiceScenario& scenario,
                         ChoiceSituationDataRecord& s, bool arc_base = false);

// Puts back the data cells ApplyChoiceScenario changed (utilities that read the data rows).
void RestoreChoiceScenarioCells();

// The scenario at step s (0-based) of its [PLOT] sweep: the plot specification fixes the
// attribute at the s-th plot value.
ChoiceScenario PlotStep(const ChoiceScenario& scenario, int s);

// The [PLOT] scenario's output: the table of the shares shares[s][a] (a = 1..NALT) at each
// plot value values[s], and one plot request of the shares against the values; attribute is
// the swept variable; texts: the command's plot texts. The post-estimation work of the
// command ends with the plot.
void PlotSimulatedChoiceProbabilities(const ChoiceSetTablesRecord& tables,
                                      const std::vector<double>& values,
                                      const std::vector<std::vector<double>>& shares, int attribute,
                                      const PlotRequestBlockRecord& texts);

// ;MergeRPSP(id=variable,type=variable): the scenario simulation uses only the stated-
// preference situations of individuals with a revealed-preference observation, merged with
// that observation's rows (ChoiceMerge, choice_data.h).
bool ChoiceMergeRequested();
// Checks the request and collects the revealed-preference individuals; the merge is then on
// for the situations assembled until EndChoiceMerge. Returns 0 (also without the request), or
// the choice-model error number with its text in message: 32 for a one-line set-up, an LHS
// without its count and alternative variables or an unreadable (id=,type=); 33 for an
// identifier seen twice or more than 20,000 individuals.
int StartChoiceMerge(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
                     std::string& message);
void EndChoiceMerge();
// The box of the merged simulation: matched and unmatched stated-preference situations.
void PrintChoiceMergeBox(int matched, int unmatched);

// The change text of a specification in the scenario's table (19 characters).
std::string ScenarioChangeText(const ScenarioSpecification& spec);

}  // namespace tbk
