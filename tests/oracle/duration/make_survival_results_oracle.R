# Reference values for further results of the parametric SURVIVAL models
# (tests/engine/survival_forms_test.cpp) over the lung data written by make_survival_oracle.R:
# the least-squares start regression of log time on age and sex (;OLS).
# Run from this folder: Rscript make_survival_results_oracle.R
d <- read.csv("lung.csv", row.names = 1)
out <- file("survival_results_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
f <- lm(log(time) ~ age + sex, data = d)
put("ols.b", coef(f))
put("ols.se", sqrt(diag(vcov(f))))
put("ols.s", summary(f)$sigma)
put("ols.r2", summary(f)$r.squared)
close(out)
