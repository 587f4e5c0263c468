# Reference values of the random-parameters forms of the two-equation probit models (the
# bivariate probit, its sample-selection form, the partial-observability probit), written to
# random_parameters_bivariate_reference.txt (read by
# tests/engine/mixed/random_parameters_bivariate_test.cpp) with the data of
# tests/scripts/random_parameters_bivariate.csv.
# As in make_random_parameters_limited_oracle.R, the simulated likelihood is transcribed with the
# same Halton draws (index (i-1)*R + r + 10 in base 2, one random constant), maximised by optim
# (BFGS) from the start the estimator uses (each equation's probit, scale 0.1, t = 0), its
# covariance the inverse of the sum of the outer products of the individuals' gradients
# (numDeriv). rho = (e^t - 1)/(e^t + 1) is estimated as t and reported by the delta method.
# The bivariate normal distribution is Plackett's integral over the correlation by 48-point
# Gauss-Legendre quadrature (checked here against mvtnorm's pmvnorm).
# Run from this folder: Rscript make_random_parameters_bivariate_oracle.R
suppressMessages({library(numDeriv); library(mvtnorm)})
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_bivariate_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
halton_normals <- function(N, R) {
  W <- matrix(0, N, R)
  for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, base = 2))
  W
}

# Gauss-Legendre nodes and weights on [0, 1] (Golub-Welsch).
gauss_legendre <- function(n) {
  k <- 1:(n - 1); beta <- k / sqrt(4 * k^2 - 1)
  J <- matrix(0, n, n); J[cbind(k, k + 1)] <- beta; J[cbind(k + 1, k)] <- beta
  e <- eigen(J, symmetric = TRUE)
  list(x = (e$values + 1) / 2, w = e$vectors[1, ]^2)
}
GL <- gauss_legendre(48)
phi2 <- function(x, y, r) {
  s2 <- 1 - r^2
  exp(-(x^2 - 2 * r * x * y + y^2) / (2 * s2)) / (2 * pi * sqrt(s2))
}
# Phi2(x, y, r) = Phi(x) Phi(y) + integral from 0 to r of phi2(x, y, u) du.
Phi2 <- function(x, y, r) {
  P <- pnorm(x) * pnorm(y)
  for (j in seq_along(GL$x)) P <- P + r * GL$w[j] * phi2(x, y, r * GL$x[j])
  P
}
for (pt in list(c(0.3, -0.4, 0.5), c(-1.2, 0.7, -0.8), c(2.1, 1.5, 0.9), c(-2.5, -1, 0.3))) {
  ref <- pmvnorm(upper = pt[1:2], corr = matrix(c(1, pt[3], pt[3], 1), 2),
                 algorithm = TVPACK(abseps = 1e-15))
  stopifnot(abs(Phi2(pt[1], pt[2], pt[3]) - ref) < 1e-13)
}

# One period: ln f and its derivatives by a1, a2 and t. form: "biv", "sel" or "pob".
period <- function(form, y1, y2, a1, a2, t) {
  rho <- (exp(t) - 1) / (exp(t) + 1); drho <- 2 * exp(t) / (1 + exp(t))^2
  q1 <- 2 * (y1 != 0) - 1; q2 <- 2 * (y2 != 0) - 1
  if (form == "pob") { q2 <- 1; m <- q1; q1 <- 1 } else m <- 1
  x <- q1 * a1; y <- q2 * a2; r <- q1 * q2 * rho
  s <- sqrt(1 - r^2)
  F <- Phi2(x, y, r)
  P <- if (form == "pob") ifelse(m > 0, F, 1 - F) else F
  g1 <- m * q1 * dnorm(x) * pnorm((y - r * x) / s)
  g2 <- m * q2 * dnorm(y) * pnorm((x - r * y) / s)
  gr <- m * q1 * q2 * phi2(x, y, r)
  if (form == "sel") {
    out <- y2 == 0
    P <- ifelse(out, pnorm(-a2), P)
    g1 <- ifelse(out, 0, g1); g2 <- ifelse(out, -dnorm(a2), g2); gr <- ifelse(out, 0, gr)
  }
  list(f = log(P), d1 = g1 / P, d2 = g2 / P, dt = gr / P * drho)
}

# The rows at a few points (unit tests of the density).
rows <- rbind(c(1, 1, 0.3, -0.2, 0.7), c(0, 1, -0.5, 1.1, -1.3), c(1, 0, 1.4, 0.6, 2.0),
              c(0, 0, -0.8, -0.9, 0.4))
for (form in c("biv", "sel", "pob")) {
  for (i in 1:nrow(rows)) {
    v <- rows[i, ]
    p <- period(form, v[1], v[2], v[3], v[4], v[5])
    put(sprintf("row.%s.%d", form, i), c(v, p$f, p$d1, p$d2, p$dt))
  }
}

