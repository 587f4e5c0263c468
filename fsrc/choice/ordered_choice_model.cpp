// The ordered-choice model: data pass, criterion, estimation and output (see
// ordered_choice_model.h).
#include "fsrc/choice/ordered_choice_model.h"

#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/choice/probit_command.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/cluster_covariance.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/likelihood_header.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/optimizer.h"
#include "fsrc/estimation/ordered_marginal_effects.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/parameter_restrictions.h"
#include "fsrc/estimation/posting.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/prescan_records.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

int PackedIndex(int i, int j) {
  return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
}

// The links of this routine (the command's form word 3): 0 normal, 1 logistic, 2 extreme
// value, 3 arctangent, 5 and above Gompertz.
enum class OrderedLink { kNormal, kLogistic, kExtremeValue, kArctangent, kGompertz };

// The translator from the command's link form; false for a form this routine has no link for.
bool TranslateLink(int form, OrderedLink& link) {
  switch (form) {
    case 0:
      link = OrderedLink::kNormal;
      return true;
    case 1:
      link = OrderedLink::kLogistic;
      return true;
    case 2:
      link = OrderedLink::kExtremeValue;
      return true;
    case 3:
      link = OrderedLink::kArctangent;
      return true;
    default:
      if (form >= 5) {
        link = OrderedLink::kGompertz;
        return true;
      }
      return false;
  }
}

const char* LinkName(OrderedLink link) {
  switch (link) {
    case OrderedLink::kNormal:
      return "Normal  ";
    case OrderedLink::kLogistic:
      return "Logistic";
    case OrderedLink::kExtremeValue:
      return "ExtValue";
    case OrderedLink::kArctangent:
      return "ArcTngnt";
    case OrderedLink::kGompertz:
      return "Gompertz";
  }
  return "Normal  ";
}

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
constexpr double kCellFloor = 1e-6;

// F(t), its density f(t) and the density's slope f'(t), the argument first bounded as each
// link requires.
void LinkValues(OrderedLink link, double t, double& F, double& f, double& df) {
  switch (link) {
    case OrderedLink::kNormal: {
      t = std::clamp(t, -20.0, 7.9);
      F = 0.5 * std::erfc(-t * kInverseSqrt2);
      f = kInverseSqrt2Pi * std::exp(-0.5 * t * t);
      df = -t * f;
      return;
    }
    case OrderedLink::kLogistic: {
      t = std::clamp(t, -100.0, 100.0);
      F = 1.0 / (1.0 + std::exp(-t));
      f = F * (1.0 - F);
      df = f * (1.0 - 2.0 * F);
      return;
    }
    case OrderedLink::kExtremeValue: {
      t = std::clamp(t, -100.0, 100.0);
      const double e = std::min(std::exp(t), 100.0);
      F = -std::expm1(-e);
      f = std::exp(-e) * e;
      df = (1.0 - e) * f;
      return;
    }
    case OrderedLink::kArctangent: {
      t = std::clamp(t, -15.0, 15.0);
      const double e = std::exp(t);
      F = 2.0 / std::numbers::pi * std::atan(e);
      f = 2.0 / std::numbers::pi * e / (1.0 + e * e);
      df = (1.0 - 2.0 * e * e / (1.0 + e * e)) * f;
      return;
    }
    case OrderedLink::kGompertz: {
      t = std::clamp(t, -100.0, 100.0);
      const double e = std::min(std::exp(-t), 100.0);
      F = std::exp(-e);
      f = F * e;
      df = (e - 1.0) * f;
      return;
    }
  }
}

