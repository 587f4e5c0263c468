# Reference values of the partial effects at the means of the random-parameters forms of the
# zero-inflated and hurdle counts and of the loglinear regressions, written to
# random_parameters_effects_reference.txt (read by
# tests/engine/mixed/random_parameters_effects_test.cpp).
# For each form, at a fixed parameter vector b and covariance V in the estimator's layout (the
# nonrandom coefficients, the random constant last, its scale, then the tail: the regime
# equation's coefficients and theta, or the ancillary parameter):
# - the conditional mean E at the regressors' means, written as a closed form and checked here
#   against the distribution's own mean (integrate, or a sum over the counts);
# - the effects dE/dx = g b with g = dE/d eta by R's symbolic derivative D();
# - their covariance D V D' with the Jacobian D of the effects by every parameter (numDeriv);
# - the elasticities xbar ME / E.
# The zero-inflated and hurdle forms scale the count mean by the sample's share of positive
# outcomes; the binomial takes the mean number of trials truncated to an integer.
# Run from this folder: Rscript make_random_parameters_effects_oracle.R
suppressMessages({library(numDeriv); library(statmod)})
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_effects_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

ll <- read.csv("loglinear_panel.csv")
bc <- read.csv("../count/biochem_plain.csv")
p0 <- mean(bc$art < 0.5)
ntrials <- trunc(mean(ll$nt))

# One form: E as an expression in eta (and P, the ancillary parameter at position anc), the
# regressors' means xbar (in the layout's order), b and V.
effects <- function(key, E, xbar, b, anc = 0, check = NULL) {
  K <- length(b); KX <- length(xbar)
  g <- D(E, "eta")
  at <- function(expr, p) eval(expr, list(eta = sum(p[1:KX] * xbar),
                                         P = if (anc > 0) p[anc] else 1))
  if (!is.null(check)) {
    stopifnot(abs(at(E, b) - check(sum(b[1:KX] * xbar), if (anc > 0) b[anc] else 1)) <
              1e-7 * abs(at(E, b)))
  }
  me <- function(p) at(g, p) * p[1:KX]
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

# ---- the loglinear forms: Rhs=one,x1,x2, the constant random: x1, x2, one, its scale ----
xl <- c(mean(ll$x1), mean(ll$x2), 1)
bl <- c(0.35, -0.25, 0.2, 0.4)
mean_of <- function(density, upper = Inf) function(eta, P)
  integrate(function(y) y * density(y, exp(eta), P), 0, upper, rel.tol = 1e-12)$value
effects("exponential", quote(1 / exp(eta)), xl, bl,
        check = mean_of(function(y, l, P) dexp(y, l)))
effects("gamma", quote(P / exp(eta)), xl, c(bl, 1.7), anc = 5,
        check = mean_of(function(y, l, P) dgamma(y, shape = P, rate = l)))
effects("weibull", quote(gamma(1 + 1 / P) / exp(eta)), xl, c(bl, 1.4), anc = 5,
        check = mean_of(function(y, l, P) dweibull(y, shape = P, scale = 1 / l)))
effects("inverse", quote(P / exp(eta)), xl, c(bl, 1.2), anc = 5,
        check = mean_of(function(y, l, P) dinvgauss(y, mean = P / l, shape = P^2)))
effects("rayleigh", quote(sqrt(pi / 2) / sqrt(exp(eta))), xl, bl,
        check = mean_of(function(y, l, P) l * y * exp(-l * y^2 / 2)))
effects("power", quote((1 + exp(eta)) / (2 + exp(eta))), xl, bl,
        check = mean_of(function(y, l, P) dbeta(y, l + 1, 1), 1))
effects("geometric", quote(exp(eta)), xl, bl,
        check = function(eta, P) sum((0:2000) * dgeom(0:2000, 1 / (1 + exp(eta)))))
effects("binomial", substitute(n * exp(eta) / (1 + exp(eta)), list(n = ntrials)), xl, bl,
        check = function(eta, P) sum((0:ntrials) * dbinom(0:ntrials, ntrials, plogis(eta))))
put("binomial.trials", ntrials)

# ---- the counts: Rhs=one,fem,mar,kid5,phd,ment, the constant random ----
xc <- c(colMeans(bc[, c("fem", "mar", "kid5", "phd", "ment")]), 1)
bcount <- c(-0.2, 0.15, -0.18, 0.01, 0.025, 0.3, 0.35)
counts <- 0:5000
# Zero inflation (Rh2=one,kid5,ment): the regime coefficients after the scale.
effects("zip", substitute((1 - s) * exp(eta), list(s = p0)), xc, c(bcount, -1.1, 0.3, -0.05),
        check = function(eta, P) (1 - p0) * sum(counts * dpois(counts, exp(eta))))
# The hurdles (the regime equation on the count list), theta last for the negative binomial.
hurdle_check <- function(d0, dk) function(eta, P)
  (1 - p0) * sum(counts * dk(counts, exp(eta), P)) / (1 - d0(exp(eta), P))
gh <- c(0.1, -0.2, -0.3, 0.05, 0.04, 0.9)
effects("hurdle.poisson", substitute((1 - s) * exp(eta) / (1 - exp(-exp(eta))), list(s = p0)),
        xc, c(bcount, gh),
        check = hurdle_check(function(l, P) dpois(0, l), function(y, l, P) dpois(y, l)))
effects("hurdle.negbin",
        substitute((1 - s) * exp(eta) / (1 - (P / (P + exp(eta)))^P), list(s = p0)),
        xc, c(bcount, gh, 2.2), anc = 14,
        check = hurdle_check(function(l, P) dnbinom(0, size = P, mu = l),
                             function(y, l, P) dnbinom(y, size = P, mu = l)))
put("zero.share", p0)

# ---- the censored Poisson (epil, ;Limit=10: counts of 10 or more recorded as 10) ----
# E = E[min(y, L)] = v F(L - 1) + L (1 - F(L)), F(a) = P(y <= a - 1) = pgamma(v, a, upper).
ep <- read.csv("../../scripts/random_parameters_epil.csv")
xe <- c(colMeans(ep[, c("lbase", "trt", "lage", "v4")]), 1)
L <- 10
Fc <- function(a, v) if (a <= 0) 0 else pgamma(v, a, lower.tail = FALSE)
dFc <- function(a, v) if (a <= 0) 0 else -dgamma(v, a)
Ec <- function(eta) { v <- exp(eta); v * Fc(L - 1, v) + L * (1 - Fc(L, v)) }
gc <- function(eta) {
  v <- exp(eta)
  v * (Fc(L - 1, v) + v * dFc(L - 1, v) - L * dFc(L, v))
}
bce <- c(0.9, -0.3, 0.4, -0.1, 1.4, 0.6)
eta <- sum(bce[1:5] * xe)
v <- exp(eta)
stopifnot(abs(Ec(eta) - sum(pmin(0:500, L) * dpois(0:500, v))) < 1e-10)
stopifnot(abs(gc(eta) - grad(Ec, eta)) < 1e-8)
mec <- function(p) gc(sum(p[1:5] * xe)) * p[1:5]
set.seed(6006)
A <- matrix(rnorm(36), 6) / 10
Vc <- crossprod(A) + diag(6) / 100
J <- jacobian(mec, bce)
put("censored.b", bce)
put("censored.V", Vc)
put("censored.me", mec(bce))
put("censored.me.se", sqrt(diag(J %*% Vc %*% t(J))))
put("censored.me.E", Ec(eta))
put("censored.me.elasticity", xe * mec(bce) / Ec(eta))

writeLines(out, "random_parameters_effects_reference.txt")
