# R's side of bench/mixed_logit_bench.cpp: one evaluation of the simulated log likelihood of
# the mixed logit and its gradient, vectorised over the draws, on a panel of 2,000 persons x 8
# situations x 4 alternatives with 6 normal random coefficients and 500 Halton draws per
# person (the engine's bases 2, 3, 5, 7, 11, 13; index (i - 1) R + r + 10). The data are made
# by the same arithmetic as the C++ file (Weyl sequences). The time it prints on the
# development machine is kPeerMilliseconds in the C++ file, so the benchmark never runs R.
# Run: Rscript bench/mixed_logit_bench.R
P <- 2000; Tn <- 8; J <- 4; K <- 6; R <- 500
u <- function(k, a) (k * a) %% 1
normal <- function(k, a, b) sqrt(-2 * log(1 - u(k, a))) * cos(2 * pi * u(k, b))
n <- P * Tn * J
rows <- seq_len(n)
p <- c(2, 5, 11, 17, 23, 29); q <- c(3, 7, 13, 19, 31, 37)
X <- sapply(1:K, function(k) normal(rows, sqrt(p[k]), sqrt(q[k])))
sit <- (rows - 1) %/% J + 1
e <- -log(-log(pmin(pmax(u(rows, sqrt(41)), 1e-12), 1 - 1e-12)))
person <- (sit - 1) %/% Tn + 1
bperson <- sapply(1:K, function(k) 0.5 + 0.3 * normal(seq_len(P), sqrt(43 + k), sqrt(47 + k)))
U <- rowSums(X * bperson[person, ]) + e
y <- as.numeric(ave(U, sit, FUN = function(v) v == max(v)))
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) { h <- h + (rest %% base) * f; rest <- rest %/% base; f <- f / base }
  h
}
primes <- c(2, 3, 5, 7, 11, 13)
draws <- lapply(1:P, function(i) sapply(1:K, function(k) qnorm(radical((i - 1) * R + 1:R + 10, primes[k]))))
theta <- c(rep(0.5, K), rep(0.3, K))
evaluate <- function(theta) {
  b <- theta[1:K]; s <- theta[K + 1:K]
  ll <- 0; g <- numeric(2 * K)
  for (i in 1:P) {
    idx <- which(person == i)
    Xi <- X[idx, ]; yi <- y[idx]
    v <- draws[[i]]                                  # R x K
    beta <- matrix(b, R, K, byrow = TRUE) + v * matrix(s, R, K, byrow = TRUE)
    V <- Xi %*% t(beta)                              # (Tn J) x R
    E <- exp(V)
    S <- rowsum(E, rep(1:Tn, each = J))              # Tn x R
    Pm <- E / S[rep(1:Tn, each = J), ]
    lp <- colSums(log(Pm) * yi)                      # R
    Pr <- exp(lp)
    qv <- yi - Pm                                    # (Tn J) x R
    d <- t(qv) %*% Xi                                # R x K
    G <- cbind(d, d * v)
    L <- sum(Pr)
    ll <- ll + log(L / R)
    g <- g + colSums(Pr * G) / L
  }
  list(ll = ll, g = g)
}
t <- system.time(r <- evaluate(theta))[["elapsed"]]
cat(sprintf("R mixed logit, %d persons x %d situations x %d alternatives, %d draws: %.1f ms\n",
            P, Tn, J, R, 1000 * t))
cat(sprintf("logl %.10f\n", r$ll))
