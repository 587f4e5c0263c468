# Reference values of the middle-inflated ordered probit (ORDERED;Inf=1) tests.
# Run: Rscript make_miop_oracle.R > miop_reference.txt
# MASS housing expanded to one row per respondent (1,681 rows), satisfaction coded 0-2 and
# cell 1 inflated; the ordered equation on one, inflm, inflh, conth, the split equation on
# one and type (the housing type's code 0-3: tower, apartment, atrium, terrace). The likelihood
#   P(y) = Phi2(q, mu(y) - a; -rho) - Phi2(q, mu(y-1) - a; -rho) (+ Phi(-q) when y = 1)
# with mu(-1) = -Inf, mu(0) = 0, mu(J) = Inf is maximised here directly (the housing cells
# with their frequencies as weights, which is the expanded sample), with rho fixed at 0 and
# with rho free. Phi2 is Plackett's integral over the angle by 96-point Gauss-Legendre; its
# derivatives are phi(u) Phi((v - r u)/s) and phi(v) Phi((u - r v)/s), s = sqrt(1 - r^2),
# and the bivariate density. The covariance is the inverse of the weighted outer products of
# the scores (BHHH), as ORDERED;Inf= reports it.
suppressMessages(library(MASS))
h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
mk <- function(d) list(
  y = as.integer(d$Sat) - 1,
  X = cbind(1, inflm = as.numeric(d$Infl == "Medium"), inflh = as.numeric(d$Infl == "High"),
            conth = as.numeric(d$Cont == "High")),
  Zm = cbind(1, type = as.integer(d$Type) - 1))
e <- mk(h)
cat("# housing: sat (0-2), inflm, inflh, conth, type (0-3)\n")
out("data.sat", e$y)
for (k in c("inflm", "inflh", "conth")) out(paste0("data.", k), e$X[, k])
out("data.type", e$Zm[, "type"])
g <- mk(housing)
w <- housing$Freq
y <- g$y; X <- g$X; Zm <- g$Zm
K1 <- ncol(X); K2 <- ncol(Zm); J <- 2; m <- 1

# Gauss-Legendre nodes on (-1, 1) by Golub-Welsch.
gl <- function(n) {
  i <- 1:(n - 1); b <- i / sqrt(4 * i^2 - 1)
  A <- matrix(0, n, n); A[cbind(i, i + 1)] <- b; A[cbind(i + 1, i)] <- b
  ev <- eigen(A, symmetric = TRUE)
  list(x = ev$values, w = 2 * ev$vectors[1, ]^2)
}
GL <- gl(96)
bvn <- function(u, v, r) {
  # P(X <= u, Y <= v; r), vectorised over u, v; u or v may be +-Inf.
  base <- pnorm(u) * pnorm(v)
  if (r == 0) return(base)
  a <- asin(r)
  th <- a / 2 * (GL$x + 1)
  uu <- ifelse(is.finite(u), u, 0); vv <- ifelse(is.finite(v), v, 0)
  s <- 0
  for (k in seq_along(th)) {
    c2 <- cos(th[k])^2
    s <- s + GL$w[k] * exp(-(uu^2 + vv^2 - 2 * uu * vv * sin(th[k])) / (2 * c2))
  }
  add <- s * a / 2 / (2 * pi)
  ifelse(is.finite(u) & is.finite(v), base + add, base)
}
d1 <- function(u, v, r) ifelse(is.finite(u), dnorm(u) * pnorm((v - r * u) / sqrt(1 - r^2)), 0)
dens <- function(u, v, r) {
  ok <- is.finite(u) & is.finite(v)
  uu <- ifelse(ok, u, 0); vv <- ifelse(ok, v, 0)
  ifelse(ok, exp(-(uu^2 - 2 * r * uu * vv + vv^2) / (2 * (1 - r^2))) / (2 * pi * sqrt(1 - r^2)), 0)
}
terms <- function(p) {
  be <- p[1:K1]; mu <- c(0, p[K1 + 1:(J - 1)]); ga <- p[K1 + J - 1 + 1:K2]; rho <- p[length(p)]
  a <- drop(X %*% be); q <- drop(Zm %*% ga)
  hi <- ifelse(y == J, Inf, c(mu, Inf)[y + 1] - a)
  lo <- ifelse(y == 0, -Inf, c(-Inf, mu)[y + 1] - a)
  P <- bvn(q, hi, -rho) - bvn(q, lo, -rho) + ifelse(y == m, pnorm(-q), 0)
  # Derivatives of Phi2(q, t; -rho) by q, by t and by -rho, at the two bounds.
  dq <- d1(q, hi, -rho) - d1(q, lo, -rho) - ifelse(y == m, dnorm(q), 0)
  dt_hi <- d1(hi, q, -rho); dt_lo <- d1(lo, q, -rho)
  dr <- -(dens(q, hi, -rho) - dens(q, lo, -rho))
  S <- matrix(0, length(y), length(p))
  S[, 1:K1] <- (dt_lo - dt_hi) * X
  for (j in 1:(J - 1)) {
    S[, K1 + j] <- ifelse(y == j, dt_hi, 0) - ifelse(y == j + 1, dt_lo, 0)
  }
  S[, K1 + J - 1 + 1:K2] <- dq * Zm
  S[, length(p)] <- dr
  list(P = P, S = S / P)
}
negll <- function(p) -sum(w * log(terms(p)$P))
grad <- function(p) -colSums(w * terms(p)$S)

