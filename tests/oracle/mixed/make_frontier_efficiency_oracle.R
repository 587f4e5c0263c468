# Reference values of the frontiers' inefficiency estimates, written to
# frontier_efficiency_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_results_test.cpp).
# 1. One period: E[u|e] of the half-normal, exponential and truncated-normal one-sided terms and
#    E[exp(-u)|e] of the truncated normal, by numerical integration of the conditional density
#    of u given e (integrate), at a table of residuals and parameters.
# 2. The half-normal frontier with a random constant on tests/scripts/frontier_panel.csv (made
#    by make_frontier_panel_oracle.R): at a fixed vector of the estimation parameters
#    (beta/sigma, the constant's mean and scale in the same units, theta = 1/sigma, lambda) each
#    individual's conditional mean of the constant over the same 50 Halton draws (index
#    (i-1)*R + r + 10 in base 2), weighted by the simulated likelihood of its draws, and then
#    every period's E[u|e] at those parameters: zeta = S lambda (theta y - a) clipped to
#    [-20, 5.9], E[u|e] = sigma* (phi(zeta)/(1 - Phi(zeta)) - zeta), sigma* = sigma lambda/(1 +
#    lambda^2). Production (S = 1) and cost (S = -1).
# 3. The logistic-noise frontier (FRONTIER;Model=L, tests/scripts/linear_frontier.csv, made by
#    make_linear_frontier_oracle.R) at a fixed vector (b with ONE last, ln sigma(u), sigma(v)):
#    the constant of draw r is b0 + sigma(u) w_r, w_r = -S |qnorm(h)| with the Halton value of
#    index (i-1)*R + r + 10 in base 2, R = 100; an observation's inefficiency is the
#    likelihood-weighted mean of sigma(u) |w_r| over its draws. Production and cost (the
#    outcome c).
# 4. The truncated-normal frontier with a random constant (tests/scripts/
#    frontier_truncated_panel.csv, made by make_frontier_truncated_panel_oracle.R) at a fixed
#    vector (x1, x2, d of z, g = ln(su/sv), the constant's mean and scale, theta = 1/sv; sv
#    units): each individual's conditional mean of the constant over the same 50 Halton draws,
#    then per period at those parameters: u ~ N+(d z, su^2) given e = y - x'b_i, E[u|e] and
#    E[exp(-u)|e] by numerical integration; the frontier x'b_i. Production and cost.
# 5. The normal-Rayleigh frontier: one period (S, e, sv, su) by integration, some far in the
#    tail of the kernel; and with a random constant on tests/scripts/frontier_panel.csv at a
#    fixed vector (x1, x2, the constant's mean and scale, sv, su; the data's scale): each
#    individual's conditional mean of the constant over the same 50 Halton draws, then every
#    period's E[u|e] at it. Production and cost.
# Run from this folder: Rscript make_frontier_efficiency_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_efficiency_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

# ---- 1. one period, by integration over u
cond_mean <- function(fu, fv, e, S, g = function(u) u) {
  # u >= 0; e = v - S u.
  num <- integrate(function(u) g(u) * fu(u) * fv(e + S * u), 0, Inf, rel.tol = 1e-13)$value
  den <- integrate(function(u) fu(u) * fv(e + S * u), 0, Inf, rel.tol = 1e-13)$value
  num / den
}
# Half normal: (S, e, sigma, lambda); the routine takes theta = 1/sigma and z = e/sigma.
hn <- rbind(c(1, -0.4, 0.8, 1.5), c(1, 0.3, 0.6, 0.7), c(-1, 0.5, 1.2, 2.0), c(-1, -0.2, 0.5, 0.4))
v <- numeric(0)
for (k in 1:nrow(hn)) {
  S <- hn[k, 1]; e <- hn[k, 2]; sg <- hn[k, 3]; la <- hn[k, 4]
  sv <- sg / sqrt(1 + la^2); su <- la * sv
  v <- c(v, cond_mean(function(u) 2 * dnorm(u, 0, su), function(x) dnorm(x, 0, sv), e, S))
}
put("hn.cases", t(hn)); put("hn.u", v)
# Exponential: (S, e, sv, mean of u); the routine takes theta = 1/sv, delta = sv/mean, z = e/sv.
ex <- rbind(c(1, -0.5, 0.3, 0.4), c(1, 0.2, 0.5, 0.25), c(-1, 0.6, 0.4, 0.5), c(-1, -0.1, 0.2, 0.3))
v <- numeric(0)
for (k in 1:nrow(ex)) {
  S <- ex[k, 1]; e <- ex[k, 2]; sv <- ex[k, 3]; mu <- ex[k, 4]
  v <- c(v, cond_mean(function(u) dexp(u, 1 / mu), function(x) dnorm(x, 0, sv), e, S))
}
put("ex.cases", t(ex)); put("ex.u", v)
# Truncated normal: (S, e, mu, su, sv).
tn <- rbind(c(1, -0.3, 0.2, 0.5, 0.3), c(1, 0.4, -0.3, 0.6, 0.4), c(-1, 0.7, 0.5, 0.4, 0.2))
vu <- numeric(0); vt <- numeric(0)
for (k in 1:nrow(tn)) {
  S <- tn[k, 1]; e <- tn[k, 2]; mu <- tn[k, 3]; su <- tn[k, 4]; sv <- tn[k, 5]
  fu <- function(u) dnorm(u, mu, su)
  fv <- function(x) dnorm(x, 0, sv)
  vu <- c(vu, cond_mean(fu, fv, e, S))
  vt <- c(vt, cond_mean(fu, fv, e, S, function(u) exp(-u)))
}
put("tn.cases", t(tn)); put("tn.u", vu); put("tn.te", vt)

