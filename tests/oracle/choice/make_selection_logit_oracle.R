# Reference values of the simulated selection criterion (model code 39) and of LOGIT;Sel, and
# of the panel fractional-response criterion (code 45), from R.
# Run: Rscript make_selection_logit_oracle.R > selection_logit_reference.txt
# Draws: unit i (1-based row of the sample), draw r of R takes the Halton value of index
# (i - 1) R + r + 10 in base 7 (the radical inverse below), e = qnorm(u) (|e| for the
# frontier). PSID1976 (AER): held probit of participation on one, age, education, youngkids,
# oldkids; among participants y = [hours >= 1000] (binary) or hours coded 0-2 (<1000, <2000,
# else) on one, education, experience; log wage frontier on one, education, experience.
# DoctorVisits (AER, first 400 rows): visits, d = illness on one, age, female, income.
# lme4's cbpp: incidence / size by herd and period, regressors one and the period dummies.
suppressMessages({
  library(AER)
  library(lme4)
  library(mvtnorm)
  library(numDeriv)
})
options(digits = 15)
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 16, format = "g"), "\n")
halton <- function(index, base = 7) {
  sapply(index, function(i) {
    f <- 1
    h <- 0
    while (i > 0) {
      f <- f / base
      h <- h + f * (i %% base)
      i <- i %/% base
    }
    h
  })
}
draws <- function(N, R) {
  E <- matrix(0, N, R)
  for (i in 1:N) E[i, ] <- qnorm(halton((i - 1) * R + 1:R + 10))
  E
}
clamp <- function(x, lo, hi) pmin(pmax(x, lo), hi)

data("PSID1976")
d <- PSID1976
part <- as.numeric(d$participation == "yes")
N <- nrow(d)
W <- cbind(1, d$age, d$education, d$youngkids, d$oldkids)
X <- cbind(1, d$education, d$experience)
ybin <- as.numeric(part == 1 & d$hours >= 1000)
y3 <- ifelse(part == 1, ifelse(d$hours < 1000, 0, ifelse(d$hours < 2000, 1, 2)), 0)
lwage <- ifelse(part == 1, log(pmax(d$wage, 0.01)), 0)
cat("# PSID1976 columns\n")
out("data.part", part)
out("data.age", d$age)
out("data.educ", d$education)
out("data.youngk", d$youngkids)
out("data.oldk", d$oldkids)
out("data.exper", d$experience)
out("data.ybin", ybin)
out("data.y3", y3)
out("data.lwage", lwage)
pr <- glm(part ~ W - 1, family = binomial("probit"),
          control = glm.control(epsilon = 1e-14, maxit = 100))
gam <- unname(coef(pr))
out("probit.gamma", gam)

# Kind 2: F and g of minus the simulated log likelihood.
kind2 <- function(p, R = 50, E = draws(N, R)) {
  K <- 3; K2 <- 5
  b <- p[1:K]; g <- p[K + 1:K2]; s <- p[K + K2 + 1]; th <- p[K + K2 + 2]
  a <- drop(W %*% g); z <- drop(X %*% b)
  del <- 2 * part - 1; q <- 2 * ybin - 1
  t <- clamp(del * (a + th * E), -7, 7)
  Phi <- pnorm(t); phi <- dnorm(t)
  v <- clamp(q * (z + s * E), -40, 40)
  L <- plogis(clamp(v, -15, 15)); lam <- L * (1 - L)
  Lsel <- part * L + (1 - part)
  ell <- Phi * Lsel
  Li <- rowMeans(ell)
  F <- -sum(log(Li))
  # d ell / d index terms
  dsel <- del * phi * Lsel            # d ell / d (a + th e)
  dlog <- part * (q * lam * Phi)            # d ell / d (z + s e)
  G <- c(colSums(X * rowMeans(dlog) / Li), colSums(W * rowMeans(dsel) / Li),
         sum(rowMeans(dlog * E) / Li), sum(rowMeans(dsel * E) / Li))
  list(F = F, g = -G)
}
p2 <- c(-1.2, 0.1, 0.05, gam, 0.8, 0.6)
k2 <- kind2(p2)
stopifnot(max(abs(k2$g - grad(function(p) kind2(p)$F, p2))) < 1e-5)
cat("# kind 2 at a given point, Halton, R = 50\n")
out("kind2.point", p2)
out("kind2.F", k2$F)
out("kind2.g", k2$g)

