// SAMPLE: sets the current sample to whole ranges of rows. SAMPLE;ALL$ takes every row up
// to the last that holds data; SAMPLE;first-last,...$ takes the rows of the ranges (bounds
// are numbers, scalars or bracketed expressions computed by CALC). The command rebuilds the sample
// flags and SampleCount and records a description line for the next results header.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

// The calculator that computes a bracketed bound: it runs the CALC text placed at the start
// of CommandBuffer and leaves the value in "*Result*" (below -1e29 when it failed). Installed
// by dispatch; while it is empty a bracketed bound must be a single number or scalar.
struct SampleCommandHooksRecord {
  void (*run_calc)() = nullptr;
};
extern SampleCommandHooksRecord SampleCommandHooks;

// The SAMPLE command in CommandBuffer (the text after the verb, ended by "$").
void RunSampleCommand();

// Rows 1..n in the sample, every other row out.
void SetSampleToFirstRows(int n);

// Records the description "name8 text" (text cut to 44 characters and "..." beyond 45) as
// the newest of the two pending sample status lines.
void FormatSampleStatusText(std::string_view name8, std::string_view text);

// With the reader's skip switch on, the data variable "sample" is refilled to mirror the
// current sample (1 in, 0 out).
void ResetSampleVariable();

}  // namespace tbk
