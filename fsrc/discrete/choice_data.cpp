// Choice situations: block reading, checks and the data inspection (see choice_data.h).
#include "fsrc/discrete/choice_data.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_scale_grid.h"
#include "fsrc/discrete/one_line_data.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/random.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The variables of the current command's data set-up and the pass position.
ChoiceDataSetupRecord ChoiceDataSetup;
// The response form InspectChoiceData found in the choice column.
int ResponseForm = 0;

}  // namespace

const ChoiceDataSetupRecord& ChoiceDataVariables() {
  return ChoiceDataSetup;
}

// 0 is individual choices (or ranks), 1 frequencies and -1 proportions. AssembleChoiceSetData
// picks its flags and checks by this value, so InspectChoiceData has to run first.
int ChoiceResponseForm() {
  return ResponseForm;
}

namespace {

// Reason r is entry r - 1. The numbers passed to mark and set while attributes are formed depend
// on this order, so a new text belongs at the end.
constexpr std::string_view kReasons[kSituationReasons] = {
    "No choice was made by this individual",
    "Sum of LHS variable for individual should equal 1. Does not",
    "Sum of proportions does not equal 1.",
    "Sum of LHS variable for all alts is zero",
    "Missing value found for LHS variable",
    "Missing value found for weighting variable",
    "Missing value found for characteristic or attribute in utility",
    "Missing value found for utility in branch equation",
    "Missing value found for utility in limb equation",
    "Missing value found for utility in trunk equation",
    "Missing value found for LHS variable, one line format",
    "Restricted choice set. Indiv. chose one of the excluded alts.",
    "Missing value found for RPL=variable or MNP variance variable",
    "Trying to take log of nonpositive value in twig utility",
    "Box-Cox transformation is applied to nonpositive value in twig",
    "Trying to take log of nonpositive value in branch utility",
    "Box-Cox transformation applied to nonpositive value in branch",
    "Trying to take log of nonpositive value in limb utility",
    "Box-Cox transformation is applied to nonpositive value in limb",
    "Trying to take log of nonpositive value in trunk utility",
    "Box-Cox transformation is applied to nonpositive value in trunk",
    "IIA excluded choices. Individual chose one of excluded alts.",
    "Missing value for variables in covariance heterogeneity",
    "One line setup. LHS variable value is not in choices list.",
    "Individual data, LHS variable is not 0 or 1",
    "Universal choice set, ID var. (3rd LHS) takes same value twice",
    "Proportions data for LHS. Value found not a proportion [0 to 1]",
    "Frequency data for LHS. Value found not a nonnegative integer",
    "Universal choice set. LHS variable is < 0 or > no. of alts.",
    "Variable choice set size.2nd LHS var. must be same for all alts",
};

// The variables a situation reads and, per alternative, their values in its row.
struct RowStore {
  std::vector<int> needed;       // variable numbers
  std::vector<int> index_of;     // variable number -> index in needed, -1 when not needed
  std::vector<double> values;    // (a, i) at a * needed.size() + i
  std::vector<int> per_row_alt;  // the alternative each row of the block named
  std::vector<double> per_row_count;
  std::vector<double> per_row_choice;

