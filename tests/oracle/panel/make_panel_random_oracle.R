# Reference values of the one-way random-effects model by FGLS: variance components by
# LSDV and pooled least squares (method 1) or the fall-backs (group means; no degrees-of-
# freedom corrections), FGLS on the data quasi-demeaned with those components, the fit on the
# raw data, the Hausman statistic d'(V_FE - V_RE)^-1 d and the LM probability.
# The FGLS routine is first checked against plm(model = "random") at plm's own components
# (Swamy-Arora).
# Data: plm's Grunfeld (balanced) and EmplUK (unbalanced), and two small fixtures written
# here (random_fixtures.csv) whose method 1 fails.
# Writes panel_random_reference.txt ("key v1 v2 ..." lines).
# Run: Rscript make_panel_random_oracle.R (from this folder).
suppressMessages(library(plm))
data("Grunfeld", package = "plm")
data("EmplUK", package = "plm")
out <- c(sprintf("# R %s.%s plm %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))

# FGLS with given components: theta(i) = 1 - sqrt(s2e / (T(i) s2u + s2e)); the constant last.
fgls <- function(d, y, xs, s2e, s2u) {
  Ti <- ave(rep(1, nrow(d)), d$firm, FUN = sum)
  th <- 1 - sqrt(s2e / (Ti * s2u + s2e))
  qd <- function(v) v - th * ave(v, d$firm)
  X <- cbind(sapply(xs, function(x) qd(d[[x]])), Constant = 1 - th)
  ys <- qd(d[[y]])
  A <- solve(crossprod(X))
  b <- as.vector(A %*% crossprod(X, ys))
  # Cluster-corrected: A M A, M the sum over groups of s s', s the group sum of x*(i,t)
  # e*(i,t) on the quasi-demeaned data (the Arellano form); no small-sample factor.
  S <- rowsum(X * as.vector(ys - X %*% b), d$firm)
  list(b = b, V = s2e * A, robust = A %*% crossprod(S) %*% A)
}

# plm's own components reproduce plm's random-effects coefficients.
pg <- pdata.frame(Grunfeld, index = c("firm", "year"))
re <- plm(inv ~ value + capital, data = pg, model = "random")
ec <- ercomp(re)$sigma2
chk <- fgls(Grunfeld, "inv", c("value", "capital"), ec[["idios"]], ec[["id"]])
stopifnot(max(abs(chk$b - coef(re)[c(2, 3, 1)])) < 1e-8)
# plm scales (X*'X*)^-1 by the transformed regression's s2 where the FGLS here uses Var[e].
vr <- vcov(re)[c(2, 3, 1), c(2, 3, 1)]
stopifnot(max(abs(chk$V / chk$V[1, 1] - vr / vr[1, 1])) < 1e-8)
vh <- vcovHC(re, method = "arellano", type = "HC0", cluster = "group")[c(2, 3, 1), c(2, 3, 1)]
stopifnot(max(abs(chk$robust - vh) / abs(vh)) < 1e-8)
# Given as ;Var= these components give plm's coefficients.
put("grunfeld.plm.components", c(ec[["idios"]], ec[["id"]]))
put("grunfeld.plm.b", coef(re)[c(2, 3, 1)])
put("grunfeld.plm.v", as.vector(chk$V))

one <- function(tag, d, y, xs) {
  f <- as.formula(paste(y, "~", paste(xs, collapse = "+")))
  n <- nrow(d); K <- length(xs)
  Ti <- as.vector(table(d$firm)); N <- length(Ti)
  pooled <- lm(f, data = d)
  ee_ols <- sum(residuals(pooled)^2)
  s2_ols <- ee_ols / (n - K - 1)
  pd <- pdata.frame(d, index = c("firm", "year"))
  w <- plm(f, data = pd, model = "within")
  ee_fe <- sum(residuals(w)^2)
  s2e <- ee_fe / (n - N - K)
  s2u <- s2_ols - s2e
  method <- 1
  if (s2u <= 0) {
    # Group means: EE = sum T(i) (ybar(i) - c'xbar(i))^2 / (n - K - 1), c from the
    # between-groups regression (EE1) or pooled least squares (EE2); Var[u] = EE - Q Var[e].
    method <- 2
    Q <- mean(1 / Ti)
    gm <- aggregate(d[, c(y, xs)], list(firm = d$firm), mean)
    Xm <- cbind(1, as.matrix(gm[, xs]))
    ee_of <- function(cf) sum(Ti * (gm[[y]] - Xm %*% cf)^2) / (n - K - 1)
    between <- lm(as.formula(paste(y, "~", paste(xs, collapse = "+"))), data = gm, weights = Ti)
    ok <- FALSE
    for (cf in list(coef(between), coef(pooled))) {
      s2u <- ee_of(cf) - Q * s2e
      if (s2e > 0 && s2u > 0) { ok <- TRUE; break }
    }
    if (!ok) {
      method <- 3
      s2e <- ee_fe / n
      s2u <- ee_ols / n - s2e
    }
  }
  r <- fgls(d, y, xs, s2e, max(s2u, 0))
  X <- cbind(as.matrix(d[, xs]), 1)
  e <- d[[y]] - X %*% r$b
  put(paste0(tag, ".re.components"), c(s2e, s2u, method))
  put(paste0(tag, ".re.b"), r$b)
  put(paste0(tag, ".re.v"), as.vector(r$V))
  put(paste0(tag, ".re.fit"), c(sum(e^2), 1 - var(as.vector(e)) / var(d[[y]])))
  put(paste0(tag, ".re.robust_v"), as.vector(r$robust))
  dd <- r$b[1:K] - coef(w)
  H <- as.numeric(t(dd) %*% solve(vcov(w) - r$V[1:K, 1:K]) %*% dd)
  lm_bp <- plmtest(f, data = pd, type = "bp")$statistic
  put(paste0(tag, ".re.hausman"), c(H, pchisq(H, K, lower.tail = FALSE)))
  put(paste0(tag, ".re.lm"), c(lm_bp, pchisq(lm_bp, 1, lower.tail = FALSE)))
}
one("grunfeld", Grunfeld, "inv", c("value", "capital"))
# The script test's data: firms 1-4, 1935-1939.
one("script", subset(Grunfeld, firm <= 4 & year <= 1939), "inv", c("value", "capital"))
one("empluk", EmplUK, "emp", c("wage", "capital"))

# Fixtures whose pooled s2 lies below the LSDV s2. "means": 15 groups of two periods where
# the group-means step gives both components (found by a seeded search; with T < K + 1 its
# threshold lies below that of the first method). "nodf": 6 groups of 5 where every
# estimate fails and the components are taken without degrees-of-freedom corrections.
fx <- function(firm_effect, noise, T) {
  N <- length(firm_effect)
  firm <- rep(seq_len(N), each = T)
  x <- round(10 * sin(seq_len(N * T) * 1.7) + 10, 2)
  z <- round(5 * cos(seq_len(N * T) * 0.9) + 5, 2)
  data.frame(firm = firm, year = rep(seq_len(T), N), x = x, z = z,
             y = 1 + 0.5 * x - 0.25 * z + firm_effect[firm] + noise)
}
method_of <- function(d) {
  n <- nrow(d); N <- length(unique(d$firm)); T <- n / N
  ee_ols <- sum(residuals(lm(y ~ x + z, data = d))^2)
  ee_fe <- sum(residuals(lm(y ~ x + z + factor(firm), data = d))^2)
  s2e <- ee_fe / (n - N - 2)
  if (ee_ols / (n - 3) - s2e > 0) return(1)
  gm <- aggregate(d[, c("y", "x", "z")], list(firm = d$firm), mean)
  ee1 <- sum(T * residuals(lm(y ~ x + z, data = gm))^2) / (n - 3)
  if (ee1 - s2e / T > 0) 2 else 3
}
for (seed in 1:2000) {
  set.seed(seed)
  means <- fx(round(rnorm(15, sd = 0.3), 2), round(rnorm(30), 2), 2)
  if (method_of(means) == 2) break
}
stopifnot(method_of(means) == 2)
nodf <- fx(rep(0, 6), rep(c(1, -1, 2, -2, 0), 6) * rep(c(1, 2, 1, 3, 1, 2), each = 5), 5)
stopifnot(method_of(nodf) == 3)
fixtures <- rbind(cbind(set = 1, means), cbind(set = 2, nodf))
write.csv(fixtures, "random_fixtures.csv", row.names = TRUE)
one("means", means, "y", c("x", "z"))
one("nodf", nodf, "y", c("x", "z"))
writeLines(out, "panel_random_reference.txt")
