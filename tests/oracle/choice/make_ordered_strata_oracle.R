# Reference values of ORDERED with strata (;Str=variable): one set of thresholds for each
# stratum 1..S, the index coefficients common to all.
# Run: Rscript make_ordered_strata_oracle.R > ordered_strata_reference.txt
# Generated data (seeds 21 and 22); the log likelihood maximised directly (optim BFGS, then
# Newton steps with numDeriv's derivatives). The parameters in the command's order: b, then
# (;Het) the variance-function coefficients, then mu_1..mu_(J-2) of stratum 1, of stratum 2,
# ... (mu_0 = 0). The covariance is the inverse of the summed outer products of the
# observations' scores (numDeriv's Jacobian of the per-observation log likelihoods).
suppressMessages(library(numDeriv))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")

polish <- function(ll_i, p) {
  ll <- function(t) sum(ll_i(t))
  o <- suppressWarnings(optim(p, function(t) -ll(t), method = "BFGS",
                              control = list(reltol = 1e-15, maxit = 10000)))
  p <- o$par
  for (pass in 1:8) p <- p - solve(hessian(ll, p), grad(ll, p))
  S <- jacobian(ll_i, p)
  list(b = p, logl = ll(p), grad = grad(ll, p), bhhh = solve(crossprod(S)))
}

# Normal link, two strata, four outcomes: y* = 0.4 + 0.8 x + e with the thresholds
# (0, 0.7, 1.5) in stratum 1 and (0, 1.1, 2.0) in stratum 2.
set.seed(21)
n <- 600
x <- round(rnorm(n), 4)
st <- sample(1:2, n, replace = TRUE)
ys <- 0.4 + 0.8 * x + rnorm(n)
y <- ifelse(st == 1, findInterval(ys, c(0, 0.7, 1.5)), findInterval(ys, c(0, 1.1, 2.0)))
out("data.two.y", y); out("data.two.x", x); out("data.two.s", st)
ll_i <- function(p) {
  a <- p[1] + p[2] * x
  m1 <- c(-Inf, 0, p[3], p[4], Inf); m2 <- c(-Inf, 0, p[5], p[6], Inf)
  up <- ifelse(st == 1, m1[y + 2], m2[y + 2]); lo <- ifelse(st == 1, m1[y + 1], m2[y + 1])
  log(pnorm(up - a) - pnorm(lo - a))
}
r <- polish(ll_i, c(0, 1, 0.8, 1.6, 0.8, 1.6))
out("two.b", r$b); out("two.logl", r$logl); out("two.grad", r$grad); out("two.varb", r$bhhh)
out("two.counts", as.vector(table(st)))
# The kept predictions at the estimates: each outcome's probability in the observation's own
# stratum; the most probable outcome, its probability and that of the observed outcome.
p <- r$b
a <- p[1] + p[2] * x
cuts <- rbind(c(0, p[3], p[4]), c(0, p[5], p[6]))[st, ]
Fc <- pnorm(cuts - a)
Pm <- cbind(Fc[, 1], Fc[, 2] - Fc[, 1], Fc[, 3] - Fc[, 2], 1 - Fc[, 3])
out("two.class", max.col(Pm, ties.method = "first") - 1)
out("two.maxprob", apply(Pm, 1, max))
out("two.prob", Pm[cbind(seq_len(n), y + 1)])

# Logistic link, four strata, three outcomes, with a variance function exp(g z):
# y* = -0.2 + x + e/exp(0.3 z), one threshold per stratum (0.6, 0.9, 1.2, 1.5).
set.seed(22)
n <- 800
x <- round(rnorm(n), 4)
z <- round(runif(n), 4)
st <- sample(1:4, n, replace = TRUE)
ys <- -0.2 + x + rlogis(n) * exp(0.3 * z)
cut <- c(0.6, 0.9, 1.2, 1.5)[st]
y <- ifelse(ys <= 0, 0, ifelse(ys <= cut, 1, 2))
out("data.four.y", y); out("data.four.x", x); out("data.four.z", z); out("data.four.s", st)
ll_i <- function(p) {
  a <- p[1] + p[2] * x
  sg <- exp(p[3] * z)
  mu <- p[3 + st]
  up <- ifelse(y == 0, 0, ifelse(y == 1, mu, Inf))
  lo <- ifelse(y == 0, -Inf, ifelse(y == 1, 0, mu))
  log(plogis((up - a) / sg) - plogis((lo - a) / sg))
}
r <- polish(ll_i, c(0, 1, 0, 1, 1, 1, 1))
out("four.b", r$b); out("four.logl", r$logl); out("four.grad", r$grad); out("four.varb", r$bhhh)
out("four.counts", as.vector(table(st)))
