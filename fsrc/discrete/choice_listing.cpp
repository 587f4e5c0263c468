// The result variables and the listing of the predicted probabilities of a choice model (see
// choice_post_estimation.h).
#include <algorithm>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_post_estimation.h"
#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The variables the result requests name, made by CreateChoiceResultVariables: 0 when not
// requested.
struct ChoiceResultVariablesRecord {
  // Each slot holds a variable number, at least 2 once the variable exists; the variable's data
  // column is that number less 1.
  int prob = 0, ivb = 0, ivl = 0, ivt = 0, utility = 0, cprob = 0, hat = 0;
  // The slots are 0 or positive, so the sum is 0 only when none of them is set.
  bool Any() const { return prob + ivb + ivl + ivt + utility + cprob + hat != 0; }
};
ChoiceResultVariablesRecord ChoiceResultVariables;

constexpr int kListedAlternativesPerLine = 7;
constexpr int kMostListedAlternatives = 14;

// The variable of the name at the value position of key (or of its alias), made and filled
// with zeros when it does not exist; 0 without the request or with a name that cannot be one.
int CreateZeroVariable(std::initializer_list<std::string_view> keys) {
  int position = 0;
  for (std::string_view key : keys) {
    // The keys are tried in the order given and the first one present wins: with both PRO and KEE
    // in the command, PRO names the variable.
    position = SubcommandValuePosition(key);
    if (position > 0) break;
  }
  if (position <= 0) return 0;
  int end = position;
  // The name ends before ";", "$" or a null character, or at the end of the buffer. end is left
  // one past its last character, hence end - 1 in the view.
  while (end <= kCommandBufferLength && CommandBuffer[end] != ';' && CommandBuffer[end] != '$' &&
         CommandBuffer[end] != '\0')
    ++end;
  std::string text(CommandBuffer.View(position, end - 1));
  // Blanks go first, so that the limit of 8 counts only the characters of the name itself.
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  if (text.empty() || text.size() > 8) return 0;
  const EngineName name = EngineName(text).upper();
  if (name == EngineName("ONE")) return 0;
  DataAreaShapeRecord& shape = DataAreaShape;
  int v = FindVariable(name);
  // A result of 1 or less counts as not found, and a new variable is appended after the existing
  // ones.
  if (v <= 1) {
    int err = 0;
    // The new variable gets number VariableCount + 2, counted before the increment, and that may
    // not exceed ColumnsPerRow. With 10 columns, a count of 8 still gives variable 10, while a
    // count of 9 is refused with error 264.
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
      ReportError(264, err);
      return 0;
    }
    ++shape.VariableCount;
    v = shape.VariableCount + 1;
    SetVariableName(v, name);
  }
  // This runs for an existing variable too, so its old values are lost. Rows that the prediction
  // pass does not reach keep this 0.
  for (int r = 1; r < shape.DataRowMark; ++r) StoreDataCell(r, v - 1, 0.0);
  return v;
}

// The first of the largest values among the present positions (0 when none is present).
int FirstLargest(const std::vector<double>& v, const std::vector<int>& present) {
  // best == 0 lets the first present position in whatever its value, even a negative one; after
  // that only a strictly larger value replaces it, so ties go to the lower position. Values 0.4,
  // 0.4, 0.2 give 1.
  int best = 0;
  for (std::size_t p = 1; p < v.size(); ++p)
    if (present[p] != 0 && (best == 0 || v[p] > v[Z(best)])) best = static_cast<int>(p);
  return best;
}

// The listing of the predicted probabilities.
class PredictionListing {
 public:
  explicit PredictionListing(const ChoiceSetTablesRecord& tables) : tables_(tables) {
    const int n = tables_.nalt;
    WriteResultsHeader(0);
    WriteOutputLine("PREDICTED PROBABILITIES (* marks actual, + marks prediction.)");
    WriteOutputLine(NameLine("Indiv", 1, std::min(n, kListedAlternativesPerLine)));
    // Ten alternatives take two lines, positions 1 to 7 and then 8 to 10. Add splits the values at
    // the same place, so that they stay under their names.
    if (n > kListedAlternativesPerLine)
      WriteOutputLine(NameLine("-----", kListedAlternativesPerLine + 1, n));
  }

  void Add(const ChoiceSituationPrediction& s) {
    const int n = tables_.nalt;
    // The observed choices are copied to a vector indexed from 1 by tree position, the indexing
    // FirstLargest shares with present and probability.
    std::vector<double> y(Z(n) + 1, 0.0);
    for (int p = 1; p <= n; ++p) y[Z(p)] = s.data->choice_value[At(p)];
    const int actual = FirstLargest(y, s.present);
    const int predicted = FirstLargest(s.probability, s.present);
    // With response form 1 nothing is counted, and Finish then leaves the scalar alone.
    if (ChoiceResponseForm() != 1) {
      ++listed_;
      // Right only when the predicted alternative is the actual one.
      if (actual != 0 && predicted == actual) ++right_;
    }
    // The number printed is the situation's place in the sample, so skipped situations leave gaps
    // in the listing.
    WriteOutputLine(ValueLine(recio::FormatLine("(I5)", {s.situation}), s, actual, predicted, 1,
                              std::min(n, kListedAlternativesPerLine)));
    if (n > kListedAlternativesPerLine)
      WriteOutputLine(ValueLine("*****", s, actual, predicted, kListedAlternativesPerLine + 1, n));
  }

  void Finish() const {
    // Without a counted situation the division below would be by 0; the scalar slot then keeps its
    // old name and value.
    if (ChoiceResponseForm() == 1 || listed_ <= 0) return;
    ScalarTable.name[At(kScalarLmda)] = EngineName("PCTRIGHT");
    // With 45 of 60 counted situations right, PCTRIGHT is 75.
    SetResultScalar(kScalarLmda, 100.0 * right_ / listed_);
  }

