// DEFAULTS and the estimation defaults record (see defaults_command.h). The key table below
// is the whole definition of the settable fields: their leading letters, their bounds and
// where each one is kept.
#include "fsrc/estimation/prescan/defaults_command.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/quadrature.h"
#include "platform/recio/format.h"

namespace tbk {

// The one shared copy of the defaults. Settings typed by the user change only this record; they
// reach OptimizerSettings and the quadrature rules when DefaultsCommand runs with mode 0.
EstimationDefaultsRecord EstimationDefaults;

namespace {

constexpr int kEqualsWindow = 50;  // no "=" among the first 50 characters: list
constexpr int kKeyWindow = 10;     // the "=" of a sub-command within its next 10 characters
// Must equal the number of add calls in ListDefaults, because the page count is set from it and
// not from the running counter: three heading lines, eleven settings and the closing rule make 15.
constexpr int kListingLines = 15;
constexpr int kDefaultsError = 818;

// One settable field: the leading characters that name it, its accepted range (a value
// outside is ignored) and the field itself (one of the two pointers is set).
struct DefaultsKey {
  std::string_view key;
  double low;
  double high;
  bool low_open;  // the range excludes low itself
  double EstimationDefaultsRecord::*real;
  int EstimationDefaultsRecord::*integer;
};

using R = EstimationDefaultsRecord;
// FindKey takes the first entry that matches, so a new key that begins with an existing one must
// stand before it; MAX placed after M would never be reached. The upper bound of an integer field
// also keeps the rounded value within the range of int.
constexpr std::array<DefaultsKey, 11> kKeys = {{
    {"TOLF", 0.0, 1e300, false, &R::function_tolerance, nullptr},
    {"TOLB", 0.0, 1e300, false, &R::parameter_tolerance, nullptr},
    {"TOLG", 0.0, 1e300, false, &R::gradient_tolerance, nullptr},
    {"M", 0.0, 2147483647.0, false, nullptr, &R::iteration_limit},
    {"O", 0.0, 4.0, false, nullptr, &R::output_level},
    {"I", 0.0, 1.0, false, nullptr, &R::information_criteria},
    {"H", 2.0, 96.0, false, nullptr, &R::hermite_points},
    {"L", 2.0, 68.0, false, nullptr, &R::laguerre_points},
    {"P", 1.0, 5000.0, false, nullptr, &R::simulation_draws},
    {"C", 0.1, 0.99, false, &R::confidence_level, nullptr},
    {"U", 0.0, 600.0, true, &R::largest_utility, nullptr},
}};

// The key whose leading characters start the sub-command text; nullptr when none does.
const DefaultsKey* FindKey(std::string_view name) {
  // The typed name may be longer than the key: MAXIT selects M. A shorter one does not match, so
  // TOL alone finds nothing.
  for (const DefaultsKey& k : kKeys)
    if (name.starts_with(k.key)) return &k;
  return nullptr;
}

// True when text is one value for the value reader: a number (signed, with an exponent), a
// name, or a subscripted element; 5+1 or 5,6 are not (they would be read in part).
bool IsOneValue(std::string_view text) {
  // Operators and commas are refused only at depth 0, which lets a subscript such as B(1,2)
  // through: its comma is met at depth 1.
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A closing parenthesis without an opening one is refused at once, since a later opening one
      // could bring the count back to 0.
      if (--depth < 0) return false;
    } else if (depth == 0 && (c == '+' || c == '-')) {
      // A sign is accepted as the first character or right after E or D. In -1.5E-3 the first
      // minus is at index 0 and the second follows E; in 5-1 the minus follows 5 and the text is
      // refused.
      const bool exponent = i > 0 && (text[i - 1] == 'E' || text[i - 1] == 'D');
      if (i != 0 && !exponent) return false;
    } else if (depth == 0 && (c == '*' || c == '/' || c == '^' || c == ',')) {
      return false;
    }
  }
  return !text.empty() && depth == 0;
}

// The range is tested on the value as typed, before rounding, so 96.4 for the Hermite points is
// ignored although it would round to 96. An ignored value leaves the field as it was and gives no
// message.
void SetField(const DefaultsKey& k, double value) {
  const bool inside = (k.low_open ? value > k.low : value >= k.low) && value <= k.high;
  if (!inside) return;
  // Integer fields are rounded half away from zero, since the cast alone would truncate: 20.6
  // becomes 21.
  if (k.real != nullptr)
    EstimationDefaults.*k.real = value;
  else
    EstimationDefaults.*k.integer = static_cast<int>(value < 0.0 ? value - 0.5 : value + 0.5);
}

