# Reference values for the Poisson-inverse Gaussian count model (tests/engine/count/count_pig_test.cpp):
# the probabilities from R's integrate() of the Poisson over the inverse Gaussian mixing density
# (mean 1, variance tau / lambda: the count's variance is lambda (1 + tau)), independent of the
# finite sum the engine uses; and the fit on
# bioChemists (art on fem, mar, kid5, phd, ment) by optim of the likelihood built from those
# same integrals' closed form, finished by Newton steps, with the covariance the inverse of the
# numerical Hessian (optimHess) and the kept probabilities of the first rows.
# Run from this folder: Rscript make_pig_oracle.R
bio <- read.csv("biochem.csv")[, -1]
out <- file("pig_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.15g", v), collapse = " ")), out)

# The mixing density of nu: inverse Gaussian with mean 1 and variance tau (shape 1 / tau).
dig <- function(v, tau) sqrt(1 / (2 * pi * tau * v^3)) * exp(-(v - 1)^2 / (2 * tau * v))
pig_integral <- function(y, lambda, tau) {
  integrate(function(v) dpois(y, lambda * v) * dig(v, tau / lambda), 0, Inf,
            rel.tol = 1e-13, abs.tol = 0, subdivisions = 2000L)$value
}
cases <- rbind(c(0, 1.5, 0.7), c(1, 1.5, 0.7), c(3, 0.4, 2.0), c(7, 5.0, 0.3), c(12, 8.0, 1.1),
               c(2, 0.05, 4.0), c(25, 20.0, 0.5))
put("prob.cases", t(cases))
put("prob.values", apply(cases, 1, function(r) pig_integral(r[1], r[2], r[3])))

# The closed form: P(0) = exp(-lambda (sqrt(S) - 1) / tau), S = 1 + 2 tau, P(1) = lambda P(0) /
# sqrt(S) and the three-term recursion of the probabilities; checked against the integrals above.
pig_logp <- function(y, lambda, tau) {
  m <- max(y)
  S <- 1 + 2 * tau
  P <- matrix(0, length(lambda), m + 1)
  P[, 1] <- exp(-lambda * (sqrt(S) - 1) / tau)
  if (m >= 1) P[, 2] <- lambda / sqrt(S) * P[, 1]
  if (m >= 2) for (j in 2:m) {
    P[, j + 1] <- 2 * tau / S * (1 - 3 / (2 * j)) * P[, j] +
      lambda^2 / S * P[, j - 1] / (j * (j - 1))
  }
  log(P[cbind(seq_along(y), y + 1)])
}
chk <- apply(cases, 1, function(r) exp(pig_logp(r[1], r[2], r[3])))
stopifnot(max(abs(chk / apply(cases, 1, function(r) pig_integral(r[1], r[2], r[3])) - 1)) < 1e-8)

fb <- art ~ fem + mar + kid5 + phd + ment
X <- model.matrix(fb, bio); y <- bio$art; k <- ncol(X)
ll_obs <- function(p) pig_logp(y, exp(drop(X %*% p[1:k])), p[k + 1])
nll <- function(p) if (p[k + 1] <= 0) 1e10 else -sum(ll_obs(p))
pstart <- glm(fb, family = poisson, data = bio)
p <- optim(c(coef(pstart), 0.5), nll, method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000))$par
numgrad <- function(p, f, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (f(p + e) - f(p - e)) / (2 * e[j])
  })
}
for (it in 1:10) {
  H <- optimHess(p, nll)
  step <- drop(solve(H, numgrad(p, nll)))
  if (nll(p - step) > nll(p)) break
  p <- p - step
}
V <- solve(optimHess(p, nll))
put("fit.b", p)
put("fit.se", sqrt(diag(V)))
put("fit.logl", -nll(p))
put("fit.grad", max(abs(numgrad(p, nll))))
put("fit.prob", exp(ll_obs(p))[c(1, 2, 100, 500, 915)])
put("fit.fit", exp(drop(X %*% p[1:k]))[c(1, 2, 100, 500, 915)])
close(out)
