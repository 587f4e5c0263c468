// Choice data held one row per individual (the one-line layout): ;CHOICES gives each
// alternative a code in "[...]", the choice variable holds the code of the chosen
// alternative, and each attribute is one variable per alternative in the same row (;RHS lists
// them attribute by attribute, NALT variables each; ;Names= may name the attributes). The
// layout allows no scaling grid, ranks, varying choice sets, result variables or
// nonlinear-utility form.
#pragma once

namespace tbk {

struct ChoiceModelSwitchesRecord;
struct ChoiceSetTablesRecord;

// True when the ;CHOICES value of the current command gives codes ("[...]").
bool OneLineChoicesGiven();

// The combinations the one-line layout refuses, the last one found winning: err := 54 with its
// text in the message slot, else 0.
void CheckOneLineCombinations(const ChoiceModelSwitchesRecord& form, int& err);

// Whether the data of the current command are in the one-line layout (the choice list read
// codes into the tables).
bool OneLineLayout(const ChoiceSetTablesRecord& tables);

}  // namespace tbk
