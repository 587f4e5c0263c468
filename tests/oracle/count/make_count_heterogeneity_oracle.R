# Reference values for the count models with normal heterogeneity, underreporting, ZIP and
# hurdle with heterogeneity, and NB-X (tests/engine/count/count_heterogeneity_test.cpp).
# Each likelihood is written here from its definition: the heterogeneity integrated with
# statmod::gauss.quad(64, "hermite") (the rule the engine uses), the count index bounded to
# +-15, each node's log count probability floored at -20. Maximised by optim (BFGS) from the
# engine's start values and polished by Newton steps on the numDeriv Hessian; standard errors
# from the inverse outer product of the numDeriv scores, carried to the reported parameters
# (sigma = s/sqrt 2, rho = sqrt(t^2/(2 + t^2)), gamma = gamma* sqrt(1 - rho^2), alpha = 1/theta)
# by their Jacobian. Also: lme4::glmer for the Poisson model with an observation-level normal
# effect, and a seeded Poisson sample without overdispersion (count_nohet.csv).
# Run from this folder: Rscript make_count_heterogeneity_oracle.R
suppressMessages({
  library(statmod)
  library(numDeriv)
  library(lme4)
})
# A model whose lines the file already holds is not fitted again (delete the file to redo all).
# Arguments name groups (nmes, bio1, bio2, nbx) to run alone, each into the file with its name
# appended, to be joined into the reference file afterwards; without arguments all run.
groups <- commandArgs(trailingOnly = TRUE)
want <- function(g) length(groups) == 0 || g %in% groups
ref_file <- "count_heterogeneity_reference.txt"
if (length(groups) > 0) ref_file <- paste0(ref_file, ".", groups[1])
done_keys <- if (file.exists(ref_file)) sub(" .*", "", readLines(ref_file)) else character(0)
out <- file(ref_file, "a")
put <- function(key, v) {
  writeLines(paste(key, paste(sprintf("%.15g", v), collapse = " ")), out)
  flush(out)
}
have <- function(key) paste0(key, ".b") %in% done_keys

gh <- gauss.quad(64, "hermite")
nodes <- gh$nodes
wts <- gh$weights
clamp <- function(v, b) pmin(pmax(v, -b), b)
probit <- function(q) pnorm(pmin(pmax(q, -20), 7.900000095367432))

# m: y, X, Z (or NULL), off (ln exposure), het, negbin, type (plain, under, zip, hurdle),
# logit, rho, tau. Parameters: beta, gamma*, the ancillary (theta_rho, tau or theta), s.
obs_terms <- function(p, m) {
  K1 <- ncol(m$X)
  K2 <- if (is.null(m$Z)) 0 else ncol(m$Z)
  np <- length(p)
  y <- m$y
  eta <- clamp(drop(m$X %*% p[1:K1]) + m$off, 15)
  zeta <- if (K2 > 0) clamp(drop(m$Z %*% p[K1 + seq_len(K2)]), 15) else 0
  s <- if (m$het) p[np] else 0
  anc <- if (m$rho || m$tau || m$negbin) p[np - 1] else 0
  link <- function(q) if (m$logit) plogis(q) else probit(q)
  lgy <- lgamma(y + 1)
  if (!m$het) {
    P <- link(zeta)
    lam <- exp(eta) * P
    lnf <- pmax(y * log(lam) - lgy - lam, -20)
    return(list(ll = lnf, E = lam, zero = NA))
  }
  L <- 0
  E <- 0
  Z0 <- 0
  for (j in seq_along(nodes)) {
    v <- nodes[j]
    om <- wts[j]
    lam <- exp(eta + s * v)
    P <- 0
    if (m$type != "plain") {
      q <- if (m$tau) anc * eta else zeta + (if (m$rho) anc * v else 0)
      P <- link(q)
    }
    if (m$type == "under") lam <- lam * P
    if (m$negbin) {
      th <- anc
      pp <- th / (th + lam)
      lnf <- th * log(pp) + y * log1p(-pp) + lgamma(th + y) - lgamma(th) - lgy
    } else {
      lnf <- y * log(lam) - lgy - lam
    }
    lnf[!is.finite(lnf)] <- -20
    fc <- exp(pmax(lnf, -20))
    P0 <- pmax(-expm1(-lam), 1e-10)
    f <- switch(m$type,
      plain = fc, under = fc,
      zip = P * (y < 0.5) + (1 - P) * fc,
      hurdle = ifelse(y < 0.5, P, (1 - P) * fc / P0)
    )
    Ev <- switch(m$type, plain = lam, under = lam, zip = (1 - P) * lam, hurdle = (1 - P) * lam / P0)
    L <- L + om * f
    E <- E + om * Ev
    if (m$type == "zip") Z0 <- Z0 + om * (P + (1 - P) * exp(-lam))
  }
  list(ll = log(L / sqrt(pi)), E = E / sqrt(pi), zero = Z0 / sqrt(pi))
}
obs_ll <- function(p, m) obs_terms(p, m)$ll

