# Reference values of the self-assessed-health model with misreporting (ORDERED;QMZ) and of its
# probability terms, from R.
# Run: Rscript make_misreporting_oracle.R > misreporting_reference.txt
# Data: ordinal's soup (1847 rows): y = SURENESS with its two lowest levels merged, coded 0-4;
# prod = [Test], gender = [Female], cold = [Yes]. Outcome equation on one, prod, gender;
# XR = one, gender; XM = one, cold. Parameters: b_y (prod, gender), b_r (gender), b_m (cold),
# Mu(01..03), theta(r,y), theta(r,m) (rho = tanh(theta/2)), Alpha(y), Alpha(r), Alpha(m).
suppressMessages({
  library(ordinal)
  library(pbivnorm)
  library(numDeriv)
})
options(digits = 15)
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 16, format = "g"), "\n")
data(soup)
y <- pmax(as.integer(soup$SURENESS) - 2, 0)
prod <- as.numeric(soup$PROD == "Test")
gender <- as.numeric(soup$GENDER == "Female")
cold <- as.numeric(soup$COLD == "Yes")
N <- length(y)
cat("# soup columns\n")
out("data.y", y)
out("data.prod", prod)
out("data.gender", gender)
out("data.cold", cold)

Phi2 <- function(u, v, r) {
  if (all(r == 0)) return(pnorm(u) * pnorm(v))
  pbivnorm(u, v, rep(r, length.out = length(u)))
}
clip <- function(a) pmin(pmax(a, -5), 5)
# P of reported category y at indices a1, a2, a3, cut points mu, correlations r1, r2.
prob <- function(y, a1, a2, a3, mu, r1, r2) {
  a1 <- clip(a1); a2 <- clip(a2); a3 <- clip(a3)
  P <- numeric(length(y))
  t <- function(k) if (k == 0) -a1 else mu[k] - a1
  for (j in 0:4) {
    i <- y == j
    if (!any(i)) next
    P[i] <- switch(j + 1,
      Phi2(a2[i], -a1[i], -r1),
      Phi2(a2[i], mu[1] - a1[i], -r1) - Phi2(a2[i], -a1[i], -r1),
      Phi2(a2[i], mu[2] - a1[i], -r1) - Phi2(a2[i], mu[1] - a1[i], -r1) + Phi2(-a2[i], -a3[i], r2),
      Phi2(a2[i], mu[3] - a1[i], -r1) - Phi2(a2[i], mu[2] - a1[i], -r1) + Phi2(-a2[i], a3[i], -r2),
      Phi2(a2[i], a1[i] - mu[3], r1))
  }
  pmax(P, 1e-9)
}

# The terms at one point: P and the numerical derivatives of ln P in (a1, a2, a3, mu1..3,
# r1, r2) for y = 0..4, both forms.
pt <- c(0.4, -0.3, 1.1, 1.0, 2.0, 2.8, 0.35, -0.25)
for (form in c("independent", "correlated")) {
  for (j in 0:4) {
    f <- function(q) {
      r1 <- if (form == "independent") 0 else q[7]
      r2 <- if (form == "independent") 0 else q[8]
      log(prob(j, q[1], q[2], q[3], q[4:6], r1, r2))
    }
    out(sprintf("term.%s.%d.P", form, j), exp(f(pt)))
    d <- grad(f, pt, method.args = list(eps = 1e-4, r = 6))
    out(sprintf("term.%s.%d.dlnP", form, j), d)
  }
}
out("term.point", pt)

X <- cbind(prod, gender)
XR <- cbind(gender)
XM <- cbind(cold)
loglik <- function(p, per_obs = FALSE, independent = FALSE) {
  by <- p[1:2]; br <- p[3]; bm <- p[4]; mu <- p[5:7]
  r1 <- if (independent) 0 else tanh(p[8] / 2)
  r2 <- if (independent) 0 else tanh(p[9] / 2)
  a1 <- drop(X %*% by) + p[10]; a2 <- drop(XR %*% br) + p[11]; a3 <- drop(XM %*% bm) + p[12]
  l <- log(prob(y, a1, a2, a3, mu, r1, r2))
  if (per_obs) l else sum(l)
}
# The start values: B and MU of the plain ordered probit, BR = (0.5, 0), BM = (0, 0).
fit0 <- clm(factor(y) ~ prod + gender, link = "probit")
th <- unname(fit0$alpha)
B <- c(-th[1], unname(fit0$beta))
MU <- th[2:4] - th[1]
out("start.B", B)
out("start.MU", MU)
out("start.logL", as.numeric(logLik(fit0)))
start <- c(B[2:3], 0, 0, MU, 0, 0, B[1], 0.5, 0)
out("start.p", start)
logl0 <- sum(table(y) * log(table(y) / N))
out("logL0", logl0)

fitted <- function(key, free, independent) {
  full <- function(q) { p <- start; p[4] <- 0; p[12] <- 0; p[free] <- q; p }
  f <- function(q) -loglik(full(q), independent = independent)
  gr <- function(q) -grad(function(p) loglik(p, independent = independent), full(q))[free]
  q <- start[free]
  for (pass in 1:4)
    q <- optim(q, f, gr, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))$par
  p <- full(q)
  out(paste0(key, ".theta"), p)
  out(paste0(key, ".logL"), loglik(p, independent = independent))
  S <- jacobian(function(pp) loglik(pp, TRUE, independent), p)[, free, drop = FALSE]
  V <- solve(crossprod(S))
  # The correlations: their rows and columns by d rho / d theta.
  J <- diag(length(free))
  shown <- p
  for (k in 8:9) {
    shown[k] <- tanh(p[k] / 2)
    w <- which(free == k)
    if (length(w)) J[w, w] <- 2 * exp(p[k]) / (1 + exp(p[k]))^2
  }
  Vs <- J %*% V %*% t(J)
  se <- rep(0, length(p)); se[free] <- sqrt(diag(Vs))
  out(paste0(key, ".b"), shown)
  out(paste0(key, ".se"), se)
}
# The direction equation is not identified on these data (its constant runs off), so the
# fits fix b_m and Alpha(m) at 0 (;Rst=): misreports go to 2 and 3 alike.
# Both correlations fixed at 0 (;RhoRY=0;RhoRM=0): the independent form.
fitted("indep", c(1:3, 5:7, 10:11), TRUE)
# Both fixed at other values (;RhoRY=0.3;RhoRM=-0.2): the correlated form, the values kept.
start[8] <- log(1.3 / 0.7)
start[9] <- log(0.8 / 1.2)
fitted("fixed", c(1:3, 5:7, 10:11), FALSE)
