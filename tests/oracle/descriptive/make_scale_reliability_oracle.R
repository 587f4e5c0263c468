# Reference values for ALPHA (tests/engine/descriptive/scale_reliability_test.cpp) on the
# airquality fixture (airquality.csv, written by make_dstat_oracle.R) and on attitude
# (attitude.csv, written here), from the formulas of the item analysis over the complete rows: the standardized alpha K r / (1 + (K - 1) r) with r
# the average inter-item correlation; for each item its correlation with the sum, with the sum
# of the other items, its average correlation with the others, the raw alpha of the other
# items, and the mean and standard deviation of their sum.
# Run from this folder: Rscript make_scale_reliability_oracle.R
aq <- read.csv("airquality.csv", na.strings = "-999")
x <- na.omit(aq[, c("Ozone", "SolarR", "Wind", "Temp")])
out <- file("scale_reliability_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/descriptive/make_scale_reliability_oracle.R with",
                 R.version.string), out)
K <- ncol(x); R <- cor(x); s <- rowSums(x)
r <- mean(R[upper.tri(R)])
put("alpha", c(K * r / (1 + (K - 1) * r), r, nrow(x)))
raw_alpha <- function(m) { k <- ncol(m); k / (k - 1) * (1 - sum(apply(m, 2, var)) / var(rowSums(m))) }
for (k in seq_len(K)) {
  rest <- rowSums(x[, -k])
  put(paste0("item.", names(x)[k]),
      c(mean(x[, k]), sd(x[, k]), min(x[, k]), max(x[, k]),
        cor(x[, k], s), cor(x[, k], rest), mean(R[k, -k]), raw_alpha(as.matrix(x[, -k])),
        mean(rest), sd(rest)))
}
if (requireNamespace("psych", quietly = TRUE)) {
  a <- psych::alpha(x, check.keys = FALSE, warnings = FALSE)
  put("psych.std_alpha", a$total$std.alpha)
  put("psych.raw_alpha_drop", a$alpha.drop$raw_alpha)
}
# attitude (seven rating items, names cut to eight characters), written as attitude.csv
att <- attitude
names(att) <- substr(names(att), 1, 8)
write.csv(att, "attitude.csv", row.names = FALSE)
K <- ncol(att); R <- cor(att); s <- rowSums(att)
r <- mean(R[upper.tri(R)])
put("attitude.alpha", c(K * r / (1 + (K - 1) * r), r, nrow(att)))
for (k in seq_len(K)) {
  rest <- rowSums(att[, -k])
  put(paste0("attitude.item.", names(att)[k]),
      c(mean(att[, k]), sd(att[, k]), min(att[, k]), max(att[, k]),
        cor(att[, k], s), cor(att[, k], rest), mean(R[k, -k]),
        raw_alpha(as.matrix(att[, -k])), mean(rest), sd(rest)))
}
if (requireNamespace("psych", quietly = TRUE))
  put("attitude.psych.std_alpha",
      psych::alpha(att, check.keys = FALSE, warnings = FALSE)$total$std.alpha)
close(out)
