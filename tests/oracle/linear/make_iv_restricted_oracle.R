# Reference values for the restricted and tested forms of two-stage least squares and the
# AR(1) regression:
#  - 2SLS of lpacks on one, lrprice, lrincome with instruments one, lrincome, tdiff, rtax on
#    the 1995 cross-section of CigarettesSW (cigarettes95.csv, make_iv_oracle.R), restricted
#    by b(lrprice) + b(lrincome) = -1: AER::ivreg of the substituted equation
#    lpacks + lrincome on lrprice - lrincome gives b* and the unscaled V* independently of the
#    restriction formulas; the F test is the Wald statistic with s2 = SS/n over J = 1.
#  - the Breusch-Pagan LM statistic of the 2SLS residuals (0.5 times the explained sum of
#    squares of g = e^2/(SS/n) - 1 regressed by lm on the regressors) and the RESET statistic
#    (e regressed by lm on the squares, cubes and fourth powers of the fitted values).
#  - LIML's Wald test of b(lrprice) = -1.2 with the k-class covariance (s2 = SS/n), and its
#    White covariance (HC0, HC1), the k-class sandwich.
#  - Hatanaka's two-step estimator on the growth rates of AER's USMacroG (usmacro.csv,
#    make_ar1_oracle.R): 2SLS of cgrowth on one, dgrowth with instruments one, trend, lgdp1,
#    lgdp; rho0 = 1 - DW/2 of its residuals; step 1 regresses the Cochrane-Orcutt transformed
#    data at rho0 and the lagged 2SLS residual by lm, rho1 = rho0 + the coefficient of the
#    lagged residual; step 2 the same at rho1 with the lagged step-1 residual. The
#    covariance is s_u^2 (X*'X*)^-1 with s_u^2 = SS/(n - K - 1).
#  - REGRESS;AR1 (Prais-Winsten) on the growth rates restricted by b(dgrowth) = 0.5: at the
#    final rho, lm of y* - 0.5 x2* on x1* gives b1* and the restricted sum of squares; the F
#    test is the Wald statistic over the unrestricted s_u^2; V* is s_u^2 times the unscaled
#    restricted covariance.
# Run from this folder: Rscript make_iv_restricted_oracle.R  (writes iv_restricted_reference.txt)
suppressMessages({
  library(AER)
  library(sandwich)
})
options(digits = 17)
out <- file("iv_restricted_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "AER", packageVersion("AER"), ";",
                 date()), out)
full <- function(V) as.vector(t(V))

d <- read.csv("cigarettes95.csv", row.names = 1)
n <- nrow(d)
fm <- ivreg(lpacks ~ lrprice + lrincome | lrincome + tdiff + rtax, data = d)
K <- length(coef(fm))

# Restricted 2SLS.
fr <- ivreg(I(lpacks + lrincome) ~ I(lrprice - lrincome) | lrincome + tdiff + rtax, data = d)
g <- coef(fr)
Tm <- rbind(c(1, 0), c(0, 1), c(0, -1))
bstar <- as.vector(Tm %*% g + c(0, 0, -1))
ss_r <- sum(residuals(fr)^2)
unscaled <- Tm %*% (vcov(fr) / (ss_r / (n - 2))) %*% t(Tm)
put("cls.b", bstar)
put("cls.ss", ss_r)
put("cls.v", full(ss_r / n * unscaled))
put("cls.v_dfc", full(ss_r / (n - K + 1) * unscaled))
r <- sum(coef(fm)[2:3]) + 1
Fv <- r^2 / sum((vcov(fm) * (n - K) / n)[2:3, 2:3])
put("cls.f", c(Fv, pf(Fv, 1, n - K, lower.tail = FALSE)))

# Breusch-Pagan and RESET on the 2SLS residuals.
e <- residuals(fm)
ss <- sum(e^2)
gg <- e^2 / (ss / n) - 1
put("bpt.lm", c(0.5 * sum(fitted(lm(gg ~ d$lrprice + d$lrincome))^2), 2))
fv <- fitted(fm)
aux <- lm(e ~ I(fv^2) + I(fv^3) + I(fv^4))
q <- sum(e^2) - sum(residuals(aux)^2)
reset <- q / (sum(residuals(aux)^2) / (n - 4))
put("reset", c(reset, pchisq(reset, 3, lower.tail = FALSE)))

