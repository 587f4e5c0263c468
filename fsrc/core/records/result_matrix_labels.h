// The labels of the result matrices that commands store under fixed names (LASTDSTA's
// variables, LASTQNTL's quantiles and variables, LASTFREQ's values and the frequency table's
// title), kept beside the matrix so that the project's matrix window can show them as row and
// column headers. A command that stores such a matrix replaces its entry; RESET clears them all.
// Written by the descriptive commands; read by the desktop application.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct ResultMatrixLabelEntry {
  EngineName matrix;
  std::vector<EngineName> rows;     // row i is rows[i - 1]
  std::vector<EngineName> columns;  // column j is columns[j - 1]
  std::string title;                // "" when the matrix has no title of its own
};

struct ResultMatrixLabelsRecord {
  std::vector<ResultMatrixLabelEntry> entries;
};

// Replaces the labels kept for matrix.
void SetResultMatrixLabels(ResultMatrixLabelEntry entry);
// The labels kept for matrix, or nullptr.
const ResultMatrixLabelEntry* FindResultMatrixLabels(const EngineName& matrix);
void ResetResultMatrixLabels();

}  // namespace tbk
