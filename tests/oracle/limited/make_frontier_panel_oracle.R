# Reference values of FRONTIER on panel data, written by this script into
# frontier_panel_reference.txt with the fixtures ricefarms_panel.csv (plm RiceFarms, logs,
# 171 farms x 6 periods numbered here as t) and usairlines.csv (AER USAirlines, logs).
#  - the random-effects (Pitt-Lee) half normal and truncated normal, the exponential panel and
#    the Battese-Coelli 1992 frontiers: each group's likelihood written out here, maximised by
#    optim (BFGS) and finished by Newton steps on numDeriv derivatives; standard errors from the
#    inverse outer product of the group scores, reported parameters by the delta method;
#  - the method-of-moments true fixed-effects frontier: plm's within regression and the moment
#    formulas, the standard errors by numDeriv's derivatives of the moment estimators;
#  - the pairwise-difference frontier: the simulated likelihood over |qnorm(Halton base 7)|
#    draws (the radical inverse computed here), F, g, H and M at given parameters and the
#    optim estimates.
# Run: Rscript tests/oracle/limited/make_frontier_panel_oracle.R (from the repository root).
suppressMessages({library(plm); library(AER); library(numDeriv)})
out_dir <- "tests/oracle/limited"
rice <- read.csv(file.path(out_dir, "ricefarms.csv"))[, c("lq", "lsize", "llabor", "lseed", "lurea")]
rice$t <- rep(1:6, 171)
write.csv(rice, file.path(out_dir, "ricefarms_panel.csv"))
file.copy(file.path(out_dir, "ricefarms_panel.csv"), "examples/data/ricefarms_panel.csv", overwrite = TRUE)
data("USAirlines", package = "AER")
air <- data.frame(lc = log(USAirlines$cost), lq = log(USAirlines$output),
                  lp = log(USAirlines$price), load = USAirlines$load)
air[] <- lapply(air, signif, 8)
write.csv(air, file.path(out_dir, "usairlines.csv"))

ref_file <- file.path(out_dir, "frontier_panel_reference.txt")
unlink(ref_file)
put <- function(key, v) cat(paste(key, paste(sprintf("%.17g", v), collapse = " ")), "\n",
                            file = ref_file, append = TRUE, sep = "")
lnPhi <- function(a) pnorm(a, log.p = TRUE)

X <- cbind(1, rice$lsize, rice$llabor, rice$lseed, rice$lurea)
y <- rice$lq
K <- ncol(X); G <- 171; T <- 6
grp <- rep(1:G, each = T)

# ---- random-effects forms: group log likelihoods ----
pl <- function(p, Rm = 0) {  # Pitt-Lee; Rm = 1: the constant mean mu~ (in units of sigma(u))
  b <- p[1:K]; mu <- if (Rm == 1) p[K + 1] else 0
  r <- p[K + Rm + 1]; su <- p[K + Rm + 2]
  e <- as.vector(y - X %*% b)
  se <- as.vector(tapply(e, grp, sum)); see <- as.vector(tapply(e^2, grp, sum)); eb <- se / T
  D <- 1 + T * r; a <- mu / D - T * r * eb / (su * D)
  0.5 * (T * log(r) - r * see / su^2 - log(D) + a^2 * D - mu^2) - T * (log(su) + 0.5 * log(2 * pi)) -
    lnPhi(mu) + lnPhi(a * sqrt(D))
}
ep <- function(p) {  # exponential panel
  b <- p[1:K]; th <- p[K + 1]; sv <- p[K + 2]
  e <- as.vector(y - X %*% b)
  eb <- as.vector(tapply(e, grp, mean)); see <- as.vector(tapply(e^2, grp, sum))
  A <- -(sv * th / T + eb / sv)
  0.5 * (-see / sv^2 - log(T) - (T - 1) * log(2 * pi) + T * A^2) + lnPhi(sqrt(T) * A) -
    (T - 1) * log(sv) + log(th)
}
bc <- function(p, z = NULL) {  # Battese-Coelli 1992, mu = 0; eta, or d on z(i,t)
  b <- p[1:K]; gam <- p[K + 1]; s2 <- p[K + 2]
  eps <- as.vector(y - X %*% b)
  tt <- rep(1:T, G)
  h <- if (is.null(z)) exp(p[K + 3] * (T - tt)) else exp(as.vector(as.matrix(z) %*% p[K + 2 + seq_len(ncol(as.matrix(z)))]))
  sh2 <- as.vector(tapply(h^2, grp, sum)); she <- as.vector(tapply(h * eps, grp, sum))
  see <- as.vector(tapply(eps^2, grp, sum))
  D <- 1 + gam * (sh2 - 1); s <- sqrt(D * (1 - gam) * s2 * gam); m <- 0
  r <- (-gam * she) / s
  0.5 * (r^2 - (T - 1) * log(1 - gam) - T * (log(s2) + log(2 * pi)) - see / ((1 - gam) * s2) -
           log(D) - m^2) - lnPhi(m) + lnPhi(r)
}

