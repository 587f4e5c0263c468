# Reference values of the ORDERED forms beyond the plain model: the variance function (;Het),
# right-censoring (;Lhs=y,c) and grouped outcome shares (;Lhs=p0,p1,p2).
# Run: Rscript make_ordered_forms_oracle.R > ordered_forms_reference.txt
# ;Het: MASS housing (as in make_ordered_oracle.R) with the scale on conth, by ordinal::clm
# (scale = ~conth; constant = -theta_1, mu_j = theta_(j+1) - theta_1, gamma = clm's zeta).
# Censoring and grouped shares: generated data (seeds 11 and 12), the log likelihood of the
# model maximised directly (optim BFGS, then Newton steps with numDeriv's derivatives).
# Censored observations (c = 0) with outcome y >= 1 contribute ln P(y* > mu_(y-1)) =
# ln(1 - F(mu_(y-1) - x'b)); censored ones with y = 0 contribute nothing. Grouped rows
# contribute sum_j p_j ln P_j.
suppressMessages({ library(MASS); library(ordinal); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")

h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
y <- as.integer(h$Sat) - 1
X <- cbind(inflm = as.numeric(h$Infl == "Medium"), inflh = as.numeric(h$Infl == "High"),
           apart = as.numeric(h$Type == "Apartment"), atrium = as.numeric(h$Type == "Atrium"),
           terrace = as.numeric(h$Type == "Terrace"), conth = as.numeric(h$Cont == "High"))
d <- data.frame(X, sat = factor(y, ordered = TRUE))
fit <- clm(sat ~ inflm + inflh + apart + atrium + terrace + conth, scale = ~conth, data = d,
           link = "probit", control = clm.control(gradTol = 1e-13, maxIter = 500))
th <- fit$alpha
out("het.b", c(-th[1], fit$beta, fit$zeta, th[2] - th[1]))
out("het.logl", logLik(fit)[1])

polish <- function(ll, p) {
  o <- suppressWarnings(optim(p, function(t) -ll(t), method = "BFGS",
                              control = list(reltol = 1e-15, maxit = 10000)))
  p <- o$par
  for (pass in 1:8) p <- p - solve(hessian(ll, p), grad(ll, p))
  list(b = p, logl = ll(p), grad = grad(ll, p))
}

# Censoring: 800 rows, y* = 0.3 + x + e, thresholds 0, 0.8, 1.6 (outcomes 0-3); a fifth of
# the rows censored.
set.seed(11)
n <- 800
x <- round(rnorm(n), 4)
ys <- 0.3 + x + rnorm(n)
yc <- findInterval(ys, c(0, 0.8, 1.6))
cc <- as.numeric(runif(n) > 0.2)
out("data.cens.y", yc); out("data.cens.x", x); out("data.cens.c", cc)
ll <- function(p) {
  a <- p[1] + p[2] * x
  mu <- c(-Inf, 0, p[3], p[4], Inf)
  up <- ifelse(cc == 1, pnorm(mu[yc + 2] - a), 1)
  lo <- pnorm(mu[yc + 1] - a)
  keep <- cc == 1 | yc > 0
  sum(log(up - lo)[keep])
}
r <- polish(ll, c(0, 1, 0.8, 1.6))
out("cens.b", r$b); out("cens.logl", r$logl); out("cens.grad", r$grad)

# Grouped shares: 300 rows of shares of three outcomes from a logistic ordered model on x.
set.seed(12)
n <- 300
xg <- round(runif(n, -1, 1), 4)
a <- 0.2 + 0.9 * xg
P <- cbind(plogis(-a), plogis(1 - a) - plogis(-a), 1 - plogis(1 - a))
S <- t(apply(P, 1, function(p) rmultinom(1, 20, p) / 20))
out("data.grp.x", xg); out("data.grp.p0", S[, 1]); out("data.grp.p1", S[, 2])
out("data.grp.p2", S[, 3])
ll <- function(p) {
  a <- p[1] + p[2] * xg
  Pm <- cbind(plogis(-a), plogis(p[3] - a) - plogis(-a), 1 - plogis(p[3] - a))
  sum(S * log(Pm))
}
r <- polish(ll, c(0, 1, 1))
out("grp.b", r$b); out("grp.logl", r$logl); out("grp.grad", r$grad)

# ;Robust and ;Cluster=41 on housing (probit): the sandwich V S'S V of the inverse observed
# Hessian V (clm's, carried through the map) around the per-observation scores S (numDeriv's
# Jacobian of the observations' log likelihoods), and the cluster form with the sums of the
# scores over 41 consecutive rows (1,681 = 41 x 41), scaled by G/(G - 1) (N - 1)/(N - n).
fit <- clm(sat ~ inflm + inflh + apart + atrium + terrace + conth, data = d, link = "probit",
           control = clm.control(gradTol = 1e-13, maxIter = 500))
th <- fit$alpha; be <- fit$beta; K <- length(be)
A <- matrix(0, K + 2, K + 2)
A[1, 1] <- -1; for (k in seq_len(K)) A[1 + k, 2 + k] <- 1; A[K + 2, 2] <- 1; A[K + 2, 1] <- -1
p <- drop(A %*% c(th, be))
V <- A %*% vcov(fit) %*% t(A)
Xo <- cbind(1, X)
ll_i <- function(t) {
  a <- drop(Xo %*% t[1:(K + 1)]); mu <- c(-Inf, 0, t[K + 2], Inf)
  log(pnorm(mu[y + 2] - a) - pnorm(mu[y + 1] - a))
}
S <- jacobian(ll_i, p)
out("robust.varb", V %*% crossprod(S) %*% V)
cl <- (seq_along(y) - 1) %/% 41
Sc <- rowsum(S, cl)
G <- nrow(Sc); N <- length(y); np <- length(p)
out("cluster.varb", V %*% (G / (G - 1) * (N - 1) / (N - np) * crossprod(Sc)) %*% V)
