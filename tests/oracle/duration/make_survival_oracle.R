# Reference values for SURVIVAL (tests/engine/duration/survival_test.cpp): the survival package's
# lung data, died = status - 1. Run from this folder: Rscript make_survival_oracle.R
suppressMessages(library(survival))
d <- data.frame(time = lung$time, died = lung$status - 1, age = lung$age, sex = lung$sex)
# A weight that is not constant, and a delayed entry time below each duration.
d$w <- 0.5 + (seq_len(nrow(d)) %% 3) / 2
d$entry <- floor(d$time * ((seq_len(nrow(d)) %% 4) / 8))
d$agegrp <- 1 + (d$age > 60) + (d$age > 70)
write.csv(d, "lung.csv", quote = FALSE)
write.csv(d, "lung_plain.csv", row.names = FALSE, quote = FALSE)  # for READ in scripts
out <- file("survival_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

# Product-limit estimates and Greenwood standard errors at each distinct duration.
km <- survfit(Surv(time, died) ~ 1, data = d)
put("km.time", km$time)
put("km.surv", km$surv)
put("km.se", km$surv * km$std.err)
put("km.nrisk", km$n.risk)
put("km.nevent", km$n.event)

# The life table of 10 equal intervals, recomputed from its formulas.
life <- function(t, s, L = 10) {
  w <- max(t) / L
  j <- pmin(floor(t / w) + 1, L)
  ex <- tabulate(j[s > 0.5], L); ce <- tabulate(j[s <= 0.5], L)
  n <- numeric(L); n[1] <- length(t)
  for (i in seq_len(L - 1)) n[i + 1] <- n[i] - ex[i] - ce[i]
  r <- n - ce / 2
  q <- ifelse(r >= 1, ex / r, 0); p <- 1 - q
  S <- cumprod(c(1, p))[1:L]
  term <- ifelse(q > 0, q / (r * p), 0)
  gsum <- c(0, cumsum(term))[1:L]
  se <- S * sqrt(gsum)
  h <- ifelse(abs(w * (1 + p)) > 1e-6, 2 * q / (w * (1 + p)), 0)
  hse <- ifelse(abs(r * q) > 1e-6, h * sqrt(pmax(0, 1 - (h * w / 2)^2) / (r * q)), 0)
  list(n = n, ex = ex, ce = ce, r = r, S = S, se = se, h = h, hse = hse)
}
lt <- life(d$time, d$died)
put("life.enter", lt$n); put("life.exit", lt$ex); put("life.cens", lt$ce)
put("life.S", lt$S); put("life.se", lt$se); put("life.h", lt$h); put("life.hse", lt$hse)

# Tests across the strata of sex: the log-rank of survdiff, and the generalized Wilcoxon
# (Gehan) statistic recomputed from its sums.
sd <- survdiff(Surv(time, died) ~ sex, data = d)
put("logrank", sd$chisq)
gehan <- function(t, s, g) {
  G <- sort(unique(g)); k <- length(G)
  W <- numeric(k); V <- matrix(0, k, k)
  for (u in sort(unique(t[s > 0.5]))) {
    atr <- t >= u; N <- sum(atr); dd <- sum(t == u & s > 0.5)
    ns <- sapply(G, function(x) sum(atr & g == x))
    O <- sapply(G, function(x) sum(t == u & s > 0.5 & g == x))
    W <- W + N * O - ns * dd
    f <- if (N > 1) (N - dd) / (N - 1) else 1
    V <- V + N^2 * dd * (diag(ns / N) - outer(ns / N, ns / N)) * f
  }
  drop(t(W[-k]) %*% solve(V[-k, -k]) %*% W[-k])
}
put("gehan", gehan(d$time, d$died, d$sex))

# The Cox model with Breslow ties.
cx <- function(key, fit) {
  put(paste0(key, ".b"), coef(fit))
  # The model-based covariance (coxph turns to the robust one for weights that are not whole
  # numbers, keeping the model-based one as naive.var).
  V <- if (is.null(fit$naive.var)) vcov(fit) else fit$naive.var
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), fit$loglik[2])
  put(paste0(key, ".logl0"), fit$loglik[1])
  if (!is.null(fit$score)) put(paste0(key, ".score"), fit$score)
}
cx("cox", coxph(Surv(time, died) ~ age + sex, data = d, ties = "breslow"))
cx("strat", coxph(Surv(time, died) ~ age + strata(sex), data = d, ties = "breslow"))
# Weights scaled to sum to N.
d$ws <- d$w * nrow(d) / sum(d$w)
cx("wts", coxph(Surv(time, died) ~ age + sex, data = d, weights = ws, ties = "breslow"))
cx("entry", coxph(Surv(entry, time, died) ~ age + sex, data = d, ties = "breslow"))
# Robust covariance with each distinct duration its own cluster: V M V with M the sum over
# distinct times of the per-time score outer products.
fit <- coxph(Surv(time, died) ~ age + sex, data = d, ties = "breslow")
X <- as.matrix(d[, c("age", "sex")]); b <- coef(fit); eta <- drop(X %*% b); r <- exp(eta)
M <- matrix(0, 2, 2)
for (u in sort(unique(d$time))) {
  ev <- d$time == u & d$died > 0.5; if (!any(ev)) next
  atr <- d$time >= u
  xbar <- colSums(X[atr, , drop = FALSE] * r[atr]) / sum(r[atr])
  ud <- colSums(X[ev, , drop = FALSE]) - sum(ev) * xbar
  M <- M + outer(ud, ud)
}
Vr <- vcov(fit) %*% M %*% vcov(fit)
put("robust.se", sqrt(diag(Vr)))
# Group fixed effects (;Fix): coxph with group dummies; the effects normalised to G a_g,
# a_g = exp(alpha_g) / sum exp(alpha_h), which does not depend on the group left out, with
# their covariance by the delta method.
d$agegrp <- 1 + (d$age > 60) + (d$age > 70)
fx <- coxph(Surv(time, died) ~ sex + factor(agegrp), data = d, ties = "breslow")
G <- 3
alpha <- c(0, coef(fx)[2:3]); a <- exp(alpha) / sum(exp(alpha))
J <- matrix(0, 1 + G, 3); J[1, 1] <- 1
for (g in 1:G) for (h in 2:G) J[1 + g, h] <- G * ((g == h) * a[g] - a[g] * a[h])
Vf <- J %*% vcov(fx) %*% t(J)
put("fix.b", c(coef(fx)[1], G * a))
put("fix.se", sqrt(diag(Vf)))
put("fix.logl", fx$loglik[2])
put("fix.score", fx$score)
# The generalized (Cox-Snell) residuals exp(x'b) L0(t), L0 the Breslow baseline of the
# stratum: the expected number of events of predict(type = "expected").
put("cox.resid", predict(fit, type = "expected"))
fs <- coxph(Surv(time, died) ~ age + strata(sex), data = d, ties = "breslow")
put("strat.resid", predict(fs, type = "expected"))
# The Breslow baseline at the distinct durations (zero regressors).
bh <- basehaz(fit, centered = FALSE)
put("base.time", bh$time)
put("base.cumhaz", bh$hazard)
close(out)