// The inverse of F, for the start values (p strictly inside (0, 1)).
double InverseLink(OrderedLink link, double p) {
  switch (link) {
    case OrderedLink::kNormal: {
      // Newton steps on the normal cdf from the logistic approximation.
      double t = std::log(p / (1.0 - p)) / 1.702;
      for (int i = 0; i < 60; ++i) {
        const double F = 0.5 * std::erfc(-t * kInverseSqrt2);
        const double f = kInverseSqrt2Pi * std::exp(-0.5 * t * t);
        if (!(f > 0.0)) break;
        const double step = (F - p) / f;
        t -= std::clamp(step, -1.0, 1.0);
        if (std::fabs(step) < 1e-14) break;
      }
      return t;
    }
    case OrderedLink::kLogistic:
      return std::log(p / (1.0 - p));
    case OrderedLink::kExtremeValue:
      return std::log(-std::log1p(-p));
    case OrderedLink::kArctangent:
      return std::log(std::tan(std::numbers::pi * p / 2.0));
    case OrderedLink::kGompertz:
      return -std::log(-std::log(p));
  }
  return 0.0;
}

// The observations of the running ORDERED command: outcome cell y(i) in 0..J-1, weight w(i),
// the K regressors and the kH variance-function variables row by row; with censoring the
// observation's flag (1: the outcome is y or higher); grouped data the J outcome shares of each
// row. Held only while the command estimates.
struct OrderedSampleRecord {
  bool active = false;
  int K = 0;
  int kH = 0;
  int J = 0;
  int N = 0;
  bool grouped = false;
  OrderedLink link = OrderedLink::kNormal;
  std::vector<int> y;
  std::vector<char> censored;  // empty without a censoring variable
  Vec w;
  Vec x;
  Vec z;               // kH per row
  Vec share;           // J per row (grouped data)
  bool outer = false;  // ;Robust: OuterProductWork receives the outer products of the scores
  int Parameters() const { return K + kH + std::max(J - 2, 0); }
  // The exact Hessian serves the plain model; the others take the outer products of the scores.
  bool Plain() const { return kH == 0 && censored.empty(); }
};
OrderedSampleRecord OrderedSample;

struct HeldOrderedSample {
  HeldOrderedSample() = default;
  HeldOrderedSample(const HeldOrderedSample&) = delete;
  HeldOrderedSample& operator=(const HeldOrderedSample&) = delete;
  ~HeldOrderedSample() { OrderedSample = OrderedSampleRecord{}; }
};

void NotAvailable(const std::string& form) {
  int err = 0;
  ReportErrorText(kNotAvailableError, "ORDERED;" + form + " is not available in this version.",
                  err);
}

// The cell-frequency table: one row per outcome with its count, percent and the two
// cumulative counts and percents.
void WriteCellFrequencyTable(const EngineName& lhs, const Vec& count, double N) {
  const std::string rule = recio::FormatLine("('+',68('-'),'+')");
  WriteOutputLine(rule);
  WriteOutputLine(recio::FormatLine("('|',16X,'CELL FREQUENCIES FOR ORDERED CHOICES',16X,'|')"));
  WriteOutputLine(rule);
  WriteOutputLine("|               Frequency        Cumulative  < =    Cumulative  > =  |");
  WriteOutputLine("|Outcome      Count    Percent   Count    Percent   Count    Percent |");
  WriteOutputLine("|----------- ------- ---------  ------- ---------  ------- --------- |");
  const int J = static_cast<int>(count.size());
  const std::string name = lhs.str();
  int below = 0;
  double below_percent = 0.0;
  int above = static_cast<int>(N);
  double above_percent = 100.0;
  int previous = 0;
  double previous_percent = 0.0;
  for (int j = 0; j < J; ++j) {
    const int c = static_cast<int>(count[Z(j)]);
    const double percent = N > 0.0 ? 100.0 * count[Z(j)] / N : 0.0;
    below += c;
    below_percent += percent;
    if (j == J - 1) below = static_cast<int>(N);
    if (j > 0) {
      above -= previous;
      above_percent -= previous_percent;
    }
    previous = c;
    previous_percent = percent;
    std::string label = recio::FormatLine("(A8,'=',I2.2)", {name, j});
    label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
    WriteOutputLine(
        recio::FormatLine("('|',A11,1X,I7,1X,F9.4,2(2X,I7,1X,F9.4),' |')",
                          {label, c, percent, below, below_percent, above, above_percent}));
  }
  WriteOutputLine(rule);
}

