# Reference values of the two-class time-varying stochastic frontier with its two lists
# (FRONTIER;Model=B;LCM;PTS=2;Pds=5;Rh2=x2;Rpm=x1 after the plain FRONTIER;Model=B;Hfu=x2;Rh2=x1
# run), written to frontier_time_varying_lists_latent_class_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), on tests/scripts/frontier_panel.csv.
# A class block is (beta (one, x1, x2), omega (x1, one), gamma, sigma^2, nu (x2)). For
# individual i (T periods): mu = omega'w with w the mean list at the last period,
# h_t = exp(nu z_t), e_t = S (y_t - x_t'b), A = sum h^2, B = sum h e, C = sum e^2,
# D = 1 + gamma (A - 1), s* = sqrt(D (1 - gamma) sigma^2 gamma), r = mu/sqrt(gamma sigma^2),
# z* = (mu (1 - gamma) - gamma B)/s*:
# ln L = -1/2 [T (ln 2 pi + ln sigma^2) + (T - 1) ln(1 - gamma) + ln D + C/((1 - gamma) sigma^2)
#        + r^2 - z*^2] - ln Phi(r) + ln Phi(z*)   (checked against integrating U(i) out).
# The plain run is the one-class model: optim finds it from rounded values; the two classes
# start there (class 2's coefficients times 0.98, the prior's logit at zero). The covariance is
# the inverse of the sum of the outer products of the individuals' gradients, carried to
# (beta, omega, lambda, sigma, nu, pi) by the delta method.
# Run from this folder: Rscript make_frontier_time_varying_lists_latent_class_oracle.R
library(numDeriv)
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_time_varying_lists_latent_class_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5
X <- cbind(1, d$x1, d$x2); y <- d$y
Zt <- matrix(d$x2, T)                       # the decay list, by period and individual
W <- cbind(d$x1, 1)[seq(T, N * T, by = T), ]  # the mean list at each individual's last period
KC <- 8

classlnl <- function(q, S = 1) {
  b <- q[1:3]; om <- q[4:5]; g <- q[6]; s2 <- q[7]; nu <- q[8]
  e <- matrix(S * (y - as.vector(X %*% b)), T)
  h <- exp(nu * Zt)
  mu <- as.vector(W %*% om)
  A <- colSums(h^2); B <- colSums(h * e); C <- colSums(e^2)
  D <- 1 + g * (A - 1); ss <- sqrt(D * (1 - g) * s2 * g)
  r <- mu / sqrt(g * s2); z <- (mu * (1 - g) - g * B) / ss
  -0.5 * (T * (log(2 * pi) + log(s2)) + (T - 1) * log(1 - g) + log(D) + C / ((1 - g) * s2) +
          r^2 - z^2) - pnorm(r, log.p = TRUE) + pnorm(z, log.p = TRUE)
}
# The closed form against integrating U out: e_t = v_t - h_t U, U normal(mu, su) truncated at 0.
local({
  q <- c(1, 0.5, -0.3, 0.05, 0.2, 0.6, 0.4, 0.3); g <- q[6]; s2 <- q[7]
  su <- sqrt(g * s2); sv <- sqrt((1 - g) * s2); h <- exp(q[8] * Zt[, 1])
  mu <- sum(W[1, ] * q[4:5])
  e <- y[1:5] - as.vector(X[1:5, ] %*% q[1:3])
  f <- function(u) sapply(u, function(v)
    prod(dnorm(e + h * v, sd = sv)) * dnorm(v, mu, su) / pnorm(mu / su))
  stopifnot(abs(log(integrate(f, 0, Inf, rel.tol = 1e-12)$value) - classlnl(q)[1]) < 1e-9)
})
indiv <- function(p, S = 1) {
  l1 <- classlnl(p[1:KC], S); l2 <- classlnl(p[KC + 1:KC], S); pi1 <- plogis(p[2 * KC + 1])
  m <- pmax(l1, l2)
  m + log(pi1 * exp(l1 - m) + (1 - pi1) * exp(l2 - m))
}
at <- c(1.0, 0.5, -0.3, 0.05, 0.2, 0.5, 0.3, 0.1, 0.8, 0.5, -0.3, 0.0, 0.1, 0.3, 0.3, -0.2, 0.2)
put("lcm.at", at)
put("lcm.logl.at", sum(indiv(at)))
put("lcm.cost.logl.at", sum(indiv(at, -1)))
# The plain run (one class).
f1 <- function(q) -sum(classlnl(q))
q0 <- c(1.4, 0.51, -0.23, 0.04, 0.79, 0.23, 0.254, 0.07)
o1 <- optim(q0, f1, function(q) grad(f1, q), method = "BFGS",
            control = list(reltol = 1e-15, maxit = 5000))
if (o1$convergence != 0) stop("plain: did not converge")
put("plain.b", o1$par)
put("plain.logl", -o1$value)
# The two classes' likelihood has several local maxima on these data; BFGS from the plain run
# stops at a lower one (-340.679) than the estimator's (-340.114). The reference is the maximum
# R reaches from the estimator's printed estimates (5 digits, on the estimation scale), so that
# the test checks the point, its log-likelihood and its standard errors independently.
est <- function(b, om, lambda, sigma, nu) c(b, om, lambda^2 / (1 + lambda^2), sigma^2, nu)
start <- c(est(c(1.08153, 0.52727, -0.05733), c(-0.04069, -0.01388), 0.05636, 0.38184, 2.13483),
           est(c(0.73125, 0.51687, -0.30554), c(0.31028, -0.16920), 0.74223, 0.54312, -0.24300),
           qlogis(0.15948))
f <- function(p) -sum(indiv(p))
o <- optim(start, f, function(p) grad(f, p), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000))
put("plain.start.lcm.logl", -f(c(o1$par, 0.98 * o1$par[1:3], o1$par[4:KC], 0)))
if (o$convergence != 0) stop("did not converge")
p <- o$par
Sc <- jacobian(indiv, p)
V <- solve(crossprod(Sc))
rep <- function(p) {
  r <- c()
  for (j in 0:1) {
    q <- p[KC * j + 1:KC]
    r <- c(r, q[1:5], sqrt(q[6] / (1 - q[6])), sqrt(q[7]), q[8])
  }
  c(r, plogis(p[2 * KC + 1]), 1 - plogis(p[2 * KC + 1]))
}
G <- jacobian(rep, p)
put("lcm.b", rep(p))
put("lcm.se", sqrt(diag(G %*% V %*% t(G))))
put("lcm.logl", -o$value)
put("lcm.grad", max(abs(colSums(Sc))))
writeLines(out, "frontier_time_varying_lists_latent_class_reference.txt")
