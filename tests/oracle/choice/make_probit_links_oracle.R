# Reference values of the binary choice links, proportions data, weights, robust and clustered
# covariance, fit measures, prediction tables and the Hosmer-Lemeshow grouping of PROBIT.
# Run: Rscript make_probit_links_oracle.R > probit_links_reference.txt
# Data: AER SwissLabor (participation and foreign as 0/1; the columns are already stored in
# probit_reference.txt) and MASS menarche with y = Menarche/Total.
# Standard errors everywhere are the inverse of the observed Hessian of the (weighted) log
# likelihood, formed here: glm's vcov is the expected information, which differs off the
# canonical link.
suppressMessages({ library(AER); library(MASS); library(ordinal) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
y <- as.numeric(d$participation == "yes")
X <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids, as.numeric(d$foreign == "yes"))
n <- nrow(X)
K <- ncol(X)
ctl <- glm.control(epsilon = 1e-14, maxit = 200)

# Per-observation derivatives of l = y ln P + (1-y) ln(1-P) with respect to the index a.
deriv <- function(link, a, y) {
  if (link == "probit") {
    P <- pnorm(a); Q <- pnorm(-a); f <- dnorm(a)
    d1 <- y * f / P - (1 - y) * f / Q
    d2 <- y * (-a * f / P - (f / P)^2) - (1 - y) * (-a * f / Q + (f / Q)^2)
  } else if (link == "cloglog") {
    e <- exp(a); P <- -expm1(-e); Q <- exp(-e); r <- e * Q / P
    d1 <- y * r - (1 - y) * e
    d2 <- y * r * (1 - e - r) - (1 - y) * e
  } else {  # gompertz P = exp(-exp(-a))
    e <- exp(-a); P <- exp(-e); Q <- -expm1(-e); t <- e * P / Q
    d1 <- y * e - (1 - y) * t
    d2 <- -y * e - (1 - y) * t * (e - 1 + t)
  }
  list(P = P, d1 = d1, d2 = d2)
}
loglik <- function(link, b, X, y, w) {
  P <- deriv(link, drop(X %*% b), y)$P
  sum(w * (y * log(P) + (1 - y) * log(1 - P)))
}
observed_v <- function(link, b, X, y, w) {
  dd <- deriv(link, drop(X %*% b), y)
  solve(crossprod(X * (-w * dd$d2), X))
}

# Complementary log-log on SwissLabor.
fit <- glm(y ~ X - 1, family = binomial("cloglog"), control = ctl)
b <- coef(fit); V <- observed_v("cloglog", b, X, y, rep(1, n))
out("comp.b", b); out("comp.varb", t(V)); out("comp.logl", logLik(fit)[1])
# Gompertz: cloglog fitted to 1 - y, coefficients negated.
fit <- glm(I(1 - y) ~ X - 1, family = binomial("cloglog"), control = ctl)
b <- -coef(fit); V <- observed_v("gompertz", b, X, y, rep(1, n))
out("gomp.b", b); out("gomp.varb", t(V)); out("gomp.logl", loglik("gompertz", b, X, y, rep(1, n)))

# Probit with weights (normalised to mean 1 as the command does) and the plain probit's
# robust sandwich, clusters of 8 consecutive rows, and the choice-based (weighted) sandwich.
wt <- 1 + (seq_len(n) %% 3)
wn <- wt * n / sum(wt)
out("data.wt", wt)
fit <- suppressWarnings(glm(y ~ X - 1, family = binomial("probit"), weights = wn, control = ctl))
b <- coef(fit); V <- observed_v("probit", b, X, y, wn)
out("wts.b", b); out("wts.varb", t(V)); out("wts.logl", loglik("probit", b, X, y, wn))
p <- sum(wn * y) / n
out("wts.logl0", n * (p * log(p) + (1 - p) * log(1 - p)))
fit <- glm(y ~ X - 1, family = binomial("probit"), control = ctl)
b <- coef(fit); V <- observed_v("probit", b, X, y, rep(1, n))
dd <- deriv("probit", drop(X %*% b), y)
G <- X * dd$d1  # per-observation scores of l
out("robust.varb", t(V %*% crossprod(G) %*% V))
cl <- (seq_len(n) - 1) %/% 8
Gc <- rowsum(G, cl)
Gn <- nrow(Gc)
M <- Gn / (Gn - 1) * (n - 1) / (n - K) * crossprod(Gc)
out("cluster.varb", t(V %*% M %*% V))
# ;Robust with weights uses the raw weights: H = sum w h x x', middle sum w s^2 x x'.
fitw <- suppressWarnings(glm(y ~ X - 1, family = binomial("probit"), weights = wt, control = ctl))
bw <- coef(fitw); Vw <- observed_v("probit", bw, X, y, wt)
dw <- deriv("probit", drop(X %*% bw), y)
out("robustwts.b", bw)
out("robustwts.varb", t(Vw %*% crossprod(X * (wt * dw$d1^2), X) %*% Vw))

# Choice-based sampling (;Choice) with the weights scaled to mean 1: H^-1 (sum w s^2 x x') H^-1.
fitc <- suppressWarnings(glm(y ~ X - 1, family = binomial("probit"), weights = wn, control = ctl))
bc <- coef(fitc); Vc <- observed_v("probit", bc, X, y, wn)
dc <- deriv("probit", drop(X %*% bc), y)
out("choice.varb", t(Vc %*% crossprod(X * (wn * dc$d1^2), X) %*% Vc))

# Fit measures and prediction tables of the plain probit.
P <- pnorm(drop(X %*% b))
N1 <- sum(y); N0 <- n - N1; P1 <- N1 / n
L <- sum(y * log(P) + (1 - y) * log(1 - P))
L0 <- sum(y * log(P1) + (1 - y) * log(1 - P1))
Mc <- 1 - L / L0
dv <- n / (2 * L0)
H <- -sum(P * log(P) + (1 - P) * log(1 - P))
fm <- c(-n * log(2), L0, L, Mc, 1 - abs(L / L0)^(-2 * L0 / n), 1 - exp(-2 * (L - L0) / n),
        2 * (K - L) / n, (log(n) * K - 2 * L) / n, H / (0.69314718 * n),
        1 - sum((y - P)^2) / sum((y - P1)^2), sum(P * y + (1 - P) * (1 - y)) / n,
        Mc * (dv - 1) / (dv - Mc), sum(P * (y / N1 - (1 - y) / N0)))
out("fit.measures", fm)
out("fit.table50", as.vector(t(table(factor(y, 0:1), factor(P > 0.5, c(FALSE, TRUE))))))
out("fit.table30", as.vector(t(table(factor(y, 0:1), factor(P > 0.3, c(FALSE, TRUE))))))
out("fit.probtable", c(sum((1 - y) * (1 - P)), sum((1 - y) * P), sum(y * (1 - P)), sum(y * P)))
# Hosmer-Lemeshow: ten groups of floor(n/10) after sorting by the fitted probability (in
# single precision); the largest n - 10g left out.
hl <- function(P, y) {
  ps <- as.numeric(as.single(P)); o <- order(ps); g <- n %/% 10
  chi <- 0; df <- -2
  for (j in 1:10) {
    idx <- o[((j - 1) * g + 1):(j * g)]
    yb <- mean(y[idx]); pb <- mean(ps[idx])
    if (pb > 1e-7 && pb < 1) { df <- df + 1; chi <- chi + g * (yb - pb)^2 / (pb * (1 - pb)) }
  }
  c(chi, pchisq(chi, df, lower.tail = FALSE), df)
}
out("hosmer", hl(P, y))

# Heteroscedastic probit: P(y=1) = Phi(b'x / exp(g*z)) with z = age, by ordinal::clm
# (threshold = -constant, the location terms the slopes).
dd2 <- data.frame(yf = factor(y), income = X[, 2], age = X[, 3], educ = X[, 4], young = X[, 5],
                  old = X[, 6], foreign = X[, 7])
cf <- clm(yf ~ income + age + educ + young + old + foreign, scale = ~ age, data = dd2,
          link = "probit", control = clm.control(gradTol = 1e-12, maxIter = 500))
bh <- c(-cf$alpha, cf$beta, cf$zeta)
Vc <- vcov(cf)
J <- diag(length(bh)); J[1, 1] <- -1
out("het.b", bh); out("het.se", sqrt(diag(J %*% Vc %*% t(J)))); out("het.logl", cf$logLik)

# menarche: y the proportion, probit on one, age.
data(menarche)
ym <- menarche$Menarche / menarche$Total
Xm <- cbind(1, menarche$Age)
out("data.men.y", ym); out("data.men.age", menarche$Age)
fit <- suppressWarnings(glm(ym ~ Xm - 1, family = quasibinomial("probit"), control = ctl))
b <- coef(fit); V <- observed_v("probit", b, Xm, ym, rep(1, nrow(Xm)))
out("men.b", b); out("men.varb", t(V)); out("men.logl", loglik("probit", b, Xm, ym, rep(1, nrow(Xm))))

# mtcars, am on one, wt, complementary log-log (the script test probit_estimation.tbk).
Xc <- cbind(1, mtcars$wt)
fit <- glm(mtcars$am ~ Xc - 1, family = binomial("cloglog"), control = ctl)
b <- coef(fit); V <- observed_v("cloglog", b, Xc, mtcars$am, rep(1, 32))
out("mtcars.comp.b", b); out("mtcars.comp.se", sqrt(diag(V))); out("mtcars.comp.logl", logLik(fit)[1])

# ;Hold(IMR=lam) after the SwissLabor probit: phi/Phi for y = 1, -phi/(1 - Phi) for y = 0.
fit <- glm(y ~ X - 1, family = binomial("probit"), control = ctl)
z <- drop(X %*% coef(fit))
out("hold.imr", ifelse(y == 1, dnorm(z) / pnorm(z), -dnorm(z) / pnorm(-z)))

# Partial observability (;Rh2=): y = 1 when both probit indices are positive. Generated data
# (seed 3, 2000 rows, rho 0.3), equation 1 on one, x1 and equation 2 on one, x2; correlated
# (rho last) and independent (;Sel). Maximised by optim BFGS with the analytic gradient (rho
# as tanh of a free value), then polished by Newton steps on the analytic gradient with the
# Hessian as numDeriv's Jacobian of that gradient (the gradient is printed as the check).
statmod_free_gl <- function(n) {
  i <- seq_len(n - 1); b <- i / sqrt(4 * i^2 - 1)
  J <- matrix(0, n, n); J[cbind(i, i + 1)] <- b; J[cbind(i + 1, i)] <- b
  e <- eigen(J, symmetric = TRUE)
  list(x = e$values, w = 2 * e$vectors[1, ]^2)
}
gl40 <- statmod_free_gl(40)
bvn <- function(a1, a2, rho) {
  # P(Z1 <= a1, Z2 <= a2): Phi(a1) Phi(a2) plus the integral of the density over the
  # correlation from 0 to rho (40-point Gauss-Legendre).
  s <- 0
  for (i in seq_along(gl40$x)) {
    r <- rho * (gl40$x[i] + 1) / 2
    s <- s + gl40$w[i] * exp(-(a1^2 - 2 * r * a1 * a2 + a2^2) / (2 * (1 - r^2))) / sqrt(1 - r^2)
  }
  pnorm(a1) * pnorm(a2) + rho / 2 * s / (2 * pi)
}
set.seed(3)
np <- 2000
x1 <- round(rnorm(np), 4); x2 <- round(rnorm(np), 4)
e <- MASS::mvrnorm(np, c(0, 0), matrix(c(1, 0.3, 0.3, 1), 2))
yp <- as.numeric(1 + 1.5 * x1 + e[, 1] > 0 & 1 + 1.5 * x2 + e[, 2] > 0)
out("data.po.y", yp); out("data.po.x1", x1); out("data.po.x2", x2)
X1 <- cbind(1, x1); X2 <- cbind(1, x2)
# Log likelihood and its gradient in (b1, b2, rho); rho absent for the independent form.
po_ll <- function(th, correlated) {
  a1 <- drop(X1 %*% th[1:2]); a2 <- drop(X2 %*% th[3:4])
  F <- if (correlated) bvn(a1, a2, th[5]) else pnorm(a1) * pnorm(a2)
  sum(ifelse(yp == 1, log(F), log(1 - F)))
}
po_grad <- function(th, correlated) {
  a1 <- drop(X1 %*% th[1:2]); a2 <- drop(X2 %*% th[3:4])
  if (correlated) {
    r <- th[5]; s <- sqrt(1 - r^2)
    F <- bvn(a1, a2, r)
    f1 <- dnorm(a1) * pnorm((a2 - r * a1) / s)
    f2 <- dnorm(a2) * pnorm((a1 - r * a2) / s)
    fr <- exp(-(a1^2 - 2 * r * a1 * a2 + a2^2) / (2 * s^2)) / (2 * pi * s)
  } else {
    F <- pnorm(a1) * pnorm(a2)
    f1 <- dnorm(a1) * pnorm(a2); f2 <- dnorm(a2) * pnorm(a1); fr <- NULL
  }
  m <- yp / F - (1 - yp) / (1 - F)
  c(colSums(m * f1 * X1), colSums(m * f2 * X2), if (correlated) sum(m * fr))
}
for (correlated in c(TRUE, FALSE)) {
  free <- function(t) if (correlated) c(t[1:4], tanh(t[5])) else t
  th <- c(0.1, 0, 0.1, 0, if (correlated) 0)
  o <- suppressWarnings(optim(th, function(t) -po_ll(free(t), correlated), function(t) {
    g <- -po_grad(free(t), correlated)
    if (correlated) g[5] <- g[5] * (1 - tanh(t[5])^2)
    g
  }, method = "BFGS", control = list(reltol = 1e-14, maxit = 5000)))
  th <- free(o$par)
  for (pass in 1:6) {
    H <- numDeriv::jacobian(function(t) po_grad(t, correlated), th)
    H <- (H + t(H)) / 2
    th <- th - solve(H, po_grad(th, correlated))
  }
  key <- if (correlated) "po" else "poind"
  out(paste0(key, ".b"), th); out(paste0(key, ".logl"), po_ll(th, correlated))
  out(paste0(key, ".grad"), po_grad(th, correlated))
}

# ;OLS with ;Rh2=: least squares of y on each equation's variables (one, x1 and one, x2).
o1 <- lm(yp ~ x1); o2 <- lm(yp ~ x2)
out("pools.b1", coef(o1)); out("pools.se1", sqrt(diag(vcov(o1))))
out("pools.b2", coef(o2)); out("pools.se2", sqrt(diag(vcov(o2))))