// A line added at the foot of the results box left in the page buffer.
void AddHeaderLine(const std::string& text) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines - 1) return;
  const std::string rule = page.line[At(page.count)];
  std::string body = text.substr(0, 43);
  body.resize(43, ' ');
  page.line[At(page.count)] = OutputLine("| " + body + " |");
  page.line[At(++page.count)] = rule;
}

// Headings of the coefficient table's parameter groups and the first name slot of the
// threshold rows.
constexpr int kIndexBlock = 1;
constexpr int kThresholdBlock = 2;
constexpr int kVarianceBlock = 3;

// Errors of the censored model: censoring refused with this form, an indicator that is not
// 0 or 1, too few uncensored observations.
constexpr int kCensoringRefused = 591;
constexpr int kBadCensoringValue = 592;
constexpr int kTooFewUncensored = 593;
constexpr int kThresholdLabelSlot = 901;

// The request of the command this version does not carry out, as the user wrote it.
std::string UnbuiltOrderedForm() {
  const int margin = ModelCommandSwitches.Word(kMarketsPosition);
  if (margin > 0 && CommandBuffer[margin] == '=') return "Margin=";
  return FindUnbuiltSubcommand({"LHS", "RHS", "WTS", "LOG", "MOD", "MAR", "FUL",
                                "HET", "HFN", "LIS", "CRO", "STA", "ROB", "CLU",
                                "ALG", "MAX", "OUT", "TLG", "TLF", "TLB"});
}

}  // namespace

namespace {

// Scratch vectors of one observation's terms (n + 1 entries each).
struct OrderedTermsWork {
  Vec du, dl, Gc;
  explicit OrderedTermsWork(int n) : du(Z(n + 1), 0.0), dl(Z(n + 1), 0.0), Gc(Z(n + 1), 0.0) {}
};

// Observation o at b (thresholds mu[0..J-2], mu[0] = 0): ell = sum over its cells of A ln P
// (unweighted) and G[1..n] its gradient. With H, the exact second derivatives of -w ell are
// added (packed). False when the index is not finite.
bool OrderedObservationTerms(const OrderedSampleRecord& s, const double* b, const Vec& mu, int n,
                             int o, double& ell, Vec& G, double* H, double w,
                             OrderedTermsWork& work) {
  const int K = s.K;
  const int kH = s.kH;
  const int J = s.J;
  const int T = K + kH;
  ell = 0.0;
  std::fill(G.begin(), G.end(), 0.0);
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  double a = 0.0;
  for (int k = 1; k <= K; ++k) a += b[k] * x[k];
  double sigma = 1.0;
  const double* zv = kH > 0 ? s.z.data() + Z(o) * Z(kH) - 1 : nullptr;
  if (kH > 0) {
    double v = 0.0;
    for (int m = 1; m <= kH; ++m) v += b[K + m] * zv[m];
    sigma = std::exp(std::clamp(v, -10.0, 10.0));
  }
  if (!std::isfinite(a)) return false;
  const bool censored = !s.censored.empty() && s.censored[Z(o)] != 0;
  // A censored observation in the lowest outcome tells nothing.
  if (censored && s.y[Z(o)] == 0) return true;
  Vec& du = work.du;
  Vec& dl = work.dl;
  Vec& Gc = work.Gc;
  const int first = s.grouped ? 0 : s.y[Z(o)];
  const int last = s.grouped ? J - 1 : s.y[Z(o)];
  for (int c = first; c <= last; ++c) {
    const double A = s.grouped ? s.share[Z(o) * Z(J) + Z(c)] : 1.0;
    if (A == 0.0) continue;
    // The cell's boundaries; a censored outcome has no upper one.
    const bool has_upper = c < J - 1 && !censored;
    const bool has_lower = c > 0;
    const double tu = has_upper ? (mu[Z(c)] - a) / sigma : 0.0;
    const double tl = has_lower ? (mu[Z(c - 1)] - a) / sigma : 0.0;
    double Fu = 1.0, fu = 0.0, dfu = 0.0, Fl = 0.0, fl = 0.0, dfl = 0.0;
    if (has_upper) LinkValues(s.link, tu, Fu, fu, dfu);
    if (has_lower) LinkValues(s.link, tl, Fl, fl, dfl);
    const double P = std::max(Fu - Fl, kCellFloor);
    ell += A * std::log(P);
    // d t / d theta at the two boundaries: -x / sigma for b, -t z for gamma, 1 / sigma at the
    // boundary's own threshold.
    for (int k = 1; k <= K; ++k) {
      du[Z(k)] = -x[k] / sigma;
      dl[Z(k)] = -x[k] / sigma;
    }
    for (int m = 1; m <= kH; ++m) {
      du[Z(K + m)] = -tu * zv[m];
      dl[Z(K + m)] = -tl * zv[m];
    }
    for (int j = T + 1; j <= n; ++j) du[Z(j)] = dl[Z(j)] = 0.0;
    if (has_upper && c >= 1) du[Z(T + c)] = 1.0 / sigma;
    if (has_lower && c - 1 >= 1) dl[Z(T + c - 1)] = 1.0 / sigma;
    for (int j = 1; j <= n; ++j) {
      Gc[Z(j)] = (fu * du[Z(j)] - fl * dl[Z(j)]) / P;  // d ln P
      G[Z(j)] += A * Gc[Z(j)];
    }
    if (H == nullptr) continue;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        const double second =
            (dfu * du[Z(i)] * du[Z(j)] - dfl * dl[Z(i)] * dl[Z(j)]) / P - Gc[Z(i)] * Gc[Z(j)];
        H[PackedIndex(i, j)] -= w * A * second;
      }
  }
  return true;
}