# Maximises sum ll over the free parameters (fixed: positions held at their start values).
fit <- function(start, m, f = obs_ll, fixed = integer(0)) {
  free <- setdiff(seq_along(start), fixed)
  full <- function(th) {
    p <- start
    p[free] <- th
    p
  }
  nll <- function(th) -sum(f(full(th), m))
  gr <- function(th) grad(nll, th)
  o <- optim(start[free], nll, gr, method = "BFGS",
             control = list(maxit = 5000, reltol = 1e-15))
  th <- o$par
  for (it in 1:20) {
    g <- grad(nll, th)
    H <- hessian(nll, th)
    step <- tryCatch(solve(H, g), error = function(e) NULL)
    if (is.null(step)) break
    th <- th - step
    if (max(abs(step)) < 1e-11) break
  }
  p <- full(th)
  S <- jacobian(function(t) f(full(t), m), th)
  Vf <- tryCatch(solve(crossprod(S)), error = function(e) MASS::ginv(crossprod(S)))
  V <- matrix(0, length(start), length(start))
  V[free, free] <- Vf
  Sf <- matrix(0, nrow(S), length(start))
  Sf[, free] <- S
  list(p = p, V = V, logl = sum(f(p, m)), S = Sf)
}

# The reported parameters and their covariance J V J'.
report <- function(r, m) {
  p <- r$p
  np <- length(p)
  K1 <- ncol(m$X)
  K2 <- if (is.null(m$Z)) 0 else ncol(m$Z)
  J <- diag(np)
  est <- p
  if (m$het) {
    est[np] <- p[np] / sqrt(2)
    J[np, np] <- 1 / sqrt(2)
  }
  if (m$rho && K2 > 0) {
    t <- p[np - 1]
    rho <- sqrt(t^2 / (2 + t^2))
    c <- sqrt(1 - rho^2)
    d32 <- (t^2 + 2)^1.5
    for (k in K1 + seq_len(K2)) {
      est[k] <- p[k] * c
      J[k, k] <- c
      J[k, np - 1] <- -sqrt(2) * p[k] * t / d32
    }
    est[np - 1] <- rho
    J[np - 1, np - 1] <- sign(t) * 2 / d32
  }
  if (m$negbin) {
    est[np - 1] <- 1 / p[np - 1]
    J[np - 1, np - 1] <- -est[np - 1]^2
  }
  list(b = est, se = sqrt(diag(J %*% r$V %*% t(J))), J = J)
}

# The cluster-robust standard errors with clusters of five consecutive rows: J V M V J', M the
# cross products of the scores summed within clusters times (n-1)/(n-K) and G/(G-1).
cluster_se <- function(r, J) {
  cl <- ceiling(seq_len(nrow(r$S)) / 5)
  Sg <- rowsum(r$S, cl)
  G <- nrow(Sg); n <- nrow(r$S); K <- ncol(r$S)
  M <- crossprod(Sg) * (n - 1) / (n - K) * G / (G - 1)
  sqrt(diag(J %*% r$V %*% M %*% r$V %*% t(J)))
}

vuong <- function(ll, y, eta0) {
  m <- ll - (y * eta0 - lgamma(y + 1) - exp(eta0))
  N <- length(m)
  mb <- mean(m)
  sqrt(N) * mb / sqrt((sum(m^2) - N * mb^2) / N)
}

sigma_start <- function(y, mu) {
  k <- sum(((y - mu)^2 - mu) * mu^2) / sum(mu^4)
  if (k > 0) log((1 + sqrt(1 + 4 * k)) / 2) else 0.1
}

model_of <- function(y, X, Z = NULL, off = 0, het = TRUE, negbin = FALSE, type = "plain",
                 logit = FALSE, rho = FALSE, tau = FALSE) {
  list(y = y, X = X, Z = Z, off = off, het = het, negbin = negbin, type = type, logit = logit,
       rho = rho, tau = tau)
}

