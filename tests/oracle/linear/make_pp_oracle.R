# Reference values for the Phillips-Perron unit-root statistics of REGRESS;...;PPT;Pds=L on
# log real GDP of AER's USMacroG (usmacro.csv, written by make_ar1_oracle.R): lgdp on one,
# trend and its own lag lgdp1 over observations 5-204 (n = 200) and 2-204 (n = 203, where ;Pds=4
# is the lag count and no panel), with the formulas written
# out from the residuals e and the last coefficient rho^ with its variance v:
#   gamma_j = sum e_t e_(t-j) / n, lambda^2 = gamma_0 + 2 sum_j (1 - j/(L+1)) gamma_j,
#   Z(rho) = n (rho^ - 1) - n^2 (v/s2) (lambda^2 - gamma_0) / 2,
#   Z(tau) = sqrt(gamma_0/lambda^2) (rho^ - 1)/sqrt(v) - (lambda^2 - gamma_0) n sqrt(v/(s2 lambda^2)) / 2,
# and tseries::pp.test (Z(alpha), Z(t_alpha), 4 lags) as the independent check. The same on
# observations 2-39 (n = 38, 2 lags) and 2-40 (n = 39, 3 lags), where the critical values
# change rows.
# Run from this folder: Rscript make_pp_oracle.R  (writes pp_reference.txt)
suppressMessages(library(tseries))
options(digits = 17)
d <- read.csv("usmacro.csv", row.names = 1)
out <- file("pp_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "tseries", packageVersion("tseries"),
                 ";", date()), out)
pp <- function(rows, L) {
  s <- d[rows, ]
  fit <- lm(lgdp ~ trend + lgdp1, data = s)
  e <- residuals(fit)
  n <- length(e)
  K <- 3
  s2 <- sum(e^2) / (n - K)
  rho <- coef(fit)[["lgdp1"]]
  v <- vcov(fit)["lgdp1", "lgdp1"]
  g0 <- sum(e^2) / n
  lambda2 <- g0
  for (j in seq_len(L)) lambda2 <- lambda2 + 2 * (1 - j / (L + 1)) * sum(e[-(1:j)] * e[1:(n - j)]) / n
  c(tau = sqrt(g0 / lambda2) * (rho - 1) / sqrt(v) - 0.5 * (lambda2 - g0) * n * sqrt(v / (s2 * lambda2)),
    rho = n * (rho - 1) - 0.5 * n^2 * (v / s2) * (lambda2 - g0))
}
put("pp.full", pp(5:204, 4))
x <- d$lgdp[4:204]  # the regression sample 5-204 and the lag of its first observation
put("pp.tseries", c(pp.test(x, type = "Z(t_alpha)")$statistic,
                    pp.test(x, type = "Z(alpha)")$statistic))
put("pp.n38", pp(2:39, 2))
put("pp.n39", pp(2:40, 3))
put("pp.n203", pp(2:204, 4))
close(out)
