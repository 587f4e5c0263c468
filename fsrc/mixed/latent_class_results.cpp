// The latent-class form's results (see latent_class_fit.h): the header, the class blocks in the
// reported parameterisation with their labels, the prior class probabilities, the stored
// matrices, the individuals' variables and the listing.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_effects.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier_results.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Turns a finished latent-class fit into the printed and stored results. ReportLatentClassResults
// converts copies of the estimates and covariance to the reported scale, then hands them with
// codes, labels and headings to PublishEstimates; only if that succeeds are the matrices,
// individual variables, predictions and listing produced. The conversion has to come first,
// because the variance box, the constant-only class probabilities and B_CLASS read converted
// values, while fit itself stays on the estimated scale. The helpers share one layout: class
// blocks of KC values, then NCP membership coefficients per class, counted from 1, whereas kept
// periods count from 0 and are split among individuals by base.first.
constexpr int kTailSlot = 901;
constexpr int kThresholdSlot = 990;
constexpr int kLambdaSlot = 989;
constexpr int kMeanSlot = 988;
constexpr int kEtaSlot = 987;
// These three numbers index RandomParametersTitles in Header, so they must move with that table.
constexpr int kTimeVaryingFrontierTitle = 25;
constexpr int kTruncatedFrontierTitle = 30;
constexpr int kExponentialFrontierTitle = 23;

// Despite the enumerator's name this covers the exponential, truncated-mean and time-varying
// frontiers too; the frontier_ flags of the form tell them apart.
bool IsFrontier(const LatentClassModelSample& S) {
  return S.base.form.density == PeriodDensity::kFrontierHalfNormal;
}
// The per-individual tables are kept while they hold at most this many values.
constexpr int kResultCapacity = 50000;

bool IsOrdered(const LatentClassModelSample& S) {
  return S.base.form.density == PeriodDensity::kOrdered;
}

// The label of the block's ancillary parameter (empty: none).
std::string TailLabel(const RandomParametersModelRecord& M, const LatentClassModelSample& S) {
  // The first match wins. An empty result makes Labels register no text for kTailSlot. For the
  // exponential frontier that slot holds sigma(v) alone, hence the separate label.
  const BaseTypeSwitches& s = M.sw;
  if (s.tobit || s.truncation || s.survival || s.grouped || s.linear) return "Sigma";
  if (S.base.form.density == PeriodDensity::kFrontierHalfNormal)
    return S.base.form.frontier_exponential ? "Sigma(v)" : "Sigma";
  if (s.negbin || S.regime_negbin) return "Alpha";
  if (s.gamma || s.weibull || s.inverse_gaussian) return "P_scale";
  return {};
}

