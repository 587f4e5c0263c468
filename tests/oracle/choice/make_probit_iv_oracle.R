# Reference values of the probit with an endogenous regressor (PROBIT;Lhs=y1,y2;Inst=) tests.
# Run: Rscript make_probit_iv_oracle.R > probit_iv_reference.txt
# AER's PSID1976 (753 women): participation on one, nonwife income (nwinc = (fincome - hours x
# wage)/1000), education, experience, experience^2, age, youngkids, oldkids; nwinc explained
# by the exogenous regressors and the husband's education. The joint likelihood
#   ln Phi(q (x'b + rho e)/sqrt(1 - rho^2)) + ln phi(e) - ln sigma,  e = (y2 - z'g)/sigma,
# is maximised here directly (BFGS, then Newton steps on a numerical Hessian); the covariance
# is the inverse of the outer products of the scores in the parameters (b, g/sigma,
# ln(1/sigma), atanh-form t), carried to (b, g, sigma, rho) by the delta method.
suppressMessages({library(AER); library(numDeriv)})
data("PSID1976", package = "AER")
d <- PSID1976
y1 <- as.numeric(d$participation == "yes")
nwinc <- (d$fincome - d$hours * d$wage) / 1000
expersq <- d$experience^2
X <- cbind(1, nwinc, d$education, d$experience, expersq, d$age, d$youngkids, d$oldkids)
Zm <- cbind(1, d$education, d$experience, expersq, d$age, d$youngkids, d$oldkids, d$heducation)
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# PSID1976: part, nwinc, educ, exper, expersq, age, youngk, oldk, heduc\n")
out("data.part", y1); out("data.nwinc", nwinc); out("data.educ", d$education)
out("data.exper", d$experience); out("data.expersq", expersq); out("data.age", d$age)
out("data.youngk", d$youngkids); out("data.oldk", d$oldkids); out("data.heduc", d$heducation)
K <- ncol(X); Kz <- ncol(Zm); n <- K + Kz + 2
q <- 2 * y1 - 1
lli <- function(p) {
  b <- p[1:K]; gs <- p[K + 1:Kz]; th <- exp(p[K + Kz + 1]); rho <- tanh(p[n] / 2)
  e <- th * nwinc - drop(Zm %*% gs)
  a <- (drop(X %*% b) + rho * e) / sqrt(1 - rho^2)
  pnorm(q * a, log.p = TRUE) + dnorm(e, log = TRUE) + log(th)
}
nll <- function(p) -sum(lli(p))
pr <- glm(y1 ~ X - 1, family = binomial("probit"))
ls <- lm(nwinc ~ Zm - 1)
s <- summary(ls)$sigma
st <- c(coef(pr), coef(ls) / s, log(1 / s), 0)
names(st) <- NULL
o <- optim(st, nll, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
p <- o$par
for (it in 1:10) p <- p - solve(hessian(nll, p), grad(nll, p))
S <- jacobian(lli, p)
Vt <- solve(crossprod(S))
sigma <- exp(-p[K + Kz + 1]); rho <- tanh(p[n] / 2)
Jm <- diag(n)
for (i in 1:Kz) { Jm[K + i, K + i] <- sigma; Jm[K + i, K + Kz + 1] <- -p[K + i] * sigma }
Jm[K + Kz + 1, K + Kz + 1] <- -sigma
Jm[n, n] <- 2 * exp(p[n]) / (1 + exp(p[n]))^2
br <- c(p[1:K], p[K + 1:Kz] * sigma, sigma, rho)
Vr <- Jm %*% Vt %*% t(Jm)
out("iv.b", br)
out("iv.varb", Vr)
out("iv.logl", -nll(p))
out("iv.gmax", max(abs(grad(nll, p))))
# rho fixed at 0: the probit's log likelihood plus the normal regression's.
out("rho0.logl", as.numeric(logLik(pr)) + sum(dnorm(residuals(ls), sd = sqrt(mean(residuals(ls)^2)), log = TRUE)))
# The restricted value of the header: the probit plus the normal distribution of y2 alone.
v <- mean((nwinc - mean(nwinc))^2)
out("restricted.logl", as.numeric(logLik(pr)) - length(y1) / 2 * (1 + log(2 * pi) + log(v)))
# The prediction table of the probit equation at 0.5: rows actual 0, 1; columns predicted 0, 1.
xb <- drop(X %*% br[1:K])
tab <- table(factor(y1, 0:1), factor(as.numeric(pnorm(xb) > 0.5), 0:1))
out("iv.predictions", c(t(tab)))
# Partial effects of the probit equation on Prob(y1 = 1), by the delta method over beta's
# block of the covariance: at the means, and averaged over the sample; the dummy-free
# regressors only (no regressor here takes only the values 0 and 1).
Vb <- Vr[1:K, 1:K]
xm <- colMeans(X)
zb <- sum(xm * br[1:K])
me <- dnorm(zb) * br[1:K]
Jme <- dnorm(zb) * (diag(K) - zb * outer(br[1:K], xm))
out("means.effects", me[-1])
out("means.se", sqrt(diag(Jme %*% Vb %*% t(Jme)))[-1])
ape <- mean(dnorm(xb)) * br[1:K]
Jape <- mean(dnorm(xb)) * diag(K) - outer(br[1:K], colMeans(dnorm(xb) * xb * X))
out("average.effects", ape[-1])
out("average.se", sqrt(diag(Jape %*% Vb %*% t(Jape)))[-1])
