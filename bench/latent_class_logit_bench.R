# R's side of bench/latent_class_logit_bench.cpp: the latent class logit with 5 classes (class
# model ONE) on a panel of 5,000 persons x 8 situations x 4 alternatives with 4 attributes,
# maximised by optim (BFGS) with the analytic gradient of the latent class log likelihood,
# from the engine's start (class 1 the logit's coefficients, the others 0.98 times them). The
# data are made by the same arithmetic as the C++ file (Weyl sequences). The time it prints on
# the development machine is kPeerMilliseconds in the C++ file, so the benchmark never runs R.
# Run: Rscript bench/latent_class_logit_bench.R
P <- 5000; Tn <- 8; J <- 4; K <- 4; C <- 5
u <- function(k, a) (k * a) %% 1
normal <- function(k, a, b) sqrt(-2 * log(1 - u(k, a))) * cos(2 * pi * u(k, b))
n <- P * Tn * J
rows <- seq_len(n)
p <- c(2, 5, 11, 17); q <- c(3, 7, 13, 19)
X <- sapply(1:K, function(k) normal(rows, sqrt(p[k]), sqrt(q[k])))
sit <- (rows - 1) %/% J + 1
person <- (sit - 1) %/% Tn + 1
cls <- (seq_len(P) - 1) %% C + 1
B <- rbind(c(-1, 0.5, 1, 0.2), c(0.5, -1, 0.3, 1), c(1, 1, -0.5, -0.5), c(-0.5, 0.2, 0.2, 1.5),
           c(0.3, 1.2, 0.8, -1))
e <- -log(-log(pmin(pmax(u(rows, sqrt(41)), 1e-12), 1 - 1e-12)))
U <- rowSums(X * B[cls[person], ]) + e
y <- as.numeric(ave(U, sit, FUN = function(v) v == max(v)))
Y <- matrix(y, nrow = J)
terms <- function(b) {
  V <- matrix(X %*% b, nrow = J)
  Pr <- exp(V) / rep(colSums(exp(V)), each = J)
  lp <- colSums(V * Y) - log(colSums(exp(V)))
  list(ll = as.vector(rowsum(lp, (seq_len(ncol(V)) - 1) %/% Tn + 1)),
       g = rowsum(X * as.vector(Y - Pr), person))
}
f_and_g <- function(theta) {
  Bt <- matrix(theta[1:(C * K)], nrow = C, byrow = TRUE)
  th <- c(theta[C * K + 1:(C - 1)], 0)
  pi <- exp(th) / sum(exp(th))
  tt <- lapply(1:C, function(c) terms(Bt[c, ]))
  LL <- sapply(tt, function(t) t$ll)
  top <- apply(LL, 1, max)
  JN <- t(t(exp(LL - top)) * pi)
  S <- rowSums(JN); W <- JN / S
  g <- c(unlist(lapply(1:C, function(c) colSums(W[, c] * tt[[c]]$g))),
         colSums(W[, 1:(C - 1), drop = FALSE]) - P * pi[1:(C - 1)])
  list(f = -sum(log(S) + top), g = -g)
}
mnl <- optim(rep(0, K), function(b) -sum(terms(b)$ll), method = "BFGS")$par
start <- c(mnl, rep(0.98 * mnl, C - 1), rep(0, C - 1))
t <- system.time(fit <- optim(start, function(th) f_and_g(th)$f, function(th) f_and_g(th)$g,
                              method = "BFGS", control = list(maxit = 1000, reltol = 1e-10)))
cat(sprintf("R optim latent class logit, %d classes: %.1f ms, logL %.6f, %d evaluations\n", C,
            1000 * t[["elapsed"]], -fit$value, fit$counts[1]))
