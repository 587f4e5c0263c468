# Reference values of the half-normal stochastic frontier with a random constant
# (FRONTIER;RPM;FCN=one(N);Pds=5, the true random-effects frontier of the random-parameters
# driver), written to frontier_panel_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), with the data it writes to
# tests/scripts/frontier_panel.csv: a seeded panel of 100 individuals x 5 periods with known
# parameters, y = 1 + 0.5 x1 - 0.3 x2 + a(i) + v - u, a(i) ~ N(0, 0.3^2), v ~ N(0, 0.3^2),
# u half normal with sigma(u) = 0.5.
# The simulated likelihood is transcribed with the same Halton draws (index (i-1)*R + r + 10
# in base 2) in the estimation parameters (beta/sigma with the random constant's mean and scale
# in the same units, theta = 1/sigma, lambda = su/sv): a period's density at the index a is
# 2 theta phi(z) Phi(-S lambda z), z = theta y - a. It is maximised by optim (BFGS, analytic
# gradient); the covariance is the inverse of the sum of the outer products of the
# individuals' gradients, carried to (beta, scale, sigma, lambda) by the delta method.
# Run from this folder: Rscript make_frontier_panel_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_panel_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
set.seed(1125)
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T, 0, 2), 4)
y <- round(1 + 0.5 * x1 - 0.3 * x2 + rep(rnorm(N, sd = 0.3), each = T) + rnorm(N * T, sd = 0.3) -
           abs(rnorm(N * T, sd = 0.5)), 4)
write.csv(data.frame(y = y, x1 = x1, x2 = x2), "../../scripts/frontier_panel.csv",
          row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2, 1)
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))

# p = (b1, b2, m, s, theta, lambda); per individual ln L_i and its gradient.
indiv <- function(p, S = 1) {
  b <- p[1:3]; s <- p[4]; th <- p[5]; la <- p[6]
  lnL <- numeric(N); G <- matrix(0, N, 6)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + s * W[i, ]
    Z <- th * matrix(yi, R, T, byrow = TRUE) - A
    q <- -S * la * Z
    lf <- log(2) + log(th) + dnorm(Z, log = TRUE) + pnorm(q, log.p = TRUE)
    mills <- exp(dnorm(q, log = TRUE) - pnorm(q, log.p = TRUE))
    dz <- -Z - S * la * mills
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    da <- -dz
    g <- cbind(da %*% Xi, rowSums(da) * W[i, ],
               rowSums(1 / th + matrix(yi, R, T, byrow = TRUE) * dz), rowSums(-S * Z * mills))
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * g)
  }
  list(lnL = lnL, S = G)
}
# The pooled half-normal frontier (what a plain FRONTIER run leaves: B, S and LMDA) as start.
pooled <- function(q) {
  b <- q[1:3]; sg <- exp(q[4]); la <- q[5]; e <- y - as.vector(X %*% b)
  -sum(log(2) - log(sg) + dnorm(e / sg, log = TRUE) + pnorm(-la * e / sg, log.p = TRUE))
}
o0 <- optim(c(coef(lm(y ~ x1 + x2))[c(2, 3, 1)], log(0.5), 1), pooled, method = "BFGS",
            control = list(reltol = 1e-14, maxit = 5000))
sg0 <- exp(o0$par[4]); la0 <- o0$par[5]
put("pooled.b", c(o0$par[1:3], la0, sg0))
start <- c(o0$par[1:3] / sg0, 0.1, 1 / sg0, la0)
put("start.logl", sum(indiv(start)$lnL))
o <- optim(start, function(p) -sum(indiv(p)$lnL), function(p) -colSums(indiv(p)$S),
           method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
if (o$convergence != 0) stop("did not converge")
p <- o$par
S <- indiv(p)$S
V <- solve(crossprod(S))
sg <- 1 / p[5]; K <- 6
G <- diag(K)
for (i in 1:4) { G[i, i] <- sg; G[i, 5] <- -p[i] * sg^2 }
G[5, 5] <- -sg^2
b <- c(p[1:4] * sg, sg, p[6]); b[4] <- abs(b[4])
Vr <- G %*% V %*% t(G)
put("rpm.b", b)
put("rpm.se", sqrt(diag(Vr)))
put("rpm.logl", -o$value)
put("rpm.grad", max(abs(colSums(S))))
sv <- sg / sqrt(1 + p[6]^2)
put("rpm.sigma_uv", c(sqrt(sg^2 - sv^2), sv))
at <- c(0.5 / 0.6, -0.3 / 0.6, 1 / 0.6, 0.5, 1 / 0.6, 1.2)
put("rpm.at", at)
put("rpm.logl.at", sum(indiv(at)$lnL))
put("rpm.cost.logl.at", sum(indiv(at, -1)$lnL))
writeLines(out, "frontier_panel_reference.txt")