  // v must have been registered through Need; for any other variable the index is -1 and the read
  // would land outside the row.
  double Value(int a, int v) const {
    const int i = index_of[static_cast<std::size_t>(v)];
    return values[static_cast<std::size_t>(a) * needed.size() + static_cast<std::size_t>(i)];
  }
};
// Shared by the whole pass: PrepareChoiceData sizes it for the command, and each situation
// overwrites the values of the one before.
RowStore Rows;

// Registers a variable once. The sign is dropped because a negative term code means the log of
// that variable, and 0, used for a variable that was not given, is ignored.
void Need(int v) {
  v = std::abs(v);
  if (v < 1 || v >= kObservationSlots) return;
  if (Rows.index_of[static_cast<std::size_t>(v)] >= 0) return;
  Rows.index_of[static_cast<std::size_t>(v)] = static_cast<int>(Rows.needed.size());
  Rows.needed.push_back(v);
}

// Loads observation `ordinal` of the sample; false when the sample holds no such row.
bool LoadOrdinal(int ordinal) {
  // Moves the sample position, so each routine that calls this holds a RestoreOnExit on
  // SampleOrdinal.
  DataAreaShape.SampleOrdinal = ordinal;
  return NextObservation();
}

// The merged passes: the situation's identifier and type from the block's last row (still
// loaded); while simulating, false for a situation that is not used, else the rows of the
// individual's revealed-preference observation replace the alternatives' rows they name.
bool MergeRevealedPreferenceRows(ChoiceSituationDataRecord& s, int nalt, std::size_t width) {
  const ChoiceMergeRecord& m = ChoiceMergeState();
  const ChoiceDataSetupRecord& d = ChoiceDataSetup;
  auto whole = [](double v) { return IsMissingValue(v) ? 0 : static_cast<int>(std::trunc(v)); };
  const RevealedPreferenceEntry* found = nullptr;
  if (!NoteMergedSituation(whole(CurrentObservation[At(m.id_variable)]),
                           whole(CurrentObservation[At(m.type_variable)]), s.first_row, s.size,
                           found))
    return false;
  if (found == nullptr) return true;
  const RevealedPreferenceEntry& rp = *found;
  const auto at = [](int v) { return static_cast<std::size_t>(Rows.index_of[At(v)]); };
  for (int r = rp.first_row; r < rp.first_row + rp.rows; ++r) {
    // Data cells are addressed by column from 0, variables by number from 1, hence the - 1 here
    // and below.
    const int a = whole(FetchDataCell(r, d.alternative_variable - 1));
    if (a < 1 || a > nalt) continue;
    double* row = Rows.values.data() + static_cast<std::size_t>(a) * width;
    // The choice belongs to the current situation, so it is saved before the row is overwritten
    // and put back afterwards. An alternative that had no row counts as not chosen.
    const double choice = s.row_count[At(a)] > 0 ? row[at(d.choice_variable)] : 0.0;
    // Variable 1 is the constant and is filled in as 1 instead of being fetched.
    for (std::size_t k = 0; k < width; ++k)
      row[k] = Rows.needed[k] == 1 ? 1.0 : FetchDataCell(r, Rows.needed[k] - 1);
    ScaleGridRow(a, row, Rows.index_of);
    row[at(d.choice_variable)] = choice;
    row[at(d.alternative_variable)] = 1.0;
    // Marks the alternative present with exactly one row, even if the situation itself did not
    // name it.
    s.row_count[At(a)] = 1;
    s.row_number[At(a)] = r;
  }
  return true;
}

// The value of one term code in alternative a's row: a variable's value, 1 for the constant,
// or the log of a variable (code < 0). A missing value sets missing; a nonpositive one under
// the log leaves 0 and sets log_failed. A BCX(v) term keeps v's value (the kernel transforms
// it with the current LAMBDA); a nonpositive one sets box_cox_failed.
double TermValue(int a, int code, bool& missing, bool& log_failed, bool& box_cox_failed) {
  // Tested first, because a Box-Cox code is a variable number plus an offset and the branches
  // below would take it for a variable number.
  if (IsBoxCoxTerm(code)) {
    const double x = Rows.Value(a, code - kBoxCoxTermBase);
    if (IsMissingValue(x))
      missing = true;
    else if (x <= 0.0)
      box_cox_failed = true;
    return x;
  }
  if (code > 0) {
    const double x = code == 1 ? 1.0 : Rows.Value(a, code);
    if (IsMissingValue(x)) missing = true;
    return x;
  }
  // Code -7 is the log of variable 7: a value of 1 gives 0. A missing or nonpositive value falls
  // through to the 0 at the end, and the flag tells it apart from a true zero.
  if (code < 0) {
    const double v = Rows.Value(a, -code);
    if (IsMissingValue(v)) {
      missing = true;
    } else if (v <= 0.0) {
      log_failed = true;
    } else {
      return std::log(v);
    }
  }
  return 0.0;
}

// The value of a cell (a single term or a term set) in alternative a's row.
double CellValue(const ChoiceModelParameterLayoutRecord& L, int a, int cell, bool& missing,
                 bool& log_failed, bool& box_cox_failed) {
  // Kept between calls to spare an allocation per cell; each call overwrites it, so the function
  // must not be entered again while the loop below runs.
  static std::vector<int> terms;
  if (cell == 0) return 0.0;
  L.Terms(cell, terms);
  double x = 0.0;
  // A cell with codes 5 and -7 and row values 3 and 1 gives 3 + log(1) = 3. The flags are only
  // ever set, so one bad term marks the whole cell.
  for (int code : terms) x += TermValue(a, code, missing, log_failed, box_cox_failed);
  return x;
}

// The nb attributes of alternative a, in tree position p, from its row. A missing value sets
// missing_attribute; a nonpositive one under the log leaves 0 and sets pending to 14 if it is
// still 0.
void FormAttributes(ChoiceModelParameterLayoutRecord& L, ChoiceSituationDataRecord& s, int p, int a,
                    int nb, int& pending, bool& missing_attribute) {
  // The usage table is looked up by alternative number a, while the result is stored by tree
  // position p.
  for (int k = 1; k <= nb; ++k) {
    bool log_failed = false, box_cox_failed = false;
    const int cell = L.Usage(a, k);
    s.Attribute(p, k) = CellValue(L, a, cell, missing_attribute, log_failed, box_cox_failed);
    if (log_failed && pending == 0) pending = 14;
    // A Box-Cox attribute must be positive.
    const std::vector<int>& bc = L.bc_of;
    // Besides single BCX() terms, an attribute marked in bc_of is transformed as a whole, so its
    // sum must be positive. Cell 0 is exempt, since its zero only means that the attribute does
    // not enter this alternative.
    if (box_cox_failed || (cell != 0 && static_cast<std::size_t>(k) < bc.size() &&
                           bc[static_cast<std::size_t>(k)] != 0 && s.Attribute(p, k) <= 0.0)) {
      if (pending == 0) pending = 15;
      // Set even when an earlier reason is already pending; PrepareChoiceData clears it.
      L.bc_zero_seen = 1;
    }
  }
}

// The attributes of the branches, limbs and trunks, each from the row of its first present
// alternative; a node without one keeps zeros. reason := the first failure (missing values 8,
// 9, 10; logs of nonpositive values 16, 18, 20).
void FormLevelAttributes(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         ChoiceSituationDataRecord& s, int& reason) {
  if (L.na + L.ng + L.nt + L.nh == 0) return;
  // The alternative whose row serves each branch, limb and trunk: its first present one.
  std::vector<int> branch_row(static_cast<std::size_t>(t.branch_total) + 1, 0);
  std::vector<int> limb_row(static_cast<std::size_t>(t.limb_total) + 1, 0);
  std::vector<int> trunk_row(static_cast<std::size_t>(t.trunk_count) + 1, 0);
  // Walks tree positions, not alternative numbers, so the first present alternative means first in
  // tree order.
  for (int p = 1; p <= t.nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    const int a = t.tree_order[At(p)];
    auto first = [a](int& row) {
      if (row == 0) row = a;
    };
    first(branch_row[static_cast<std::size_t>(t.branch_of[At(a)])]);
    first(limb_row[static_cast<std::size_t>(t.limb_of[At(a)])]);
    first(trunk_row[static_cast<std::size_t>(t.trunk_of[At(a)])]);
  }
  // The terms of one node from its row; the failures give the level's reasons.
  // (A BCX() term must be positive: reason log_reason + 1.)
  auto level = [&](int row, int cell, int missing_reason, int log_reason) {
    // The flags are local to the node, so a failure is charged to its own level. For a branch, a
    // missing value gives 8, a failed log 16 and a failed BCX() term 17. A node without a row
    // gives 0 and no reason.
    bool missing = false, log_failed = false, box_cox_failed = false;
    const double x = row == 0 ? 0.0 : CellValue(L, row, cell, missing, log_failed, box_cox_failed);
    if (missing && reason == 0) reason = missing_reason;
    if (log_failed && reason == 0) reason = log_reason;
    if (box_cox_failed && reason == 0) {
      reason = log_reason + 1;
      L.bc_zero_seen = 1;
    }
    return x;
  };
  // Branches, covariance variables, limbs and trunks are formed in this order, and since the first
  // failure holds, the order decides which reason is reported.
  for (int b = 1; b <= t.branch_total; ++b)
    for (int k = 1; k <= L.na; ++k)
      s.BranchAttribute(b, k) =
          level(branch_row[static_cast<std::size_t>(b)], L.BranchUsage(b, k), 8, 16);
  // The covariance heterogeneity variables of each branch (a missing one is reason 23).
  for (int b = 1; b <= t.branch_total; ++b)
    for (int h = 1; h <= L.nh; ++h) {
      const int row = branch_row[static_cast<std::size_t>(b)];
      const int v = L.cov_variable[static_cast<std::size_t>(h - 1)];
      const double z = row == 0 ? 0.0 : Rows.Value(row, v);
      if (IsMissingValue(z)) {
        if (reason == 0) reason = 23;
        // Zero is stored so that the missing-value code does not enter the situation's data.
        s.CovarianceValue(b, h) = 0.0;
      } else {
        s.CovarianceValue(b, h) = z;
      }
    }
  for (int l = 1; l <= t.limb_total; ++l)
    for (int k = 1; k <= L.ng; ++k)
      s.LimbAttribute(l, k) =
          level(limb_row[static_cast<std::size_t>(l)], L.LimbUsage(l, k), 9, 18);
  for (int r = 1; r <= t.trunk_count; ++r)
    for (int k = 1; k <= L.nt; ++k)
      s.TrunkAttribute(r, k) =
          level(trunk_row[static_cast<std::size_t>(r)], L.TrunkUsage(r, k), 10, 20);
}

// The one row of a one-line situation, stored under every alternative with the choice
// variable 1 for the alternative whose code it holds and 0 for the others. reason := 11 when
// the choice variable is missing, 24 when no alternative carries its code.
void ReadOneLineSituation(const ChoiceSetTablesRecord& t, ChoiceSituationDataRecord& s,
                          int& reason) {
  const ChoiceDataSetupRecord& d = ChoiceDataSetup;
  const std::size_t width = Rows.needed.size();
  const double* X = CurrentObservation.base();
  const double y = X[d.choice_variable];
  int chosen = 0;
  if (IsMissingValue(y)) {
    reason = 11;
  } else {
    const int code = static_cast<int>(std::trunc(y));
    // Stops at the first alternative carrying the code; chosen stays 0 if none does.
    for (int a = 1; a <= t.nalt && chosen == 0; ++a)
      if (t.code[At(a)] == code) chosen = a;
    if (chosen == 0) reason = 24;
  }
  s.size = 1;
  s.weight = d.weight_variable > 1 ? X[d.weight_variable] : 1.0;
  const int choice_index = Rows.index_of[static_cast<std::size_t>(d.choice_variable)];
  for (int a = 1; a <= t.nalt; ++a) {
    s.row_count[At(a)] = 1;
    s.row_number[At(a)] = DataAreaShape.CurrentRow;
    double* row = Rows.values.data() + static_cast<std::size_t>(a) * width;
    // The copy brings in the raw choice code, so the 0/1 value has to be written after it.
    for (std::size_t k = 0; k < width; ++k) row[k] = X[Rows.needed[k]];
    row[choice_index] = a == chosen ? 1.0 : 0.0;
  }
}

}  // namespace