// (b, V) := the reported parameterisation: sigma = 1/theta for the censored, truncated,
// grouped and survival regressions, and with a constant-only class model the prior
// probabilities pi_c themselves; V by the delta method.
void ReportedParameters(const LatentClassModelSample& S, Vec& b, Vec& V) {
  // G is the Jacobian: row = reported parameter, column = estimated parameter. It starts as the
  // identity, so a parameter that no branch below converts keeps its value and variance.
  const int K = S.K;
  Vec G(Z(K * K + 1), 0.0);
  const Mat1<double> g(G, K, K);
  for (int i = 1; i <= K; ++i) g(i, i) = 1.0;
  // Conversions are written to out while b stays as estimated to the end, because several
  // derivatives need the old value of a neighbour that has already been converted.
  Vec out = b;
  if (S.data_scale)
    for (int j = 1; j <= S.J; ++j) {
      // theta is the last value of the class block. With theta = 4, sigma = 0.25 and the
      // derivative is -1/16.
      const int p = S.Block(j) + S.KC;
      const double sigma = 1.0 / b[Z(p)];
      g(p, p) = -sigma * sigma;
      out[Z(p)] = sigma;
    }
  // The half-normal frontier's classes: beta = sigma (beta/sigma) and sigma = 1/theta; lambda
  // as estimated.
  for (int j = 1; S.frontier_deviations && j <= S.J; ++j) {
    // sigma = sqrt(sv^2 + su^2), lambda = su/sv; with a fixed sigma(u) lambda has no variance,
    // and below 1e-6 it is reported as 0.
    const int p = S.Block(j) + S.KC - 1, q = p + 1;
    // These classes are estimated in sigma(v) and sigma(u) themselves. With sv = 3 and su = 4,
    // sigma = 5 and lambda = 4/3; the sigma row holds 0.6 and 0.8, the lambda row -4/9 and 1/3.
    const double sv = b[Z(p)], su = b[Z(q)];
    const double sigma = std::sqrt(sv * sv + su * su), lambda = su / sv;
    g(p, p) = sv / sigma;
    g(p, q) = su / sigma;
    g(q, p) = -lambda / sv;
    // Both branches equal 1/sv; the second avoids 0/0 when su, and with it lambda, is zero.
    g(q, q) = su != 0.0 ? lambda / su : 1.0 / sv;
    out[Z(p)] = sigma;
    out[Z(q)] = lambda;
    // A map entry of 0 marks a fixed parameter, and an empty map marks none. The whole row is
    // cleared because lambda also depends on sv through g(q, p), and would otherwise inherit a
    // variance from it.
    if (!S.map.empty() && S.map[Z(q)] == 0) {
      for (int k = 1; k <= K; ++k) g(q, k) = 0.0;
      if (lambda < 1e-6) out[Z(q)] = 0.0;
    }
    // The mean of u, estimated over sigma lambda, on the scale of the data:
    // mu(u) = mu sigma su/sv.
    if (S.base.form.frontier_mean) {
      // The mean sits just before sigma(v) and its reported value depends on all three parameters,
      // hence three derivatives. With sv = 3 and su = 4 the factor c is 20/3, so an estimate of
      // 0.3 is reported as 2.
      const int r = p - 1;
      const double mu = b[Z(r)], c = sigma * su / sv;
      g(r, r) = c;
      g(r, p) = -mu * su * su * su / (sigma * sv * sv);
      g(r, q) = mu * (su * su + sigma * sigma) / (sigma * sv);
      out[Z(r)] = mu * c;
    }
  }
  // The time-varying classes: (gamma, sigma^2) reported as (lambda, sigma), lambda =
  // sqrt(gamma/(1 - gamma)), sigma = sqrt(sigma^2); eta as estimated.
  const bool time_varying = IsFrontier(S) && S.base.form.frontier_time_varying;
  for (int j = 1; time_varying && j <= S.J; ++j) {
    // lambda and sigma follow the coefficients and the mean list's variables here, the reverse of
    // the order in the other frontiers. gamma must lie strictly between 0 and 1 and sigma^2 above
    // 0, or the divisions fail. gamma = 0.8 gives lambda = 2 with derivative 1/(4 * 0.04) = 6.25.
    const int p = S.Block(j) + S.base.layout.KX + S.base.form.tv_mean + 1, q = p + 1;
    const double gamma = b[Z(p)], sigma = std::sqrt(b[Z(q)]);
    const double lambda = std::sqrt(gamma / (1.0 - gamma));
    g(p, p) = 1.0 / (2.0 * lambda * (1.0 - gamma) * (1.0 - gamma));
    g(q, q) = 1.0 / (2.0 * sigma);
    out[Z(p)] = lambda;
    out[Z(q)] = sigma;
  }
  // The frontiers left over hold coefficients over sigma, then theta, then lambda, which stays as
  // it is.
  for (int j = 1; IsFrontier(S) && !S.frontier_deviations && !time_varying && j <= S.J; ++j) {
    const int p = S.Block(j) + S.KC - 1;
    const double sigma = 1.0 / b[Z(p)];
    // Each coefficient is b/theta, so it needs a derivative in theta as well as its own. With
    // theta = 2 and b = 3, beta = 1.5, g(i, i) = 0.5 and g(i, p) = -0.75.
    for (int i = S.Block(j) + 1; i < p; ++i) {
      g(i, i) = sigma;
      g(i, p) = -b[Z(i)] * sigma * sigma;
      out[Z(i)] = sigma * b[Z(i)];
    }
    g(p, p) = -sigma * sigma;
    out[Z(p)] = sigma;
  }
  // Only with a constant alone is a class probability the same for all individuals, so only then
  // can it replace its coefficient in the table.
  if (S.NCP == 1) {
    Vec pi(Z(S.J), 0.0);
    double top = -1e300, sum = 0.0;
    // Subtracting the largest constant before exponentiating leaves the ratios unchanged and keeps
    // exp from overflowing.
    for (int j = 1; j <= S.J; ++j) top = std::max(top, b[Z(S.ClassRow(j) + 1)]);
    for (int j = 1; j <= S.J; ++j) sum += std::exp(b[Z(S.ClassRow(j) + 1)] - top);
    for (int j = 1; j <= S.J; ++j) pi[Z(j - 1)] = std::exp(b[Z(S.ClassRow(j) + 1)] - top) / sum;
    // The logit derivative pi_i (1[i = j] - pi_j). Constants 0 and ln 3 give probabilities 0.25
    // and 0.75, with 0.1875 on the diagonal and -0.1875 off it.
    for (int i = 1; i <= S.J; ++i) {
      out[Z(S.ClassRow(i) + 1)] = pi[Z(i - 1)];
      for (int j = 1; j <= S.J; ++j)
        g(S.ClassRow(i) + 1, S.ClassRow(j) + 1) =
            pi[Z(i - 1)] * ((i == j ? 1.0 : 0.0) - pi[Z(j - 1)]);
    }
  }
  b = out;
  CarryCovariance(K, G, V);
}

