# Reference values for the average partial effects of the negative binomial model with
# endogenous stratification (tests/engine/count/stratified_effects_test.cpp). The data are an
# on-site sample drawn here (stratified.csv): a population of NB2 counts with mean
# lambda = exp(b'x) and dispersion alpha(i) = alpha exp(g'w), from which observations are drawn
# with probability proportional to the count (the visits of an on-site survey). x holds the
# constant, x1 (normal), d1 (0/1), x2 (uniform) and d2 (0/1); w holds x1 and d1, so both are
# in the two lists. (On AER's RecreationDemand this dispersion list makes a ridge: the
# likelihood rises without bound as quality's mean and dispersion coefficients part, so that
# sample has no estimates to check.)
# The model is fitted here by maximum likelihood with the outer-product covariance, as the
# engine fits it; the effects on m(i) = (1 + alpha(i)) lambda(i) + 1 are averaged over the
# sample: a derivative for a continuous column, for a 0/1 column the change of m(i) as that
# column (only) goes from 0 to 1; a variable in both lists adds its two effects. Standard
# errors: J V J' with numDeriv's Jacobian.
# Run from this folder: Rscript make_stratified_effects_oracle.R
suppressMessages(library(numDeriv))
set.seed(20261215)
N0 <- 20000
pop <- data.frame(x1 = rnorm(N0), d1 = rbinom(N0, 1, 0.4), x2 = runif(N0, 0, 2),
                  d2 = rbinom(N0, 1, 0.5))
lam0 <- exp(0.8 + 0.4 * pop$x1 - 0.5 * pop$d1 + 0.3 * pop$x2 + 0.6 * pop$d2)
a0 <- 0.7 * exp(0.3 * pop$x1 - 0.4 * pop$d1)
pop$y <- rnbinom(N0, size = 1 / a0, mu = lam0)
rec <- pop[sample(N0, 800, replace = TRUE, prob = pop$y), c("y", "x1", "d1", "x2", "d2")]
rec$x1 <- round(rec$x1, 6); rec$x2 <- round(rec$x2, 6)
rownames(rec) <- NULL
write.csv(rec, "stratified.csv", quote = FALSE)
rec <- read.csv("stratified.csv")[, -1]
X <- cbind(one = 1, as.matrix(rec[, c("x1", "d1", "x2", "d2")]))
W <- as.matrix(rec[, c("x1", "d1")])
y <- rec$y
kA <- ncol(X); kB <- ncol(W); n <- kA + 1 + kB

ll_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:kA]))
  a <- p[kA + 1] * exp(drop(W %*% p[(kA + 2):n]))
  log(y) + y * log(a) + (y - 1) * log(lam) - (y + 1 / a) * log(1 + a * lam) +
    lgamma(y + 1 / a) - lgamma(1 / a) - lgamma(y + 1)
}
nll <- function(p) {
  v <- -sum(ll_obs(p))
  if (is.finite(v)) v else 1e10
}
start <- c(coef(glm(y ~ X - 1, family = poisson)), 0.5, rep(0, kB))
p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 20000))$par
for (it in 1:10) p <- p - drop(solve(optimHess(p, nll), grad(nll, p)))
S <- jacobian(ll_obs, p)
V <- solve(crossprod(S))

m_of <- function(p, Xm, Wm) {
  (1 + p[kA + 1] * exp(drop(Wm %*% p[(kA + 2):n]))) * exp(drop(Xm %*% p[1:kA])) + 1
}
is01 <- function(v) all(abs(v) <= 1e-5 | abs(v - 1) <= 1e-5)
effects <- function(p) {
  e <- numeric(0)
  for (j in 2:kA) {
    if (is01(X[, j])) {
      X1 <- X; X1[, j] <- 1; X0 <- X; X0[, j] <- 0
      e <- c(e, mean(m_of(p, X1, W) - m_of(p, X0, W)))
    } else {
      e <- c(e, mean(p[j] * (1 + p[kA + 1] * exp(drop(W %*% p[(kA + 2):n]))) *
                       exp(drop(X %*% p[1:kA]))))
    }
  }
  for (k in 1:kB) {
    if (is01(W[, k])) {
      W1 <- W; W1[, k] <- 1; W0 <- W; W0[, k] <- 0
      e <- c(e, mean(m_of(p, X, W1) - m_of(p, X, W0)))
    } else {
      e <- c(e, mean(p[kA + 1 + k] * p[kA + 1] * exp(drop(W %*% p[(kA + 2):n])) *
                       exp(drop(X %*% p[1:kA]))))
    }
  }
  # x1 and d1 are in both lists: their sums.
  c(e, e[1] + e[kA], e[2] + e[kA + 1])
}
e <- effects(p)
J <- jacobian(effects, p)
out <- file("stratified_effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
put("nbe.b", p)
put("nbe.se", sqrt(diag(V)))
put("nbe.logl", sum(ll_obs(p)))
put("nbe.ape", e)
put("nbe.apese", sqrt(diag(J %*% V %*% t(J))))
put("nbe.means", c(colMeans(X[, -1]), colMeans(W), colMeans(W)))
put("nbe.m3", m_of(p, X, W)[1:3])
close(out)

# The file opens with the line saying how it was made.
local({f <- "stratified_effects_reference.txt"; h <- c("# made by tests/oracle/count/make_stratified_effects_oracle.R with R 4.2.2 (packages numDeriv)", "# Reference values for the average partial effects of the negative binomial model with"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