# The simulated likelihood of a two-equation model with a random constant in equation 1. The
# parameters as the estimator orders them: the nonrandom coefficients (x1 of equation 1; one
# and x2 of equation 2), the mean of the random constant, its scale, t.
make_model <- function(form, y1, y2, x1, x2, id, R) {
  ids <- unique(id)
  m <- list(form = form, y1 = y1, y2 = y2, X1 = cbind(x1), X2 = cbind(1, x2),
            groups = lapply(ids, function(g) which(id == g)), N = length(ids), R = R)
  m$W <- halton_normals(m$N, R)
  m
}
indiv <- function(m, p) {
  lnL <- numeric(m$N); S <- matrix(0, m$N, length(p))
  for (i in 1:m$N) {
    rows <- m$groups[[i]]; n <- length(rows); w <- m$W[i, ]
    X1 <- m$X1[rows, , drop = FALSE]; X2 <- m$X2[rows, , drop = FALSE]
    A1 <- matrix(as.vector(X1 %*% p[1]) + p[4], m$R, n, byrow = TRUE) + p[5] * w
    A2 <- matrix(as.vector(X2 %*% p[2:3]), m$R, n, byrow = TRUE)
    Y1 <- matrix(m$y1[rows], m$R, n, byrow = TRUE); Y2 <- matrix(m$y2[rows], m$R, n, byrow = TRUE)
    d <- period(m$form, Y1, Y2, A1, A2, p[6])
    Lr <- exp(rowSums(matrix(d$f, m$R)))
    D1 <- matrix(d$d1, m$R); D2 <- matrix(d$d2, m$R)
    g <- cbind(D1 %*% X1, D2 %*% X2, rowSums(D1), rowSums(D1) * w, rowSums(matrix(d$dt, m$R)))
    Lbar <- mean(Lr)
    lnL[i] <- log(Lbar)
    S[i, ] <- colMeans(Lr * g) / Lbar
  }
  list(lnL = lnL, S = S)
}
# With few draws the simulated likelihood has a local maximum on each side of a zero scale; the
# estimator, starting from a positive scale, stays on that side. BFGS runs from the estimator's
# start and from the same start with the scale's sign flipped, and keeps the maximum whose scale
# is positive (a path may cross zero).
fit <- function(m, start, key) {
  best <- NULL
  for (sgn in c(1, -1)) {
    s0 <- start; s0[5] <- sgn * s0[5]
    o <- optim(s0, function(p) -sum(indiv(m, p)$lnL), function(p) -colSums(indiv(m, p)$S),
               method = "BFGS", control = list(reltol = 1e-13, maxit = 3000))
    if (o$convergence != 0) stop(paste(key, "did not converge"))
    if (o$par[5] > 0 && (is.null(best) || o$value < best$value)) best <- o
  }
  if (is.null(best)) stop(paste(key, "found no maximum with a positive scale"))
  o <- best
  J <- jacobian(function(p) indiv(m, p)$lnL, o$par)
  list(par = o$par, V = solve(crossprod(J)), logl = -o$value)
}
# t -> rho by the delta method (the covariances times the derivative, the variance its square).
report <- function(r) {
  K <- length(r$par); e <- exp(r$par[K])
  G <- diag(K); G[K, K] <- 2 * e / (1 + e)^2
  b <- r$par; b[K] <- (e - 1) / (e + 1); b[K - 1] <- abs(b[K - 1])
  list(b = b, V = G %*% r$V %*% t(G))
}
probit <- function(y, X) glm(y ~ X - 1, family = binomial(link = "probit"))

# ---- a seeded panel: 200 individuals x 5 periods ----
set.seed(1172)
N <- 200; T <- 5
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T, sd = 1.3), 4); x2 <- round(rnorm(N * T, sd = 1.3), 4)
u <- rep(rnorm(N, sd = 0.7), each = T)
e1 <- rnorm(N * T); e2 <- 0.4 * e1 + sqrt(1 - 0.16) * rnorm(N * T)
y1 <- as.numeric(0.3 + 0.8 * x1 + u + e1 > 0)
y2 <- as.numeric(-0.2 + 0.6 * x2 + e2 > 0)
# Partial observability: y = y1 y2 of two stronger equations, rho 0.3.
f1 <- rnorm(N * T); f2 <- 0.3 * f1 + sqrt(1 - 0.09) * rnorm(N * T)
yp <- as.numeric(0.8 + 1.2 * x1 + u + f1 > 0) * as.numeric(0.5 + 1.0 * x2 + f2 > 0)