std::string_view SituationReasonText(int reason) {
  // An unknown number gives an empty text instead of a read outside the table.
  if (reason < 1 || reason > kSituationReasons) return {};
  return kReasons[reason - 1];
}

// Collects the variables which the utilities and checks will read and sizes the row store for
// them, so that AssembleChoiceSetData copies only those. It has to run before the first situation
// is assembled, and again when the layout or the variable list changes.
void PrepareChoiceData(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t) {
  ChoiceDataSetupRecord& d = ChoiceDataSetup;
  const ModelVariableListRecord& M = ModelVariableList;
  d.choice_variable = M.entry[1];
  d.count_variable = M.lhs_count >= 2 ? M.entry[2] : 0;
  d.alternative_variable = M.lhs_count >= 3 ? M.entry[3] : 0;
  // 1, the constant, stands for no weighting; the readers test for a number above 1 before they
  // fetch a weight.
  d.weight_variable = std::max(1, std::abs(M.weight_variable));
  Rows.needed.clear();
  // Has to come before the first Need, which takes a nonnegative index as already registered.
  Rows.index_of.assign(kObservationSlots + 1, -1);
  Need(d.choice_variable);
  Need(d.count_variable);
  Need(d.alternative_variable);
  Need(d.weight_variable);
  std::vector<int> terms;
  auto need_cell = [&](int cell) {
    L.Terms(cell, terms);
    // The Box-Cox offset is removed here; the sign of a log term is removed inside Need.
    for (int code : terms) Need(IsBoxCoxTerm(code) ? code - kBoxCoxTermBase : code);
  };
  for (int a = 1; a <= t.nalt; ++a)
    for (int k = 1; k <= L.nb; ++k) need_cell(L.Usage(a, k));
  for (int b = 1; b <= t.branch_total; ++b)
    for (int k = 1; k <= L.na; ++k) need_cell(L.BranchUsage(b, k));
  for (int l = 1; l <= t.limb_total; ++l)
    for (int k = 1; k <= L.ng; ++k) need_cell(L.LimbUsage(l, k));
  for (int r = 1; r <= t.trunk_count; ++r)
    for (int k = 1; k <= L.nt; ++k) need_cell(L.TrunkUsage(r, k));
  for (int v : L.cov_variable) Need(v);
  if (ScaleGrid().requested != 0)
    for (int v : ScaleGrid().variables) Need(v);
  L.bc_zero_seen = 0;
  // Alternatives count from 1, so one extra row is allocated and row 0 stays unused.
  Rows.values.assign((static_cast<std::size_t>(kMaxAlternatives) + 1) * Rows.needed.size(), 0.0);
  Rows.per_row_alt.assign(kMaxAlternatives + 1, 0);
  Rows.per_row_count.assign(kMaxAlternatives + 1, 0.0);
  Rows.per_row_choice.assign(kMaxAlternatives + 1, 0.0);
  RewindChoiceSituations();
}

