# Reference values for the restricted Cox models of SURVIVAL (tests/engine/duration/survival_test.cpp):
# the lung data written by make_survival_oracle.R, coxph with Breslow ties.
# Run from this folder: Rscript make_cox_restrictions_oracle.R
suppressMessages(library(survival))
d <- read.csv("lung.csv", row.names = 1)
out <- file("cox_restrictions_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
# Each fit reported as the full coefficient vector (age, sex) with its standard errors, a
# fixed coefficient with error 0; the score test at zero coefficients.
fit_put <- function(key, fit, b, se) {
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), se)
  put(paste0(key, ".logl"), fit$loglik[2])
  put(paste0(key, ".score"), fit$score)
}
# ;Rst=ba,0.5: the sex coefficient held at 0.5, an offset.
f <- coxph(Surv(time, died) ~ age + offset(0.5 * sex), data = d, ties = "breslow")
fit_put("rst", f, c(coef(f), 0.5), c(sqrt(vcov(f)), 0))
# ;Rst=bb,bb: one coefficient for both.
f <- coxph(Surv(time, died) ~ I(age + sex), data = d, ties = "breslow")
fit_put("equal", f, rep(coef(f), 2), rep(sqrt(vcov(f)), 2))
# ;Cml:b(2)+25*b(1)=0: b2 = -25 b1, so eta = b1 (age - 25 sex).
f <- coxph(Surv(time, died) ~ I(age - 25 * sex), data = d, ties = "breslow")
fit_put("cml", f, c(coef(f), -25 * coef(f)), sqrt(drop(vcov(f))) * c(1, 25))
close(out)
