# Reference values for WALD, FINTEGRATE, GMME and NLSURE, from car (deltaMethod), statmod
# (gauss.quad), gmm and systemfit (with plm's Grunfeld data). Each line: a key, then its values (data lines hold the columns the tests load).
#   Rscript make_function_commands_oracle.R > function_commands_reference.txt
suppressMessages({library(car); library(statmod); library(gmm); library(systemfit); library(plm)})
out <- function(key, v) cat(key, sprintf("%.17g", v), "\n")
cat(sprintf("# %s, car %s, statmod %s, gmm %s, systemfit %s\n", R.version.string,
            as.character(packageVersion("car")), as.character(packageVersion("statmod")),
            as.character(packageVersion("gmm")), as.character(packageVersion("systemfit"))))

# mtcars: mpg on a constant, wt and hp; the ratio of the wt and hp coefficients by the delta
# method.
out("data.mpg", mtcars$mpg)
out("data.wt", mtcars$wt)
out("data.hp", mtcars$hp)
fit <- lm(mpg ~ wt + hp, data = mtcars)
dm <- deltaMethod(fit, "wt/hp")
out("ratio.value", dm$Estimate)
out("ratio.se", dm$SE)
# Two functions at once: the ratio and the sum of the slopes, with their joint Wald statistic.
b <- coef(fit); V <- vcov(fit)
f <- c(b[2] / b[3], b[2] + b[3])
J <- rbind(c(0, 1 / b[3], -b[2] / b[3]^2), c(0, 1, 1))
Vf <- J %*% V %*% t(J)
out("two.f", f)
out("two.vf", as.vector(Vf))
out("two.wald", as.numeric(t(f) %*% solve(Vf) %*% f))

# A function of the data averaged over the observations: wt*b_wt + hp*b_hp at each car, and
# the same function at the means.
g <- function(b) mean(mtcars$wt * b[2] + mtcars$hp * b[3])
out("average.value", g(b))
ja <- c(0, mean(mtcars$wt), mean(mtcars$hp))
out("average.se", sqrt(as.numeric(t(ja) %*% V %*% ja)))
# The same function at each car: its gradient in b is (0, wt_i, hp_i), its standard error
# sqrt(g' V g).
G <- cbind(0, mtcars$wt, mtcars$hp)
out("each.se", sqrt(rowSums((G %*% V) * G)))

# Quadrature rules: the 20-point Laguerre weights sum to 1, the 64-point Hermite rule
# integrates exp(-x^2) exp(x^2) to sqrt(pi); the second Laguerre form integrates
# x exp(-x) exp(x) exp(-x) = x exp(-x) to 1.
gl <- gauss.quad(20, "laguerre")
out("laguerre20.weight_sum", sum(gl$weights))
gh <- gauss.quad(64, "hermite")
out("hermite64.weight_sum", sum(gh$weights))
out("laguerre20.x_exp", sum(gl$weights * exp(gl$nodes) * gl$nodes * exp(-gl$nodes)))

# GMME on mtcars: mpg = b0 + b1 wt. The moments e and e wt identify the regression exactly
# (the OLS estimates); with e wt^2 added the problem is overidentified: the first step weights
# the moments by the identity, the covariance is the sandwich with the uncentred moment
# covariance; the second step weights by the inverse of that covariance.
out("ols.b", coef(lm(mpg ~ wt, data = mtcars)))
g <- function(th, x) { e <- x[, 1] - th[1] - th[2] * x[, 2]; cbind(e, e * x[, 2], e * x[, 2]^2) }
X <- cbind(mtcars$mpg, mtcars$wt)
ctl <- list(reltol = 1e-15, maxit = 10000)
f1 <- gmm(g, X, t0 = c(30, -5), wmatrix = "ident", vcov = "iid", centeredVcov = FALSE,
          type = "twoStep", itermax = 1, method = "BFGS", control = ctl)
out("gmm.identity.b", coef(f1))
out("gmm.identity.varb", as.vector(vcov(f1)))
f2 <- gmm(g, X, t0 = c(30, -5), vcov = "iid", centeredVcov = FALSE, type = "twoStep",
          method = "BFGS", control = ctl)
out("gmm.twostep.b", coef(f2))

# NLSURE: investment of the first two firms of Grunfeld on a constant, value and capital.
data("Grunfeld", package = "plm")
g1 <- subset(Grunfeld, firm == 1); g2 <- subset(Grunfeld, firm == 2)
d <- data.frame(inv1 = g1$inv, value1 = g1$value, capital1 = g1$capital,
                inv2 = g2$inv, value2 = g2$value, capital2 = g2$capital)
