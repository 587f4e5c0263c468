# Reference values for SURE by maximum likelihood with a pattern: five firms of plm's
# Grunfeld in wide form (tests/oracle/system/grunfeld_wide.csv, inv_f on a constant, val_f and
# cap_f), fitted by systemfit's iterated SUR to convergence with the residual covariance
# without degrees-of-freedom correction (the maximum-likelihood fit). "free": every equation
# its own three coefficients; "equal": the coefficient of val1 in firm 1 equal to that of val2
# in firm 2. b and the covariance in the order of the labels a1,v1,c1,...,a5,v5,c5 (without
# v2 under "equal"). Writes sure_pattern_reference.txt.
# Debian: r-base-core r-cran-systemfit. Run: Rscript make_sure_pattern_oracle.R
suppressMessages(library(systemfit))
wide <- read.csv("../system/grunfeld_wide.csv")
eqs <- lapply(1:5, function(f) as.formula(sprintf("inv%d ~ val%d + cap%d", f, f, f)))
names(eqs) <- paste0("firm", 1:5)
ctl <- systemfit.control(methodResidCov = "noDfCor", maxiter = 1000, tol = 1e-14)
out <- c("# b, V by rows (label order), SIGMA by rows, logL")
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
T <- nrow(wide)
for (form in c("free", "equal")) {
  fit <- if (form == "free") {
    systemfit(eqs, method = "SUR", data = wide, control = ctl)
  } else {
    systemfit(eqs, method = "SUR", data = wide, control = ctl,
              restrict.matrix = "firm1_val1 - firm2_val2 = 0")
  }
  keep <- if (form == "free") 1:15 else setdiff(1:15, 5)
  put(paste0(form, ".b"), coef(fit)[keep])
  put(paste0(form, ".V"), t(vcov(fit)[keep, keep]))
  put(paste0(form, ".sigma"), t(fit$residCov))
  put(paste0(form, ".logl"), -T / 2 * (5 * (1 + log(2 * pi)) + log(det(fit$residCov))))
}
writeLines(out, "sure_pattern_reference.txt")