// The thresholds mu[0..J-2] of b (mu[0] = 0); false when they are not ordered.
bool OrderedThresholds(const OrderedSampleRecord& s, const double* b, Vec& mu) {
  mu.assign(Z(s.J + 1), 0.0);
  for (int c = 1; c <= s.J - 2; ++c) {
    mu[Z(c)] = b[s.K + s.kH + c];
    if (!(mu[Z(c)] > mu[Z(c - 1)])) return false;
  }
  return true;
}

}  // namespace

void ComputeOrderedChoiceCriterion(double& F, double* g, int& err, int n, const double* b,
                                   double* H, void* /*aux*/) {
  const OrderedSampleRecord& s = OrderedSample;
  F = 0.0;
  if (!s.active || n != s.Parameters()) {
    err = 137;
    return;
  }
  Vec mu;
  if (!OrderedThresholds(s, b, mu)) {
    err = 43;
    return;
  }
  const bool hessian = HessianRequest == 1;
  const bool exact = s.Plain();
  const int packed = n * (n + 1) / 2;
  for (int i = 1; i <= n; ++i) g[i] = 0.0;
  if (hessian)
    for (int p = 1; p <= packed; ++p) H[p] = 0.0;
  const bool outer = hessian && s.outer;
  if (outer) OuterProductWork.assign(Z(packed + 1), 0.0);
  Vec G(Z(n + 1), 0.0);
  OrderedTermsWork work(n);
  for (int o = 0; o < s.N; ++o) {
    const double w = s.w[Z(o)];
    double ell = 0.0;
    if (!OrderedObservationTerms(s, b, mu, n, o, ell, G, hessian && exact ? H : nullptr, w, work)) {
      err = 137;
      return;
    }
    F -= w * ell;
    for (int j = 1; j <= n; ++j) g[j] -= w * G[Z(j)];
    if (hessian && !exact)
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) H[PackedIndex(i, j)] += w * G[Z(i)] * G[Z(j)];
    if (outer)
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
          OuterProductWork[Z(PackedIndex(i, j))] += w * G[Z(i)] * G[Z(j)];
  }
  err = 0;
}