fit <- function(f, start, lower = -Inf, upper = Inf) {
  ll <- function(p) sum(f(p))
  o <- optim(start, function(p) -ll(p), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 5000, parscale = pmax(abs(start), 0.01)))
  b <- o$par
  for (it in 1:50) {
    g <- numDeriv::grad(ll, b); H <- numDeriv::hessian(ll, b)
    step <- tryCatch(-solve(H, g), error = function(e) NULL)
    if (is.null(step)) break
    t <- 1
    while (t > 1e-6 && !(is.finite(ll(b + t * step)) && ll(b + t * step) >= ll(b) - 1e-12)) t <- t / 2
    b <- b + t * step
    if (max(abs(step)) < 1e-11) break
  }
  J <- numDeriv::jacobian(f, b)
  V <- solve(crossprod(J))
  list(b = b, V = V, logl = ll(b))
}
delta <- function(V, J) J %*% V %*% t(J)

b_ols <- as.vector(coef(lm(y ~ X - 1)))
# Half normal: (b, r, su); reported (b, r, sv^2 = su^2/r).
f <- fit(function(p) pl(p), c(b_ols, 0.2, 0.15))
n <- length(f$b); J <- diag(n); r <- f$b[K + 1]; su <- f$b[K + 2]
J[K + 2, K + 1] <- -su^2 / r^2; J[K + 2, K + 2] <- 2 * su / r
est <- f$b; est[K + 2] <- su^2 / r
put("pl.b", est); put("pl.se", sqrt(diag(delta(f$V, J)))); put("pl.logl", f$logl)
# group efficiencies (Jondrow-type for the group): first three groups
peff <- function(b, mu_level, su2, sv2) {
  e <- as.vector(y - X %*% b[1:K]); eb <- as.vector(tapply(e, grp, mean))
  fr <- 1 / (1 + T * su2 / sv2); ms <- fr * mu_level - (1 - fr) * eb; ss <- sqrt(fr * su2)
  ms + ss * dnorm(ms / ss) / pnorm(ms / ss)
}
put("pl.u", peff(f$b, 0, su^2, su^2 / r)[1:3])
# Truncated: (b, mu~, r, su). On RiceFarms the constant mean runs off (u becomes normal and the
# constant takes its mean), so the fit is on a generated panel with a truncated-normal u(i):
# 200 groups of 5, y = 1 + 0.5 x + v - u(i), v ~ N(0, 0.2^2), u(i) ~ N+(0.3, 0.4^2). On
# RiceFarms the group likelihood itself is checked at given parameters.
p_t <- c(b_ols, 0.5, 0.2, 0.15)
put("plt.at", p_t); put("plt.at_logl", sum(pl(p_t, 1)))
set.seed(121)
Gs <- 200; Ts <- 5
us <- numeric(0)
while (length(us) < Gs) { d <- rnorm(Gs, 0.3, 0.4); us <- c(us, d[d > 0]) }
us <- us[1:Gs]
xs <- round(rnorm(Gs * Ts), 6)
ys <- round(1 + 0.5 * xs + rnorm(Gs * Ts, 0, 0.2) - rep(us, each = Ts), 6)
write.csv(data.frame(y = ys, x = xs), file.path(out_dir, "frontier_panel_sample.csv"))
plg <- function(p, yv, Xv, T, G) {
  b <- p[1:2]; mu <- p[3]; r <- p[4]; su <- p[5]; gg <- rep(1:G, each = T)
  e <- as.vector(yv - Xv %*% b)
  se <- as.vector(tapply(e, gg, sum)); see <- as.vector(tapply(e^2, gg, sum)); eb <- se / T
  D <- 1 + T * r; a <- mu / D - T * r * eb / (su * D)
  0.5 * (T * log(r) - r * see / su^2 - log(D) + a^2 * D - mu^2) - T * (log(su) + 0.5 * log(2 * pi)) -
    lnPhi(mu) + lnPhi(a * sqrt(D))
}
Xsim <- cbind(1, xs)
f <- fit(function(p) plg(p, ys, Xsim, Ts, Gs), c(as.vector(coef(lm(ys ~ xs))), 0, 2, 0.3))
n <- length(f$b); J <- diag(n); r <- f$b[4]; su <- f$b[5]
J[5, 4] <- -su^2 / r^2; J[5, 5] <- 2 * su / r
est <- f$b; est[5] <- su^2 / r
put("plt.b", est); put("plt.se", sqrt(diag(delta(f$V, J)))); put("plt.logl", f$logl)
es <- as.vector(ys - Xsim %*% f$b[1:2]); ebs <- as.vector(tapply(es, rep(1:Gs, each = Ts), mean))
fr <- 1 / (1 + Ts * r); ms <- fr * f$b[3] * su - (1 - fr) * ebs; ss <- sqrt(fr * su^2)
put("plt.u", (ms + ss * dnorm(ms / ss) / pnorm(ms / ss))[1:3])
# Exponential panel: (b, theta, sv).
f <- fit(ep, c(b_ols, 8, 0.3))
put("ep.b", f$b); put("ep.se", sqrt(diag(f$V))); put("ep.logl", f$logl)
e <- as.vector(y - X %*% f$b[1:K]); eb <- as.vector(tapply(e, grp, mean))
ms <- -(eb + f$b[K + 2]^2 * f$b[K + 1] / T); ss <- f$b[K + 2] / sqrt(T)
put("ep.u", (ms + ss * dnorm(ms / ss) / pnorm(ms / ss))[1:3])
# Battese-Coelli 1992 with eta: (b, gamma, sigma^2, eta); reported lambda, sigma.
bcrep <- function(f) {
  n <- length(f$b); J <- diag(n); g <- f$b[K + 1]; s2 <- f$b[K + 2]
  lam <- sqrt(g / (1 - g)); sig <- sqrt(s2)
  J[K + 1, K + 1] <- 1 / (2 * lam * (1 - g)^2); J[K + 2, K + 2] <- 1 / (2 * sig)
  est <- f$b; est[K + 1] <- lam; est[K + 2] <- sig
  list(b = est, se = sqrt(diag(delta(f$V, J))))
}
f <- fit(function(p) bc(p), c(b_ols, 0.3, 0.15, 0.01))
rep <- bcrep(f)
put("bc.b", rep$b); put("bc.se", rep$se); put("bc.logl", f$logl)
# BC92 efficiencies of group 1's six periods.
bceff <- function(p, z = NULL) {
  b <- p[1:K]; gam <- p[K + 1]; s2 <- p[K + 2]; tt <- 1:T
  h <- if (is.null(z)) exp(-p[K + 3] * (tt - T)) else exp(as.vector(as.matrix(z)[1:T, , drop = FALSE] %*% p[K + 2 + seq_len(ncol(as.matrix(z)))]))
  e <- as.vector(y[1:T] - X[1:T, ] %*% b)
  D <- gam * sum(h^2) + (1 - gam); ms <- (-gam * sum(h * e)) / D; ss <- sqrt(gam * (1 - gam) * s2 / D)
  a <- max(-6, min(6, ms / ss))
  h * (ms + ss * dnorm(a) / pnorm(a))
}
put("bc.u", bceff(f$b))
# BC92 with a z list (t, lsize): u(i,t) = exp(d'z(i,t)) |U(i)|.
Zt <- cbind(rice$t, rice$lsize)
f <- fit(function(p) bc(p, Zt), c(b_ols, 0.3, 0.15, 0.0001, 0.0001))
rep <- bcrep(f)
put("bcz.b", rep$b); put("bcz.se", rep$se); put("bcz.logl", f$logl)
put("bcz.u", bceff(f$b, Zt))
# eta = 0 equals the time-invariant truncated panel (mu = 0) at gamma = su^2/(su^2 + sv^2).
p0 <- c(b_ols, 0.4, 0.16, 0)
r0 <- p0[K + 1] / (1 - p0[K + 1]); su0 <- sqrt(p0[K + 1] * p0[K + 2])
put("bc0.logl", sum(bc(p0))); put("bc0.pl", sum(pl(c(b_ols, r0, su0))))

