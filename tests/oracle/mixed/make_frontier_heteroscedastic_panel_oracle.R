# Reference values of the heteroscedastic stochastic frontier with a random constant: a scale
# list of u without a mean list (FRONTIER;Hfn=h;RPM;FCN=one(N);PTS=50;Halton;Pds=5, the same
# model as ;TRE;Hf2=h) and with one (;Rh2=z;Hfn=h), written to
# frontier_heteroscedastic_panel_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), with the data it writes to
# tests/scripts/frontier_heteroscedastic_panel.csv: a seeded panel of 100 individuals x 5
# periods, y = 1 + 0.5 x1 - 0.3 x2 + a(i) + v - u, a(i) ~ N(0, 0.3^2), v ~ N(0, 0.25^2),
# u ~ N+(0.6 z, su^2) truncated at zero with ln su = -1.2 + 0.8 h.
# The simulated likelihood is transcribed with the same Halton draws (index (i-1)*R + r + 10
# in base 2) in the estimation parameters: the frontier coefficients and the mean of u over z
# (no constant) in sv units, c = ln(su(i,t)/sv) = g0 + g1 h, theta = 1/sv. With
# e = S (theta y - a), m = d z, lambda = e^c, s = sqrt(1 + lambda^2):
# ln f = ln theta - ln s + ln phi((e + m)/s) + ln Phi(m/(s lambda) - e lambda/s) - ln Phi(m/lambda).
# The density is checked to integrate to one over y. It is maximised by optim (BFGS, analytic
# gradient); the covariance is the inverse of the sum of the outer products of the
# individuals' gradients, carried to the data's units by the delta method (equation 3 is
# unit-free). Last, each period's efficiencies at a fixed vector by integration over u.
# Run from this folder: Rscript make_frontier_heteroscedastic_panel_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_heteroscedastic_panel_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
set.seed(3125)
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T, 0, 2), 4); z <- round(runif(N * T), 4)
h <- round(runif(N * T, 0, 1.5), 4)
mu <- 0.6 * z; su <- exp(-1.2 + 0.8 * h)
u <- numeric(N * T)
for (k in 1:(N * T)) { repeat { d <- rnorm(1, mu[k], su[k]); if (d > 0) break }; u[k] <- d }
y <- round(1 + 0.5 * x1 - 0.3 * x2 + rep(rnorm(N, sd = 0.3), each = T) +
           rnorm(N * T, sd = 0.25) - u, 4)
write.csv(data.frame(y = y, x1 = x1, x2 = x2, z = z, h = h),
          "../../scripts/frontier_heteroscedastic_panel.csv", row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2)
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))

lmills <- function(v) exp(dnorm(v, log = TRUE) - pnorm(v, log.p = TRUE))
lnf <- function(e, M, la, th) {
  sq <- sqrt(1 + la^2)
  log(th) - log(sq) + dnorm((e + M) / sq, log = TRUE) + pnorm(M / (sq * la) - e * la / sq, log.p = TRUE) -
    pnorm(M / la, log.p = TRUE)
}
# The density integrates to one over y (S = 1 and -1; e = S (theta y - a)).
for (S in c(1, -1)) for (M in c(-0.4, 0, 0.7)) {
  tot <- integrate(function(yy) exp(lnf(S * (2.5 * yy - 0.3), M, 0.8, 2.5)), -Inf, Inf)$value
  stopifnot(abs(tot - 1) < 1e-7)
}
# p = (b1, b2, [d], g0, g1, m0, s, theta); per individual ln L_i and its gradient.
indiv <- function(p, means, S = 1) {
  b <- p[1:2]; k <- 2
  dd <- if (means) p[3] else 0; if (means) k <- 3
  g0 <- p[k + 1]; g1 <- p[k + 2]; m0 <- p[k + 3]; s <- p[k + 4]; th <- p[k + 5]
  np <- length(p)
  lnL <- numeric(N); G <- matrix(0, N, np)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]; zi <- z[rows]; hi <- h[rows]
    Y <- matrix(yi, R, T, byrow = TRUE); M <- matrix(dd * zi, R, T, byrow = TRUE)
    la <- matrix(exp(g0 + g1 * hi), R, T, byrow = TRUE); sq <- sqrt(1 + la^2)
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + m0 + s * W[i, ]
    e <- S * (th * Y - A)
    a1 <- (e + M) / sq; B <- M / (sq * la) - e * la / sq; C <- M / la
    lf <- lnf(e, M, la, th)
    mB <- lmills(B); mC <- lmills(C)
    dl_de <- -a1 / sq - mB * la / sq
    dB_dl <- -M * (1 + 2 * la^2) / (sq^3 * la^2) - e / sq^3
    dl_dla <- -la / sq^2 + a1^2 * la / sq^2 + mB * dB_dl + mC * M / la^2
    dm <- -a1 / sq + mB / (sq * la) - mC / la
    da <- -S * dl_de
    dc <- la * dl_dla
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    gr <- cbind(da %*% Xi)
    if (means) gr <- cbind(gr, dm %*% zi)
    gr <- cbind(gr, rowSums(dc), dc %*% hi, rowSums(da), rowSums(da) * W[i, ],
                rowSums(1 / th + S * Y * dl_de))
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * gr)
  }
  list(lnL = lnL, S = G)
}
run <- function(key, means, at, start) {
  np <- length(at)
  g <- colSums(indiv(at, means)$S)
  gn <- sapply(1:np, function(k) { hh <- 1e-6; e <- replace(numeric(np), k, hh)
    (sum(indiv(at + e, means)$lnL) - sum(indiv(at - e, means)$lnL)) / (2 * hh) })
  stopifnot(max(abs(g - gn)) < 1e-4)
  put(paste0(key, ".at"), at)
  put(paste0(key, ".logl.at"), sum(indiv(at, means)$lnL))
  put(paste0(key, ".cost.logl.at"), sum(indiv(at, means, -1)$lnL))
  o <- optim(start, function(p) -sum(indiv(p, means)$lnL), function(p) -colSums(indiv(p, means)$S),
             method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  if (o$convergence != 0) stop("did not converge")
  p <- o$par
  S <- indiv(p, means)$S
  V <- solve(crossprod(S))
  sv <- 1 / p[np]
  scaled <- if (means) c(1, 2, 3, 6, 7) else c(1, 2, 5, 6)
  G <- diag(np)
  for (i in scaled) { G[i, i] <- sv; G[i, np] <- -p[i] * sv^2 }
  G[np, np] <- -sv^2
  b <- p; b[scaled] <- p[scaled] * sv; b[np] <- sv; b[np - 1] <- abs(b[np - 1])
  Vr <- G %*% V %*% t(G)
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(Vr)))
  put(paste0(key, ".logl"), -o$value)
  put(paste0(key, ".grad"), max(abs(colSums(S))))
  # s(u) = the average of su(i,t) over the periods, and s(v).
  gi <- if (means) p[4:5] else p[3:4]
  put(paste0(key, ".sigma_uv"), c(mean(exp(gi[1] + gi[2] * h)) * sv, sv))
}
run("het", FALSE, c(0.5 / 0.25, -0.3 / 0.25, 0.2, 0.7, 1 / 0.25, 1.2, 4),
    c(0.5 / 0.3, -0.3 / 0.3, 0, 0.5, 1 / 0.3, 0.1, 1 / 0.3))
