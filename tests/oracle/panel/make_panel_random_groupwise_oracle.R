# Reference values of the one-way random-effects model with variances that differ by group
# (;Random;Het=G): Var[e] and Var[u] by LSDV and pooled least squares (method 1), a variance
# per group s2(g) = sum of the within residuals' squares / max(1, T(g) - K/N - 1), FGLS on the
# data quasi-demeaned with theta(g) = 1 - sqrt(s2(g) / (T(g) Var[u] + s2(g))), V = Var[e]
# (X*'X*)^-1, the fit on the raw data, and the Hausman statistic against the fixed-effects
# model whose covariance is the White matrix with squared residuals averaged within groups.
# Data: plm's Grunfeld (balanced) and EmplUK (unbalanced) (grunfeld.csv, emplUK.csv), and
# Grunfeld with firm 10 cut to its first year (written here as grunfeld_singleton.csv): a
# group of one observation has no within residual and keeps Var[e].
# Writes panel_random_groupwise_reference.txt ("key v1 v2 ..." lines).
# Run: Rscript make_panel_random_groupwise_oracle.R (from this folder).
suppressMessages(library(plm))
out <- c(sprintf("# R %s.%s plm %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))

one <- function(tag, d, y, xs) {
  f <- as.formula(paste(y, "~", paste(xs, collapse = "+")))
  n <- nrow(d); K <- length(xs)
  g <- d$firm
  Ti <- ave(rep(1, n), g, FUN = sum); N <- length(unique(g))
  pooled <- lm(f, data = d)
  pd <- pdata.frame(d, index = c("firm", "year"))
  w <- plm(f, data = pd, model = "within")
  r <- as.vector(residuals(w))
  s2e <- sum(r^2) / (n - N - K)
  s2u <- sum(residuals(pooled)^2) / (n - K - 1) - s2e
  stopifnot(s2u > 0)
  s2g <- ave(r^2, g, FUN = sum) / pmax(1, Ti - K / N - 1)
  s2g[s2g <= 0] <- s2e
  th <- 1 - sqrt(s2g / (Ti * s2u + s2g))
  qd <- function(v) v - th * ave(v, g)
  X <- cbind(sapply(xs, function(x) qd(d[[x]])), Constant = 1 - th)
  A <- solve(crossprod(X))
  b <- as.vector(A %*% crossprod(X, qd(d[[y]])))
  V <- s2e * A
  e <- d[[y]] - cbind(as.matrix(d[, xs]), 1) %*% b
  # The fixed-effects covariance of ;Het=G: sandwich with each e^2 replaced by its group mean.
  Xt <- as.matrix(d[, xs]) - apply(as.matrix(d[, xs]), 2, function(v) ave(v, g))
  Aw <- solve(crossprod(Xt))
  Vfe <- Aw %*% crossprod(Xt * sqrt(ave(r^2, g))) %*% Aw
  dd <- b[1:K] - coef(w)
  H <- as.numeric(t(dd) %*% solve(Vfe - V[1:K, 1:K]) %*% dd)
  put(paste0(tag, ".components"), c(s2e, s2u))
  put(paste0(tag, ".b"), b)
  put(paste0(tag, ".v"), as.vector(V))
  put(paste0(tag, ".fit"), c(sum(e^2), 1 - var(as.vector(e)) / var(d[[y]])))
  put(paste0(tag, ".hausman"), c(H, pchisq(H, K, lower.tail = FALSE)))
}
one("grunfeld", read.csv("grunfeld.csv"), "inv", c("value", "capital"))
one("empluk", read.csv("emplUK.csv"), "emp", c("wage", "capital"))
gs <- read.csv("grunfeld.csv")
gs <- gs[!(gs$firm == 10 & gs$year > 1935), ]
write.csv(gs[, -1], "grunfeld_singleton.csv", row.names = TRUE)
one("singleton", read.csv("grunfeld_singleton.csv"), "inv", c("value", "capital"))
writeLines(out, "panel_random_groupwise_reference.txt")
