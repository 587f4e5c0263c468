// Willingness-to-pay ratios (see wtp_ratios.h).
#include "fsrc/discrete/wtp_ratios.h"

#include <cmath>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {
// Per situation and request, the absolute ratio: (i - 1) * nW + w.
std::vector<float> SituationWtpStore;

// Further specs are still parsed, so a bad sixth one raises an error, but only the first five are
// kept.
constexpr int kMaxWtpRequests = 5;

// Sets the message and err together and returns the code. Callers write Fail(...) == 0 to turn it
// into false, which works because the codes they pass are nonzero.
int Fail(int& err, int code, std::string_view text) {
  SetChoiceModelMessage(text);
  err = code;
  return code;
}

// Returns the 1-based parameter number, or 0 when nothing matches. The name is cut to
// EngineName::kLength and compared in upper case, and the first match wins. The layout's labels
// are compared as stored.
int LabelNumber(const ChoiceModelParameterLayoutRecord& L, const std::string& name) {
  const EngineName label(name.substr(0, EngineName::kLength));
  for (int k = 1; k <= L.k; ++k)
    if (L.label[At(k)] == label.upper()) return k;
  // Under latent classes a coefficient's own label names it in every class (class 1's place).
  if (LatentClassLogitInForce(L.form)) {
    const std::vector<EngineName>& base = LatentClassSetup().base_label;
    for (std::size_t k = 1; k < base.size(); ++k)
      if (base[k].upper() == label.upper()) return static_cast<int>(k);
  }
  return 0;
}

// One spec: [-][alt[]num/den[]].
bool ReadSpec(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
              std::string spec, WtpRequest& r, int& err) {
  // Traced for -bus[time/cost]: the sign becomes -1, bus is looked up among the alternatives, and
  // the text between the brackets, time/cost, is split at the slash into numerator and
  // denominator. An empty spec has no slash and ends in error 138.
  constexpr std::string_view kForm = "WTP spec must be tvar/cvar or alt[tvar/cvar].";
  if (!spec.empty() && spec[0] == '-') {
    r.sign = -1.0;
    spec.erase(0, 1);
  }
  const std::size_t open = spec.find('[');
  if (open != std::string::npos) {
    if (spec.back() != ']') return Fail(err, 138, kForm) == 0;
    // Only the first eight characters before the bracket count, in upper case.
    const EngineName name(EngineName(spec.substr(0, std::min<std::size_t>(open, 8))).upper());
    for (int a = 1; a <= t.nalt && r.alternative == 0; ++a)
      if (t.name[At(a)] == name) r.alternative = a;
    if (r.alternative == 0) return Fail(err, 139, "Alt name in WTP spec is unknown") == 0;
    spec = spec.substr(open + 1, spec.size() - open - 2);
  }
  const std::size_t slash = spec.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == spec.size())
    return Fail(err, 138, kForm) == 0;
  r.numerator = LabelNumber(L, spec.substr(0, slash));
  if (r.numerator == 0) return Fail(err, 140, "T variable name in  Tvar/Cvar is not in model") == 0;
  r.denominator = LabelNumber(L, spec.substr(slash + 1));
  if (r.denominator == 0)
    return Fail(err, 141, "C variable name in  Tvar/Cvar is not in model") == 0;
  return true;
}

}  // namespace

// Starts from an empty list on every call. A bad spec stops the scan with err set, and the
// requests accepted before it stay in the list.
void ReadWtpRequests(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                     const DiscreteOptionsRecord& options, std::vector<WtpRequest>& requests,
                     int& err) {
  requests.clear();
  const int pos = options.wtp_position;
  if (pos <= 0) return;
  std::string spec;
  for (int p = pos; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    const bool end = c == ';' || c == '$';
    if (c == ',' || end) {
      WtpRequest r;
      if (!ReadSpec(L, t, spec, r, err)) return;
      if (static_cast<int>(requests.size()) < kMaxWtpRequests) requests.push_back(r);
      spec.clear();
      if (end) break;
      continue;
    }
    // Blanks are dropped wherever they stand, so "time / cost" reads as "time/cost".
    if (c != ' ') spec += c;
  }
}