void Header(const RandomParametersModelRecord& M, const LatentClassFit& fit) {
  const LatentClassModelSample& S = fit.sample;
  const int header_type = HeaderModelType(M.type, M.sw);
  const std::string name(BaseModelTypeNames[Z(header_type)]);
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("(A20,1X,A8,' Model')", {"Latent Class / Panel", name}));
  EngineName lhs;
  GetVariableName(M.dependent, lhs);
  PrintModelResultsHeader(fit.nfree, S.K - fit.K0, fit.logL0, fit.logl, lhs);
  double entropy = 0.0;
  int absent = 0;
  // entropy starts at 0 and only a positive value is printed, so a zero entropy adds no line.
  GetScalarByName(EngineName("ENTROPY"), entropy, absent);
  if (entropy > 0.0)
    AddResultsBoxLine(recio::FormatLine("('Normalized Entropy|Posterior =',F9.5)", {entropy}));
  AddPanelSizeBoxLine(M.individuals);
  AddResultsBoxLine(recio::FormatLine("('Latent class model with',I2,' latent classes')", {S.J}));
  if (S.base.skipped > 0)
    AddResultsBoxLine(
        recio::FormatLine("('Missing data: Skipped',I9,' individuals.')", {S.base.skipped}));
  if (IsOrdered(S)) {
    // Apart from the Gompertz link, the enumerator's own value is the title number, so reordering
    // OrderedDensityLink would change the printed titles.
    const OrderedDensityLink link = S.base.form.link;
    AddResultsBoxLine(
        SetOrderedModelTitle(link == OrderedDensityLink::kGompertz ? 5 : static_cast<int>(link)));
    // The highest outcome is one above the number of thresholds: 2 thresholds mean the values 0 to
    // 3.
    AddResultsBoxLine(
        recio::FormatLine("('LHS variable = values 0,1,...,',I2)", {S.base.form.thresholds + 1}));
  } else if (const int title =
                 S.base.form.frontier_exponential ? kExponentialFrontierTitle
                 : S.base.form.frontier_mean      ? kTruncatedFrontierTitle
                 : S.base.form.frontier_time_varying
                     ? kTimeVaryingFrontierTitle
                     : RandomParametersTitleNumber(M.type, M.sw, S.base.form.truncated);
             title > 0) {
    // The frontier forms are tested before the type's own title is looked up, exponential first. A
    // number of 0 or below adds no title line.
    AddResultsBoxLine(std::string(RandomParametersTitles[Z(title)]));
  }
  if (!M.sw.logit && !M.sw.probit)
    AddResultsBoxLine(recio::FormatLine("('Model fit with',I3,' latent classes.')", {S.J}));
  if (IsFrontier(S) && S.base.form.frontier_time_varying) {
    if (S.base.form.tv_mean > 0) AddResultsBoxLine("Truncation model for E[U(i)]");
    AddResultsBoxLine(S.base.form.tv_decay > 0 ? "Ineff=u(i,t)=exp(-Eta*z(i,t))|U(i)|"
                                               : "Ineff=u(i,t)=exp(-eta*(t-T))|U(i)|");
  }
  if (IsFrontier(S) && S.base.form.frontier_sign < 0.0)
    AddResultsBoxLine("***** Cost Frontier Specification *****");
  for (int twice = 0; S.base.form.fractional && twice < 2; ++twice)
    AddResultsBoxLine("Model fit with fractional response data");
}

// The time-varying frontier's class tail m (1-based): the mean list's variables, lambda,
// sigma, then eta or the decay list's variables.
int TimeVaryingCode(const RandomParametersModelRecord& M, int m) {
  // With two mean variables, m = 1 and 2 are their codes, 3 is lambda, 4 sigma, and m = 5 is eta
  // or element 0 of the decay list. The order has to agree with the positions used by
  // ReportedParameters.
  const int MW = static_cast<int>(M.tv_mean.size());
  if (m <= MW) return M.tv_mean[Z(m - 1)];
  if (m == MW + 1) return kLambdaSlot;
  if (m == MW + 2) return kTailSlot;
  return M.tv_decay.empty() ? kEtaSlot : M.tv_decay[Z(m - MW - 3)];
}

