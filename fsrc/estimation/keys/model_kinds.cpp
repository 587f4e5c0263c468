// Classes of model commands (see model_kinds.h).
#include "fsrc/estimation/keys/model_kinds.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "fsrc/core/verb_tables.h"

namespace tbk {
namespace {

// The verb of a model number (4 characters) among verbs (a shorter verb ends in a blank).
bool VerbIn(int model, std::initializer_list<std::string_view> verbs) {
  const std::string_view v = ModelVerbEntry(model);
  for (std::string_view w : verbs)
    if (v.substr(0, w.size()) == w && (w.size() == 4 || v[w.size()] == ' ')) return true;
  return false;
}

bool In(int m, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), m) != set.end();
}

}  // namespace

bool KeepsNoLoglObs(int model) {
  return VerbIn(model, {"PLOT", "DSTA", "NAME", "SURE", "HIST", "CROS", "3SLS", "SORT",
                        "IDEN", "NPRE", "MSCO", "MPLO", "TSCS", "FPLO", "WALD", "SPLO",
                        "FINT", "NLSU", "SPEC", "KERN", "CLAS", "TABL", "BINA", "MATC",
                        "LOWE", "SOLV", "FUNC", "IMPU", "PART", "LIML", "DECO", "SIMU"}) ||
         In(model, {kModelPanelRegression, kModelReviewTables});
}

}  // namespace tbk
