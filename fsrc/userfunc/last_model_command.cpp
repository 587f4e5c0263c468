// LASTMODEL and DISPLAY (see last_model_command.h).
#include "fsrc/userfunc/last_model_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/estimation/results/results_table.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kLastModelError = 783;
constexpr int kParameterLimit = 300;
constexpr int kUserModelType = 99;
constexpr int kEqualsWindow = 18;
constexpr int kTitleLength = 80;
constexpr int kStatLimit = 3;

// One sub-command of the command text: [start, end) with end at its ";" or "$".
struct Item {
  int start = 0;
  int end = 0;
  int value = 0;  // the first character after "=", 0 when none
  std::string_view Text() const { return CommandBuffer.View(start, end - 1); }
  std::string_view Value() const {
    return value > 0 && end > value ? CommandBuffer.View(value, end - 1) : std::string_view();
  }
};

std::vector<Item> Items() {
  std::vector<Item> items;
  const int dollar = CommandBuffer.EndPosition();
  int start = 1;
  while (dollar > 0 && start < dollar) {
    int end = start;
    while (end < dollar && CommandBuffer[end] != ';') ++end;
    Item it{start, end, 0};
    for (int p = start; p < end && p < start + kEqualsWindow; ++p)
      if (CommandBuffer[p] == '=') {
        it.value = p + 1;
        break;
      }
    if (end > start) items.push_back(it);
    start = end + 1;
  }
  return items;
}

bool Starts(std::string_view text, std::string_view key) {
  return text.substr(0, key.size()) == key;
}

struct UserModel {
  std::vector<double> b;  // 1-based
  std::vector<double> V;  // 1-based K x K
  std::vector<EngineName> labels;
  int K = 0;
  bool has_parameters = false;
  bool has_covariance = false;
  bool has_labels = false;
  std::string title = "User Specified Model";
  bool has_logl = false;
  double logl = 0.0;
  int table = 0;       // the start of ;TABLE=
  int stat = 0;        // the value of ;STAT:
  int imputation = 0;  // DISPLAY;Imputation=name: the label's index in the EXECUTE list
  int test_start = 0;  // DISPLAY;TEst=restrictions: the text after "=" and its end
  int test_end = 0;
};

// The index of name among the imputation labels of the running EXECUTE, 0 when absent.
int ImputationLabelIndex(std::string_view name) {
  std::size_t a = 0, b = name.size();
  while (a < b && name[a] == ' ') ++a;
  while (b > a && name[b - 1] == ' ') --b;
  name = name.substr(a, b - a);
  if (name.empty() || name.size() > 8) return 0;
  const EngineName wanted = EngineName(name).upper();
  for (int i = 1; i <= kImputationLabels; ++i) {
    const EngineName& label = ImputationRunState.labels[At(i)];
    if (!label.blank() && label.upper() == wanted) return i;
  }
  return 0;
}

