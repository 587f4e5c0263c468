# Reference values of the group-means (between-groups) regression of REGRESS;Panel;Means on
# plm's Grunfeld (balanced) and EmplUK (unbalanced, emplUK.csv) data. Each group's means are
# one observation with the weight N' T(i) / n (1 in a balanced panel); the covariance is
# White's, (X'WX)^-1 [sum over groups of e(i)^2 xbar(i) xbar(i)'] (X'WX)^-1.
#   balanced: plm's "between" model for the coefficients, and lm on the group means with
#             sandwich's vcovHC (HC0) for the covariance;
#   unbalanced: lm on the group means with weights N' T(i) / n; the covariance from that
#             fit's bread and residuals.
# Writes panel_means_reference.txt ("key v1 v2 ..." lines; the constant first, as in R).
# Run: Rscript make_panel_means_oracle.R (from this folder).
suppressMessages({ library(plm); library(sandwich) })
data("Grunfeld", package = "plm")
e <- read.csv("emplUK.csv")
out <- c(sprintf("# R %s.%s plm %s sandwich %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), packageVersion("sandwich"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
full <- function(V) as.vector(t(V))

means <- function(d, y, xs) {
  m <- aggregate(d[, c(y, xs)], by = list(firm = d$firm), FUN = mean)
  m$T <- as.vector(table(d$firm)[as.character(m$firm)])
  m$w <- nrow(m) * m$T / nrow(d)
  m
}
one <- function(tag, d, y, xs) {
  f <- as.formula(paste(y, "~", paste(xs, collapse = " + ")))
  m <- means(d, y, xs)
  fit <- lm(f, data = m, weights = w)
  X <- model.matrix(fit)
  r <- residuals(fit)
  A <- solve(crossprod(X, X * m$w))
  V <- A %*% crossprod(X * r) %*% A
  Np <- nrow(m)
  P <- ncol(X)
  ee <- sum(m$w * r^2)
  ybar <- sum(m$w * m[[y]]) / sum(m$w)
  tss <- sum(m$w * (m[[y]] - ybar)^2)
  put(paste0(tag, ".b"), coef(fit))
  put(paste0(tag, ".v"), full(V))
  # e'e, R-squared, s, SY, N', degrees of freedom, log likelihood
  put(paste0(tag, ".stats"), c(ee, 1 - ee / tss, sqrt(ee / (Np - P)), sqrt(tss / (Np - 1)), Np,
                               Np - P, -0.5 * Np * (log(ee / Np) + 1 + log(2 * pi))))
  # P-values of the t ratios with the groups' degrees of freedom
  put(paste0(tag, ".p"), 2 * pt(-abs(coef(fit) / sqrt(diag(V))), Np - P))
  if (all(m$T == m$T[1])) {
    pd <- pdata.frame(d, index = c("firm", "year"))
    put(paste0(tag, ".plm_b"), coef(plm(f, data = pd, model = "between")))
    put(paste0(tag, ".hc0"), full(vcovHC(lm(f, data = m), type = "HC0")))
  }
}
one("grunfeld", Grunfeld, "inv", c("value", "capital"))
one("empluk", e, "emp", c("wage", "capital"))
writeLines(out, "panel_means_reference.txt")
