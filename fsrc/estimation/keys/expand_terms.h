// Categorical variables written straight into a model list: EXPAND(name), EXPAND(name)*x,
// #name and #name*x stand for one dummy variable per distinct value of name (each multiplied
// by x when x is given; x may be a namelist of up to 9 variables). Before the pre-scan parses
// a list, ExpandCategoryTerms makes the dummies as new data columns, fills them over the
// current sample and records them in ExpandListTable; the list parser then puts the model's
// dummies in place of each such item (ExpandedItemEntries, installed as its lookup). The
// dummies live until the next model command, whose WriteNamesIntoCommand deletes them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kExpandLists = 10;
inline constexpr int kExpandCategories = 150;   // values 0..149 (YEAR 1921..2020)
inline constexpr int kExpandDeleteBatch = 150;  // the names one DELETE list takes

// One recorded list c: the categorical variable, its multiplier (1 = none), the stem name,
// n = distinct values - 1, the dummies V(1..n) of the second to the last value in ascending
// order and V(n+1) of the lowest (the base category), and the value T(j) each stands for
// (T(0) and T(n+1) hold the lowest value).
struct ExpandList {
  int variable = 0;
  int multiplier = 1;
  EngineName stem;
  int model_dummies = 0;
  Table<int, kExpandCategories + 1> dummy{};
  std::array<int, kExpandCategories + 2> value{};  // T(0 .. n+1)
  Table<EngineName, kExpandCategories + 1> name;   // the name each dummy was given
};

struct ExpandListTableRecord {
  int count = 0;  // lists recorded since the last deletion
  Table<ExpandList, kExpandLists> list;
};
extern ExpandListTableRecord ExpandListTable;

// Makes the dummies of every EXPAND/# item of the list that starts at pos in CommandBuffer
// (it ends at the first ";" or "$"). err := 0 on success; 1 after a reported error, when the
// lists this call recorded are removed again and the number of data variables is unchanged.
// An item whose variable and multiplier already have a list from an earlier list of the
// same command uses that list's dummies.
void ExpandCategoryTerms(int pos, int& err);

// The list parser's lookup (VariableListSwitches.expand_item): the model dummies V(1..n) of
// every recorded list that the item stands for.
bool ExpandedItemEntries(std::string_view item, std::vector<int>& entries);

// The 8-character label of value k of the variable named name: (A6,'=',I1) for k 0..9,
// (A5,'=',I2) for 10..99, (A4,'=',I3) above.
std::string FormatValueLabel(const EngineName& name, int k);

// For every list with a multiplier: v(V(j)) := v(multiplier) where |v(V(j))| > 0.00001, else 0
// (j = 1..n; the base dummy is left alone). v is indexed by variable number (v[1] is ONE).
void RecomputeExpandProducts(double* v);

// The multiplied dummies of every list whose multiplier is variable m, made to follow m while
// a caller moves it (the partial effect of an interacting variable). The constructor keeps the
// dummies of the observation v (indexed by variable number) and each one's share of m: its
// value over m's, or, when m is 0, 1 for the dummy of the observation's own category and 0
// for the others. Follow sets every dummy to its share times v[m]; Restore puts the kept
// values back. Nothing is held for m <= 1 or a missing m.
class ExpandProductsFollower {
 public:
  ExpandProductsFollower(double* v, int m);
  void Follow() const;
  void Restore() const;

 private:
  struct Held {
    int dummy = 0;
    double value = 0.0;
    double share = 0.0;
  };
  double* v_ = nullptr;
  int m_ = 0;
  std::vector<Held> held_;
};

// The command loop's hook before a model command's pre-scan: deletes every dummy of every
// recorded list through DELETE (in batches of 150 names, the most one DELETE list takes) and
// empties the table.
void WriteNamesIntoCommand();

// The table emptied (the workspace reset).
void ResetExpandListTable();

}  // namespace tbk
