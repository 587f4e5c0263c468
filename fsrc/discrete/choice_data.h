// The choice situations of the data. Choice data are held one row per alternative; a choice
// situation is a block of consecutive rows of the current sample: NALT rows (one ;Lhs
// variable), the count of the block's first row (two: choice and count), or that count with
// the alternative number in each row (three: choice, count, alternative). AssembleChoiceSetData
// reads the next block into the caller's ChoiceSituationDataRecord (per tree position the
// choice value and flag, whether the alternative is available and the attribute that
// multiplies each coefficient) and says whether the situation can be used and, if not, why.
// InspectChoiceData counts the situations before estimation, finds the response form (choices,
// frequencies or proportions) and refuses counts that cannot be right.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "fsrc/core/table.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"

namespace tbk {

inline constexpr int kSituationReasons = 30;
inline constexpr int kMaxCovarianceTerms = 75;

struct ChoiceSituationDataRecord {
  int size = 0;  // NALTi: the rows of the block
  // By tree position p.
  Table<double, kMaxAlternatives> choice_value{};
  Table<int, kMaxAlternatives> choice_flag{};
  Table<int, kMaxAlternatives> present{};
  // By alternative a.
  Table<int, kMaxAlternatives> row_number{};
  Table<int, kMaxAlternatives> row_count{};
  // The attribute of coefficient k at position p: attribute[(p - 1) * 300 + k].
  std::vector<double> attribute =
      std::vector<double>(static_cast<std::size_t>(kMaxAlternatives) * kMaxChoiceParameters + 1);
  double choice_sum = 0.0;
  double flag_sum = 0.0;
  double weight = 1.0;  // SituationWeight
  int chosen_position = 0;
  int chosen_branch = 0;
  int first_row = 0;  // the data row of the block's first row

  // The attributes of the upper levels: coefficient k of branch b (limb l, trunk t), from the
  // row of the node's first present alternative.
  std::vector<double> branch_attribute =
      std::vector<double>(static_cast<std::size_t>(kMaxBranches + 1) * (kMaxAlphas + 1));
  std::vector<double> limb_attribute =
      std::vector<double>(static_cast<std::size_t>(kMaxLimbs + 1) * (kMaxGammas + 1));
  std::vector<double> trunk_attribute =
      std::vector<double>(static_cast<std::size_t>(kMaxTrunks + 1) * (kMaxThetas + 1));
  double& BranchAttribute(int b, int k) { return branch_attribute[Cell(b, kMaxAlphas + 1, k)]; }
  double BranchAttribute(int b, int k) const {
    return branch_attribute[Cell(b, kMaxAlphas + 1, k)];
  }
  double& LimbAttribute(int l, int k) { return limb_attribute[Cell(l, kMaxGammas + 1, k)]; }
  double LimbAttribute(int l, int k) const { return limb_attribute[Cell(l, kMaxGammas + 1, k)]; }
  double& TrunkAttribute(int t, int k) { return trunk_attribute[Cell(t, kMaxThetas + 1, k)]; }
  double TrunkAttribute(int t, int k) const { return trunk_attribute[Cell(t, kMaxThetas + 1, k)]; }

  // The covariance heterogeneity variables of branch b (h = 1..nh), from the row of the
  // branch's first present alternative.
  std::vector<double> covariance_value =
      std::vector<double>(static_cast<std::size_t>(kMaxBranches + 1) * (kMaxCovarianceTerms + 1));
  double& CovarianceValue(int b, int h) {
    return covariance_value[Cell(b, kMaxCovarianceTerms + 1, h)];
  }
  double CovarianceValue(int b, int h) const {
    return covariance_value[Cell(b, kMaxCovarianceTerms + 1, h)];
  }

  // Coefficient k's attribute was coded -888 (absent) in some alternative of the situation.
  Table<int, kMaxChoiceParameters> absent{};

  double& Attribute(int p, int k) { return attribute[Cell(p - 1, kMaxChoiceParameters, k)]; }
  double Attribute(int p, int k) const { return attribute[Cell(p - 1, kMaxChoiceParameters, k)]; }

  // Element k of row n of a table kept by rows of `stride` elements.
  static std::size_t Cell(int n, int stride, int k) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(stride) +
           static_cast<std::size_t>(k);
  }
};

