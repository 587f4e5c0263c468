# Reference values for the count models with a probit equation sharing a normal heterogeneity
# term (sample selection, endogenous treatment, incidental truncation; POISSON and NEGBIN)
# (tests/engine/count/count_selection_mle_test.cpp, tests/scripts/count_selection_mle.tbk).
# A seeded sample with known parameters (rho 0.5, sigma 0.7) is written to
# count_selection_mle.csv. Each likelihood is written here from its definition, the
# heterogeneity integrated with statmod::gauss.quad(64, "hermite") (the engine's rule), in the
# engine's parameters (beta, gamma* = gamma / sqrt(1 - rho^2), theta, s = sqrt(2) sigma,
# theta_rho = sqrt(2) rho / sqrt(1 - rho^2)); maximised by optim (BFGS) and polished by Newton
# steps on the numDeriv Hessian; the covariance is the inverse outer product of the numDeriv
# scores, carried to the reported parameters by the delta method (J V J'). Also the cluster
# sandwich, the theta_rho = 0 restriction (Poisson-normal quadrature on the selected rows plus
# the probit glm's logLik) and the partial-effect scales.
# Run from this folder: Rscript make_count_selection_mle_oracle.R
suppressMessages({
  library(statmod)
  library(numDeriv)
})
set.seed(20261215)
N <- 1500
x1 <- rnorm(N)
x2 <- as.numeric(runif(N) < 0.4)
z1 <- rnorm(N)
z2 <- rnorm(N)
e <- rnorm(N)
rho0 <- 0.5
sig0 <- 0.7
u <- rho0 * e + sqrt(1 - rho0^2) * rnorm(N)
d <- as.numeric(0.3 + 0.8 * z1 - 0.5 * z2 + 0.4 * x1 + u > 0)
lam_s <- exp(0.5 + 0.4 * x1 - 0.3 * x2 + sig0 * e)
ys <- ifelse(d == 1, rpois(N, lam_s), 0)
ysn <- ifelse(d == 1, rnbinom(N, size = 2, mu = lam_s), 0)
yt <- rpois(N, exp(0.5 + 0.4 * x1 - 0.3 * x2 + 0.6 * d + sig0 * e))
yi <- d * rpois(N, lam_s)
id <- rep(1:300, each = 5)
dat <- data.frame(ys, ysn, yt, yi, d, x1, x2, z1, z2, id)
# With row names for the engine tests' loader, plain for READ in the script test.
write.csv(dat, "count_selection_mle.csv", quote = FALSE)
write.csv(dat, "count_selection_mle_plain.csv", row.names = FALSE, quote = FALSE)

# Arguments name groups (sel, negbin, treat, trunc) to run alone, each into the reference file
# with its name appended, to be joined afterwards; without arguments all run into one file.
groups <- commandArgs(trailingOnly = TRUE)
want <- function(g) length(groups) == 0 || g %in% groups
ref_file <- "count_selection_mle_reference.txt"
if (length(groups) > 0) ref_file <- paste0(ref_file, ".", groups[1])
out <- file(ref_file, "w")
put <- function(key, v) {
  writeLines(paste(key, paste(sprintf("%.15g", v), collapse = " ")), out)
  flush(out)
}

gh <- gauss.quad(64, "hermite")
nodes <- gh$nodes
wts <- gh$weights
probit <- function(q) pnorm(pmin(pmax(q, -20), 7.900000095367432))

# form: "sel", "treat", "trunc"; X count regressors, Z probit variables.
obs_ll <- function(p, m) {
  K1 <- ncol(m$X)
  Ks <- ncol(m$Z)
  np <- length(p)
  beta <- p[1:K1]
  gs <- p[K1 + 1:Ks]
  theta <- if (m$nb) p[np - 2] else 0
  s <- p[np - 1]
  tr <- p[np]
  y <- m$y
  dd <- m$d
  cp <- if (m$form == "sel") dd > 0.5 else rep(TRUE, length(y))
  eta <- pmin(pmax(drop(m$X %*% beta), -15), 15)
  zeta <- drop(m$Z %*% gs)
  L <- 0
  for (j in seq_along(nodes)) {
    v <- nodes[j]
    q <- tr * v + zeta
    P <- probit(q)
    if (m$form == "treat") P <- ifelse(dd < 0.5, 1 - P, P)
    idx <- pmin(pmax(eta + s * v, -40), 40)
    lam <- exp(idx)
    if (m$nb) {
      pp <- pmin(pmax(theta / (theta + lam), 1e-6), 0.999999)
      lnf <- theta * log(pp) + y * log1p(-pp) + lgamma(theta + y) - lgamma(theta) - lgamma(y + 1)
    } else {
      lnf <- pmax(y * idx - lgamma(y + 1) - lam, -30)
    }
    f <- exp(lnf)
    term <- if (m$form == "trunc") f * P + (1 - P) * (1 - dd) else f * P
    term <- ifelse(cp, term, 1 - P)
    L <- L + wts[j] * term
  }
  log(L / sqrt(pi))
}

