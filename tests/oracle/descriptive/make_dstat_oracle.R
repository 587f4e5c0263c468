# Reference values for DSTAT (tests/engine/descriptive/dstat_test.cpp) and its airquality fixture.
# Run from this folder: Rscript make_dstat_oracle.R
data(airquality)
data(mtcars)
out <- file("dstat_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)

# Fixture: airquality with the missing values written as -999 (the missing-value code);
# Solar.R is renamed SolarR.
aq <- data.frame(Ozone = airquality$Ozone, SolarR = airquality$Solar.R,
                 Wind = airquality$Wind, Temp = airquality$Temp)
write.csv(aq, "airquality.csv", row.names = FALSE, na = "-999")

# The described statistics of x with weights w (scaled to sum to the number of valid
# weights): mean, sd, the moment skewness and kurtosis with n = sum of weights, min, max,
# valid count, missing count, then the normality chi-squared and its upper-tail probability.
describe <- function(x, w = rep(1, length(x))) {
  ok <- !is.na(x)
  w <- w * length(w) / sum(w)
  xv <- x[ok]; wv <- w[ok]
  n <- sum(wv)
  m <- sum(wv * xv) / n
  s <- sqrt(sum(wv * (xv - m)^2) / (n - 1))
  skew <- sum(wv * (xv - m)^3) / ((n - 1) * s^3)
  kurt <- sum(wv * (xv - m)^4) / ((n - 1) * s^4)
  chi2 <- length(xv) * (skew^2 / 6 + (kurt - 3)^2 / 24)
  c(m, s, skew, kurt, min(xv), max(xv), length(xv), sum(!ok), chi2,
    pchisq(chi2, 2, lower.tail = FALSE))
}
for (v in names(aq)) put(paste0("air.", v), describe(aq[[v]]))
# Wind with the values above 15 coded -888 (missing to DSTAT).
put("air.w888", describe(ifelse(aq$Wind > 15, NA, aq$Wind)))
for (v in c("mpg", "hp", "wt", "qsec")) {
  put(paste0("mtcars.", v), describe(mtcars[[v]]))
  put(paste0("mtcars.w.", v), describe(mtcars[[v]], mtcars$carb))
}
# CORR: the correlations over the complete cases (listwise deletion); covariances of Wind, Temp.
put("air.cor", as.vector(t(cor(aq, use = "complete.obs"))))
put("air.complete", sum(complete.cases(aq)))
put("air.cov.windtemp", as.vector(cov(aq[, c("Wind", "Temp")])))
close(out)