// A label in a character field of width w: left-justified, blank-padded.
std::string Field(std::string_view label, std::size_t w) {
  std::string text(label.substr(0, w));
  text.resize(w, ' ');
  return text;
}

void ListDefaults() {
  const EstimationDefaultsRecord& d = EstimationDefaults;
  auto& page = OutputPageBuffer;
  ClearPageBuffer();
  const std::string rule(51, '-');
  int n = 0;
  auto add = [&](std::string text) { page.line[static_cast<std::size_t>(++n)] = std::move(text); };
  add("Current Settings of Program Defaults for Estimation");
  add(rule);
  add("Convergence criteria for optimization program");
  constexpr std::string_view kReal = "(12X,A20,3X,F10.7)";
  add(recio::FormatLine(kReal, {Field("Change in function", 20), d.function_tolerance}));
  add(recio::FormatLine(kReal, {Field("Change in parameters", 20), d.parameter_tolerance}));
  add(recio::FormatLine(kReal, {Field("Derivative criterion", 20), d.gradient_tolerance}));
  constexpr std::string_view kInt = "(A40,I5)";
  add(recio::FormatLine(kInt, {Field("Maximum iterations", 40), d.iteration_limit}));
  add(recio::FormatLine(kInt, {Field("Technical output during iterations", 40), d.output_level}));
  add(recio::FormatLine(kInt,
                        {Field("Information criteria beyond AIC", 40), d.information_criteria}));
  add(recio::FormatLine(kInt, {Field("Hermite quadrature points", 40), d.hermite_points}));
  add(recio::FormatLine(kInt, {Field("Gauss Laguerre quadrature points", 40), d.laguerre_points}));
  add(recio::FormatLine(kInt, {Field("Number of draws for simulations", 40), d.simulation_draws}));
  // The small addend makes up for products that fall just under a whole number: 0.29 * 100 can
  // come out as 28.999999999999996 and still prints as 29. A real fraction is dropped, so 0.955
  // prints as 95.
  add(recio::FormatLine("(A40,2X,I2,'%')", {Field("Confidence level in confidence intervals", 40),
                                            static_cast<int>(d.confidence_level * 100.0 + 0.005)}));
  add(recio::FormatLine("(A40,F5.1)",
                        {Field("Maximum utility in multinomial choice", 40), d.largest_utility}));
  add(rule);
  WriteOutputLine("");
  page.count = kListingLines;
  FlushPageBuffer();
}

// Reads the key=value sub-commands of CommandBuffer; stops at the first faulty one.
void SetDefaults() {
  // A position of 0 or less means there is no end mark to stop at, and the scan is then bounded by
  // the buffer length.
  const int dollar = CommandBuffer.EndPosition();
  const int last = dollar > 0 ? dollar : kCommandBufferLength;
  int pos = 1;
  int err = 0;
  // Each turn handles one key=value pair, with pos on the first character of the key. In
  // M=50;H=20$ the first turn finds equals = 2 and end = 5, the second starts at 6 and finds
  // equals = 7 and end = 10, and pos = 11 ends the loop.
  while (pos < last) {
    int equals = 0;
    for (int p = pos; p < pos + kKeyWindow && p < last; ++p) {
      // Stopping at the semicolon keeps a key without a value from borrowing the equals sign of
      // the next pair: M;H=20 is an error, not a setting of M.
      if (CommandBuffer[p] == ';') break;
      if (CommandBuffer[p] == '=') {
        equals = p;
        break;
      }
    }
    // Fields are set as the pairs are read, so those before the faulty pair keep their new values.
    if (equals == 0) {
      ReportErrorText(kDefaultsError, "Did not find expected equals sign.", err);
      return;
    }
    int end = equals + 1;
    while (end < last && CommandBuffer[end] != ';') ++end;
    double value = 0.0;
    int ivalue = 0;
    // Starts as failure, so that text refused by IsOneValue, which is not parsed, takes the same
    // error exit as a failed parse.
    int bad = 1;
    if (IsOneValue(CommandBuffer.View(equals + 1, end - 1)))
      ParseNumericValue(equals + 1, value, ivalue, 0, bad);
    if (bad != 0) {
      ReportErrorText(kDefaultsError, "Unreadable value given in DEFAULT command.", err);
      return;
    }
    if (const DefaultsKey* key = FindKey(CommandBuffer.View(pos, equals - 1)))
      SetField(*key, value);
    // Marked for each readable pair, even if the key is unknown or the value is out of range;
    // StoreDefaultsMatrix looks at this mark.
    EstimationDefaults.changed = 1;
    pos = end + 1;
  }
}

}  // namespace