// The variables of the data set-up (from the model lists) and the pass position.
struct ChoiceDataSetupRecord {
  int choice_variable = 0;
  int count_variable = 0;        // 0 without a second ;Lhs variable
  int alternative_variable = 0;  // 0 without a third ;Lhs variable
  int weight_variable = 1;       // 1: no weights
  int situations = 0;            // choice situations in the current sample
  int next_ordinal = 1;          // the sample ordinal of the next block's first row
};
// The current command's record (set by the data set-up and its passes).
const ChoiceDataSetupRecord& ChoiceDataVariables();

// The merge of revealed- and stated-preference data for a scenario simulation (;MergeRPSP):
// while the word is -2 every assembled situation publishes its individual's identifier and its
// type (both from the block's last row; type 0 marks a revealed-preference observation), its
// first data row and its size; while it is -3 a revealed-preference situation, and a
// stated-preference one whose identifier has no entry in the list (counted in unmatched), is
// skipped with reason 0, and a matched one takes its individual's revealed-preference rows in
// place of its own rows for the alternatives they name (rows naming no alternative of the list
// are left out), keeping its own choice values.
struct RevealedPreferenceEntry {
  int id = 0;
  int first_row = 0;  // the data row of the observation's first row
  int rows = 0;
};
struct ChoiceMergeRecord {
  int word = 0;  // 0 off, -2 collecting identifiers, -3 simulating
  int id_variable = 0, type_variable = 0;
  std::vector<RevealedPreferenceEntry> list;
  std::unordered_map<int, std::size_t> index;  // identifier -> its entry
  int id = 0, type = 0, first_row = 0, rows = 0;
  int unmatched = 0;
};
// The merge of the current scenario simulation (choice_scenario_merge.cpp).
const ChoiceMergeRecord& ChoiceMergeState();
// While a merge runs: notes the situation just assembled (its identifier, type and rows);
// false for a situation the simulation leaves out (a revealed-preference one, or one with no
// such individual, counted as unmatched). rp := the entry whose rows replace the situation's
// own, nullptr while the identifiers are being collected.
bool NoteMergedSituation(int id, int type, int first_row, int rows,
                         const RevealedPreferenceEntry*& rp);

// The text of a reason code of AssembleChoiceSetData (1..30).
std::string_view SituationReasonText(int reason);

// Takes the variables of the data set-up from the model lists and the layout.
void PrepareChoiceData(ChoiceModelParameterLayoutRecord& layout,
                       const ChoiceSetTablesRecord& tables);
// The next call of AssembleChoiceSetData reads the first situation.
void RewindChoiceSituations();
// Reads the next situation into s, the record of the caller's walk over the situations (its
// stores and predictions read the situation from there). skip := 1 when it must not be used,
// with reason its code.
void AssembleChoiceSetData(ChoiceModelParameterLayoutRecord& layout,
                           const ChoiceSetTablesRecord& tables, ChoiceSituationDataRecord& s,
                           int& skip, int& reason);

// ;MCS: the LHS values of each situation of the sample are its alternatives' systematic
// utilities x; U = x - 0.779697 ln(-ln u), u uniform, chooses the row with the largest U (the
// first on ties). x goes to the data column three places after the last data variable, in its
// own row; the LHS becomes 1 in the chosen row and 0 in the others. false when that column
// lies beyond the data area.
bool SimulateChoices(int nalt);
// After the fit: the LHS takes back the utilities kept by SimulateChoices.
void RestoreSimulatedUtilities();
// The data column that holds the simulated utilities.
int SimulatedUtilityColumn();

// The value that marks an attribute an individual ignored (read as such under ;888, the
// layout's absent_attributes).
inline constexpr double kAbsentAttributeValue = -888.0;

// Counts the situations and sets ResponseForm. err := 4 when the rows run out inside a
// situation, 95 (with its text) when a count is outside 1..NALT.
void InspectChoiceData(const ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& tables,
                       int& err);

// The situations of one individual of a panel: the fixed count of ;Pds=n (panel > 0), the value
// group_size of the ;Pds=variable at its first situation (panel < 0; 1 when it is missing or
// below 1), else 1.
int PanelGroupSituations(int panel, double group_size);

}  // namespace tbk