# ---- method of moments (Wikstrom) ----
mom <- function(yv, Xv, id, S) {
  Tg <- as.vector(table(id)); G <- length(Tg); N <- length(yv); Tbar <- N / G
  yt <- yv - ave(yv, id); Xt <- apply(Xv, 2, function(x) x - ave(x, id))
  A <- crossprod(Xt); b <- solve(A, crossprod(Xt, yt))
  et <- S * as.vector(yt - Xt %*% b)
  a <- as.vector(tapply(yv, id, mean)) - as.vector(apply(Xv, 2, function(x) tapply(x, id, mean)) %*% b)
  sc <- rowsum(et * Xt, id); M <- crossprod(sc)
  Vb <- solve(A) %*% M %*% solve(A)
  m2f <- function(s2) s2 / ((Tbar - 1) * G)
  m3f <- function(s3) s3 * Tbar / ((Tbar - 2) * (Tbar - 1) * G)
  s2 <- sum(et^2); s3 <- sum(et^3)
  m2 <- m2f(s2); m3 <- m3f(s3)
  est <- function(m) {  # (sigma_u, sigma_v, lambda) from (m2, m3)
    q <- ((4 - pi) / (-2 * m[2]))^(1 / 3); su2 <- pi / (2 * q^2); sv2 <- m[1] - (pi - 2) / (2 * q^2)
    c(sqrt(su2), sqrt(sv2), sqrt(su2 / sv2))
  }
  m2p <- s2 / N; m3p <- s3 / N
  Vm <- matrix(c((mean(et^4) - m2p^2) / N, (mean(et^5) - m3p * m2p) / N,
                 (mean(et^5) - m3p * m2p) / N, (mean(et^6) - m3p^2) / N), 2)
  list(b = as.vector(b), Vb = Vb, a = a, m2 = m2, m3 = m3, est = est, Vm = Vm, et = et, N = N,
       id = id, S = S, yv = yv, Xv = Xv)
}
report_mom <- function(key, m) {
  put(paste0(key, ".b"), m$b); put(paste0(key, ".seb"), sqrt(diag(m$Vb)))
  put(paste0(key, ".m3"), m$m3)
  if (m$m3 >= 0) return(invisible())
  e <- m$est(c(m$m2, m$m3)); J <- numDeriv::jacobian(m$est, c(m$m2, m$m3))
  Ve <- J %*% m$Vm %*% t(J)
  su <- e[1]; sv <- e[2]; lam <- e[3]; sig <- sqrt(su^2 + sv^2)
  put(paste0(key, ".est"), c(su, sv, lam, sig, su^2 / sig^2))
  put(paste0(key, ".se"), sqrt(c(Ve[1, 1], Ve[3, 3])))
  # E[u|e] and the log likelihood at the moment estimates, the composed error being the
  # residual less E[u].
  res <- m$S * (m$yv - m$Xv %*% m$b - m$a[m$id])
  eps <- as.vector(res - sqrt(2 / pi) * su)
  put(paste0(key, ".logl"), sum(log(2) - log(sig) + dnorm(eps / sig, log = TRUE) + lnPhi(-lam * eps / sig)))
  z <- pmax(-10, pmin(10, lam * eps / sig))
  u <- (dnorm(z) / (1 - pnorm(z)) - z) * sig * lam / (1 + lam^2)
  put(paste0(key, ".u"), c(mean(u), mean(exp(-u)), u[1:3]))
  put(paste0(key, ".alpha"), c(mean(m$a), m$a[1:3]))
}
m <- mom(y, X[, -1], grp, 1)
pw <- plm(lq ~ lsize + llabor + lseed + lurea, data = cbind(rice, id = grp), index = c("id", "t"),
          model = "within")
