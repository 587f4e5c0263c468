# Reference values of the panel regression (pooled least squares with its LM tests and
# analysis of variance, one-way fixed effects with the group summary, cluster-robust and
# restricted fits) on plm's Grunfeld (balanced) and EmplUK (unbalanced) data. Writes
# emplUK.csv and panel_regression_reference.txt ("key v1 v2 ..." lines).
# Run: Rscript make_panel_regression_oracle.R (from this folder).
suppressMessages({ library(plm); library(sandwich) })
data("Grunfeld", package = "plm")
data("EmplUK", package = "plm")
write.csv(EmplUK[, c("firm", "year", "emp", "wage", "capital")], "emplUK.csv", row.names = TRUE)
out <- c(sprintf("# R %s.%s plm %s sandwich %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), packageVersion("sandwich"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))

one <- function(tag, d, f, y, xs) {
  d$id <- d$firm
  pooled <- lm(f, data = d)
  put(paste0(tag, ".pooled.b"), coef(pooled))
  put(paste0(tag, ".pooled.se"), sqrt(diag(vcov(pooled))))
  put(paste0(tag, ".pooled.r2"), summary(pooled)$r.squared)
  put(paste0(tag, ".pooled.s"), summary(pooled)$sigma)
  put(paste0(tag, ".pooled.logl"), as.numeric(logLik(pooled)))
  # The pooled cluster-corrected covariance: the sandwich by firm times
  # N (n - 1) / ((n - N - K) (N - 1)), K the regressors without the constant.
  G <- length(unique(d$firm)); nn <- nrow(d); KK <- length(xs)
  vp <- vcovCL(pooled, cluster = d$firm, type = "HC0", cadjust = FALSE) *
        G * (nn - 1) / ((nn - G - KK) * (G - 1))
  put(paste0(tag, ".pooled.robust_v"), as.vector(vp))
  pd <- pdata.frame(d, index = c("firm", "year"))
  put(paste0(tag, ".lm.bp"), plmtest(f, data = pd, type = "bp")$statistic)
  # Baltagi-Li form from the pooled residuals: r, H (harmonic mean of T(i)), N, sum of T(i)^2.
  e <- residuals(pooled)
  Ti <- as.vector(table(d$firm))
  r <- sum(tapply(e, d$firm, sum)^2) / sum(e^2)
  N <- length(Ti)
  H <- N / sum(1 / Ti)
  put(paste0(tag, ".lm.bl"), 0.5 * (H * N * (1 - r))^2 / (sum(Ti^2) - H * N))
  # Analysis of variance of y by group.
  a <- anova(lm(as.formula(paste(y, "~ factor(firm)")), data = d))
  put(paste0(tag, ".anova.between"), c(a[1, "Sum Sq"], a[1, "Df"], a[1, "Mean Sq"]))
  put(paste0(tag, ".anova.within"), c(a[2, "Sum Sq"], a[2, "Df"], a[2, "Mean Sq"]))
  # Fixed effects.
  w <- plm(f, data = pd, model = "within")
  put(paste0(tag, ".fe.b"), coef(w))
  put(paste0(tag, ".fe.se"), sqrt(diag(vcov(w))))
  fx <- summary(fixef(w))
  put(paste0(tag, ".fe.effects"), fx[, 1])
  put(paste0(tag, ".fe.effects_se"), fx[, 2])
  ee <- sum(residuals(w)^2)
  K <- length(coef(w))
  n <- nrow(d)
  s2 <- ee / (n - N - K)
  ybar_i <- tapply(d[[y]], d$firm, mean)
  wyy <- sum((d[[y]] - ybar_i[as.character(d$firm)])^2)
  sst <- sum((d[[y]] - mean(d[[y]]))^2)
  aff <- as.vector(fixef(w))
  put(paste0(tag, ".fe.stats"), c(ee, 1 - ee / sst, s2, sqrt(s2),
                                  -0.5 * n * (log(ee / n) + 1 + log(2 * pi))))
  # The group summary: Var[a], rho, within variation of y, within R2, between variation,
  # the first group's constant and its standard error.
  va <- var(aff)
  put(paste0(tag, ".fe.summary"), c(va, 100 * va / (s2 + va), wyy, 1 - ee / wyy, sst - wyy,
                                    aff[1], sqrt(ee / (n - N - K) / Ti[1])))
  # Cluster-robust covariance of the dummy-variable regression, HC1.
  lsdv <- lm(as.formula(paste(y, "~", paste(xs, collapse = "+"), "+ factor(firm)")), data = d)
  vc <- vcovCL(lsdv, cluster = ~firm, type = "HC1")[xs, xs]
  put(paste0(tag, ".fe.robust_v"), as.vector(vc))
  # The restriction x1 - x2 = 0 on the within regression: its F and the restricted fit.
  dr <- d
  dr$xsum <- dr[[xs[1]]] + dr[[xs[2]]]
  wr <- plm(as.formula(paste(y, "~ xsum")), data = pdata.frame(dr, index = c("firm", "year")),
            model = "within")
  eer <- sum(residuals(wr)^2)
  Fr <- (eer - ee) / s2
  put(paste0(tag, ".fe.cls"), c(coef(wr), coef(wr), Fr, 1 - eer / sst,
                                sqrt(eer / (n - N - K - 1))))
}
# Weighted (w = 1 + firm/10, scaled to sum to n): the fixed-effects b, standard errors, e'e.
gw <- Grunfeld
gw$w <- 1 + gw$firm / 10
gw$w <- gw$w * nrow(gw) / sum(gw$w)
mw <- lm(inv ~ value + capital + factor(firm), data = gw, weights = w)
put("grunfeld.weighted.fe.b", coef(mw)[2:3])
put("grunfeld.weighted.fe.se", sqrt(diag(vcov(mw)))[2:3])
put("grunfeld.weighted.fe.ee", sum(mw$weights * residuals(mw)^2))
one("grunfeld", Grunfeld, inv ~ value + capital, "inv", c("value", "capital"))
one("empluk", EmplUK, emp ~ wage + capital, "emp", c("wage", "capital"))
writeLines(out, "panel_regression_reference.txt")
