# Reference values for the fixed-effects fit with group-specific terms
# (tests/engine/linear/within_group_terms_test.cpp), on plm's Grunfeld (tests/oracle/panel/grunfeld.csv).
# Debian: r-base-core r-cran-plm. Run from the source root:
#   Rscript tests/oracle/panel/make_group_terms_oracle.R
# KZ = 1 (a constant per firm): plm's within estimator of inv on value and capital.
# KZ = 2 (a constant and a capital slope per firm): lm with factor(firm) and
# factor(firm):capital, for the value coefficient. The routine returns (X'MX)^-1, which is
# the covariance divided by s2 = SSR / (n - number of parameters).
suppressMessages(library(plm))
g <- read.csv("tests/oracle/panel/grunfeld.csv")
out <- "tests/oracle/panel/group_terms_reference.txt"
lines <- c("# written by make_group_terms_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
w <- plm(inv ~ value + capital, data = pdata.frame(g, index = c("firm", "year")), model = "within")
ssr <- sum(residuals(w)^2)
s2 <- ssr / (nrow(g) - 10 - 2)
put("kz1_b", coef(w))
put("kz1_ssr", ssr)
put("kz1_xmx_inv", t(vcov(w)) / s2)
l2 <- lm(inv ~ value + factor(firm) + factor(firm):capital, data = g)
ssr2 <- sum(residuals(l2)^2)
s22 <- ssr2 / df.residual(l2)
put("kz2_b", coef(l2)["value"])
put("kz2_ssr", ssr2)
put("kz2_xmx_inv", vcov(l2)["value", "value"] / s22)
put("kz2_fitted", fitted(l2)[1:3])
writeLines(lines, out)
