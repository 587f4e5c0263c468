// The limits of censored and truncated counts: read once from the command's keys by the count
// command and by the random-parameters driver, and applied to each observation by both (the
// count criteria and the random-parameters Poisson density read the loaded values).
#pragma once

namespace tbk {

struct CountLimitKeys {
  int truncated = 0;
  int censored = 0;
  int direction = 0;  // 0 from below ("LEFT"), 1 from above ("RIGHT"): the base direction
  double value = 0.0;
  int variable = 0;  // a limit variable (> 1) instead of the value
  int given = 0;     // ;Limit= was given
  int indicatorVariable = 0;
};

// The keys as the command gave them: truncation (;Truncation), the first ;Limit= entry
// (limit_entries > 0: its value and variable), ;Upper, and a second LHS name (the censoring
// indicator, with the count y_variable as the limit). false: truncation without a limit.
bool ReadCountLimitKeys(bool truncation, int limit_entries, double limit_value, int limit_variable,
                        bool upper, int lhs_count, int y_variable, int indicator_variable,
                        CountLimitKeys& keys);

// One observation's limit: limit, its integer form (integer, left as it is unless censored)
// and direction (set to the base direction by the caller before the call); limit_variable_value
// and indicator_value are the observation's values of the limit and indicator variables (read
// only when the keys name them). Does nothing without limits.
struct CountObservationLimit {
  double limit = 0.0;
  int integer = 0;
  int direction = 0;
  int indicator = 0;
};
void LoadCountObservationLimit(const CountLimitKeys& keys, double limit_variable_value,
                               double indicator_value, CountObservationLimit& o);

}  // namespace tbk
