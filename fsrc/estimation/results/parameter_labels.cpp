// The LM statistic and the parameter labels of the last model (see parameter_labels.h).
#include "fsrc/estimation/results/parameter_labels.h"

#include <algorithm>
#include <cstdlib>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Shared by the accessor, the clearing call and BuildParameterLabels. Its length stays
// kModelTitleLength: clearing rewrites the blanks in place, and new titles come through Field.
std::string ModelTitle(kModelTitleLength, ' ');  // CurrentModelTitle's

constexpr int kScalarTableFullWarning = 1170;

// The first `length` characters of s, blank-padded.
std::string Field(std::string_view s, std::size_t length) {
  std::string f(s.substr(0, std::min(length, s.size())));
  f.resize(length, ' ');
  return f;
}

}  // namespace

const std::string& CurrentModelTitle() {
  return ModelTitle;
}

void ClearCurrentModelTitle() {
  ModelTitle.assign(ModelTitle.size(), ' ');
}

void StoreLmStatistic(double* g, const double* V, int n) {
  double lm = g[1];
  if (n > 0) {
    lm = 0.0;
    const Mat1<const double> Vm(V, n, n);
    for (int i = 1; i <= n; ++i) {
      double row = 0.0;
      for (int j = 1; j <= n; ++j) row += Vm(i, j) * g[j];
      // Adds g[i] times row i of Vg. With n = 2, g = (1, 2) and V = diag(2, 3) the rows give 2 and
      // 6, so lm = 1*2 + 2*6 = 14, stored in g[3].
      lm += g[i] * row;
    }
  }
  g[std::max(n, 0) + 1] = lm;
  int err = 0;
  SetScalarByName(EngineName("LMSTAT"), lm, err);
  if (err != 0) {
    int warned = 0;
    ReportRegisteredError(kScalarTableFullWarning, warned);
  }
}

void BuildParameterLabels(const int* list, int count, EngineName* labels, std::string_view prefix1,
                          std::string_view prefix2, int mode) {
  const int model = CurrentModelCode;
  // A model code outside the title table leaves the earlier title standing.
  if (model >= 1 && model <= kModelTitleSlots)
    ModelTitle = Field(ModelTitleEntry(model), kModelTitleLength);
  if (count <= 0) return;
  LabelList& lstmodel = LabelListTable.list[At(kModelLabelList)];
  const int kept = std::min(count, kParameterLabelLimit);
  for (int i = 1; i <= count; ++i) {
    EngineName name;
    // The sign of a list entry is dropped, so 5 and -5 name the same variable.
    GetVariableName(std::abs(list[i]), name);
    // Both modes fill exactly eight characters, 1 + 1 + 6 here and 2 + 1 + 5 below: prefix b and
    // INCOME give b_INCOME.
    if (mode == 1) labels[i] = EngineName(Field(prefix1, 1) + "_" + Field(name.padded(), 6));
    if (mode == 2) labels[i] = EngineName(Field(prefix2, 2) + "_" + Field(name.padded(), 5));
    // With count 200 the caller gets all 200 labels, but the stored list takes the first 150.
    if (i <= kept) lstmodel.entry[At(i)] = labels[i];
  }
  lstmodel.size = kept;
  // Taking the maximum keeps any higher-numbered lists counted.
  LabelListTable.count = std::max(LabelListTable.count, kModelLabelList);
}

}  // namespace tbk
