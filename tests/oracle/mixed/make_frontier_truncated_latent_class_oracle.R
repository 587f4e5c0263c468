# Reference values of the latent-class truncated-normal stochastic frontier
# (FRONTIER;Model=T;LCM;Pds=5), written to frontier_truncated_latent_class_reference.txt (read
# by tests/engine/mixed/random_parameters_frontier_test.cpp), on
# tests/scripts/frontier_truncated_panel.csv (made by make_frontier_truncated_panel_oracle.R),
# and the converged two-class fit on tests/scripts/frontier_panel.csv.
# A class's period in its two standard deviations with the mean of u: coefficients on the
# data's scale, tail (mu, sv, su), mu the mean of u over sigma lambda; with e = S (y - x'b),
# sigma = sqrt(sv^2 + su^2), theta = 1/sigma, lambda = su/sv,
# z3 = lambda mu + theta e, z2 = mu - lambda theta e, z1 = sqrt(1 + lambda^2) mu (each held
# above -7): ln f = ln theta + ln phi(z3) + ln Phi(z2) - ln Phi(z1), the density of v - S u
# with u ~ N+(mu sigma lambda, su^2) (checked by integrating it over y). The classes mix with
# the logit probabilities of one constant per class (class 2's at zero); the log likelihood is
# written at a fixed vector for a production and a cost frontier.
# Run from this folder: Rscript make_frontier_truncated_latent_class_oracle.R
out <- c(sprintf(paste("# made by tests/oracle/mixed/make_frontier_truncated_latent_class_oracle.R with %s",
                       "(numDeriv %s) on tests/scripts/frontier_truncated_panel.csv and frontier_panel.csv"),
                 R.version.string, packageVersion("numDeriv")))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

d <- read.csv("../../scripts/frontier_truncated_panel.csv")
N <- 100; T <- 5; id <- rep(1:N, each = T)
X <- cbind(1, d$x1, d$x2); y <- d$y

classlf <- function(q, yv, xb, S) {
  mu <- q[1]; sv <- q[2]; su <- q[3]
  sg <- sqrt(sv^2 + su^2); th <- 1 / sg; la <- su / sv
  e <- S * (yv - xb)
  z3 <- pmax(la * mu + th * e, -7); z2 <- pmax(mu - la * th * e, -7)
  z1 <- max(sqrt(1 + la^2) * mu, -7)
  log(th) + dnorm(z3, log = TRUE) + pnorm(z2, log.p = TRUE) - pnorm(z1, log.p = TRUE)
}
# The density of one period integrates to one (a positive and a negative mean of u).
for (q in list(c(0.4, 0.3, 0.5), c(-0.3, 0.25, 0.6))) {
  tot <- integrate(function(v) exp(classlf(q, v, 0, 1)), -Inf, Inf, rel.tol = 1e-12)$value
  stopifnot(abs(tot - 1) < 1e-8)
}
loglik <- function(p, S = 1) {
  l <- sapply(0:1, function(j) {
    q <- p[6 * j + 1:6]
    as.vector(tapply(classlf(q[4:6], y, as.vector(X %*% q[1:3]), S), id, sum))
  })
  pi1 <- plogis(p[13])
  m <- pmax(l[, 1], l[, 2])
  sum(m + log(pi1 * exp(l[, 1] - m) + (1 - pi1) * exp(l[, 2] - m)))
}
at <- c(1.2, 0.48, -0.31, 0.5, 0.28, 0.5, 1.0, 0.5, -0.25, 0.2, 0.3, 0.4, 0.3)
put("lcm.at", at)
put("lcm.logl.at", loglik(at))
put("lcm.cost.logl.at", loglik(at, S = -1))
# A class block whose mean of u is negative (mu = -0.4): the criterion takes it (only sigma(v)
# and sigma(u) must be positive).
at_negative <- replace(at, 4, -0.4)
put("lcm.negative.at", at_negative)
put("lcm.negative.logl.at", loglik(at_negative))

