# Reference values for counts of any size (tests/engine/count/count_large_counts_test.cpp):
#  - pigbig.*: ln P(y) of the Poisson-inverse Gaussian model (lambda nu Poisson, nu inverse
#    Gaussian with mean 1 and variance tau / lambda) for counts from 150 to 1e9, by integrate()
#    of the Poisson log density over the mixing density around its mode, on the log scale;
#  - pabig.*: ln P(y) of the Polya-Aeppli model (a Poisson(lambda) number of clusters of
#    geometric sizes, P(size = s) = (1 - rho) rho^(s-1)) for counts from 150 to 1e9, the sum over
#    the number of clusters k of dpois(k, lambda) dbinom(k - 1, y - 1, 1 - rho) (1 - rho) taken
#    over every k whose term is above e^-60 of the largest, with E[k | y], from which
#    d ln P / d ln lambda = E[k] - lambda and d ln P / d logit(rho) = (1 - rho) y - E[k];
#  - nbhuge.*: MASS::glm.nb on negbin_huge.csv (written here), whose counts reach about 2e9,
#    with the outer-product standard errors and the log likelihood from dnbinom at the
#    estimates.
# Run from this folder: Rscript make_count_large_counts_oracle.R
suppressMessages(library(MASS))
out <- file("count_large_counts_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.15g", v), collapse = " ")), out)
writeLines(sprintf("# R %s, MASS %s", getRversion(), packageVersion("MASS")), out)

# ---- Poisson-inverse Gaussian: ln of the integral over u = ln nu.
pig_logp <- function(y, lambda, tau) {
  phi <- tau / lambda
  g <- function(u) {
    v <- exp(u)
    dpois(y, lambda * v, log = TRUE) + 0.5 * log(1 / (2 * pi * phi * v^3)) -
      expm1(u)^2 / (2 * phi * v) + u
  }
  mode <- optimize(g, c(-30, 30), maximum = TRUE, tol = 1e-12)$maximum
  h <- 1e-6
  for (i in 1:30) {  # Newton steps on differences scaled to the peak's width
    d1 <- (g(mode + h) - g(mode - h)) / (2 * h)
    d2 <- (g(mode + h) - 2 * g(mode) + g(mode - h)) / h^2
    stopifnot(is.finite(d2), d2 < 0)
    step <- d1 / d2
    mode <- mode - step
    h <- 0.01 / sqrt(-d2)
    if (abs(step) < 1e-6 * h) break
  }
  top <- g(mode)
  sd <- 1 / sqrt(-d2)
  f <- function(z) exp(g(mode + sd * z) - top)
  # Where ln P is far in a tail, g is large and its rounding stops integrate() short of 1e-12:
  # there the tolerance is relaxed step by step.
  for (tol in c(1e-12, 1e-11, 1e-10, 1e-9)) {
    v <- tryCatch(integrate(f, -40, 40, rel.tol = tol, abs.tol = 0, subdivisions = 5000L)$value,
                  error = function(e) NA)
    if (!is.na(v)) break
  }
  # Failing that (far in a tail, as the optimiser below may go), the trapezoid rule with step
  # 0.02 in z, exact for so smooth a peak to far below these tolerances.
  if (is.na(v)) v <- 0.02 * sum(f(seq(-40, 40, by = 0.02)))
  top + log(sd * v)
}
pig_cases <- rbind(c(150, 140, 0.8), c(200, 150, 0.8), c(201, 150, 0.8), c(201, 3, 0.5),
                   c(500, 480, 0.05), c(1000, 10, 3), c(12345, 11000, 1.5),
                   c(1e6, 1e6, 0.01), c(1e6, 1.2e6, 1), c(1e9, 1e9, 0.5),
                   c(1e9, 9.9e8, 0.002), c(1e9, 1.0002e9, 5))
put("pigbig.cases", t(pig_cases))
put("pigbig.logp", apply(pig_cases, 1, function(r) pig_logp(r[1], r[2], r[3])))

