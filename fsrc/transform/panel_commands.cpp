// SETPANEL, SETCHOICE and REORDER (see panel_commands.h).
#include "fsrc/transform/panel_commands.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/project_file.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/group_sums.h"
#include "fsrc/transform/panel_setup.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kSetPanelError = 816;
constexpr int kSetChoiceError = 1103;
constexpr int kUnbalancedReorderError = 726;
constexpr int kReorderLimitError = 727;
constexpr double kSameGroupTolerance = 0.0001;
constexpr std::string_view kRoomText = "Creating PDS or SIZE variable for panel";

// Runs the CREATE command text (blanks removed) in place of the current command text, which
// comes back afterwards. False when CREATE reported an error.
bool RunInternalCreate(const std::string& text) {
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign(WithoutBlanks(text));
  const int errors = ReportCounts.errors;
  RunCreateCommand();
  return ReportCounts.errors == errors;
}

// The value of variable slot (1 is ONE) at the observation the loop stands on.
double SlotValue(int slot) {
  return slot == 1 ? 1.0 : FetchDataCell(DataAreaShape.CurrentRow, slot - 1);
}

// A new variable named name in the next free slot; 0 when there is no room (reported).
int AddVariableSlot(const EngineName& name) {
  int status = 0;
  CheckRoomForVariable(1, kRoomText, status);
  if (status != 0) return 0;
  ++DataAreaShape.VariableCount;
  const int slot = DataAreaShape.VariableCount + 1;
  SetVariableName(slot, name);
  return slot;
}

void SetScalar(std::string_view name, double value) {
  int ignored = 0;
  SetScalarByName(EngineName(name), value, ignored);
}

void WriteReport(const std::vector<std::string>& lines) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  const int n = static_cast<int>(lines.size());
  for (int i = 1; i <= n; ++i) page.line[At(i)] = lines[static_cast<std::size_t>(i - 1)];
  page.count = n;
  FlushPageBuffer();
}

// ---------------------------------------------------------------- SETPANEL

class SetPanelRun {
 public:
  void Run();

 private:
  void Fail(std::string_view text) {
    int err = 0;
    ReportErrorText(kSetPanelError, text, err);
    PanelDefinition.defined = 0;
  }
  // After a failed internal CREATE: no set-up, in the workspace or in a project saved next.
  static void Undefine() {
    PanelDefinition.defined = 0;
    ProjectSwitchBlock.word[At(kSwitchPanelMarkerWord)] = 0;
  }
  // Reads one specification; false after a failure (reported, or the quiet no-room case).
  bool ReadSpecification(std::string_view spec);
  bool ReadSizeName(std::string_view text);

  int group_ = 0;
  int size_ = 0;
  bool cluster_ = false;
};

bool SetPanelRun::ReadSizeName(std::string_view text) {
  if (const int slot = FindVariableToken(text); slot > 0) {
    size_ = slot;
    return true;
  }
  // A new variable: its name must be a valid name of at most 8 characters.
  const EngineName name(text);
  int conflict = 0;
  int err = text.empty() || text.size() > EngineName::kLength ? 1 : 0;
  if (err == 0) CheckNameValidity(name, kVariableKind, conflict, err);
  if (err != 0) {
    Fail(";Pds/Size=name gives an invalid name to use for variable");
    return false;
  }
  size_ = AddVariableSlot(name);
  return size_ > 0;  // no room: reported, and the set-up as it was
}

bool SetPanelRun::ReadSpecification(std::string_view spec) {
  const std::size_t equals = spec.find('=');
  const std::string_view name = equals == std::string_view::npos ? "" : spec.substr(equals + 1);
  const std::string_view head = spec.substr(0, 4);
  if (head == "GROU" || head == "CLUS") {
    const int slot = FindVariableToken(name);
    if (slot == 0) {
      Fail("Did not find variable given in ;Group/Cluster=name.");
      return false;
    }
    group_ = slot;
    if (head == "CLUS") cluster_ = true;
    return true;
  }
  if (spec.substr(0, 3) == "PDS" || spec.substr(0, 3) == "SIZ") return ReadSizeName(name);
  Fail("Spec in command is not one of GROUP,CLUSTER,PDS or SIZE.");
  return false;
}