void RewindChoiceSituations() {
  // Each new pass over the data needs this, since AssembleChoiceSetData carries on from where the
  // last situation ended.
  ChoiceDataSetup.next_ordinal = 1;
}

// Reads the next situation into s in three steps: the block's rows are stored by alternative
// number, then turned into flags and attributes by tree position, then checked. skip is 1 when the
// situation is not to be used, and reason is the first failure found. The pass position moves on
// even for a skipped situation, so the caller can simply continue.
void AssembleChoiceSetData(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                           ChoiceSituationDataRecord& s, int& skip, int& reason) {
  ChoiceDataSetupRecord& d = ChoiceDataSetup;
  const int nalt = t.nalt;
  const std::size_t width = Rows.needed.size();
  skip = 0;
  reason = 0;
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  // An alternative without a row in this block would otherwise show the values of the previous
  // situation.
  std::fill(Rows.values.begin(),
            Rows.values.begin() + static_cast<std::ptrdiff_t>((nalt + 1) * width), 0.0);
  for (int a = 1; a <= nalt; ++a) {
    s.row_count[At(a)] = 0;
    s.row_number[At(a)] = 0;
  }
  // The block.
  if (!LoadOrdinal(d.next_ordinal)) {
    skip = 1;
    reason = 4;
    return;
  }
  s.first_row = DataAreaShape.CurrentRow;
  // One row per individual: every alternative reads the same row, the chosen one is the
  // alternative whose code the choice variable holds.
  const bool one_line = OneLineLayout(t);
  int line_reason = 0;
  if (one_line) ReadOneLineSituation(t, s, line_reason);
  int nalti = one_line ? 0 : nalt;
  if (d.count_variable != 0) {
    // The first row's count sets the block size. It is held within 1 to nalt, so with 5
    // alternatives a 7 reads 5 rows and a missing count reads 1.
    const double c = CurrentObservation[At(d.count_variable)];
    nalti = IsMissingValue(c) ? 1 : std::clamp(static_cast<int>(std::trunc(c)), 1, nalt);
  }
  bool bad_rows = false;
  if (!one_line) {
    s.size = nalti;
    s.weight = 1.0;
  }
  for (int i = 1; i <= nalti; ++i) {
    // Row 1 is already loaded. If the sample ends inside the block, the position moves past the
    // rows that were read.
    if (i > 1 && !LoadOrdinal(d.next_ordinal + i - 1)) {
      skip = 1;
      reason = 4;
      d.next_ordinal += i - 1;
      return;
    }
    const double* X = CurrentObservation.base();
    // Without an alternative variable, the i-th row is the i-th alternative.
    int a = i;
    if (d.alternative_variable != 0) {
      const double v = X[d.alternative_variable];
      a = IsMissingValue(v) ? 0 : static_cast<int>(std::trunc(v));
    }
    Rows.per_row_alt[static_cast<std::size_t>(i)] = a;
    // Kept by row, not by alternative, so that the later checks also see rows whose alternative
    // number was invalid.
    Rows.per_row_count[static_cast<std::size_t>(i)] =
        d.count_variable != 0 ? X[d.count_variable] : nalti;
    Rows.per_row_choice[static_cast<std::size_t>(i)] = X[d.choice_variable];
    // Overwritten by each row, so the block's last row supplies the weight.
    s.weight = d.weight_variable > 1 ? X[d.weight_variable] : 1.0;
    if (a < 1 || a > nalt) {
      // Only noted here: the remaining rows are still read and the situation gets reason 29 below.
      bad_rows = true;
      continue;
    }
    // A count, not a flag: a second row for the same alternative replaces the first one's values
    // and leads to reason 26.
    ++s.row_count[At(a)];
    s.row_number[At(a)] = DataAreaShape.CurrentRow;
    double* row = Rows.values.data() + static_cast<std::size_t>(a) * width;
    for (std::size_t k = 0; k < width; ++k) row[k] = X[Rows.needed[k]];
    ScaleGridRow(a, row, Rows.index_of);
    // The alternative's number has already been used as the row index; its stored value becomes 1.
    if (d.alternative_variable != 0)
      row[Rows.index_of[static_cast<std::size_t>(d.alternative_variable)]] = 1.0;
  }
  d.next_ordinal += one_line ? 1 : nalti;
  // Relies on the block's last row still being loaded. A situation the merge leaves out is skipped
  // with reason 0, so it is not reported as bad data.
  if (ChoiceMergeState().word < 0 && !one_line && !MergeRevealedPreferenceRows(s, nalt, width)) {
    skip = 1;
    return;
  }

  // The positions.
  const bool absent_switch = L.absent_attributes != 0;
  const bool ranked = L.form.ranked_data == 1;
  for (int k = 1; k <= L.nb; ++k) s.absent[At(k)] = 0;
  s.choice_sum = 0.0;
  s.flag_sum = 0.0;
  int pending = 0;  // a reason found while the attributes are formed
  bool missing_choice = false, named_twice = false, missing_attribute = false;
  // Alternatives left out by ;IIA (reason 22) or by parentheses in ;CHOICES (12) are absent;
  // chosen_excluded := the reason when one of them was the individual's choice.
  auto excluded = [&](int a) {
    for (int i = 1; i <= t.iia_test_count; ++i)
      if (t.iia_test_list[At(i)] == a) return 22;
    for (int i = 1; i <= t.iia_count; ++i)
      if (t.iia_list[At(i)] == a) return 12;
    return 0;
  };
  int chosen_excluded = 0;
  for (int p = 1; p <= nalt; ++p) {
    const int a = t.tree_order[At(p)];
    const int out = t.iia_test_count + t.iia_count > 0 ? excluded(a) : 0;
    // Noted before the alternative is treated as absent, because after that its choice is no
    // longer visible.
    if (out != 0 && s.row_count[At(a)] > 0 && Rows.Value(a, d.choice_variable) > 0.5)
      chosen_excluded = out;
    const bool has_row = s.row_count[At(a)] > 0 && out == 0;
    s.present[At(p)] = has_row ? 1 : 0;
    const double y = has_row ? Rows.Value(a, d.choice_variable) : 0.0;
    s.choice_value[At(p)] = y;
    int flag = 0;
    if (ranked)
      flag = IsMissingValue(y) ? 0 : static_cast<int>(std::trunc(y));
    else if (ResponseForm == 0)
      flag = y > 0.5 ? 1 : 0;
    else if (ResponseForm == 1)
      flag = static_cast<int>(std::trunc(y));
    else
      flag = static_cast<int>(std::trunc(y * 10000.0));
    s.choice_flag[At(p)] = flag;
    if (!has_row) {
      for (int k = 1; k <= L.nb; ++k) s.Attribute(p, k) = 0.0;
      continue;
    }
    s.choice_sum += y;
    // For proportions the raw values are summed, so the check against 1 is not affected by the
    // truncated flags.
    s.flag_sum += ResponseForm == -1 ? y : flag;
    if (IsMissingValue(y)) missing_choice = true;
    if (s.row_count[At(a)] > 1) named_twice = true;
    FormAttributes(L, s, p, a, L.nb, pending, missing_attribute);
    for (int k = 1; k <= L.nb; ++k)
      if (std::fabs(s.Attribute(p, k) - kAbsentAttributeValue) < 1e-4) {
        s.absent[At(k)] = 1;
        if (absent_switch) s.Attribute(p, k) = 0.0;
      }
  }

  // The checks of the choice column.
  auto mark = [&](int r) {
    // The first reason stands, so the order of the calls below is the order of priority.
    if (reason == 0) reason = r;
  };
  if (line_reason != 0) mark(line_reason);
  // Goes before the sum checks: with the chosen alternative excluded, the remaining flags sum to 0
  // and the situation would be reported as reason 4.
  if (ResponseForm == 0 && chosen_excluded != 0) mark(chosen_excluded);
  if (std::fabs(s.flag_sum) < 0.0001 && !one_line) mark(4);
  if (ResponseForm == 0 && !ranked && std::fabs(s.flag_sum - 1.0) > 0.001) mark(2);
  if (ResponseForm == -1 && (s.flag_sum < 0.9 || s.flag_sum > 1.1)) mark(3);
  for (int i = 1; i <= nalti && reason == 0; ++i) {
    const double y = Rows.per_row_choice[static_cast<std::size_t>(i)];
    // The block size came from the first row, so every row must repeat it: counts of 3, 3 and 4
    // give reason 30.
    if (d.count_variable != 0 &&
        std::fabs(Rows.per_row_count[static_cast<std::size_t>(i)] - nalti) > 1e-6)
      mark(30);
    // A missing choice is left to reason 5 below, not reported as a value of the wrong form.
    if (IsMissingValue(y)) continue;
    if (ResponseForm == 0 && !ranked && std::fabs(y) > 0.0001 && std::fabs(y - 1.0) > 0.0001)
      mark(25);
    if (ResponseForm == -1 && (y < 0.0 || y > 1.0)) mark(27);
    if (ResponseForm == 1 && (y < 0.0 || std::fabs(y - std::round(y)) > 0.0001)) mark(28);
  }
  if (IsMissingValue(s.weight)) mark(6);
  if (bad_rows) mark(29);
  if (missing_choice) mark(5);
  if (named_twice) mark(26);
  if (missing_attribute) mark(7);
  // Comes after the missing-attribute check, so a missing value outranks a failed log or Box-Cox
  // term.
  if (pending != 0) mark(pending);
  {
    int level_reason = 0;
    // Called even when a reason is already set; the separate variable lets it find its own first
    // failure, which mark then ignores if an earlier one stands.
    FormLevelAttributes(L, t, s, level_reason);
    if (level_reason != 0) mark(level_reason);
  }
  if (reason == 0) {
    s.chosen_position = 0;
    // The first present position with a positive flag is taken. With proportions, frequencies or
    // ranks several can be positive, and the tree order decides.
    for (int p = 1; p <= nalt; ++p)
      if (s.present[At(p)] == 1 && s.choice_flag[At(p)] > 0) {
        s.chosen_position = p;
        s.chosen_branch = t.branch_of[At(t.tree_order[At(p)])];
        break;
      }
    if (s.chosen_position == 0) mark(1);
  }
  skip = reason != 0 ? 1 : 0;
}

