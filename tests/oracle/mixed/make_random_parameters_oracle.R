# Reference values of the random-parameters simulated likelihood, written to
# random_parameters_reference.txt (read by tests/engine/mixed/random_parameters_fit_test.cpp)
# and the script test's data (tests/scripts/random_parameters_*.csv).
# The simulated likelihood is transcribed here with the same Halton draws (our own radical
# inverse): individual i, draw r, random parameter k uses index (i-1)*R*NRP + r + 10 in the
# k-th prime base and the standard normal quantile of it. It is maximised by optim (BFGS,
# reltol 1e-12) from the start the estimator uses (the base model's fit, scales 0.1), and the
# covariance is the inverse of the sum of outer products of each individual's gradient
# (numDeriv; the linear form's analytic scores with its residuals clipped at 5 sigma). lme4's glmer with 25 quadrature points is a sanity check of the Poisson fit.
# Run from this folder: Rscript make_random_parameters_oracle.R
suppressMessages({library(MASS); library(geepack); library(plm); library(numDeriv)
                  library(lme4); library(statmod)})
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
primes <- c(2, 3, 5, 7, 11)
halton_normals <- function(N, R, nrp) {
  W <- array(0, c(N, R, nrp))
  for (i in 1:N) for (k in 1:nrp) {
    idx <- (i - 1) * R * nrp + (1:R) + 10
    W[i, , k] <- qnorm(sapply(idx, radical_inverse, base = primes[k]))
  }
  W
}

# The period densities: ln f, d ln f / da and d ln f / d tail.
dens <- list(
  poisson = function(y, a, tail) {
    a <- pmin(pmax(a, -20), 20); l <- exp(a)
    list(f = y * a - lgamma(y + 1) - l, d = y - l, t = 0 * y)
  },
  negbin = function(y, a, th) {
    a <- pmin(pmax(a, -20), 20); l <- exp(a)
    list(f = lgamma(th + y) - lgamma(th) - lgamma(y + 1) + th * log(th / (th + l)) +
             y * (a - log(th + l)),
         d = th * (y - l) / (th + l),
         t = digamma(th + y) - digamma(th) + log(th / (th + l)) + (l - y) / (th + l))
  },
  probit = function(y, a, tail) {
    q <- 2 * y - 1
    list(f = pnorm(q * a, log.p = TRUE), d = q * dnorm(q * a) / pnorm(q * a), t = 0 * y)
  },
  logit = function(y, a, tail) {
    a <- pmin(pmax(a, -20), 20); q <- 2 * y - 1; F <- plogis(q * a)
    list(f = plogis(q * a, log.p = TRUE), d = q * (1 - F), t = 0 * y)
  },
  # The arc tangent: P = (2/pi) atan(e^a), 1 - P = (2/pi) atan(e^-a), the index within +-15.
  arct = function(y, a, tail) {
    a <- pmin(pmax(a, -15), 15); e <- exp(a)
    P <- 2 / pi * atan(e); Q <- 2 / pi * atan(1 / e); f <- 2 / pi * e / (1 + e^2)
    list(f = ifelse(y > 0.5, log(P), log(Q)), d = ifelse(y > 0.5, f / P, -f / Q), t = 0 * y)
  },
  # The Poisson censored from above at cens_limit: a count at or above it has P(Y >= limit),
  # whose derivative by a is lambda p(limit - 1).
  pcens = function(y, a, tail) {
    a <- pmin(pmax(a, -20), 20); l <- exp(a); M <- cens_limit
    P <- ppois(M - 1, l, lower.tail = FALSE)
    cen <- y >= M
    list(f = ifelse(cen, log(P), y * a - lgamma(y + 1) - l),
         d = ifelse(cen, l * dpois(M - 1, l) / P, y - l), t = 0 * y)
  },
  linear = function(y, a, s) {
    e <- y - a
    if (clip_residuals) e <- pmin(pmax(e, -5 * s), 5 * s)
    list(f = -e^2 / (2 * s^2) - log(s) - 0.5 * log(2 * pi), d = e / s^2, t = e^2 / s^3 - 1 / s)
  })

# The linear form's covariance is formed, as the estimator does, from scores whose residuals
# are clipped to 5 sigma (the final evaluation only).
clip_residuals <- FALSE