R <- 100
for (case in list(list(key = "bivariate", form = "biv", y1 = y1, y2 = y2),
                  list(key = "partial", form = "pob", y1 = yp, y2 = yp))) {
  p1 <- probit(case$y1, cbind(1, x1)); p2 <- probit(case$y2, cbind(1, x2))
  start <- c(coef(p1)[2], coef(p2), coef(p1)[1], 0.1, 0)
  put(paste0(case$key, ".base.logl"), as.numeric(logLik(p1) + logLik(p2)))
  r <- fit(make_model(case$form, case$y1, case$y2, x1, x2, id, R), start, case$key)
  rep <- report(r)
  put(paste0(case$key, ".b"), rep$b)
  put(paste0(case$key, ".se"), sqrt(diag(rep$V)))
  put(paste0(case$key, ".logl"), r$logl)
}

# ---- the sample selection model (SELECT;RPM after PROBIT;Hold) ----
# The selected periods' regression with the held probit's index g, in (b/sigma, theta, t),
# rho = t / sqrt(1 + t^2); the density is the usual conditional one, its derivatives by numDeriv.
sel_lnf <- function(y, a, g, th, t) {
  rho <- t / sqrt(1 + t^2); e <- th * y - a
  pnorm((g + rho * e) / sqrt(1 - rho^2), log.p = TRUE) + dnorm(e, log = TRUE) + log(th)
}
srows <- rbind(c(1.3, 0.4, 0.8, 1.2, 0.5), c(-0.7, 0.9, -0.3, 0.6, -1.4),
               c(2.2, 1.1, 1.9, 0.9, 2.3))
for (i in 1:nrow(srows)) {
  v <- srows[i, ]
  f <- function(p) sel_lnf(v[1], p[1], v[3], p[2], p[3])
  gr <- grad(f, v[c(2, 4, 5)], method.args = list(r = 6))
  put(sprintf("row.selection.%d", i), c(v, f(v[c(2, 4, 5)]), gr))
}
# The selection model with random effects: both indices estimated; d = 0 adds ln Phi(-a2).
eff_lnf <- function(y, d, a1, a2, th, t) {
  if (d == 0) return(pnorm(-a2, log.p = TRUE))
  sel_lnf(y, a1, a2, th, t)
}
erows <- rbind(c(1.3, 1, 0.4, 0.8, 1.2, 0.5), c(-0.7, 0, 0.9, -0.3, 0.6, -1.4),
               c(2.2, 1, 1.1, -0.6, 0.9, 2.3))
for (i in 1:nrow(erows)) {
  v <- erows[i, ]
  f <- function(p) eff_lnf(v[1], v[2], p[1], p[2], p[3], p[4])
  gr <- grad(f, v[3:6], method.args = list(r = 6))
  put(sprintf("row.effects.%d", i), c(v, f(v[3:6]), gr))
}
set.seed(1173)
z <- round(rnorm(N * T), 4)
v <- rnorm(N * T); e <- 0.5 * v + sqrt(1 - 0.25) * rnorm(N * T)
d <- as.numeric(0.5 + 0.8 * z + v > 0)
ys <- round(1 + 0.5 * x1 + u + e, 4)
ys[d == 0] <- 0
# ---- the multinomial logit with random effects: outcomes 0, 1, 2 ----
set.seed(1174)
um <- cbind(rep(rnorm(N, sd = 0.8), each = T), rep(rnorm(N, sd = 0.6), each = T))
U <- cbind(0, 0.5 + 0.8 * x1 + um[, 1], -0.3 - 0.6 * x1 + um[, 2]) +
  matrix(-log(-log(runif(3 * N * T))), N * T, 3)
ym <- max.col(U) - 1
write.csv(data.frame(y1 = y1, y2 = y2, yp = yp, x1 = x1, x2 = x2, d = d, z = z, ys = ys,
                     ym = ym),
          "../../scripts/random_parameters_bivariate.csv", row.names = FALSE, quote = FALSE)
alpha <- coef(probit(d, cbind(1, z)))
g <- as.vector(cbind(1, z) %*% alpha)
W <- halton_normals(N, R)
sel_indiv <- function(p) {
  lnL <- c(); S <- NULL
  for (i in 1:N) {
    rows <- which(id == i & d == 1); n <- length(rows)
    if (n == 0) next
    w <- W[i, ]
    A <- matrix(x1[rows] * p[1] + p[2], R, n, byrow = TRUE) + p[3] * w
    Y <- matrix(ys[rows], R, n, byrow = TRUE); G <- matrix(g[rows], R, n, byrow = TRUE)
    th <- p[4]; t <- p[5]; s <- sqrt(1 + t^2); e <- th * Y - A; q <- G * s + t * e
    lam <- dnorm(q) / pnorm(q)
    f <- pnorm(q, log.p = TRUE) + log(th) - e^2 / 2 - 0.5 * log(2 * pi)
    Da <- e - lam * t
    Lr <- exp(rowSums(f))
    gr <- cbind(Da %*% x1[rows], rowSums(Da), rowSums(Da) * w,
                rowSums(1 / th - Y * (e - lam * t)), rowSums(lam * (e + G * t / s)))
    Lbar <- mean(Lr)
    lnL <- c(lnL, log(Lbar)); S <- rbind(S, colMeans(Lr * gr) / Lbar)
  }
  list(lnL = lnL, S = S)
}
l0 <- lm(ys ~ x1, subset = d == 1); s0 <- summary(l0)$sigma
start <- c(coef(l0)[c(2, 1)] / s0, 0.1, 1 / s0, 0)
o <- optim(start, function(p) -sum(sel_indiv(p)$lnL), function(p) -colSums(sel_indiv(p)$S),
           method = "BFGS", control = list(reltol = 1e-13, maxit = 3000))
