# Reference values of the random-parameters NB-X model (NEGBIN;Model=NBX;RPM), written to
# random_parameters_negbinx_reference.txt (read by
# tests/engine/mixed/random_parameters_negbinx_test.cpp).
# NB-X: a count index b'x (lambda = e^a1) and a logarithmic index d'z (t = e^a2), both bounded
# to +-30; with r = lambda / ln(1 + t),
#   ln f = lgamma(r + y) - lgamma(r) - lgamma(y + 1) - y ln((1 + t)/t) - lambda.
# The simulated likelihood is transcribed with the engine's Halton draws (individual i, draw r,
# random parameter k: index (i-1) R NRP + r + 10 in the k-th prime base, then the normal
# quantile); each observation is an individual. Maximised by optim (BFGS, reltol 1e-13) from
# the fixed-parameter NB-X estimates with scales 0.1; the covariance is the inverse of the sum
# of outer products of each individual's analytic score.
# Data: pscl's bioChemists (tests/oracle/count/biochem.csv).
# Run from this folder: Rscript make_random_parameters_negbinx_oracle.R
suppressMessages(library(numDeriv))
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_negbinx_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
primes <- c(2, 3, 5, 7, 11)
halton_normals <- function(N, R, nrp) {
  W <- array(0, c(N, R, nrp))
  for (i in 1:N) for (k in 1:nrp) {
    idx <- (i - 1) * R * nrp + (1:R) + 10
    W[i, , k] <- qnorm(sapply(idx, radical_inverse, base = primes[k]))
  }
  W
}

# ln f and its derivatives by the two indices (0 for a bounded index).
nbx <- function(y, a1, a2) {
  d1 <- abs(a1) <= 30; d2 <- abs(a2) <= 30
  a1 <- pmin(pmax(a1, -30), 30); a2 <- pmin(pmax(a2, -30), 30)
  l <- exp(a1); t <- exp(a2); c <- 1 / log1p(t); r <- l * c
  D <- digamma(r + y) - digamma(r)  # 0 for a zero count
  list(f = lgamma(r + y) - lgamma(r) - lgamma(y + 1) - y * (log1p(t) - a2) - l,
       g1 = d1 * l * (c * D - 1),
       g2 = d2 * t * (y / (t * (1 + t)) - r * c * D / (1 + t)))
}

bio <- read.csv("../count/biochem.csv")
y <- bio$art
X1 <- cbind(1, bio$fem, bio$mar, bio$kid5, bio$phd, bio$ment)  # the count list
X2 <- cbind(1, bio$ment)                                       # the logarithmic list (;Rh2=)
N <- length(y)

# The fixed-parameter NB-X fit: the start of the random-parameters fits.
fixed_ll <- function(p) {
  sum(nbx(y, drop(X1 %*% p[1:6]), drop(X2 %*% p[7:8]))$f)
}
fixed_gr <- function(p) {
  d <- nbx(y, drop(X1 %*% p[1:6]), drop(X2 %*% p[7:8]))
  c(colSums(d$g1 * X1), colSums(d$g2 * X2))
}
pg <- glm(y ~ X1 - 1, family = poisson)
o0 <- optim(c(coef(pg), 0, 0), function(p) -fixed_ll(p), function(p) -fixed_gr(p),
            method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
p0 <- o0$par
put("nbx.fixed.b", p0)
put("nbx.fixed.logl", fixed_ll(p0))

# The model: the main list's columns (nonrandom first, in list order, then the random ones in
# ;FCN order), each column's equation and the random columns.
make_model <- function(cols, eq, nrp, R) {
  M <- cbind(X1, X2)[, cols]
  list(M = M, eq = eq, KX = length(cols), nrp = nrp, nfx = length(cols) - nrp, R = R,
       W = halton_normals(N, R, nrp), K = length(cols) + nrp)
}
# Per-individual ln L and its score (N x K).
indiv <- function(m, p) {
  KX <- m$KX; rp <- m$nfx + 1:m$nrp
  lnL <- numeric(N); S <- matrix(0, N, m$K)
  for (i in 1:N) {
    x <- m$M[i, ]
    W <- matrix(m$W[i, , ], m$R, m$nrp)
    B <- matrix(p[1:KX], m$R, KX, byrow = TRUE)
    B[, rp] <- B[, rp] + W %*% diag(p[KX + 1:m$nrp], m$nrp)
    a1 <- drop(B[, m$eq == 1, drop = FALSE] %*% x[m$eq == 1])
    a2 <- drop(B[, m$eq == 2, drop = FALSE] %*% x[m$eq == 2])
    d <- nbx(y[i], a1, a2)
    L <- exp(d$f)
    G <- matrix(0, m$R, m$K)
    for (j in 1:KX) G[, j] <- (if (m$eq[j] == 1) d$g1 else d$g2) * x[j]
    for (k in 1:m$nrp) G[, KX + k] <- G[, m$nfx + k] * W[, k]
    lnL[i] <- log(mean(L))
    S[i, ] <- colMeans(L * G) / mean(L)
  }
  list(lnL = lnL, S = S)
}
fit <- function(m, start, key) {
  fn <- function(p) -sum(indiv(m, p)$lnL)
  gr <- function(p) -colSums(indiv(m, p)$S)
  o <- optim(start, fn, gr, method = "BFGS", control = list(reltol = 1e-13, maxit = 2000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  S <- indiv(m, o$par)$S
  V <- solve(crossprod(S))
  put(paste0(key, ".start.logl"), sum(indiv(m, start)$lnL))
  put(paste0(key, ".b"), o$par)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), -o$value)
  put(paste0(key, ".gradcheck"), max(abs(gr(o$par))))
  o$par
}

# A: the count equation's constant random: FCN=one(N); columns fem, mar, kid5, phd, ment (X),
# one, ment (Z), one (X).
ma <- make_model(c(2, 3, 4, 5, 6, 7, 8, 1), c(1, 1, 1, 1, 1, 2, 2, 1), 1, 100)
invisible(fit(ma, c(p0[2:6], p0[7:8], p0[1], 0.1), "nbx.count"))
# The criterion at zero scales is the fixed model's log-likelihood (checked by the engine test
# through its restricted log-likelihood).
# B: both constants random: FCN=one(N),one[N]; columns fem, mar, kid5, phd, ment (X), ment (Z),
# one (X), one (Z).
mb <- make_model(c(2, 3, 4, 5, 6, 8, 1, 7), c(1, 1, 1, 1, 1, 2, 1, 2), 2, 50)
invisible(fit(mb, c(p0[2:6], p0[8], p0[1], p0[7], 0.1, 0.1), "nbx.both"))

writeLines(out, "random_parameters_negbinx_reference.txt")
