# Reference values of the two-part forms of the random-parameters driver (SELECT;Lhs=y1,d;
# Rh1=..;Rh2=..;RPM after PROBIT;Lhs=d;..;Hold: with ;TPM uncorrelated, else correlated (e,u)),
# written to random_parameters_two_part_reference.txt (read by
# tests/engine/mixed/random_parameters_two_part_test.cpp), with a seeded panel written to
# two_part_panel.csv: 150 individuals x 4 periods, a normal individual effect in both the
# participation index and the regression; y1 is 0 where d = 0.
# Equation 1: y1 = x1'b1 + e (sigma), seen where d = 1; equation 2: d = 1[x2'b2 + u > 0]. The
# parameters: b1, b2 (the random constants last, equation 1's first), their scales, theta =
# 1/sigma, and (correlated) t with rho = tanh(t/2). The simulated likelihood is transcribed with
# the same Halton draws (index (i-1)*2R + r + 10 in bases 2 and 3 for the two random
# constants), maximised by optim (BFGS, analytic gradient) and polished by BHHH steps; the
# covariance is the inverse of the sum of the individuals' score outer products, and sigma and
# rho are reported by the delta method.
# Run from this folder: Rscript make_random_parameters_two_part_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_two_part_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
# Random parameter k of nrp takes the prime base k (2, 3) at the indices (i-1) R nrp + r + 10.
halton_normals <- function(N, R, base, nrp = 2) {
  W <- matrix(0, N, R)
  for (i in 1:N)
    W[i, ] <- qnorm(sapply((i - 1) * R * nrp + (1:R) + 10, radical_inverse, base = base))
  W
}

set.seed(11727)
N <- 150; T <- 4
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); z1 <- round(runif(N * T), 4)
v <- rep(rnorm(N, sd = 0.5), each = T); w <- rep(rnorm(N, sd = 0.4), each = T)
e <- rnorm(N * T); u <- 0.5 * e + sqrt(0.75) * rnorm(N * T)
d <- as.numeric(0.3 + 0.8 * z1 - 0.5 * x1 + w + u > 0)
y1 <- ifelse(d == 1, round(1.0 + 0.6 * x1 + v + 0.8 * e, 4), 0)
write.csv(data.frame(id, x1, z1, y1, d), "two_part_panel.csv", row.names = FALSE, quote = FALSE)

# One period: ln f and the derivatives by a1, a2, theta, t.
period <- function(y, dd, a1, a2, theta, t, correlated) {
  ee <- y - a1; uu <- theta * ee
  reg <- log(theta) - uu^2 / 2 - 0.5 * log(2 * pi)
  if (!correlated) {
    f <- ifelse(dd > 0.5, pnorm(a2, log.p = TRUE) + reg, pnorm(-a2, log.p = TRUE))
    m1 <- dnorm(a2) / pnorm(a2); m0 <- dnorm(a2) / pnorm(-a2)
    return(list(f = f, d1 = ifelse(dd > 0.5, theta * uu, 0), d2 = ifelse(dd > 0.5, m1, -m0),
                th = ifelse(dd > 0.5, 1 / theta - uu * ee, 0), t = 0 * f))
  }
  rho <- tanh(t / 2); r <- sqrt(1 - rho^2); z <- (a2 + rho * uu) / r
  lam <- dnorm(z) / pnorm(z); m0 <- dnorm(a2) / pnorm(-a2)
  list(f = ifelse(dd > 0.5, reg + pnorm(z, log.p = TRUE), pnorm(-a2, log.p = TRUE)),
       d1 = ifelse(dd > 0.5, theta * uu - lam * rho * theta / r, 0),
       d2 = ifelse(dd > 0.5, lam / r, -m0),
       th = ifelse(dd > 0.5, 1 / theta - uu * ee + lam * rho * ee / r, 0),
       t = ifelse(dd > 0.5, lam * (uu + rho * a2) / (2 * r), 0))
}

# p = (b1 of x1, b2 of z1, constant 1, constant 2, scale 1, scale 2, theta[, t]).
X1 <- cbind(x1); X2 <- cbind(z1)
indiv <- function(p, R, correlated) {
  W1 <- halton_normals(N, R, 2); W2 <- halton_normals(N, R, 3)
  lnL <- numeric(N); S <- matrix(0, N, length(p))
  for (i in 1:N) {
    rows <- which(id == i); nt <- length(rows)
    c1 <- p[3] + p[5] * W1[i, ]; c2 <- p[4] + p[6] * W2[i, ]
    A1 <- matrix(x1[rows] * p[1], R, nt, byrow = TRUE) + c1
    A2 <- matrix(z1[rows] * p[2], R, nt, byrow = TRUE) + c2
    Y <- matrix(y1[rows], R, nt, byrow = TRUE); D <- matrix(d[rows], R, nt, byrow = TRUE)
    q <- period(Y, D, A1, A2, p[7], if (correlated) p[8] else 0, correlated)
    Lr <- exp(rowSums(q$f))
    g <- cbind(q$d1 %*% x1[rows], q$d2 %*% z1[rows], rowSums(q$d1), rowSums(q$d2),
               rowSums(q$d1) * W1[i, ], rowSums(q$d2) * W2[i, ], rowSums(q$th))
    if (correlated) g <- cbind(g, rowSums(q$t))
    Lbar <- mean(Lr)
    lnL[i] <- log(Lbar)
    S[i, ] <- colMeans(Lr * g) / Lbar
  }
  list(lnL = lnL, S = S)
}
fit <- function(start, R, correlated, key) {
  o <- optim(start, function(p) -sum(indiv(p, R, correlated)$lnL),
             function(p) -colSums(indiv(p, R, correlated)$S),
             method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  p <- o$par; cur <- indiv(p, R, correlated)
  for (it in 1:200) {
    g <- colSums(cur$S)
    if (max(abs(g)) < 1e-9) break
    step <- solve(crossprod(cur$S), g); lam <- 1
    repeat {
      nxt <- indiv(p + lam * step, R, correlated)
      if (sum(nxt$lnL) >= sum(cur$lnL) || lam < 1e-6) break
      lam <- lam / 2
    }
    p <- p + lam * step; cur <- nxt
  }
  list(par = p, V = solve(crossprod(cur$S)), logl = sum(cur$lnL), grad = colSums(cur$S))
}
report <- function(key, r, correlated) {
  b <- r$par; K <- length(b); G <- diag(K)
  b[5:6] <- abs(b[5:6])
  G[7, 7] <- -1 / b[7]^2; b[7] <- 1 / b[7]
  if (correlated) { e <- exp(b[8]); G[8, 8] <- 2 * e / (1 + e)^2; b[8] <- tanh(b[8] / 2) }
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(G %*% r$V %*% t(G))))
  put(paste0(key, ".logl"), r$logl)
  put(paste0(key, ".gradient"), r$grad)
}

# ---- rows at one draw: ln L of every individual at a fixed point ----
p_row <- c(0.55, 0.7, 0.9, 0.25, 0.3, 0.2, 1.1, 0.6)
put("row.uncorrelated", indiv(p_row[1:7], 1, FALSE)$lnL[1:6])
put("row.correlated", indiv(p_row, 1, TRUE)$lnL[1:6])

R <- 50
r <- fit(c(0.5, 0.7, 1, 0.3, 0.1, 0.1, 1.2), R, FALSE, "uncorrelated")
report("uncorrelated", r, FALSE)
r <- fit(c(0.5, 0.7, 1, 0.3, 0.1, 0.1, 1.2, 0), R, TRUE, "correlated")
report("correlated", r, TRUE)
writeLines(out, "random_parameters_two_part_reference.txt")
