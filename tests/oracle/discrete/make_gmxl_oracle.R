# Reference values for the generalized mixed logit of the choice model, written from the model's
# definition. Random parameter k of person i and draw r:
#   beta_k = sigma_ir b_k + g_ir s_k v_irk,  g_ir = gamma + (1 - gamma) sigma_ir,
#   sigma_ir = exp(tau w_ir - c(tau)) exp(d h_i) exp(sum_k c_k clip(v_irk, -2, 2)),
# c(tau) = tau^2 / 2, or with centring ln mean_r exp(tau w_r) over the centring draws w_r (then
# every person takes w_r); nonrandom betas and parameters left unscaled (;RPASC) keep b_k (+
# s_k v_k). Draws: the radical inverse of (i - 1) R + r + 10 in the k-th base of the engine's
# table (2, 3 for the random parameters; the scale the next base, 5; the willingness-to-pay
# draw the one after, 7), turned normal by qnorm; the centring draws are radical(r + 10, 5). In
# the willingness-to-pay space form sigma' = (a + b wd) sigma multiplies both parts (gamma 0)
# and the marked parameter is a scaled mean. Parameters: b (random first), s, [d], log tau,
# gamma, [a, b], [c]. The simulated likelihood of a person is (1/R) sum_r prod_t P_rt.
# Data: rplo_panel.csv (made by make_rplo_oracle.R), 400 persons x 6 situations x 3 alternatives,
# for the values at fixed parameters; gmxl_panel.csv (made here) for the fits.
# Run from this folder: Rscript make_gmxl_oracle.R (writes gmxl_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
source("halton_points.R")
J <- 3; R <- 100
draws <- function(base) sapply(1:R, function(r) qnorm(radical((1:nunit - 1) * R + r + 10, base)))
centre <- qnorm(radical(1:R + 10, 5))
# The data set in use (globals of the simulator), Tn situations a person.
use_data <- function(file, Tn) {
  d <<- read.csv(file)
  nsit <<- nrow(d) / J
  unit <<- d$id[seq(1, nrow(d), by = J)]
  row_unit <<- rep(unit, each = J)
  nunit <<- max(unit)
  hv <<- d$h[seq(1, nrow(d), by = J * Tn)]
  V1 <<- draws(2); V2 <<- draws(3); W <<- draws(5); WD <<- draws(7)
  Y <<- matrix(d$choice, nrow = J)
}
# A panel with strong scale heterogeneity for the fits: 500 persons x 8 situations x 3
# alternatives from the model with b = (-1, 0.8, 0.5), s = (0.8, 0.6), tau = 1, gamma = 0.3 and
# pseudo-random draws (written once: gmxl_panel.csv).
if (!file.exists("gmxl_panel.csv")) {
  set.seed(20261215)
  N <- 500; Tn <- 8
  g <- expand.grid(alt = 1:J, period = 1:Tn, id = 1:N)[, c("id", "period", "alt")]
  n <- nrow(g)
  g$x1 <- round(runif(n, 0, 2), 3); g$x3 <- round(runif(n, -1, 1), 3)
  g$x5 <- round(runif(n, 0, 1), 3); g$h <- rep(round(runif(N, 0, 1), 3), each = J * Tn)
  sigma <- exp(rnorm(N) - 0.5); gam <- 0.3; g$choice <- 0
  b1 <- sigma * -1 + (gam + (1 - gam) * sigma) * 0.8 * rnorm(N)
  b3 <- sigma * 0.8 + (gam + (1 - gam) * sigma) * 0.6 * rnorm(N)
  V <- g$x1 * b1[g$id] + g$x3 * b3[g$id] + g$x5 * 0.5 - log(-log(runif(n)))
  best <- tapply(V, rep(1:(n / J), each = J), which.max)
  g$choice[(0:(n / J - 1)) * J + best] <- 1
  write.csv(g, "gmxl_panel.csv", row.names = FALSE)
}
use_data("rplo_panel.csv", 6)