# ---- 2. the random-parameters half-normal frontier at a fixed vector
radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
X <- cbind(d$x1, d$x2, 1); y <- d$y
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))
at <- c(0.5 / 0.6, -0.3 / 0.6, 1 / 0.6, 0.5, 1 / 0.6, 1.2)
uhat <- function(p, S) {
  b <- p[1:3]; s <- p[4]; th <- p[5]; la <- p[6]
  u <- numeric(N * T); m <- numeric(N)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]
    cst <- b[3] + s * W[i, ]
    A <- matrix(as.vector(Xi[, 1:2] %*% b[1:2]), R, T, byrow = TRUE) + cst
    Z <- th * matrix(yi, R, T, byrow = TRUE) - A
    lf <- log(2) + log(th) + dnorm(Z, log = TRUE) + pnorm(-S * la * Z, log.p = TRUE)
    Lr <- exp(rowSums(lf))
    m[i] <- sum(Lr * cst) / sum(Lr)
    a <- as.vector(Xi %*% c(b[1:2], m[i]))
    zeta <- pmin(pmax(S * la * (th * yi - a), -20), 5.9)
    star <- la / (th * (1 + la^2))
    u[rows] <- star * (dnorm(zeta) / pmax(pnorm(zeta, lower.tail = FALSE), 1e-10) - zeta)
  }
  list(u = u, m = m)
}
put("rpm.at", at)
r <- uhat(at, 1)
put("rpm.u", r$u); put("rpm.mean", r$m / at[5])
r <- uhat(at, -1)
put("rpm.cost.u", r$u)

# ---- 3. the logistic-noise frontier at a fixed vector
d <- read.csv("../../scripts/linear_frontier.csv")
N <- nrow(d); R <- 100
X <- cbind(d$x1, d$x2, 1)
Q <- matrix(0, N, R)
for (i in 1:N) Q[i, ] <- abs(qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2)))
p <- c(0.5, -0.3, 1.1, log(0.4), 0.3)
logistic_u <- function(yv, S) {
  su <- exp(p[4]); sv <- p[5]
  E <- yv - as.vector(X %*% p[1:3]) + S * su * Q
  z <- E / sv
  Lr <- exp(plogis(z, log.p = TRUE) + plogis(-z, log.p = TRUE) - log(sv))
  rowSums(Lr * su * Q) / rowSums(Lr)
}
put("logistic.at", p)
put("logistic.u", logistic_u(d$y, 1))
put("logistic.cost.u", logistic_u(d$c, -1))

