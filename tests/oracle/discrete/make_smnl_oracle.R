# Reference values for the scaled multinomial logit of the choice model: every coefficient of
# individual i times sigma_ir = exp(tau w_ir - tau^2 / 2), w_ir = qnorm of the radical inverse of
# (i - 1) R + r + 10 in base 5; the simulated likelihood of a person is (1/R) sum_r prod_t P_rt.
# The parameters are the coefficients and log tau; with ;HFN=h (section H) sigma_ir is further
# multiplied by exp(d h_i), d after log tau; with ;RPL=z (section M) every coefficient is
# sigma_ir (b_k + d_k z_i). Data: rplo_panel.csv (made by
# make_rplo_oracle.R), 400 persons x 6 situations x 3 alternatives.
# Run from this folder: Rscript make_smnl_oracle.R (writes smnl_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
source("halton_points.R")
d <- read.csv("rplo_panel.csv")
J <- 3; Tn <- 6; R <- 100
X <- as.matrix(d[, c("x1", "x3", "x5")])
nsit <- nrow(d) / J
unit <- d$id[seq(1, nrow(d), by = J)]
row_sit <- rep(1:nsit, each = J)
nunit <- max(unit)
W <- sapply(1:R, function(r) qnorm(radical((1:nunit - 1) * R + r + 10, 5)))
hv <- d$h[seq(1, nrow(d), by = J * Tn)]
# ln L of each person; tau_held: theta's last entry is tau itself; het: d follows log tau.
unit_logl <- function(theta, tau_held = FALSE, het = FALSE) {
  K <- ncol(X); b <- theta[1:K]
  tau <- if (tau_held) theta[K + 1] else exp(theta[K + 1])
  hs <- if (het) exp(theta[K + 2] * hv) else 1
  Lsum <- numeric(nunit)
  for (r in 1:R) {
    sigma <- exp(tau * W[, r] - tau^2 / 2) * hs
    V <- rowSums(X * outer(sigma[unit[row_sit]], b))
    Vm <- matrix(V, nrow = J); Y <- matrix(d$choice, nrow = J)
    lp <- colSums(Vm * Y) - log(colSums(exp(Vm)))
    Lsum <- Lsum + exp(as.vector(tapply(lp, unit, sum)))
  }
  log(Lsum / R)
}
total <- function(theta) sum(unit_logl(theta))
out <- file("smnl_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
thS <- c(-0.8, 0.4, 0.5, log(0.6))
put("S.theta", thS)
put("S.logl", total(thS))
put("S.grad", grad(total, thS, method.args = list(d = 0.01, r = 6)))
fit <- optim(c(-0.7, 0.5, 0.5, log(0.5)), function(th) -total(th),
             function(th) -grad(total, th), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 500))
put("S.estimates", fit$par)
put("S.logl.max", -fit$value)
H <- hessian(total, fit$par)
put("S.se.log", sqrt(diag(solve(-H))))
tau <- exp(fit$par[4])
put("S.tau", tau)
put("S.tau.se", tau * sqrt(diag(solve(-H)))[4])
sig <- exp(tau * W - tau^2 / 2)
put("S.sigma.mean", mean(sig))
put("S.sigma.sd", sqrt(abs(mean(sig^2) - mean(sig)^2)))
# The scale's heterogeneity in h (;HFN=h).
totalH <- function(theta) sum(unit_logl(theta, het = TRUE))
thH <- c(-0.8, 0.4, 0.5, log(0.6), 0.4)
put("H.theta", thH)
put("H.logl", totalH(thH))
put("H.grad", grad(totalH, thH, method.args = list(d = 0.01, r = 6)))
fit <- optim(c(-0.7, 0.5, 0.5, log(0.5), 0), function(th) -totalH(th),
             function(th) -grad(totalH, th), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 500))
put("H.estimates", fit$par)
put("H.logl.max", -fit$value)
H <- hessian(totalH, fit$par)
put("H.se.log", sqrt(diag(solve(-H))))
tau <- exp(fit$par[4])
sig <- exp(tau * W - tau^2 / 2) * exp(fit$par[5] * hv)
put("H.sigma.mean", mean(sig))
put("H.sigma.sd", sqrt(abs(mean(sig^2) - mean(sig)^2)))
# Heterogeneity in the means (;RPL=z): beta_ik = sigma_ir (b_k + d_k z_i), the d after the
# coefficients (one a coefficient), then log tau.
zv <- d$z[seq(1, nrow(d), by = J * Tn)]
unit_loglM <- function(theta) {
  K <- ncol(X); b <- theta[1:K]; dz <- theta[K + 1:K]; tau <- exp(theta[2 * K + 1])
  Lsum <- numeric(nunit)
  for (r in 1:R) {
    sigma <- exp(tau * W[, r] - tau^2 / 2)
    B <- sigma * (matrix(b, nunit, K, byrow = TRUE) + outer(zv, dz))
    V <- rowSums(X * B[unit[row_sit], ])
    Vm <- matrix(V, nrow = J); Y <- matrix(d$choice, nrow = J)
    lp <- colSums(Vm * Y) - log(colSums(exp(Vm)))
    Lsum <- Lsum + exp(as.vector(tapply(lp, unit, sum)))
  }
  log(Lsum / R)
}
totalM <- function(theta) sum(unit_loglM(theta))
thM <- c(-0.8, 0.4, 0.5, 0.2, -0.1, 0.3, log(0.6))
put("M.theta", thM)
put("M.logl", totalM(thM))
put("M.grad", grad(totalM, thM, method.args = list(d = 0.01, r = 6)))
fit <- optim(c(-0.7, 0.5, 0.5, 0, 0, 0, log(0.5)), function(th) -totalM(th),
             function(th) -grad(totalM, th), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 500))
put("M.estimates", fit$par)
put("M.logl.max", -fit$value)
close(out)
