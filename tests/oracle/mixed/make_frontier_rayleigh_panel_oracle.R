# Reference values of the normal-Rayleigh stochastic frontier with a random constant
# (FRONTIER;Model=R;RPM;FCN=one(N);PTS=50;Halton;Pds=5 after a plain FRONTIER;Model=R run),
# written to frontier_rayleigh_panel_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), on tests/scripts/frontier_panel.csv.
# The simulated likelihood is transcribed with the same Halton draws (index (i-1)*R + r + 10
# in base 2) in the estimation parameters (the coefficients on the data's scale, sv, su): a
# period's density at the signed residual e = S (y - a) is the normal-Rayleigh convolution
# f(e) = (s/(sv su^2)) (s phi(z) + a Phi(z)) exp(-e^2/(2 sigma^2)), sigma^2 = su^2 + sv^2,
# s = su sv/sigma, a = -su^2 e/sigma^2, z = a/s, checked against numerical integration over u.
# optim (BFGS, numDeriv gradients) finds the maximum; the covariance is the inverse of the sum
# of the outer products of the individuals' gradients (nothing is transformed).
# Run from this folder: Rscript make_frontier_rayleigh_panel_oracle.R
library(numDeriv)
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_rayleigh_panel_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; R <- 50; id <- rep(1:N, each = T)
y <- d$y; X <- cbind(d$x1, d$x2, 1)
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))

# ln(phi(z) + z Phi(z)) = ln of the integral of Phi below z; for z < -5, where the difference
# loses its digits, phi(z) m c with the continued fractions m = Phi(z)/phi(z) =
# 1/(x + 1/(x + 2/(x + ...))) and c = 1/(x + 2/(x + 3/(x + ...))), x = -z.
lnkernel <- function(z) {
  out <- log(dnorm(z) + z * pnorm(z))
  tail <- z < -5
  if (any(tail)) {
    x <- -z[tail]; t <- x
    for (k in 80:2) t <- x + k / t
    cc <- 1 / t; m <- 1 / (x + cc)
    out[tail] <- dnorm(z[tail], log = TRUE) + log(m * cc)
  }
  out
}
for (z in c(-6, -10, -20, -40)) {
  num <- integrate(function(u) exp(pnorm(z - u, log.p = TRUE) - pnorm(z, log.p = TRUE)), 0, Inf,
                   rel.tol = 1e-12)$value
  stopifnot(abs(lnkernel(z) - (log(num) + pnorm(z, log.p = TRUE))) < 1e-9)
}
lnf <- function(e, sv, su) {
  s2 <- su^2 + sv^2; s <- su * sv / sqrt(s2); z <- -su^2 * e / s2 / s
  2 * log(s) - log(sv) - 2 * log(su) + lnkernel(z) - e^2 / (2 * s2)
}
# The closed form against the convolution integral.
for (e in c(-1.2, -0.3, 0, 0.4, 1.5)) {
  num <- integrate(function(u) dnorm(e + u, sd = 0.3) * u / 0.5^2 * exp(-u^2 / (2 * 0.5^2)),
                   0, Inf, rel.tol = 1e-12)$value
  stopifnot(abs(exp(lnf(e, 0.3, 0.5)) / num - 1) < 1e-9)
}
# p = (b1, b2, m, s, sv, su); per individual ln L_i.
indiv <- function(p, S = 1) {
  b <- p[1:3]; s <- p[4]; sv <- p[5]; su <- p[6]
  sapply(1:N, function(i) {
    rows <- which(id == i)
    A <- matrix(as.vector(X[rows, ] %*% b), R, T, byrow = TRUE) + s * W[i, ]
    e <- S * (matrix(y[rows], R, T, byrow = TRUE) - A)
    log(mean(exp(rowSums(matrix(lnf(e, sv, su), R, T)))))
  })
}
at <- c(0.5, -0.3, 1.3, 0.3, 0.3, 0.5)
put("rpm.at", at)
put("rpm.logl.at", sum(indiv(at)))
# A cost frontier below the data (its residuals stay where the closed form keeps its digits).
cost_at <- c(0.5, -0.3, -0.8, 0.3, 0.3, 0.5)
put("rpm.cost.at", cost_at)
put("rpm.cost.logl.at", sum(indiv(cost_at, -1)))
# The plain run's estimates as the start: beta, SIGMAV, SIGMAU.
start <- c(0.516927, -0.299850, 1.27001, 0.1, 0.3876077, 0.5170018)
f <- function(p) -sum(indiv(p))
o <- optim(start, f, function(p) grad(f, p), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 5000))
if (o$convergence != 0) stop("did not converge")
p <- o$par
S <- jacobian(indiv, p)
V <- solve(crossprod(S))
b <- p; b[4] <- abs(b[4])
put("rpm.b", b)
put("rpm.se", sqrt(diag(V)))
put("rpm.logl", -o$value)
put("rpm.grad", max(abs(colSums(S))))
writeLines(out, "frontier_rayleigh_panel_reference.txt")
