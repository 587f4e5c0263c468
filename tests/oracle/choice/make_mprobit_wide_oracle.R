# Reference values of MPROBIT with 15 equations (105 correlations, more rows than the 99
# label slots of the ancillary parameters), all correlations fixed at 0 by ;Rst=.
# Run: Rscript make_mprobit_wide_oracle.R > mprobit_wide_reference.txt
# Data: 300 generated rows written to mprobit_wide.csv: x ~ N(0,1) (4 decimals) and 15
# outcomes y01..y15 = 1[c_i + d_i x + e_i > 0], the e_i equicorrelated (0.3) normals.
# With every correlation 0 the rectangle probability is the product of the equations' probit
# probabilities (GHK is exact then), so the restricted fit is 15 separate probits: glm's
# estimates, the sum of their log likelihoods, and the covariance MPROBIT reports, the
# inverse of the outer products of the stacked scores of all 30 slopes (BHHH).
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_mprobit_wide_oracle.R with", R.version.string,
    "(stats::glm, binomial probit), data mprobit_wide.csv\n")
set.seed(171)
n <- 300
M <- 15
x <- round(rnorm(n), 4)
z0 <- rnorm(n)
cst <- seq(-0.7, 0.7, length.out = M)
slope <- rep(c(0.5, -0.4, 0.8), length.out = M)
Y <- sapply(seq_len(M), function(i) {
  e <- sqrt(0.3) * z0 + sqrt(0.7) * rnorm(n)
  as.numeric(cst[i] + slope[i] * x + e > 0)
})
colnames(Y) <- sprintf("y%02d", seq_len(M))
write.csv(data.frame(Y, x = x), "mprobit_wide.csv")
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
b <- c(); logl <- 0; G <- NULL
for (i in seq_len(M)) {
  fit <- glm(Y[, i] ~ x, family = binomial("probit"), control = ctl)
  bi <- coef(fit)
  a <- drop(cbind(1, x) %*% bi)
  P <- pnorm(a)
  s <- (Y[, i] - P) * dnorm(a) / (P * (1 - P))
  G <- cbind(G, s, s * x)
  b <- c(b, bi)
  logl <- logl + logLik(fit)[1]
}
V <- solve(crossprod(G))
out("wide.b", b)
out("wide.se", sqrt(diag(V)))
out("wide.logl", logl)
