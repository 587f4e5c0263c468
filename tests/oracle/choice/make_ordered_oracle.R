# Reference values of the ordered-choice (ORDERED) tests, from ordinal::clm and MASS::polr.
# Run: Rscript make_ordered_oracle.R > ordered_reference.txt
# MASS housing expanded to one row per respondent (1,681 rows), satisfaction coded 0-2, with
# dummies for influence (medium, high), type (apartment, atrium, terrace) and contact (high).
# clm parametrises P(y <= j) = F(theta_j - x'beta); ORDERED uses a constant and mu_0 = 0, so
# constant = -theta_1 and mu_j = theta_(j+1) - theta_1. The covariance (clm's inverse observed
# Hessian) is carried through that linear map.
suppressMessages({library(MASS); library(ordinal)})
h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
y <- as.integer(h$Sat) - 1
X <- cbind(inflm = as.numeric(h$Infl == "Medium"), inflh = as.numeric(h$Infl == "High"),
           apart = as.numeric(h$Type == "Apartment"), atrium = as.numeric(h$Type == "Atrium"),
           terrace = as.numeric(h$Type == "Terrace"), conth = as.numeric(h$Cont == "High"))
d <- data.frame(X, sat = factor(y, ordered = TRUE))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# housing: sat (0-2) on one, inflm, inflh, apart, atrium, terrace, conth\n")
out("data.sat", y)
for (k in colnames(X)) out(paste0("data.", k), X[, k])
map <- function(fit) {
  th <- fit$alpha
  be <- fit$beta
  J1 <- length(th)
  K <- length(be)
  # Parameters of clm: theta(1..J-1), beta(1..K). Ours: const, beta, mu(1..J-2).
  A <- matrix(0, 1 + K + J1 - 1, J1 + K)
  A[1, 1] <- -1
  for (k in seq_len(K)) A[1 + k, J1 + k] <- 1
  if (J1 > 1) for (j in 2:J1) { A[1 + K + j - 1, j] <- 1; A[1 + K + j - 1, 1] <- -1 }
  b <- drop(A %*% c(th, be))
  V <- A %*% vcov(fit) %*% t(A)
  list(b = b, V = V)
}
f <- sat ~ inflm + inflh + apart + atrium + terrace + conth
for (link in c("probit", "logit", "cloglog", "loglog")) {
  fit <- clm(f, data = d, link = link, control = clm.control(gradTol = 1e-12, maxIter = 200))
  m <- map(fit)
  out(paste0(link, ".b"), m$b)
  out(paste0(link, ".varb"), m$V)
  out(paste0(link, ".logl"), logLik(fit)[1])
}
# Cross-check of the probit by polr (its zeta are clm's theta).
p <- polr(f, data = d, method = "probit", Hess = TRUE)
out("polr.probit.zeta", p$zeta)
# The arctangent link F(t) = (2/pi) atan(exp(t)), which clm does not offer: the likelihood
# maximised directly (BFGS from the probit estimates, then Newton steps on the analytic
# gradient with a numerical Jacobian).
Xo <- cbind(1, X)
K <- ncol(Xo)
Fa <- function(t) 2 / pi * atan(exp(t))
fa <- function(t) 2 / pi * exp(t) / (1 + exp(2 * t))
negll <- function(p) {
  b <- p[1:K]; mu <- c(-Inf, 0, p[K + 1], Inf)
  a <- drop(Xo %*% b)
  -sum(log(Fa(mu[y + 2] - a) - Fa(mu[y + 1] - a)))
}
grad <- function(p) {
  b <- p[1:K]; mu <- c(-Inf, 0, p[K + 1], Inf)
  a <- drop(Xo %*% b)
  tu <- mu[y + 2] - a; tl <- mu[y + 1] - a
  fu <- ifelse(is.finite(tu), fa(tu), 0); fl <- ifelse(is.finite(tl), fa(tl), 0)
  P <- Fa(tu) - Fa(tl)
  gb <- -colSums(Xo * (-(fu - fl) / P))
  gm <- -sum(ifelse(y == 1, fu / P, 0) - ifelse(y == 2, fl / P, 0))
  c(gb, gm)
}
p <- optim(map(clm(f, data = d, link = "probit"))$b, negll, grad, method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000))$par
for (it in 1:20) {
  Hn <- sapply(seq_along(p), function(i) { e <- 1e-6 * (i == seq_along(p)); (grad(p + e) - grad(p - e)) / 2e-6 })
  p <- p - solve((Hn + t(Hn)) / 2, grad(p))
}
out("arctan.b", p)
out("arctan.logl", -negll(p))
out("arctan.gradmax", max(abs(grad(p))))
# The script test (tests/scripts/ordered_estimation.tbk): mtcars gear (3, 4, 5 coded 0-2) on
# one and wt, ordered probit; the standard errors from clm's covariance through the map.
mt <- data.frame(g = factor(mtcars$gear - 3, ordered = TRUE), wt = mtcars$wt)
m <- map(clm(g ~ wt, data = mt, link = "probit"))
out("mtcars.b", m$b)
out("mtcars.se", sqrt(diag(m$V)))
out("mtcars.logl", logLik(clm(g ~ wt, data = mt, link = "probit"))[1])