fit <- function(free, start) {
  f <- function(t) { p <- start; p[free] <- t; negll(p) }
  gr <- function(t) { p <- start; p[free] <- t; grad(p)[free] }
  o <- optim(start[free], f, gr, method = "BFGS", control = list(reltol = 1e-15, maxit = 2000))
  message("optim ", o$value, " ", paste(signif(o$par, 5), collapse = " "), " conv ", o$convergence)
  t <- o$par
  # Newton steps on the analytic gradient with a numerical Jacobian.
  for (it in 1:8) {
    Hn <- optimHess(t, f, gr)
    t <- t - solve(Hn, gr(t))
  }
  p <- start; p[free] <- t
  S <- terms(p)$S[, free, drop = FALSE]
  V <- matrix(0, length(p), length(p))
  V[free, free] <- solve(crossprod(S * sqrt(w)))
  list(b = p, V = V, logl = -negll(p), gmax = max(abs(gr(t))))
}
n <- K1 + (J - 1) + K2 + 1
# Start: the plain ordered probit's and a probit of the inflated cell (sign turned).
op <- polr(factor(Sat, ordered = TRUE) ~ Infl + Cont, data = housing, weights = Freq,
           method = "probit")
st <- c(-op$zeta[1], op$coefficients, op$zeta[2] - op$zeta[1],
        -coef(glm(I(y == 1) ~ Zm - 1, family = binomial("probit"), weights = w)), 0)
names(st) <- NULL
f0 <- fit(1:(n - 1), st)
out("nocor.b", f0$b)
out("nocor.varb", f0$V)
out("nocor.logl", f0$logl)
out("nocor.gmax", f0$gmax)
f1 <- fit(1:n, f0$b + c(rep(0, n - 1), 0.1))
out("cor.b", f1$b)
out("cor.varb", f1$V)
out("cor.logl", f1$logl)
out("cor.gmax", f1$gmax)
# The derived cut points mu(l-1) - beta(1), l = 1..J, and their variances.
for (nm in c("nocor", "cor")) {
  f <- if (nm == "nocor") f0 else f1
  cut <- c(0, f$b[K1 + 1:(J - 1)]) - f$b[1]
  vc <- c(f$V[1, 1], sapply(1:(J - 1), function(j) {
    i <- K1 + j; f$V[i, i] - 2 * f$V[i, 1] + f$V[1, 1] }))
  out(paste0(nm, ".cut"), cut)
  out(paste0(nm, ".cutvar"), vc)
  # The outcome table: shares, model probabilities (cell m with Phi(-q)) and the plain ordered
  # probit's, averaged over the sample.
  p <- f$b
  be <- p[1:K1]; mu <- c(0, p[K1 + 1:(J - 1)]); ga <- p[K1 + J - 1 + 1:K2]; rho <- p[n]
  a <- drop(X %*% be); q <- drop(Zm %*% ga)
  cumj <- sapply(0:J, function(j) if (j == J) pnorm(q) else bvn(q, rep(mu[j + 1], length(a)) - a, -rho))
  model <- cumj - cbind(0, cumj[, -ncol(cumj), drop = FALSE])
  model[, m + 1] <- model[, m + 1] + pnorm(-q)
  cp <- sapply(0:J, function(j) if (j == J) rep(1, length(a)) else pnorm(mu[j + 1] - a))
  plain <- cp - cbind(0, cp[, -ncol(cp), drop = FALSE])
  out(paste0(nm, ".share"), sapply(0:J, function(j) sum(w * (y == j))) / sum(w))
  out(paste0(nm, ".model"), colSums(w * model) / sum(w))
  out(paste0(nm, ".plain"), colSums(w * plain) / sum(w))
}
# The plain ordered probit (the start values the command reads from B and MU).
out("ordered.b", st[1:(K1 + J - 1)])
# rho fixed at 0 in the correlated form: the log likelihood of the uncorrelated one.
out("rho0.logl", -negll(c(f0$b[-n], 0)))
# PARTIALS;Effects:type after the model without ;Cor: the average over the respondents of the
# derivative of Prob[y = 1] (the model's own, with Phi(-q)) by type, with the delta-method
# standard error through the BHHH covariance.
suppressMessages(library(numDeriv))
ye <- e$y; Xe <- e$X; Ze <- e$Zm
prob1 <- function(p, z2) {
  be <- p[1:K1]; mu1 <- p[K1 + 1]; ga <- p[K1 + J - 1 + 1:K2]
  a <- drop(Xe %*% be); q <- ga[1] + ga[2] * z2
  pnorm(q) * (pnorm(mu1 - a) - pnorm(-a)) + pnorm(-q)
}
ape <- function(p) {
  h <- 1e-5
  mean((prob1(p, Ze[, 2] + h) - prob1(p, Ze[, 2] - h)) / (2 * h))
}
free <- 1:(n - 1)
g0 <- function(t) { p <- f0$b; p[free] <- t; ape(p) }
Jg <- numDeriv::grad(g0, f0$b[free])
out("partials.type", ape(f0$b))
out("partials.type.se", sqrt(drop(t(Jg) %*% f0$V[free, free] %*% Jg)))
