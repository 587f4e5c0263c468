# Reference values of NTOBIT and BTOBIT (two tobit equations censored at 0 with correlated
# normal disturbances) and of SWITCHING (a regression on two regimes, the observed y the
# minimum or maximum of the two), each likelihood written out here from its definition.
#
# Tobits: parameters (g1 = b1/s1, g2 = b2/s2, t1 = 1/s1, t2 = 1/s2, tau = ln((1+r)/(1-r))),
# a = g'x, e = t y - a; per observation (a value <= 1e-4 is a limit):
#   y1 limit, nested:      ln Phi(-a1)
#   both limit:            ln Phi2(-a1, -a2; r)               (pbivnorm)
#   y1 limit, y2 positive: ln Phi(-(a1 + r e2)/sqrt(1-r^2)) + ln dnorm(e2) + ln t2
#   y1 positive, y2 limit: ln Phi(-(a2 + r e1)/sqrt(1-r^2)) + ln dnorm(e1) + ln t1
#   both positive:         ln t1 t2 + ln of the standard bivariate normal density at (e1, e2)
# Switching: e1 = s(y - x1'b1)/s1, e0 = s(y - x0'b0)/s0 (s = 1 minimum, -1 maximum),
#   P1 = dnorm(e1)/s1 Phi((r e1 - e0)/sqrt(1-r^2)), P0 = dnorm(e0)/s0 Phi((r e0 - e1)/sqrt(1-r^2)),
#   L = P1 + P0, or P1 where d = 1, P0 where d = 0.
# optim (BFGS, reltol 1e-15) from the least-squares starts, then Newton steps on numDeriv's
# Hessian (the gradient summed from the observations'); the covariance is the inverse of the outer products of numDeriv's per-observation
# gradients, carried by the delta method to (b1, b2, s1, s2, rho) for the tobits.
# Writes psid_ntobit.csv, btobit.csv, switching.csv and btobit_reference.txt.
# Run: Rscript make_btobit_oracle.R
suppressMessages({library(numDeriv); library(pbivnorm); library(AER)})
source("cluster_designs.R")
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))

fit <- function(lli, start) {
  f <- function(t) -sum(lli(t))
  ps <- ifelse(abs(start) > 1e-8, abs(start), 1)
  o <- optim(start, f, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000, parscale = ps))
  t <- o$par
  # Newton steps; the gradient summed from the observations' own (each of order one, so
  # that its numerical error stays far below that of the whole sum's).
  H <- hessian(f, t)
  for (k in 1:40) {
    g <- -colSums(jacobian(lli, t))
    step <- solve(H, g)
    t <- t - step
    if (max(abs(step / pmax(abs(t), 1e-3))) < 1e-11) break
  }
  G <- jacobian(lli, t)
  list(t = t, logl = sum(lli(t)), V = solve(crossprod(G)), grad = -colSums(G))
}

