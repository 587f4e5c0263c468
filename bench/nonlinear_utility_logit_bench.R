# R's side of bench/nonlinear_utility_logit_bench.cpp: one evaluation of the simulated log
# likelihood of the nonlinear-utility mixed logit and its gradient on a panel of 500 persons x 8
# situations x 3 alternatives, U = b1 x1 + b2 x2 + b3 x3 + b4 x4^lambda (five function
# parameters, b1 and b2 normal), 500 Halton draws per person (bases 2 and 3; index
# (i - 1) R + r + 10). The gradient is central differences of the whole likelihood (step
# max(1e-4 |theta|, 1e-6)), as an R user's optim would take it. The data are made by the same
# arithmetic as the C++ file (Weyl sequences). The time it prints on the development machine is
# kPeerMilliseconds in the C++ file, so the benchmark never runs R.
# Run: Rscript bench/nonlinear_utility_logit_bench.R
P <- 500; Tn <- 8; J <- 3; R <- 500
u <- function(k, a) (k * a) %% 1
normal <- function(k, a, b) sqrt(-2 * log(1 - u(k, a))) * cos(2 * pi * u(k, b))
n <- P * Tn * J
rows <- seq_len(n)
X <- cbind(normal(rows, sqrt(2), sqrt(3)), normal(rows, sqrt(5), sqrt(7)),
           normal(rows, sqrt(11), sqrt(13)), 0.5 + 1.5 * u(rows, sqrt(17)))
sit <- (rows - 1) %/% J + 1
person <- (sit - 1) %/% Tn + 1
e <- -log(-log(pmin(pmax(u(rows, sqrt(41)), 1e-12), 1 - 1e-12)))
b1 <- 0.5 + 0.3 * normal(seq_len(P), sqrt(43), sqrt(47))
b2 <- -0.5 + 0.3 * normal(seq_len(P), sqrt(53), sqrt(59))
U <- b1[person] * X[, 1] + b2[person] * X[, 2] + 0.4 * X[, 3] - 0.6 * X[, 4]^0.7 + e
y <- as.numeric(ave(U, sit, FUN = function(v) v == max(v)))
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) { h <- h + (rest %% base) * f; rest <- rest %/% base; f <- f / base }
  h
}
V1 <- sapply(1:R, function(r) qnorm(radical((1:P - 1) * R + r + 10, 2)))
V2 <- sapply(1:R, function(r) qnorm(radical((1:P - 1) * R + r + 10, 3)))
Y <- matrix(y, nrow = J)
nsit <- n / J
unit <- person[seq(1, n, by = J)]
logl <- function(th) {
  c1 <- th[1] + th[6] * V1; c2 <- th[2] + th[7] * V2
  V <- X[, 1] * c1[person, ] + X[, 2] * c2[person, ] + X[, 3] * th[3] + th[4] * X[, 4]^th[5]
  Va <- array(V, c(J, nsit, R))
  lp <- colSums(Va * as.vector(Y)) - log(colSums(exp(Va)))
  sum(log(rowSums(exp(rowsum(lp, unit))) / R))
}
theta <- c(0.5, -0.5, 0.5, -0.5, 0.8, 0.3, 0.3)
evaluate <- function(th) {
  g <- sapply(seq_along(th), function(k) {
    h <- max(1e-4 * abs(th[k]), 1e-6); a <- th; b <- th
    a[k] <- a[k] + h; b[k] <- b[k] - h
    (logl(a) - logl(b)) / (2 * h)
  })
  list(ll = logl(th), g = g)
}
t <- system.time(r <- evaluate(theta))[["elapsed"]]
cat(sprintf("R nonlinear-utility mixed logit, %d persons x %d situations x %d alternatives, %d draws: %.1f ms\n",
            P, Tn, J, R, 1000 * t))
cat(sprintf("logl %.10f\n", r$ll))