void SetPanelRun::Run() {
  DataAreaShapeRecord& shape = DataAreaShape;
  SetScalar("NUMROWS", shape.SampleCount);

  // One or two specifications: up to the first ";" within the first 50 characters, and the
  // rest up to the "$".
  int end = CommandBuffer.EndPosition();
  if (end == 0) end = kCommandBufferLength + 1;
  const std::string text(CommandBuffer.View(1, end - 1));
  const std::size_t semicolon = text.find(';');
  std::vector<std::string_view> specs;
  if (semicolon != std::string::npos && semicolon < 50) {
    specs.push_back(std::string_view(text).substr(0, semicolon));
    specs.push_back(std::string_view(text).substr(semicolon + 1));
  } else {
    specs.push_back(text);
  }
  for (std::string_view spec : specs)
    if (!ReadSpecification(spec)) return;

  if (specs.size() == 1 && size_ == 0) {
    const EngineName name(cluster_ ? "NC" : "TI");
    size_ = FindVariableToken(name.trimmed());
    if (size_ == 0) {
      int conflict = 0;
      int err = 0;
      CheckNameValidity(name, kVariableKind, conflict, err);
      if (err != 0) {
        Fail("bad name");
        return;
      }
      size_ = AddVariableSlot(name);
      if (size_ == 0) {
        Fail(kRoomText);
        return;
      }
    }
  }
  // The size variable is overwritten with the group sizes: it can be neither ONE nor the
  // group identifier itself.
  if (group_ == 0 || size_ == 0 || size_ == 1 || size_ == group_) {
    Fail("Unable to set up GROUP and PDS variables in SETPANEL");
    return;
  }

  // The groups: runs of consecutive observations with the same identifier.
  int groups = 0;
  int sum = 0;
  int run = 0;
  double previous = 0.0;
  WalkSample(shape.SampleCount, [&](int k) {
    const double value = SlotValue(group_);
    if (k == 1) {
      groups = 1;
    } else if (std::fabs(value - previous) > kSameGroupTolerance) {
      ++groups;
      sum += run;
      run = 0;
    }
    ++run;
    previous = value;
  });
  sum += run;
  if (groups == 0) {
    Fail("There are no observations in the current sample.");
    return;
  }
  PanelSetup.group_count = groups;
  const double average = static_cast<double>(sum) / groups;
  SetScalar("NUMGROUP", groups);

  PanelDefinitionRecord& p = PanelDefinition;
  p.group_variable = group_;
  p.size_variable = size_;
  p.group_name = VariableNameTable[At(group_)];
  p.size_name = VariableNameTable[At(size_)];
  auto& words = ProjectSwitchBlock.word;
  words[At(kSwitchPanelMarkerWord)] = kPanelSetupMarker;
  words[At(kSwitchPanelGroupWord)] = group_;
  words[At(kSwitchPanelSizeWord)] = size_;
  for (int i = 1; i <= EngineName::kLength; ++i) {
    p.group_name_code[At(i)] = CodeFromCharacter(p.group_name[i - 1]);
    p.size_name_code[At(i)] = CodeFromCharacter(p.size_name[i - 1]);
    words[At(kSwitchPanelGroupNameWord + i - 1)] = p.group_name_code[At(i)];
    words[At(kSwitchPanelSizeNameWord + i - 1)] = p.size_name_code[At(i)];
  }

  const std::string group_name(p.group_name.padded());
  const std::string size_name(p.size_name.padded());
  if (!RunInternalCreate(
          recio::FormatLine("(A8,'=GROUPSIZE(',A8,')$a')", {size_name, group_name}))) {
    Undefine();
    return;
  }
  PanelSetup.period_word = -size_;
  PanelSetup.group_count = groups;
  if (!RunInternalCreate(
          recio::FormatLine("(A8,'=NDX(',A8,',1)$a')", {std::string("GROUPROW"), group_name}))) {
    Undefine();
    return;
  }

  const std::string rule(61, '-');
  WriteReport({
      rule,
      "SETPANEL used to define panel data set",
      recio::FormatLine("('Group ID variable   = ',A8,3X,'Number of groups =',I5)",
                        {group_name, groups}),
      recio::FormatLine("('Group size variable = ',A8,3X,'CALC scalar is NUMGROUP')", {size_name}),
      recio::FormatLine("('Average group size  = ',F10.4)", {average}),
      recio::FormatLine("('Use ;Pds = ',A8,' for panel data models.')", {size_name}),
      "Within group index  = GROUPROW   (For group, 1,2,...,T)",
      "Use SETCHOICE to set up choice experiment data.",
      rule,
      "",
  });
  p.defined = 1;
}

