# The peer of bench/frontier_pde_bench.cpp: one vectorised R evaluation of the pairwise-
# difference frontier's simulated negative log-likelihood (the criterion of FRONTIER;PDE) and
# its gradient on 10,000 generated groups of 5 with 500 half-normal draws a row (the draws made
# beforehand, as the engine keeps them), at the same parameters. The median of five
# evaluations is kPeerMilliseconds in the C++ benchmark.
# Run: Rscript bench/frontier_pde_bench.R
set.seed(121)
G <- 10000; T <- 5; R <- 500; n <- G * T
x1 <- rnorm(n); x2 <- rnorm(n)
alpha <- rep(rnorm(G), each = T)
y <- alpha + 0.5 * x1 - 0.3 * x2 + rnorm(n, 0, 0.2) - abs(rnorm(n, 0, 0.3))
D <- matrix(abs(rnorm(n * R)), n, R)
i1 <- which(rep(1:T, G) > 1); i0 <- i1 - 1
dx <- cbind(x1[i1] - x1[i0], x2[i1] - x2[i0]); dy <- y[i1] - y[i0]
dD <- D[i1, ] - D[i0, ]
FG <- function(p, S = 1) {
  b <- p[1:2]; sv <- p[3]; su <- p[4]; sd <- sv * sqrt(2)
  d <- S * su * dD - as.vector(dx %*% b) + dy
  z <- pmax(pmin(d / sd, 7), -7); f <- dnorm(z) / sd
  L <- rowMeans(f)
  sc <- cbind(rowMeans(f * z) / sd * dx, rowMeans(f * (z^2 - 1)) / sd * sqrt(2),
              -S * rowMeans(f * d * dD) / sd^2) / L
  list(F = -sum(log(L)), g = -colSums(sc))
}
p <- c(0.5, -0.3, 0.2, 0.3)
times <- sapply(1:5, function(k) system.time(v <- FG(p))[["elapsed"]])
cat(sprintf("R vectorised pairwise-difference frontier F and g: %.1f ms (median of 5), F = %.6f\n",
            1000 * median(times), FG(p)$F))
