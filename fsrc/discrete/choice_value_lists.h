// The value lists of the extended choice models: ;COR=, ;SDV=, ;HFN=, ;REM=, ;AR1= and ;SDE=
// lists of start values, held values and labels that set a block of parameters of the
// command's parameter layout. One reader serves every form that has such blocks (the
// multinomial probit, the heteroscedastic extreme value model, the random parameters and
// error components forms).
//
// A list is a sequence of items separated by ",", read until ";" or "$": a plain number holds
// the parameter at that value, a number in parentheses frees it with that start value, and a
// name (up to 8 characters) becomes the parameter's label and frees it, so that equal names
// tie parameters through the free map. A list of one item applies it to every parameter of the
// block; a longer list must give one item per parameter. The two lists of the probit's panel
// random effects are written as one ;REM= value, the effect deviations, then "/" and the
// effect correlations.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/discrete/choice_layout.h"

namespace tbk {

// The seven lists, numbered as the readers and messages number them.
enum class ValueListKind : int {
  kCorrelations = 1,        // COR: the probit's correlations
  kStandardDeviations = 2,  // SDV: random-parameter spreads, probit deviations or HEV scales
  kVarianceTerms = 3,       // HFN: the last block of variance-function terms
  kEffectDeviations = 4,    // REM (before "/"): the probit's random-effect deviations
  kEffectCorrelations = 5,  // REM (after "/"): the probit's random-effect correlations
  kAutocorrelations = 6,    // AR1
  kErrorComponents = 7,     // SDE: the error-component deviations
};

// One item of a list.
struct ValueListItem {
  enum class Type { kHeld, kFree, kLabel };
  Type type = Type::kHeld;
  double value = 0.0;
  EngineName label;  // kLabel
};

// The parameters a list applies to: layout parameters first + 1 .. first + count.
struct ValueListBlock {
  int first = 0;
  int count = 0;
  // SDV of random parameters: a spread may be 0 (not negative) instead of strictly positive.
  bool spreads = false;
  // The probit's deviations: one item holds them all at 1.0 under the first one's label.
  bool one_item_holds_at_one = false;
};

// Reads the items of the list that starts at `position` (1-based, the character after "=")
// of CommandBuffer into items. The list ends at ";" or "$", and for the effect deviations also
// at "/". end := the position of that character. err := 0, 72 (no separator within 12
// characters of an item's start, or an unreadable item) or 73 (a number outside the kind's
// range), with the text in the choice-model message slot.
void ReadValueListItems(ValueListKind kind, int position, bool spreads,
                        std::vector<ValueListItem>& items, int& end, int& err);

// Reads the list of `kind` at `position` and applies it to the layout's block: labels, start
// values and held flags. err := 0, 72, 73, or 74 (a list of more than one item whose length
// differs from the block's), with the text in the message slot. position 0: no list, nothing
// happens.
void ApplyChoiceValueList(ChoiceModelParameterLayoutRecord& layout, ValueListKind kind,
                          int position, const ValueListBlock& block, int& err);

// The position of list 5 inside ;REM=list4/list5 at `position`; 0 when the value has no "/".
int EffectCorrelationListPosition(int position);

}  // namespace tbk