// Its headings inside class j's block (numbers above the classes' own).
void TimeVaryingHeadings(const RandomParametersModelRecord& M, const LatentClassModelSample& S,
                         int j, EstimationResult& r) {
  constexpr int kFirst = kLatentClassLimit + 12;
  // The rows follow the same order as TimeVaryingCode. The heading numbers repeat from class to
  // class; only the rows differ.
  const int at = S.Block(j) + S.Tail(), MW = static_cast<int>(M.tv_mean.size());
  if (MW > 0) r.blocks.push_back({at + 1, kFirst, "Variables in mean of truncated distribution"});
  r.blocks.push_back({at + MW + 1, kFirst + 1, "Asymmetry parameter in compound distn, su/sv"});
  r.blocks.push_back({at + MW + 2, kFirst + 2, "Square root of variance sum, sqr(s2u + s2v)"});
  r.blocks.push_back({at + MW + 3, kFirst + 3, "Scale factor in time varying inefficiency"});
}

// The codes, label slots and headings of the table.
void Labels(const RandomParametersModelRecord& M, const LatentClassModelSample& S,
            EstimationResult& r) {
  const int KX = S.base.layout.KX, KC = S.KC;
  // A code is either a data variable's number or one of the label slots, whose text is in
  // r.label_slots. Element 0 is unused, since parameters count from 1.
  r.codes.assign(Z(S.K + 1), 0);
  const std::string tail = TailLabel(M, S);
  if (!tail.empty()) r.label_slots.push_back({kTailSlot, tail});
  if (IsFrontier(S))
    r.label_slots.push_back(
        {kLambdaSlot, S.base.form.frontier_exponential ? "Theta*sv" : "Lambda"});
  const bool mean = IsFrontier(S) && S.base.form.frontier_mean;
  if (mean) r.label_slots.push_back({kMeanSlot, "Mu"});
  const bool time_varying = IsFrontier(S) && S.base.form.frontier_time_varying;
  if (time_varying) r.label_slots.push_back({kEtaSlot, "Eta"});
  for (int m = 1; IsOrdered(S) && m <= S.ntail; ++m)
    r.label_slots.push_back({kThresholdSlot + m, recio::FormatLine("('Mu(',I2.2,')  ')", {m})});
  for (int j = 1; j <= S.J; ++j) {
    for (int k = 1; k <= KX; ++k) r.codes[Z(S.Block(j) + k)] = M.regressors[Z(k - 1)];
    for (int k = 1; k <= S.K2; ++k) r.codes[Z(S.Block(j) + KX + k)] = S.regime_variables[Z(k - 1)];
    // In a frontier that is not time-varying lambda is last and the mean, if there is one, first:
    // a tail of three reads Mu, Sigma, Lambda. The time-varying test must precede these, as its
    // tail has another order.
    for (int m = 1; m <= S.ntail; ++m)
      r.codes[Z(S.Block(j) + S.Tail() + m)] = IsOrdered(S)   ? kThresholdSlot + m
                                              : time_varying ? TimeVaryingCode(M, m)
                                              : IsFrontier(S) && m == S.ntail ? kLambdaSlot
                                              : mean && m == 1                ? kMeanSlot
                                                                              : kTailSlot;
    if (time_varying) TimeVaryingHeadings(M, S, j, r);
    // Class j takes heading number j + 1, because number 1 belongs to the class probabilities.
    r.blocks.push_back({S.Block(j) + 1, j + 1,
                        recio::FormatLine("('Model parameters for latent class ',I1)", {j})});
    if (S.K2 > 0)
      r.blocks.push_back({S.Block(j) + KX + 1, kLatentClassLimit + 1 + j,
                          S.regime == kHurdleRegime
                              ? "Variables in hurdle participation equation"
                              : "Variables in ZERO regime logit probability"});
  }
  (void)KC;
  // The membership coefficients take consecutive slots from 902, class by class: three classes
  // with two coefficients use 902 to 907. They must stay below 987, the lowest of the other slots,
  // which leaves room for 85.
  int t = 0;
  for (int j = 1; j <= S.J; ++j)
    for (int c = 1; c <= S.NCP; ++c) {
      const int slot = kTailSlot + 1 + t++;
      // Coefficient c = 1 is the constant, so the class variables start at c = 2 with element 0 of
      // their list.
      const std::string text =
          S.NCP == 1 ? recio::FormatLine("('Class',I1,'Pr')", {j})
                     : recio::FormatLine(
                           "(A6,'_',I1)",
                           {TrimmedVariableName(c == 1 ? 1 : M.class_variables[Z(c - 2)]), j});
      r.codes[Z(S.ClassRow(j) + c)] = slot;
      r.label_slots.push_back({slot, text});
    }
  r.blocks.push_back({S.ClassRow(1) + 1, 1, "Estimated prior probabilities for class membership"});
}

