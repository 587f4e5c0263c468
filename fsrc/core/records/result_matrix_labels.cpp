#include "fsrc/core/records/result_matrix_labels.h"

#include <utility>

namespace tbk {

namespace {
ResultMatrixLabelsRecord ResultMatrixLabels;
}  // namespace

void SetResultMatrixLabels(ResultMatrixLabelEntry entry) {
  for (ResultMatrixLabelEntry& e : ResultMatrixLabels.entries) {
    if (e.matrix == entry.matrix) {
      e = std::move(entry);
      return;
    }
  }
  ResultMatrixLabels.entries.push_back(std::move(entry));
}

const ResultMatrixLabelEntry* FindResultMatrixLabels(const EngineName& matrix) {
  for (const ResultMatrixLabelEntry& e : ResultMatrixLabels.entries)
    if (e.matrix == matrix) return &e;
  return nullptr;
}

void ResetResultMatrixLabels() {
  ResultMatrixLabels.entries.clear();
}

}  // namespace tbk