void EstimateOrderedChoiceModel() {
  SetResultScalar(kScalarExitcode, 5.0);
  const std::string form = UnbuiltOrderedForm();
  if (!form.empty()) {
    NotAvailable(form);
    return;
  }
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  OrderedLink link = OrderedLink::kNormal;
  if (!TranslateLink(S.form(3), link)) {
    NotAvailable("Model= (this link)");
    return;
  }
  if (L.instrument_count > 0) {
    NotAvailable("Rh2");
    return;
  }
  // Two LHS variables: the outcome and its censoring indicator; more: the shares of the
  // outcomes (grouped data).
  const bool grouped = L.lhs_count > 2;
  const int censoring = L.lhs_count == 2 ? L.Entry(2) : 0;
  const int y = L.Entry(1);
  const int K = L.rhs_count;
  if (K < 1) {
    NotAvailable("Rhs (empty)");
    return;
  }
  std::vector<int> reg(Z(K + 1), 0);
  for (int i = 1; i <= K; ++i) reg[Z(i)] = L.Entry(L.lhs_count + i);
  // ;Het;Hfn=list: sigma = exp(gamma'z).
  std::vector<int> hfn;
  if (ChoiceModelSwitches.hev != 0) {
    if (!ReadVarianceList(hfn)) return;
    if (hfn.empty()) {
      NotAvailable("Het without Hfn=list");
      return;
    }
    if (censoring != 0) {
      ReportErrorText(kCensoringRefused,
                      "Cannot censor data in a model with a variance function (;Het).", err);
      return;
    }
    if (S.Word(kMarketsPosition) != 0) {
      NotAvailable("Het with Marginal effects");
      return;
    }
  }
  const int kH = static_cast<int>(hfn.size());
  const bool listing = S.Word(kListSwitch) != 0 || FindShortSubcommand("CRO");
  if (listing && (kH > 0 || grouped)) {
    NotAvailable(kH > 0 ? "List with Het" : "List with grouped shares");
    return;
  }
  const int wv = L.weight_variable;
  const bool rescale = wv > 1 && L.weight_scale == 0.0;
  const double scale = rescale ? 1.0 : L.weight_scale;

  // The data pass: y >= 0, its integer part the outcome cell.
  HeldOrderedSample held;
  OrderedSampleRecord& s = OrderedSample;
  s = OrderedSampleRecord{};
  s.K = K;
  s.kH = kH;
  s.link = link;
  s.grouped = grouped;
  // ;Robust: the sandwich with the outer products of the scores; ;Cluster=: the cluster sums of
  // the scores at the estimates, for the coefficient table.
  const bool robust = S.Word(kRobustSwitch) != 0;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  s.outer = robust && !clustered;
  const int count = DataAreaShape.SampleCount;
  s.y.reserve(Z(std::max(count, 0)));
  s.w.reserve(Z(std::max(count, 0)));
  s.x.reserve(Z(std::max(count, 0)) * Z(K));
  Vec means(Z(K + 4), 0.0);
  bool bad = false;
  int largest = grouped ? L.lhs_count - 1 : 0;
  // Censoring: the indicator's value c (0 censored, 1 not; a value beyond 1 in size is
  // refused), the uncensored total grows by c and the censored total by 1 - c.
  double uncensored = 0.0, censored_total = 0.0;
  int bad_row = 0;
  double bad_value = 0.0;
  WalkSample(count, [&](int row) {
    int c = 0;
    if (grouped) {
      for (int j = 1; j <= L.lhs_count; ++j) {
        const double p = CurrentObservation[At(L.Entry(j))];
        if (!(p >= 0.0) || p > 1.0) {
          bad = true;
          return false;
        }
        s.share.push_back(p);
      }
    } else {
      const double v = CurrentObservation[At(y)];
      if (!(v >= 0.0) || v > 1e6) {
        bad = true;
        return false;
      }
      c = static_cast<int>(v);
      largest = std::max(largest, c);
    }
    if (censoring != 0) {
      const double cv = CurrentObservation[At(censoring)];
      if (std::fabs(cv) > 0.001 && std::fabs(cv) - 1.0 > 0.001) {
        bad_row = row;
        bad_value = cv;
        return false;
      }
      uncensored += cv;
      censored_total += 1.0 - cv;
      s.censored.push_back(cv < 0.5 ? 1 : 0);
    }
    s.y.push_back(c);
    s.w.push_back((wv > 1 ? CurrentObservation[At(wv)] : 1.0) * scale);
    for (int k = 1; k <= K; ++k) {
      const double xv = CurrentObservation[At(reg[Z(k)])];
      s.x.push_back(xv);
      means[Z(k)] += xv;
    }
    for (int v : hfn) s.z.push_back(CurrentObservation[At(v)]);
    return true;
  });
  if (bad) {
    ReportError(311, err);
    return;
  }
  if (bad_row != 0) {
    EngineName name;
    GetVariableName(censoring, name);
    ReportErrorText(kBadCensoringValue,
                    recio::FormatLine("('Censoring indicator ',A8,'=',F10.5,' at obs',I6)",
                                      {name.str(), bad_value, bad_row}),
                    err);
    return;
  }
  if (censoring != 0 && uncensored < 0.05 * static_cast<double>(s.y.size())) {
    ReportRegisteredError(kTooFewUncensored, err);
    return;
  }
  const int J = largest + 1;
  if (J > 50) {
    ReportError(347, err);
    return;
  }
  s.J = J;
  s.N = static_cast<int>(s.y.size());
  const double N = s.N;
  if (s.N == 0 || J < 2) {
    ReportError(128, err);
    return;
  }
  const int n = s.Parameters();
  if (n > 150) {
    NotAvailable("Rhs (more than 150 parameters)");
    return;
  }
  if (rescale) {
    double sum_w = 0.0;
    for (double w : s.w) sum_w += w;
    if (!(sum_w > 1e-6)) {
      ReportError(421, err);
      return;
    }
    for (double& w : s.w) w *= N / sum_w;
  }
  for (int k = 1; k <= K; ++k) means[Z(k)] /= N;

  // The outcome cells: weighted counts, shares and LogL(0).
  Vec cell(Z(J), 0.0);
  double total = 0.0;
  for (int o = 0; o < s.N; ++o) {
    if (grouped) {
      for (int j = 0; j < J; ++j) {
        cell[Z(j)] += s.w[Z(o)] * s.share[Z(o) * Z(J) + Z(j)];
        total += s.w[Z(o)] * s.share[Z(o) * Z(J) + Z(j)];
      }
    } else {
      cell[Z(s.y[Z(o)])] += s.w[Z(o)];
      total += s.w[Z(o)];
    }
  }
  EngineName lhs;
  GetVariableName(y, lhs);
  double logl0 = 0.0;
  for (int j = 0; j < J; ++j) {
    const double p = total > 0.0 ? cell[Z(j)] / total : 0.0;
    if (p < 0.001) {
      ReportError(44, err);
      ReportErrorText(
          715, recio::FormatLine("(12HEmpty cell: ,A8,18H never takes value,I3)", {lhs.str(), j}),
          err);
      return;
    }
    logl0 += cell[Z(j)] * std::log(p);
  }

  // Start values: the constants-only fit. mu(j) = Finv(P(j)) - Finv(P(0)) from the cumulative
  // shares; the constant (ONE among the regressors) -Finv(P(0)), the other coefficients 0.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), bt(big), g(big), gt(big), dir(big), V(big, 0.0), Hw(big);
  {
    double cumulative = 0.0;
    double first = 0.0;
    for (int j = 0; j <= J - 2; ++j) {
      cumulative += cell[Z(j)] / total;
      const double q = InverseLink(link, std::clamp(cumulative, 1e-10, 1.0 - 1e-10));
      if (j == 0)
        first = q;
      else
        b[Z(K + kH + j)] = q - first;
    }
    for (int k = 1; k <= K; ++k)
      if (reg[Z(k)] == 1) b[Z(k)] = -first;
  }
  // ;Start=list: the user's start values replace these (all n of them).
  if (S.start_position() != 0) {
    Vec bfree(big, 0.0);
    int nfree = 0, status_start = 0;
    ParseRestrictionList(b.data(), n, bfree.data(), nfree, status_start);
    if (status_start != 0) return;
    for (int i = 1; i <= n; ++i) b[Z(i)] = bfree[Z(i)];
  }
  s.active = true;

  double F = 0.0;
  int status = 0;
  RunIterativeOptimizer(n, b.data(), bt.data(), g.data(), gt.data(), dir.data(), V.data(), F,
                        Hw.data(), nullptr, kOrderedChoiceCriterionCode, status);
  if (status != 0) {
    SetResultScalar(kScalarExitcode, 4.0);
    return;
  }

  // The covariance: the inverse of the exact Hessian at the estimates.
  Vec H(big, 0.0);
  {
    const RestoreOnExit request(HessianRequest, 1);
    int e = 0;
    Vec gg(big, 0.0);
    ComputeOrderedChoiceCriterion(F, gg.data(), e, n, b.data(), H.data(), nullptr);
    if (e != 0) {
      ReportError(e == 43 ? 43 : 137, err);
      SetResultScalar(kScalarExitcode, 4.0);
      return;
    }
  }
  {
    Vec work(Z(n + 1), 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 447, singular);
    if (singular != 0) {
      SetResultScalar(kScalarExitcode, 2.0);
      return;
    }
  }
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * n + 1));
  if (s.outer) FormSandwichCovariance(V, OuterProductWork, n);
  const double logl = -F;
  // At the estimates: each observation's weighted log likelihood into LOGL_OBS (when the
  // pre-scan made it) and the cluster sums of the weighted scores for the coefficient table.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (clustered || logl_obs > 1) {
    Vec mu, G(Z(n + 1), 0.0);
    OrderedThresholds(s, b.data(), mu);
    OrderedTermsWork work(n);
    int o = 0;
    WalkSample(count, [&](int) {
      if (o >= s.N) return false;
      double ell = 0.0;
      OrderedObservationTerms(s, b.data(), mu, n, o, ell, G, nullptr, 0.0, work);
      const double w = s.w[Z(o)];
      if (logl_obs > 1) StoreDataCell(DataAreaShape.CurrentRow, logl_obs - 1, w * ell);
      if (clustered) {
        for (int j = 1; j <= n; ++j) G[Z(j)] *= w;
        AccumulateClusterSums(G.data(), n);
      }
      ++o;
      return true;
    });
  }

  // The cell-frequency table, the results box and the coefficient table.
  WriteCellFrequencyTable(lhs, cell, N);
  OutputPageBuffer.line[At(1)] = OutputLine("Ordered Probability Model");
  PrintModelResultsHeader(n, K + kH - 1, logl0, logl, lhs);
  AddHeaderLine(recio::FormatLine("('Underlying probabilities based on ',A8)", {LinkName(link)}));
  if (s.outer) AddHeaderLine("Robust VC=<H>G<H> used for estimates.");
  if (censoring != 0) {
    EngineName name;
    GetVariableName(censoring, name);
    AddHeaderLine(recio::FormatLine("('Censoring indicator is ',A8)", {name.padded()}));
    AddHeaderLine(recio::FormatLine("('Total observations = ',F8.1)", {N}));
    AddHeaderLine(recio::FormatLine("('Uncensored = ',F8.1,', censored = ',F8.1)",
                                    {uncensored, censored_total}));
  }
  ParameterGroupHeadings[At(kIndexBlock)] = "Index function for probability";
  ParameterGroupHeadings[At(kThresholdBlock)] = "Threshold parameters for index";
  ParameterGroupHeadings[At(kVarianceBlock)] = "Variance function";
  std::vector<int> codes(Z(n + 2), 0);
  std::vector<EngineName> labels(Z(n + 1));
  for (int k = 1; k <= K; ++k) codes[Z(k)] = reg[Z(k)];
  codes[1] += 1000 * kIndexBlock;
  for (int m = 1; m <= kH; ++m) codes[Z(K + m)] = hfn[Z(m - 1)];
  if (kH > 0) codes[Z(K + 1)] += 1000 * kVarianceBlock;
  const int T = K + kH;
  for (int j = 1; j <= J - 2; ++j) {
    const int slot = kThresholdLabelSlot + j - 1;
    std::string label = recio::FormatLine("('Mu(',I2.2,')',2X)", {j});
    VariableNameTable[At(slot)] = EngineName(label);
    codes[Z(T + j)] = slot + (j == 1 ? 1000 * kThresholdBlock : 0);
    label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
    labels[Z(T + j)] = EngineName(label);
  }
  {
    Vec bp = b, pw(Z(n + 4), 0.0), mp(Z(n + 4), 0.0);
    for (int k = 1; k <= K; ++k) mp[Z(k)] = means[Z(k)];
    CovarianceFormWord = 0;
    PostModelResults(n, bp.data(), V.data(), codes.data(), mp.data(), pw.data());
  }

  // The stored results: B, VARB, MU (the free thresholds) and the scalars.
  for (int k = 1; k <= 13; ++k) SetResultScalar(k, 0.0);
  SetResultScalar(kScalarNreg, N);
  SetResultScalar(kScalarKreg, K);
  SetResultScalar(kScalarLogl, logl);
  SetResultScalar(kScalarExitcode, 0.0);
  StoreEstimationVectors(b.data(), V.data(), b.data() + T, n, J - 2);
  if (J > 2) MatrixTable.name[At(3)] = EngineName("MU");
  std::vector<int> label_list(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) label_list[Z(k)] = reg[Z(k)];
  for (int m = 1; m <= kH; ++m) label_list[Z(K + m)] = hfn[Z(m - 1)];
  BuildParameterLabels(label_list.data(), K, labels.data(), "B", "", 1);
  if (kH > 0) BuildParameterLabels(label_list.data() + K, kH, labels.data() + K, "C", "", 1);
  BuildParameterLabels(label_list.data(), n, labels.data(), "", "", 0);

  // ;Marginal effects at the means: the table, and ORDE_ME with one row per regressor other
  // than ONE and one column per outcome.
  if (S.Word(kMarketsPosition) != 0) {
    int mode = 0;
    PrintOrderedMarginalEffects(b.data(), b.data() + K, V.data(), reg.data(), K, J - 1, S.form(3),
                                mode);
    const OrderedEffectsStoreRecord& store = OrderedEffectsStore;
    if (mode == 0 && store.count > 0) {
      int e = 0;
      StoreNamedMatrix(store.effect, EngineName("ORDE_ME"), store.count, store.outcomes, e);
    }
  }

  // ;List and ;Crosstab (or ;Full): the predictions of every observation, with the list's own
  // link codes.
  if (kH == 0 && !grouped) {
    int code = kListNormal;
    if (link == OrderedLink::kLogistic) code = kListLogistic;
    if (link == OrderedLink::kExtremeValue) code = kListCompLogLog;
    if (link == OrderedLink::kGompertz) code = kListGompertz;
    if (link == OrderedLink::kArctangent) code = kListArctangent;
    ListOrderedPredictions(y, reg.data(), K, b.data(), b.data() + K, code, J);
  }
}

}  // namespace tbk
