# Reference values for CALC's ADF (tests/engine/descriptive/unit_root_test.cpp) and the series
# it reads: log real GNP of the Nelson-Plosser data (urca's nporg, the years with data).
# Run from this folder: Rscript make_adf_oracle.R
library(urca); library(tseries)
data(nporg)
lgnp <- log(na.omit(nporg[, "gnp.r"]))
write.csv(data.frame(lgnp = round(lgnp, 12)), "nporg_lgnp.csv", row.names = FALSE, quote = FALSE)
lgnp <- read.csv("nporg_lgnp.csv")$lgnp
out <- file("adf_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/timeseries/make_adf_oracle.R with",
                 R.version.string), out)

# The regression in levels: y(t) on y(t-1), a constant, a trend and L lagged differences.
adf <- function(y, type, L) {
  T <- length(y); t <- (L + 2):T
  Z <- cbind(y[t - 1])
  if (type >= 2) Z <- cbind(Z, 1)
  if (type == 3) Z <- cbind(Z, t - L - 1)
  if (L > 0) for (j in 1:L) Z <- cbind(Z, y[t - j] - y[t - j - 1])
  f <- lm(y[t] ~ Z - 1)
  c <- coef(f); se <- sqrt(diag(vcov(f)))[1]
  w <- 1 - (if (L > 0) sum(c[type + (1:L)]) else 0)
  c((c[1] - 1) / se, T * (c[1] - 1) / w, T - L - 1)
}
urtype <- c("none", "drift", "trend")
for (case in list(c(3, 2), c(2, 2), c(1, 0))) {
  type <- case[1]; L <- case[2]
  key <- sprintf("adf.%d.%d", type, L)
  put(key, adf(lgnp, type, L))
  put(paste0(key, ".urca"), ur.df(lgnp, type = urtype[type], lags = L)@teststat[1])
}
put("adf.3.2.tseries", suppressWarnings(adf.test(lgnp, k = 2))$statistic)
# The size class switches between n' = 38 and 39: the first 40 and 41 values with one lag.
put("adf.first40", adf(lgnp[1:40], 2, 1))
put("adf.first41", adf(lgnp[1:41], 2, 1))
# Status 2: differences that grow by 30% a period make the lag polynomial unstable, w <= 0.
set.seed(135)
d <- as.numeric(stats::filter(rnorm(40), 1.3, method = "recursive"))
write.csv(data.frame(z = round(cumsum(d), 10)), "adf_unstable.csv", row.names = FALSE,
          quote = FALSE)
z <- read.csv("adf_unstable.csv")$z
t <- 3:length(z)
dz <- z[t - 1] - z[t - 2]
put("adf.unstable.w", 1 - coef(lm(z[t] ~ z[t - 1] + dz))[3])
close(out)
