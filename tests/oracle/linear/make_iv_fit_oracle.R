# Reference values for the fit statistics of two-stage least squares: R-squared and adjusted
# R-squared from AER's summary of ivreg (1 - e'e/TSS with the structural residuals, and
# 1 - (1 - R2)(n - 1)/(n - K)) on the 1995 cross-section of CigarettesSW (cigarettes95.csv,
# written by make_iv_oracle.R).
# Run from this folder: Rscript make_iv_fit_oracle.R  (writes iv_fit_reference.txt)
suppressMessages(library(AER))
options(digits = 17)
d <- read.csv("cigarettes95.csv")
out <- file("iv_fit_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "AER", packageVersion("AER"), ";",
                 date()), out)
fit <- function(key, f) {
  s <- summary(ivreg(f, data = d))
  put(key, c(s$r.squared, s$adj.r.squared))
}
# log packs on the log real price, instrumented by the real sales tax.
fit("price.r2", lpacks ~ lrprice | tdiff)
# ... and on log real income as well, instrumented by both taxes.
fit("income.r2", lpacks ~ lrprice + lrincome | lrincome + tdiff + rtax)
close(out)
