// The axis of one series of plotted values: its limits, its labelled intervals with their
// 8-character labels and a scale text "(x10^nn)" when the labels were divided by a power of
// ten. Every engine routine that builds an XY plot scales its X and its Y axis with it; the
// rules (single precision, the step table in its order) decide what every plot's axes look
// like.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tbk {

// values: the series (the missing-value code may occur; it is skipped).
// widened := 1 when the series was constant and its range widened by a quarter of its value.
// low, high: in, the caller's limits where the mode asks for them; out, the axis limits.
// intervals: in, the mode (above 0 the caller fixed low and high; 0 automatic; below 0
//   automatic with the first label at the caller's low); out, the number of intervals.
// minor := 4, the minor ticks between two labels.
// labels := intervals + 1 texts of 8 characters, label 0 at low.
// scale_text := 8 characters, blank or "(x10^nn)".
// A series without a valid value gives 0 to 1 and a constant series of 0 gives -1 to 1,
// both in 4 intervals.
void ComputeAxisScale(std::span<const float> values, int& widened, float& low, float& high,
                      int& intervals, int& minor, std::vector<std::string>& labels,
                      std::string& scale_text);

}  // namespace tbk
