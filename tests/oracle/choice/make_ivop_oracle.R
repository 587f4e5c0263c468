# Reference values of the ordered probit with an endogenous regressor (IVOP) tests.
# Run: Rscript make_ivop_oracle.R > ivop_reference.txt
# AER's PSID1976 (753 women): hours coded 0, 1-999 and 1000 or more as outcomes 0, 1, 2 on one,
# education, experience, age, youngkids and nonwife income (nwinc = (fincome - hours x
# wage)/1000), which is a linear regression on one, education, experience, age, youngkids and
# the husband's education. An observation's log likelihood in the parameters
# (beta, mu, rho, g = gamma/s, theta = 1/s), with e = theta nwinc - g'z, a = x'beta + rho e,
# r = 1/sqrt(1 - rho^2) and the cells' bounds -Inf, 0, mu, Inf:
#   ln[Phi((c_hi - a) r) - Phi((c_lo - a) r)] + ln theta + ln phi(e),
# maximised here directly (BFGS in a free form, then Newton steps on numerical Hessians).
# Full information: the covariance is the inverse of the outer products of the scores,
# carried to gamma = g/theta and sigma = 1/theta by the delta method. Two steps: least squares
# gives g1 = gamma/s and theta1 = 1/s (s^2 = RSS/(N - kI)), ln P is maximised over
# (beta, mu, rho), and Murphy and Topel's covariance V2 + V2 (C V1 C' - R V1 C' - C V1 R') V2
# is formed with V2 the inverse of the outer products of the second step's scores, C their
# cross products with ln P's derivatives in (g, theta), R those with the first step's scores
# (e z, 1/theta - e nwinc) and V1 = diag((Z'Z)^-1, 1/(2 s^2 N)).
suppressMessages({library(AER); library(numDeriv); library(MASS)})
data("PSID1976", package = "AER")
d <- PSID1976
y1 <- ifelse(d$hours == 0, 0, ifelse(d$hours < 1000, 1, 2))
nwinc <- (d$fincome - d$hours * d$wage) / 1000
X <- cbind(1, d$education, d$experience, d$age, d$youngkids, nwinc)
Zm <- cbind(1, d$education, d$experience, d$age, d$youngkids, d$heducation)
N <- length(y1); K <- ncol(X); kI <- ncol(Zm); T <- 1
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# PSID1976: hrs3, nwinc, educ, exper, age, youngk, heduc\n")
out("data.hrs3", y1); out("data.nwinc", nwinc); out("data.educ", d$education)
out("data.exper", d$experience); out("data.age", d$age); out("data.youngk", d$youngkids)
out("data.heduc", d$heducation)

# The ordered probit with nwinc exogenous, in the form beta (constant first), mu(1).
pl <- polr(factor(y1) ~ X[, -1], method = "probit")
plain <- c(-pl$zeta[1], coef(pl), pl$zeta[2] - pl$zeta[1])
names(plain) <- NULL
out("plain.b", plain)
out("plain.logl", as.numeric(logLik(pl)))
ls <- lm(nwinc ~ Zm - 1)
rss <- sum(residuals(ls)^2)
s <- sqrt(rss / (N - kI))
out("reg.gamma", coef(ls)); out("reg.s", s)
out("restricted.logl", as.numeric(logLik(pl)) + as.numeric(logLik(ls)))
cells <- table(y1)
out("logl0", sum(cells * log(cells / N)))

# Per-observation ln P and ln(P f2) at p = (beta, mu, rho, g, theta).
lnP <- function(p) {
  b <- p[1:K]; mu <- p[K + 1:T]; rho <- p[K + T + 1]; g <- p[K + T + 1 + 1:kI]
  th <- p[K + T + kI + 2]
  e <- th * nwinc - drop(Zm %*% g); a <- drop(X %*% b) + rho * e; r <- 1 / sqrt(1 - rho^2)
  lo <- c(-Inf, 0, mu)[y1 + 1]; hi <- c(0, mu, Inf)[y1 + 1]
  P <- ifelse(y1 == T + 1, pnorm((a - lo) * r), pnorm((hi - a) * r) - pnorm((lo - a) * r))
  log(pmax(P, 1e-7))
}
lli <- function(p) {
  g <- p[K + T + 1 + 1:kI]; th <- p[K + T + kI + 2]
  e <- th * nwinc - drop(Zm %*% g)
  lnP(p) + log(th) + dnorm(e, log = TRUE)
}
nll <- function(p) -sum(lli(p))
newton <- function(f, p, steps = 8) {
  for (it in 1:steps) p <- p - solve(hessian(f, p), grad(f, p))
  p
}

