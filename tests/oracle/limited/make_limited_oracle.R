# Reference values for GROUPED, the tobit's fit measures, normality test and marginal effects,
# and the weighted tobit (tests/engine/limited/limited_models_test.cpp), on AER's Affairs as written
# by make_tobit_oracle.R. Run from this folder: Rscript make_limited_oracle.R
suppressMessages(library(AER))
suppressMessages(library(survival))
d <- read.csv("affairs_plain.csv")
out <- file("limited_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
f <- affairs ~ age + yrsmarr + religion + occup + rating
X <- model.matrix(f, d); y <- d$affairs
to_sigma <- function(fit) {  # vcov carried from log(sigma) to sigma
  k <- length(coef(fit)); J <- diag(k + 1); J[k + 1, k + 1] <- fit$scale
  J %*% vcov(fit) %*% t(J)
}

# GROUPED: the cell of affairs with the limits .5, 2, 5 (cells 1..4), by survreg on intervals.
cut <- c(-Inf, 0.5, 2, 5, Inf)
cell <- findInterval(y, cut[2:4]) + 1
lo <- cut[cell]; hi <- cut[cell + 1]
lo[is.infinite(lo)] <- NA; hi[is.infinite(hi)] <- NA
g <- survreg(Surv(lo, hi, type = "interval2") ~ age + yrsmarr + religion + occup + rating,
             data = d, dist = "gaussian", control = survreg.control(rel.tolerance = 1e-12))
write.csv(data.frame(d, cell = cell), "affairs_cells.csv", quote = FALSE)
write.csv(data.frame(d, cell = cell), "affairs_cells_plain.csv", row.names = FALSE, quote = FALSE)
put("grouped.b", c(coef(g), g$scale))
put("grouped.se", sqrt(diag(to_sigma(g))))
put("grouped.logl", as.numeric(logLik(g)))

# The tobit fit measures: E[y] of the censored normal, Phi(zL) L + (1 - Phi(zU)) U +
# (Phi(zU) - Phi(zL)) xb + s (phi(zL) - phi(zU)), checked against a numerical integral.
ey <- function(xb, s, L, U) {
  zL <- (L - xb) / s; zU <- (U - xb) / s
  pnorm(zL) * ifelse(is.finite(L), L, 0) + pnorm(zU, lower.tail = FALSE) * ifelse(is.finite(U), U, 0) +
    (pnorm(zU) - pnorm(zL)) * xb + s * (dnorm(zL) - dnorm(zU))
}
num <- function(xb, s, L, U) {
  inner <- integrate(function(t) t * dnorm(t, xb, s), max(L, xb - 40 * s), min(U, xb + 40 * s))$value
  inner + (if (is.finite(L)) L * pnorm(L, xb, s) else 0) +
    (if (is.finite(U)) U * pnorm(U, xb, s, lower.tail = FALSE) else 0)
}
stopifnot(abs(ey(0.3, 1.7, 0, 4) - num(0.3, 1.7, 0, 4)) < 1e-8)
stopifnot(abs(ey(0.3, 1.7, -Inf, 1) - num(0.3, 1.7, -Inf, 1)) < 1e-8)
fit_measures <- function(key, fit, L, U) {
  E <- ey(drop(X %*% coef(fit)), fit$scale, L, U)
  anova <- sum((E - mean(E))^2) / sum((y - mean(y))^2)
  decomp <- sum((E - mean(y))^2) / (sum((y - E)^2) + sum((E - mean(y))^2))
  put(paste0(key, ".fit"), c(anova, decomp))
}
t0 <- tobit(f, data = d)
fit_measures("base", t0, 0, Inf)
fit_measures("both", tobit(f, left = 0, right = 4, data = d), 0, 4)
fit_measures("upper", tobit(f, left = -Inf, right = 5, data = d), -Inf, 5)

# The conditional-moment normality test of the tobit censored from below at zero: per
# observation the moment vector, censored observations by their conditional expectations;
# LM = 1' V (V'V)^-1 V' 1.
# Above an upper limit the expectations are those beyond c with the Mills ratio
# lam = -phi(c)/(1 - Phi(c)) in the same formulas.
normality <- function(fit, cl, below) {
  b <- coef(fit); s <- fit$scale; xb <- drop(X %*% b)
  e <- (y - xb) / s; z <- (cl - xb) / s
  lam <- if (below) dnorm(z) / pnorm(z) else -dnorm(z) / pnorm(z, lower.tail = FALSE)
  cen <- if (below) y <= cl else y >= cl
  V <- cbind(e * X, e^2 - 1, e^3, e^4 - 3)
  V[cen, ] <- cbind(-lam * X, -z * lam, -(z^2 + 2) * lam, -(z^2 + 3) * z * lam)[cen, ]
  S <- colSums(V)
  drop(t(S) %*% solve(crossprod(V)) %*% S)
}
b <- coef(t0); s <- t0$scale
put("base.normality", normality(t0, 0, TRUE))
put("upper.normality", normality(tobit(f, left = -Inf, right = 5, data = d), 5, FALSE))

# Marginal effects at the means: the tobit's P b (P = Phi(zU) - Phi(zL)) and the truncated
# regression's scale factor times b, with the conditional mean of y* inside the limits;
# standard errors by the delta method with numerical derivatives.
library(numDeriv)
xbar <- colMeans(X)
effects <- function(p, L, U, truncated) {
  k <- length(p) - 1; bb <- p[1:k]; s <- p[k + 1]
  m <- sum(xbar * bb); zL <- (L - m) / s; zU <- (U - m) / s
  fL <- if (is.finite(zL)) dnorm(zL) else 0; fU <- if (is.finite(zU)) dnorm(zU) else 0
  P <- max(pnorm(zU) - pnorm(zL), 1e-4)
  zfL <- if (is.finite(zL)) zL * fL else 0; zfU <- if (is.finite(zU)) zU * fU else 0
  scale <- if (truncated) 1 + (zfL - zfU) / P - ((fL - fU) / P)^2 else P
  c(m + s * (fL - fU) / P, scale, scale * bb)
}
me <- function(key, p, V, L, U, truncated) {
  v <- effects(p, L, U, truncated)
  J <- jacobian(function(q) effects(q, L, U, truncated)[-(1:2)], p)
  put(paste0(key, ".me"), v)
  put(paste0(key, ".mese"), sqrt(diag(J %*% V %*% t(J))))
}
me("base", c(b, s), to_sigma(t0), 0, Inf, FALSE)
tr <- read.table("tobit_reference.txt", row.names = NULL, fill = TRUE, header = FALSE)
row <- function(key) as.numeric(tr[tr[, 1] == key, -1])
pt <- row("trunc.b")[1:7]
pos <- d[d$affairs > 0, ]; Xp <- model.matrix(f, pos); yp <- pos$affairs
nll <- function(p) {
  xb <- drop(Xp %*% p[1:6]); -sum(dnorm(yp, xb, p[7], log = TRUE) - pnorm(xb / p[7], log.p = TRUE))
}
me("trunc", pt, solve(hessian(nll, pt)), 0, Inf, TRUE)

# The weighted tobit (;Wts=w with w = religion / mean(religion), weights as frequencies).
w <- d$religion / mean(d$religion)
tw <- survreg(Surv(affairs, affairs > 0, type = "left") ~ age + yrsmarr + religion + occup + rating,
              data = d, weights = w, dist = "gaussian", control = survreg.control(rel.tolerance = 1e-12))
put("wts.b", c(coef(tw), tw$scale))
put("wts.se", sqrt(diag(to_sigma(tw))))
put("wts.logl", as.numeric(logLik(tw)))
close(out)

# The tobit with ;Cluster=cl, cl = (row - 1) %/% 5 (121 clusters of consecutive rows): the
# sandwich V (sum over clusters of s_c s_c') V with scores in (b, sigma), times G/(G - 1) and
# (n - 1)/(n - K).
loglik_obs <- function(p) {
  xb <- drop(X %*% p[1:6]); s <- p[7]
  ifelse(y <= 0, pnorm(-xb / s, log.p = TRUE), dnorm(y, xb, s, log = TRUE))
}
p0 <- c(coef(t0), t0$scale)
Sc <- jacobian(loglik_obs, p0)
cl <- (seq_len(nrow(d)) - 1) %/% 5
Sg <- rowsum(Sc, cl)
G <- nrow(Sg); n <- nrow(d); K <- length(p0)
Vs <- to_sigma(t0)
Vc <- Vs %*% crossprod(Sg) %*% Vs * G / (G - 1) * (n - 1) / (n - K)
out <- file("limited_reference.txt", "a")
put("cluster.se", sqrt(diag(Vc)))
close(out)

# The elasticities of the tobit's marginal effects at the means: effect x / E[y] there.
out <- file("limited_reference.txt", "a")
m0 <- sum(xbar * b)
put("base.elast", (effects(c(b, s), 0, Inf, FALSE)[-(1:2)] * xbar / ey(m0, s, 0, Inf))[-1])
close(out)
