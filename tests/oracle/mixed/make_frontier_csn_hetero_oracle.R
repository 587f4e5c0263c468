# Reference values of the heteroscedastic closed-skew-normal panel frontier
# (FRONTIER;CSN;Hf1=z1;Hf2=z2), written to frontier_csn_hetero_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_results_test.cpp), with the data it writes to
# tests/scripts/frontier_csn_hetero.csv: a seeded panel of 100 individuals x 5 periods,
# y = 1 + 0.5 x1 - 0.3 x2 + f(i) - eta(i) + v - u, f(i) ~ N(0, (0.2 exp(0.6 zbar1(i)))^2),
# eta(i) half normal with 0.4 exp(0.8 z2(i)), v ~ N(0, 0.2^2), u half normal with 0.3. z1 moves
# over the periods (an individual's time-fixed terms use its mean over its periods, zbar1);
# z2 is fixed within an individual.
# The simulated likelihood is transcribed with the same Halton draws as the homoscedastic
# oracle (make_frontier_csn_oracle.R): w from base 2 and e from base 3 at index
# (i-1)*R + r + 10, R = 50. In the estimation parameters (beta/sigma, the constant's mean and
# scale s in the same units, theta = 1/sigma, lambda, c = ln theta_a, d1 the exponent of the
# symmetric term's scale on zbar1, d2 the one-sided term's on z2) a period's index is
# x'b + s exp(d1 zbar1) w - S theta exp(c + d2 z2) |e| and its density
# 2 theta phi(z) Phi(-S lambda z), z = theta y - a. Maximised by optim (BFGS, analytic
# gradient); covariance the inverse of the sum of the outer products of the individuals'
# gradients, carried to (beta, scale, sigma, lambda, theta_a, d1, d2) by the delta method.
# Run from this folder: Rscript make_frontier_csn_hetero_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_csn_hetero_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
set.seed(3129)
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T, 0, 2), 4)
z1 <- round(rnorm(N * T, sd = 0.7), 4)
z2 <- rep(round(runif(N, -1, 1), 4), each = T)
zf <- as.vector(tapply(z1, id, mean)); za <- z2[seq(1, N * T, by = T)]
y <- round(1 + 0.5 * x1 - 0.3 * x2 +
           rep(rnorm(N, sd = 0.2 * exp(0.6 * zf)) - abs(rnorm(N, sd = 0.4 * exp(0.8 * za))),
               each = T) +
           rnorm(N * T, sd = 0.2) - abs(rnorm(N * T, sd = 0.3)), 4)
write.csv(data.frame(y = y, x1 = x1, x2 = x2, z1 = z1, z2 = z2),
          "../../scripts/frontier_csn_hetero.csv", row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2, 1)
W <- matrix(0, N, R); E <- matrix(0, N, R)
for (i in 1:N) {
  idx <- (i - 1) * R + (1:R) + 10
  W[i, ] <- qnorm(sapply(idx, radical_inverse, 2))
  E[i, ] <- abs(qnorm(sapply(idx, radical_inverse, 3)))
}

# p = (b1, b2, m, s, theta, lambda, c, d1, d2); per individual ln L_i and its gradient.
indiv <- function(p, S = 1) {
  b <- p[1:3]; s <- p[4]; th <- p[5]; la <- p[6]
  lnL <- numeric(N); G <- matrix(0, N, 9)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]
    hf <- exp(p[8] * zf[i])
    skew <- -S * th * exp(p[7] + p[9] * za[i]) * E[i, ]
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + s * hf * W[i, ] + skew
    Z <- th * matrix(yi, R, T, byrow = TRUE) - A
    q <- -S * la * Z
    lf <- log(2) + log(th) + dnorm(Z, log = TRUE) + pnorm(q, log.p = TRUE)
    mills <- exp(dnorm(q, log = TRUE) - pnorm(q, log.p = TRUE))
    dz <- -Z - S * la * mills
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    da <- -dz
    g <- cbind(da %*% Xi, rowSums(da) * hf * W[i, ],
               rowSums(1 / th + matrix(yi, R, T, byrow = TRUE) * dz) + rowSums(da) * skew / th,
               rowSums(-S * Z * mills), rowSums(da) * skew,
               rowSums(da) * s * hf * W[i, ] * zf[i], rowSums(da) * skew * za[i])
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * g)
  }
  list(lnL = lnL, S = G)
}
# Check the transcription's gradient against central differences at a point.
at <- c(0.5 / 0.4, -0.3 / 0.4, 1 / 0.4, 0.5, 1 / 0.4, 1.5, log(0.4), 0.3, -0.4)
num <- sapply(1:9, function(k) {
  h <- 1e-6; e <- replace(numeric(9), k, h)
  (sum(indiv(at + e)$lnL) - sum(indiv(at - e)$lnL)) / (2 * h)
})
stopifnot(max(abs(num - colSums(indiv(at)$S))) < 1e-5)
# The pooled half-normal frontier (what a plain FRONTIER run leaves: B, S and LMDA) as start.
pooled <- function(q) {
  b <- q[1:3]; sg <- exp(q[4]); la <- q[5]; e <- y - as.vector(X %*% b)
  -sum(log(2) - log(sg) + dnorm(e / sg, log = TRUE) + pnorm(-la * e / sg, log.p = TRUE))
}
o0 <- optim(c(coef(lm(y ~ x1 + x2))[c(2, 3, 1)], log(0.5), 1), pooled, method = "BFGS",
            control = list(reltol = 1e-14, maxit = 5000))
sg0 <- exp(o0$par[4]); la0 <- o0$par[5]
s0 <- sqrt(0.3^2 + 0.2^2)
starts <- list(c(o0$par[1:3] / sg0, 0.1, 1 / sg0, la0, -1, 0, 0),
               c(0.5 / s0, -0.3 / s0, 1 / s0, 0.2 / s0, 1 / s0, 1.5, log(0.4), 0.6, 0.8))
fits <- lapply(starts, function(start) {
  optim(start, function(p) -sum(indiv(p)$lnL), function(p) -colSums(indiv(p)$S),
        method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
})
for (f in fits) put("start.logl", -f$value)
o <- fits[[which.min(sapply(fits, function(f) f$value))]]
if (o$convergence != 0) stop("did not converge")
p <- o$par
S <- indiv(p)$S
V <- solve(crossprod(S))
sg <- 1 / p[5]; K <- 9
G <- diag(K)
for (i in 1:4) { G[i, i] <- sg; G[i, 5] <- -p[i] * sg^2 }
G[5, 5] <- -sg^2
G[7, 7] <- exp(p[7])
b <- c(p[1:4] * sg, sg, p[6], exp(p[7]), p[8], p[9]); b[4] <- abs(b[4])
Vr <- G %*% V %*% t(G)
put("het.b", b)
put("het.se", sqrt(diag(Vr)))
put("het.logl", -o$value)
put("het.grad", max(abs(colSums(S))))
# The header's averages of the time-fixed terms' standard deviations, and each individual's.
put("het.avg.sd", c(mean(b[7] * exp(b[9] * za)), mean(b[4] * exp(b[8] * zf))))
put("het.zbar1", zf)
put("het.at", at)
put("het.logl.at", sum(indiv(at)$lnL))
put("het.cost.logl.at", sum(indiv(at, -1)$lnL))
writeLines(out, "frontier_csn_hetero_reference.txt")
