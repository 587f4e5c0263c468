# Reference values of the expression guard table (tests/engine/expression_guards_test.cpp):
# each language's value at the edges of its guards, in full precision.
options(digits = 17)
v <- c(
  normal_at_minus_20 = pnorm(-20),          # PHI clamped to [-20, 7.9]
  normal_at_minus_30 = pnorm(-30),          # CALC's PHI
  quantile_0.3 = qnorm(0.3),
  density_at_quantile_0.3 = dnorm(qnorm(0.3)),      # CREATE's INP
  quantile_1e_20 = qnorm(1e-20),
  density_at_quantile_1e_20 = dnorm(qnorm(1e-20)),
  digamma_60 = digamma(60),
  digamma_1e_6 = digamma(1e-6),
  gamma_60_over_1e80 = gamma(60) / 1e80,
  exp_301_over_1e130 = exp(301) / 1e130,
  exp_600_over_1e260 = exp(600) / 1e260,    # CALC clamps EXP at 600
  pow_30_30_over_1e40 = 30^30 / 1e40,
  logistic_density_minus_30 = dlogis(-30),
  logistic_minus_50 = plogis(-50),
  logistic_minus_40 = plogis(-40),          # CALC clamps LGP's argument at 40
  atanh_0.5 = atanh(0.5),
  cosh_minus_exp_half = cosh(0.5) - exp(0.5) / 2
)
for (n in names(v)) cat(n, format(v[[n]], digits = 17), "\n")
