# Reference values of the panel count models on panels with large counts per group
# (tests/engine/count/panel_count_test.cpp, tests/scripts/panel_count.tbk). Writes the fixture
# grouseticks.csv (lme4's grouseticks: 403 chicks in 118 broods, ticks 0 to 85, brood totals
# up to 346; sorted by brood, with each brood's size nb, the year dummies y96 and y97 and the
# centred height h = cHEIGHT/100) and panel_count_large_reference.txt next to this script.
#
#   Rscript tests/oracle/count/make_panel_count_large_oracle.R
#
# 1. The random-effects Poisson with a normal effect, POISSON;Pds=nb;Random;Normal, on
#    ticks ~ one, y96, y97, h by brood. Its likelihood is written here twice:
#    - by the plain Gauss-Hermite rule of H points (statmod::gauss.quad), the effect at the
#      fixed nodes theta x_k (the engine's criterion);
#    - by adaptive Gauss-Hermite quadrature with the same H points, each brood's rule centred
#      at the mode of its integrand and scaled by its curvature. Its maximum is the same for
#      every H here and equals lme4::glmer with nAGQ = 25 (stored beside it): it is the
#      accurate maximum likelihood estimate.
#    With brood totals in the hundreds, a brood's integrand is far narrower than the plain
#    rule's node spacing, so the plain rule's ln L is wrong by units (at the accurate estimates,
#    and at its own maxima) and has dozens of local maxima (counted from random starts). The
#    engine starts its search at the adaptive maximum; the reference is where optim (BFGS,
#    then Newton steps on the Jacobian of the analytic gradient) climbs the plain rule from
#    the same point, for H = 20, 32, 64 and 96, with the best maximum that random starts
#    reach and the number of distinct maxima they stop at beside it (300 starts for 64
#    points, 100 otherwise), and the adaptive ln L at the plain estimates (the engine's
#    warning 1245 shows both).
# 2. The same model on MASS's epil (tests/oracle/duration/epil.csv): the plain 64-point fit
#    from the adaptive maximum, and the best of 60 random starts.
# 3. The semiparametric panel Poisson with 2 and 3 support points (POISSON;Pds=4;Pts=n) on
#    epil, whose counts reach 102: the mixture likelihood written out, maximised by optim from
#    30 random starts and polished by Newton steps, BHHH standard errors from the subjects'
#    scores; flexmix (FLXMRglmfix with the slopes common) gives the same ln L.
suppressPackageStartupMessages({
  library(lme4)
  library(MASS)
  library(statmod)
  library(numDeriv)
  library(flexmix)
})
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- file.path(here, "panel_count_large_reference.txt")
lines <- sprintf("# made by tests/oracle/count/make_panel_count_large_oracle.R with %s (lme4 %s, MASS %s, statmod %s, numDeriv %s, flexmix %s); data lme4::grouseticks, MASS::epil",
                 R.version.string, packageVersion("lme4"), packageVersion("MASS"),
                 packageVersion("statmod"), packageVersion("numDeriv"), packageVersion("flexmix"))
put <- function(key, v) lines <<- c(lines, paste(key, paste(formatC(v, digits = 12, format = "g"), collapse = " ")))

