// The information statistics box of the models fit by generalized maximum entropy (LOGIT;GME
// and its discrete choice form): its rows, which compare the model (M) with the constants-only
// model (MC) and with no model (M0), and the notes under it that say how its entropy
// statistics are computed. Each estimator writes its own heading and picks its own rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tbk {

// One row of the box: the label (blank-padded or cut to 20 characters) and the values of M, MC
// and M0, a value that rounds to zero shown as 0 (not -0).
std::string InformationStatisticsRow(std::string_view label, double model, double constants,
                                     double none);

// Appends the notes on the entropy statistics to the box's lines.
void AppendEntropyNotes(std::vector<std::string>& lines);

}  // namespace tbk
