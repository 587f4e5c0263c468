// The information statistics box's rows and notes (see information_statistics.h).
#include "fsrc/estimation/results/information_statistics.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/recio/format.h"

namespace tbk {

std::string InformationStatisticsRow(std::string_view label, double model, double constants,
                                     double none) {
  for (double* x : {&model, &constants, &none})
    if (std::fabs(*x) < 0.5e-5) *x = 0.0;
  std::string text(label);
  text.resize(20, ' ');
  return recio::FormatLine("('| ',A20,F14.5,F18.5,F14.5,' |')", {text, model, constants, none});
}

// Each note is itself a format made of quoted pieces, which join without a gap and need no values.
// Lines already in the vector are kept.
void AppendEntropyNotes(std::vector<std::string>& lines) {
  for (const char* f :
       {"('| Notes: Entropy computed as Sum(i)Sum(j)Pfit(i,j',')*logPfit(i,j).     |')",
        "('|        Normalized entropy is computed against M0.','                  |')",
        "('|        Entropy ratio statistic is computed agai','nst M0.             |')",
        "('|        BIC = 2*criterion - log(N)*degrees of fr','eedom.              |')",
        "('|        If the model has only constants or if it',' has no constants,  |')",
        "('|        the statistics reported here are not use','able.               |')"})
    lines.push_back(recio::FormatLine(f, {}));
}

}  // namespace tbk