# Partial effects: each function gives c(E, the count regressors' effects, the second list's
# effects) at the criterion's parameters p; the delta method uses the fit's covariance, and
# the variables in both lists (ONE included) add rows with the sum of their two effects.
means_of <- function(A) colMeans(A)
at_means_effects <- function(p, m) {
  K1 <- ncol(m$X); K2 <- ncol(m$Z)
  b <- p[1:K1]; g <- p[K1 + seq_len(K2)]
  mu <- exp(sum(colMeans(m$X) * b)); q <- sum(colMeans(m$Z) * g)
  F <- pnorm(q); f <- dnorm(q)
  if (m$type == "zip") {
    c((1 - F) * mu, (1 - F) * mu * b, -mu * f * g)
  } else {
    P0 <- -expm1(-mu); E <- (1 - F) * mu / P0
    c(E, E * (1 - mu * exp(-mu) / P0) * b, -f * mu / P0 * g)
  }
}
# Averaged over the sample: beta_k mean(dE/d eta), gamma*_k mean(dE/dq), the heterogeneity
# integrated as in the likelihood (underreporting: E = exp(eta + s v) Phi(q)).
averaged_effects <- function(p, m) {
  K1 <- ncol(m$X); K2 <- if (is.null(m$Z)) 0 else ncol(m$Z); np <- length(p)
  eta <- clamp(drop(m$X %*% p[1:K1]) + m$off, 15)
  zeta <- if (K2 > 0) clamp(drop(m$Z %*% p[K1 + seq_len(K2)]), 15) else 0
  s <- p[np]; rho <- if (m$rho) p[np - 1] else 0
  E <- 0; dC <- 0; dQ <- 0
  for (j in seq_along(nodes)) {
    lam <- exp(eta + s * nodes[j])
    if (K2 > 0) {
      q <- zeta + rho * nodes[j]
      E <- E + wts[j] * lam * probit(q); dC <- dC + wts[j] * lam * probit(q)
      dQ <- dQ + wts[j] * lam * dnorm(q)
    } else {
      E <- E + wts[j] * lam; dC <- dC + wts[j] * lam
    }
  }
  E <- E / sqrt(pi); dC <- dC / sqrt(pi); dQ <- dQ / sqrt(pi)
  c(mean(E), p[1:K1] * mean(dC), if (K2 > 0) p[K1 + seq_len(K2)] * mean(dQ))
}
put_effects <- function(key, f, r, m) {
  e <- f(r$p, m)
  G <- jacobian(function(p) f(p, m), r$p)
  V <- G %*% r$V %*% t(G)
  K1 <- ncol(m$X); K2 <- if (is.null(m$Z)) 0 else ncol(m$Z)
  common <- which(sapply(seq_len(K1), function(k) {
    any(sapply(seq_len(K2), function(l) all(m$X[, k] == m$Z[, l])))
  }))
  rows <- diag(length(e))[-1, , drop = FALSE]
  for (k in common) {
    l <- which(sapply(seq_len(K2), function(l) all(m$X[, k] == m$Z[, l])))[1]
    r0 <- numeric(length(e)); r0[1 + k] <- 1; r0[1 + K1 + l] <- 1
    rows <- rbind(rows, r0)
  }
  put(paste0(key, ".effects.E"), e[1])
  put(paste0(key, ".effects"), drop(rows %*% e))
  put(paste0(key, ".effects.se"), sqrt(diag(rows %*% V %*% t(rows))))
}

run <- function(key, m, fixed = integer(0), effects = NULL, cluster = FALSE) {
  if (have(key)) return(invisible(NULL))
  pois <- glm(m$y ~ m$X - 1 + offset(rep(m$off, length.out = length(m$y))), family = poisson)
  b0 <- coef(pois)
  K2 <- if (is.null(m$Z)) 0 else ncol(m$Z)
  eta0 <- drop(m$X %*% b0) + m$off
  start <- c(b0, rep(0, K2))
  if (m$rho || m$tau) start <- c(start, 0)
  if (m$negbin) start <- c(start, 0.01)
  if (m$het) start <- c(start, sqrt(2) * sigma_start(m$y, exp(eta0)))
  r <- fit(start, m, fixed = fixed)
  if (m$negbin) {
    # The likelihood is flat in theta: BFGS from theta = 0.01 stops at theta near 96 (logL
    # -1559.777); from theta = 5 it finds the higher maximum.
    start[length(start) - 1] <- 5
    r5 <- fit(start, m, fixed = fixed)
    if (r5$logl > r$logl) r <- r5
  }
  rep <- report(r, m)
  put(paste0(key, ".b"), rep$b)
  put(paste0(key, ".se"), rep$se)
  put(paste0(key, ".logl"), r$logl)
  terms <- obs_terms(r$p, m)
  if (m$het) put(paste0(key, ".vuong"), vuong(terms$ll, m$y, eta0))
  if (!is.null(effects)) put_effects(key, effects, r, m)
  if (cluster) put(paste0(key, ".clse"), cluster_se(r, rep$J))
  if (m$type == "zip") {
    N <- length(m$y)
    put(paste0(key, ".zeros"), c(floor(N * mean(exp(-exp(eta0)))), floor(N * mean(terms$zero)),
                                 sum(m$y < 0.5)))
  }
  invisible(r)
}

