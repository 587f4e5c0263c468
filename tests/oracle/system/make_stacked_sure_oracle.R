# Reference values for SURE on stacked data (tests/engine/linear/stacked_sure_test.cpp).
# Debian: r-base-core r-cran-systemfit r-cran-plm. Run from the source root:
#   Rscript tests/oracle/system/make_stacked_sure_oracle.R
# Five firms of plm's Grunfeld stacked firm after firm (20 years each): inv on ONE, value,
# capital. The system estimate is systemfit's two-step SUR with noDfCor; the Wald, LM and
# pooled results are the textbook formulas written out below.
suppressMessages({ library(systemfit); library(plm) })
out <- "tests/oracle/system/stacked_sure_reference.txt"
lines <- c("# written by make_stacked_sure_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

data("Grunfeld", package = "plm")
g <- Grunfeld[Grunfeld$firm <= 5, c("firm", "year", "inv", "value", "capital")]
g <- g[order(g$firm, g$year), ]
write.csv(g, "tests/oracle/system/grunfeld_stacked.csv", row.names = FALSE)
M <- 5; T <- 20; K <- 3
eqs <- lapply(1:M, function(f) inv ~ value + capital)
names(eqs) <- paste0("firm", 1:M)
# systemfit wants the equations side by side: one data frame per firm's rows.
wide <- data.frame(row.names = 1:T)
for (f in 1:M) {
  s <- g[g$firm == f, ]
  wide[[paste0("inv", f)]] <- s$inv; wide[[paste0("val", f)]] <- s$value
  wide[[paste0("cap", f)]] <- s$capital
}
eqs <- lapply(1:M, function(f) as.formula(sprintf("inv%d ~ val%d + cap%d", f, f, f)))
names(eqs) <- paste0("firm", 1:M)
two <- systemfit(eqs, method = "SUR", data = wide,
                 control = systemfit.control(methodResidCov = "noDfCor"))
b <- coef(two); V <- vcov(two)
put("sure_b", b)
put("sure_V", t(V))

X <- lapply(1:M, function(f) cbind(1, g$value[g$firm == f], g$capital[g$firm == f]))
y <- lapply(1:M, function(f) g$inv[g$firm == f])
E <- sapply(1:M, function(f) residuals(lm(y[[f]] ~ X[[f]] - 1)))
S <- crossprod(E) / T
r <- cov2cor(S)
put("r_sure", t(r))
put("lm", T * sum(r[lower.tri(r)]^2))
R <- matrix(0, (M - 1) * K, M * K)
for (m in 1:(M - 1)) for (k in 1:K) { R[(m - 1) * K + k, (m - 1) * K + k] <- 1; R[(m - 1) * K + k, (M - 1) * K + k] <- -1 }
d <- R %*% b
put("wald", as.numeric(t(d) %*% solve(R %*% V %*% t(R)) %*% d))
put("log_det", c(log(det(S)), sum(log(diag(S)))))

# Pooled: least squares on all rows, its residual covariance by equation, FGLS with it, and
# least squares with the covariance corrected for it.
Xa <- do.call(rbind, X); ya <- unlist(y)
bp <- solve(crossprod(Xa), crossprod(Xa, ya))
U <- matrix(ya - Xa %*% bp, T, M)
Sp <- crossprod(U) / T
rp <- cov2cor(Sp)
put("r_pool", t(rp))
put("lm_pool", T * sum(rp[lower.tri(rp)]^2))
put("log_det_pool", c(log(det(Sp)), sum(log(diag(Sp)))))
O <- kronecker(solve(Sp), diag(T))
Vpg <- solve(t(Xa) %*% O %*% Xa)
put("pool_fgls_b", Vpg %*% t(Xa) %*% O %*% ya)
put("pool_fgls_V", t(Vpg))
XXi <- solve(crossprod(Xa))
put("pool_ols_b", bp)
put("pool_ols_V", t(XXi %*% t(Xa) %*% kronecker(Sp, diag(T)) %*% Xa %*% XXi))
# ;OLS: least squares per equation, with s_m^2 = e'e / (T - K), and with ;Robust the sandwich
# D G D (D the block-diagonal (X_m'X_m)^-1, G the sum over t of g_t g_t', g_t stacking
# e_m(t) x_m(t)).
D <- as.matrix(Matrix::bdiag(lapply(X, function(x) solve(crossprod(x)))))
put("ols_b", sapply(1:M, function(f) coef(lm(y[[f]] ~ X[[f]] - 1))))
put("ols_V", t(as.matrix(Matrix::bdiag(lapply(1:M, function(f) vcov(lm(y[[f]] ~ X[[f]] - 1)))))))
Gt <- t(sapply(1:T, function(t) unlist(lapply(1:M, function(f) E[t, f] * X[[f]][t, ]))))
put("ols_robust_V", t(D %*% crossprod(Gt) %*% D))
writeLines(lines, out)
