// The alternatives of a choice model and the tree that groups them. ParseChoicesList reads the
// ;CHOICES list (names, choice-based sampling weights after "/", numeric codes in "[...]",
// parenthesised names for the IIA test) or, without one, makes the names up from the count
// variable; ParseChoiceTree builds the tree tables (the one-branch tree of a model without
// ;TREE) and their cross-references; the two printers show the tree with the sample shares
// and the table of which attribute multiplies which parameter in every alternative. The choice
// command owns the tables in its fit record and hands them to the set-up, the fits, the reports
// and the work after the fit; the criteria read them through their data.
//
// Every failure of a choice-model reader is carried to the end of the command as one number,
// the error word the command driver passes down (0: no error), and reported once by the driver
// as error 1000 + n: numbers 1..19 with their fixed texts, others with the text the failing
// routine left in the message slot (ChoiceModelMessage).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kMaxAlternatives = 500;
inline constexpr int kMaxIiaTestNames = 5;
inline constexpr int kNamesOnlyAlternatives = 300;
inline constexpr int kMaxTrunks = 5;
inline constexpr int kMaxLimbs = 10;
inline constexpr int kMaxBranches = 25;
inline constexpr int kExtendedChoiceNames = 540;
inline constexpr int kTreeOrderSlots = 1000;
inline constexpr int kChoiceMessageCount = 19;
inline constexpr int kChoiceErrorBase = 1000;

// ---------------------------------------------------------------- errors

// The fixed text of number n (1..19), 59 characters; empty otherwise.
std::string_view ChoiceModelMessageText(int n);
// Writes text into the slot (cut at 59 characters, blank padded).
void SetChoiceModelMessage(std::string_view text);
// A failure of the set-up: text into the slot and err := code; false.
bool FailChoiceSetUp(int& err, int code, std::string_view text);
// The slot's text: the 59-character text of an error number without a fixed text (20 and
// above), as the last SetChoiceModelMessage left it.
const std::string& ChoiceModelMessage();
// Reports error 1000 + n with the text of n (the table for 1..19, else the slot).
void ReportChoiceModelError(int n);

// ---------------------------------------------------------------- the tables

struct ChoiceSetTablesRecord {
  int nalt = 0;
  // Names of the alternatives (1..NALT), then of branches, limbs and trunks.
  Table<EngineName, kExtendedChoiceNames> name{};
  int code_switch = 0;  // 1 when ;CHOICES gave "[codes]"
  Table<int, kMaxAlternatives> code{};
  int iia_count = 0;  // alternatives written in parentheses
  Table<int, kMaxAlternatives> iia_list{};
  // The ;IIA list of the Hausman test (at most kMaxIiaTestNames alternatives).
  int iia_test_count = 0;
  Table<int, kMaxAlternatives> iia_test_list{};
  Table<int, kMaxAlternatives> simulation_flag{};
  int names_only_result = 0;  // names-only mode: 0 names, 1 weights or codes, 2 parentheses
  // 1 when choice-based sampling weights were given and accepted (the criteria then keep the
  // robust outer-product sums and the estimator forms the sandwich).
  int choice_based_flag = 0;
  // One weight per alternative, 1.0 unless ;CHOICES gives them (after the driver's data pass:
  // the weight divided by the alternative's sample share).
  Table<double, kMaxAlternatives> sampling_weight{};

  // The tree.
  int trunk_count = 0;
  int limb_total = 0;
  int branch_total = 0;
  int alternatives_in_tree = 0;
  Table<int, kMaxTrunks> limbs_per_trunk{};
  Table<Table<int, kMaxLimbs>, kMaxTrunks> branches_per_limb{};
  Table<Table<Table<int, kMaxBranches>, kMaxLimbs>, kMaxTrunks> alternatives_per_branch{};
  Table<int, kTreeOrderSlots> tree_order{};  // alternative at tree position p
  Table<EngineName, kMaxTrunks> trunk_name{};
  Table<EngineName, kMaxLimbs> limb_name{};
  Table<EngineName, kMaxBranches> branch_name{};
  Table<int, kMaxAlternatives> position_of{};
  Table<int, kMaxAlternatives> limb_of{};
  Table<int, kMaxAlternatives> branch_of{};
  Table<int, kMaxAlternatives> trunk_of{};
  int random_utility_form = 0;
};

// Reads the ;CHOICES value that starts at `position` of CommandBuffer into t (0: no ;CHOICES,
// the names come from the count variable's largest value in the sample; negative: names only,
// as the one-line conversion reads them). nalt := the number of alternatives; weights[1..nalt]
// (base pointer) the choice-based weights; err := 0 or the choice-model error number.
void ParseChoicesList(ChoiceSetTablesRecord& t, int& nalt, double* weights, int lhs_count,
                      int count_variable, int& err, int position);

// Builds the tree tables of t (choice_tree.cpp). Without ;TREE (tree_position 0) the tree is one
// trunk "Trunk{1}", one limb "Lmb[1:1]" and one branch "B(1:1_1)" holding every alternative in
// ;CHOICES order; otherwise the value of ;TREE at tree_position is read: trunks
// name{...},name{...}, limbs name[...], branches name(alt,alt) or plain names, unnamed parts
// getting default labels. err := 0, or 1 and 9..15 (tree syntax and membership) or 20 (the
// tree outgrows the tables). random_utility_form: the command's ;RU1..;RU3 (0 none), kept in t;
// four levels with one report 1026 and go on in form 0.
void ParseChoiceTree(const ChoiceModelSwitchesRecord& form, ChoiceSetTablesRecord& t,
                     int tree_position, int random_utility_form, int& err);

// The tree with the sample proportions: proportions[p] by tree position p (1..NALT, base
// pointer), then NALT + B for branch B, NALT + branches + L for limb L and NALT + branches +
// limbs + t for trunk t; situations the number of choice situations (for the counts);
// iia_marked[a] != 0 marks alternative a with "*"; gnl: the nests of the generalized nested
// logit, whose choices are allocated to them.
void PrintChoiceTree(const ChoiceSetTablesRecord& t, const double* proportions, int situations,
                     const int* iia_marked, bool gnl);

// The model specification table: for every alternative and parameter the name of the
// attribute that multiplies the parameter. labels[1..k] the parameter labels, usage(a, j) the
// term code of parameter j in alternative a, names[1..] the variable names to show.
void PrintModelSpecificationTable(const ChoiceSetTablesRecord& t, int k, const EngineName* labels,
                                  const std::function<int(int, int)>& usage,
                                  const EngineName* names);

}  // namespace tbk