// A column, counted from 0, beyond the variables in use. SimulateChoices saves the utilities there
// and RestoreSimulatedUtilities reads them back, so it must not be used, nor VariableCount
// changed, between the two.
int SimulatedUtilityColumn() {
  return DataAreaShape.VariableCount + 3;
}

// Expects the choice column to hold utilities. Each row gets a random term, the largest total in a
// situation becomes the choice, and the column is overwritten with 1 and 0. Returns false, with
// nothing changed, when the data area has no room for the saved column.
bool SimulateChoices(int nalt) {
  const ChoiceDataSetupRecord& d = ChoiceDataSetup;
  const int column = SimulatedUtilityColumn();
  if (column >= DataAreaShape.ColumnsPerRow) return false;
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  const int rows = DataAreaShape.SampleCount;
  std::vector<int> row(static_cast<std::size_t>(nalt) + 1);
  std::vector<double> x(row.size());
  for (int first = 1; first <= rows;) {
    if (!LoadOrdinal(first)) break;
    int n = nalt;
    if (d.count_variable != 0) {
      const double c = CurrentObservation[At(d.count_variable)];
      n = IsMissingValue(c) ? 1 : std::clamp(static_cast<int>(std::trunc(c)), 1, nalt);
    }
    int best = 0;
    double top = 0.0;
    int got = 0;
    for (int j = 1; j <= n && first + j - 1 <= rows; ++j) {
      if (j > 1 && !LoadOrdinal(first + j - 1)) break;
      row[static_cast<std::size_t>(j)] = DataAreaShape.CurrentRow;
      const double xj = CurrentObservation[At(d.choice_variable)];
      x[static_cast<std::size_t>(j)] = xj;
      double u = DrawUniform();
      // Keeps both logs finite: a draw of 0 or 1 would give an infinite utility.
      u = std::clamp(u, 1e-300, 1.0 - 1e-16);
      // -log(-log(u)) turns the uniform draw into an extreme value one. For u = 0.5 about 0.286 is
      // added to the utility.
      const double U = xj - 0.779697 * std::log(-std::log(u));
      // The test on best lets the first row in whatever its sign; on a tie the earlier row stays.
      if (best == 0 || U > top) {
        best = j;
        top = U;
      }
      got = j;
    }
    // Written only after the whole situation has been read, when the best row is known. Just the
    // rows actually read are touched, in case the sample ends early.
    for (int j = 1; j <= got; ++j) {
      const int r = row[static_cast<std::size_t>(j)];
      StoreDataCell(r, column, x[static_cast<std::size_t>(j)]);
      StoreDataCell(r, d.choice_variable - 1, j == best ? 1.0 : 0.0);
    }
    first += std::max(got, 1);
  }
  return true;
}

