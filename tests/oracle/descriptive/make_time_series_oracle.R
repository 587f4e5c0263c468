# Reference values for DSTAT by strata, IDENTIFY and SPECTRAL
# (tests/engine/descriptive/time_series_test.cpp) and the series they read.
# Run from this folder: Rscript make_time_series_oracle.R
data(mtcars); data(lh); data(LakeHuron); data(sunspot.year); data(lynx)
out <- file("time_series_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/descriptive/make_time_series_oracle.R with",
                 R.version.string), out)

# The series, one column each.
write.csv(data.frame(lh = as.numeric(lh)), "lh.csv", row.names = FALSE)
write.csv(data.frame(sunspot = as.numeric(sunspot.year)), "sunspot_year.csv", row.names = FALSE)
write.csv(data.frame(lynx = as.numeric(lynx)), "lynx.csv", row.names = FALSE)
set.seed(20261214)
write.csv(data.frame(noise = round(rnorm(400), 6)), "white_noise.csv", row.names = FALSE)

# DSTAT;Rhs=mpg,hp;Str=cyl: per stratum and for the full sample the mean, the standard
# deviation (divisor n - 1, or the sum of weights when weighted), the count, the sum of
# weights, the skewness M3/s^3 and kurtosis M4/s^4 with the same divisor, the minimum and the
# maximum, the standard error s/sqrt(n) and the 95% limits with t(n - 1) below 100
# observations.
strat <- function(x, w = NULL) {
  n <- length(x)
  if (is.null(w)) { w <- rep(1, n); div <- n - 1 } else div <- sum(w)
  sw <- sum(w); m <- sum(w * x) / sw
  m2 <- sum(w * (x - m)^2) / div; m3 <- sum(w * (x - m)^3) / div; m4 <- sum(w * (x - m)^4) / div
  s <- sqrt(m2); se <- s / sqrt(n)
  z <- if (n < 100) qt(0.975, n - 1) else qnorm(0.975)
  c(m, s, n, sw, m3 / s^3, m4 / s^4, min(x), max(x), se, m - z * se, m + z * se)
}
for (v in c("mpg", "hp")) {
  for (g in c(4, 6, 8)) {
    r <- mtcars$cyl == g
    put(sprintf("strata.%s.%d", v, g), strat(mtcars[[v]][r]))
    put(sprintf("strata.w.%s.%d", v, g), strat(mtcars[[v]][r], mtcars$wt[r]))
  }
  put(sprintf("strata.%s.full", v), strat(mtcars[[v]]))
  put(sprintf("strata.w.%s.full", v), strat(mtcars[[v]], mtcars$wt))
}

# IDENTIFY;Rhs=lh;Pds=10: acf, the two portmanteau statistics with their probabilities, the
# Yule-Walker partials as the last coefficient of the regression of d(t) on its j lags
# padded with zeros, and Burg's partials.
x <- as.numeric(lh); n <- length(x); d <- x - mean(x)
put("lh.acf", acf(x, lag.max = 10, plot = FALSE)$acf[2:11])
bp <- Box.test(x, lag = 10, type = "Box-Pierce"); lb <- Box.test(x, lag = 10, type = "Ljung-Box")
put("lh.q", c(bp$statistic, lb$statistic, bp$p.value, lb$p.value))
yw <- sapply(1:10, function(j) {
  L <- sapply(1:j, function(k) c(rep(0, k), d[1:(n - k)]))
  coef(lm(d ~ L - 1))[j]
})
put("lh.pacf.yw", yw)
put("lh.pacf.burg", ar.burg(x, aic = FALSE, order.max = 10)$partialacf)
# The chart's cumulative Box-Pierce statistics Q(j) = N sum r(k)^2, k <= j.
r <- acf(x, lag.max = 10, plot = FALSE)$acf[2:11]
put("lh.qj", n * cumsum(r^2))

# SPECTRAL: S(j) = (1 + 2 sum_{k=1..M} cos(k lambda_j) r_k w_k) / (2 pi), lambda_j =
# pi (j - 1)/(l - 1), l = N/2, r the autocorrelations (divisor N), w the lag window with
# u = k/(N - 1), M = N - 1 or 2 floor(sqrt(N)) when truncated.
spectrum <- function(x, window, truncated) {
  N <- length(x); l <- N %/% 2
  r <- acf(x, lag.max = N - 1, plot = FALSE)$acf[-1]
  M <- if (truncated) 2 * floor(sqrt(N)) else N - 1
  k <- 1:M; u <- k / (N - 1)
  w <- switch(window, none = rep(1, M), B = 1 - u, T = (1 + cos(pi * u)) / 2,
              P = ifelse(k <= l, 1 - 6 * u^2 * (1 - u), 2 * (1 - u)^3))
  lambda <- pi * (0:(l - 1)) / (l - 1)
  s <- sapply(lambda, function(a) (1 + 2 * sum(cos(k * a) * r[k] * w)) / (2 * pi))
  if (s[1] < 1e-8) s[1] <- 0
  s
}
for (nm in c("sunspot", "lynx")) {
  x <- if (nm == "sunspot") as.numeric(sunspot.year) else as.numeric(lynx)
  for (win in c("none", "B", "T", "P"))
    for (tr in c(FALSE, TRUE))
      put(sprintf("sdf.%s.%s.%s", nm, win, if (tr) "tru" else "all"), spectrum(x, win, tr))
}
noise <- read.csv("white_noise.csv")$noise
put("sdf.noise.mean", mean(spectrum(noise, "none", FALSE)))

# POE(x1, x2 [, 1]): the share of the differences x1(i) - x2(j) (or x1(i) - x2(i)) that are
# not positive.
x1 <- 1:12; x2 <- seq(2.5, 9.5)
put("poe.full", mean(outer(x1, x2, "-") <= 0))
put("poe.same", mean(outer(x1, x1, "-") <= 0))
set.seed(7); u <- round(rnorm(400, 0.2), 4); v <- round(rnorm(300), 4)
write.csv(data.frame(u = u, v = c(v, rep(NA, 100))), "poe_samples.csv", na = "-999")
put("poe.large", mean(outer(u, v, "-") <= 0))
put("poe.paired", mean(u[1:300] - v <= 0))
close(out)