// ---------------------------------------------------------------- SETCHOICE

class SetChoiceRun {
 public:
  void Run();

 private:
  void Fail(std::string_view text) {
    int err = 0;
    ReportErrorText(kSetChoiceError, text, err);
    ChoiceDefinition.defined = 0;
  }
  // After a failure once the set-up was recorded: no set-up, in a project saved next either.
  static void Undefine() {
    ChoiceDefinition.defined = 0;
    ProjectSwitchBlock.word[At(kSwitchChoiceRestoreWord)] = 0;
  }
  // The name of sub-command key: false (reported) when absent or longer than 8 characters.
  bool ReadName(std::string_view key, std::string_view absent, std::string_view too_long,
                EngineName& name);
};

bool SetChoiceRun::ReadName(std::string_view key, std::string_view absent,
                            std::string_view too_long, EngineName& name) {
  std::string_view value;
  if (!FindSubcommandValue(key, value) || value.empty()) {
    Fail(absent);
    return false;
  }
  if (value.size() > EngineName::kLength) {
    Fail(too_long);
    return false;
  }
  name = EngineName(value);
  return true;
}

void SetChoiceRun::Run() {
  const PanelDefinitionRecord& p = PanelDefinition;
  ChoiceDefinitionRecord& c = ChoiceDefinition;

  std::string_view value;
  const int group = FindSubcommandValue("GROU", value) ? FindVariableToken(value) : 0;
  if (group == 0) {
    Fail("SETCHOICE command must provide Group=variable");
    return;
  }
  const EngineName group_name = VariableNameTable[At(group)];
  if (group != p.group_variable || group_name != p.group_name) {
    Fail("Group=variable must match SETPANEL;Group=variable.");
    return;
  }
  EngineName task_name;
  EngineName count_name;
  if (!ReadName("CHOI", "Did not find ;Choice = taskname in SETCHOICE",
                "Name given for CHOICE=taskname is too long", task_name))
    return;
  if (!ReadName("CSET", "Did not find ;Cset = count in SETCHOICE",
                "Name given for CSET=countvar is too long", count_name))
    return;
  const bool task_given = FindVariable(task_name) > 0;
  const bool count_given = FindVariable(count_name) > 0;
  if (!task_given && !count_given) {
    Fail("SETCHOICE must give at least one of Choice or Cset.");
    return;
  }
  if (!task_given || !count_given) {
    const EngineName& missing = task_given ? count_name : task_name;
    if (!RunInternalCreate(recio::FormatLine("(A8,'=0$a')", {std::string(missing.padded())})))
      return;
    const std::string made =
        task_given ? recio::FormatLine("(A8,'=GROUP',A4,'(',A8,')$a')",
                                       {std::string(count_name.padded()), std::string("SIZE"),
                                        std::string(task_name.padded())})
                   : recio::FormatLine("(A8,'=GROUP',A4,'(',A8,')$a')",
                                       {std::string(task_name.padded()), std::string("NMBR"),
                                        std::string(count_name.padded())});
    if (!RunInternalCreate(made)) return;
  }
  EngineName tasks_name("ONE");
  if (group != 1) {
    if (!ReadName("NSET", "Did not find ;NSET=variable in SETCHOICE command",
                  "Name given for NSET=number of tasks is too long", tasks_name))
      return;
    if (!RunInternalCreate(std::string(tasks_name.trimmed()) + "=1$")) return;
  }

  const Table<EngineName, kChoiceVariableCount> names = [&] {
    Table<EngineName, kChoiceVariableCount> t;
    t[At(1)] = group_name;
    t[At(2)] = task_name;
    t[At(3)] = count_name;
    t[At(4)] = tasks_name;
    return t;
  }();
  Table<int, kChoiceVariableCount> slot{};
  slot[At(1)] = group;
  for (int i = 2; i <= kChoiceVariableCount; ++i) slot[At(i)] = FindVariable(names[At(i)]);
  if (group == 1) slot[At(4)] = 1;
  auto& words = ProjectSwitchBlock.word;
  words[At(kSwitchChoiceMarkerWord)] = kChoiceSetupMarker;
  for (int i = 1; i <= kChoiceVariableCount; ++i) {
    c.variable[At(i)] = slot[At(i)];
    c.name[At(i)] = names[At(i)];
    words[At(kSwitchChoiceFirstWord + i - 1)] = slot[At(i)];
  }
  words[At(kSwitchChoiceRestoreWord)] = 1;
  c.index_name = EngineName("_INDEX");
  ClusterCount = PanelSetup.group_count;
  c.defined = 1;

  // The choice-set size always follows the task identifier, also when the data gave it.
  if (!RunInternalCreate(
          recio::FormatLine("(A8,'=GROUPSIZE(',A8,')$a')",
                            {std::string(count_name.padded()), std::string(task_name.padded())})) ||
      !RunInternalCreate("_INDEX=0$")) {
    Undefine();
    return;
  }
  c.index_variable = FindVariable(c.index_name);
  if (group == 1) return;

  if (!RunInternalCreate(recio::FormatLine(
          "(A8,'=GROUPSIZE(',A8,')$a')",
          {std::string(tasks_name.padded()), std::string(group_name.padded())}))) {
    Undefine();
    return;
  }
  double tasks = 0.0;
  if (!CountChoiceTasks(slot, c.index_variable, tasks)) {
    Undefine();
    return;
  }
  const int total = static_cast<int>(tasks + 0.1);
  c.total_tasks = total;
  SetScalar("NUMTASKS", tasks);

  const std::string rule(61, '-');
  const std::string g(group_name.padded());
  const std::string t(task_name.padded());
  const std::string k(count_name.padded());
  const std::string n(tasks_name.padded());
  WriteReport({
      rule,
      "SETCHOICE used to define data set for choice experiment",
      recio::FormatLine("('Group ID variable   = ',A8,6X,'Number of groups  =',I4)",
                        {g, PanelSetup.group_count}),
      recio::FormatLine("('Task sequence ID    = ',A8,'  Total number of tasks =',I4)", {t, total}),
      task_given ? recio::FormatLine("('Task ID ',A8,' was provided in data set.')", {t})
                 : recio::FormatLine("(A8,' was not provided. Computed from count ',A8)", {t, k}),
      recio::FormatLine("('Task count within group is COUNT = ',A8)", {k}),
      count_given ? recio::FormatLine("('Count var. ',A8,' was provided in data set.')", {k})
                  : recio::FormatLine(
                        "('Count ',A8,' was not provided. Computed from task ID ',A8)", {k, t}),
      recio::FormatLine("('Within group number of choice tasks given by ',A8)", {n}),
      recio::FormatLine("('Total number of tasks in sample is ',I5)", {total}),
      recio::FormatLine("('Use ;TASKS = ',A8,' for varying number of tasks in groups')", {n}),
      recio::FormatLine("('Use ;Lhs = choice var, ',A8,' for varying choice set sizes')", {k}),
      rule,
  });
}

}  // namespace

