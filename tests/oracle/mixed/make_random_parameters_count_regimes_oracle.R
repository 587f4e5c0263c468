# Reference values of the regime equation's heterogeneity of the random-parameters zero-inflated
# and hurdle counts (POISSON/NEGBIN ;ZIP or ;Hurdle ;RPM;FCN=one(N) with ;END or ;EXO), written
# to random_parameters_count_regimes_reference.txt with the seeded panel count_regimes_panel.csv
# (both read by tests/engine/mixed/random_parameters_count_test.cpp).
# The regime index is z'g + S w' + C w: w the draw of the count equation's random constant
# (Halton base 2), w' the regime's own draw (base 3, the next base), both at index
# (i-1)*R + r + 10, standard normals by qnorm; ;EXO holds C at zero. The simulated likelihood
# of every individual (its periods share the draws) is maximised by optim (BFGS, analytic
# gradient), polished by BHHH steps; the covariance is the inverse of the sum of the outer
# products of the individuals' scores. The parameters: the fixed coefficients, the random
# constant's mean, its scale, the regime coefficients, S, C (and theta for NegBin).
# Run from this folder: Rscript make_random_parameters_count_regimes_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_count_regimes_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
halton_normals <- function(N, R, base) {
  W <- matrix(0, N, R)
  for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, base = base))
  W
}

# ---- the panel: 250 individuals, 4 periods, known parameters ----
set.seed(117)
N <- 250; T <- 4
id <- rep(1:N, each = T)
x1 <- rnorm(N * T); x2 <- as.numeric(runif(N * T) < 0.4); z1 <- rnorm(N * T)
u <- rnorm(N)[id]; v <- rnorm(N)[id]
lam <- exp(0.4 + 0.5 * x1 - 0.3 * x2 + 0.6 * u)
s <- -0.6 + 0.8 * z1 + 0.9 * v + 0.7 * u
zero <- runif(N * T) < plogis(s)
y <- ifelse(zero, 0, rpois(N * T, lam))
write.csv(data.frame(y = y, x1 = round(x1, 6), x2 = x2, z1 = round(z1, 6)),
          "count_regimes_panel.csv", row.names = FALSE)
d <- read.csv("count_regimes_panel.csv")

# The count probability at the index a: ln P, d/da, d/dtheta.
count_log <- function(y, a, th, nb) {
  lam <- exp(a)
  if (!nb) return(list(f = y * a - lgamma(y + 1) - lam, d = y - lam, t = 0 * a))
  tl <- th + lam
  list(f = lgamma(th + y) - lgamma(th) - lgamma(y + 1) + th * log(th / tl) + y * (a - log(tl)),
       d = th * (y - lam) / tl,
       t = digamma(th + y) - digamma(th) + log(th / tl) + (lam - y) / tl)
}
# ln f, d/da, d/ds and d/dtheta of one period (q the zero regime's or a positive count's
# probability).
zip_period <- function(y, a, s, th, nb) {
  c <- count_log(y, a, th, nb); q <- plogis(s); Pc <- exp(c$f)
  P0 <- q + (1 - q) * Pc; sh <- (1 - q) * Pc / P0
  pos <- y > 0.5
  list(f = ifelse(pos, plogis(-s, log.p = TRUE) + c$f, log(P0)),
       d = ifelse(pos, c$d, sh * c$d),
       s = ifelse(pos, -q, q * (1 - q) * (1 - Pc) / P0),
       t = ifelse(pos, c$t, sh * c$t))
}
hurdle_period <- function(y, a, s, th, nb) {
  c <- count_log(y, a, th, nb); q <- plogis(s); lam <- exp(a)
  if (nb) { r <- th / (th + lam); P0 <- r^th } else P0 <- exp(-lam)
  odds <- P0 / (1 - P0)
  da <- if (nb) c$d - th * lam / (th + lam) * odds else c$d - lam * odds
  dt <- if (nb) c$t + (log(r) + 1 - r) * odds else 0 * a
  pos <- y > 0.5
  list(f = ifelse(pos, plogis(s, log.p = TRUE) + c$f - log(1 - P0), plogis(-s, log.p = TRUE)),
       d = ifelse(pos, da, 0), s = ifelse(pos, 1 - q, -q), t = ifelse(pos, dt, 0))
}

R <- 100
W <- halton_normals(N, R, 2)
W2 <- halton_normals(N, R, 3)