// The frontier's variance box, one row per class of the reported sigma and lambda (sigma(u) 0
// and sigma(v) = sigma when lambda is not above 1e-7).
void ShowFrontierVariances(const LatentClassModelSample& S, const Vec& b) {
  // b must be the converted vector from ReportedParameters. Nothing is printed during an
  // imputation run.
  if (!IsFrontier(S) || IsImputationRunActive()) return;
  const char* rule = "+---------------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Stochastic Frontier Model Variance Parameters     |");
  const bool exponential = S.base.form.frontier_exponential;
  WriteOutputLine(exponential ? "| Class     Theta       Sigma   Sigma(u)   Sigma(v) |"
                              : "| Class     Lambda      Sigma   Sigma(u)   Sigma(v) |");
  for (int j = 1; j <= S.J; ++j) {
    // The time-varying classes hold lambda and sigma after their coefficients.
    const int tv = S.base.layout.KX + S.base.form.tv_mean;
    // The two layouts hold lambda and sigma in opposite order, so each position is chosen
    // separately.
    const int at_lambda = S.base.form.frontier_time_varying ? tv + 1 : S.KC;
    const int at_sigma = S.base.form.frontier_time_varying ? tv + 2 : S.KC - 1;
    const double lambda = b[Z(S.Block(j) + at_lambda)], sigma = b[Z(S.Block(j) + at_sigma)];
    if (exponential) {
      // sigma(v) as reported, theta(u) = (theta sv)/sv, sigma(u) = 1/theta(u).
      const double theta = lambda / sigma, su = 1.0 / theta;
      WriteOutputLine(
          recio::FormatLine("('|',I6,4F11.6,' |')", {j, theta, std::hypot(sigma, su), su, sigma}));
      continue;
    }
    double su = 0.0, sv = sigma;
    // Solves sigma^2 = su^2 + sv^2 with su = lambda sv: sigma = 5 and lambda = 4/3 give back su =
    // 4 and sv = 3. The threshold keeps sv = su/lambda from becoming 0/0.
    if (lambda > 1e-7) {
      su = sigma * lambda / std::sqrt(1.0 + lambda * lambda);
      sv = su / lambda;
    }
    WriteOutputLine(recio::FormatLine("('|',I6,4F11.6,' |')", {j, lambda, sigma, su, sv}));
  }
  WriteOutputLine(rule);
}

// The prior class probabilities at the means of the class variables (NCP > 1).
Vec PriorsAtMeans(const RandomParametersModelRecord& M, const LatentClassModelSample& S,
                  const Vec& b, bool& counted) {
  const int NCP = S.NCP;
  Vec mean(Z(NCP), 0.0);
  mean[0] = 1.0;
  int count = 0;
  Vec sum(Z(NCP), 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // An observation missing one class variable is left out of the means of the others too, so
    // they all rest on the same observations.
    for (int c = 2; c <= NCP; ++c)
      if (IsMissingValue(CurrentObservation[Z(M.class_variables[Z(c - 2)])])) return;
    ++count;
    for (int c = 2; c <= NCP; ++c)
      sum[Z(c - 1)] += CurrentObservation[Z(M.class_variables[Z(c - 2)])];
  });
  // Without a complete observation the variables' means stay 0 and the result rests on the
  // constants alone; counted tells the caller not to print it.
  counted = count > 0;
  for (int c = 2; c <= NCP && count > 0; ++c) mean[Z(c - 1)] = sum[Z(c - 1)] / count;
  Vec a(Z(S.J), 0.0);
  double top = -1e300;
  // The same logit form as in ReportedParameters, again scaled by the largest index so that exp
  // cannot overflow.
  for (int j = 1; j <= S.J; ++j) {
    for (int c = 1; c <= NCP; ++c) a[Z(j - 1)] += b[Z(S.ClassRow(j) + c)] * mean[Z(c - 1)];
    top = std::max(top, a[Z(j - 1)]);
  }
  double total = 0.0;
  // The inner assignment replaces each index by its exponential while the total is summed; the
  // next loop makes the values add to 1.
  for (double& v : a) total += (v = std::exp(v - top));
  for (double& v : a) v /= total;
  return a;
}