// Undoes SimulateChoices row by row, and is valid only after a call of it that returned true;
// otherwise the column holds other data.
void RestoreSimulatedUtilities() {
  const ChoiceDataSetupRecord& d = ChoiceDataSetup;
  const int column = SimulatedUtilityColumn();
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  for (int i = 1; i <= DataAreaShape.SampleCount; ++i) {
    if (!LoadOrdinal(i)) break;
    const int r = DataAreaShape.CurrentRow;
    StoreDataCell(r, d.choice_variable - 1, FetchDataCell(r, column));
  }
}

// Walks the sample block by block before estimation, counts the situations and settles the
// response form. On an error it returns at once and leaves the previous response form in place.
void InspectChoiceData(const ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& t,
                       int& err) {
  ChoiceDataSetupRecord& d = ChoiceDataSetup;
  const int nalt = t.nalt;
  const int rows = DataAreaShape.SampleCount;
  err = 0;
  d.situations = 0;
  bool seen_proportions = false, seen_counts = false;
  int kind = 0;
  int r = 1;
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  // One row per individual: every row is a situation of individual choices.
  if (OneLineLayout(t)) {
    d.situations = rows;
    ResponseForm = 0;
    return;
  }
  while (r <= rows) {
    if (!LoadOrdinal(r)) break;
    int nalti = nalt;
    if (d.count_variable != 0) {
      const double c = CurrentObservation[At(d.count_variable)];
      const int n = IsMissingValue(c) ? 0 : static_cast<int>(std::trunc(c));
      // Stricter than AssembleChoiceSetData, which clamps the count: a wrong block size here would
      // shift all later blocks. A missing count is reported as 0.
      if (n < 1 || n > nalt) {
        EngineName name;
        GetVariableName(d.count_variable, name);
        SetChoiceModelMessage(
            recio::FormatLine("('Count variable ',A8,' at row',I6,' equals  ',I4)",
                              {name.str(), DataAreaShape.CurrentRow, n}));
        WriteOutputLine("The count is < 1 or > Nalt. The value is invalid.");
        WriteOutputLine("This causes a mismatch of data rows/individuals during a data loop.");
        err = 95;
        return;
      }
      nalti = n;
    }
    // The last block would run past the sample: with 10 rows, a block of 4 starting at row 8 would
    // need row 11.
    if (r + nalti - 1 > rows) {
      err = 4;
      return;
    }
    double sum = 0.0;
    for (int i = 0; i < nalti; ++i) {
      if (i > 0) LoadOrdinal(r + i);
      const double y = CurrentObservation[At(d.choice_variable)];
      if (IsMissingValue(y)) continue;
      sum += y;
      // A value strictly between 0 and 1 points to proportions, a whole number above 1 to
      // frequencies. Both marks carry over from block to block; zeros and ones set neither.
      if (y > 1e-5 && y < 0.9999) seen_proportions = true;
      if (y > 1.0 && std::fabs(y - std::round(y)) < 1e-4) seen_counts = true;
    }
    // Values 0.2, 0.3, 0.5 give -1, values 4, 0, 3 give 1, and 0, 1, 0 gives 0. Recomputed for
    // each block from its own sum and the marks so far, so the value after the last block is the
    // one stored.
    if (form.ranked_data == 1)
      kind = 0;  // ranks and best/worst marks are no frequencies
    else if (seen_proportions && !seen_counts && std::fabs(sum - 1.0) <= 0.001)
      kind = -1;
    else if (seen_counts && !seen_proportions && sum > 1.0)
      kind = 1;
    else
      kind = 0;
    ++d.situations;
    r += nalti;
  }
  ResponseForm = kind;
}

// A positive panel is a fixed number of situations per group; a negative one means that the number
// is in group_size, where missing or less than 1 counts as 1. So panel -5 with a group_size of 4
// gives 4, and panel 0 makes each situation its own group.
int PanelGroupSituations(int panel, double group_size) {
  if (panel > 0) return panel;
  if (panel < 0) return IsMissingValue(group_size) ? 1 : std::max(1, static_cast<int>(group_size));
  return 1;
}

}  // namespace tbk