stopifnot(max(abs(coef(pw) - m$b)) < 1e-10)
report_mom("mom", m)
airX <- as.matrix(air[, c("lq", "lp", "load")]); airid <- rep(1:6, each = 15)
report_mom("momair", mom(air$lc, airX, airid, -1))
report_mom("momairp", mom(air$lc, airX, airid, 1))

# ---- pairwise differences ----
halton7 <- function(i) { h <- 0; f <- 1 / 7; while (i > 0) { h <- h + f * (i %% 7); i <- i %/% 7; f <- f / 7 }; h }
pde_draws <- function(R) {  # D[row, r], rows in order, T = 6
  idx <- outer((seq_len(G * T) - 1) * R, 1:R, "+") + 10  # ((i-1)T - 1 + t) R + r + 10
  matrix(abs(qnorm(vapply(as.vector(idx), halton7, 0))), G * T, R)
}
Xs <- X[, -1]; Ks <- ncol(Xs)
pde <- function(p, D, S = 1) {  # per pair: ln L and score (rows); then F, g, H, M
  R <- ncol(D); b <- p[1:Ks]; sv <- p[Ks + 1]; su <- p[Ks + 2]
  i1 <- which(rep(1:T, G) > 1); i0 <- i1 - 1
  dy <- y[i1] - y[i0]; dx <- Xs[i1, , drop = FALSE] - Xs[i0, , drop = FALSE]
  sd <- sv * sqrt(2)
  du <- su * (D[i1, ] - D[i0, ])
  d <- S * du - as.vector(dx %*% b) + dy
  z <- pmax(pmin(d / sd, 7), -7); f <- dnorm(z) / sd
  L <- rowMeans(f)
  sc <- cbind(rowMeans(f * z) / sd * dx, rowMeans(f * (z^2 - 1)) / sd * sqrt(2),
              -S * rowMeans(f * d * (D[i1, ] - D[i0, ])) / sd^2) / L
  gs <- rowsum(sc, grp[i1])
  list(F = -sum(log(L)), g = -colSums(sc), H = crossprod(sc), M = crossprod(gs))
}
D100 <- pde_draws(100)
p_at <- c(0.4, 0.25, 0.15, 0.2, 0.25, 0.35)
v <- pde(p_at, D100)
put("pde.at", p_at); put("pde.F", v$F); put("pde.g", v$g); put("pde.H", v$H); put("pde.M", v$M)
put("pde.draws", D100[c(1, 2, 7), c(1, 2, 100)])
o <- optim(p_at, function(p) pde(p, D100)$F, function(p) pde(p, D100)$g, method = "BFGS",
           control = list(reltol = 1e-15, maxit = 5000))
