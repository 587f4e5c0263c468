# R's equivalent of bench/dynamic_panel_bench.cpp: the dynamic panel IV/GMM estimator (one and
# two steps, instruments current and one lag of x1, x2, group means of x1, x2 in the last row)
# on 2,000 groups of 8 periods, from the formulas of tests/oracle/panel/
# make_dynamic_panel_oracle.R with the per-group products written as matrix products; best of
# three runs. Run: Rscript bench/dynamic_panel_bench.R
set.seed(29)
G <- 2000; T <- 8; P <- T - 1; n <- P; kx <- 2
u <- rnorm(G)
y <- x1 <- x2 <- matrix(0, G, T)
prev <- u
for (t in 1:T) {
  x1[, t] <- rnorm(G) + 0.5 * u
  x2[, t] <- rnorm(G)
  prev <- 0.5 * prev + 0.3 * x1[, t] - 0.2 * x2[, t] + u + rnorm(G)
  y[, t] <- prev
}
blk <- 2 * kx; M <- (P - 1) * blk + kx; L <- kx + 1
H <- matrix(-1 / n, P, P); diag(H) <- 1 - 1 / n; H[n, ] <- 1 / n
dpd <- function() {
  Q <- vector("list", G); X <- vector("list", G); Y <- vector("list", G)
  for (i in 1:G) {
    xs <- cbind(x1[i, 2:T], x2[i, 2:T])
    Z <- matrix(0, P, M)
    for (s in 1:(n - 1)) Z[s, ((s - 1) * blk + 1):(s * blk)] <- c(xs[s, ], xs[s + 1, ])
    Z[n, ((P - 1) * blk + 1):M] <- colMeans(xs)
    Q[[i]] <- crossprod(H, Z)
    X[[i]] <- cbind(xs, y[i, 1:(T - 1)])
    Y[[i]] <- y[i, 2:T]
  }
  step <- function(Omega) {
    ZZ <- matrix(0, M, M); ZX <- matrix(0, M, L); Zy <- rep(0, M)
    for (i in 1:G) {
      ZZ <- ZZ + crossprod(Q[[i]], Omega %*% Q[[i]])
      ZX <- ZX + crossprod(Q[[i]], X[[i]])
      Zy <- Zy + crossprod(Q[[i]], Y[[i]])
    }
    W <- solve(ZZ); V0 <- solve(t(ZX) %*% W %*% ZX)
    b <- V0 %*% t(ZX) %*% W %*% Zy
    O2 <- matrix(0, P, P)
    for (i in 1:G) { e <- Y[[i]] - X[[i]] %*% b; O2 <- O2 + tcrossprod(e) }
    list(b = b, O2 = O2 / G)
  }
  one <- step(diag(P))
  step(one$O2)$b
}
t <- replicate(3, system.time(b <- dpd())[["elapsed"]])
cat(sprintf("R dynamic panel GMM (2,000 x 8): %.1f ms (best of 3)\n", 1000 * min(t)))