fit_model <- function(m, start, fixed = integer(0), theta_at = 0) {
  free <- setdiff(seq_along(start), fixed)
  full <- function(q) {
    p <- start
    p[free] <- q
    p
  }
  nll <- function(q) -sum(obs_ll(full(q), m))
  gr <- function(q) grad(nll, q)
  # BFGS on forward differences to near the maximum (the negative binomial shape kept
  # positive by L-BFGS-B), then Newton steps on numDeriv's Richardson derivatives.
  o <- if (theta_at > 0) {
    optim(start[free], nll, method = "L-BFGS-B",
          lower = ifelse(free == theta_at, 1e-3, -Inf), control = list(maxit = 2000,
                                                                        factr = 10))
  } else {
    optim(start[free], nll, method = "BFGS", control = list(maxit = 2000, reltol = 1e-12))
  }
  q <- o$par
  for (it in 1:20) {
    g <- gr(q)
    if (max(abs(g)) < 1e-8) break
    H <- hessian(nll, q)
    q <- q - solve(H, g)
  }
  p <- full(q)
  G <- jacobian(function(q) obs_ll(full(q), m), q)
  Vf <- solve(crossprod(G))
  V <- matrix(0, length(p), length(p))
  V[free, free] <- Vf
  list(p = p, V = V, logl = sum(obs_ll(p, m)), G = G, free = free)
}

reported <- function(p, m) {
  K1 <- ncol(m$X)
  Ks <- ncol(m$Z)
  np <- length(p)
  tr <- p[np]
  r <- tr / sqrt(tr^2 + 2)
  out <- p
  out[K1 + 1:Ks] <- p[K1 + 1:Ks] * sqrt(1 - r^2)
  if (m$nb) out[np - 2] <- 1 / p[np - 2]
  out[np - 1] <- abs(p[np - 1]) / sqrt(2)
  out[np] <- r
  out
}

report <- function(key, m, f) {
  J <- jacobian(function(p) reported(p, m), f$p)
  est <- reported(f$p, m)
  Vr <- J %*% f$V %*% t(J)
  put(paste0(key, ".b"), est)
  put(paste0(key, ".se"), sqrt(diag(Vr)))
  put(paste0(key, ".logl"), f$logl)
  list(est = est, Vr = Vr, J = J)
}

Z <- cbind(1, z1, z2, x1)
X <- cbind(1, x1, x2)
pg <- glm(d ~ z1 + z2 + x1, family = binomial(link = "probit"))
gam <- coef(pg)
pstart <- function(y, sel) coef(glm(y[sel] ~ x1[sel] + x2[sel], family = poisson))
sigma_start <- function(y, X, b) {
  mu <- exp(drop(X %*% b))
  k <- sum(((y - mu)^2 - mu) * mu^2) / sum(mu^4)
  if (k > 0) log((1 + sqrt(1 + 4 * k)) / 2) else 0.1
}
sel <- d > 0.5

# Partial-effect scales (the averages of the selected observations).
scales <- function(p, m) {
  K1 <- ncol(m$X)
  Ks <- ncol(m$Z)
  np <- length(p)
  cp <- if (m$form == "sel") m$d > 0.5 else rep(TRUE, length(m$y))
  eta <- drop(m$X %*% p[1:K1])[cp]
  zeta <- drop(m$Z %*% p[K1 + 1:Ks])[cp]
  dd <- m$d[cp]
  E <- 0; Pb <- 0; Db <- 0; C <- 0
  for (j in seq_along(nodes)) {
    v <- nodes[j]
    q <- p[np] * v + zeta
    P <- probit(q)
    ph <- dnorm(q)
    if (m$form == "treat") {
      P <- ifelse(dd < 0.5, 1 - P, P)
      ph <- ifelse(dd < 0.5, -ph, ph)
    }
    lam <- exp(pmin(pmax(eta + p[np - 1] * v, -40), 40))
    E <- E + wts[j] * mean(lam * P)
    Pb <- Pb + wts[j] * mean(P)
    Db <- Db + wts[j] * mean(ph)
    C <- C + wts[j] * mean(ph * lam)
  }
  E <- E / sqrt(pi); Pb <- Pb / sqrt(pi); Db <- Db / sqrt(pi); C <- C / sqrt(pi)
  if (m$form == "trunc") c(A = E, B = C, mean = E) else c(A = E, B = (C - Db * E) / Pb, mean = E)
}