# The parametric models of log duration: survreg on the duration, its coefficients being
# those of log t = b'x + sigma e; the log likelihood of log t adds sum(d log t); the
# covariance carried from log(sigma) to sigma; the inverse outer product of the scores at
# the estimates; the proportional-hazards coefficients -b/sigma with delta-method errors; the
# percentiles at the means.
out <- file("survival_reference.txt", "a")
X <- cbind(1, d$age, d$sex); y <- log(d$time); dd <- d$died
terms_of <- function(type, z, dd) {
  if (type == "loglogistic") {
    S <- 1 / (1 + exp(z)); r <- (1 + dd) * exp(z) * S - dd
  } else if (type == "lognormal") {
    r <- ifelse(dd > 0.5, z, dnorm(z) / pnorm(-z))
  } else {
    r <- exp(z) - dd
  }
  r
}
for (dist in c("weibull", "exponential", "lognormal", "loglogistic")) {
  fit <- survreg(Surv(time, died) ~ age + sex, data = d, dist = dist)
  key <- dist
  b <- coef(fit); s <- fit$scale
  k <- length(b)
  V <- vcov(fit)
  if (dist == "exponential") {
    Vs <- rbind(cbind(V, 0), 0)
  } else {
    J <- diag(k + 1); J[k + 1, k + 1] <- s
    Vs <- J %*% V %*% t(J)
  }
  put(paste0(key, ".b"), c(b, s))
  put(paste0(key, ".se"), sqrt(diag(Vs)))
  put(paste0(key, ".logl"), as.numeric(logLik(fit)) + sum(dd * y))
  z <- drop(y - X %*% b) / s
  r <- terms_of(dist, z, dd)
  sc <- cbind(X * r / s, (r * z - dd) / s)
  if (dist == "exponential") sc <- sc[, 1:k]
  Vo <- solve(crossprod(sc))
  if (dist == "exponential") Vo <- rbind(cbind(Vo, 0), 0)
  put(paste0(key, ".opg.se"), sqrt(diag(Vo)))
  # Proportional hazards: c = -b/sigma for age and sex, with the Newton covariance.
  cc <- -b[2:3] / s
  se <- sapply(2:3, function(j) {
    gr <- numeric(k + 1); gr[j] <- -1 / s
    if (dist != "exponential") gr[k + 1] <- b[j] / s^2
    sqrt(drop(t(gr) %*% Vs %*% gr))
  })
  put(paste0(key, ".ph"), cc)
  put(paste0(key, ".ph.se"), se)
  nd <- data.frame(age = mean(d$age), sex = mean(d$sex))
  put(paste0(key, ".pct"), predict(fit, newdata = nd, type = "quantile", p = c(.75, .5, .25, .05)))
}
close(out)

