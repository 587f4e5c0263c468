# Reference values of the PROBIT ;Rst= and ;OLS tests, from R.
# Run: Rscript make_probit_restrictions_oracle.R > probit_restrictions_reference.txt
# SwissLabor (AER) with participation and foreign as 0/1 (the data of make_probit_oracle.R).
# fixed: the coefficient of foreign fixed at 1.0, fitted as glm with offset(foreign).
# equal: youngkids and oldkids share one coefficient, fitted on youngkids + oldkids.
# Standard errors of the free parameters come from the inverse observed Hessian; a fixed
# parameter has variance 0, two equal ones share the variance of their common coefficient.
# ols: lm of part on the regressors (the linear probability model).
suppressMessages(library(AER))
data("SwissLabor")
d <- SwissLabor
d$part <- as.numeric(d$participation == "yes")
d$foreign <- as.numeric(d$foreign == "yes")
y <- d$part
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
observed_hessian <- function(X, b, off = 0) {
  xb <- drop(X %*% b) + off
  q <- 2 * y - 1
  z <- q * xb
  lam <- q * dnorm(z) / pnorm(z)
  w <- lam * (lam + xb)
  crossprod(X * w, X)
}
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")

# foreign fixed at 1.0
f1 <- glm(part ~ income + age + education + youngkids + oldkids + offset(foreign), data = d,
          family = binomial(link = "probit"), control = ctl)
X1 <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids)
V1 <- solve(observed_hessian(X1, coef(f1), d$foreign))
Vf <- matrix(0, 7, 7)
Vf[1:6, 1:6] <- V1
cat("# foreign fixed at 1\n")
out("fixed.b", c(coef(f1), 1.0))
out("fixed.varb", t(Vf))
out("fixed.logl", logLik(f1)[1])

# youngkids and oldkids equal
d$kids <- d$youngkids + d$oldkids
f2 <- glm(part ~ income + age + education + kids + foreign, data = d,
          family = binomial(link = "probit"), control = ctl)
X2 <- cbind(1, d$income, d$age, d$education, d$kids, d$foreign)
V2 <- solve(observed_hessian(X2, coef(f2)))
map <- c(1, 2, 3, 4, 5, 5, 6)
b2 <- coef(f2)[map]
Ve <- V2[map, map]
cat("# youngkids and oldkids equal\n")
out("equal.b", b2)
out("equal.varb", t(Ve))
out("equal.logl", logLik(f2)[1])

# the least-squares start
o <- lm(part ~ income + age + education + youngkids + oldkids + foreign, data = d)
cat("# least squares of part on the regressors\n")
out("ols.b", coef(o))
out("ols.se", sqrt(diag(vcov(o))))
out("ols.r2", summary(o)$r.squared)
out("ols.s", summary(o)$sigma)

# The least-squares start for proportions data (MASS menarche, y = Menarche/Total): lm of
# qnorm(y) on age over the groups with 0 < y < 1 (qnorm is infinite at 0 and 1), its
# covariance scaled by 1/s^2, i.e. (X'X)^-1.
suppressMessages(library(MASS))
data(menarche)
ym <- menarche$Menarche / menarche$Total
inside <- ym > 0 & ym < 1
om <- lm(qnorm(ym[inside]) ~ menarche$Age[inside])
sm <- summary(om)$sigma
cat("# least squares of InvF(P) on one, age (menarche)\n")
out("olsp.b", coef(om))
out("olsp.se", sqrt(diag(vcov(om))) / sm)
out("olsp.r2", summary(om)$r.squared)
out("olsp.s", sm)
out("olsp.n", sum(inside))
