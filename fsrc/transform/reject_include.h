// REJECT and INCLUDE: REJECT;condition$ removes from the current sample the rows for which
// the condition holds, INCLUDE;condition$ adds them. Both take the tag forms [tag]=list and
// [tag]#list (with braces, {tag}=list, restricted to the rows whose GROUPSET is 1), and
// REJECT;L=.$ removes the rows with a missing value in a member of namelist L. A text that
// begins "NEW;" (or a condition followed by ";NEW") replaces the sample outright; SAMPLE;[...]$
// and the engine's internal commands use that form. An empty result is refused with error 29
// and the sample left as it was.
//
// Beside them live the observation tag table (character tags of the rows, two tag sets) and
// the groups of the last GROUPS( ) definition of CREATE (DefineObservationGroups), which
// fills tag set 2 or a variable and the variable GROUPSET.
#pragma once

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kObservationTagCapacity = 25000;
inline constexpr int kTagListLimit = 100;
inline constexpr int kGroupsetGroupLimit = 50;
inline constexpr int kGroupsetValueLimit = 20;
inline constexpr int kNoGroupCode = -999;

// One tag set: entry 0 the name of its tag variable, brackets included ("[REGION]"), and the
// tags of rows 1 to 25,000. The tag variable's cells hold each row's tag packed into a number.
struct ObservationTagSet {
  EngineName name;
  DynamicTable<EngineName> tag = DynamicTable<EngineName>(kObservationTagCapacity);
};

struct ObservationTagTableRecord {
  Table<ObservationTagSet, 2> set;  // set[1] filled by READ, set[2] by GROUPS( )
  int count = 0;                    // rows that have tags
  int capacity = kObservationTagCapacity;
  int second_set_switch = 0;  // 1 while set 2 is in use
};
extern ObservationTagTableRecord ObservationTagTable;

// The groups of the last GROUPS( ) definition.
struct GroupsetGroup {
  EngineName label;         // blank when the label is a number
  int code = kNoGroupCode;  // -999 when the label is a text
  int count = 0;            // values 1..count
  Table<int, kGroupsetValueLimit> value{};
  Table<EngineName, kGroupsetValueLimit> text;
  Table<int, kGroupsetValueLimit> found{};  // 1 once an observation matched the value
};
struct GroupsetTableRecord {
  int count = 0;
  Table<GroupsetGroup, kGroupsetGroupLimit> group;
  EngineName source_name;
  EngineName target_name;
  int source_is_tags = 0;  // 1: the source is tag set 1
  int target_is_tags = 0;  // 1: the target is a tag set (written in brackets)
};
extern GroupsetTableRecord GroupsetTable;

// Runs the command in CommandBuffer: REJECT for command numbers 1 to 20, INCLUDE for 0 (a
// SAMPLE;[...]$ tag selection, which always replaces the sample) and above 20.
void RunRejectOrIncludeCommand();

// SAMPLE;[tag]=...$: the tag selection that replaces the sample (command number 0 for the
// call, restored afterwards).
void RunSampleTagSelection();

// CREATE;target=GROUPS(source):groups$. target: the target's variable number (its slot in
// VariableNameTable; a new variable takes the next slot, VariableCount + 2), 0 for a tag set
// written in brackets; target_name its name; source:
// the source's variable number, 0 for tag set 1; start..end the group list in CommandBuffer (end
// at its "$"). status := 0 on success, 1 after error 512.
void DefineObservationGroups(int target, const EngineName& target_name, int source, int start,
                             int end, int& status);

// True for "A" to "Z", "0" to "9" and "_".
bool IsNameCharacter(char c);

// The reset of the tag table (count and switch 0, names blank) and of the groups.
void ResetObservationTags();

}  // namespace tbk