# The model: y, X (fixed columns then random columns), panel id, R, NRP, correlated, z (one
# column per individual row or NULL), the density and whether it has a tail parameter.
make_model <- function(y, X, id, nrp, R, family, cor = FALSE, z = NULL) {
  ids <- unique(id)
  m <- list(y = y, X = X, id = id, groups = lapply(ids, function(g) which(id == g)),
            N = length(ids), KX = ncol(X), nrp = nrp, nfx = ncol(X) - nrp, R = R,
            cor = cor && nrp > 1, family = family, tail = family %in% c("negbin", "linear"),
            z = z)
  m$nz <- if (is.null(z)) 0 else ncol(z)
  m$W <- halton_normals(m$N, R, nrp)
  m$nl <- if (m$cor) nrp * (nrp - 1) / 2 else 0
  m$K <- m$KX + nrp + m$nl + m$nz * nrp + m$tail
  m
}
unpack <- function(m, p) {
  KX <- m$KX; nrp <- m$nrp
  G <- diag(p[KX + 1:nrp], nrp)
  at <- KX + nrp
  if (m$cor) for (k in 2:nrp) for (j in 1:(k - 1)) { at <- at + 1; G[k, j] <- p[at] }
  D <- matrix(0, nrp, max(m$nz, 1))
  if (m$nz > 0) for (k in 1:nrp) for (q in 1:m$nz) { at <- at + 1; D[k, q] <- p[at] }
  list(b = p[1:KX], G = G, D = D, tail = if (m$tail) p[m$K] else 0)
}
# Per-individual ln L and its gradient (N x K).
indiv <- function(m, p) {
  u <- unpack(m, p); f <- dens[[m$family]]
  lnL <- numeric(m$N); S <- matrix(0, m$N, m$K)
  rp <- m$nfx + 1:m$nrp
  for (i in 1:m$N) {
    rows <- m$groups[[i]]; Xi <- m$X[rows, , drop = FALSE]; yi <- m$y[rows]
    W <- matrix(m$W[i, , ], m$R, m$nrp)
    B <- matrix(u$b, m$R, m$KX, byrow = TRUE)
    shift <- if (m$nz > 0) as.vector(u$D %*% m$z[rows[1], ]) else rep(0, m$nrp)
    B[, rp] <- B[, rp] + W %*% t(u$G) + matrix(shift, m$R, m$nrp, byrow = TRUE)
    A <- B %*% t(Xi)
    Y <- matrix(yi, m$R, length(yi), byrow = TRUE)
    d <- f(Y, A, u$tail)
    Sr <- rowSums(matrix(d$f, m$R))
    Lr <- exp(Sr)
    Sx <- matrix(d$d, m$R) %*% Xi
    g <- matrix(0, m$R, m$K)
    g[, 1:m$KX] <- Sx
    for (k in 1:m$nrp) g[, m$KX + k] <- Sx[, m$nfx + k] * W[, k]
    at <- m$KX + m$nrp
    if (m$cor) for (k in 2:m$nrp) for (j in 1:(k - 1)) {
      at <- at + 1; g[, at] <- Sx[, m$nfx + k] * W[, j] }
    if (m$nz > 0) for (k in 1:m$nrp) for (q in 1:m$nz) {
      at <- at + 1; g[, at] <- Sx[, m$nfx + k] * m$z[rows[1], q] }
    if (m$tail) g[, m$K] <- rowSums(matrix(d$t, m$R))
    Lbar <- mean(Lr)
    lnL[i] <- log(Lbar)
    S[i, ] <- colMeans(Lr * g) / Lbar
  }
  list(lnL = lnL, S = S)
}
# both_signs: optim starts from the start and from the start with the scale of the one random
# parameter negated, and the higher maximum is kept; its scale is reported as its absolute
# value, as the estimator reports it (the covariance's row and column of it negated with it).
fit <- function(m, start, key, both_signs = FALSE) {
  fn <- function(p) -sum(indiv(m, p)$lnL)
  gr <- function(p) -colSums(indiv(m, p)$S)
  starts <- list(start)
  if (both_signs) { s2 <- start; s2[m$KX + 1] <- -s2[m$KX + 1]; starts <- c(starts, list(s2)) }
  fits <- lapply(starts, function(st) optim(st, fn, gr, method = "BFGS",
                                            control = list(reltol = 1e-12, maxit = 1000)))
  o <- fits[[which.min(sapply(fits, function(f) f$value))]]
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  J <- if (m$family == "linear") {
    clip_residuals <<- TRUE; on.exit(clip_residuals <<- FALSE); indiv(m, o$par)$S
  } else jacobian(function(p) indiv(m, p)$lnL, o$par)
  V <- solve(crossprod(J))
  b <- o$par
  if (both_signs && b[m$KX + 1] < 0) {
    flip <- rep(1, m$K); flip[m$KX + 1] <- -1
    b <- b * flip; V <- V * outer(flip, flip)
  }
  put(paste0(key, ".start.logl"), sum(indiv(m, start)$lnL))
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".varb"), V)
  put(paste0(key, ".logl"), -o$value)
  o$par
}

