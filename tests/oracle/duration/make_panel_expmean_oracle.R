# Reference values of the panel exponential-mean criteria (codes 18 and 41) and of LOGLINEAR's
# random-effects binomial and ;Rem refit. Writes the fixtures epil.csv, cbpp.csv and
# simexp.csv and panel_expmean_reference.txt next to this script.
#
#   Rscript tests/oracle/duration/make_panel_expmean_oracle.R
#
# Every likelihood is written here from its textbook form (dpois, dnbinom, dbinom, dgeom,
# dexp and Gauss-Hermite quadrature from statmod::gauss.quad with the engine's default 64
# points); gradients by numDeriv; fits by optim (BFGS, tight tolerances) polished by Newton
# steps on the numerical gradient, and cross-checked against glm (fixed-effects Poisson) and
# lme4::glmer (random-effects Poisson).
suppressPackageStartupMessages({
  library(MASS)
  library(lme4)
  library(statmod)
  library(numDeriv)
})
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- file.path(here, "panel_expmean_reference.txt")
lines <- sprintf("# made by tests/oracle/duration/make_panel_expmean_oracle.R with %s (MASS %s, lme4 %s, statmod %s, numDeriv %s)",
                 R.version.string, packageVersion("MASS"), packageVersion("lme4"),
                 packageVersion("statmod"), packageVersion("numDeriv"))
put <- function(key, v) lines <<- c(lines, paste(key, paste(formatC(v, digits = 12, format = "g"), collapse = " ")))

gh <- gauss.quad(64, "hermite")
node <- gh$nodes
cw <- gh$weights / sqrt(pi)

# ---- fixtures
ep <- epil
ep$v4 <- ep$V4
ep$v4trt <- ep$V4 * (ep$trt == "progabide")
ep$w <- 1 + (ep$subject %% 3)           # a weight per subject
ep$w[ep$period == 4] <- 1 + (ep$subject[ep$period == 4] %% 2)  # the last row differs
write.csv(ep[, c("subject", "period", "y", "v4", "v4trt", "base", "age", "w")],
          file.path(here, "epil.csv"), row.names = FALSE)

cb <- cbpp
cb$herd <- as.integer(cb$herd)
cb$ngrp <- ave(cb$size, cb$herd, FUN = length)
cb$period2 <- as.numeric(cb$period == "2")
cb$period3 <- as.numeric(cb$period == "3")
cb$period4 <- as.numeric(cb$period == "4")
write.csv(cb[, c("herd", "incidence", "size", "ngrp", "period2", "period3", "period4")],
          file.path(here, "cbpp.csv"), row.names = FALSE)

set.seed(108)
G <- 200; TT <- 5
sim <- data.frame(id = rep(1:G, each = TT), x = rnorm(G * TT))
u <- rnorm(G, sd = 0.6)[sim$id]
sim$y <- rexp(G * TT, rate = exp(0.5 + 0.8 * sim$x + u))
write.csv(sim, file.path(here, "simexp.csv"), row.names = FALSE)

# ---- the group likelihoods: each returns the vector of ln L_i at the full parameters
groups_of <- function(id) split(seq_along(id), factor(id, levels = unique(id)))