# ---- Polya-Aeppli: the sum over the number of clusters, over the window of its large terms.
pa_terms <- function(y, lambda, rho) {
  term <- function(k) dpois(k, lambda, log = TRUE) + dbinom(k - 1, y - 1, 1 - rho, log = TRUE)
  # The terms are log-concave in k: the largest on a grid of at most 1e5 whole numbers, then
  # the whole numbers around it out to where the terms fall below e^-60 of the largest.
  grid <- unique(round(seq(1, y, length.out = min(y, 1e5))))
  k0 <- grid[which.max(term(grid))]
  gap <- ceiling(2 * y / 1e5) + 2
  near <- seq(max(1, k0 - gap), min(y, k0 + gap))
  k0 <- near[which.max(term(near))]
  top <- term(k0)
  step <- 1
  while (k0 - step >= 1 && term(k0 - step) - top > -60) step <- step * 2
  lo <- max(1, k0 - step)
  step <- 1
  while (k0 + step <= y && term(k0 + step) - top > -60) step <- step * 2
  hi <- min(y, k0 + step)
  k <- seq(lo, hi)
  w <- exp(term(k) - top)
  ek <- sum(k * w) / sum(w)
  c(log1p(-rho) + top + log(sum(w)), ek - lambda, (1 - rho) * y - ek)
}
pa_cases <- rbind(c(150, 30, 0.7), c(200, 30, 0.7), c(201, 30, 0.7), c(250, 30, 0.7),
                  c(1000, 900, 0.1), c(300, 1e-3, 0.2), c(300, 800, 0.99), c(5000, 2000, 0.5),
                  c(1e5, 10, 0.9), c(1e6, 3e5, 0.7), c(1e6, 1e7, 0.9), c(1e9, 3e8, 0.7),
                  c(1e9, 9.9e8, 0.01))
put("pabig.cases", t(pa_cases))
pa <- t(apply(pa_cases, 1, function(r) pa_terms(r[1], r[2], r[3])))
put("pabig.logp", pa[, 1])
put("pabig.didx", pa[, 2])
put("pabig.da", pa[, 3])

# ---- NB2 on counts reaching about 1e9.
set.seed(71)
n <- 200
d <- data.frame(x = round(runif(n, 0, 2), 3))
d$y <- rnbinom(n, size = 3, mu = exp(14 + 3.5 * d$x))
write.csv(d, "negbin_huge.csv", quote = FALSE)  # row names first
m <- glm.nb(y ~ x, data = d, control = glm.control(epsilon = 1e-13, maxit = 200))
put("nbhuge.b", c(coef(m), 1 / m$theta))
# Standard errors from the inverse outer product of the observations' scores in (b, theta),
# carried to alpha by the delta method.
X <- model.matrix(m); th <- m$theta; mu <- fitted(m); y <- d$y
Sb <- X * ((y - mu) * th / (mu + th))
St <- digamma(y + th) - digamma(th) + log(th / (th + mu)) + (mu - y) / (mu + th)
J <- diag(3); J[3, 3] <- -1 / th^2
put("nbhuge.se", sqrt(diag(J %*% solve(crossprod(cbind(Sb, St))) %*% t(J))))
put("nbhuge.logl", sum(dnbinom(d$y, size = m$theta, mu = fitted(m), log = TRUE)))
put("nbhuge.max", max(d$y))

# ---- The Poisson-inverse Gaussian fitted to its own draws with counts reaching about 1e9
# (pig_huge.csv, written here): optim of the likelihood built from pig_logp above, polished by
# Newton steps on numerical derivatives.
set.seed(43)
rinvgauss1 <- function(n, shape) {  # mean 1 (Michael, Schucany and Haas)
  v <- rnorm(n)^2
  x <- 1 + v / (2 * shape) - sqrt(4 * shape * v + v^2) / (2 * shape)
  ifelse(runif(n) <= 1 / (1 + x), x, 1 / x)
}
n <- 120
p <- data.frame(x = round(runif(n, 0, 2), 3))
lam <- exp(14 + 3.5 * p$x)
p$y <- rpois(n, lam * rinvgauss1(n, lam / 40))
write.csv(p, "pig_huge.csv", quote = FALSE)
pig_ll <- function(th) {
  l <- exp(th[1] + th[2] * p$x)
  sum(mapply(pig_logp, p$y, l, exp(th[3])))
}
# The line search may try parameters where the mode search fails: those count as infeasible.
objective <- function(th) {
  v <- tryCatch(-pig_ll(th), error = function(e) Inf)
  if (is.finite(v)) v else 1e300
}
fit <- optim(c(14, 3.5, log(40)), objective, method = "BFGS",
             control = list(reltol = 1e-14, maxit = 500))
th <- fit$par
for (i in 1:3) th <- th - solve(optimHess(th, function(t) -pig_ll(t)),
                                numDeriv_grad <- sapply(1:3, function(k) {
                                  h <- 1e-5; e <- replace(numeric(3), k, h)
                                  (pig_ll(th - e) - pig_ll(th + e)) / (2 * h)
                                }))
put("pighuge.b", c(th[1:2], exp(th[3])))
put("pighuge.logl", pig_ll(th))
put("pighuge.max", max(p$y))
close(out)
