# Reference values for ;Pds=L as the Newey-West lag count of REGRESS and 2SLS without ;Panel,
# on a sample whose size is no multiple of L: the growth rates of AER's USMacroG (usmacro.csv,
# written by make_ar1_oracle.R), 203 quarters after the first, with four lags.
# sandwich::NeweyWest without prewhitening and without the n/(n - K) adjustment (the
# covariance is the plain sandwich with Bartlett weights 1 - j/(L + 1)).
# Run from this folder: Rscript make_pds_lags_oracle.R  (writes pds_lags_reference.txt)
suppressMessages({
  library(AER)
  library(sandwich)
})
options(digits = 17)
d <- read.csv("usmacro.csv", na.strings = "-999")
d <- d[-1, ]
stopifnot(nrow(d) == 203)
out <- file("pds_lags_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "sandwich", packageVersion("sandwich"),
                 "AER", packageVersion("AER"), ";", date()), out)
full <- function(V) as.vector(t(V))  # by rows, as the engine stores VARB
fm <- lm(cgrowth ~ dgrowth, data = d)
put("ols.b", coef(fm))
put("ols.nw4", full(NeweyWest(fm, lag = 4, prewhite = FALSE, adjust = FALSE)))
iv <- ivreg(cgrowth ~ dgrowth | lgdp1 + trend, data = d)
put("iv.b", coef(iv))
put("iv.nw4", full(NeweyWest(iv, lag = 4, prewhite = FALSE, adjust = FALSE)))
close(out)
