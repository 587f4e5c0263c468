# Reference values for DSTAT's percentile tables, intervals, autocorrelations, value counts
# and CSV lines (tests/engine/descriptive/dstat_quantile_test.cpp, tests/scripts/dstat_quantiles.tbk).
# Run from this folder: Rscript make_dstat_quantile_oracle.R
# Writes usjudge.csv (USJudgeRatings, 12 columns), quantile_rule.csv (columns of 1, 2, 10, 11
# and no values), airquality_month.csv, strd_univ/NAME.csv (the NIST univariate
# data as one column y, copied as NIST wrote the numbers), dstat_air_export.csv (the CSV
# lines of DSTAT;Rhs=Ozone,SolarR,Wind,Temp) and dstat_quantile_reference.txt.
data(USJudgeRatings)
data(airquality)
out <- file("dstat_quantile_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)

uj <- USJudgeRatings
write.csv(uj, "usjudge.csv", row.names = FALSE)

# The 19 entries (Min, .01, .025, .05, .10, .20, .25, .30, .40, median, .60, .70, .75, .80,
# .90, .95, .975, .99, Max) of the rule on the sorted values: j = int(f m), at least 1;
# deciles and quartiles x(j+1) for odd m and (x(j) + x(j+1))/2 for even m; the tails always
# (x(j) + x(j+1))/2. The values pass through single precision first, as the engine keeps them.
single <- function(x) readBin(writeBin(x, raw(), size = 4), "double", n = length(x), size = 4)
qrule <- function(x) {
  x <- sort(single(x[!is.na(x)]))
  m <- length(x)
  if (m == 1) return(rep(x[1], 19))
  if (m == 2) return(c(x[1], rep((x[1] + x[2]) / 2, 17), x[2]))
  j <- function(f) max(1L, as.integer(f * m))
  central <- function(f) { k <- j(f); if (m %% 2 == 1) x[k + 1] else (x[k] + x[k + 1]) / 2 }
  tail <- function(f) { k <- j(f); (x[k] + x[k + 1]) / 2 }
  c(x[1], tail(0.01), tail(0.025), tail(0.05), central(0.1), central(0.2), central(0.25),
    central(0.3), central(0.4), central(0.5), central(0.6), central(0.7), central(0.75),
    central(0.8), central(0.9), tail(0.95), tail(0.975), tail(0.99), x[m])
}
for (v in names(uj)) put(paste0("uj.q.", v), qrule(uj[[v]]))
# The small cases of the rule: m = 1, 2, 10, 11 values (1..m scrambled, then times 1.5).
for (m in c(1, 2, 10, 11)) {
  x <- (((1:m) * 7) %% m + 1) * 1.5
  put(paste0("rule.x.", m), x)
  put(paste0("rule.q.", m), qrule(x))
}
# The same columns side by side (11 rows, the missing ones written as -999), with a column
# that has no values at all.
cols <- lapply(c(1, 2, 10, 11), function(m) {
  x <- (((1:m) * 7) %% m + 1) * 1.5; c(x, rep(NA, 11 - m)) })
rule <- data.frame(x1 = cols[[1]], x2 = cols[[2]], x10 = cols[[3]], x11 = cols[[4]], none = NA)
write.csv(rule, "quantile_rule.csv", row.names = FALSE, na = "-999")
# CORR on three columns (no missing values).
put("uj.cor3", as.vector(cor(uj[, c("CONT", "INTG", "DMNR")])))
# Matrix form: the first 20 rows of the first 7 columns.
put("uj.q20x7", as.vector(sapply(1:7, function(k) qrule(uj[1:20, k]))))

# Tests of zero mean: se = s/sqrt(n); normal critical value at (1 + level)/2, or the t value
# with n - 1 degrees of freedom below 100 observations.
aq <- data.frame(Ozone = airquality$Ozone, SolarR = airquality$Solar.R,
                 Wind = airquality$Wind, Temp = airquality$Temp)
for (v in names(aq)) {
  x <- aq[[v]][!is.na(aq[[v]])]
  n <- length(x); m <- mean(x); se <- sd(x) / sqrt(n)
  z90 <- qnorm(0.95)
  put(paste0("air.conf90.", v), c(m, se, abs(m / se), m - z90 * se, m + z90 * se))
}
# Cluster-corrected standard errors of the means, clusters the months (airquality_month.csv:
# the airquality fixture with Month): sandwich's vcovCL of the mean over the valid values
# (HC0 with the G/(G-1) adjustment), 95% normal intervals.
library(sandwich)
write.csv(data.frame(aq, Month = airquality$Month), "airquality_month.csv", row.names = FALSE,
          na = "-999")
for (v in names(aq)) {
  ok <- !is.na(aq[[v]])
  x <- aq[[v]][ok]
  fit <- lm(x ~ 1)
  se <- sqrt(vcovCL(fit, cluster = airquality$Month[ok], type = "HC0", cadjust = TRUE)[1, 1])
  m <- mean(x); z <- qnorm(0.975)
  put(paste0("air.clu.", v), c(m, se, abs(m / se), m - z * se, m + z * se))
}
mt <- mtcars
for (v in c("mpg", "hp")) {
  x <- mt[[v]]; n <- length(x); m <- mean(x); se <- sd(x) / sqrt(n)
  t <- qt(0.975, n - 1)
  put(paste0("mtcars.semt.", v), c(m, se, abs(m / se), m - t * se, m + t * se))
}
# Weights given as ",N" are used as they stand: the divisor is their sum minus 1.
x <- mt$mpg; w <- mt$carb
m <- sum(w * x) / sum(w)
put("mtcars.wN.mpg", c(m, sqrt(sum(w * (x - m)^2) / (sum(w) - 1))))
# Constructed terms of the list: mpg*wt, hp/wt, wt^2 (mean, sd, min, max).
for (t in list(list("prod", mt$mpg * mt$wt), list("ratio", mt$hp / mt$wt),
               list("power", mt$wt^2))) {
  x <- t[[2]]
  put(paste0("mtcars.term.", t[[1]]), c(mean(x), sd(x), min(x), max(x)))
}
# First-order autocorrelation of the deviations, each value paired with the previous valid
# value (the missing ones dropped), and the value counts of Wind.
ar1 <- function(x) { x <- x[!is.na(x)]; d <- x - mean(x); n <- length(d)
  sum(d[-1] * d[-n]) / sum(d^2) }
for (v in names(aq)) put(paste0("air.ar1.", v), ar1(aq[[v]]))
w <- aq$Wind
put("air.values.Wind", c(sum(w < 0), sum(w == 0), sum(w > 0), sum(w == trunc(w)),
                         sum(w != trunc(w)), min(100, length(unique(w)))))

# The CSV lines: the name (8 characters), then mean, sd, skewness, kurtosis (moment forms with
# n - 1, as the table), minimum, maximum, valid and missing counts, each in the Fortran form
# G14.6; trailing blanks removed.
g14 <- function(x) {
  a <- abs(x)
  if (a == 0) return(paste0(formatC(0, width = 10, format = "f", digits = 5), "    "))
  e <- floor(log10(signif(a, 6))) + 1
  if (a >= 0.1 - 0.5e-7 && e <= 6) {
    paste0(formatC(x, width = 10, format = "f", digits = 6 - e), "    ")
  } else {
    mant <- formatC(signif(a, 6) / 10^e, format = "f", digits = 6)
    sprintf("%14s", sprintf("%s%sE%s%02d", if (x < 0) "-" else "", sub("^0", "0", mant),
                           if (e < 0) "-" else "+", abs(e)))
  }
}
lines <- c("Descriptive Statistics for Current Sample",
           "Variable,Mean    ,Std.Dev.,Skewness,Kurtosis,Minimum ,Maximum ,NumCases,Missing")
for (v in names(aq)) {
  x <- aq[[v]][!is.na(aq[[v]])]
  n <- length(x); m <- mean(x); s <- sd(x)
  skew <- sum((x - m)^3) / ((n - 1) * s^3)
  kurt <- sum((x - m)^4) / ((n - 1) * s^4)
  vals <- c(m, s, skew, kurt, min(x), max(x), n, sum(is.na(aq[[v]])))
  line <- paste0(sprintf("%-8s", toupper(v)), ",", paste(sapply(vals, g14), collapse = ","))
  lines <- c(lines, sub(" +$", "", line))
}
# A blank line ends DSTAT's lines; CLOSE;EXPORT then ends the file with three blank
# 80-character records.
lines <- c(lines, "", rep(strrep(" ", 80), 3))
writeLines(lines, "dstat_air_export.csv")

# NIST univariate sets: the data lines as one column y; the certified values beside them.
dir.create("strd_univ", showWarnings = FALSE)
for (s in c("PiDigits", "Lottery", "Lew", "Mavro", "Michelso", "NumAcc1", "NumAcc2",
            "NumAcc3", "NumAcc4")) {
  lines <- sub("\r$", "", readLines(file.path("../../../../shared/strd/univ", paste0(s, ".dat"))))
  range <- regmatches(lines, regexpr("Data +: lines +[0-9]+ +to +[0-9]+", lines))[1]
  bounds <- as.integer(regmatches(range, gregexpr("[0-9]+", range))[[1]])
  data <- trimws(lines[bounds[1]:bounds[2]])
  writeLines(c("y", data), file.path("strd_univ", paste0(s, ".csv")))
  cert <- function(pat) {
    value <- sub(".*: *", "", grep(pat, lines, value = TRUE)[1])
    as.numeric(strsplit(value, " +")[[1]][1])
  }
  put(paste0("nist.", s), c(cert("ybar:"), cert("denom\\. = n-1"), cert("r\\(1\\):")))
}
close(out)