# ---- epil: 59 subjects x 4 visits ----
data(epil)
ep <- data.frame(y = epil$y, lbase = epil$lbase, trt = as.numeric(epil$trt == "progabide"),
                 lage = epil$lage, v4 = epil$V4, subject = epil$subject)
write.csv(ep[, 1:5], "../../scripts/random_parameters_epil.csv", row.names = FALSE, quote = FALSE)
X <- cbind(ep$lbase, ep$trt, ep$lage, ep$v4, 1)
g0 <- glm(y ~ lbase + trt + lage + v4, family = poisson, data = ep)
b0 <- c(coef(g0)[c(2, 3, 4, 5, 1)], 0.1)
m <- make_model(ep$y, X, ep$subject, 1, 1000, "poisson")
put("epil.poisson.base.logl", as.numeric(logLik(g0)))
p <- fit(m, b0, "epil.poisson")
gm <- glmer(y ~ lbase + trt + lage + v4 + (1 | subject), family = poisson, data = ep,
            nAGQ = 25)
put("epil.poisson.glmer", c(fixef(gm)[c(2, 3, 4, 5, 1)], sqrt(VarCorr(gm)$subject[1])))
# The criterion at fixed parameters: 1000 Halton draws against 40-point Gauss-Hermite.
gh <- gauss.quad(40, "hermite")
fixed <- c(0.9, -0.3, 0.4, -0.1, 1.4, 0.6)
quad <- 0
for (i in 1:59) {
  rows <- m$groups[[i]]
  a0 <- as.vector(X[rows, ] %*% fixed[1:5])
  Li <- sapply(gh$nodes, function(v) exp(sum(dpois(ep$y[rows], exp(a0 + fixed[6] * sqrt(2) * v),
                                                  log = TRUE))))
  quad <- quad + log(sum(gh$weights * Li) / sqrt(pi))
}
put("epil.poisson.fixed", fixed)
put("epil.poisson.fixed.quadrature", quad)
put("epil.poisson.fixed.halton", sum(indiv(m, fixed)$lnL))

