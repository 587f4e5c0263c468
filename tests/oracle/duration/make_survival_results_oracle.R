# Reference values for further results of the parametric SURVIVAL models
# (tests/engine/duration/survival_forms_test.cpp) over the lung data written by make_survival_oracle.R:
# the least-squares start regression of log time on age and sex (;OLS); the durations at
# which survival falls to .25, .50, .75, .95 by root finding: the Gompertz hazard
# 0.5 e^(0.2 t) of the nonparametric fit, and the Weibull model (lambda 0.01, P 1.4) with
# gamma heterogeneity 0.6.
# Run from this folder: Rscript make_survival_results_oracle.R
d <- read.csv("lung.csv", row.names = 1)
out <- file("survival_results_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
f <- lm(log(time) ~ age + sex, data = d)
put("ols.b", coef(f))
put("ols.se", sqrt(diag(vcov(f))))
put("ols.s", summary(f)$sigma)
put("ols.r2", summary(f)$r.squared)
levels <- c(.25, .5, .75, .95)
root <- function(S) sapply(levels, function(p) uniroot(function(t) S(t) - p, c(1e-9, 1e6),
                                                       tol = 1e-13)$root)
put("pct.gompertz", root(function(t) exp(-(0.5 / 0.2) * (exp(0.2 * t) - 1))))
put("pct.het", root(function(t) (1 + 0.6 * (0.01 * t)^1.4)^(-1 / 0.6)))
close(out)