if (o$convergence != 0) stop("selection did not converge")
J <- jacobian(function(p) sel_indiv(p)$lnL, o$par)
V <- solve(crossprod(J))
p <- o$par; sg <- 1 / p[4]; tt <- p[5]
G <- diag(5)
for (i in 1:3) { G[i, i] <- sg; G[i, 4] <- -p[i] * sg^2 }
G[4, 4] <- -sg^2; G[5, 5] <- 1 / (1 + tt^2)^1.5
put("selection.alpha", alpha)
put("selection.b", c(p[1:2] * sg, abs(p[3] * sg), sg, tt / sqrt(1 + tt^2)))
put("selection.se", sqrt(diag(G %*% V %*% t(G))))
put("selection.logl", -o$value)

# The multinomial logit's start: its own maximum likelihood fit (B: one, x1 of outcome 1, then
# of outcome 2); the random-effects form orders x1 of both outcomes, then the two constants.
mnl <- optim(c(0, 0, 0, 0), function(p) {
  A <- cbind(0, p[1] + p[2] * x1, p[3] + p[4] * x1)
  -sum(A[cbind(1:(N * T), ym + 1)] - log(rowSums(exp(A))))
}, method = "BFGS", control = list(reltol = 1e-15, maxit = 3000))
put("mlogit.base.logl", -mnl$value)
put("mlogit.base.b", mnl$par)
primes <- c(2, 3)
Wm <- array(0, c(N, R, 2))
for (i in 1:N) for (k in 1:2)
  Wm[i, , k] <- qnorm(sapply((i - 1) * R * 2 + (1:R) + 10, radical_inverse, base = primes[k]))
mnl_indiv <- function(p) {
  lnL <- numeric(N); S <- matrix(0, N, 6)
  for (i in 1:N) {
    rows <- which(id == i); n <- length(rows); w1 <- Wm[i, , 1]; w2 <- Wm[i, , 2]
    xr <- matrix(x1[rows], R, n, byrow = TRUE)
    A1 <- p[1] * xr + p[3] + p[5] * w1; A2 <- p[2] * xr + p[4] + p[6] * w2
    Y <- matrix(ym[rows], R, n, byrow = TRUE)
    den <- 1 + exp(A1) + exp(A2)
    f <- ifelse(Y == 1, A1, ifelse(Y == 2, A2, 0)) - log(den)
    D1 <- (Y == 1) - exp(A1) / den; D2 <- (Y == 2) - exp(A2) / den
    Lr <- exp(rowSums(f))
    g <- cbind(rowSums(D1 * xr), rowSums(D2 * xr), rowSums(D1), rowSums(D2),
               rowSums(D1) * w1, rowSums(D2) * w2)
    Lbar <- mean(Lr)
    lnL[i] <- log(Lbar); S[i, ] <- colMeans(Lr * g) / Lbar
  }
  list(lnL = lnL, S = S)
}
best <- NULL
for (sgn in c(1, -1)) for (sgn2 in c(1, -1)) {
  st <- c(mnl$par[c(2, 4, 1, 3)], 0.1 * sgn, 0.1 * sgn2)
  o <- optim(st, function(p) -sum(mnl_indiv(p)$lnL), function(p) -colSums(mnl_indiv(p)$S),
             method = "BFGS", control = list(reltol = 1e-13, maxit = 3000))
  if (o$convergence != 0) stop("mlogit did not converge")
  if (o$par[5] > 0 && o$par[6] > 0 && (is.null(best) || o$value < best$value)) best <- o
}
if (is.null(best)) stop("mlogit: no maximum with positive scales")
J <- jacobian(function(p) mnl_indiv(p)$lnL, best$par)
put("mlogit.b", best$par)
put("mlogit.se", sqrt(diag(solve(crossprod(J)))))
put("mlogit.logl", -best$value)

writeLines(out, "random_parameters_bivariate_reference.txt")