# ---- NMES1988: Poisson with heterogeneity; glmer with an observation-level effect ----
if (want("nmes")) {
nmes <- read.csv("nmes.csv")
Xn <- cbind(1, as.matrix(nmes[, c("hospital", "chronic", "male", "school", "insur")]))
rn <- run("nmes.het", model_of(nmes$visits, Xn))
nmes$obs <- factor(seq_len(nrow(nmes)))
if (!have("nmes.glmer")) {
gm <- glmer(visits ~ hospital + chronic + male + school + insur + (1 | obs), data = nmes,
            family = poisson, nAGQ = 25)
put("nmes.glmer.b", fixef(gm))
put("nmes.glmer.sigma", attr(VarCorr(gm)$obs, "stddev"))
}
}

# ---- bioChemists ----
bio <- read.csv("biochem.csv")
Xb <- cbind(1, as.matrix(bio[, c("fem", "mar", "kid5", "phd", "ment")]))
Zb <- cbind(1, as.matrix(bio[, c("fem", "ment")]))
y <- bio$art
if (want("bio1")) {
run("bio.nbhet", model_of(y, Xb, negbin = TRUE))
run("bio.under.probit", model_of(y, Xb, Zb, type = "under", rho = TRUE), effects = averaged_effects)
# ;NoCorr: rho in the vector, fixed at 0.
run("bio.under.nocorr", model_of(y, Xb, Zb, type = "under", rho = TRUE), fixed = ncol(Xb) + 4)
run("bio.under.logit", model_of(y, Xb, Zb, type = "under", logit = TRUE))
}
if (want("bio2")) {
run("bio.zip.list", model_of(y, Xb, Zb, type = "zip"), effects = at_means_effects)
run("bio.zip.cor", model_of(y, Xb, Zb, type = "zip", rho = TRUE), cluster = TRUE)
run("bio.zip.tau", model_of(y, Xb, type = "zip", tau = TRUE))
run("bio.hurdle", model_of(y, Xb, Zb, type = "hurdle"), effects = at_means_effects)
# The exposure enters as ln(exposure) added to the count index; every coefficient is free.
Xe <- cbind(1, as.matrix(bio[, c("fem", "mar", "kid5", "ment")]))
run("bio.exposure", model_of(y, Xe, off = log(bio$phd)))
}

# ---- NB-X: count list and logarithmic list (one, ment) ----
Zx <- cbind(1, bio$ment)
nbx_ll <- function(p, m) {
  K1 <- ncol(m$X)
  e1 <- clamp(drop(m$X %*% p[1:K1]), 30)
  e2 <- clamp(drop(m$Z %*% p[K1 + seq_len(ncol(m$Z))]), 30)
  lam <- exp(e1)
  t <- exp(e2)
  r <- lam / log1p(t)
  lgamma(r + m$y) - lgamma(r) - lgamma(m$y + 1) - m$y * (log1p(t) - e2) - lam
}
mx <- list(y = y, X = Xb, Z = Zx)
b0 <- coef(glm(y ~ Xb - 1, family = poisson))
if (want("nbx") && !have("bio.nbx")) {
rx <- fit(c(b0, 0, 0), mx, f = nbx_ll)
put("bio.nbx.b", rx$p)
put("bio.nbx.se", sqrt(diag(rx$V)))
put("bio.nbx.clse", cluster_se(rx, diag(length(rx$p))))
put("bio.nbx.logl", rx$logl)
# The effects at the means: E = lambda t / ln(1 + t); count regressors E b_k, logarithmic
# variables E (1 - t/((1 + t) ln(1 + t))) d_k, with delta-method standard errors.
xm <- colMeans(Xb)
zm <- colMeans(Zx)
nbx_effects <- function(p) {
  lam <- exp(sum(xm * p[1:6]))
  t <- exp(sum(zm * p[7:8]))
  E <- lam * t / log1p(t)
  c(E, E * p[1:6], E * (1 - t / ((1 + t) * log1p(t))) * p[7:8])
}
ex <- nbx_effects(rx$p)
Gx <- jacobian(nbx_effects, rx$p)
put("bio.nbx.effects", ex)
put("bio.nbx.effects.se", sqrt(diag(Gx %*% rx$V %*% t(Gx))))
}

