# Reference values of the partial effects at the means of the latent-class forms of the
# zero-inflated and hurdle counts and of the loglinear regressions, written to
# latent_class_effects_reference.txt (read by
# tests/engine/mixed/random_parameters_effects_test.cpp).
# Each form has two classes of KC parameters (the count or loglinear coefficients, for the
# counts the regime equation's two coefficients, then the ancillary parameter where the form
# has one) followed by the two class-probability parameters; pi = (0.35, 0.65) is held fixed.
# - the averaged vector bbar = sum_c pi_c b_c; eta = bbar[1:KX] . xbar;
# - the conditional mean E at the means as a closed form, checked here against the latent-class
#   density's own mean (integrate, or a sum over the counts);
# - the effects g bbar[1:KX], g = dE/d eta by R's D(); their covariance J V J' with the
#   Jacobian J of the effects by every parameter of b (numDeriv); elasticities xbar ME / E.
# The latent-class gamma's rate exp(eta) is a scale (mean P exp(eta)), unlike the
# random-parameters form's P / exp(eta). The zero-inflated and hurdle forms scale the count
# mean by the sample's share of positive outcomes 1 - p0 (p0 = 0.3 here).
# Run from this folder: Rscript make_latent_class_effects_oracle.R
suppressMessages(library(numDeriv))
out <- c(sprintf("# made by tests/oracle/mixed/make_latent_class_effects_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

pi_c <- c(0.35, 0.65)
p0 <- 0.3
xbar <- c(1, 0.45)  # one, x

effects <- function(key, E, KC, b, anc = 0, check = NULL) {
  K <- length(b); KX <- length(xbar)
  bbar <- function(p) pi_c[1] * p[1:KC] + pi_c[2] * p[KC + 1:KC]
  g <- D(E, "eta")
  at <- function(expr, p) {
    m <- bbar(p)
    eval(expr, list(eta = sum(m[1:KX] * xbar), P = if (anc > 0) m[anc] else 1))
  }
  if (!is.null(check)) {
    m <- bbar(b)
    ref <- check(sum(m[1:KX] * xbar), if (anc > 0) m[anc] else 1)
    stopifnot(abs(at(E, b) - ref) < 1e-7 * abs(ref))
  }
  me <- function(p) at(g, p) * bbar(p)[1:KX]
  set.seed(nchar(key) * 1000 + K)
  A <- matrix(rnorm(K * K), K) / 10
  V <- crossprod(A) + diag(K) / 100
  J <- jacobian(me, b)
  put(paste0(key, ".b"), b)
  put(paste0(key, ".V"), V)
  put(paste0(key, ".me"), me(b))
  put(paste0(key, ".me.se"), sqrt(diag(J %*% V %*% t(J))))
  put(paste0(key, ".me.E"), at(E, b))
  put(paste0(key, ".me.elasticity"), xbar * me(b) / at(E, b))
}

count_mean <- function(P) function(eta, Pa) {
  y <- 0:2000
  P(y, exp(eta), Pa)
}
# Counts: the classes' count coefficients, the regime's (one, w), theta for the NegBin hurdle;
# the class-probability parameters close b.
bz <- c(1.1, -0.3, -1.6, 0.1, 0.2, 0.7, -1.4, 1.5, 0.4, 0)
effects("zip", quote((1 - 0.3) * exp(eta)), 4, bz,
        check = function(eta, P) (1 - p0) * sum(0:500 * dpois(0:500, exp(eta))))
effects("poisson.hurdle", quote((1 - 0.3) * exp(eta) / (1 - exp(-exp(eta)))), 4, bz,
        check = function(eta, P) {
          y <- 1:500; l <- exp(eta)
          (1 - p0) * sum(y * dpois(y, l)) / (1 - dpois(0, l))
        })
bh <- c(1.1, -0.3, -1.6, 0.1, 1.8, 0.2, 0.7, -1.4, 1.5, 2.6, 0.4, 0)
effects("negbin.hurdle",
        quote((1 - 0.3) * exp(eta) / (1 - (P / (P + exp(eta)))^P)), 5, bh, anc = 5,
        check = function(eta, P) {
          y <- 1:2000; l <- exp(eta)
          (1 - p0) * sum(y * dnbinom(y, size = P, mu = l)) / (1 - dnbinom(0, size = P, mu = l))
        })
# Loglinear: the classes' coefficients of one and x, then the ancillary parameter.
mean_of <- function(density) function(eta, P)
  integrate(function(y) y * density(y, exp(eta), P), 0, Inf, rel.tol = 1e-12)$value
bg <- c(0.33, 0.75, 2.3, -1.0, 0.3, 4.0, 0.1, 0)
effects("gamma", quote(P * exp(eta)), 3, bg, anc = 3,
        check = mean_of(function(y, l, P) dgamma(y, shape = P, scale = l)))
bw <- c(0.33, -0.5, 1.4, -0.2, 0.3, 2.1, 0.1, 0)
effects("weibull", quote(gamma(1 + 1 / P) / exp(eta)), 3, bw, anc = 3,
        check = mean_of(function(y, l, P) dweibull(y, shape = P, scale = 1 / l)))
be <- c(0.33, -0.5, -0.2, 0.3, 0.1, 0)
effects("exponential", quote(1 / exp(eta)), 2, be,
        check = mean_of(function(y, l, P) dexp(y, l)))
effects("binomial", quote(10 / (1 + exp(-eta))), 2, be,
        check = function(eta, P) sum(0:10 * dbinom(0:10, 10, plogis(eta))))

writeLines(out, "latent_class_effects_reference.txt")