# LOGIT;Sel binary, ;Halton;Pts=50: the maximum of the simulated likelihood.
E50 <- draws(N, 50)
fit <- function(f, start) {
  o <- optim(start, function(p) f(p)$F, function(p) f(p)$g, method = "BFGS",
             control = list(reltol = 1e-16, maxit = 5000))
  p <- o$par
  for (i in 1:8) p <- p - solve(jacobian(function(q) f(q)$g, p), f(p)$g)
  p
}
f2 <- function(p) kind2(p, 50, E50)
sb <- glm(ybin[part == 1] ~ X[part == 1, ] - 1, family = binomial())
pb <- fit(f2, c(coef(sb), gam, 0.01, 0))
cat("# LOGIT;Sel binary: beta (3), gamma (5), sigma, t; logL\n")
out("binary.b", pb)
out("binary.logl", -f2(pb)$F)
out("binary.rho", pb[10] / sqrt(1 + pb[10]^2))

# Kind 3: J = 3 outcomes, blocks of K = 3, lambda (3), gamma (5), theta.
kind3 <- function(p, R = 50, E = draws(N, R)) {
  K <- 3; J <- 3; K2 <- 5
  B <- matrix(p[1:(K * J)], K, J); lam <- p[K * J + 1:J]
  g <- p[(K + 1) * J + 1:K2]; th <- p[length(p)]
  a <- drop(W %*% g); del <- 2 * part - 1
  t <- clamp(del * (a + th * E), -7, 7)
  Phi <- pnorm(t); phi <- dnorm(t)
  U <- lapply(1:J, function(j) drop(X %*% B[, j]) + lam[j] * E)
  mx <- do.call(pmax, U)
  ex <- lapply(U, function(u) exp(u - mx)); S <- Reduce(`+`, ex)
  P <- lapply(ex, function(e) e / S)
  Py <- matrix(0, N, R)
  for (j in 1:J) Py <- Py + (y3 == j - 1) * P[[j]]
  Py[part == 0, ] <- 1
  ell <- Phi * Py
  Li <- rowMeans(ell)
  G <- numeric(length(p))
  for (j in 1:J) {
    c <- ((y3 == j - 1) - P[[j]]) * ell
    c[part == 0, ] <- 0
    G[(j - 1) * K + 1:K] <- colSums(X * rowMeans(c) / Li)
    G[K * J + j] <- sum(rowMeans(c * E) / Li)
  }
  ds <- del * phi * Py
  G[(K + 1) * J + 1:K2] <- colSums(W * rowMeans(ds) / Li)
  G[length(p)] <- sum(rowMeans(ds * E) / Li)
  list(F = -sum(log(Li)), g = -G)
}
p3 <- c(0, 0, 0, 0.5, 0.02, -0.01, -1, 0.05, 0.01, 0, 0.3, -0.2, gam, 0.4)
k3 <- kind3(p3)
stopifnot(max(abs(k3$g - grad(function(p) kind3(p)$F, p3))) < 1e-5)
cat("# kind 3 at a given point, Halton, R = 50\n")
out("kind3.point", p3)
out("kind3.F", k3$F)
out("kind3.g", k3$g)
# The multinomial form's maximum: outcome 0's block and lambda_1 fixed at 0.
free3 <- setdiff(1:length(p3), c(1:3, 10))
f3 <- function(q) {
  p <- numeric(length(p3)); p[free3] <- q
  r <- kind3(p, 50, E50)
  list(F = r$F, g = r$g[free3])
}
sm <- nnet::multinom(factor(y3[part == 1]) ~ X[part == 1, ] - 1, trace = FALSE, reltol = 1e-14)
s3 <- c(t(coef(sm)))
q3 <- fit(f3, c(s3, 1e-5, 1e-5, gam, 1e-5))
cat("# LOGIT;Sel multinomial: blocks 1..2, theta_1, theta_2, gamma (5), t; logL\n")
out("multi.b", q3)
out("multi.logl", -f3(q3)$F)