// Reads the items. false after a refusal.
bool ReadItems(int mode, UserModel& m) {
  std::vector<double> cov;
  for (const Item& it : Items()) {
    const std::string_view t = it.Text();
    if (Starts(t, "PR")) continue;  // ;PRobit: the posting treats every model alike
    if (Starts(t, "STAT:")) {
      m.stat = it.start + 5;
      continue;
    }
    if (it.value == 0)
      return RefuseWithText(kLastModelError, "LastModel command missing ... = specification.");
    if (Starts(t, "IMP")) {
      if (mode == 0)
        return RefuseWithText(kLastModelError, ";Imputation is not useable with LAST MODEL");
      if (!IsImputationRunOn())
        return RefuseWithText(kLastModelError, ";Imputation is only useable inside a procedure.");
      m.imputation = ImputationLabelIndex(it.Value());
      if (m.imputation == 0)
        return RefuseWithText(kLastModelError, "Name in ;IMPUTATION=name is not in list w/ EXEC");
      continue;
    }
    if (Starts(t, "TABLE")) {
      m.table = it.start;
    } else if (Starts(t, "LA")) {
      DynamicTable<EngineName> names;
      int count = -kParameterLimit;
      ReadNameList(it.value, names, count);
      m.labels.assign(1, EngineName());
      for (int i = 1; i <= count; ++i) m.labels.push_back(names[At(i)].upper());
      m.has_labels = true;
    } else if (Starts(t, "PA") || t[0] == 'C') {
      DynamicTable<double> values(16, 0.0);
      int count = 0;
      int status = -7;
      ParseValueSpec(it.value, values, count, status);
      if (status != 0 || count < 1)
        return RefuseWithText(kLastModelError,
                              "Unable to read parameters or covariance in LastModel");
      std::vector<double> v(Z(count + 1), 0.0);
      for (int i = 1; i <= count; ++i) v[Z(i)] = values[At(i)];
      if (t[0] == 'C') {
        cov = v;
        m.has_covariance = true;
      } else {
        if (count > kParameterLimit)
          return RefuseWithText(kLastModelError,
                                "Unable to read parameters or covariance in LastModel");
        m.b = v;
        m.K = count;
        m.has_parameters = true;
      }
    } else if (Starts(t, "TE")) {
      m.test_start = it.value;
      m.test_end = it.end;
    } else if (Starts(t, "TI")) {
      m.title = std::string(it.Value().substr(0, kTitleLength));
    } else if (Starts(t, "LO")) {
      double v = 0.0;
      int iv = 0, err = 0;
      ParseNumericValue(it.value, v, iv, 0, err);
      if (err != 0)
        return RefuseWithText(kLastModelError,
                              "Unable to read parameters or covariance in LastModel");
      m.has_logl = true;
      m.logl = v;
    }
  }
  if (!m.has_parameters || !m.has_covariance)
    return RefuseWithText(kLastModelError, "LastModel must include ;Parameters and ;Covariance");
  const int K = m.K;
  if (!m.has_labels) {
    m.labels.assign(1, EngineName());
    for (int i = 1; i <= K; ++i) m.labels.emplace_back(recio::FormatLine("(2H_B,I3.3)", {i}));
  }
  if (static_cast<int>(m.labels.size()) - 1 != K)
    return RefuseWithText(kLastModelError, "Number of labels does not match number of parameters");
  // The covariance: K*K values (symmetric), the lower triangle by rows, or a diagonal; a
  // diagonal is kept as the full K x K matrix.
  const int n = static_cast<int>(cov.size()) - 1;
  m.V.assign(Z(K * K + 1), 0.0);
  const Mat1<double> at(m.V, K, K);
  if (n == K * K) {
    const Mat1<const double> given(cov, K, K);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) at(i, j) = given(i, j);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j < i; ++j) {
        const double a = at(i, j), c = at(j, i);
        const double scale = std::fabs(a) + std::fabs(c);
        if (scale > 0.0 && std::fabs(a - c) / scale > 1e-4)
          return RefuseWithText(kLastModelError, "Covariance matrix is not symmetric");
      }
  } else if (n == K * (K + 1) / 2) {
    int p = 0;
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= i; ++j) {
        at(i, j) = cov[Z(++p)];
        at(j, i) = at(i, j);
      }
  } else if (n == K) {
    for (int i = 1; i <= K; ++i) at(i, i) = cov[Z(i)];
  } else {
    return RefuseWithText(kLastModelError, "Covariance matrix is the wrong size for parameters");
  }
  for (int i = 1; i <= K * K; ++i)
    if (std::fabs(m.V[Z(i)]) <= 1e-15) m.V[Z(i)] = 0.0;
  for (int i = 1; i <= K; ++i)
    if (at(i, i) < 0.0)
      return RefuseWithText(kLastModelError, "Covariance matrix is not nonnegative definite");
  return true;
}

void StoreSetup(const UserModel& m) {
  // No table: the model is kept for PARTIALS only.
  EstimationResult r = QuietPosting();
  r.partials = {kUserModelType, m.b, m.V, std::vector<int>(Z(m.K + 2), 0), m.K, m.K};
  PublishEstimates(r, [&] { PartialsModelSetup.labels = m.labels; });
}