 private:
  std::string NameLine(const std::string& head, int first, int last) const {
    std::string line = head;
    for (int p = first; p <= last; ++p)
      line += "  " + std::string(tables_.name[At(tables_.tree_order[At(p)])].padded());
    return line;
  }
  static std::string ValueLine(const std::string& head, const ChoiceSituationPrediction& s,
                               int actual, int predicted, int first, int last) {
    std::string line = head + "  ";
    for (int p = first; p <= last; ++p) {
      // Each alternative takes ten characters: six for the number, two for the marks and two
      // blanks. An absent alternative shows the 0 that its probability was started with.
      line += recio::FormatLine("(F6.4)", {s.probability[Z(p)]});
      line += p == actual ? '*' : ' ';
      line += p == predicted ? '+' : ' ';
      line += "  ";
    }
    return line;
  }

  const ChoiceSetTablesRecord& tables_;
  double listed_ = 0.0, right_ = 0.0;
};

// The result variables of one situation, in the rows of its alternatives.
void StoreResultVariables(const ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& t,
                          const ChoiceSituationPrediction& s) {
  const ChoiceResultVariablesRecord& r = ChoiceResultVariables;
  const int n = t.nalt;
  const int predicted = FirstLargest(s.probability, s.present);
  const bool mixed = IndividualResultVariables(form);
  for (int p = 1; p <= n; ++p) {
    const int row = s.row[Z(p)];
    // An alternative that is absent, or has no data row, has no cell to store into.
    if (s.present[Z(p)] == 0 || row <= 0) continue;
    const int a = t.tree_order[At(p)];
    auto put = [&](int v, double value) {
      // Slot 0 means not requested, so every put below can be made without a test of its own.
      if (v > 1) StoreDataCell(row, v - 1, value);
    };
    put(r.prob, s.probability[Z(p)]);
    put(r.hat, s.probability[Z(p)]);
    // In a tree of one branch this variable gets the predicted tree position instead of a
    // probability, the same number in each present row: 3 throughout when position 3 is predicted.
    put(r.cprob, t.branch_total == 1 ? static_cast<double>(predicted) : s.conditional[Z(p)]);
    const int branch = t.branch_of[At(a)];
    int in_branch = 0;
    // The count takes in the whole tree, absent alternatives too, so it does not vary between
    // situations.
    for (int q = 1; q <= n; ++q) in_branch += t.branch_of[At(t.tree_order[At(q)])] == branch;
    // A branch with a single alternative stores 0, except in the mixed and latent class forms,
    // which store their own value.
    put(r.ivb, in_branch > 1 || mixed ? s.iv_branch[Z(p)] : 0.0);
    put(r.ivl, t.branch_total > 1 && !mixed ? s.iv_limb[Z(p)] : 1.0);
    put(r.ivt, t.limb_total > 1 ? s.iv_trunk[Z(p)] : 1.0);
    put(r.utility, s.utility[Z(p)]);
  }
}

}  // namespace

void CreateChoiceResultVariables() {
  ChoiceResultVariablesRecord& r = ChoiceResultVariables;
  // All slots are cleared first, so that no request of an earlier command survives into this one.
  r = ChoiceResultVariablesRecord();
  r.prob = CreateZeroVariable({"PRO", "KEE"});
  r.ivb = CreateZeroVariable({"IVB", "RES", "IND"});
  r.ivl = CreateZeroVariable({"IVL"});
  r.ivt = CreateZeroVariable({"IVT", "PRB"});
  r.utility = CreateZeroVariable({"UTI"});
  r.cprob = CreateZeroVariable({"CPR"});
  r.hat = CreateZeroVariable({"HAT"});
}

bool ChoicePostEstimationRequested() {
  // The first test reads the slots, so CreateChoiceResultVariables must already have run for this
  // command.
  return ChoiceResultVariables.Any() || FindShortSubcommand("LIS") ||
         ModelCommandSwitches.describe_code() != 0 || NonlinearModelType < 0 ||
         FindShortSubcommand("SCE");
}

// The prediction pass: the listing and the result variables.
void ListChoicePredictions(ChoiceModelParameterLayoutRecord& layout,
                           const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& mixed,
                           const std::vector<double>& theta) {
  const bool variables = ChoiceResultVariables.Any();
  // Two lines of seven hold at most 14 alternatives. A larger model is not listed and PCTRIGHT is
  // not set, but its result variables are still stored.
  const bool list = FindShortSubcommand("LIS") && tables.nalt <= kMostListedAlternatives &&
                    OutputSwitches.OutputSuppressed == 0;
  if (!list && !variables) return;
  const bool individual = IndividualResultVariables(layout.form);
  if (list) {
    PredictionListing listing(tables);
    ForEachChoicePrediction(layout, tables, mixed, theta, {},
                            [&](const ChoiceSituationPrediction& s) {
                              listing.Add(s);
                              // The individual forms list simulated probabilities but store values
                              // at conditional means, so their variables wait for the second pass;
                              // the other forms do both here.
                              if (variables && !individual)
                                StoreResultVariables(layout.form, tables, s);
                            });
    listing.Finish();
    if (!variables || !individual) return;
  }
  // The mixed logit's variables hold the logit at the conditional means of the random
  // parameters, the latent class forms' utilities those at the posterior coefficients.
  ForEachChoicePrediction(
      layout, tables, mixed, theta, {},
      [&tables, &layout](const ChoiceSituationPrediction& s) {
        StoreResultVariables(layout.form, tables, s);
      },
      individual);
}

}  // namespace tbk