b <- o$par
for (it in 1:30) {
  g <- pde(b, D100)$g; H <- numDeriv::jacobian(function(p) pde(p, D100)$g, b)
  step <- -solve(H, g); b <- b + step
  if (max(abs(step)) < 1e-12) break
}
v <- pde(b, D100)
Hi <- solve(v$H)
put("pde.b", b); put("pde.se", sqrt(diag(Hi %*% v$M %*% Hi))); put("pde.logl", -v$F)
# alpha(i) of the first three farms: mean of y - x'b + su sqrt(2/pi).
al <- as.vector(tapply(y - Xs %*% b[1:Ks], grp, mean)) + b[Ks + 2] * sqrt(2 / pi)
put("pde.alpha", al[1:3])
D500 <- pde_draws(500)
put("pde500.F", pde(p_at, D500)$F)

# ---- the normal-Rayleigh panel frontier: (b, ln sv, ln su, gu) with the group's last row's
# lsize in sigma(u); the (T-1) ln(2 pi)/2 of the normal densities included ----
ray <- function(p, het = FALSE) {
  b <- p[1:K]; lsv <- p[K + 1]; lsu <- p[K + 2]
  e <- as.vector(y - X %*% b)
  eb <- as.vector(tapply(e, grp, mean)); see <- as.vector(tapply(e^2, grp, sum))
  wl <- rice$lsize[seq(T, G * T, by = T)]
  sv2 <- exp(2 * lsv); su2 <- exp(2 * lsu + if (het) 2 * p[K + 3] * wl else 0)
  q <- T * su2 + sv2; s2 <- su2 * sv2 / q; s <- sqrt(s2); a <- -T * su2 * eb / q; z <- a / s
  log(s * dnorm(z) + a * pnorm(z)) - 0.5 * T * log(sv2) - log(su2) + 0.5 * log(s2) -
    0.5 * see / sv2 + 0.5 * z^2 - 0.5 * (T - 1) * log(2 * pi)
}
f <- fit(function(p) ray(p), c(b_ols, log(0.3), log(0.2)))
put("ray.b", f$b); put("ray.se", sqrt(diag(f$V))); put("ray.logl", f$logl)
e <- as.vector(y - X %*% f$b[1:K]); eb <- as.vector(tapply(e, grp, mean))
su2 <- exp(2 * f$b[K + 2]); sv2 <- exp(2 * f$b[K + 1])
a <- -(su2 / (T * su2 + sv2)) * eb * T; s <- sqrt(su2 * sv2 / (sv2 + T * su2)); z <- a / s
put("ray.u", ((pnorm(z) * (s^2 + a^2) + dnorm(z) * s * a) / (dnorm(z) * s + pnorm(z) * a))[1:3])
f <- fit(function(p) ray(p, TRUE), c(b_ols, log(0.3), log(0.2), 0))
put("rayh.b", f$b); put("rayh.se", sqrt(diag(f$V))); put("rayh.logl", f$logl)
e <- as.vector(y - X %*% f$b[1:K]); eb <- as.vector(tapply(e, grp, mean))
su2 <- exp(2 * f$b[K + 2] + 2 * f$b[K + 3] * rice$lsize[seq(T, G * T, by = T)]); sv2 <- exp(2 * f$b[K + 1])
a <- -(su2 / (T * su2 + sv2)) * eb * T; s <- sqrt(su2 * sv2 / (sv2 + T * su2)); z <- a / s
put("rayh.u", ((pnorm(z) * (s^2 + a^2) + dnorm(z) * s * a) / (dnorm(z) * s + pnorm(z) * a))[1:3])

# The file opens with the line saying how it was made.
local({f <- "frontier_panel_reference.txt"; h <- c("# made by tests/oracle/limited/make_frontier_panel_oracle.R with R 4.2.2 (packages AER, numDeriv, plm)", "# Reference values of FRONTIER on panel data, written by this script into"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
