# Market-share random-coefficients logit: a seeded data set of 50 markets of 8 products (two
# attributes x1, x2, a price correlated with the unobserved quality xi, cost shifters w1..w3)
# and the reference estimates of BLPL.
#   NRP = 0: gmm::gmm (iterative, vcov "MDS", uncentred) of ln s - ln s0 on one, x1, x2, price
#            with the instruments one, x1, x2, w1, w2, w3.
#   NRP = 1: exact BLP with x1's coefficient random: the shares inverted by the contraction
#            mapping, the same 250 Halton tastes qnorm(halton(d + 10, 2)), moments averaged
#            over the T markets, W iterated as W = S^-1 with S = (1/T) sum xi^2 z z', from the
#            two-stage least-squares start W = T (Z'Z)^-1, to the fixed point.
# Run from the repository root: Rscript tests/oracle/mixed/make_blp_oracle.R
suppressMessages(library(gmm))
set.seed(20261215)
T <- 50; J <- 8
market <- rep(1:T, each = J)
n <- T * J
x1 <- runif(n, 0, 2)
x2 <- rnorm(n)
w1 <- rnorm(n); w2 <- rnorm(n); w3 <- runif(n)
xi <- rnorm(n, 0, 0.3)
price <- 1 + 0.5 * w1 + 0.3 * w2 + 0.4 * w3 + 0.6 * xi + rnorm(n, 0, 0.2)
# True shares: constant -3, x1 mean 1 with taste scale 0.5, x2 0.5, price -1, by 2000 pseudo draws.
nu <- rnorm(2000)
share <- numeric(n)
for (m in 1:T) {
  r <- which(market == m)
  d <- -3 + 0.5 * x2[r] - 1 * price[r] + xi[r]
  u <- outer(d, rep(1, length(nu))) + outer(x1[r], 1 + 0.5 * nu)
  e <- exp(u)
  p <- sweep(e, 2, 1 + colSums(e), "/")
  share[r] <- rowMeans(p)
}
data <- data.frame(market, share, x1, x2, price, w1, w2, w3)
write.csv(round(data, 12), "tests/oracle/mixed/blp_markets.csv", row.names = FALSE)
write.csv(round(data, 12), "tests/scripts/blp_markets.csv", row.names = FALSE)
data <- read.csv("tests/oracle/mixed/blp_markets.csv")
s0 <- 1 - ave(data$share, data$market, FUN = sum)
y <- log(data$share) - log(s0)
one <- rep(1, n)
Z <- cbind(one, data$x1, data$x2, data$w1, data$w2, data$w3)

out <- c()
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.12g", v), collapse = " ")))

# ---- NRP = 0 ----
g0 <- gmm(y ~ x1 + x2 + price, ~ x1 + x2 + w1 + w2 + w3, data = cbind(data, y = y),
          type = "iterative", vcov = "MDS", centeredVcov = FALSE, crit = 1e-12, itermaxit = 1000)
put("blp.nrp0.b", coef(g0))
put("blp.nrp0.se", sqrt(diag(vcov(g0))))

# ---- NRP = 1 ----
halton <- function(i, b) { h <- 0; f <- 1 / b; while (i > 0) { h <- h + f * (i %% b); i <- i %/% b; f <- f / b }; h }
R <- 250
nu <- qnorm(sapply(1:R + 10, halton, b = 2))
X <- cbind(one, data$x2, data$price, data$x1)  # the RHS, then the ;RPL variable
w <- data$x1
rows <- split(1:n, data$market)
lshare <- log(data$share)
delta_of <- function(sigma) {
  d <- y
  for (it in 1:100000) {
    e <- exp(outer(d, rep(1, R)) + outer(w, sigma * nu))
    den <- 1 + rowsum(e, data$market)
    p <- e / den[data$market, ]
    step <- lshare - log(rowMeans(p))
    d <- d + step
    if (max(abs(step)) < 1e-14) break
  }
  d
}
# For fixed sigma and W the linear parameters are the GMM estimate of delta on X.
linear <- function(d, W) {
  A <- t(X) %*% Z %*% W %*% t(Z) %*% X
  solve(A, t(X) %*% Z %*% W %*% t(Z) %*% d)
}
Q <- function(sigma, W) {
  d <- delta_of(sigma); th <- linear(d, W); xi <- d - X %*% th
  gbar <- t(Z) %*% xi / T
  as.numeric(t(gbar) %*% W %*% gbar)
}
W <- T * solve(t(Z) %*% Z)
sigma <- 0.5
for (outer_it in 1:200) {
  sigma_new <- optimize(Q, c(0.01, 3), W = W, tol = 1e-12)$minimum
  d <- delta_of(sigma_new); th <- linear(d, W); xi <- as.numeric(d - X %*% th)
  S <- t(Z * xi^2) %*% Z / T
  W <- solve(S)
  change <- abs(sigma_new - sigma)
  sigma <- sigma_new
  if (outer_it > 1 && change < 1e-11) break
}
d <- delta_of(sigma); th <- linear(d, W)
put("blp.nrp1.b", c(as.numeric(th), abs(sigma)))

writeLines(c("# written by tests/oracle/mixed/make_blp_oracle.R", out),
           "tests/oracle/mixed/blp_reference.txt")