# Selection, Poisson.
if (want("sel")) {
m <- list(y = ys, d = d, X = X, Z = Z, nb = FALSE, form = "sel")
b0 <- pstart(ys, sel)
s0 <- sigma_start(ys[sel], X[sel, ], b0)
start <- c(b0, gam, sqrt(2) * s0, 0)
f_sel <- fit_model(m, start)
r_sel <- report("sel.poisson", m, f_sel)
put("sel.poisson.logl0", as.numeric(logLik(glm(ys[sel] ~ x1[sel] + x2[sel], family = poisson))) +
      as.numeric(logLik(pg)))
# Cluster sandwich (groups of id) with the small-sample factors (n-1)/(n-K) and G/(G-1),
# carried through J.
Gc <- rowsum(f_sel$G, id)
G <- nrow(Gc)
Vc <- f_sel$V %*% (crossprod(Gc) * (N - 1) / (N - ncol(Gc)) * G / (G - 1)) %*% f_sel$V
put("sel.poisson.cluster.se", sqrt(diag(r_sel$J %*% Vc %*% t(r_sel$J))))
sc <- scales(f_sel$p, m)
put("sel.poisson.scales", sc)
K1 <- 3
Ks <- 4
eff <- c(f_sel$p[1:K1] * sc["A"], f_sel$p[K1 + 1:Ks] * sc["B"])
S <- diag(c(rep(sc["A"], K1), rep(sc["B"], Ks)))
Ve <- S %*% f_sel$V[1:(K1 + Ks), 1:(K1 + Ks)] %*% S
# x1 in both equations: count row 2, probit row 7.
comb <- eff[2] + eff[7]
vcomb <- Ve[2, 2] + Ve[7, 7] + 2 * Ve[2, 7]
put("sel.poisson.effects", c(eff, comb))
put("sel.poisson.effects.se", c(sqrt(diag(Ve)), sqrt(vcomb)))

# theta_rho fixed at 0: the Poisson-normal fit on the selected rows plus the probit.
f_r0 <- fit_model(m, start, fixed = length(start))
put("sel.poisson.rho0.logl", f_r0$logl)
# (The probit index of this fit is held at 0: each row's term carries Phi(0) = 1/2.)
mp <- list(y = ys[sel], d = rep(1, sum(sel)), X = X[sel, ], Z = matrix(0, sum(sel), 1),
           nb = FALSE, form = "sel")
f_pn <- fit_model(mp, c(b0, 0, sqrt(2) * s0, 0), fixed = c(4, 6))
put("sel.poisson.rho0.split", f_pn$logl - sum(sel) * log(0.5) + as.numeric(logLik(pg)))
}

# Selection, negative binomial.
if (want("negbin")) {
m_nb <- list(y = ysn, d = d, X = X, Z = Z, nb = TRUE, form = "sel")
b0n <- pstart(ysn, sel)
s0n <- sigma_start(ysn[sel], X[sel, ], b0n)
f_nb <- fit_model(m_nb, c(b0n, gam, 5, sqrt(2) * s0n, 0), theta_at = 8)
report("sel.negbin", m_nb, f_nb)
}

if (want("treat")) {
# Treatment: the probit of d on one, z1, z2 fitted first; d the last count regressor.
Zt <- cbind(1, z1, z2)
pt <- glm(d ~ z1 + z2, family = binomial(link = "probit"))
Xt <- cbind(1, x1, x2, d)
m_t <- list(y = yt, d = d, X = Xt, Z = Zt, nb = FALSE, form = "treat")
b0t <- coef(glm(yt ~ x1 + x2 + d, family = poisson))
s0t <- sigma_start(yt, Xt, b0t)
f_t <- fit_model(m_t, c(b0t, coef(pt), sqrt(2) * s0t, 0))
report("treat.poisson", m_t, f_t)
put("treat.probit.b", coef(pt))
}

# Incidental truncation.
if (want("trunc")) {
m_i <- list(y = yi, d = d, X = X, Z = Z, nb = FALSE, form = "trunc")
b0i <- coef(glm(yi ~ x1 + x2, family = poisson))
s0i <- sigma_start(yi, X, b0i)
f_i <- fit_model(m_i, c(b0i, gam, sqrt(2) * s0i, 0))
report("trunc.poisson", m_i, f_i)
put("trunc.poisson.scales", scales(f_i$p, m_i))
}
close(out)

# The file opens with the line saying how it was made.
local({f <- "count_selection_mle_reference.txt"; h <- c("# made by tests/oracle/count/make_count_selection_mle_oracle.R with R 4.2.2 (packages numDeriv, statmod)", "# Reference values for the count models with a probit equation sharing a normal heterogeneity"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