# Kinds 128 and 129: DoctorVisits, first 400 rows.
data("DoctorVisits")
dv <- DoctorVisits[1:400, ]
Zc <- cbind(1, dv$age, as.numeric(dv$gender == "female"), dv$income)
Xc <- cbind(1, dv$illness, dv$income)
yc <- dv$visits; dc <- dv$illness
out("dv.visits", yc)
out("dv.illness", dc)
out("dv.age", dv$age)
out("dv.female", Zc[, 3])
out("dv.income", dv$income)
count_crit <- function(p, nb, R = 20, E = draws(nrow(Zc), R)) {
  K2 <- 4; K1 <- 3
  pi <- p[1:K2]; th <- p[K2 + 1]; s <- p[K2 + 2]; b <- p[K2 + 2 + 1:K1]; la <- p[K2 + K1 + 3]
  eps <- dc - (drop(Zc %*% pi) + th * E)
  lnf <- log(s) - (s * eps)^2 / 2 - log(sqrt(2 * pi_))
  u <- drop(Xc %*% b) + la * E
  mu <- exp(u)
  if (!nb) {
    lnP <- yc * u - mu - lgamma(yc + 1)
  } else {
    al <- p[K2 + K1 + 4]
    q <- al / (al + mu)
    lnP <- lgamma(yc + al) - lgamma(al) - lgamma(yc + 1) + al * log(q) + yc * log(1 - q)
  }
  -sum(log(rowMeans(exp(lnP + lnf))))
}
pi_ <- base::pi
ols <- lm(dc ~ Zc - 1)
pc0 <- c(coef(ols), 0, 1 / summary(ols)$sigma, coef(glm(yc ~ Xc - 1, family = poisson())), 0)
F0 <- -sum(dnorm(dc, drop(Zc %*% pc0[1:4]), 1 / pc0[6], log = TRUE) +
             dpois(yc, exp(drop(Xc %*% pc0[7:9])), log = TRUE))
cat("# kinds 128/129 on DoctorVisits (400 rows); theta = lambda = 0\n")
out("count.point0", pc0)
out("count.F0", F0)
pc <- pc0; pc[5] <- 0.3; pc[10] <- 0.4
Ec <- draws(400, 20)
out("count.point", pc)
out("count.F128", count_crit(pc, FALSE, 20, Ec))
out("count.g128", grad(function(p) count_crit(p, FALSE, 20, Ec), pc))
pn <- c(pc, 1.5)
out("count.F129", count_crit(pn, TRUE, 20, Ec))
out("count.g129", grad(function(p) count_crit(p, TRUE, 20, Ec), pn))

