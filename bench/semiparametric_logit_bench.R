# R's side of bench/semiparametric_logit_bench.cpp: one evaluation of the semiparametric
# binary choice likelihood (logistic kernel, h = 0.5) and its gradient on 20,000 observations
# with 5 regressors, vectorised over blocks of 1,000 rows of the 20,000 x 20,000 kernel matrix
# (the whole matrix would take 3.2 GB). The data are made by the same arithmetic as the C++
# file (Weyl sequences); the time printed on the development machine is kPeerMilliseconds
# there, so the benchmark never runs R.
# Run: Rscript bench/semiparametric_logit_bench.R
N <- 20000; K <- 5; h <- 0.5
u <- function(k, a) (k * a) %% 1
i <- seq_len(N)
X <- sapply(1:K, function(k) u(i, sqrt(c(2, 3, 5, 7, 11)[k])) - 0.5)
b <- c(1.0, -0.5, 0.25, 0.75, -1.0)
y <- as.numeric(u(i, sqrt(13)) < plogis(as.vector(X %*% b)))
evaluate <- function(b) {
  v <- as.vector(X %*% b)
  ll <- 0; g <- numeric(K)
  for (s in seq(1, N, by = 1000)) {
    r <- s:min(N, s + 999)
    Z <- outer(v[r], v, "-") / h
    k <- plogis(Z); d <- k * (1 - k)
    A <- as.vector(k %*% y) / h; D <- rowSums(k) / h
    Ad <- as.vector(d %*% y); Dd <- rowSums(d)
    dA <- (X[r, ] * Ad - (d %*% (y * X))) / h^2
    dD <- (X[r, ] * Dd - (d %*% X)) / h^2
    P <- A / D
    dP <- dA / D - (A / D^2) * dD
    ll <- ll + sum(y[r] * log(P) + (1 - y[r]) * log(1 - P))
    g <- g + colSums((y[r] / P - (1 - y[r]) / (1 - P)) * dP)
  }
  list(ll = ll, g = g)
}
t <- system.time(e <- evaluate(b))[["elapsed"]]
cat(sprintf("R vectorised kernel likelihood and gradient: %.1f ms\n", 1000 * t))
print(e)
