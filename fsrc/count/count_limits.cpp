// The count limits' keys and their value for one observation (see the header).
#include "fsrc/count/count_limits.h"

namespace tbk {

bool ReadCountLimitKeys(bool truncation, int limit_entries, double limit_value, int limit_variable,
                        bool upper, int lhs_count, int y_variable, int indicator_variable,
                        CountLimitKeys& k) {
  k.truncated = truncation ? 1 : 0;
  k.given = limit_entries > 0 ? 1 : 0;
  if (k.given != 0) {
    k.value = limit_value;
    k.variable = limit_variable > 1 ? limit_variable : 0;
  }
  // Truncation is from below unless ;Upper says otherwise; censoring is from above (a count
  // recorded as "limit or more").
  k.direction = upper || k.truncated == 0 ? 1 : 0;
  if (k.truncated == 0)
    k.censored = k.given;
  else if (k.given == 0)
    return false;
  // Two LHS names: the count and a censoring indicator (-1 censored below, +1 above, at the
  // count itself; other values not censored).
  if (lhs_count == 2) {
    k.variable = y_variable;
    k.indicatorVariable = indicator_variable;
    k.given = 1;
    k.censored = 1;
    k.truncated = 0;
    k.direction = 1;
  }
  return true;
}

void LoadCountObservationLimit(const CountLimitKeys& k, double limit_variable_value,
                               double indicator_value, CountObservationLimit& o) {
  if (k.truncated == 0 && k.censored == 0) return;
  o.limit = k.variable > 1 ? limit_variable_value : k.value;
  if (k.censored != 0) o.integer = k.given != 0 ? static_cast<int>(o.limit) : 1;
  if (k.truncated != 0 && o.direction == 1) o.limit -= 1.0;
  if (k.indicatorVariable > 1) {
    const int indicator = static_cast<int>(indicator_value);
    o.indicator = indicator;
    if (indicator == -1) {
      o.direction = 0;
    } else if (indicator == 1) {
      o.direction = 1;
    } else {
      o.direction = 1;
      o.limit += 1.0;
    }
  }
}

}  // namespace tbk
