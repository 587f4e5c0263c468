# Reference values for SURE in a multiple-imputation run (tests/engine/linear/system_gls_test.cpp).
# Debian: r-base-core r-cran-systemfit. Run from the source root, in two steps:
#   Rscript tests/oracle/system/make_sure_imputation_oracle.R data
# writes sure_impute_data.csv: 40 rows, x2 missing (-999) in every fifth row. The engine's
# draws for those cells, pass after pass of EXECUTE;Impute;N=5 with the random seed 99, are
# kept in sure_impute_draws.csv (one row per missing cell after its row number, one column
# per pass; written out by
# the engine once, and checked again by the test). Then
#   Rscript tests/oracle/system/make_sure_imputation_oracle.R reference
# fits iterated SUR (systemfit, covariance without degrees-of-freedom correction) on each
# imputed data set that the run combines (passes 1-4 and 6 of the six) and combines them by
# Rubin's rules: b = the mean of the passes' b, V = W + (1 + 1/M) B with W the mean of the
# passes' covariances and B the covariance of the passes' b (divisor M - 1).
suppressMessages(library(systemfit))
dir <- "tests/oracle/system"
step <- commandArgs(trailingOnly = TRUE)[1]
if (identical(step, "data")) {
  set.seed(20261213)
  n <- 40
  z <- 1:n
  x1 <- round(rnorm(n, 5, 2), 4)
  x2 <- round(1 + 0.3 * z + rnorm(n), 4)
  e <- matrix(rnorm(2 * n), n) %*% chol(matrix(c(1, 0.6, 0.6, 1.5), 2))
  y1 <- round(1 + 0.5 * x1 + 0.8 * x2 + e[, 1], 4)
  y2 <- round(2 - 0.4 * x2 + 0.2 * z + e[, 2], 4)
  x2[seq(5, n, 5)] <- -999
  write.csv(data.frame(row = z, z, x1, x2, y1, y2), file.path(dir, "sure_impute_data.csv"),
            row.names = FALSE)
  quit(save = "no")
}
d <- read.csv(file.path(dir, "sure_impute_data.csv"))
draws <- as.matrix(read.csv(file.path(dir, "sure_impute_draws.csv"))[, -1])
miss <- which(d$x2 == -999)
stopifnot(nrow(draws) == length(miss), ncol(draws) == 6)
eqs <- list(e1 = y1 ~ x1 + x2, e2 = y2 ~ x2 + z)
fits <- lapply(c(1, 2, 3, 4, 6), function(p) {
  di <- d
  di$x2[miss] <- draws[, p]
  f <- systemfit(eqs, method = "SUR", data = di,
                 control = systemfit.control(methodResidCov = "noDfCor", maxiter = 1000,
                                             tol = 1e-12))
  list(b = coef(f), V = vcov(f))
})
M <- length(fits)
bs <- sapply(fits, function(f) f$b)
b <- rowMeans(bs)
W <- Reduce(`+`, lapply(fits, function(f) f$V)) / M
B <- cov(t(bs))
V <- W + (1 + 1 / M) * B
lines <- c("# written by make_sure_imputation_oracle.R",
           paste("mi_b", paste(sprintf("%.15g", b), collapse = " ")),
           paste("mi_V", paste(sprintf("%.15g", t(V)), collapse = " ")),
           paste("pass1_b", paste(sprintf("%.15g", fits[[1]]$b), collapse = " ")))
writeLines(lines, file.path(dir, "sure_impute_reference.txt"))