# The same model with the counts censored from above at 10 (;Limit=10): 55 of the 236
# counts sit at or beyond the limit. The base model is the censored Poisson alone.
cens_limit <- 10
mp <- make_model(ep$y, X, ep$subject, 1, 1000, "pcens")
base <- optim(coef(g0)[c(2, 3, 4, 5, 1)], function(b) {
  a <- as.vector(X %*% b); l <- exp(a)
  -sum(ifelse(ep$y >= cens_limit, ppois(cens_limit - 1, l, lower.tail = FALSE, log.p = TRUE),
              dpois(ep$y, l, log = TRUE)))
}, method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
put("epil.censored.base.logl", -base$value)
fit(mp, c(coef(g0)[c(2, 3, 4, 5, 1)], 0.1), "epil.censored")

# Correlated constant and v4.
Xc <- cbind(ep$lbase, ep$trt, ep$lage, 1, ep$v4)
mc <- make_model(ep$y, Xc, ep$subject, 2, 1000, "poisson", cor = TRUE)
pc <- fit(mc, c(coef(g0)[c(2, 3, 4, 1, 5)], 0.1, 0.1, 0), "epil.cor")
G <- unpack(mc, pc)$G
put("epil.cor.gammarpm", t(G))
Sg <- G %*% t(G)
put("epil.cor.var_beta", Sg)
put("epil.cor.sd_beta", sqrt(diag(Sg)))
put("epil.cor.cor_beta", cov2cor(Sg))

# Heterogeneity in the mean of the constant (lage, an individual's constant).
Xh <- cbind(ep$lbase, ep$trt, ep$v4, 1)
gh0 <- glm(y ~ lbase + trt + v4, family = poisson, data = ep)
mh <- make_model(ep$y, Xh, ep$subject, 1, 1000, "poisson", z = cbind(ep$lage))
fit(mh, c(coef(gh0)[c(2, 3, 4, 1)], 0.1, 0), "epil.het")

# Negative binomial, 500 draws, theta from 1.
mn <- make_model(ep$y, X, ep$subject, 1, 500, "negbin")
fit(mn, c(coef(g0)[c(2, 3, 4, 5, 1)], 0.1, 1), "epil.negbin")

# ---- ohio: 537 children x 4 ages ----
data(ohio)
oh <- data.frame(resp = ohio$resp, age = ohio$age, smoke = ohio$smoke, id = ohio$id)
write.csv(oh[, 1:3], "../../scripts/random_parameters_ohio.csv", row.names = FALSE, quote = FALSE)
Xo <- cbind(oh$age, oh$smoke, 1)
for (fam in c("probit", "logit")) {
  g <- glm(resp ~ age + smoke, family = binomial(link = fam), data = oh)
  mo <- make_model(oh$resp, Xo, oh$id, 1, 500, fam)
  put(paste0("ohio.", fam, ".base.logl"), as.numeric(logLik(g)))
  fit(mo, c(coef(g)[c(2, 3, 1)], 0.1), paste0("ohio.", fam))
}
# ARCT;RPM starts from the logit's coefficients, as the estimator does.
g <- glm(resp ~ age + smoke, family = binomial(link = "logit"), data = oh)
fit(make_model(oh$resp, Xo, oh$id, 1, 500, "arct"), c(coef(g)[c(2, 3, 1)], 0.1), "ohio.arct")

# ---- Grunfeld: 10 firms x 20 years ----
data(Grunfeld, package = "plm")
gr <- Grunfeld
write.csv(gr[, c("inv", "value", "capital")], "../../scripts/random_parameters_grunfeld.csv",
          row.names = FALSE, quote = FALSE)
Xg <- cbind(gr$value, gr$capital, 1)
l0 <- lm(inv ~ value + capital, data = gr)
mg <- make_model(gr$inv, Xg, gr$firm, 1, 500, "linear")
s0 <- summary(l0)$sigma
# The Halton draws are not symmetric about 0, so the simulated likelihood has a maximum on
# either sign of the scale; the one with the negative scale is the higher (-1095.2096 against
# -1095.2155).
fit(mg, c(coef(l0)[c(2, 3, 1)], 0.1, s0), "grunfeld.linear", both_signs = TRUE)

# Weights (1 + trt, scaled to mean 1 over the rows, each individual weighted by its first row)
# and the robust covariance H^-1 A H^-1, H = sum w s s', A = sum w^2 s s'. This weighted
# likelihood has several local maxima: optim starts from the weighted Poisson fit, from the
# unweighted estimates and from a round point near the best maximum found, and the best is kept.
wt <- 1 + ep$trt
wt <- wt * length(wt) / sum(wt)
wi <- wt[!duplicated(ep$subject)]
mw <- make_model(ep$y, X, ep$subject, 1, 100, "poisson")
gw <- glm(y ~ lbase + trt + lage + v4, family = poisson, data = ep, weights = wt)
wfit <- function(start) optim(start, function(p) -sum(wi * indiv(mw, p)$lnL),
                              function(p) -colSums(wi * indiv(mw, p)$S), method = "BFGS",
                              control = list(reltol = 1e-12, maxit = 1000))
fits <- list(wfit(c(coef(gw)[c(2, 3, 4, 5, 1)], 0.1)), wfit(p),
             wfit(c(1.1, -0.35, 0.4, -0.18, 1.85, 0.55)))
o <- fits[[which.min(sapply(fits, function(f) f$value))]]
S <- indiv(mw, o$par)$S
Hinv <- solve(crossprod(S * sqrt(wi)))
Vr <- Hinv %*% crossprod(S * wi) %*% Hinv
put("epil.weighted.b", o$par)
put("epil.weighted.robust.se", sqrt(diag(Vr)))
put("epil.weighted.logl", -o$value)

# The censored Poisson's tail probabilities: ln P(Y >= M) and ln P(Y <= M) at mean e^a.
put("censored.above.8.m5", ppois(7, exp(-5), lower.tail = FALSE, log.p = TRUE))
put("censored.above.4.0.4", ppois(3, exp(0.4), lower.tail = FALSE, log.p = TRUE))
put("censored.below.2.1.2", ppois(2, exp(1.2), log.p = TRUE))
put("censored.below.0.3", ppois(0, exp(3), log.p = TRUE))

writeLines(out, "random_parameters_reference.txt")
