# Reference values for SURE and 3SLS by iterated GLS (tests/engine/linear/system_gls_test.cpp).
# Debian: r-base-core r-cran-systemfit r-cran-plm. Run from the source root:
#   Rscript tests/oracle/system/make_system_oracle.R
# SURE: five firms of plm's Grunfeld in wide form, inv_f on ONE, value_f, capital_f.
# 3SLS: systemfit's Kmenta (demand and supply), method3sls = "GLS". Residual covariances
# without degrees-of-freedom correction (noDfCor) throughout.
suppressMessages({ library(systemfit); library(plm) })
out <- "tests/oracle/system/system_reference.txt"
lines <- c("# written by make_system_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

data("Grunfeld", package = "plm")
g <- Grunfeld[Grunfeld$firm <= 5, ]
wide <- data.frame(year = g$year[g$firm == 1])
for (f in 1:5) {
  s <- g[g$firm == f, ]
  wide[[paste0("inv", f)]] <- s$inv
  wide[[paste0("val", f)]] <- s$value
  wide[[paste0("cap", f)]] <- s$capital
}
write.csv(wide, "tests/oracle/system/grunfeld_wide.csv", row.names = FALSE)
eqs <- lapply(1:5, function(f) as.formula(sprintf("inv%d ~ val%d + cap%d", f, f, f)))
names(eqs) <- paste0("firm", 1:5)
T <- nrow(wide)
ll <- function(S) -T / 2 * (5 * (1 + log(2 * pi)) + log(det(S)))
# Iterated SUR to convergence.
it <- systemfit(eqs, method = "SUR", data = wide,
                control = systemfit.control(methodResidCov = "noDfCor", maxiter = 1000,
                                            tol = 1e-12))
put("sur_iter_b", coef(it))
put("sur_iter_se", sqrt(diag(vcov(it))))
put("sur_iter_sigma", t(it$residCov))
put("sur_iter_logl", ll(it$residCov))
# Two-step SUR (the covariance of the least-squares residuals).
two <- systemfit(eqs, method = "SUR", data = wide,
                 control = systemfit.control(methodResidCov = "noDfCor"))
put("sur_two_b", coef(two))
put("sur_two_se", sqrt(diag(vcov(two))))
# Least squares per equation (standard errors with N - K).
ols <- systemfit(eqs, method = "OLS", data = wide)
put("ols_b", coef(ols))
put("ols_se", sqrt(diag(vcov(ols))))

# 3SLS on Kmenta.
data("Kmenta", package = "systemfit")
km <- Kmenta; names(km)[names(km) == "farmPrice"] <- "fprice"
write.csv(km, "tests/oracle/system/kmenta.csv")
keq <- list(demand = consump ~ price + income, supply = consump ~ price + farmPrice + trend)
k3 <- systemfit(keq, method = "3SLS", inst = ~ income + farmPrice + trend, data = Kmenta,
                control = systemfit.control(methodResidCov = "noDfCor", method3sls = "GLS"))
put("k3_b", coef(k3))
put("k3_se", sqrt(diag(vcov(k3))))
put("k3_sigma", t(k3$residCov))
# Iterated 3SLS: the covariance re-estimated from the 3SLS residuals until b settles.
k3i <- systemfit(keq, method = "3SLS", inst = ~ income + farmPrice + trend, data = Kmenta,
                 control = systemfit.control(methodResidCov = "noDfCor", method3sls = "GLS",
                                             maxiter = 1000, tol = 1e-12))
put("k3_iter_b", coef(k3i))
put("k3_iter_se", sqrt(diag(vcov(k3i))))

# ;Cls: on two-step SUR: b(2) of firm 1 equal to b(5) of firm 2 (the value coefficients).
# systemfit's restricted two-step SUR with the covariance of the unrestricted least-squares
# residuals is the GLS at that covariance with the restriction imposed.
R <- matrix(0, 1, 15); R[1, 2] <- 1; R[1, 5] <- -1
cls <- systemfit(eqs, method = "SUR", data = wide, restrict.matrix = R,
                 control = systemfit.control(methodResidCov = "noDfCor",
                                             residCovRestricted = FALSE))
put("cls_two_b", coef(cls))
put("cls_two_se", sqrt(diag(vcov(cls))))
put("cls_two_wald", {
  b <- coef(two); V <- vcov(two); d <- R %*% b
  as.numeric(t(d) %*% solve(R %*% V %*% t(R)) %*% d)
})

# ;AR1 with two-step GLS, written out: least squares per equation, rho_e = 1 - DW_e / 2,
# Prais-Winsten transform of each equation's data, least squares on the transformed data,
# the covariance of its transformed residuals, then one GLS step.
pw <- function(v, r) c(sqrt(1 - r^2) * v[1], v[-1] - r * v[-length(v)])
Xs <- lapply(1:5, function(f) cbind(1, wide[[paste0("val", f)]], wide[[paste0("cap", f)]]))
Ys <- lapply(1:5, function(f) wide[[paste0("inv", f)]])
rho <- sapply(1:5, function(f) {
  e <- residuals(lm(Ys[[f]] ~ Xs[[f]] - 1))
  1 - (sum(diff(e)^2) / sum(e^2)) / 2
})
Xt <- lapply(1:5, function(f) apply(Xs[[f]], 2, pw, r = rho[f]))
Yt <- lapply(1:5, function(f) pw(Ys[[f]], rho[f]))
gls <- function(Sinv) {
  Xb <- as.matrix(Matrix::bdiag(Xt)); y <- unlist(Yt)
  O <- kronecker(Sinv, diag(T))
  V <- solve(t(Xb) %*% O %*% Xb)
  list(b = as.numeric(V %*% t(Xb) %*% O %*% y), V = V)
}
res <- function(b) {
  E <- sapply(1:5, function(f) {
    e <- Ys[[f]] - Xs[[f]] %*% b[(3 * f - 2):(3 * f)]
    pw(as.numeric(e), rho[f])
  })
  crossprod(E) / T
}
s0 <- gls(diag(5))
s1 <- gls(solve(res(s0$b)))
put("ar1_rho", rho)
put("ar1_two_b", s1$b)
put("ar1_two_se", sqrt(diag(s1$V)))
writeLines(lines, out)