# ---- the converged two-class fit on tests/scripts/frontier_panel.csv (FRONTIER;Model=T, then
# FRONTIER;Model=T;LCM;PTS=2;Pds=5). The plain truncated frontier (beta, mu(u), lambda, sigma)
# by optim gives class 1's start (mu = mu(u)/(sigma lambda), sv = sigma/sqrt(1 + lambda^2),
# su = lambda sv); optim (BFGS) from it with the two classes' constants set apart, then Newton
# steps on numerical derivatives (numDeriv), finds the maximum. (Far from it the clips at -7
# let ln theta grow without the residuals' penalty as sigma goes to zero: a global search runs
# off there, so the reference is the local maximum that searches from near the plain fit
# reach.) The covariance is the inverse of the numerical Hessian, carried to
# (beta, mu(u) = mu sigma lambda, sigma, lambda, pi) by the delta method.
suppressPackageStartupMessages(library(numDeriv))
d <- read.csv("../../scripts/frontier_panel.csv")
id <- rep(1:100, each = 5)
X <- cbind(1, d$x1, d$x2); y <- d$y
plain <- function(q) {
  b <- q[1:3]; mu <- q[4]; la <- exp(q[5]); sg <- exp(q[6])
  sv <- sg / sqrt(1 + la^2); su <- la * sv
  -sum(classlf(c(mu / (sg * la), sv, su), y, as.vector(X %*% b), 1))
}
fp <- optim(c(coef(lm(y ~ d$x1 + d$x2)), 0.2, 0, log(0.6)), plain, method = "Nelder-Mead",
            control = list(reltol = 1e-14, maxit = 20000))
fp <- optim(fp$par, plain, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
la <- exp(fp$par[5]); sg <- exp(fp$par[6]); sv <- sg / sqrt(1 + la^2)
put("fit.plain.b", c(fp$par[1:4], la, sg))
put("fit.plain.logl", -fp$value)
start1 <- c(fp$par[1:3], fp$par[4] / (sg * la), sv, la * sv)
negll <- function(p) -loglik(p)
# The searches run in ln sv and ln su, the Newton steps in sv and su.
pos <- c(5, 6, 11, 12)
tr <- function(w) replace(w, pos, exp(w[pos]))
# Three starts with the constants apart (class 1's raised by 0.2, 0.4 or 0.6, class 2's
# lowered by half as much) end at the same maximum.
ends <- lapply(c(0.2, 0.4, 0.6), function(shift) {
  p <- c(start1, start1, 0); p[1] <- p[1] + shift; p[7] <- p[7] - shift / 2
  w <- replace(p, pos, log(p[pos]))
  optim(w, function(w) negll(tr(w)), method = "BFGS",
        control = list(reltol = 1e-15, maxit = 5000, parscale = rep(0.05, 13)))
})
values <- sapply(ends, function(f) f$value)
stopifnot(max(values) - min(values) < 1e-7)
p <- tr(ends[[1]]$par)
for (i in 1:8) p <- p - solve(hessian(negll, p), grad(negll, p))
stopifnot(max(abs(grad(negll, p))) < 1e-6)
V <- solve(hessian(negll, p))
rep_of <- function(p) {
  r <- c()
  for (j in 0:1) {
    q <- p[6 * j + 1:6]; sv <- q[5]; su <- q[6]; sg <- sqrt(sv^2 + su^2); la <- su / sv
    r <- c(r, q[1:3], q[4] * sg * la, sg, la)
  }
  c(r, plogis(p[13]), 1 - plogis(p[13]))
}
G <- jacobian(rep_of, p)
put("fit.b", rep_of(p))
put("fit.se", sqrt(diag(G %*% V %*% t(G))))
put("fit.logl", -negll(p))
writeLines(out, "frontier_truncated_latent_class_reference.txt")