void ShowPriors(const Vec& pi) {
  const int J = static_cast<int>(pi.size());
  WriteOutputLine(std::string(77, '-'));
  WriteOutputLine("Prior class probabilities at data means for LCM variables ");
  // Five classes a line and ten at most: seven classes print as 1 to 5, then 6 and 7.
  for (int first = 1; first <= std::min(J, 10); first += 5) {
    const int last = std::min(first + 4, std::min(J, 10));
    std::vector<recio::FormatItem> classes, values;
    for (int j = first; j <= last; ++j) {
      classes.emplace_back("Class");
      classes.emplace_back(j);
      values.emplace_back(pi[Z(j - 1)]);
    }
    WriteOutputLine(recio::FormatLine("(5(A5,I2,5X))", classes));
    WriteOutputLine(recio::FormatLine("(F7.5,2X,4(F10.5,2X))", values));
  }
  WriteOutputLine(std::string(77, '-'));
  WriteOutputLine("");
}

// Per observation k of the sample (1-based): its kept period (-1 none).
std::vector<int> PeriodOfObservation(const LatentClassModelSample& S) {
  // Inverts base.ordinal, which gives the observation of each period. Ordinals outside
  // 1..SampleCount are passed over, and element 0 is unused.
  std::vector<int> at(Z(DataAreaShape.SampleCount + 1), -1);
  for (std::size_t t = 0; t < S.base.ordinal.size(); ++t) {
    const int k = S.base.ordinal[t];
    if (k >= 1 && k < static_cast<int>(at.size())) at[Z(k)] = static_cast<int>(t);
  }
  return at;
}

// The individual of each kept period (1-based).
std::vector<int> IndividualOfPeriod(const LatentClassModelSample& S) {
  // The periods of individual i run from first[i-1] up to but not including first[i]. With first =
  // 0, 3, 3, 5, periods 0 to 2 belong to individual 1 and 3 to 4 to individual 3; individual 2 has
  // none.
  std::vector<int> of(S.base.y.size(), 0);
  for (int i = 1; i <= S.base.N; ++i)
    for (int t = S.base.first[Z(i - 1)]; t < S.base.first[Z(i)]; ++t) of[Z(t)] = i;
  return of;
}

// ;CLASSP=list and ;PAR= variables: each kept row of an individual takes its posteriors and
// its parameters.
void StoreIndividualVariables(const RandomParametersModelRecord& M,
                              const LatentClassModelSample& S) {
  if (M.class_probability_list.empty() && M.par_names.empty()) return;
  const std::vector<int> period = PeriodOfObservation(S);
  const std::vector<int> owner = IndividualOfPeriod(S);
  WalkSampleRows(DataAreaShape.SampleCount, [&](int k, int row) {
    if (k >= static_cast<int>(period.size())) return false;
    const int t = period[Z(k)];
    // Rows without a kept period are left as they were.
    if (t < 0) return true;
    const int i = owner[Z(t)];
    // The posteriors lie by rows, J per individual, so the list is taken to name at most J
    // variables; element c receives class c + 1.
    for (std::size_t c = 0; c < M.class_probability_list.size(); ++c)
      StoreDataCell(row, M.class_probability_list[c] - 1, S.posterior[Z(i - 1) * Z(S.J) + c]);
    // par_map gives, counted from 1, the position within a class block of KC parameters, and the
    // shorter of the two lists ends the loop.
    for (std::size_t c = 0; c < M.par_names.size() && c < M.par_map.size(); ++c)
      StoreDataCell(row, M.par_names[c] - 1,
                    S.individual[Z(i - 1) * Z(S.KC) + Z(M.par_map[c] - 1)]);
    return true;
  });
}

// BETA_I, CLASSP_I and CLASS_I (individuals without a kept period: the missing-value code).
void StoreIndividualMatrices(const RandomParametersModelRecord& M,
                             const LatentClassModelSample& S) {
  const int N = S.base.N, J = S.J, KC = S.KC;
  const double missing = MissingValueCode;
  // Matrices and variables are alternatives: naming ;PAR= variables turns BETA_I off, and a
  // ;CLASSP= list does the same for CLASSP_I and CLASS_I.
  if (M.par_names.empty() && N * KC < kResultCapacity) {
    Vec beta(Z(N) * Z(KC), missing);
    for (int i = 1; i <= N; ++i)
      if (S.base.Periods(i) > 0)
        for (int k = 0; k < KC; ++k)
          beta[Z(i - 1) * Z(KC) + Z(k)] = S.individual[Z(i - 1) * Z(KC) + Z(k)];
    StoreNamedMatrix(beta, EngineName("BETA_I"), N, KC);
  }
  if (M.class_probability_list.empty() && N * J <= kResultCapacity) {
    Vec post(Z(N) * Z(J), missing), cls(Z(N), missing);
    for (int i = 1; i <= N; ++i) {
      if (S.base.Periods(i) == 0) continue;
      for (int j = 0; j < J; ++j)
        post[Z(i - 1) * Z(J) + Z(j)] = S.posterior[Z(i - 1) * Z(J) + Z(j)];
      cls[Z(i - 1)] = S.best[Z(i - 1)];
    }
    StoreNamedMatrix(post, EngineName("CLASSP_I"), N, J);
    StoreNamedMatrix(cls, EngineName("CLASS_I"), N, 1);
  }
}

