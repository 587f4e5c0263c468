# Reference values for the robust covariances of two-stage least squares on the 1995
# cross-section of CigarettesSW (cigarettes95.csv, written by make_iv_oracle.R): White HC0-HC1
# (sandwich::vcovHC on AER::ivreg, whose scores use the first-stage fits), HC2-HC3 (below),
# Newey-West with 4 lags (sandwich::NeweyWest, no prewhitening) and the cluster-robust
# covariance over 12 groups of 4 consecutive states (sandwich::vcovCL, HC1); Wald tests.
# Run from this folder: Rscript make_iv_robust_oracle.R
# (writes cigarettes95g.csv, the data with the group variable, and iv_robust_reference.txt)
suppressMessages({
  library(AER)
  library(sandwich)
})
options(digits = 17)
d <- read.csv("cigarettes95.csv", row.names = 1)
d$grp <- (seq_len(nrow(d)) - 1) %/% 4 + 1
write.csv(d, "cigarettes95g.csv", row.names = TRUE)
out <- file("iv_robust_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "AER", packageVersion("AER"),
                 "sandwich", packageVersion("sandwich"), ";", date()), out)
full <- function(V) as.vector(t(V))
fm <- ivreg(lpacks ~ lrprice + lrincome | lrincome + tdiff + rtax, data = d)
for (type in c("HC0", "HC1")) put(paste0("iv.", type), full(vcovHC(fm, type = type)))
# HC2 and HC3 weight e^2 by 1/(1-h) and 1/(1-h)^2 with h the leverage of the second stage,
# the diagonal of the projection on the first-stage fits X^ (X^'X^)^-1 X^'. (AER's
# hatvalues() takes the diagonal of X (X^'X^)^-1 X^' instead, so sandwich's HC2 and HC3
# differ; the sandwich is written out here.)
Xh <- model.matrix(fm, component = "projected")
A <- solve(crossprod(Xh))
h <- rowSums((Xh %*% A) * Xh)
e <- residuals(fm)
for (p in 1:2) {
  meat <- crossprod(Xh * (e / (1 - h)^(p / 2)))
  put(paste0("iv.HC", p + 1), full(A %*% meat %*% A))
}
put("iv.nw4", full(NeweyWest(fm, lag = 4, prewhite = FALSE, adjust = FALSE)))
put("iv.cluster", full(vcovCL(fm, cluster = d$grp, type = "HC1")))
# Wald statistics of b(lrprice) + b(lrincome) = -1 with the plain covariance (s2 = SS/n), and
# of b(lrprice) = -1, b(lrincome) = 0 with the White covariance.
wald <- function(R, q, V) { r <- R %*% coef(fm) - q; as.numeric(t(r) %*% solve(R %*% V %*% t(R), r)) }
n <- nrow(d); K <- length(coef(fm))
put("iv.wald_sum", wald(matrix(c(0, 1, 1), 1), -1, vcov(fm) * (n - K) / n))
put("iv.wald_hc0", wald(rbind(c(0, 1, 0), c(0, 0, 1)), c(-1, 0), vcovHC(fm, type = "HC0")))
close(out)