# LIML: the Wald statistic of b(lrprice) = -1.2 (the k-class estimate and covariance written
# out as in make_iv_oracle.R).
Y <- cbind(d$lpacks, d$lrprice)
X1 <- cbind(1, d$lrincome)
Z <- cbind(1, d$lrincome, d$tdiff, d$rtax)
resid_on <- function(A, B) A - B %*% solve(crossprod(B), crossprod(B, A))
W0 <- crossprod(resid_on(Y, Z))
W1 <- crossprod(resid_on(Y, X1))
lambda <- min(Re(eigen(solve(W0, W1))$values))
Rg <- cbind(d$lrprice, X1)
MR <- resid_on(Rg, Z)
A <- crossprod(Rg) - lambda * crossprod(Rg, MR)
b <- solve(A, crossprod(Rg, d$lpacks) - lambda * crossprod(MR, d$lpacks))
s2 <- sum((d$lpacks - Rg %*% b)^2) / n
put("liml.wald", (b[1] + 1.2)^2 / (s2 * solve(A)[1, 1]))
# LIML's White covariance: the sandwich of the k-class estimator, A^-1 (sum e^2 x~ x~') A^-1
# with x~ = r - lambda (r's residual on the instruments); at k = 1 the same formula gives
# sandwich::vcovHC on ivreg (checked here), order [lrprice, one, lrincome].
kclass_hc <- function(k, Rg, Zk, y) {
  Xt <- Rg - k * resid_on(Rg, Zk)
  Ak <- crossprod(Xt, Rg)
  bk <- solve(Ak, crossprod(Xt, y))
  ek <- as.vector(y - Rg %*% bk)
  solve(Ak) %*% crossprod(Xt * ek) %*% t(solve(Ak))
}
V1 <- kclass_hc(1, cbind(1, d$lrprice, d$lrincome), Z, d$lpacks)
stopifnot(max(abs(V1 - vcovHC(fm, type = "HC0"))) < 1e-10)
Vl <- kclass_hc(lambda, Rg, Z, d$lpacks)
put("liml.hc0", full(Vl))
put("liml.hc1", full(Vl * n / (n - 3)))

# Hatanaka's two-step estimator.
m <- read.csv("usmacro.csv", row.names = 1, na.strings = "-999")[-1, ]
y <- m$cgrowth
X <- cbind(1, m$dgrowth)
Zm <- cbind(1, m$trend, m$lgdp1, m$lgdp)
nt <- length(y)
Kt <- 2
b0 <- coef(ivreg(cgrowth ~ dgrowth | trend + lgdp1 + lgdp, data = m))
e0 <- as.vector(y - X %*% b0)
dw <- (2 * (sum(e0[-1]^2) - sum(e0[-1] * e0[-nt])) - e0[nt]^2 + e0[1]^2) / sum(e0^2)
rho0 <- 1 - dw / 2
step <- function(rho, b) {
  e <- as.vector(y - X %*% b)
  ys <- y[-1] - rho * y[-nt]
  Xs <- cbind(X[-1, ] - rho * X[-nt, ], e[-nt])
  fit <- lm(ys ~ Xs - 1)
  list(b = unname(coef(fit)), ss = sum(residuals(fit)^2), XtXi = solve(crossprod(Xs)),
       lmv = vcov(fit))
}
s1 <- step(rho0, b0)
rho1 <- rho0 + s1$b[Kt + 1]
s2h <- step(rho1, s1$b[1:Kt])
df <- nt - Kt - 1
put("hat.rho0", rho0)
put("hat.rho", rho1)
put("hat.b", c(s2h$b[1:Kt], rho1))
put("hat.v", full(s2h$ss / df * s2h$XtXi))
put("hat.lm_v", full(s2h$lmv * (nt - Kt - 2) / df))

# REGRESS;AR1;Cls:b(2)=0.5 at the Prais-Winsten rho of make_ar1_oracle.R.
ar1 <- read.table("ar1_reference.txt", comment.char = "#", row.names = 1, fill = TRUE)
rho <- as.numeric(ar1["growth.pw.rho", 1])
ys <- c(sqrt(1 - rho^2) * y[1], y[-1] - rho * y[-nt])
Xs <- rbind(sqrt(1 - rho^2) * X[1, ], X[-1, ] - rho * X[-nt, ])
u <- lm(ys ~ Xs - 1)
su2 <- sum(residuals(u)^2) / (nt - Kt)
rl <- lm(I(ys - 0.5 * Xs[, 2]) ~ Xs[, 1] - 1)
ss_c <- sum(residuals(rl)^2)
wald <- (coef(u)[2] - 0.5)^2 / solve(crossprod(Xs))[2, 2]
Fa <- wald / su2
put("ar1cls.rho", rho)
put("ar1cls.b", c(coef(rl), 0.5, rho))
put("ar1cls.ss", ss_c)
put("ar1cls.f", c(Fa, pf(Fa, 1, nt - Kt, lower.tail = FALSE)))
# The unscaled restricted covariance of b1 is 1 / x1*'x1*; V* is s_u^2 times it.
put("ar1cls.v11", su2 * vcov(rl)[1, 1] / (ss_c / (nt - 1)))
put("ar1cls.se_rho", sqrt(1 - rho^2) / sqrt(nt - 1))
close(out)