# ---- the normal-effect Poisson: plain and adaptive rules, per-group log likelihoods and scores
# p = (beta (K), theta), sigma = |theta| / sqrt(2); g the group of each row (1..G, in order)
normal_effect <- function(y, X, g, H) {
  gh <- gauss.quad(H, "hermite"); z <- gh$nodes; lw <- log(gh$weights)
  lgy <- lgamma(y + 1); K <- ncol(X); G <- max(g)
  lse <- function(S) { m <- apply(S, 1, max); m + log(rowSums(exp(S - m))) }
  plain <- function(p) {
    A <- outer(as.vector(X %*% p[1:K]), p[K + 1] * z, "+")
    lse(sweep(rowsum(y * A - exp(A) - lgy, g), 2, lw - 0.5 * log(pi), "+"))
  }
  plain_scores <- function(p) {  # G x (K + 1)
    A <- outer(as.vector(X %*% p[1:K]), p[K + 1] * z, "+")
    S <- sweep(rowsum(y * A - exp(A) - lgy, g), 2, lw, "+")
    W <- exp(S - apply(S, 1, max)); W <- W / rowSums(W)
    D <- (y - exp(A)) * W[g, ]
    cbind(rowsum(X * rowSums(D), g), rowsum(as.vector(D %*% z), g))
  }
  adaptive <- function(p) {
    a <- as.vector(X %*% p[1:K]); s <- abs(p[K + 1]) / sqrt(2)
    Y <- as.vector(rowsum(y, g)); Lam <- as.vector(rowsum(exp(a), g))
    u <- ifelse(Y > 0, log(Y / Lam), 0)
    for (it in 1:200) u <- u - (Y - Lam * exp(u) - u / s^2) / (-Lam * exp(u) - 1 / s^2)
    tau <- 1 / sqrt(Lam * exp(u) + 1 / s^2)
    U <- u + sqrt(2) * tau %o% z
    A <- a + U[g, ]
    S <- rowsum(y * A - exp(A) - lgy, g) - U^2 / (2 * s^2) - log(s * sqrt(2 * pi))
    log(sqrt(2) * tau) + lse(sweep(S, 2, lw + z^2, "+"))
  }
  nll <- function(p) -sum(plain(p))
  ngr <- function(p) -colSums(plain_scores(p))
  list(plain = plain, scores = plain_scores, adaptive = adaptive, nll = nll, ngr = ngr, K = K)
}
# optim's BFGS, then Newton steps on the Hessian of the analytic gradient
climb <- function(fn, gr, p, steps = 6) {
  o <- optim(p, fn, gr, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
  p <- o$par
  for (i in seq_len(steps)) p <- p - solve(jacobian(gr, p), gr(p))
  p
}
best_of <- function(Q, p0, n, seed) {
  set.seed(seed)
  v <- sapply(seq_len(n), function(s) {
    st <- c(p0[1:Q$K] + rnorm(Q$K, 0, 0.3), runif(1, 0.1, 3))
    -optim(st, Q$nll, Q$ngr, method = "BFGS", control = list(reltol = 1e-14, maxit = 5000))$value
  })
  c(max(v), length(unique(round(v, 3))))
}
# b (sigma for theta), BHHH standard errors and ln L of the plain rule's maximum that the
# search from p_start reaches
put_plain_fit <- function(key, Q, p_start) {
  p <- climb(Q$nll, Q$ngr, p_start)
  S <- Q$scores(p)
  V <- solve(t(S) %*% S)
  G <- diag(length(p)); G[Q$K + 1, Q$K + 1] <- 1 / sqrt(2)  # theta reported as sigma
  put(paste0(key, ".b"), c(p[1:Q$K], abs(p[Q$K + 1]) / sqrt(2)))
  put(paste0(key, ".se"), sqrt(diag(G %*% V %*% t(G))))
  put(paste0(key, ".logl"), sum(Q$plain(p)))
  p
}
report_normal <- function(key, y, X, g, H, p_accurate, starts, seed) {
  Q <- normal_effect(y, X, g, H)
  p <- put_plain_fit(key, Q, p_accurate)
  put(paste0(key, ".adaptive_logl"), sum(Q$adaptive(p)))
  put(paste0(key, ".plain_at_accurate"), sum(Q$plain(p_accurate)))
  put(paste0(key, ".best_of_starts"), best_of(Q, p_accurate, starts, seed))
}
accurate_fit <- function(y, X, g, H, p0) {
  Q <- normal_effect(y, X, g, H)
  f <- function(p) -sum(Q$adaptive(p))
  o <- optim(p0, f, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
  p <- o$par
  for (i in 1:4) p <- p - solve(hessian(f, p), grad(f, p))
  p
}

# ---- 1. grouseticks by brood
data(grouseticks)
gt <- grouseticks
gt$idx <- as.numeric(as.character(gt$INDEX))
gt <- gt[order(gt$BROOD, gt$idx), ]
fix <- data.frame(brood = as.integer(factor(gt$BROOD, levels = unique(gt$BROOD))),
                  ticks = gt$TICKS, y96 = as.numeric(gt$YEAR == "96"),
                  y97 = as.numeric(gt$YEAR == "97"), h = round(gt$cHEIGHT / 100, 10))
fix$nb <- ave(fix$ticks, fix$brood, FUN = length)
write.csv(fix, file.path(here, "grouseticks.csv"), row.names = FALSE)
y <- fix$ticks; X <- cbind(1, fix$y96, fix$y97, fix$h); g <- fix$brood
gm <- glmer(ticks ~ y96 + y97 + h + (1 | brood), data = fix, family = poisson, nAGQ = 25)
put("gt.glmer", c(fixef(gm), sqrt(VarCorr(gm)$brood[1])))
put("gt.glmer_laplace_logl", as.numeric(logLik(update(gm, nAGQ = 1))))
put("gt.brood_total_max", max(rowsum(y, g)))
p_glmer <- c(fixef(gm), sqrt(2) * sqrt(VarCorr(gm)$brood[1]))
for (H in c(20, 32, 64, 96)) {
  pa <- accurate_fit(y, X, g, H, p_glmer)
  put(sprintf("gt.adaptive%d.b", H), c(pa[1:4], pa[5] / sqrt(2)))
  put(sprintf("gt.adaptive%d.logl", H), sum(normal_effect(y, X, g, H)$adaptive(pa)))
  report_normal(sprintf("gt.plain%d", H), y, X, g, H, pa, if (H == 64) 300 else 100, 7)
}

# With 32 points BFGS from the adaptive maximum stops at a lower maximum (-996.55) than the
# engine's search from the same point: the maximum R reaches from the engine's printed
# estimates shows that the engine stopped at a maximum of the 32-point likelihood.
invisible(put_plain_fit("gt.plain32_engine", normal_effect(y, X, g, 32),
              c(0.61683, 1.04116, -1.04629, -2.28790, 0.86175 * sqrt(2))))

# ---- 2. epil
ep <- read.csv(file.path(here, "..", "duration", "epil.csv"))
ye <- ep$y; Xe <- cbind(1, ep$v4, ep$v4trt); ge <- as.integer(factor(ep$subject, levels = unique(ep$subject)))
gme <- glmer(y ~ v4 + v4trt + (1 | subject), data = ep, family = poisson, nAGQ = 25)
pa <- accurate_fit(ye, Xe, ge, 64, c(fixef(gme), sqrt(2) * sqrt(VarCorr(gme)$subject[1])))
put("epil.adaptive64.b", c(pa[1:3], pa[4] / sqrt(2)))
put("epil.adaptive64.logl", sum(normal_effect(ye, Xe, ge, 64)$adaptive(pa)))
report_normal("epil.plain64", ye, Xe, ge, 64, pa, 60, 3)

# ---- 3. support points on epil: p = (v4, v4trt, c_1 .. c_M, q_1 .. q_(M-1)), q_M = 0
groups <- split(seq_along(ge), ge)
points_ll <- function(M) function(p) {
  b <- p[1:2]; cc <- p[3:(2 + M)]; q <- c(p[(3 + M):(1 + 2 * M)], 0)
  lp <- q - max(q); lp <- lp - log(sum(exp(lp)))
  sapply(groups, function(r) {
    xb <- as.vector(Xe[r, 2:3, drop = FALSE] %*% b)
    e <- sapply(1:M, function(m) lp[m] + sum(dpois(ye[r], exp(xb + cc[m]), log = TRUE)))
    mx <- max(e); mx + log(sum(exp(e - mx)))
  })
}
for (M in 2:3) {
  f <- points_ll(M); crit <- function(p) -sum(f(p))
  best <- NULL
  set.seed(11)
  for (s in 1:30) {
    st <- c(rnorm(2, 0, 0.2), sort(runif(M, 0.5, 4.5), decreasing = TRUE), rnorm(M - 1, 0, 1))
    o <- optim(st, crit, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
    if (is.null(best) || o$value < best$value) best <- o
  }
  p <- best$par
  for (i in 1:6) p <- p - solve(hessian(crit, p), grad(crit, p))
  # classes by descending constant, the priors relative to the last class
  cc <- p[3:(2 + M)]; q <- c(p[(3 + M):(1 + 2 * M)], 0); o <- order(-cc)
  p <- c(p[1:2], cc[o], (q[o] - q[o[M]])[1:(M - 1)])
  J <- jacobian(f, p)
  put(sprintf("points%d.b", M), c(p, 0))
  put(sprintf("points%d.se", M), c(sqrt(diag(solve(t(J) %*% J))), 0))
  put(sprintf("points%d.logl", M), -crit(p))
  fm <- NULL
  for (s in 1:20) {
    set.seed(100 + s)
    m <- flexmix(y ~ 1 | subject, data = ep, k = M,
                 model = FLXMRglmfix(fixed = ~ v4 + v4trt, family = "poisson"),
                 control = list(tolerance = 1e-12, iter.max = 5000))
    if (length(m@size) == M && (is.null(fm) || logLik(m) > logLik(fm))) fm <- m
  }
  put(sprintf("points%d.flexmix_logl", M), as.numeric(logLik(fm)))
}
put("epil.ymax", max(ye))

writeLines(lines, out)
