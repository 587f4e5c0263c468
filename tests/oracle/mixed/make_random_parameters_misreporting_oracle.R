# Reference values of the random-parameters form of the self-assessed-health model with
# misreporting (ORDERED;QMZ;RPM), written to random_parameters_misreporting_reference.txt (read
# by tests/engine/mixed/random_parameters_misreporting_test.cpp), with a seeded panel written to
# misreporting_panel.csv: 250 individuals x 4 periods. The reported category y (0..4) comes from
# an ordered probit of one, x1, x2 (cut points 0 < mu1 < mu2 < mu3) unless the respondent
# misreports (a probit of one, z1 says who reports truthfully), in which case a probit of
# one, z2 says whether 3 (else 2) is reported. The three constants are random effects,
# independent normal across individuals.
# Parameters in the order the command lays them out: b_y (x1, x2), b_r (z1), b_m (z2), Mu(01..03),
# t1, t2 (rho = tanh(t/2); both fixed at 0 here by ;RhoRY=0;RhoRM=0, the independent form of the
# probabilities), the means of the three constants, their scales, and with ;Correlated the
# Cholesky elements Gma(y,r), Gma(y,m) (Gma(r,m) fixed at 0). The simulated likelihood is
# transcribed with the same Halton draws (random constant k in prime base 2, 3, 5 at the indices
# (i-1) R 3 + r + 10), maximised by optim (BFGS, analytic gradient) and polished by BHHH steps;
# the covariance is the inverse of the sum of the individuals' score outer products. The
# correlated form's likelihood has several local maxima: the command starts from this script's
# (its .theta, given as B0QMZ).
# Also: the reported correlations' covariance by the full delta method (rows and columns of
# both correlations scaled) at a fixed b and V.
# Run from this folder: Rscript make_random_parameters_misreporting_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_misreporting_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
halton_normals <- function(N, R, base, nrp = 3) {
  W <- matrix(0, N, R)
  for (i in 1:N)
    W[i, ] <- qnorm(sapply((i - 1) * R * nrp + (1:R) + 10, radical_inverse, base = base))
  W
}

set.seed(38125)
N <- 250; T <- 4
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T), 4)
z1 <- round(rnorm(N * T), 4); z2 <- as.numeric(runif(N * T) < 0.5)
truth <- c(0.8, -0.6, 0.7, 0.9, 0.8, 1.6, 2.4, 0, 0, 0.5, 0.8, -0.2, 0.8, 0.5, 0.4)
cy <- rep(truth[10] + truth[13] * rnorm(N), each = T)
cr <- rep(truth[11] + truth[14] * rnorm(N), each = T)
cm <- rep(truth[12] + truth[15] * rnorm(N), each = T)
ystar <- truth[1] * x1 + truth[2] * x2 + cy + rnorm(N * T)
true_cat <- findInterval(ystar, c(0, truth[5:7]))
truthful <- truth[3] * z1 + cr + rnorm(N * T) > 0
up <- truth[4] * z2 + cm + rnorm(N * T) > 0
y <- ifelse(truthful, true_cat, ifelse(up, 3, 2))
write.csv(data.frame(id, y, x1, x2, z1, z2), "misreporting_panel.csv", row.names = FALSE,
          quote = FALSE)

clip <- function(a) pmin(pmax(a, -5), 5)
# The independent form: P of each period and d ln P by a1, a2, a3, mu1..3 (arrays alike).
period <- function(y, a1, a2, a3, mu) {
  s1 <- abs(a1) <= 5; s2 <- abs(a2) <= 5; s3 <- abs(a3) <= 5
  a1 <- clip(a1); a2 <- clip(a2); a3 <- clip(a3)
  cut <- c(-Inf, 0, mu, Inf)
  hi <- array(cut[y + 2], dim(y)); lo <- array(cut[y + 1], dim(y))
  Q <- pnorm(hi - a1) - pnorm(lo - a1)
  M <- ifelse(y == 2, pnorm(-a3), ifelse(y == 3, pnorm(a3), 0))
  p2 <- pnorm(a2)
  P <- p2 * Q + (1 - p2) * M
  P <- pmax(P, 1e-9)
  fh <- dnorm(hi - a1); fl <- dnorm(lo - a1)
  d1 <- -p2 * (fh - fl) / P * s1
  d2 <- dnorm(a2) * (Q - M) / P * s2
  d3 <- (1 - p2) * ifelse(y == 2, -dnorm(a3), ifelse(y == 3, dnorm(a3), 0)) / P * s3
  dm <- lapply(1:3, function(k) p2 * ((y == k) * fh - (y == k + 1) * fl) / P)
  list(lnP = log(P), d1 = d1, d2 = d2, d3 = d3, dm = dm)
}