bool CountChoiceTasks(const Table<int, kChoiceVariableCount>& slot, int index, double& tasks) {
  struct Store {
    int row;
    double tasks;
    double group;
  };
  std::vector<Store> stores;
  std::vector<int> rows;
  std::vector<double> task_id;
  rows.reserve(kChoiceGroupRowLimit);
  task_id.reserve(kChoiceGroupRowLimit);
  tasks = 0.0;
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  DataAreaShape.SampleOrdinal = 0;
  const int group_count = PanelSetup.group_count;
  for (int g = 1; g <= group_count; ++g) {
    rows.clear();
    task_id.clear();
    int n = 1;
    for (int i = 1; i <= n; ++i) {
      ++DataAreaShape.SampleOrdinal;
      if (!NextObservation()) break;
      if (i == 1) {
        const double size = SlotValue(slot[At(4)]);
        if (!IsNotMissingValue(size) || size < 1.0) break;
        if (size > kChoiceGroupRowLimit) {
          int err = 0;
          ReportErrorText(kSetChoiceError,
                          "A group has more than 10,000 rows: too large for SETCHOICE", err);
          return false;
        }
        n = static_cast<int>(size);
      }
      const double count = SlotValue(slot[At(3)]);
      if (!IsNotMissingValue(count) || std::fabs(count) < 1e-10) {
        SetMessage(recio::FormatLine("('Choice set count is 0 or missing in row',I8)",
                                     {DataAreaShape.CurrentRow}));
        int err = 0;
        ReportError(kSetChoiceError, err);
        return false;
      }
      rows.push_back(DataAreaShape.CurrentRow);
      task_id.push_back(SlotValue(slot[At(2)]));
      tasks += 1.0 / count;
    }
    if (rows.empty()) break;
    int in_group = 1;
    for (std::size_t i = 1; i < task_id.size(); ++i)
      if (std::fabs(task_id[i] - task_id[i - 1]) > kSameGroupTolerance) ++in_group;
    for (int row : rows)
      stores.push_back({row, static_cast<double>(in_group), static_cast<double>(g)});
  }
  for (const Store& s : stores) {
    StoreDataCell(s.row, slot[At(4)] - 1, s.tasks);
    StoreDataCell(s.row, index - 1, s.group);
  }
  return true;
}