void Display(const UserModel& m) {
  const int K = m.K;
  WriteOutputLine("");
  std::string line = m.title;
  DrawBoxFrame(0, std::max<int>(static_cast<int>(line.size()) + 4, 40));
  AddBoxedTableRow(line);
  if (m.has_logl) {
    std::string l = recio::FormatLine("('Log Likelihood Function = ',G14.6)", {m.logl});
    AddBoxedTableRow(l);
  }
  CloseBoxedTable();
  // The rows are named by the labels, which borrow the first K variable slots meanwhile.
  EstimationResult r;
  r.b = m.b;
  r.V = m.V;
  std::vector<std::string> labels;
  for (int i = 1; i <= K; ++i) labels.emplace_back(m.labels[Z(i)].padded());
  LabelRowsBySlots(r, labels);
  {
    // With ;Imputation=name the posting collects this pass's estimates under that label and
    // shows their combination at the last pass; the label holds for this posting only, so a
    // model later in the procedure does not join the sums.
    ImputationRunStateRecord& run = ImputationRunState;
    const RestoreOnExit label(run.label_index, m.imputation > 0 ? m.imputation : run.label_index);
    const RestoreOnExit data_set(run.current_data_set,
                                 m.imputation > 0 ? m.imputation : run.current_data_set);
    // ;TEst=restrictions: the posted table tests them on the labels (a pending test of the
    // last model command does not reach this table).
    ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
    const RestoreOnExit kind(sw.Word(kRestrictionKind), m.test_start > 0 ? 2 : 0);
    const RestoreOnExit start(sw.Word(kRestrictionPosition), m.test_start);
    const RestoreOnExit end(sw.Word(kRestrictionEnd), m.test_end);
    // The test names the labels, which stand in the first K variable slots meanwhile.
    const RestoreOnExit names(DataAreaShape.VariableCount,
                              std::max(DataAreaShape.VariableCount, K - 1));
    PublishTable(r);
  }
  if (m.table == 0) return;
  // ;TABLE=name keeps the model as "UsrModel" with Log-L and up to three STAT: pairs.
  std::vector<ModelTableStatistic> stats;
  std::vector<std::string> names;
  names.reserve(kStatLimit + 1);
  if (m.has_logl) stats.push_back({"Log-L", m.logl});
  if (m.stat > 0) {
    int p = m.stat;
    for (int k = 0; k < kStatLimit; ++k) {
      int eq = p;
      while (eq < p + 9 && CommandBuffer[eq] != '=' && CommandBuffer[eq] != '$') ++eq;
      if (CommandBuffer[eq] != '=') break;
      names.emplace_back(CommandBuffer.View(p, eq - 1).substr(0, 8));
      double v = 0.0;
      int iv = 0, err = 0;
      ParseNumericValue(eq + 1, v, iv, 0, err);
      if (err != 0) break;
      stats.push_back({names.back(), v});
      int comma = eq + 1;
      while (comma < eq + 12 && CommandBuffer[comma] != ',' && CommandBuffer[comma] != ';' &&
             CommandBuffer[comma] != '$')
        ++comma;
      if (CommandBuffer[comma] != ',') break;
      p = comma + 1;
    }
  }
  // Kept in every pass of an imputation run, as the table shows only at the last.
  EstimationResult entry = QuietPosting();
  StoredModelEntry& t = entry.table_entry;
  t.label = "UsrModel";
  for (const ModelTableStatistic& s : stats)
    t.statistics.emplace_back(std::string(s.name), s.value);
  t.k = K;
  t.b = m.b;
  t.V = m.V;
  t.names = m.labels;
  t.codes.assign(Z(K + 1), 0);
  for (int i = 1; i <= K; ++i) t.codes[Z(i)] = i;
  const RestoreOnExit table(ModelCommandSwitches.Word(kTablePosition), m.table);
  PublishEstimates(entry);
}

}  // namespace

void ShowOrDefineLastModel(int mode) {
  // The bare verb reaches here as typed (the reader strips a verb only with the ";" after it):
  // text without "=" and ";" names the last model.
  const int dollar = CommandBuffer.EndPosition();
  bool items = false;
  for (int p = 1; p < std::min(dollar > 0 ? dollar : 1000, 1000); ++p)
    if (CommandBuffer[p] == '=' || CommandBuffer[p] == ';') {
      items = true;
      break;
    }
  if (!items) {
    if (PartialsModelSetup.fitted_function() == FittedFunction::kNone) {
      WriteOutputLine("No model has been estimated yet.");
      return;
    }
    std::string title;
    LabelModelFunction(1, 0, 0, title);
    title.resize(40, ' ');
    WriteOutputLine("The last estimated model is " + title);
    return;
  }
  UserModel m;
  if (!ReadItems(mode, m)) return;
  if (mode == 0) {
    StoreSetup(m);
    return;
  }
  Display(m);
}

void RunLastModelCommand() {
  ShowOrDefineLastModel(0);
}

void RunDisplayCommand() {
  ShowOrDefineLastModel(1);
}

}  // namespace tbk