// ;Res=, ;Keep= and ;Prob=: in every kept row the residual (the second value) and the
// prediction of the individual's most likely class, and that class's likelihood L_ij*; the
// other rows of the sample hold the missing-value code. The ordered model has neither a
// prediction nor a residual.
void KeepPredictions(const RandomParametersModelRecord& M, const LatentClassFit& fit) {
  // With none of the three keep requests present there is nothing to build.
  if (KeepSlot(1) == 0 && KeepSlot(2) == 0 && KeepSlot(3) == 0) return;
  const LatentClassModelSample& S = fit.sample;
  const int N = DataAreaShape.SampleCount;
  const double missing = MissingValueCode;
  const bool predicted = !IsOrdered(S);
  // By ordinal (element 1 first): y, fitted, residual, index, probability.
  Vec aux(Z(5 * N + 1), missing);
  const std::vector<int> period = PeriodOfObservation(S);
  const std::vector<int> owner = IndividualOfPeriod(S);
  WalkSample(N, [&](int k) {
    // y is filled before the test for a kept period, so it is present even where the prediction is
    // missing. With N = 100, observation 7 uses elements 7, 107, 207 and 407; its index, element
    // 307, keeps the missing code.
    aux[Z(k)] = CurrentObservation[Z(M.dependent)];
    const int t = k < static_cast<int>(period.size()) ? period[Z(k)] : -1;
    if (t < 0) return;
    if (predicted) {
      aux[Z(N + k)] = S.fitted[Z(t)];
      aux[Z(2 * N + k)] = S.second[Z(t)];
    }
    // The likelihood belongs to the individual, so it repeats in each of its kept periods.
    aux[Z(4 * N + k)] = S.best_likelihood[Z(owner[Z(t)] - 1)];
  });
  StoreSuppliedPredictions(M, aux);
}

}  // namespace

void WriteLatentClassListing(const RandomParametersModelRecord& M, const LatentClassFit& fit) {
  const LatentClassModelSample& S = fit.sample;
  const RandomParametersSample& B = S.base;
  const int J = S.J;
  WriteOutputLine(std::string(77, '-'));
  WriteOutputLine("Most likely class and predicted posterior probabilities");
  WriteOutputLine("Predictions computed for the group with the largest posterior probability");
  WriteOutputLine("Prediction shown for T(i) observations for each individual");
  if (IsFrontier(S)) WriteOutputLine("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]");
  // Eight values a line; more classes continue on the next.
  auto eight = [](const std::string& head, const std::vector<std::string>& cells) {
    std::string line = head;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // A full line is written only when a further cell follows, so eight cells make one line and
      // ten make two, the second indented by the width of the head.
      if (c > 0 && c % 8 == 0) {
        WriteOutputLine(line);
        line = std::string(head.size(), ' ');
      }
      line += cells[c];
    }
    WriteOutputLine(line);
  };
  std::vector<std::string> numbers;
  for (int j = 1; j <= J; ++j) numbers.push_back(recio::FormatLine("(I8)", {j}));
  eight("Indiv Grp", numbers);
  WriteOutputLine(std::string(77, '-'));
  // The frontiers list their inefficiency estimates.
  const char* format = IsFrontier(S) ? "(F8.4)" : M.sw.linear ? "(F8.3)" : "(F8.1)";
  // For the frontiers the second value is the inefficiency estimate, so it is listed in place of
  // the prediction.
  const Vec& listed = IsFrontier(S) ? S.second : S.fitted;
  for (int i = 1; i <= B.N; ++i) {
    const int T = B.Periods(i);
    if (T == 0) continue;
    std::vector<std::string> post;
    for (int j = 0; j < J; ++j)
      post.push_back(recio::FormatLine("(F8.5)", {S.posterior[Z(i - 1) * Z(J) + Z(j)]}));
    eight(recio::FormatLine("(I5,I4)", {i, S.best[Z(i - 1)]}), post);
    WriteOutputLine(recio::FormatLine("('---------- Predicted outcomes for ',I2,' periods')", {T}));
    // The ordered model has no predictions to list, so only the posteriors appear.
    if (IsOrdered(S)) continue;
    const int t0 = B.first[Z(i - 1)];
    // Ten periods print as 01 to 08, then 09 to 10; t counts within the individual and t0 is its
    // first period in the sample.
    for (int first = 1; first <= T; first += 8) {
      const int last = std::min(first + 7, T);
      std::string line = recio::FormatLine("(i2.2,' to ',i2.2)", {first, last});
      line.resize(8, ' ');
      for (int t = first; t <= last; ++t)
        line += recio::FormatLine(format, {listed[Z(t0 + t - 1)]});
      WriteOutputLine(line);
      std::string rule;
      // One dash group more than there are values, to cover the eight-character range at the head
      // of the line.
      for (int g = 0; g <= last - first + 1; ++g) rule += "--------";
      WriteOutputLine(rule);
    }
  }
}