# ---- A Poisson sample without overdispersion ----
if (want("nbx")) {
# Seed 127 gives a sample underdispersed about its Poisson fit (nohet.dispersion < 0), so that
# the heterogeneity scale's maximum is at 0.
set.seed(127)
N <- 400
x1 <- rnorm(N)
yp <- rpois(N, exp(0.3 + 0.4 * x1))
# (Row labels first, as the other fixtures here have them.)
write.csv(data.frame(y = yp, x1 = round(x1, 6)), "count_nohet.csv", quote = FALSE)
nh <- read.csv("count_nohet.csv")
pf <- glm(y ~ x1, family = poisson, data = nh)
mu <- fitted(pf)
put("nohet.dispersion", sum((nh$y - mu)^2 - nh$y))
}
# ---- ;Cluster= with the averaged effects of the underreporting model: the clustered
# covariance of the criterion's parameters, V M V (clusters of five rows), through the delta
# method ----
if (want("clusterfx") && !have("bio.under.probit.cl")) {
mu <- model_of(y, Xb, Zb, type = "under", rho = TRUE)
bu <- coef(glm(y ~ Xb - 1, family = poisson))
ru <- fit(c(bu, rep(0, ncol(Zb)), 0, sqrt(2) * sigma_start(y, exp(drop(Xb %*% bu)))), mu)
cl <- ceiling(seq_len(nrow(ru$S)) / 5)
Sg <- rowsum(ru$S, cl)
G <- nrow(Sg); n <- nrow(ru$S); K <- ncol(ru$S)
ru$V <- ru$V %*% (crossprod(Sg) * (n - 1) / (n - K) * G / (G - 1)) %*% ru$V
put("bio.under.probit.cl.b", report(ru, mu)$b)
put_effects("bio.under.probit.cl", averaged_effects, ru, mu)
}

# ---- Poisson with heterogeneity against glmer's adaptive rule, on a seeded sample of
# moderate counts (mean near 1.6, effect sd 0.5), where the fixed 64-point rule and the adaptive
# 25-point rule integrate alike ----
if (want("moderate") && !have("moderate.het")) {
set.seed(20261215)
N <- 1500
x1 <- round(rnorm(N), 4)
x2 <- rbinom(N, 1, 0.4)
ym <- rpois(N, exp(0.2 + 0.4 * x1 - 0.3 * x2 + rnorm(N, 0, 0.5)))
md <- data.frame(y = ym, x1 = x1, x2 = x2)
write.csv(md, "count_het_moderate.csv", row.names = FALSE, quote = FALSE)
run("moderate.het", model_of(ym, cbind(1, x1, x2)))
md$obs <- factor(seq_len(N))
gm <- glmer(y ~ x1 + x2 + (1 | obs), data = md, family = poisson, nAGQ = 25,
            control = glmerControl(optimizer = "bobyqa", optCtrl = list(maxfun = 1e5)))
put("moderate.glmer.b", c(fixef(gm), attr(VarCorr(gm)$obs, "stddev")))
put("moderate.max", max(ym))
}
# ---- ;Margin=matrix on the Poisson model with heterogeneity (the moderate sample): each set's
# effects at its point, the heterogeneity integrated: the overall means ("All Obs.") and the
# point (1, 0.5, 0) ----
if (want("margin") && !have("moderate.point")) {
md <- read.csv("count_het_moderate.csv")
mm <- model_of(md$y, cbind(1, md$x1, md$x2))
b0m <- coef(glm(md$y ~ mm$X - 1, family = poisson))
rm <- fit(c(b0m, sqrt(2) * sigma_start(md$y, exp(drop(mm$X %*% b0m)))), mm)
for (pt in list(list("moderate.atmeans", colMeans(mm$X)), list("moderate.point", c(1, 0.5, 0)))) {
  mp <- mm
  mp$X <- matrix(pt[[2]], 1)
  mp$y <- 0
  put_effects(pt[[1]], averaged_effects, rm, mp)
}
}
close(out)

# The file opens with the line saying how it was made.
local({f <- "count_heterogeneity_reference.txt"; h <- c("# made by tests/oracle/count/make_count_heterogeneity_oracle.R with R 4.2.2 (packages lme4, numDeriv, statmod)", "# Reference values for the count models with normal heterogeneity, underreporting, ZIP and"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
