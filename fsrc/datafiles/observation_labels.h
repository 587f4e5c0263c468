// Observation labels: the text label of each row (a country, a firm, a date written as text)
// that output and plots show instead of the row number. READ fills the table from a label
// column (;LABELS=j, or the first column of an IMPORTed file that holds text); the plot
// commands ask SetUpObservationLabels for the labels of a ;Labels option, which may also
// name a tag variable, a label list or a list written in the command.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kObservationLabelCapacity = 65536;
inline constexpr int kObservationLabelLength = 16;

using ObservationLabelText = std::array<char, kObservationLabelLength>;

struct ObservationLabelTableRecord {
  // label(k) for rows 1 .. capacity; blank-padded 16 characters.
  DynamicTable<ObservationLabelText> label{kObservationLabelCapacity, BlankLabel()};
  // Label 0: the current observation's label; during and right after READ the label column's
  // name.
  ObservationLabelText current = BlankLabel();
  int count = 0;         // rows 1 .. count have labels
  int label_switch = 0;  // 1: the data set has observation labels
  int mode = 0;          // 1 in use, 0 not in use (dated), -j while READ reads label column j
  int group_label_count = 0;
  EngineName variable_name;  // first name of the names line of the last text file read
  int capacity = kObservationLabelCapacity;

  static ObservationLabelText BlankLabel() {
    ObservationLabelText t;
    t.fill(' ');
    return t;
  }
  // The label of row k (1 .. count) without trailing blanks; empty outside.
  std::string_view Label(int k) const;
  // Sets the label of row k (cut to 16 characters, blank-padded); ignored outside.
  void SetLabel(int k, std::string_view text);
};
extern ObservationLabelTableRecord ObservationLabelTable;

// A 16-character label from text: cut to 16, blank-padded; from a zero byte on, blanks.
ObservationLabelText MakeObservationLabel(std::string_view text);

// The observation loop's label step: when labels are on and row lies within the labelled
// rows, its label becomes the current label (installed as ObservationLabelLoader).
void LoadCurrentObservationLabel(int row);

// The reset state: no labels, switch and mode 0, the variable name blank.
void ResetObservationLabelTable();

// READ;LABELS=j (and IMPORT's label column 1): label mode -j, count, switch and the
// group-label count 0.
void PrepareLabelColumn(int column);

// Appends the label of the record just stored: count := min(count + 1, capacity).
void AppendObservationLabel(std::string_view text);

// The bookkeeping after a text file with a label column was read: label mode 1, switch 1,
// label 0 := the label variable's name; with no label read the variable name is blank.
void FinishTextFileLabels();

// The labels of a ;Labels option. pos is the position in CommandBuffer right after the key
// (LABELS): "=" absent takes READ's labels over the current sample; ={ the ROSTER list (none
// in this version); =[tag] the texts of the tag variable; =name a label list, or else a
// comma-separated list of labels written in the command. labels receives at most
// min(maximum, labels.size()) names, count the number delivered; err := 0 on success, 1
// otherwise (after error 601 where a message is due).
void SetUpObservationLabels(int pos, std::span<EngineName> labels, int& count, int maximum,
                            int& err);

}  // namespace tbk