# ---- 4. the truncated-normal frontier at a fixed vector
d <- read.csv("../../scripts/frontier_truncated_panel.csv")
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
X <- cbind(d$x1, d$x2); y <- d$y; z <- d$z
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))
at <- c(0.5 / 0.25, -0.3 / 0.25, 0.8 / 0.25, log(1.6), 1 / 0.25, 1.2, 4)
truncated <- function(p, S) {
  b <- p[1:2]; dd <- p[3]; la <- exp(p[4]); m0 <- p[5]; s <- p[6]; th <- p[7]
  sq <- sqrt(1 + la^2)
  u <- numeric(N * T); te <- numeric(N * T); fr <- numeric(N * T)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]; zi <- z[rows]
    cst <- m0 + s * W[i, ]
    Y <- matrix(yi, R, T, byrow = TRUE); M <- matrix(dd * zi, R, T, byrow = TRUE)
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + cst
    e <- S * (th * Y - A)
    lf <- log(th) - log(sq) + dnorm((e + M) / sq, log = TRUE) +
          pnorm(M / (sq * la) - e * la / sq, log.p = TRUE) - pnorm(M / la, log.p = TRUE)
    Lr <- exp(rowSums(lf))
    m <- sum(Lr * cst) / sum(Lr)
    a <- as.vector(Xi %*% b) + m
    fr[rows] <- a / th
    sv <- 1 / th; su <- la * sv
    for (k in seq_along(rows)) {
      fu <- function(x) dnorm(x, dd * zi[k] * sv, su)
      fv <- function(x) dnorm(x, 0, sv)
      ek <- yi[k] - a[k] * sv
      u[rows[k]] <- cond_mean(fu, fv, ek, S)
      te[rows[k]] <- cond_mean(fu, fv, ek, S, function(x) exp(-x))
    }
  }
  list(u = u, te = te, frontier = fr)
}
put("tn.rpm.at", at)
r <- truncated(at, 1)
put("tn.rpm.u", r$u); put("tn.rpm.te", r$te); put("tn.rpm.frontier", r$frontier)
r <- truncated(at, -1)
put("tn.rpm.cost.u", r$u); put("tn.rpm.cost.te", r$te)

# ---- 5. the normal-Rayleigh frontier
ray <- function(su) function(u) u / su^2 * exp(-u^2 / (2 * su^2))
ry <- rbind(c(1, -0.4, 0.3, 0.5), c(1, 0.6, 0.4, 0.3), c(-1, 0.5, 0.2, 0.6), c(1, 2.5, 0.1, 0.5),
            c(-1, -1.5, 0.15, 0.4))
# Far in the tail the integral over u misses the narrow peak of the conditional density, so
# E[u|e] is taken from the integral of Phi below z instead: with s = su sv/sigma and
# z = -su S e/(sigma sv), E[u|e] = s (z + Phi(z)/int_{-inf}^z Phi), the ratio integrated in a
# well-scaled form; the two routes agree where both hold their digits.
ray_u <- function(S, e, sv, su) {
  sg <- sqrt(su^2 + sv^2); s <- su * sv / sg; z <- -su * S * e / (sg * sv)
  r <- integrate(function(t) exp(pnorm(z - t, log.p = TRUE) - pnorm(z, log.p = TRUE)), 0, Inf,
                 rel.tol = 1e-13)$value
  s * (z + 1 / r)
}
v <- numeric(0)
for (k in 1:nrow(ry)) {
  S <- ry[k, 1]; e <- ry[k, 2]; sv <- ry[k, 3]; su <- ry[k, 4]
  v <- c(v, ray_u(S, e, sv, su))
  if (k <= 3)
    stopifnot(abs(v[k] - cond_mean(ray(su), function(x) dnorm(x, 0, sv), e, S)) < 1e-10)
}
put("ry.cases", t(ry)); put("ry.u", v)
d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
X <- cbind(d$x1, d$x2, 1); y <- d$y
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))
rayleigh <- function(p, S) {
  b <- p[1:3]; s <- p[4]; sv <- p[5]; su <- p[6]
  u <- numeric(N * T)
  for (i in 1:N) {
    rows <- which(id == i)
    cst <- b[3] + s * W[i, ]
    A <- matrix(as.vector(X[rows, 1:2] %*% b[1:2]), R, T, byrow = TRUE) + cst
    E <- S * (matrix(y[rows], R, T, byrow = TRUE) - A)
    Lr <- numeric(R)
    for (r in 1:R) Lr[r] <- prod(sapply(E[r, ], function(e)
      integrate(function(u) dnorm(e + u, sd = sv) * ray(su)(u), 0, Inf, rel.tol = 1e-12)$value))
    m <- sum(Lr * cst) / sum(Lr)
    a <- as.vector(X[rows, ] %*% c(b[1:2], m))
    for (k in seq_along(rows))
      u[rows[k]] <- ray_u(S, y[rows[k]] - a[k], sv, su)
  }
  u
}
at <- c(0.5, -0.3, 1.3, 0.3, 0.3, 0.5)
cost_at <- c(0.5, -0.3, -0.8, 0.3, 0.3, 0.5)
put("ry.rpm.at", at); put("ry.rpm.u", rayleigh(at, 1))
put("ry.rpm.cost.at", cost_at); put("ry.rpm.cost.u", rayleigh(cost_at, -1))
writeLines(out, "frontier_efficiency_reference.txt")
