# Reference values for HREG (tests/engine/linear/hreg_test.cpp) on AER's CPS1985: lwage =
# log(wage), occ = the occupation's code (1..6, the factor's levels in order).
# Groupwise: OLS with (X'X)^-1 X'SX (X'X)^-1, S the groups' mean squared OLS residuals, and
# two-step GLS by lm with weights 1/s2_g (its covariance vcov / sigma^2).
# Multiplicative: Var(e) = exp(g'z), the scoring iterations written out as the estimator makes
# them (start g from ln e^2 on z, 1.2704 added to the constant) and, independently, the
# likelihood maximised by optim.
# Weighted multiplicative form (;Wts=occ): Var(e_i) = exp(g'z_i) / w_i with w the weights scaled
# to mean 1; the same iterations with the product of weights, optim's maximum, and lm with
# weights w exp(-g'z) at the maximum.
# Run from this folder: Rscript make_hreg_oracle.R
data("CPS1985", package = "AER")
d <- data.frame(lwage = round(log(CPS1985$wage), 14), educ = CPS1985$education,
                exper = CPS1985$experience, occ = as.integer(CPS1985$occupation))
write.csv(d, "hreg_cps1985.csv", quote = FALSE, row.names = FALSE)
d <- read.csv("hreg_cps1985.csv")
out <- file("hreg_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/linear/make_hreg_oracle.R with", R.version.string), out)

X <- cbind(1, d$educ, d$exper); y <- d$lwage; N <- nrow(X); K <- ncol(X)
ols <- lm(lwage ~ educ + exper, data = d)
e <- residuals(ols)
s2g <- tapply(e^2, d$occ, mean)
s <- as.numeric(s2g[as.character(d$occ)])
XXi <- solve(crossprod(X))
put("hreg.group.ols.b", coef(ols))
put("hreg.group.ols.V", XXi %*% crossprod(X * sqrt(s)) %*% XXi)
put("hreg.group.s2", s2g)
put("hreg.group.avg", mean(s2g))
gls <- lm(lwage ~ educ + exper, data = d, weights = 1 / s)
put("hreg.group.gls.b", coef(gls))
put("hreg.group.gls.V", vcov(gls) / summary(gls)$sigma^2)

# Multiplicative heteroscedasticity with z = (1, educ, exper).
Z <- X
scoring <- function(maxit, w0 = rep(1, N)) {
  fit <- lm(lwage ~ educ + exper, data = d, weights = w0)
  b <- coef(fit); e <- residuals(fit)
  g <- solve(crossprod(Z), crossprod(Z, log(w0 * e^2))); g[1] <- g[1] + 1.2704
  ZZi <- solve(crossprod(Z))
  lm_stat <- NA
  for (it in 1:max(1, maxit)) {
    v <- drop(Z %*% g); w <- exp(-v) * w0; r <- drop(y - X %*% b)
    XWX <- crossprod(X * sqrt(w)); XWy <- crossprod(X, w * y); XWe <- crossprod(X, w * r)
    q <- crossprod(Z, 1 - r^2 * w)
    logL <- sum(-0.5 * (1 + log(2 * pi) - log(w) + r^2 * w - 1))
    dd <- -ZZi %*% q
    XWXi <- solve(XWX)
    if (maxit == 0) {
      lm_stat <- drop(t(XWe) %*% XWXi %*% XWe) - 0.5 * drop(t(q) %*% dd)
      break
    }
    if (sum(dd^2) < 1e-9) break
    g <- g + dd; b <- XWXi %*% XWy
  }
  list(b = drop(b), g = drop(g), logL = logL, Vb = XWXi, Vg = 2 * ZZi, it = it, lm = lm_stat)
}
m <- scoring(100)
sigma <- exp(m$g[1] / 2)
put("hreg.mult.b", m$b); put("hreg.mult.g", m$g); put("hreg.mult.sigma", sigma)
put("hreg.mult.se", c(sqrt(diag(m$Vb)), sigma / 2 * sqrt(m$Vg[1, 1]), sqrt(diag(m$Vg))[-1]))
put("hreg.mult.logL", m$logL); put("hreg.mult.iterations", m$it)
s2ml <- sum(e^2) / N
put("hreg.mult.logL0", c(-0.5 * N * (log(s2ml) + 1 + log(2 * pi)), logLik(ols)))
# The maximum by optim, independent of the iterations.
nll <- function(p) { b <- p[1:K]; g <- p[K + 1:K]; v <- drop(Z %*% g); r <- y - X %*% b
  0.5 * sum(log(2 * pi) + v + r^2 * exp(-v)) }
o <- optim(c(m$b, m$g), nll, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
put("hreg.mult.optim", c(-o$value, o$par))
m0 <- scoring(0)
put("hreg.mult.maxit0", c(m0$lm, m0$b, m0$g))
# The scale of the predictions, exp(0.5 g'zbar).
put("hreg.mult.pscale", exp(0.5 * sum(colMeans(Z) * m$g)))

wn <- d$occ * N / sum(d$occ)
mw <- scoring(100, wn)
put("hreg.wts.b", mw$b); put("hreg.wts.g", mw$g); put("hreg.wts.logL", mw$logL)
put("hreg.wts.se", c(sqrt(diag(mw$Vb)), exp(mw$g[1] / 2) / 2 * sqrt(mw$Vg[1, 1]),
                     sqrt(diag(mw$Vg))[-1]))
wls <- lm(lwage ~ educ + exper, data = d, weights = wn)
put("hreg.wts.logL0", logLik(wls))
nllw <- function(p) { b <- p[1:K]; g <- p[K + 1:K]; v <- drop(Z %*% g); r <- y - X %*% b
  0.5 * sum(log(2 * pi) + v - log(wn) + wn * r^2 * exp(-v)) }
ow <- optim(c(mw$b, mw$g), nllw, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
put("hreg.wts.optim", c(-ow$value, ow$par))
fw <- lm(lwage ~ educ + exper, data = d, weights = wn * exp(-drop(Z %*% mw$g)))
put("hreg.wts.lm", c(coef(fw), vcov(fw) / summary(fw)$sigma^2))
close(out)
