# Reference values of the random-parameters NB-X model (NEGBIN;Model=NBX;RPM), written to
# random_parameters_negbinx_reference.txt (read by
# tests/engine/mixed/random_parameters_negbinx_test.cpp).
# NB-X: a count index b'x (lambda = e^a1) and a logarithmic index d'z (t = e^a2), both bounded
# to +-30; with r = lambda / ln(1 + t),
#   ln f = lgamma(r + y) - lgamma(r) - lgamma(y + 1) - y ln((1 + t)/t) - lambda.
# The simulated likelihood is transcribed with the engine's Halton draws (individual i, draw r,
# random parameter k: index (i-1) R NRP + r + 10 in the k-th prime base, then the normal
# quantile); the draws of an individual serve all its periods. Maximised by optim from the
# fixed-parameter NB-X estimates with scales 0.1, over non-negative scales (see fit); the
# covariance is the inverse of the sum of outer products of each individual's analytic score.
# Data: a seeded panel written here (negbinx_panel.csv).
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

# A seeded panel of 200 individuals with 5 periods drawn from NB-X with a normal effect in each
# index: lambda = exp(0.3 + 0.5 x1 + u), t = exp(-0.5 + 0.8 x2 + v), u and v N(0, 0.5^2) per
# individual; the count is negative binomial with size lambda / ln(1 + t) and probability
# 1/(1 + t).
set.seed(117)
G <- 200; T <- 5
id <- rep(1:G, each = T)
x1 <- round(rnorm(G * T), 4)
x2 <- round(runif(G * T, 0, 2), 4)
u <- rep(rnorm(G, 0, 0.5), each = T)
v <- rep(rnorm(G, 0, 0.5), each = T)
lam <- exp(0.3 + 0.5 * x1 + u)
tt <- exp(-0.5 + 0.8 * x2 + v)
y <- rnbinom(G * T, size = lam / log1p(tt), prob = 1 / (1 + tt))
write.csv(data.frame(y = y, x1 = x1, x2 = x2), "negbinx_panel.csv", row.names = FALSE,
          quote = FALSE)
X1 <- cbind(1, x1)  # the count list
X2 <- cbind(1, x2)  # the logarithmic list (;Rh2=)
N <- length(y)

# The fixed-parameter NB-X fit: the start of the random-parameters fits.
fixed_ll <- function(p) {
  sum(nbx(y, drop(X1 %*% p[1:2]), drop(X2 %*% p[3:4]))$f)
}
fixed_gr <- function(p) {
  d <- nbx(y, drop(X1 %*% p[1:2]), drop(X2 %*% p[3:4]))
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
       W = halton_normals(G, R, nrp), K = length(cols) + nrp)
}
# Per-individual ln L and its score (G x K).
indiv <- function(m, p) {
  KX <- m$KX; rp <- m$nfx + 1:m$nrp
  lnL <- numeric(G); S <- matrix(0, G, m$K)
  for (i in 1:G) {
    rows <- which(id == i)
    W <- matrix(m$W[i, , ], m$R, m$nrp)
    B <- matrix(p[1:KX], m$R, KX, byrow = TRUE)
    B[, rp] <- B[, rp] + W %*% diag(p[KX + 1:m$nrp], m$nrp)
    Sr <- numeric(m$R)
    Gr <- matrix(0, m$R, m$K)
    for (t in rows) {
      x <- m$M[t, ]
      a1 <- drop(B[, m$eq == 1, drop = FALSE] %*% x[m$eq == 1])
      a2 <- drop(B[, m$eq == 2, drop = FALSE] %*% x[m$eq == 2])
      d <- nbx(y[t], a1, a2)
      Sr <- Sr + d$f
      for (j in 1:KX) Gr[, j] <- Gr[, j] + (if (m$eq[j] == 1) d$g1 else d$g2) * x[j]
    }
    for (k in 1:m$nrp) Gr[, KX + k] <- Gr[, m$nfx + k] * W[, k]
    L <- exp(Sr)
    lnL[i] <- log(mean(L))
    S[i, ] <- colMeans(L * Gr) / mean(L)
  }
  list(lnL = lnL, S = S)
}
fit <- function(m, start, key) {
  fn <- function(p) -sum(indiv(m, p)$lnL)
  gr <- function(p) -colSums(indiv(m, p)$S)
  # The simulated likelihood is not symmetric in the sign of a scale (finite Halton draws): the
  # maximum sought is the one with non-negative scales, where the estimator's BFGS from 0.1
  # stays (L-BFGS-B with scales bounded below by 0, then BFGS from there).
  o <- optim(start, fn, gr, method = "L-BFGS-B",
             lower = c(rep(-Inf, m$KX), rep(0, m$nrp)), control = list(factr = 10, maxit = 2000))
  o <- optim(o$par, fn, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 2000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  S <- indiv(m, o$par)$S
  V <- solve(crossprod(S))
  # The scales as reported: their magnitudes.
  b <- o$par
  b[m$KX + 1:m$nrp] <- abs(b[m$KX + 1:m$nrp])
  put(paste0(key, ".start.logl"), sum(indiv(m, start)$lnL))
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), -o$value)
  put(paste0(key, ".gradcheck"), max(abs(gr(o$par))))
  o$par
}

# A: the count equation's constant random: FCN=one(N); columns x1 (X), one, x2 (Z), one (X).
ma <- make_model(c(2, 3, 4, 1), c(1, 2, 2, 1), 1, 100)
invisible(fit(ma, c(p0[2], p0[3:4], p0[1], 0.1), "nbx.count"))
# B: both constants random: FCN=one(N),one[N]; columns x1 (X), x2 (Z), one (X), one (Z).
mb <- make_model(c(2, 4, 1, 3), c(1, 2, 1, 2), 2, 50)
invisible(fit(mb, c(p0[2], p0[4], p0[1], p0[3], 0.1, 0.1), "nbx.both"))

writeLines(out, "random_parameters_negbinx_reference.txt")