# The Weibull model with gamma heterogeneity: S = (1 + theta v)^(-1/theta), fitted by optim
# on the log likelihood of log t in the parameters (b, theta, sigma); the standard errors
# from the inverse outer product of per-observation scores taken by central differences.
out <- file("survival_reference.txt", "a")
het_l <- function(p) {
  b <- p[1:3]; th <- p[4]; s <- p[5]
  z <- drop(y - X %*% b) / s; v <- exp(z)
  lS <- -log1p(th * v) / th
  (1 + dd * th) * lS + dd * (z - log(s))
}
het_f <- function(p) if (p[4] <= 0 || p[5] <= 0) 1e10 else -sum(het_l(p))
o <- optim(c(6.3, -0.012, 0.38, 0.5, 0.75), het_f, method = "BFGS",
           control = list(reltol = 1e-15, maxit = 5000))
for (i in 1:3) {
  o <- optim(o$par, het_f, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
  o <- optim(o$par, het_f, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
}
p <- o$par
sc <- sapply(1:5, function(j) {
  h <- 1e-6 * max(1, abs(p[j])); e <- numeric(5); e[j] <- h
  (het_l(p + e) - het_l(p - e)) / (2 * h)
})
put("het.b", c(p[1:3], p[4], p[5]))
put("het.se", sqrt(diag(solve(crossprod(sc)))))
put("het.logl", -o$value)
close(out)

# The generalized gamma model: log t = b'x + sigma e, exp(e) gamma with shape theta; optim
# on the log likelihood of log t in (b, sigma, theta), standard errors from the outer
# product of differenced scores; the percentiles at the means from qgamma.
out <- file("survival_reference.txt", "a")
gg_l <- function(p) {
  b <- p[1:3]; s <- p[4]; th <- p[5]
  z <- drop(y - X %*% b) / s; v <- exp(z)
  dd * (th * z - lgamma(th) - v - log(s)) +
    (1 - dd) * pgamma(v, th, lower.tail = FALSE, log.p = TRUE)
}
gg_f <- function(p) if (p[4] <= 0 || p[5] <= 0) 1e10 else -sum(gg_l(p))
o <- optim(c(6.3, -0.012, 0.38, 0.75, 1), gg_f, method = "BFGS",
           control = list(reltol = 1e-15, maxit = 5000))
for (i in 1:3) {
  o <- optim(o$par, gg_f, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
  o <- optim(o$par, gg_f, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
}
p <- o$par
sc <- sapply(1:5, function(j) {
  h <- 1e-6 * max(1, abs(p[j])); e <- numeric(5); e[j] <- h
  (gg_l(p + e) - gg_l(p - e)) / (2 * h)
})
put("gengamma.b", p)
put("gengamma.se", sqrt(diag(solve(crossprod(sc)))))
put("gengamma.logl", -o$value)
lam <- exp(-sum(p[1:3] * c(1, mean(d$age), mean(d$sex))))
put("gengamma.pct", qgamma(1 - c(.25, .5, .75, .95), p[5])^p[4] / lam)
close(out)

# The split-population Weibull model: a failure is eventual with probability
# P = pnorm(-g'z), z = (1, age); a censored observation contributes 1 - P + P S. optim on
# the log likelihood of log t in (b, g, sigma); errors from the outer product of differenced
# scores.
out <- file("survival_reference.txt", "a")
Z <- cbind(1, d$age)
sp_l <- function(p) {
  b <- p[1:3]; g <- p[4:5]; s <- p[6]
  z <- drop(y - X %*% b) / s; v <- exp(z)
  P <- pnorm(-pmin(drop(Z %*% g), 30))
  dd * (log(P) + z - v - log(s)) + (1 - dd) * log(1 - P + P * exp(-v))
}
sp_f <- function(p) if (p[6] <= 0) 1e10 else -sum(sp_l(p))
# The likelihood has several local maxima: the best of a few starts of g is kept.
best <- NULL
for (g0 in list(c(-4.5, 0.03), c(0, 0), c(1, 0), c(10, -0.25))) {
  o <- optim(c(6.3, -0.012, 0.38, g0, 0.75), sp_f, method = "BFGS",
             control = list(reltol = 1e-15, maxit = 5000))
  for (i in 1:3) {
    o <- optim(o$par, sp_f, method = "Nelder-Mead",
               control = list(reltol = 1e-15, maxit = 20000))
    o <- optim(o$par, sp_f, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
  }
  if (is.null(best) || o$value < best$value) best <- o
}
o <- best
p <- o$par
sc <- sapply(1:6, function(j) {
  h <- 1e-6 * max(1, abs(p[j])); e <- numeric(6); e[j] <- h
  (sp_l(p + e) - sp_l(p - e)) / (2 * h)
})
put("split.b", p)
put("split.se", sqrt(diag(solve(crossprod(sc)))))
put("split.logl", -o$value)
close(out)

# The same with the logistic probability of eventual failure, P = 1/(1 + exp(g'z)) (;Logit).
out <- file("survival_reference.txt", "a")
spl_l <- function(p) {
  b <- p[1:3]; g <- p[4:5]; s <- p[6]
  z <- drop(y - X %*% b) / s; v <- exp(z)
  P <- 1 / (1 + exp(pmin(drop(Z %*% g), 30)))
  dd * (log(P) + z - v - log(s)) + (1 - dd) * log(1 - P + P * exp(-v))
}
spl_f <- function(p) if (p[6] <= 0) 1e10 else -sum(spl_l(p))
best <- NULL
for (g0 in list(c(-8, 0.06), c(0, 0), c(1, 0), c(20, -0.5))) {
  o <- optim(c(6.3, -0.012, 0.38, g0, 0.75), spl_f, method = "BFGS",
             control = list(reltol = 1e-15, maxit = 5000))
  for (i in 1:3) {
    o <- optim(o$par, spl_f, method = "Nelder-Mead",
               control = list(reltol = 1e-15, maxit = 20000))
    o <- optim(o$par, spl_f, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
  }
  if (is.null(best) || o$value < best$value) best <- o
}
o <- best
p <- o$par
sc <- sapply(1:6, function(j) {
  h <- 1e-6 * max(1, abs(p[j])); e <- numeric(6); e[j] <- h
  (spl_l(p + e) - spl_l(p - e)) / (2 * h)
})
put("splitlogit.b", p)
put("splitlogit.se", sqrt(diag(solve(crossprod(sc)))))
put("splitlogit.logl", -o$value)
close(out)

# The Gompertz model in its proportional-hazards form on the duration t = time/100 itself:
# log hazard b'x + sigma t (b reported as -b). optim on the log likelihood, errors from the
# outer product of differenced scores. (The accelerated form runs to sigma = 0 on these data.)
out <- file("survival_reference.txt", "a")
tt <- d$time / 100
gz_l <- function(p) {
  b <- p[1:3]; s <- p[4]; a <- drop(X %*% b)
  dd * (a + s * tt) - exp(a) * (exp(s * tt) - 1) / s
}
gz_f <- function(p) if (p[4] <= 0) 1e10 else -sum(gz_l(p))
o <- optim(c(-2, 0, 0, 1), gz_f, control = list(reltol = 1e-12, maxit = 20000))
for (i in 1:3) {
  o <- optim(o$par, gz_f, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
  o <- optim(o$par, gz_f, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
}
p <- o$par
sc <- sapply(1:4, function(j) {
  h <- 1e-6 * max(1, abs(p[j])); e <- numeric(4); e[j] <- h
  (gz_l(p + e) - gz_l(p - e)) / (2 * h)
})
J <- diag(c(-1, -1, -1, 1))
put("gompertzph.b", c(-p[1:3], p[4]))
put("gompertzph.se", sqrt(diag(J %*% solve(crossprod(sc)) %*% J)))
put("gompertzph.logl", -o$value)
close(out)