void ReportLatentClassResults(RandomParametersModelRecord& M, LatentClassFit& fit) {
  LatentClassModelSample& S = fit.sample;
  const int K = S.K, KX = S.base.layout.KX, J = S.J, KC = S.KC;
  // Copies, because the LM statistic, the priors at the means and the effects still need fit on
  // the estimated scale.
  Vec b = fit.b, V = fit.V;
  ReportedParameters(S, b, V);
  {
    // The LM statistic pairs the gradient with the covariance of the same free parameters, so it
    // uses the unpacked free_V and not the converted V.
    const int n = fit.nfree;
    Vec Vf(Z(n * n + 1), 0.0);
    const Mat1<double> vf(Vf, n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) vf(i, j) = fit.free_V[Z(PackedIndex(i, j))];
    Vec g = fit.gradient;
    g.resize(Z(n + 2), 0.0);
    StoreLmStatistic(g.data(), Vf.data(), n);
  }
  Header(M, fit);
  EstimationResult r;
  r.b = b;
  r.V = V;
  r.form = CovarianceForm::kUnclustered;
  Labels(M, S, r);
  // Only the KX regressor coefficients get a mean, the same in each class; the other rows stay 0.
  r.aux.assign(Z(K + 1), 0.0);
  for (int j = 1; j <= J; ++j)
    for (int k = 1; k <= KX; ++k) r.aux[Z(S.Block(j) + k)] = M.means[Z(k - 1)];
  SetLikelihoodScalars(r, KX, DataAreaShape.SampleCount, fit.logl);
  // A leading unused element keeps this vector counted from 1 like b; the B_CLASS matrix below
  // skips it. The first J * KC estimates are the class blocks in order, so with KC = 4 element 5
  // opens the second row.
  r.stored.third.assign(1, 0.0);
  for (int i = 1; i <= J * KC; ++i) r.stored.third.push_back(b[Z(i)]);
  r.stored.third_name = "B_CLASS";
  r.exit_code = SearchExitCode();
  r.table_entry.label = std::string(BaseModelTypeNames[Z(HeaderModelType(M.type, M.sw))]);
  r.table_entry.statistics = {{"Log-L", fit.logl}, {"", 0.0}};
  // The class probabilities: the estimates themselves, or the priors at the data means.
  Vec pi(Z(J), 0.0);
  bool counted = true;
  // Here b already holds probabilities, as ReportedParameters converted the constants. With class
  // variables the rows are still logit coefficients and have to be evaluated at the means.
  if (S.NCP == 1)
    for (int j = 1; j <= J; ++j) pi[Z(j - 1)] = b[Z(S.ClassRow(j) + 1)];
  else
    pi = PriorsAtMeans(M, S, fit.b, counted);
  // The callback lets PublishEstimates print the class tables as part of its own output.
  const bool published = PublishEstimates(r, [&] {
    if (S.NCP > 1 && counted && !IsImputationRunActive()) ShowPriors(pi);
    ShowFrontierVariances(S, b);
  });
  // If publishing fails, none of the matrices, variables or listings below is written.
  if (!published) return;
  StoreNamedMatrix(std::span<const double>(r.stored.third.data() + 1, Z(J * KC)),
                   EngineName("B_CLASS"), J, KC);
  StoreNamedMatrix(pi, EngineName("CLASS_PR"), J, 1);
  ReportLatentClassEffects(M, fit, b, V, pi);
  StoreIndividualMatrices(M, S);
  StoreIndividualVariables(M, S);
  KeepPredictions(M, fit);
  KeepObservationLogLikelihoods(S.base);
  if (FindShortSubcommand("LIS") && !IsImputationRunActive()) WriteLatentClassListing(M, fit);
  // The second value is an inefficiency only for the frontiers; elsewhere it is a residual.
  if (IsFrontier(S)) StoreFrontierEfficiencies(S.base.ordinal, S.second);
  // Set last, so that the code left behind is the search's, whatever the steps above have set.
  SetExitCode(SearchExitCode());
}

}  // namespace tbk
