# Reference values for the random regret mixed logit of the choice model (RPRR), written from
# the model's definition: the regret of alternative j in a situation is
# R_j = sum over the other alternatives i and the coefficients k of ln(1 + exp(b_k (x_ik - x_jk))),
# P_j = exp(-R_j) / sum_i exp(-R_i); draw r of person i in dimension k is the radical inverse of
# (i - 1) R + r + 10 in base 2, 3, ... (qnorm for a normal, 2u - 1 for a uniform); the simulated
# likelihood of a person is (1/R) sum_r prod_t P_rt.
# Also the cross-section (every situation its own person) and ;Wtp=x5/x1 at fixed parameters.
# Model: Rhs=x1,x3,x5; Fcn=x1(n),x3(u): b1 + s1 z, b3 + s3 (2u - 1), b5 fixed; parameters
# b1, b3, b5, s1, s3. Data: rplo_panel.csv (make_rplo_oracle.R), 400 persons x 6 situations.
# Run from this folder: Rscript make_rprr_oracle.R (writes rprr_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) {
    h <- h + (rest %% base) * f
    rest <- rest %/% base; f <- f / base
  }
  h
}
softplus <- function(t) ifelse(t > 0, t + log1p(exp(-t)), log1p(exp(t)))
d <- read.csv("rplo_panel.csv")
J <- 3; R <- 100
X <- as.matrix(d[, c("x1", "x3", "x5")])
nsit <- nrow(d) / J
unit <- d$id[seq(1, nrow(d), by = J)]
nunit <- max(unit)
Y <- matrix(d$choice, nrow = J)
idx <- function(r) (1:nunit - 1) * R + r + 10
Z1 <- sapply(1:R, function(r) qnorm(radical(idx(r), 2)))
U3 <- sapply(1:R, function(r) 2 * radical(idx(r), 3) - 1)
# ln P of the chosen alternative of every situation, coefficients B (situations x 3).
situation_lp <- function(B) {
  reg <- matrix(0, J, nsit)
  for (k in 1:3) {
    xk <- matrix(X[, k], nrow = J)
    for (j in 1:J) for (i in 1:J) if (i != j)
      reg[j, ] <- reg[j, ] + softplus(B[, k] * (xk[i, ] - xk[j, ]))
  }
  V <- -reg
  top <- apply(V, 2, max)
  colSums(V * Y) - top - log(colSums(exp(sweep(V, 2, top))))
}
sit_unit <- unit
unit_logl <- function(theta) {
  Lsum <- numeric(nunit)
  for (r in 1:R) {
    b1 <- theta[1] + theta[4] * Z1[, r]
    b3 <- theta[2] + theta[5] * U3[, r]
    B <- cbind(b1[sit_unit], b3[sit_unit], theta[3])
    lp <- situation_lp(B)
    Lsum <- Lsum + exp(as.vector(tapply(lp, sit_unit, sum)))
  }
  log(Lsum / R)
}
total <- function(theta) sum(unit_logl(theta))
out <- file("rprr_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
th <- c(-0.9, 0.4, 0.6, 0.5, 0.7)
put("G.theta", th)
put("G.logl", total(th))
put("G.grad", grad(total, th, method.args = list(d = 0.01, r = 6)))
fit <- optim(c(-0.8, 0.3, 0.5, 0.4, 0.5), function(t) -total(t), function(t) -grad(total, t),
             method = "BFGS", control = list(reltol = 1e-14, maxit = 500))
put("G.estimates", fit$par)
put("G.logl.max", -fit$value)
H <- hessian(total, fit$par)
put("G.se", sqrt(diag(solve(-H))))

# ------------------------------------------------------------------ cross-section and WTP
# Every situation its own person (no ;Pds): draws of situation s from index (s - 1) R + r + 10.
xs_logl <- function(theta) {
  ns <- nsit
  idx_s <- function(r) (1:ns - 1) * R + r + 10
  Lsum <- numeric(ns)
  for (r in 1:R) {
    b1 <- theta[1] + theta[4] * qnorm(radical(idx_s(r), 2))
    b3 <- theta[2] + theta[5] * (2 * radical(idx_s(r), 3) - 1)
    Lsum <- Lsum + exp(situation_lp(cbind(b1, b3, theta[3])))
  }
  sum(log(Lsum / R))
}
put("X.logl", xs_logl(th))
put("X.grad", grad(xs_logl, th, method.args = list(d = 0.01, r = 6)))
# ;Wtp=x5/x1 at th on the panel: per draw W = -(b5/b1) times the mean over the person's
# situations of f5/f1 at the chosen alternative, f_k = sum over the others j of
# logistic(b_k (x_jk - x_ck)); WTP_I = |sum_r L_r W_r / sum_r L_r|, SDWTP_I its deviation.
chosen_factor <- function(B, k) {
  xk <- matrix(X[, k], nrow = J)
  xc <- colSums(xk * Y)
  f <- numeric(nsit)
  for (j in 1:J) f <- f + (1 - Y[j, ]) * plogis(B[, k] * (xk[j, ] - xc))
  f
}
L <- W1 <- W2 <- numeric(nunit)
for (r in 1:R) {
  b1 <- th[1] + th[4] * Z1[, r]
  b3 <- th[2] + th[5] * U3[, r]
  B <- cbind(b1[sit_unit], b3[sit_unit], th[3])
  Lr <- exp(as.vector(tapply(situation_lp(B), sit_unit, sum)))
  Fr <- as.vector(tapply(chosen_factor(B, 3) / chosen_factor(B, 1), sit_unit, mean))
  Wr <- -Fr * th[3] / b1
  L <- L + Lr; W1 <- W1 + Lr * Wr; W2 <- W2 + Lr * Wr^2
}
put("W.wtp", abs(W1 / L)[1:5])
put("W.sdwtp", sqrt(abs(W2 / L - (W1 / L)^2))[1:5])
close(out)