# ---------------------------------------------------------------- tobits
tobit_ll <- function(y1, y2, X1, X2, nested) {
  lim1 <- y1 <= 1e-4; lim2 <- y2 <= 1e-4
  K1 <- ncol(X1); K2 <- ncol(X2)
  function(t) {
    g1 <- t[1:K1]; g2 <- t[K1 + 1:K2]; t1 <- t[K1 + K2 + 1]; t2 <- t[K1 + K2 + 2]
    r <- tanh(t[K1 + K2 + 3] / 2); q <- 1 / sqrt(1 - r^2)
    a1 <- drop(X1 %*% g1); a2 <- drop(X2 %*% g2); e1 <- t1 * y1 - a1; e2 <- t2 * y2 - a2
    ll <- numeric(length(y1))
    bl <- lim1 & lim2; l1 <- lim1 & !lim2; l2 <- !lim1 & lim2; bp <- !lim1 & !lim2
    ll[bl] <- log(pbivnorm(-a1[bl], -a2[bl], rep(r, sum(bl))))
    ll[l1] <- pnorm(-(a1[l1] + r * e2[l1]) * q, log.p = TRUE) + dnorm(e2[l1], log = TRUE) + log(t2)
    ll[l2] <- pnorm(-(a2[l2] + r * e1[l2]) * q, log.p = TRUE) + dnorm(e1[l2], log = TRUE) + log(t1)
    Q <- e1[bp]^2 - 2 * r * e1[bp] * e2[bp] + e2[bp]^2
    ll[bp] <- log(t1 * t2 * q) - Q * q^2 / 2 - log(2 * pi)
    if (nested) ll[lim1] <- pnorm(-a1[lim1], log.p = TRUE)
    ll
  }
}
ols <- function(y, X) { b <- qr.solve(X, y); s <- sqrt(sum((y - X %*% b)^2) / (length(y) - ncol(X))); list(b = b, s = s) }
tobit_case <- function(key, y1, y2, X1, X2, nested) {
  K1 <- ncol(X1); K2 <- ncol(X2); n <- K1 + K2 + 3
  o1 <- ols(y1, X1); o2 <- ols(y2, X2)
  start <- c(o1$b / o1$s, o2$b / o2$s, 1 / o1$s, 1 / o2$s, 0)
  r <- fit(tobit_ll(y1, y2, X1, X2, nested), start)
  t <- r$t; t1 <- t[K1 + K2 + 1]; t2 <- t[K1 + K2 + 2]; rho <- tanh(t[n] / 2)
  est <- c(t[1:K1] / t1, t[K1 + 1:K2] / t2, 1 / t1, 1 / t2, rho)
  J <- diag(n)
  J[1:K1, 1:K1] <- diag(K1) / t1; J[1:K1, K1 + K2 + 1] <- -t[1:K1] / t1^2
  J[K1 + 1:K2, K1 + 1:K2] <- diag(K2) / t2; J[K1 + 1:K2, K1 + K2 + 2] <- -t[K1 + 1:K2] / t2^2
  J[K1 + K2 + 1, K1 + K2 + 1] <- -1 / t1^2; J[K1 + K2 + 2, K1 + K2 + 2] <- -1 / t2^2
  J[n, n] <- 2 * exp(t[n]) / (exp(t[n]) + 1)^2
  Vr <- J %*% r$V %*% t(J)
  put(paste0(key, ".b"), est); put(paste0(key, ".V"), t(Vr))
  # ;Cluster=3: clusters of three rows in order, the scores in (b1, b2, s1, s2, rho): V M V, M
  # the cross products of the clusters' score sums (centred), times G/(G - 1), (N - 1)/(N - K).
  lli <- tobit_ll(y1, y2, X1, X2, nested)
  crit <- function(e) c(e[1:K1] / e[K1 + K2 + 1], e[K1 + 1:K2] / e[K1 + K2 + 2],
                        1 / e[K1 + K2 + 1], 1 / e[K1 + K2 + 2], log((1 + e[n]) / (1 - e[n])))
  Jr <- jacobian(function(e) lli(crit(e)), est)
  Sg <- rowsum(Jr, (seq_len(nrow(Jr)) - 1) %/% 3)
  nc <- nrow(Sg); N <- nrow(Jr)
  M <- (crossprod(Sg) - outer(colSums(Sg), colSums(Sg)) / nc) * nc / (nc - 1) * (N - 1) / (N - n)
  put(paste0(key, ".cluster.V"), Vr %*% M %*% Vr)
  if (key == "btobit") design_covariances(key, Jr, Vr)
  put(paste0(key, ".logl"), r$logl)
  put(paste0(key, ".ols1"), c(o1$b, o1$s)); put(paste0(key, ".ols2"), c(o2$b, o2$s))
  put(paste0(key, ".nonlimit"), c(sum(y1 > 1e-4), sum(y2 > 1e-4)))
  cat(key, "logL", r$logl, "max|grad|", max(abs(r$grad)), "\n")
}

data("PSID1976")
P <- PSID1976
psid <- data.frame(hours = P$hours, wage = P$wage, age = P$age, educ = P$education,
                   kids = P$youngkids, exper = P$experience)
write.csv(psid, "psid_ntobit.csv", quote = FALSE)
tobit_case("ntobit", psid$hours, psid$wage, cbind(1, psid$age, psid$educ, psid$kids),
           cbind(1, psid$educ, psid$exper), TRUE)

set.seed(20261215)
N <- 600
x1 <- rnorm(N); x2 <- rnorm(N); z <- rnorm(N)
u <- rnorm(N); v <- 0.5 * u + sqrt(1 - 0.25) * rnorm(N)
y1 <- pmax(0, 0.6 + 0.8 * x1 + 0.3 * z + 1.2 * u)
y2 <- pmax(0, 0.5 + 0.7 * x2 + 1.0 * v)
bt <- data.frame(y1 = round(y1, 6), y2 = round(y2, 6), x1 = round(x1, 6), x2 = round(x2, 6),
                 z = round(z, 6))
write.csv(bt, "btobit.csv", quote = FALSE)
tobit_case("btobit", bt$y1, bt$y2, cbind(1, bt$x1, bt$z), cbind(1, bt$x2), FALSE)
cat("censored shares", mean(bt$y1 == 0), mean(bt$y2 == 0), "\n")

