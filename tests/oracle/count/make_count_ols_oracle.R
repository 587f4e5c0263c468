# Reference values for POISSON;OLS (tests/engine/count/count_test.cpp): the least-squares
# regression of visits on the Poisson model's regressors over AER's NMES1988 (nmes.csv, as
# written by make_count_oracle.R), with s^2 (X'X)^-1 standard errors and R-squared.
# Run from this folder: Rscript make_count_ols_oracle.R
nmes <- read.csv("nmes.csv")
m <- lm(visits ~ hospital + hpoor + hexcel + chronic + male + school + insur, data = nmes)
out <- file("count_ols_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
put("ols.b", coef(m))
put("ols.se", sqrt(diag(vcov(m))))
put("ols.s", summary(m)$sigma)
put("ols.r2", summary(m)$r.squared)
close(out)