ll_A <- function(b, X, y, g) sapply(g, function(r) {
  lam <- exp(X[r, , drop = FALSE] %*% b); Y <- sum(y[r])
  if (Y == 0) return(NA)
  dmultinom(y[r], prob = lam / sum(lam), log = TRUE)
})
ll_B <- function(b, X, y, g) sapply(g, function(r) {
  lam <- as.vector(exp(X[r, , drop = FALSE] %*% b)); L <- sum(lam); Y <- sum(y[r])
  lgamma(L) + lgamma(Y + 1) - lgamma(Y + L) + sum(lgamma(y[r] + lam) - lgamma(lam) - lgamma(y[r] + 1))
})
ll_C <- function(b, X, y, g, theta) sapply(g, function(r) {
  # Poisson mixed over a gamma effect with mean 1 and shape theta, integrated numerically on
  # both sides of the integrand's mode, scaled by its value there.
  lam <- as.vector(exp(X[r, , drop = FALSE] %*% b))
  lf <- function(v) sapply(v, function(vv) sum(dpois(y[r], lam * vv, log = TRUE))) +
    dgamma(v, theta, theta, log = TRUE)
  m <- max((theta + sum(y[r]) - 1) / (theta + sum(lam)), 1e-8)
  c0 <- lf(m)
  f <- function(v) exp(lf(v) - c0)
  c0 + log(integrate(f, 0, m, rel.tol = 1e-12, subdivisions = 1000, stop.on.error = FALSE)$value +
           integrate(f, m, Inf, rel.tol = 1e-12, subdivisions = 1000, stop.on.error = FALSE)$value)
})
ll_F <- function(b, X, y, g, a, d) sapply(g, function(r) {
  lam <- as.vector(exp(X[r, , drop = FALSE] %*% b)); L <- sum(lam); Y <- sum(y[r])
  # negative binomial with p ~ beta(a, d): the beta-function form
  lbeta(a + L, d + Y) - lbeta(a, d) + sum(lgamma(y[r] + lam) - lgamma(lam) - lgamma(y[r] + 1))
})
quad <- function(r, dens) {
  lp <- sapply(node, function(z) sum(dens(z)))
  m <- max(lp); m + log(sum(cw * exp(lp - m)))
}
ll_D <- function(b, X, y, g, theta) sapply(g, function(r) {
  xb <- as.vector(X[r, , drop = FALSE] %*% b)
  quad(r, function(z) dpois(y[r], exp(xb + theta * z), log = TRUE))
})
ll_E <- function(b, X, y, g, rr, theta) sapply(g, function(r) {
  xb <- as.vector(X[r, , drop = FALSE] %*% b)
  quad(r, function(z) dnbinom(y[r], size = rr, mu = exp(xb + theta * z), log = TRUE))
})
ll_Dbin <- function(b, X, y, N, g, theta, gam = NULL, Zm = NULL) sapply(g, function(r) {
  xb <- as.vector(X[r, , drop = FALSE] %*% b)
  quad(r, function(z) {
    p <- plogis(xb + theta * z)
    if (is.null(gam)) return(dbinom(y[r], N[r], p, log = TRUE))
    pi <- plogis(as.vector(Zm[r, , drop = FALSE] %*% gam))
    log(pi * dbinom(y[r], N[r], p) + (1 - pi) * (y[r] == 0))
  })
})
ll_Rem <- function(b, X, y, g, theta, form) sapply(g, function(r) {
  xb <- pmin(pmax(as.vector(X[r, , drop = FALSE] %*% b), -50), 50)
  quad(r, function(z) {
    lam <- exp(xb + theta * z)
    if (form == "exp") dexp(y[r], lam, log = TRUE) else dgeom(y[r], 1 / (1 + lam), log = TRUE)
  })
})