# ---------------------------------------------------------------- switching
switching_ll <- function(y, X1, X0, d, sgn, cor) {
  K1 <- ncol(X1); K0 <- ncol(X0)
  function(t) {
    b1 <- t[1:K1]; b0 <- t[K1 + 1:K0]
    r <- if (cor) t[K1 + K0 + 1] else 0
    s1 <- t[length(t) - 1]; s0 <- t[length(t)]; rr <- 1 / sqrt(1 - r^2)
    e1 <- sgn * (y - drop(X1 %*% b1)) / s1; e0 <- sgn * (y - drop(X0 %*% b0)) / s0
    P1 <- dnorm(e1) / s1 * pnorm(rr * (r * e1 - e0))
    P0 <- dnorm(e0) / s0 * pnorm(rr * (r * e0 - e1))
    L <- if (is.null(d)) P1 + P0 else ifelse(d >= 0.5, P1, P0)
    log(L)
  }
}
switching_case <- function(key, y, X1, X0, d, sgn, cor) {
  K1 <- ncol(X1); K0 <- ncol(X0)
  i1 <- if (is.null(d)) rep(TRUE, length(y)) else trunc(d) == 1
  i0 <- if (is.null(d)) rep(TRUE, length(y)) else trunc(d) == 0
  o1 <- ols(y[i1], X1[i1, , drop = FALSE]); o0 <- ols(y[i0], X0[i0, , drop = FALSE])
  start <- c(o1$b, o0$b, if (cor) 0, o1$s, o0$s)
  r <- fit(switching_ll(y, X1, X0, d, sgn, cor), start)
  put(paste0(key, ".b"), r$t); put(paste0(key, ".V"), r$V); put(paste0(key, ".logl"), r$logl)
  put(paste0(key, ".start"), start)
  # The fitted values of the first rows: (1 - Phi(z)) x0'b0 + Phi(z) x1'b1 with
  # z = s (x0'b0 - x1'b1)/theta, theta^2 = s1^2 + s0^2 - 2 rho s1 s0; or by d.
  t <- r$t; n <- length(t); rho <- if (cor) t[n - 2] else 0
  theta <- sqrt(t[n - 1]^2 + t[n]^2 - 2 * rho * t[n - 1] * t[n])
  c4 <- drop(X1 %*% t[1:K1]); c5 <- drop(X0 %*% t[K1 + 1:K0])
  zz <- sgn * (c5 - c4) / theta
  fitted <- if (is.null(d)) (1 - pnorm(zz)) * c5 + pnorm(zz) * c4 else (1 - d) * c5 + d * c4
  put(paste0(key, ".fitted"), fitted[1:8]); put(paste0(key, ".theta"), theta)
  if (key == "sw_cor") design_covariances(key, jacobian(switching_ll(y, X1, X0, d, sgn, cor), r$t), r$V,
                                         size = 4, block = 200)
  cat(key, "logL", r$logl, "max|grad|", max(abs(r$grad)), "\n")
}
set.seed(20261216)
N <- 800
x1 <- rnorm(N); x0 <- rnorm(N)
u1 <- rnorm(N); u0 <- 0.4 * u1 + sqrt(1 - 0.16) * rnorm(N)
ys1 <- 1.0 + 0.8 * x1 + 1.0 * u1
ys0 <- 1.3 + 0.6 * x0 + 0.7 * u0
sw <- data.frame(y = round(pmin(ys1, ys0), 6), d = as.numeric(ys1 < ys0),
                 ymax = round(pmax(ys1, ys0), 6), dmax = as.numeric(ys1 > ys0),
                 x1 = round(x1, 6), x0 = round(x0, 6))
write.csv(sw, "switching.csv", quote = FALSE)
X1 <- cbind(1, sw$x1); X0 <- cbind(1, sw$x0)
switching_case("sw_plain", sw$y, X1, X0, NULL, 1, FALSE)
switching_case("sw_sep", sw$y, X1, X0, sw$d, 1, FALSE)
switching_case("sw_cor", sw$y, X1, X0, sw$d, 1, TRUE)
switching_case("sw_max", sw$ymax, X1, X0, NULL, -1, FALSE)
switching_case("sw_max_cor", sw$ymax, X1, X0, sw$dmax, -1, TRUE)
writeLines(out, "btobit_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "btobit_reference.txt"; h <- c("# made by tests/oracle/limited/make_btobit_oracle.R with R 4.2.2 (packages AER, numDeriv, pbivnorm)", "# Reference values of NTOBIT and BTOBIT (two tobit equations censored at 0 with correlated"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