void RunSetPanelCommand() {
  SetPanelRun().Run();
}

void RunSetChoiceCommand() {
  SetChoiceRun().Run();
}

// ---------------------------------------------------------------- REORDER

void ReorderPanelByIndividual() {
  if (IsImputationRunActive()) return;
  std::string_view text;
  int position = 0;
  if (!FindSubcommandValue("PDS", text, &position)) position = 5;  // right after PDS=
  if (position == 0) return;
  double value = 0.0;
  int periods = 0;
  int err = 0;
  ParseNumericValue(position, value, periods, 1, err);
  if (err != 0 || periods <= 0) return;
  PanelSetup.period_word = periods;

  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(std::max(DataAreaShape.SampleCount, 0)));
  WalkSample(DataAreaShape.SampleCount, [&](int) { rows.push_back(DataAreaShape.CurrentRow); });
  const int n = static_cast<int>(rows.size());
  if (n % periods != 0) {
    ReportErrorText(kUnbalancedReorderError, "Reordering can only be done for balanced panels",
                    err);
    return;
  }
  if (n > kReorderObservationLimit) {
    ReportErrorText(kReorderLimitError, "Can only reorder up to 250,000 observations", err);
    return;
  }
  // A drawn sample may hold a row more than once: moving values among its observations would
  // scramble the data.
  const std::unordered_set<int> distinct(rows.begin(), rows.end());
  if (DrawIndexSwitch == 1 || static_cast<int>(distinct.size()) != n) {
    ReportErrorText(kReorderLimitError, "Reordering cannot be done for bootstrapped data.", err);
    return;
  }
  const int individuals = n / periods;
  PanelSetup.group_count = individuals;

  std::vector<double> values(static_cast<std::size_t>(n));
  for (int v = 1; v <= DataAreaShape.VariableCount; ++v) {
    for (int k = 0; k < n; ++k)
      values[static_cast<std::size_t>(k)] = FetchDataCell(rows[static_cast<std::size_t>(k)], v);
    int m = 0;
    for (int i = 1; i <= individuals; ++i)
      for (int t = 1; t <= periods; ++t)
        StoreDataCell(rows[static_cast<std::size_t>(m++)], v,
                      values[static_cast<std::size_t>(i - 1 + (t - 1) * individuals)]);
  }

  const std::string rule(50, '=');
  WriteReport({
      rule,
      "= The entire data set has been reordered so that =",
      "= the balanced panel is arranged by individual   =",
      "= rather than by period.  Note that only the ob- =",
      "= servations in the current sample have been     =",
      "= affected by the rearrangement of the data set. =",
      rule,
      "",
  });
}

}  // namespace tbk