# ln L_i and the scores (N x K) at the full vector p; free: the columns kept.
indiv <- function(m, p) {
  KX <- ncol(m$X); K2 <- ncol(m$Zr)
  b <- p[1:KX]; sg <- p[KX + 1]; g <- p[KX + 1 + 1:K2]
  S <- p[KX + K2 + 2]; C <- p[KX + K2 + 3]; th <- if (m$nb) p[KX + K2 + 4] else 0
  Sr <- matrix(0, N, R); G <- array(0, c(N, R, length(p)))
  for (t in 1:T) {
    rows <- (0:(N - 1)) * T + t
    X <- m$X[rows, , drop = FALSE]; Zr <- m$Zr[rows, , drop = FALSE]
    A <- as.vector(X %*% b) + sg * W
    A <- pmin(pmax(A, -20), 20)
    Sx <- as.vector(Zr %*% g) + S * W2 + C * W
    Y <- matrix(m$y[rows], N, R)
    f <- m$period(Y, A, Sx, th, m$nb)
    Sr <- Sr + f$f
    for (j in 1:KX) G[, , j] <- G[, , j] + f$d * X[, j]
    G[, , KX + 1] <- G[, , KX + 1] + f$d * W
    for (j in 1:K2) G[, , KX + 1 + j] <- G[, , KX + 1 + j] + f$s * Zr[, j]
    G[, , KX + K2 + 2] <- G[, , KX + K2 + 2] + f$s * W2
    G[, , KX + K2 + 3] <- G[, , KX + K2 + 3] + f$s * W
    if (m$nb) G[, , KX + K2 + 4] <- G[, , KX + K2 + 4] + f$t
  }
  L <- exp(Sr); Lbar <- rowMeans(L)
  scores <- sapply(seq_along(p), function(k) rowMeans(L * G[, , k]) / Lbar)
  list(lnL = log(Lbar), S = scores[, m$free, drop = FALSE])
}
fit <- function(m, start, key) {
  full <- function(q) { p <- start; p[m$free] <- q; p }
  o <- optim(start[m$free], function(q) -sum(indiv(m, full(q))$lnL),
             function(q) -colSums(indiv(m, full(q))$S),
             method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  q <- o$par; cur <- indiv(m, full(q))
  for (it in 1:200) {
    g <- colSums(cur$S)
    if (max(abs(g)) < 1e-9) break
    step <- solve(crossprod(cur$S), g); lam <- 1
    repeat {
      nxt <- indiv(m, full(q + lam * step))
      if (sum(nxt$lnL) >= sum(cur$lnL) || lam < 1e-6) break
      lam <- lam / 2
    }
    q <- q + lam * step; cur <- nxt
  }
  V <- matrix(0, length(start), length(start))
  V[m$free, m$free] <- solve(crossprod(cur$S))
  list(par = full(q), V = V, logl = sum(cur$lnL), grad = colSums(cur$S))
}
# The reported form: |sigma| and |S|; C changes sign with a negative sigma (its draw does).
report <- function(key, r, KX, K2) {
  b <- r$par; V <- r$V; c <- KX + K2 + 3
  if (b[KX + 1] < 0) { b[c] <- -b[c]; V[c, -c] <- -V[c, -c]; V[-c, c] <- -V[-c, c] }
  b[KX + 1] <- abs(b[KX + 1]); b[KX + K2 + 2] <- abs(b[KX + K2 + 2])
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), r$logl)
  put(paste0(key, ".correlation"), b[c] / sqrt(b[c]^2 + b[c - 1]^2))
}

X <- cbind(d$x1, d$x2, 1)   # the fixed coefficients first, the random constant last
y <- d$y

# ---- POISSON;ZIP;Rh2=one,z1;RPM;FCN=one(N);END ----
mz <- list(y = y, X = X, Zr = cbind(1, d$z1), nb = FALSE, period = zip_period, free = 1:8)
rz <- fit(mz, c(0.5, -0.3, 0.4, 0.5, -0.5, 0.8, 0.5, 0.3), "zip.end")
report("zip.end", rz, 3, 2)

# ---- ;EXO: C held at zero ----
me <- mz; me$free <- 1:7
re <- fit(me, c(rz$par[1:7], 0), "zip.exo")
report("zip.exo", re, 3, 2)

# ---- POISSON;Hurdle;RPM;FCN=one(N);END (the hurdle list is the count list: one, x1, x2) ----
mh <- list(y = y, X = X, Zr = cbind(1, d$x1, d$x2), nb = FALSE, period = hurdle_period,
           free = 1:9)
rh <- fit(mh, c(0.5, -0.3, 0.4, 0.5, 0, 0, 0, 0.5, 0.3), "hurdle.end")
report("hurdle.end", rh, 3, 3)

# ---- NEGBIN ;ZIP and ;Hurdle with ;END at a fixed point: ln L and its gradient ----
pz <- c(0.45, -0.25, 0.35, 0.55, -0.4, 0.7, 0.6, 0.4, 1.7)
mnz <- list(y = y, X = X, Zr = cbind(1, d$z1), nb = TRUE, period = zip_period, free = 1:9)
o <- indiv(mnz, pz)
put("zinb.end.point", pz); put("zinb.end.point.logl", sum(o$lnL))
put("zinb.end.point.gradient", colSums(o$S))
ph <- c(0.45, -0.25, 0.35, 0.55, 0.2, 0.1, -0.3, 0.7, -0.4, 1.7)
mnh <- list(y = y, X = X, Zr = cbind(1, d$x1, d$x2), nb = TRUE, period = hurdle_period,
            free = 1:10)
o <- indiv(mnh, ph)
put("hnb.end.point", ph); put("hnb.end.point.logl", sum(o$lnL))
put("hnb.end.point.gradient", colSums(o$S))

writeLines(out, "random_parameters_count_regimes_reference.txt")
