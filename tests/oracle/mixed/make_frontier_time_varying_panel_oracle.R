# Reference values of the time-varying stochastic frontier with a random constant
# (FRONTIER;Model=B;RPM;FCN=one(N);PTS=50;Halton;Pds=5 after a plain FRONTIER;Model=B run),
# written to frontier_time_varying_panel_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), on tests/scripts/frontier_panel.csv.
# Individual i's term at draw r is the plain model's group log-likelihood at the draw's
# coefficients (the constant m + s w(i,r)): with e_t = S (y_t - x_t'b), h_t = exp(eta (T - t)),
# A = sum h^2, B = sum h e, C = sum e^2, D = 1 + gamma (A - 1),
# s* = sqrt(D (1 - gamma) sigma^2 gamma), z* = -gamma B/s*,
# ln L = -1/2 [T (ln 2 pi + ln sigma^2) + (T - 1) ln(1 - gamma) + ln D + C/((1 - gamma) sigma^2)
#        - z*^2] + ln 2 + ln Phi(z*),
# averaged over the same Halton draws (index (i-1) R + r + 10 in base 2). Parameters
# (b_x1, b_x2, m, s, gamma, sigma^2, eta) on the data's scale; the start is the plain run's
# estimates with s = 0.1. optim (BFGS, numDeriv gradients); the covariance is the inverse of the
# sum of the outer products of the individuals' gradients, carried to (b, |s|, lambda, sigma,
# eta) by the delta method.
# Run from this folder: Rscript make_frontier_time_varying_panel_oracle.R
library(numDeriv)
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_time_varying_panel_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; R <- 50
X <- cbind(d$x1, d$x2, 1); y <- d$y
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))
tv <- function(E, g, s2, eta) {
  # E: T x (columns) of e_t; one term per column.
  h <- exp(eta * (T - 1:T))
  A <- sum(h^2); B <- colSums(h * E); C <- colSums(E^2)
  D <- 1 + g * (A - 1); ss <- sqrt(D * (1 - g) * s2 * g); z <- -g * B / ss
  -0.5 * (T * (log(2 * pi) + log(s2)) + (T - 1) * log(1 - g) + log(D) + C / ((1 - g) * s2) -
          z^2) + log(2) + pnorm(z, log.p = TRUE)
}
# The plain run (b = x1, x2, one; gamma, sigma^2, eta).
plain <- function(q) {
  E <- matrix(y - as.vector(X %*% q[1:3]), T)
  tv(E, q[4], q[5], q[6])
}
q0 <- c(0.51, -0.287, 0.956, 0.487, 0.399, -0.018)
o1 <- optim(q0, function(q) -sum(plain(q)), function(q) grad(function(p) -sum(plain(p)), q),
            method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
put("plain.logl", -o1$value)
indiv <- function(p, S = 1) {
  b <- p[1:2]; m <- p[3]; s <- p[4]; g <- p[5]; s2 <- p[6]; eta <- p[7]
  sapply(1:N, function(i) {
    rows <- (i - 1) * T + 1:T
    e0 <- y[rows] - as.vector(X[rows, 1:2] %*% b) - m
    E <- S * (matrix(e0, T, R) - matrix(s * W[i, ], T, R, byrow = TRUE))
    l <- tv(E, g, s2, eta); top <- max(l)
    top + log(mean(exp(l - top)))
  })
}
at <- c(0.5, -0.3, 0.8, 0.2, 0.4, 0.3, 0.02)
put("rpm.at", at)
put("rpm.logl.at", sum(indiv(at)))
put("rpm.cost.logl.at", sum(indiv(at, -1)))
start <- c(o1$par[1:3], 0.1, o1$par[4:6])
put("start.logl", sum(indiv(start)))
f <- function(p) -sum(indiv(p))
o <- optim(start, f, function(p) grad(f, p), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 5000))
if (o$convergence != 0) stop("did not converge")
p <- o$par
Sc <- jacobian(indiv, p)
V <- solve(crossprod(Sc))
rep <- function(p) c(p[1:3], abs(p[4]), sqrt(p[5] / (1 - p[5])), sqrt(p[6]), p[7])
G <- jacobian(rep, p)
put("rpm.b", rep(p))
put("rpm.se", sqrt(diag(G %*% V %*% t(G))))
put("rpm.logl", -o$value)
put("rpm.grad", max(abs(colSums(Sc))))
# The same with the lists (FRONTIER;Model=B;RPM=x1;FCN=x1(N);Rh2=x2;PTS=50;Halton;Pds=5 after
# the plain FRONTIER;Model=B;Hfu=x2;Rh2=x1): x1's coefficient random, h_t = exp(nu x2_t) and the
# mean of U(i) mu = omega'(x1, 1) at the last period, r = mu/sqrt(gamma sigma^2),
# z* = (mu (1 - gamma) - gamma B)/s*, ln L gains -r^2/2 - ln Phi(r) in place of ln 2.
# Parameters (b_one, b_x2, m_x1, s_x1, omega_x1, omega_one, gamma, sigma^2, nu).
Zt <- matrix(d$x2, T); Wm <- cbind(d$x1, 1)[seq(T, N * T, by = T), ]
tvl <- function(E, i, om, g, s2, nu) {
  h <- exp(nu * Zt[, i]); mu <- sum(Wm[i, ] * om)
  A <- sum(h^2); B <- colSums(h * E); C <- colSums(E^2)
  D <- 1 + g * (A - 1); ss <- sqrt(D * (1 - g) * s2 * g)
  r <- mu / sqrt(g * s2); z <- (mu * (1 - g) - g * B) / ss
  -0.5 * (T * (log(2 * pi) + log(s2)) + (T - 1) * log(1 - g) + log(D) + C / ((1 - g) * s2) +
          r^2 - z^2) - pnorm(r, log.p = TRUE) + pnorm(z, log.p = TRUE)
}
plainl <- function(q) sapply(1:N, function(i) {
  rows <- (i - 1) * T + 1:T
  tvl(matrix(y[rows] - as.vector(X[rows, ] %*% q[1:3]), T), i, q[4:5], q[6], q[7], q[8])
})
ql <- c(0.51272, -0.23158, 1.40088, 0.04015, 0.79319, 0.22975, 0.25413, 0.07059)
o2 <- optim(ql, function(q) -sum(plainl(q)), function(q) grad(function(p) -sum(plainl(p)), q),
            method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
put("lists.plain.logl", -o2$value)
indivl <- function(p, S = 1) {
  sapply(1:N, function(i) {
    rows <- (i - 1) * T + 1:T
    e0 <- y[rows] - p[1] - p[2] * X[rows, 2] - p[3] * X[rows, 1]
    E <- S * (matrix(e0, T, R) - outer(X[rows, 1], p[4] * W[i, ]))
    l <- tvl(E, i, p[5:6], p[7], p[8], p[9]); top <- max(l)
    top + log(mean(exp(l - top)))
  })
}
atl <- c(1.0, -0.3, 0.5, 0.1, 0.05, 0.2, 0.5, 0.3, 0.1)
put("lists.at", atl)
put("lists.logl.at", sum(indivl(atl)))
put("lists.cost.logl.at", sum(indivl(atl, -1)))
qp <- o2$par
startl <- c(qp[3], qp[2], qp[1], 0.1, qp[4:8])
put("lists.start.logl", sum(indivl(startl)))
fl <- function(p) -sum(indivl(p))
ol <- optim(startl, fl, function(p) grad(fl, p), method = "BFGS",
            control = list(reltol = 1e-15, maxit = 5000))
if (ol$convergence != 0) stop("lists: did not converge")
pl <- ol$par
Scl <- jacobian(indivl, pl)
Vl <- solve(crossprod(Scl))
repl <- function(p) c(p[1:3], abs(p[4]), p[5:6], sqrt(p[7] / (1 - p[7])), sqrt(p[8]), p[9])
Gl <- jacobian(repl, pl)
put("lists.b", repl(pl))
put("lists.se", sqrt(diag(Gl %*% Vl %*% t(Gl))))
put("lists.logl", -ol$value)
put("lists.grad", max(abs(colSums(Scl))))
writeLines(out, "frontier_time_varying_panel_reference.txt")
