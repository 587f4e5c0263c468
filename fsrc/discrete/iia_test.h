// The Hausman test of the independence of irrelevant alternatives: the fit on the choice set
// without the ;IIA alternatives against the stored fit on the full set.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct ChoiceModelParameterLayoutRecord;
struct ChoiceSetTablesRecord;

// Reads ;IIA=list into the tables (nothing when absent, or when ;CHOICES named alternatives in
// parentheses): warning 1056 for a name that is not an alternative (the test is then dropped),
// 1057 past five names (the first five kept).
void ReadIiaTestList(ChoiceSetTablesRecord& tables);

// Fixes at 0 every coefficient labelled "A_" + the name of an alternative left out by ;IIA or
// by parentheses in ;CHOICES (a constant so held no longer counts among the layout's own
// constants).
void FixExcludedConstants(ChoiceModelParameterLayoutRecord& layout,
                          const ChoiceSetTablesRecord& tables);

// The results-box lines of the test for the current fit: b (1-based, KT entries) and V (KT x
// KT by rows, element (i, j) at (i - 1) KT + j) of the fit without the excluded alternatives;
// the first K entries are compared with BU and VU, or B and VARB when those are absent. With
// parentheses in ;CHOICES the lines name the excluded alternatives only; without either list
// there are none.
std::vector<std::string> TestIiaHausman(const ChoiceModelParameterLayoutRecord& layout,
                                        const ChoiceSetTablesRecord& tables,
                                        const std::vector<double>& b, const std::vector<double>& V,
                                        int KT, int K);

}  // namespace tbk
