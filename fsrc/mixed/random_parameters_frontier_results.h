// The efficiency results of the random-parameters and latent-class frontiers: the inefficiency
// estimates E[u|e] of one period (half-normal, exponential and truncated-normal one-sided
// terms), the post-estimation pass of the random-parameters frontiers at each individual's
// parameters (;Prob and ;Res receive E[u|e], ;Keep the frontier, ;Eff= E[u|e] and ;Techeff=
// exp(-E[u|e]), ;List the efficiency listing; the truncated-normal frontier's ;List is the
// prediction listing), the listing of the frontier predictions of the
// truncated-normal frontier, and the long-run and short-run efficiencies of the four-component
// panel frontier with their listing and the variables EFF_LR and EFF_SR.
#pragma once

#include <string>
#include <vector>

#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/numerics/ghk.h"

namespace tbk {

// ---- one period

// The half-normal frontier estimated in (beta/sigma, theta = 1/sigma, lambda = su/sv), at
// z = theta y - a (a the index on the estimation scale), S the frontier's sign: with
// zeta = S lambda z clipped to [-20, 5.9], E[u|e] = sigma* (phi(zeta)/(1 - Phi(zeta)) - zeta),
// sigma* = sigma lambda/(1 + lambda^2), 1 - Phi floored at 1e-10.
double HalfNormalPeriodInefficiency(double S, double theta, double lambda, double z);

// The exponential frontier estimated in (beta/sv, theta = 1/sv, delta = theta(u) sv), at the
// same z: with q = -(S z + delta), E[u|e] = sv (phi(q)/Phi(q) + q).
double ExponentialPeriodInefficiency(double S, double theta, double delta, double z);

// The truncated-normal frontier u ~ N+(mu, su^2) with noise sd sv at the residual e = y - x'b:
// mu* = (mu sv^2 - S e su^2)/s^2, s* = su sv/s (s^2 = su^2 + sv^2);
// E[u|e] = mu* + s* phi(mu*/s*)/Phi(mu*/s*) and
// E[exp(-u)|e] = exp(-mu* + s*^2/2) Phi(mu*/s* - s*)/Phi(mu*/s*).
struct FrontierInefficiency {
  double u = 0.0, te = 1.0;
};
FrontierInefficiency TruncatedNormalPeriodInefficiency(double S, double e, double mu, double su,
                                                       double sv);

// The normal-Rayleigh frontier (coefficients on the data's scale) at the residual e = y - x'b:
// E[u|e] with u ~ Rayleigh(su) and noise sd sv (missing when a scale is not positive).
double RayleighPeriodInefficiency(double S, double e, double sv, double su);

// ---- the random-parameters pass

// True when the pass serves the frontier the set-up left (the half-normal and exponential
// frontiers, the truncated-normal, normal-Rayleigh and time-varying frontiers, and the logistic
// and Student t noise frontiers of the linear model).
bool FrontierPassIsBuilt(const RandomParametersModelRecord& M);

// Per kept period of the fit's sample: the frontier x'b_i on the data scale and E[u|e] at the
// individual's parameters (its conditional means in place of the random ones). The linear
// frontiers' inefficiency is the individual's own: S (b0 - E[b0_i|data]), the constant's
// conditional mean below its mean.
// The truncated-normal frontier evaluates each period at the individual's own mean and scale
// of u and adds E[exp(-u)|e] (efficiency; empty for the other forms). The time-varying
// frontier's E[u(t)|e] = h(t) E[U(i)|e] comes from the individual's whole panel at its
// parameters.
struct FrontierPeriodValues {
  std::vector<double> frontier, inefficiency, efficiency;
};
FrontierPeriodValues EvaluateFrontierPeriods(const RandomParametersModelRecord& M,
                                             const RandomParametersFit& fit);

// The pass: the requested variables and, with ;List, the efficiency listing.
void RunFrontierIndividualPass(const RandomParametersModelRecord& M,
                               const RandomParametersFit& fit);

// ---- the result variables ;Eff= and ;Techeff= (found or created; 0 when not requested)

struct FrontierEfficiencyVariables {
  int inefficiency = 0, efficiency = 0;
};
FrontierEfficiencyVariables FindFrontierEfficiencyVariables();

// Stores E[u|e] (u, per kept period) into the ;Eff= variable and exp(-E[u|e]) into the
// ;Techeff= variable, in the rows of the periods' observations (ordinal: per kept period its
// observation number in the sample); the other rows keep their values.
void StoreFrontierEfficiencies(const std::vector<int>& ordinal, const std::vector<double>& u);

// ---- the listings

// The efficiency listing of the random-parameters pass: the title, the rule of 12 dashes and
// min(Tmax, 9) groups of 7, then per individual (values by its periods) lines of nine periods,
// each followed by the rule.
std::vector<std::string> FrontierEfficiencyListing(const std::vector<std::vector<double>>& values,
                                                   const std::string& title);

// One row of the truncated-normal frontier's prediction listing.
struct FrontierPredictionRow {
  int individual = 0, period = 0;
  double y = 0.0, predicted = 0.0, u = 0.0, te = 0.0;
};
std::vector<std::string> FrontierPredictionListing(const std::vector<FrontierPredictionRow>& rows);

// ---- the four-component panel frontier

// The long-run efficiency E[exp(-eta_i)|e] and the short-run efficiencies E[exp(-u_it)|e] of
// an individual's composite residuals eps (one per period) under the variance components c.
// false when they cannot be computed (no period, a component not positive, a covariance that
// cannot be inverted).
struct PanelEfficiencies {
  double long_run = 0.0;
  std::vector<double> short_run;
};
bool ComputePanelEfficiencies(const std::vector<double>& eps,
                              const FrontierVarianceComponentsRecord& c, PanelEfficiencies& out);

// The listing of the two components: the title lines, the rule "(A21,8A7)", and per
// individual lines "(A4,2X,I2.2,'-',I2.2,F8.4,' |',7F7.4)" of seven periods (the number and
// the long-run efficiency on the first), the rule after the individual; an individual without
// values (missing data) is left out and the closing message written.
std::vector<std::string> PanelEfficiencyListing(const std::vector<PanelEfficiencies>& firms,
                                                const std::vector<bool>& computed);

// Stores the short-run efficiency of every period into EFF_SR and the long-run efficiency of
// its individual into EFF_LR (the variables the command made), by the sample's ordinal:
// ordinal[t] of the kept period t, first[i] the individual's first kept period.
void StorePanelEfficiencies(const std::vector<PanelEfficiencies>& firms,
                            const std::vector<bool>& computed, const std::vector<int>& first,
                            const std::vector<int>& ordinal);

}  // namespace tbk