for (v in names(d)) out(paste0("grunfeld.", v), d[[v]])
eqs <- list(e1 = inv1 ~ value1 + capital1, e2 = inv2 ~ value2 + capital2)
sur <- systemfit(eqs, method = "SUR", data = d, methodResidCov = "noDfCor", maxiter = 1)
out("sur.b", coef(sur))
out("sur.se", sqrt(diag(vcov(sur))))
# Equation by equation least squares; the residual variances without degrees-of-freedom
# correction, pooled over the equations (;SIGMA=I) or one per equation (;SIGMA=D).
ols <- systemfit(eqs, method = "OLS", data = d)
n <- nrow(d)
E <- cbind(resid(ols)$e1, resid(ols)$e2)
s2 <- colSums(E^2) / n
X1 <- cbind(1, d$value1, d$capital1); X2 <- cbind(1, d$value2, d$capital2)
out("eqls.b", coef(ols))
out("eqls.pooled", mean(s2))
out("eqls.se_pooled", sqrt(mean(s2) * c(diag(solve(crossprod(X1))), diag(solve(crossprod(X2))))))
out("eqls.se_diagonal", sqrt(c(s2[1] * diag(solve(crossprod(X1))), s2[2] * diag(solve(crossprod(X2))))))
# McElroy's R-squared of the SUR fit as 1 - M / T, T = sum W_jk C_jk with W the inverse of the
# least-squares residual covariance that weights the GLS pass and C the covariance of the
# dependent variables (divided by N).
W <- solve(crossprod(E) / n)
C <- cov(cbind(d$inv1, d$inv2)) * (n - 1) / n
out("sur.mcelroy", 1 - 2 / sum(W * C))
# The equation table of the SUR fit: per equation the mean and standard deviation of the
# dependent variable, R-squared and the residual sum of squares.
ys <- cbind(d$inv1, d$inv2)
out("sur.eq_mean", colMeans(ys))
out("sur.eq_sd", apply(ys, 2, sd))
out("sur.eq_r2", sapply(summary(sur)$eq, function(e) e$r.squared))
out("sur.eq_ssr", colSums(cbind(resid(sur)$e1, resid(sur)$e2)^2))

# NLSURE with instruments: Kmenta's demand and supply equations, three-stage least squares
# after one iteration over the residual covariance, and iterated to convergence.
data("Kmenta", package = "systemfit")
for (v in c("consump", "price", "income", "farmPrice", "trend")) out(paste0("kmenta.", v), Kmenta[[v]])
keqs <- list(demand = consump ~ price + income, supply = consump ~ price + farmPrice + trend)
k1 <- systemfit(keqs, method = "3SLS", inst = ~ income + farmPrice + trend, data = Kmenta,
                methodResidCov = "noDfCor", method3sls = "GLS", maxiter = 1)
out("kmenta.3sls.b", coef(k1))
out("kmenta.3sls.se", sqrt(diag(vcov(k1))))
k2 <- systemfit(keqs, method = "3SLS", inst = ~ income + farmPrice + trend, data = Kmenta,
                methodResidCov = "noDfCor", method3sls = "GLS", maxiter = 100)
out("kmenta.i3sls.b", coef(k2))
# GMM (;Lags=0) from the three-stage estimates: the weighting is the inverse of the sum of
# m_i m_i' with m_i = (z_i e1_i, z_i e2_i) at the start values; the equations are linear, so
# the minimiser of h'Ah/2 with h = sum of z (x) e is found in closed form.
b0 <- coef(k1)
Zk <- with(Kmenta, cbind(1, income, farmPrice, trend))
X1 <- with(Kmenta, cbind(1, price, income)); X2 <- with(Kmenta, cbind(1, price, farmPrice, trend))
y <- Kmenta$consump
e1 <- y - X1 %*% b0[1:3]; e2 <- y - X2 %*% b0[4:7]
m <- cbind(Zk * as.vector(e1), Zk * as.vector(e2))
A <- solve(crossprod(m))
G <- rbind(cbind(crossprod(Zk, X1), matrix(0, 4, 4)), cbind(matrix(0, 4, 3), crossprod(Zk, X2)))
hy <- c(crossprod(Zk, y), crossprod(Zk, y))
bg <- solve(t(G) %*% A %*% G, t(G) %*% A %*% hy)
hg <- hy - G %*% bg
out("kmenta.gmm.b", bg)
out("kmenta.gmm.se", sqrt(diag(solve(t(G) %*% A %*% G))))
out("kmenta.gmm.criterion", as.numeric(t(hg) %*% A %*% hg))