# m: list(X = the attribute matrix (random columns first), nr, het, cen, scv, unscaled, wtp)
unit_logl <- function(theta, m) {
  X <- m$X; K <- ncol(X); nr <- m$nr
  b <- theta[1:K]; s <- theta[K + 1:nr]; at <- K + nr
  dh <- 0
  if (m$het) { dh <- theta[at + 1]; at <- at + 1 }
  tau <- exp(theta[at + 1]); gamma <- theta[at + 2]; at <- at + 2
  a <- 1; bw <- 0
  if (!is.null(m$wtp)) { a <- theta[at + 1]; bw <- theta[at + 2]; at <- at + 2 }
  cs <- if (m$scv) theta[at + 1:nr] else rep(0, nr)
  cc <- if (m$cen) log(mean(exp(tau * centre))) else tau^2 / 2
  # Every draw at once: nunit x R matrices of the draws, the scale and the coefficients.
  wm <- if (m$cen) matrix(centre, nunit, R, byrow = TRUE) else W
  lsig <- tau * wm - cc + dh * hv + cs[1] * pmin(pmax(V1, -2), 2) +
    cs[2] * pmin(pmax(V2, -2), 2)
  sigma <- exp(lsig)
  sp <- if (is.null(m$wtp)) sigma else (a + bw * WD) * sigma
  g <- gamma + (1 - gamma) * sp
  vs <- list(V1, V2)
  V <- 0
  for (k in 1:K) {
    if (k > nr) { V <- V + X[, k] * b[k]; next }
    mS <- if (m$unscaled[k]) 1 else sp
    mG <- if (m$unscaled[k]) 1 else g
    rand <- if (identical(m$wtp, k)) 0 else s[k] * vs[[k]]
    V <- V + X[, k] * (mS * b[k] + mG * rand)[row_unit, , drop = FALSE]
  }
  Va <- array(V, c(J, nsit, R))
  lse <- log(colSums(exp(Va)))
  lp <- colSums(Va * as.vector(Y)) - lse
  Lsum <- rowSums(exp(rowsum(lp, unit)))
  log(Lsum / R)
}
out <- file("gmxl_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
X3 <- as.matrix(d[, c("x1", "x3", "x5")])
base <- list(X = X3, nr = 2, het = FALSE, cen = FALSE, scv = FALSE, unscaled = c(FALSE, FALSE))
# At fixed parameters: gamma free; with ;CEN; with the scale's heteroscedasticity in h and
# ;SCV; the willingness-to-pay space (x1 marked, its spread held at 0, a and b at 1 and 0), and
# centred (;CEN) with a and b away from 1 and 0 so that the draw wd enters; a
# random constant of a left unscaled by ;RPASC=one (betas: a's constant, x1, x3, b's constant).
cases <- list(
  G = list(m = base, th = c(-0.8, 0.5, 0.4, 0.6, 0.3, log(0.5), 0.3)),
  C = list(m = modifyList(base, list(cen = TRUE)), th = c(-0.8, 0.5, 0.4, 0.6, 0.3, log(0.5), 0.3)),
  H = list(m = modifyList(base, list(het = TRUE, scv = TRUE)),
           th = c(-0.8, 0.5, 0.4, 0.6, 0.3, 0.2, log(0.5), 0.3, 0.1, -0.2)),
  P = list(m = modifyList(base, list(wtp = 1L)), th = c(-0.8, 0.5, 0.4, 0, 0.3, log(0.5), 0, 1, 0)),
  Q = list(m = modifyList(base, list(wtp = 1L, cen = TRUE)),
           th = c(-0.8, 0.5, 0.4, 0, 0.3, log(0.5), 0, 1.2, 0.3)),
  A = list(m = modifyList(base, list(X = cbind(d$alt == 1, d$x1, d$x3, d$alt == 2),
                                     unscaled = c(TRUE, FALSE))),
           th = c(0.3, -0.8, -0.2, 0.5, 0.5, 0.6, log(0.5), 0.3)))
for (key in names(cases)) {
  cs <- cases[[key]]
  total <- function(th) sum(unit_logl(th, cs$m))
  put(paste0(key, ".theta"), cs$th)
  put(paste0(key, ".logl"), total(cs$th))
  put(paste0(key, ".grad"), grad(total, cs$th, method.args = list(d = 0.01, r = 6)))
}
# Estimation: gamma free; gamma held at 0 with ;CEN (the free parameters only).
fits <- list(
  G = list(m = base, free = 1:7, th = c(-0.8, 0.6, 0.4, 0.6, 0.4, log(0.8), 0.3)),
  Z = list(m = modifyList(base, list(cen = TRUE)), free = 1:6,
           th = c(-0.8, 0.6, 0.4, 0.6, 0.4, log(0.8), 0)))
use_data("gmxl_panel.csv", 8)
X3 <- as.matrix(d[, c("x1", "x3", "x5")])
base$X <- X3
fits$G$m$X <- X3; fits$Z$m$X <- X3
for (key in names(fits)) {
  f <- fits[[key]]
  full <- function(x) { th <- f$th; th[f$free] <- x; th }
  total <- function(x) sum(unit_logl(full(x), f$m))
  fit <- optim(f$th[f$free], function(x) -total(x),
               function(x) -grad(total, x, method.args = list(r = 2)),
               method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
  put(paste0(key, ".estimates"), fit$par)
  put(paste0(key, ".logl.max"), -fit$value)
  H <- hessian(total, fit$par)
  put(paste0(key, ".se"), sqrt(diag(solve(-H))))
  th <- full(fit$par)
  tau <- exp(th[6])
  cc <- if (f$m$cen) log(mean(exp(tau * centre))) else tau^2 / 2
  sig <- if (f$m$cen) exp(tau * matrix(centre, nunit, R, byrow = TRUE) - cc) else
    exp(tau * W - cc)
  put(paste0(key, ".sigma.mean"), mean(sig))
  put(paste0(key, ".sigma.sd"), sqrt(abs(mean(sig^2) - mean(sig)^2)))
}
close(out)
