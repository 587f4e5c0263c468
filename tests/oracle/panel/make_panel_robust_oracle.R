# Reference values of the panel regression's White and Newey-West covariances of the
# fixed-effects model and of the analysis of variance without regressors, on plm's Grunfeld
# (balanced) and EmplUK (unbalanced) data (grunfeld.csv, emplUK.csv). Writes
# panel_robust_reference.txt ("key v1 v2 ..." lines).
# Run: Rscript make_panel_robust_oracle.R (from this folder).
suppressMessages({ library(plm); library(sandwich) })
out <- c(sprintf("# R %s.%s plm %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))

one <- function(tag, d, y, xs) {
  f <- as.formula(paste(y, "~", paste(xs, collapse = "+")))
  pd <- pdata.frame(d, index = c("firm", "year"))
  w <- plm(f, data = pd, model = "within")
  # White, from plm.
  put(paste0(tag, ".het"), as.vector(vcovHC(w, method = "white1", type = "HC0")))
  # The same sandwich by hand: A = (X~'X~)^-1, meat sum of e^2 x~ x~'.
  X <- as.matrix(d[, xs])
  g <- d$firm
  Xt <- X - apply(X, 2, function(v) ave(v, g))
  e <- as.vector(residuals(w))
  A <- solve(crossprod(Xt))
  sand <- function(M) A %*% M %*% A
  put(paste0(tag, ".het.check"), as.vector(sand(crossprod(Xt * e))))
  # Variances equal within groups: each e^2 replaced by its group's mean.
  e2g <- ave(e^2, g)
  put(paste0(tag, ".hetg"), as.vector(sand(crossprod(Xt * sqrt(e2g)))))
  # Newey-West with two lags within each group (Bartlett weights 1 - j / (L + 1), L the
  # lags that the group's size allows), on top of the White meat.
  M <- crossprod(Xt * e)
  for (id in unique(g)) {
    r <- which(g == id)
    Tg <- length(r)
    L <- min(2, Tg - 1)
    if (L < 1) next
    for (j in 1:L) {
      wj <- 1 - j / (L + 1)
      for (t in (j + 1):Tg) {
        a <- Xt[r[t], ] * e[r[t]]
        b <- Xt[r[t - j], ] * e[r[t - j]]
        M <- M + wj * (a %o% b + b %o% a)
      }
    }
  }
  put(paste0(tag, ".nw2"), as.vector(sand(M)))
  # The pooled regression (;OLS): White (HC0), variances equal within groups, Newey-West with
  # two lags within groups; the constant last.
  pooled <- lm(f, data = d)
  Xp <- cbind(X, 1); ep <- as.vector(residuals(pooled))
  Ap <- solve(crossprod(Xp))
  sp <- function(M) Ap %*% M %*% Ap
  put(paste0(tag, ".ols.het"), as.vector(sp(crossprod(Xp * ep))))
  put(paste0(tag, ".ols.hetg"), as.vector(sp(crossprod(Xp * sqrt(ave(ep^2, g))))))
  Mp <- crossprod(Xp * ep)
  for (id in unique(g)) {
    r <- which(g == id)
    L <- min(2, length(r) - 1)
    if (L < 1) next
    for (j in 1:L) for (t in (j + 1):length(r)) {
      a <- Xp[r[t], ] * ep[r[t]]; b <- Xp[r[t - j], ] * ep[r[t - j]]
      Mp <- Mp + (1 - j / (L + 1)) * (a %o% b + b %o% a)
    }
  }
  put(paste0(tag, ".ols.nw2"), as.vector(sp(Mp)))
  # Analysis of variance of y by group, F and its upper tail; the group means.
  a <- anova(lm(as.formula(paste(y, "~ factor(firm)")), data = d))
  put(paste0(tag, ".anova"), c(a[1, "Sum Sq"], a[1, "Df"], a[1, "Mean Sq"], a[2, "Sum Sq"],
                              a[2, "Df"], a[2, "Mean Sq"], a[1, "F value"], a[1, "Pr(>F)"],
                              sqrt(a[2, "Mean Sq"]), a[1, "Sum Sq"] / sum(a[, "Sum Sq"])))
  put(paste0(tag, ".grpmeans"), ave(d[[y]], g))
}
one("grunfeld", read.csv("grunfeld.csv"), "inv", c("value", "capital"))
one("empluk", read.csv("emplUK.csv"), "emp", c("wage", "capital"))
writeLines(out, "panel_robust_reference.txt")