# Individuals at the full vector p (15 values, or 18 with the Cholesky elements): ln L_i and the
# scores in p (N x length(p)).
indiv <- function(p, R) {
  W <- lapply(c(2, 3, 5), function(b) halton_normals(N, R, b))
  cor <- length(p) > 15
  lnL <- numeric(N); S <- matrix(0, N, length(p))
  for (i in 1:N) {
    rows <- which(id == i); nt <- length(rows)
    w1 <- W[[1]][i, ]; w2 <- W[[2]][i, ]; w3 <- W[[3]][i, ]
    c1 <- p[10] + p[13] * w1
    c2 <- p[11] + p[14] * w2 + (if (cor) p[16] * w1 else 0)
    c3 <- p[12] + p[15] * w3 + (if (cor) p[17] * w1 + p[18] * w2 else 0)
    row <- function(v) matrix(v, R, nt, byrow = TRUE)
    A1 <- row(p[1] * x1[rows] + p[2] * x2[rows]) + c1
    A2 <- row(p[3] * z1[rows]) + c2
    A3 <- row(p[4] * z2[rows]) + c3
    q <- period(row(y[rows]), A1, A2, A3, p[5:7])
    Lr <- exp(rowSums(q$lnP))
    D1 <- rowSums(q$d1); D2 <- rowSums(q$d2); D3 <- rowSums(q$d3)
    g <- cbind(q$d1 %*% x1[rows], q$d1 %*% x2[rows], q$d2 %*% z1[rows], q$d3 %*% z2[rows],
               rowSums(q$dm[[1]]), rowSums(q$dm[[2]]), rowSums(q$dm[[3]]), 0, 0,
               D1, D2, D3, D1 * w1, D2 * w2, D3 * w3)
    if (cor) g <- cbind(g, D2 * w1, D3 * w1, D3 * w2)
    Lbar <- mean(Lr)
    lnL[i] <- log(Lbar)
    S[i, ] <- colMeans(Lr * g) / Lbar
  }
  list(lnL = lnL, S = S)
}
fit <- function(start, free, R, key) {
  full <- function(q) { p <- start; p[free] <- q; p }
  o <- optim(start[free], function(q) -sum(indiv(full(q), R)$lnL),
             function(q) -colSums(indiv(full(q), R)$S)[free],
             method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  q <- o$par; cur <- indiv(full(q), R)
  for (it in 1:200) {
    Sf <- cur$S[, free]; g <- colSums(Sf)
    if (max(abs(g)) < 1e-9) break
    step <- solve(crossprod(Sf), g); lam <- 1
    repeat {
      nxt <- indiv(full(q + lam * step), R)
      if (sum(nxt$lnL) >= sum(cur$lnL) || lam < 1e-6) break
      lam <- lam / 2
    }
    q <- q + lam * step; cur <- nxt
  }
  V <- matrix(0, length(start), length(start))
  V[free, free] <- solve(crossprod(cur$S[, free]))
  list(par = full(q), V = V, logl = sum(cur$lnL), grad = colSums(cur$S[, free]))
}
report <- function(key, r) {
  b <- r$par
  put(paste0(key, ".theta"), b)
  b[8:9] <- tanh(b[8:9] / 2)
  # Negative scales shown positive, with the Cholesky elements below them (their column: the
  # implied covariance is unchanged).
  if (length(b) > 15) {
    if (b[13] < 0) b[16:17] <- -b[16:17]
    if (b[14] < 0) b[18] <- -b[18]
  }
  b[13:15] <- abs(b[13:15])
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(r$V)))
  put(paste0(key, ".logl"), r$logl)
  put(paste0(key, ".gradient"), r$grad)
}

R <- 50
start <- truth
start[13:15] <- 0.1
r <- fit(start, c(1:7, 10:15), R, "uncorrelated")
report("uncorrelated", r)
r0 <- r
start <- c(truth, 0, 0, 0)
start[13:15] <- 0.1
r <- fit(start, c(1:7, 10:17), R, "correlated")
report("correlated", r)

# ;Wts=w with w = 1 + (id mod 3), constant within an individual and scaled to mean 1 over the
# individuals: at the uncorrelated maximum, the weighted ln L and its gradient; then the
# weighted maximum (BFGS from there, polished by Newton steps on the weighted scores). The
# weighted likelihood is flat in Sigma(r) and has more than one stationary point: the command
# is started at this one.
wt <- 1 + (1:N) %% 3
wt <- wt / mean(wt)
free <- c(1:7, 10:15)
at <- indiv(r0$par, R)
put("weighted.logl_at", sum(wt * at$lnL))
put("weighted.gradient_at", colSums(wt * at$S)[free])
full <- function(q) { p <- r0$par; p[free] <- q; p }
o <- optim(r0$par[free], function(q) -sum(wt * indiv(full(q), R)$lnL),
           function(q) -colSums(wt * indiv(full(q), R)$S)[free],
           method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
q <- o$par
for (it in 1:50) {
  cur <- indiv(full(q), R)
  g <- colSums(wt * cur$S)[free]
  if (max(abs(g)) < 1e-9) break
  q <- q + solve(crossprod(sqrt(wt) * cur$S[, free]), g)
}
bw <- full(q)
put("weighted.theta", bw)
bw[8:9] <- tanh(bw[8:9] / 2)
bw[13:15] <- abs(bw[13:15])
put("weighted.b", bw)
put("weighted.logl", sum(wt * indiv(full(q), R)$lnL))

# The reported correlations at n + 4 and n + 5 of a 15-parameter vector: r = tanh(t/2), V by
# the full delta method, G the identity but d r / d t = 2e/(1 + e)^2 at both places.
set.seed(7)
b <- round(rnorm(15), 3); b[8] <- 0.7; b[9] <- -1.3
A <- matrix(round(rnorm(225), 3), 15, 15); V <- crossprod(A) / 15
G <- diag(15)
for (k in 8:9) G[k, k] <- 2 * exp(b[k]) / (1 + exp(b[k]))^2
put("delta.b", b)
put("delta.V", t(V))
shown <- b; shown[8:9] <- tanh(b[8:9] / 2)
put("delta.shown", shown)
put("delta.VG", t(G %*% V %*% t(G)))
writeLines(out, "random_parameters_misreporting_reference.txt")