// Mode -1 puts the record back to its initial values, mode 0 copies it into the working settings,
// and mode 1 carries out the typed command, setting or listing. Another mode does nothing. Modes
// -1 and 0 both select the two quadrature rules again, so the rules follow the point counts in the
// record.
void DefaultsCommand(int mode) {
  EstimationDefaultsRecord& d = EstimationDefaults;
  if (mode == -1) {
    d = EstimationDefaultsRecord{};
    SelectQuadratureRule(kQuadratureHermite, d.hermite_points);
    SelectQuadratureRule(kQuadratureLaguerre, d.laguerre_points);
  } else if (mode == 0) {
    OptimizerSettingsRecord& o = OptimizerSettings;
    o.function_tolerance = d.function_tolerance;
    o.parameter_tolerance = d.parameter_tolerance;
    o.gradient_tolerance = d.gradient_tolerance;
    o.iteration_limit = d.iteration_limit;
    o.output_level = d.output_level;
    o.information_criteria = d.information_criteria;
    o.simulation_replications = d.simulation_draws;
    o.confidence_level = d.confidence_level;
    o.largest_utility = d.largest_utility;
    o.iteration_limit_override = -1;
    SelectQuadratureRule(kQuadratureHermite, d.hermite_points);
    SelectQuadratureRule(kQuadratureLaguerre, d.laguerre_points);
  } else if (mode == 1) {
    bool has_equals = false;
    for (int p = 1; p <= kEqualsWindow; ++p)
      if (CommandBuffer[p] == '=') has_equals = true;
    if (has_equals)
      SetDefaults();
    else
      ListDefaults();
  }
}

void RunDefaultsCommand() {
  DefaultsCommand(1);
}

void StoreDefaultsMatrix() {
  const EstimationDefaultsRecord& d = EstimationDefaults;
  // Without a readable DEFAULTS setting since the record was reset there is nothing to carry over,
  // and no matrix is written.
  if (d.changed == 0) return;
  // The order here is the storage layout that RestoreDefaultsMatrix reads by index. It starts with
  // the parameter tolerance, unlike the listing, which starts with the function tolerance. A new
  // field has to be added in both places and in kDefaultsMatrixElements.
  const std::array<double, kDefaultsMatrixElements> values = {
      d.parameter_tolerance,      d.function_tolerance,     d.gradient_tolerance,
      d.confidence_level,         d.largest_utility,        double(d.iteration_limit),
      double(d.reserved),         double(d.hermite_points), double(d.laguerre_points),
      double(d.simulation_draws), double(d.output_level),   double(d.information_criteria),
      double(d.changed)};
  int err = 0;
  StoreNamedMatrix(values, EngineName("defaults"), kDefaultsMatrixElements, 1, err);
}

void RestoreDefaultsMatrix() {
  std::array<double, kDefaultsMatrixElements> v{};
  int rows = 0;
  int columns = 0;
  // Passed in as the number of elements v can hold and tested again after the call, where anything
  // but 0 abandons the restore.
  int limit = kDefaultsMatrixElements;
  const EngineName name("defaults");
  if (FindMatrix(name) == 0) return;
  MoveNamedMatrix(name, 0, v, rows, columns, limit);
  // Leaving here keeps both the current defaults and the stored matrix as they are.
  if (limit != 0 || rows * columns < kDefaultsMatrixElements) return;
  // Element 12 is the changed mark. When it is 0 the values are neither copied nor listed, but the
  // matrix is still deleted below.
  if (v[12] != 0.0) {
    EstimationDefaultsRecord& d = EstimationDefaults;
    // The matrix holds doubles, so whole-number fields are rounded back as in SetField; 19.9999999
    // returns as 20, not 19.
    auto whole = [](double x) { return static_cast<int>(x < 0.0 ? x - 0.5 : x + 0.5); };
    d.parameter_tolerance = v[0];
    d.function_tolerance = v[1];
    d.gradient_tolerance = v[2];
    d.confidence_level = v[3];
    d.largest_utility = v[4];
    d.iteration_limit = whole(v[5]);
    d.reserved = whole(v[6]);
    d.hermite_points = whole(v[7]);
    d.laguerre_points = whole(v[8]);
    d.simulation_draws = whole(v[9]);
    d.output_level = whole(v[10]);
    d.information_criteria = whole(v[11]);
    // Bringing the mark back as well lets a later StoreDefaultsMatrix write the restored settings
    // again.
    d.changed = whole(v[12]);
    ListDefaults();
  }
  // The hidden matrix has served its purpose: it never shows in the matrix table.
  DeleteNamedMatrix(name);
}

}  // namespace tbk