# Full information.
n <- K + T + 1 + kI + 1
free <- function(q) c(q[1:(K + T)], tanh(q[K + T + 1]), q[K + T + 1 + 1:kI], exp(q[n]))
st <- c(plain, 0, coef(ls) / s, log(1 / s)); names(st) <- NULL
o <- optim(st, function(q) nll(free(q)), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000))
p <- newton(nll, free(o$par))
S <- jacobian(lli, p)
Vt <- solve(crossprod(S))
th <- p[n]
Jm <- diag(n)
for (i in (K + T + 2):(n - 1)) { Jm[i, i] <- 1 / th; Jm[i, n] <- -p[i] / th^2 }
Jm[n, n] <- -1 / th^2
br <- c(p[1:(K + T + 1)], p[(K + T + 2):(n - 1)] / th, 1 / th)
out("fi.b", br)
out("fi.varb", Jm %*% Vt %*% t(Jm))
out("fi.logl", -nll(p))
out("fi.gmax", max(abs(grad(nll, p))))

# The predictions of the ordered equation at the full-information estimates: the expected
# outcome truncated, the observed outcome's probability and the generalized residual.
xb <- drop(X %*% br[1:K])
bounds <- c(-100, 0, br[K + 1], 100)
Pm <- sapply(1:(T + 2), function(m) pnorm(bounds[m + 1] - xb) - pnorm(bounds[m] - xb))
E <- drop(Pm %*% (0:(T + 1)))
Pobs <- Pm[cbind(1:N, y1 + 1)]
res <- (dnorm(bounds[y1 + 1] - xb) - dnorm(bounds[y1 + 2] - xb)) / pmax(Pobs, 1e-7)
out("keep", trunc(E)); out("prob", Pobs); out("res", res)
# PARTIALS after the model: the averaged derivative of Prob[y = 1] by education, with its
# delta-method standard error over (beta, mu).
ape <- function(q) {
  xq <- drop(X %*% q[1:K])
  mean(dnorm(-xq) - dnorm(q[K + 1] - xq)) * q[2]
}
Vbm <- (Jm %*% Vt %*% t(Jm))[1:(K + T), 1:(K + T)]
Ja <- grad(ape, br[1:(K + T)])
out("partials.educ", ape(br[1:(K + T)]))
out("partials.educ.se", sqrt(drop(t(Ja) %*% Vbm %*% Ja)))

# Full information with weights 1 + (education > 12), scaled to sum to N: the weighted log
# likelihood and the inverse of the weighted outer products (sum of w s s').
wt <- 1 + (d$education > 12); wt <- wt * N / sum(wt)
out("data.wt", 1 + (d$education > 12))
nllw <- function(p) -sum(wt * lli(p))
ow <- optim(o$par, function(q) nllw(free(q)), method = "BFGS",
            control = list(reltol = 1e-15, maxit = 10000))
pw <- newton(nllw, free(ow$par))
Sw <- jacobian(lli, pw)
Vw <- solve(crossprod(Sw * sqrt(wt)))
thw <- pw[n]
Jw <- diag(n)
for (i in (K + T + 2):(n - 1)) { Jw[i, i] <- 1 / thw; Jw[i, n] <- -pw[i] / thw^2 }
Jw[n, n] <- -1 / thw^2
out("wfi.b", c(pw[1:(K + T + 1)], pw[(K + T + 2):(n - 1)] / thw, 1 / thw))
out("wfi.varb", Jw %*% Vw %*% t(Jw))
out("wfi.logl", -nllw(pw))

# Two steps.
g1 <- coef(ls) / s; th1 <- 1 / s; names(g1) <- NULL
nf <- K + T + 1
full2 <- function(q) c(q, g1, th1)
o2 <- optim(c(plain, 0), function(q) {
  if (abs(q[nf]) >= 1) return(1e10)
  -sum(lnP(full2(q)))
}, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
p2 <- newton(function(q) -sum(lnP(full2(q))), o2$par)
S2 <- jacobian(function(q) lnP(full2(q)), p2)
V2 <- solve(crossprod(S2))
Sc <- jacobian(function(q1) lnP(c(p2, q1)), c(g1, th1))
e <- th1 * nwinc - drop(Zm %*% g1)
S1 <- cbind(e * Zm, 1 / th1 - e * nwinc)
C <- crossprod(S2, Sc); R <- crossprod(S2, S1)
V1 <- matrix(0, kI + 1, kI + 1)
V1[1:kI, 1:kI] <- solve(crossprod(Zm)); V1[kI + 1, kI + 1] <- 1 / (2 * s^2 * N)
Vmt <- V2 + V2 %*% (C %*% V1 %*% t(C) - R %*% V1 %*% t(C) - C %*% V1 %*% t(R)) %*% V2
out("ts.b", p2)
out("ts.varb", Vmt)
out("ts.v2", V2)
out("ts.logl", sum(lli(full2(p2))))