# Kind 1: the frontier with selection, simulated (Halton, R = 50) and closed forms, S = +1, -1.
sel <- part == 1
b0 <- coef(lm(lwage[sel] ~ X[sel, ] - 1))
a <- drop(W %*% gam)
frontier_sim <- function(p, S, R = 50, E = abs(draws(N, R))) {
  b <- p[1:3]; su <- exp(-p[4]); sv <- exp(p[5]); rho <- p[6]
  e0 <- S * (lwage - drop(X %*% b))
  eps <- e0 + su * E
  f <- dnorm(eps / sv) / sv
  Phi <- pnorm((2 * part - 1) * (rho * eps / sv + a) / sqrt(1 - rho^2))
  ell <- Phi * f
  Li <- rowMeans(ell)
  list(F = -sum(log(Li[sel])), ineff = rowSums(ell * su * E) / rowSums(ell))
}
frontier_closed <- function(p, S) {
  b <- p[1:3]; su <- exp(-p[4]); sv <- exp(p[5]); rho <- p[6]
  e <- S * (lwage - drop(X %*% b)); s2 <- su^2 + sv^2
  m1 <- a + rho * sv * e / s2; m2 <- -su^2 * e / s2
  V <- matrix(c(((1 - rho^2) * sv^2 + su^2) / s2, rho * sv * su^2 / s2,
                rho * sv * su^2 / s2, su^2 * sv^2 / s2), 2, 2)
  P <- sapply(which(sel), function(i)
    pmvnorm(lower = c(0, 0), upper = c(Inf, Inf), mean = c(m1[i], m2[i]), sigma = V,
            algorithm = TVPACK(abseps = 1e-15)))
  -sum(log(2) - 0.5 * log(s2) + dnorm(e[sel] / sqrt(s2), log = TRUE) + log(P))
}
pf <- c(b0 + c(0.3, 0, 0), -log(0.3), log(0.4), 0.4)
cat("# kind 1 at a given point: beta (3), omega_u, omega_v, rho\n")
out("frontier.point", pf)
for (S in c(1, -1)) {
  tag <- if (S > 0) "plus" else "minus"
  pS <- pf
  if (S < 0) pS[1:3] <- b0 - c(0.3, 0, 0)
  out(paste0("frontier.", tag, ".point"), pS)
  fs <- frontier_sim(pS, S)
  out(paste0("frontier.", tag, ".Fsim"), fs$F)
  out(paste0("frontier.", tag, ".ineff1"), fs$ineff[which(!sel)[1]])
  out(paste0("frontier.", tag, ".Fclosed"), frontier_closed(pS, S))
  # The closed form's estimate -ln E[exp(-u) | eps, selected] of the first selected row, by
  # numerical integration over the half-normal u.
  i <- which(sel)[1]
  su <- exp(-pS[4]); sv <- exp(pS[5]); rho <- pS[6]
  e <- S * (lwage[i] - sum(X[i, ] * pS[1:3]))
  dens <- function(u) dnorm((e + u) / sv) * pnorm((rho * (e + u) / sv + a[i]) / sqrt(1 - rho^2)) *
    dnorm(u / su)
  num <- integrate(function(u) exp(-u) * dens(u), 0, Inf, rel.tol = 1e-13)$value
  den <- integrate(dens, 0, Inf, rel.tol = 1e-13)$value
  out(paste0("frontier.", tag, ".ineff_closed"), -log(num / den))
}

# Code 45 on cbpp: y = incidence / size by herd, regressors one and the period dummies.
cb <- cbpp[order(cbpp$herd, cbpp$period), ]
yf <- cb$incidence / cb$size
Xf <- model.matrix(~ period, cb)
herd <- as.integer(cb$herd)
out("cbpp.y", yf)
out("cbpp.herd", herd)
out("cbpp.period", as.integer(cb$period))
g0 <- glm(yf ~ Xf - 1, family = quasibinomial("probit"),
          control = glm.control(epsilon = 1e-14, maxit = 100))
bf0 <- unname(coef(g0))
out("frac.b0", bf0)
bf <- bf0 + c(0.1, -0.05, 0.02, 0.03)
out("frac.b", bf)
frac <- function(b, rho) {
  a0 <- drop(Xf %*% bf0); z <- drop(Xf %*% b)
  s <- sqrt(pnorm(a0) * (1 - pnorm(a0))); r <- yf - pnorm(z); D <- -dnorm(z) * Xf
  F <- 0; g <- 0; H <- 0; M <- 0
  for (h in unique(herd)) {
    i <- which(herd == h)
    V <- outer(s[i], s[i]) * (rho + (1 - rho) * diag(length(i)))
    Wm <- solve(V)
    F <- F + drop(t(r[i]) %*% Wm %*% r[i])
    u <- t(D[i, , drop = FALSE]) %*% Wm %*% r[i]
    g <- g + 2 * u
    H <- H + t(D[i, , drop = FALSE]) %*% Wm %*% D[i, , drop = FALSE]
    M <- M + u %*% t(u)
  }
  list(F = F, g = drop(g), H = H, M = M)
}
r0 <- frac(bf, 0)
a0 <- drop(Xf %*% bf0)
stopifnot(abs(r0$F - sum((yf - pnorm(drop(Xf %*% bf)))^2 / (pnorm(a0) * (1 - pnorm(a0))))) < 1e-9)
out("frac.F0", r0$F)
r3 <- frac(bf, 0.3)
stopifnot(max(abs(r3$g - grad(function(b) frac(b, 0.3)$F, bf))) < 1e-6)
out("frac.F3", r3$F)
out("frac.g3", r3$g)
out("frac.H3", r3$H)
out("frac.M3", r3$M)