// Sums the logistic function of b * (x_j - x_i) over the available slots, less one half. With
// three available slots of equal x, each term is 0.5 and the result is -0.5 + 1.5 = 1. Slots and
// stride are 0-based steps through one column of X.
double ComputeRegretDerivativeSum(int i, int J, double b, const double* X, int stride,
                                  const int* available, int regret) {
  if (regret == 0) return 1.0;
  // The slot's own term is exactly one half and cancels the start.
  double out = -0.5;
  for (int j = 0; j < J; ++j) {
    if (available[j] == 0) continue;
    const double t = std::exp(b * (X[static_cast<std::ptrdiff_t>(j) * stride] -
                                   X[static_cast<std::ptrdiff_t>(i) * stride]));
    // When the exponential overflows, t / (1 + t) would be infinity over infinity, a NaN; its
    // limit, 1, is used instead.
    out += std::isinf(t) ? 1.0 : t / (1.0 + t);
  }
  return out;
}

// The requests' parameter numbers index b directly, so b is 1-based and must follow the same
// layout the requests were read with.
void StoreSituationWtp(const std::vector<WtpRequest>& requests, const MnlSituationStoreRecord& m,
                       const ChoiceModelParameterLayoutRecord& layout,
                       const std::vector<double>& b) {
  const int nW = static_cast<int>(requests.size());
  // Cleared before the early return, so ratios of an earlier model do not survive a run without
  // requests.
  SituationWtpStore.clear();
  if (nW == 0) return;
  const int S = m.Situations();
  const int k1 = m.k1;
  const int regret = layout.form.regret != 0 ? 1 : 0;
  const int KR = regret != 0 ? layout.regret_count : 0;
  SituationWtpStore.assign(static_cast<std::size_t>(S) * nW, 0.0F);
  std::vector<int> available;
  for (int i = 0; i < S; ++i) {
    const int first = m.first[static_cast<std::size_t>(i)];
    // The row count is the difference of neighbouring starts, so m.first needs an entry past the
    // last situation.
    const int count = m.first[static_cast<std::size_t>(i) + 1] - first;
    available.assign(static_cast<std::size_t>(count), 1);
    const double* X = m.x.data() + static_cast<std::size_t>(first) * k1;
    const char* absent = layout.absent_attributes != 0 && !m.absent.empty()
                             ? m.absent.data() + static_cast<std::size_t>(i) * k1
                             : nullptr;
    for (int w = 0; w < nW; ++w) {
      const WtpRequest& r = requests[static_cast<std::size_t>(w)];
      // Without a named alternative the ratio is taken at the chosen one. The slot affects the
      // result only under regret; otherwise the ratio is the same for every alternative.
      const int want =
          r.alternative != 0 ? r.alternative : m.chosen_alt[static_cast<std::size_t>(i)];
      int slot = 0;
      for (int q = 0; q < count; ++q)
        if (m.alt[static_cast<std::size_t>(first + q)] == want) slot = q;
      const double bk = b[static_cast<std::size_t>(r.denominator)];
      // The flags cover only the k1 attribute columns, so a later parameter number must not index
      // them.
      const bool gone = absent != nullptr && r.denominator <= k1 && absent[r.denominator - 1] != 0;
      // Zero stays as the result when the denominator's attribute is absent or its coefficient is
      // zero, which also avoids the division.
      double ratio = 0.0;
      if (!gone && bk != 0.0) {
        const double bm = b[static_cast<std::size_t>(r.numerator)];
        // Parameters up to KR enter through their regret derivative; later ones enter linearly
        // with factor 1. Parameter k reads column k - 1 of X.
        auto factor = [&](int k) {
          return k <= KR ? ComputeRegretDerivativeSum(slot, count, b[static_cast<std::size_t>(k)],
                                                      X + (k - 1), k1, available.data(), 1)
                         : 1.0;
        };
        ratio = regret != 0 ? bm * factor(r.numerator) / (bk * factor(r.denominator)) : -bm / bk;
      }
      // With two requests, situation i = 3 and w = 1 go to element 7. The absolute value discards
      // the sign of either formula.
      SituationWtpStore[static_cast<std::size_t>(i) * nW + static_cast<std::size_t>(w)] =
          static_cast<float>(std::fabs(ratio));
    }
  }
  // The matrix has one row per situation and one column per request, with values already rounded
  // to float.
  std::vector<double> values(SituationWtpStore.begin(), SituationWtpStore.end());
  int err = 0;
  StoreNamedMatrix(values, EngineName("WTP_I"), S, nW, err);
}

}  // namespace tbk
