# Reference values for the fitted survival and hazard curves of the parametric SURVIVAL
# models (tests/engine/duration/survival_forms_test.cpp): hazard scale lambda, P = 1/sigma and the
# shape theta as given, the duration log t = -ln lambda + e / P. R's distribution functions
# give S(t) and the density; a Gompertz survival comes from integrating its hazard and the
# gamma-heterogeneity hazard from differentiating ln S. Points i = 2, 37, 100 of 100 steps
# up to t_max. Run from this folder: Rscript make_survival_curves_oracle.R
out <- file("survival_curves_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
lambda <- 0.0025; P <- 1.3; theta <- 0.7; tmax <- 1022
t <- c(2, 37, 100) * tmax / 100
mu <- -log(lambda); s <- 1 / P
curve <- function(key, S, f) {
  put(paste0(key, ".S"), S)
  put(paste0(key, ".h"), f / S)
}
curve("logistic", plogis(log(t), mu, s, lower.tail = FALSE), dlogis(log(t), mu, s) / t)
curve("weibull", pweibull(t, P, 1 / lambda, lower.tail = FALSE), dweibull(t, P, 1 / lambda))
curve("normal", plnorm(t, mu, s, lower.tail = FALSE), dlnorm(t, mu, s))
curve("exponential", pexp(t, lambda, lower.tail = FALSE), dexp(t, lambda))
v <- (lambda * t)^P
curve("gamma", pgamma(v, theta, lower.tail = FALSE), dgamma(v, theta) * P * v / t)
# Gamma heterogeneity of the Weibull model.
lS <- function(t) -log1p(theta * (lambda * t)^P) / theta
e <- 1e-4 * t
put("het.S", exp(lS(t)))
put("het.h", -(lS(t + e) - lS(t - e)) / (2 * e))
# Gompertz on a duration scale of a few units: hazard P exp(lambda t) (accelerated form,
# lambda 0.8, P 0.3) and lambda exp(t / P) (proportional-hazards form, lambda 0.3, P 2).
gl <- 0.8; gP <- 0.3; gmax <- 4
gt <- c(2, 37, 100) * gmax / 100
gomp <- function(key, h) {
  put(paste0(key, ".S"), sapply(gt, function(x) exp(-integrate(h, 0, x, rel.tol = 1e-12)$value)))
  put(paste0(key, ".h"), h(gt))
}
gomp("gompertz", function(x) gP * exp(gl * x))
gomp("gompertzph", function(x) 0.3 * exp(x / 2))
close(out)
