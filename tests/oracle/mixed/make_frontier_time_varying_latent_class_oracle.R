# Reference values of the two-class time-varying stochastic frontier
# (FRONTIER;Model=B;LCM;PTS=2;Pds=5 after a plain FRONTIER;Model=B run), written to
# frontier_time_varying_latent_class_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), on tests/scripts/frontier_panel.csv.
# A class's term for individual i (T periods, u(i,t) = exp(-eta (t - T)) |U(i)|), in
# (beta, gamma, sigma^2, eta) with e_t = S (y_t - x_t'b), h_t = exp(eta (T - t)),
# A = sum h^2, B = sum h e, C = sum e^2, D = 1 + gamma (A - 1),
# s* = sqrt(D (1 - gamma) sigma^2 gamma), z* = -gamma B/s*:
# ln L = -1/2 [T (ln 2 pi + ln sigma^2) + (T - 1) ln(1 - gamma) + ln D + C/((1 - gamma) sigma^2)
#        - z*^2] + ln 2 + ln Phi(z*)   (checked against integrating U(i) out numerically).
# The classes mix with the logit probabilities of one constant per class (class 2's at zero).
# optim (BFGS, numDeriv gradients) finds the maximum from the plain run's estimates (class 2's
# coefficients times 0.98); the covariance is the inverse of the sum of the outer products of
# the individuals' gradients, carried to (beta, lambda, sigma, eta, pi) by the delta method.
# Run from this folder: Rscript make_frontier_time_varying_latent_class_oracle.R
library(numDeriv)
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_time_varying_latent_class_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; id <- rep(1:N, each = T)
X <- cbind(1, d$x1, d$x2); y <- d$y

classlnl <- function(q, S = 1) {
  b <- q[1:3]; g <- q[4]; s2 <- q[5]; eta <- q[6]
  e <- matrix(S * (y - as.vector(X %*% b)), T)
  h <- exp(eta * (T - 1:T))
  A <- sum(h^2); B <- colSums(h * e); C <- colSums(e^2)
  D <- 1 + g * (A - 1); ss <- sqrt(D * (1 - g) * s2 * g); z <- -g * B / ss
  -0.5 * (T * (log(2 * pi) + log(s2)) + (T - 1) * log(1 - g) + log(D) + C / ((1 - g) * s2) - z^2) +
    log(2) + pnorm(z, log.p = TRUE)
}
# The closed form against integrating U out: e_t = v_t - h_t U, U half normal.
local({
  q <- c(1, 0.5, -0.3, 0.6, 0.4, 0.05); g <- q[4]; s2 <- q[5]
  su <- sqrt(g * s2); sv <- sqrt((1 - g) * s2); h <- exp(q[6] * (T - 1:T))
  e <- y[1:5] - as.vector(X[1:5, ] %*% q[1:3])
  f <- function(u) sapply(u, function(v) prod(dnorm(e + h * v, sd = sv)) * 2 * dnorm(v, sd = su))
  stopifnot(abs(log(integrate(f, 0, Inf, rel.tol = 1e-12)$value) - classlnl(q)[1]) < 1e-9)
})
indiv <- function(p, S = 1) {
  l1 <- classlnl(p[1:6], S); l2 <- classlnl(p[7:12], S); pi1 <- plogis(p[13])
  m <- pmax(l1, l2)
  m + log(pi1 * exp(l1 - m) + (1 - pi1) * exp(l2 - m))
}
at <- c(1.0, 0.5, -0.3, 0.5, 0.4, 0.02, 0.8, 0.5, -0.3, 0.3, 0.3, -0.02, 0.2)
put("lcm.at", at)
put("lcm.logl.at", sum(indiv(at)))
put("lcm.cost.logl.at", sum(indiv(at, -1)))
# The plain run: beta, lambda, sigma, eta.
pl <- c(0.95616, 0.51084, -0.28675, 0.97400, 0.63150, -0.01785)
st <- c(pl[1:3], pl[4]^2 / (1 + pl[4]^2), pl[5]^2, pl[6])
start <- c(st, 0.98 * st[1:3], st[4:6], 0)
f <- function(p) -sum(indiv(p))
o <- optim(start, f, function(p) grad(f, p), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 5000))
if (o$convergence != 0) stop("did not converge")
p <- o$par
Sc <- jacobian(indiv, p)
V <- solve(crossprod(Sc))
rep <- function(p) {
  r <- c()
  for (j in 0:1) { q <- p[6 * j + 1:6]; r <- c(r, q[1:3], sqrt(q[4] / (1 - q[4])), sqrt(q[5]), q[6]) }
  c(r, plogis(p[13]), 1 - plogis(p[13]))
}
G <- jacobian(rep, p)
put("lcm.b", rep(p))
put("lcm.se", sqrt(diag(G %*% V %*% t(G))))
put("lcm.logl", -o$value)
put("lcm.grad", max(abs(colSums(Sc))))
writeLines(out, "frontier_time_varying_latent_class_reference.txt")
