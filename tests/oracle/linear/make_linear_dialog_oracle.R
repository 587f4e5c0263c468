# Reference values for the commands the Linear Models dialogs compose on Grunfeld's panel
# (tests/oracle/panel/grunfeld.csv, 10 firms, 20 years, written by ../panel/grunfeld.R):
# 2SLS of inv on ONE and value with the instruments ONE and capital (AER::ivreg), SURE of inv
# and capital, each on ONE and value, iterated to maximum likelihood, and 3SLS of inv on ONE
# and value and capital on ONE and inv with the instruments ONE, value and firm (systemfit,
# covariances without degrees-of-freedom correction). Read by
# tests/gui/shell/linear_model_dialogs_test.cpp and checked against the script test
# linear_model_dialog_texts.
# Debian: r-base-core r-cran-aer r-cran-systemfit. Run from the source root:
#   Rscript tests/oracle/linear/make_linear_dialog_oracle.R
suppressMessages({ library(AER); library(systemfit) })
g <- read.csv("tests/oracle/panel/grunfeld.csv")
out <- "tests/oracle/linear/linear_dialog_reference.txt"
lines <- c("# written by make_linear_dialog_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

iv <- ivreg(inv ~ value | capital, data = g)
put("2sls_b", coef(iv))
put("2sls_s", sqrt(sum(residuals(iv)^2) / nrow(g)))

ctl <- systemfit.control(methodResidCov = "noDfCor", maxiter = 1000, tol = 1e-12)
sur <- systemfit(list(inv = inv ~ value, capital = capital ~ value), method = "SUR", data = g,
                 control = ctl)
put("sure_b", coef(sur))
put("sure_se", sqrt(diag(vcov(sur))))

s3 <- systemfit(list(inv = inv ~ value, capital = capital ~ inv), method = "3SLS",
                inst = ~ value + firm, data = g,
                control = systemfit.control(methodResidCov = "noDfCor", method3sls = "GLS"))
put("3sls_b", coef(s3))
put("3sls_se", sqrt(diag(vcov(s3))))
writeLines(lines, out)