run("hettrn", TRUE, c(0.5 / 0.25, -0.3 / 0.25, 0.6 / 0.25, 0.2, 0.7, 1 / 0.25, 1.2, 4),
    c(0.5 / 0.3, -0.3 / 0.3, 0.3, 0, 0.5, 1 / 0.3, 0.1, 1 / 0.3))
# Each period's E[u|e] and E[exp(-u)|e] at the fixed vector hettrn.at, at the individual's
# conditional mean of the constant (the draws weighted by L_r) with the period's own mean
# d z and scale su(i,t) = exp(g0 + g1 h) sv of u, by integrating the conditional density of u
# (production and cost), and the frontier x'b + m on the data's scale.
cond_mean <- function(fu, fv, e, S, g = function(u) u) {
  # u >= 0; e = v - S u.
  num <- integrate(function(u) g(u) * fu(u) * fv(e + S * u), 0, Inf, rel.tol = 1e-13)$value
  den <- integrate(function(u) fu(u) * fv(e + S * u), 0, Inf, rel.tol = 1e-13)$value
  num / den
}
efficiencies <- function(p, S) {
  b <- p[1:2]; dd <- p[3]; g0 <- p[4]; g1 <- p[5]; m0 <- p[6]; s <- p[7]; th <- p[8]
  u <- numeric(N * T); te <- numeric(N * T); fr <- numeric(N * T)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]; zi <- z[rows]; hi <- h[rows]
    cst <- m0 + s * W[i, ]
    Y <- matrix(yi, R, T, byrow = TRUE); M <- matrix(dd * zi, R, T, byrow = TRUE)
    la <- matrix(exp(g0 + g1 * hi), R, T, byrow = TRUE)
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + cst
    Lr <- exp(rowSums(lnf(S * (th * Y - A), M, la, th)))
    m <- sum(Lr * cst) / sum(Lr)
    a <- as.vector(Xi %*% b) + m
    fr[rows] <- a / th
    sv <- 1 / th
    for (k in seq_along(rows)) {
      su <- exp(g0 + g1 * hi[k]) * sv
      fu <- function(x) dnorm(x, dd * zi[k] * sv, su)
      fv <- function(x) dnorm(x, 0, sv)
      ek <- yi[k] - a[k] * sv
      u[rows[k]] <- cond_mean(fu, fv, ek, S)
      te[rows[k]] <- cond_mean(fu, fv, ek, S, function(x) exp(-x))
    }
  }
  list(u = u, te = te, frontier = fr)
}
at <- c(0.5 / 0.25, -0.3 / 0.25, 0.6 / 0.25, 0.2, 0.7, 1 / 0.25, 1.2, 4)
r <- efficiencies(at, 1)
put("hettrn.eff.u", r$u); put("hettrn.eff.te", r$te); put("hettrn.eff.frontier", r$frontier)
r <- efficiencies(at, -1)
put("hettrn.eff.cost.u", r$u); put("hettrn.eff.cost.te", r$te)
writeLines(out, "frontier_heteroscedastic_panel_reference.txt")