# F = -sum w ln L over the groups (NA groups skipped) and its gradient.
crit <- function(f, w) function(p) { l <- f(p); -sum((w * l)[!is.na(l)]) }
polish <- function(fn, p, start_fn = fn, steps = 8) {
  o <- optim(p, start_fn, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  p <- o$par
  cat("optim", o$convergence, p, "\n")
  for (i in seq_len(steps)) {
    H <- hessian(fn, p); gr <- grad(fn, p)
    p <- p - solve(H, gr)
  }
  p
}
# BHHH covariance from the groups' scores (weighted), by the jacobian of the group vector.
bhhh <- function(f, p, w) {
  J <- jacobian(f, p)
  J <- J[!is.na(f(p)), , drop = FALSE]
  ww <- w[!is.na(f(p))]
  solve(t(J) %*% (ww * J))
}

ge <- groups_of(ep$subject)
X2 <- cbind(ep$v4, ep$v4trt)
X3 <- cbind(1, ep$v4, ep$v4trt)
y <- ep$y
wfirst <- ep$w[!duplicated(ep$subject)]
wlast <- ep$w[rev(!duplicated(rev(ep$subject)))]
one <- rep(1, length(ge))

# ---- values at given parameters, with and without weights (the first row's weight per group)
given <- list(
  A = list(p = c(-0.15, 0.05), f = function(p) ll_A(p, X2, y, ge)),
  B = list(p = c(-0.15, 0.05), f = function(p) ll_B(p, X2, y, ge)),
  C = list(p = c(1.5, -0.15, 0.05, 2.0), f = function(p) ll_C(p[1:3], X3, y, ge, p[4])),
  D = list(p = c(1.5, -0.15, 0.05, 0.8), f = function(p) ll_D(p[1:3], X3, y, ge, p[4])),
  E = list(p = c(1.5, -0.15, 0.05, 3.0, 0.7), f = function(p) ll_E(p[1:3], X3, y, ge, p[4], p[5])),
  F = list(p = c(1.5, -0.15, 0.05, 4.0, 3.0), f = function(p) ll_F(p[1:3], X3, y, ge, p[4], p[5])))
for (m in names(given)) {
  gv <- given[[m]]
  for (wt in c("", "_w")) {
    w <- if (wt == "") one else wfirst
    fn <- crit(gv$f, w)
    put(sprintf("given.%s%s.F", m, wt), fn(gv$p))
    put(sprintf("given.%s%s.g", m, wt), grad(fn, gv$p, method.args = list(r = 6)))
  }
}
gc <- groups_of(cb$herd)
Xc <- cbind(1, cb$period2, cb$period3, cb$period4)
Zc <- cbind(1, cb$size)
pb <- c(-1.4, -1.0, -1.1, -1.6, 0.9)
fb <- crit(function(p) ll_Dbin(p[1:4], Xc, cb$incidence, cb$size, gc, p[5]), rep(1, length(gc)))
put("given.Dbin.F", fb(pb)); put("given.Dbin.g", grad(fb, pb, method.args = list(r = 6)))
pz <- c(pb, 1.5, 0.05)
fz <- crit(function(p) ll_Dbin(p[1:4], Xc, cb$incidence, cb$size, gc, p[5], p[6:7], Zc), rep(1, length(gc)))
put("given.Dzib.F", fz(pz)); put("given.Dzib.g", grad(fz, pz, method.args = list(r = 6)))
pr <- c(1.5, -0.15, 0.05, 0.6)
for (form in c("exp", "geom")) {
  yy <- if (form == "exp") y + 0.5 else y
  for (wt in c("", "_w")) {
    w <- if (wt == "") one else wlast
    fn <- crit(function(p) ll_Rem(p[1:3], X3, yy, ge, p[4], form), w)
    put(sprintf("given.Rem_%s%s.F", form, wt), fn(pr))
    put(sprintf("given.Rem_%s%s.g", form, wt), grad(fn, pr, method.args = list(r = 6)))
  }
}

# ---- fits through the criterion
fe <- glm(y ~ v4 + v4trt + factor(subject), poisson, data = ep,
          control = glm.control(epsilon = 1e-14, maxit = 100))
put("fit.A.b", coef(fe)[c("v4", "v4trt")])
put("fit.A.se", sqrt(diag(vcov(fe)))[c("v4", "v4trt")])
fe1 <- glm(y ~ v4 + factor(subject), poisson, data = ep,
           control = glm.control(epsilon = 1e-14, maxit = 100))
put("fit.A1.b", coef(fe1)["v4"])
put("fit.A1.se", sqrt(vcov(fe1)["v4", "v4"]))
fnA <- crit(function(p) ll_A(p, X2, y, ge), one)
put("fit.A.F", fnA(coef(fe)[c("v4", "v4trt")]))

fits <- list(
  B = list(p = c(-0.15, 0.05), f = function(p) ll_B(p, X2, y, ge)),
  C = list(p = c(1.5, -0.15, 0.05, 2.0), f = function(p) ll_C(p[1:3], X3, y, ge, p[4])),
  # started near lme4's estimates: from farther the search stalls on the flat ridge
  D = list(p = c(1.6, -0.1, -0.1, 1.3), f = function(p) ll_D(p[1:3], X3, y, ge, p[4])),
  E = list(p = c(1.6, -0.1, -0.1, 7.0, 1.3), f = function(p) ll_E(p[1:3], X3, y, ge, p[4], p[5])),
  F = list(p = c(1.5, -0.15, 0.05, 4.0, 3.0), f = function(p) ll_F(p[1:3], X3, y, ge, p[4], p[5])))
# The gamma-effect Poisson in closed form, only to find the optimum that Newton's steps on the
# integrated likelihood then settle.
ll_C_closed <- function(b, X, y, g, theta) sapply(g, function(r) {
  lam <- as.vector(exp(X[r, , drop = FALSE] %*% b)); L <- sum(lam); Y <- sum(y[r])
  theta <- exp(theta)  # searched over ln theta
  sum(dpois(y[r], lam, log = TRUE)) + L + lgamma(theta + Y) - lgamma(theta) - Y * log(L) +
    theta * log(theta / (theta + L)) + Y * log(L / (theta + L))
})
for (m in names(fits)) {
  fn <- crit(fits[[m]]$f, one)
  cat("fit", m, "\n")
  if (m == "C") {
    # the optimum over ln theta in closed form, then Newton's steps on the integral
    q <- polish(crit(function(p) ll_C_closed(p[1:3], X3, y, ge, p[4]), one), c(1.5, -0.15, 0.05, log(2)))
    p <- c(q[1:3], exp(q[4]))
    for (i in 1:3) p <- p - solve(hessian(fn, p), grad(fn, p))
  } else if (m == "F") {
    # the search over ln a and ln d, then Newton's steps in a and d
    q <- polish(crit(function(p) ll_F(p[1:3], X3, y, ge, exp(p[4]), exp(p[5])), one),
                c(1.5, -0.15, 0.05, log(4), log(3)))
    p <- c(q[1:3], exp(q[4:5]))
    for (i in 1:5) p <- p - solve(hessian(fn, p), grad(fn, p))
  } else {
    p <- polish(fn, fits[[m]]$p)
  }
  put(sprintf("fit.%s.b", m), p)
  put(sprintf("fit.%s.F", m), fn(p))
}
gm <- glmer(y ~ v4 + v4trt + (1 | subject), family = poisson, data = ep, nAGQ = 20,
            control = glmerControl(optimizer = "bobyqa"))
put("glmer.D.b", c(fixef(gm), sqrt(2) * sqrt(VarCorr(gm)$subject[1])))

# ---- LOGLINEAR;Model=Binomial;Pds=n on cbpp
pooled <- glm(cbind(incidence, size - incidence) ~ period2 + period3 + period4, binomial, data = cb)
put("cbpp.pooled.logl", as.numeric(logLik(pooled)))
fnb <- crit(function(p) ll_Dbin(p[1:4], Xc, cb$incidence, cb$size, gc, p[5]), rep(1, length(gc)))
p <- polish(fnb, c(coef(pooled), 0.1))
put("cbpp.b", p); put("cbpp.logl", -fnb(p))
put("cbpp.se", sqrt(diag(bhhh(function(q) ll_Dbin(q[1:4], Xc, cb$incidence, cb$size, gc, q[5]), p, rep(1, length(gc))))))
fnz <- crit(function(p) ll_Dbin(p[1:4], Xc, cb$incidence, cb$size, gc, p[5], p[6:7], Zc), rep(1, length(gc)))
p <- polish(fnz, c(coef(pooled), 0.1, 5, 0))
put("cbpp_zib.b", p); put("cbpp_zib.logl", -fnz(p))

# ---- ;Rem: the exponential model on the simulated panel, the geometric on epil
gs <- groups_of(sim$id)
Xs <- cbind(1, sim$x)
one_s <- rep(1, length(gs))
ex <- optim(c(0.3, 0.5), function(b) -sum(dexp(sim$y, exp(Xs %*% b), log = TRUE)), method = "BFGS",
            control = list(reltol = 1e-15))
put("rem_exp.pooled.logl", -ex$value)
fr <- function(q) ll_Rem(q[1:2], Xs, sim$y, gs, q[3], "exp")
fn <- crit(fr, one_s)
p <- polish(fn, c(0.5, 0.8, 0.85))  # the simulated values
V <- bhhh(fr, p, one_s)
put("rem_exp.b", c(p[1:2], p[3] / sqrt(2)))
put("rem_exp.se", c(sqrt(diag(V))[1:2], sqrt(V[3, 3] / 2)))
put("rem_exp.logl", -fn(p))

gq <- optim(c(1, 0, 0), function(b) -sum(dgeom(y, 1 / (1 + exp(X3 %*% b)), log = TRUE)),
            method = "BFGS", control = list(reltol = 1e-15))
put("rem_geom.pooled.logl", -gq$value)
fr <- function(q) ll_Rem(q[1:3], X3, y, ge, q[4], "geom")
fn <- crit(fr, one)
p <- polish(fn, c(gq$par, 0.5))
V <- bhhh(fr, p, one)
put("rem_geom.b", c(p[1:3], p[4] / sqrt(2)))
put("rem_geom.se", c(sqrt(diag(V))[1:3], sqrt(V[4, 4] / 2)))
put("rem_geom.logl", -fn(p))

writeLines(lines, out)
