# Reference values of the random-thresholds ordered criterion (code 39, kind 4) and of
# ORDERED;RTM, from R.
# Run: Rscript make_random_thresholds_oracle.R > random_thresholds_reference.txt
# Data: ordinal's wine (72 rows, 9 judges of 8 rows): y = rating - 1 (0..4), temp = [warm],
# contact = [yes], resp = response / 100.
# Draws: unit i (a judge with ;Pds=8, else a row) takes D R Halton values of indices
# (i - 1) D R + d + 10 in base 7, d = 1..D R; replication r uses d = (r - 1) D + 1 .. r D, in
# the order: J' threshold draws, K coefficient draws (random coefficients), the scale draw.
suppressMessages({
  library(ordinal)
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
data(wine)
y <- as.integer(wine$rating) - 1
temp <- as.numeric(wine$temp == "warm")
contact <- as.numeric(wine$contact == "yes")
resp <- wine$response / 100
N <- length(y)
X <- cbind(1, temp, contact)
cat("# wine columns\n")
out("data.y", y)
out("data.temp", temp)
out("data.contact", contact)
out("data.resp", resp)

# The simulated log likelihood of a model form at the full parameter vector p.
# sp, the form: J (thresholds), groups (list of row index vectors), R, rpm, rs, common, logistic,
# Zv (N x Z), Vv (N x V), Mv (N x M).
simll <- function(p, sp, per_group = FALSE) {
  K <- ncol(X); J <- sp$J; Zc <- ncol(sp$Zv); Vc <- ncol(sp$Vv); M <- ncol(sp$Mv)
  at <- 0
  beta <- p[at + 1:K]; at <- at + K
  alpha <- p[at + 1:J]; at <- at + J
  tau <- p[at + 1:J]; at <- at + J
  delta <- if (Zc > 0) p[at + 1:Zc] else numeric(0); at <- at + Zc
  sigma <- if (sp$rpm) p[at + 1:K] else rep(0, K); at <- at + if (sp$rpm) K else 0
  gam <- if (Vc > 0) p[at + 1:Vc] else numeric(0); at <- at + Vc
  theta <- if (sp$rs) p[at + 1] else 0; at <- at + if (sp$rs) 1 else 0
  Delta <- if (M > 0) matrix(p[at + 1:(K * M)], K, M, byrow = TRUE) else matrix(0, K, 0)
  D <- J + (if (sp$rpm) K else 0) + (if (sp$rs) 1 else 0)
  cdf <- if (sp$logistic) function(a) plogis(pmin(pmax(a, -150), 150)) else pnorm
  lnL <- numeric(length(sp$groups))
  for (gi in seq_along(sp$groups)) {
    rows <- sp$groups[[gi]]
    E <- matrix(qnorm(halton((gi - 1) * D * sp$R + 1:(D * sp$R) + 10)), sp$R, D, byrow = TRUE)
    ell <- numeric(sp$R)
    for (r in 1:sp$R) {
      w <- E[r, 1:J]
      if (sp$common) w <- rep(E[r, 1], J)
      v <- if (sp$rpm) E[r, J + 1:K] else rep(0, K)
      u <- if (sp$rs) E[r, D] else 0
      s <- 0
      for (o in rows) {
        bk <- beta + sigma * v
        if (M > 0) bk <- bk + drop(Delta %*% sp$Mv[o, ])
        I <- sum(bk * X[o, ])
        sc <- exp((if (Vc > 0) sum(gam * sp$Vv[o, ]) else 0) + theta * u)
        E1 <- exp(if (Zc > 0) sum(delta * sp$Zv[o, ]) else 0)
        mu <- c(0, cumsum(exp(alpha + tau * w) * E1))
        Fc <- c(0, cdf((mu - I) / sc), 1)
        P <- Fc[y[o] + 2] - Fc[y[o] + 1]
        s <- s + log(max(P, 1e-9))
      }
      ell[r] <- s
    }
    top <- max(ell)
    lnL[gi] <- top + log(mean(exp(ell - top)))
  }
  if (per_group) lnL else sum(lnL)
}
grad <- function(p, sp, h = 1e-5) {
  sapply(seq_along(p), function(k) {
    e <- rep(0, length(p)); e[k] <- h
    (simll(p + e, sp) - simll(p - e, sp)) / (2 * h)
  })
}
judges <- split(1:N, wine$judge)
rowsets <- as.list(1:N)
none <- matrix(0, N, 0)

# Kind 4 at given parameters, a table of forms (F = minus the simulated log likelihood).
forms <- list(
  list(name = "plain", J = 3, groups = judges, R = 20, rpm = FALSE, rs = FALSE, common = FALSE,
       logistic = FALSE, Zv = none, Vv = none, Mv = none),
  list(name = "common_logit", J = 3, groups = rowsets, R = 15, rpm = FALSE, rs = FALSE,
       common = TRUE, logistic = TRUE, Zv = none, Vv = none, Mv = none),
  list(name = "full", J = 3, groups = judges, R = 10, rpm = TRUE, rs = TRUE, common = FALSE,
       logistic = FALSE, Zv = cbind(resp), Vv = cbind(contact), Mv = cbind(resp, temp))
)
for (sp in forms) {
  K <- 3; J <- sp$J
  n <- K + 2 * J + ncol(sp$Zv) + (if (sp$rpm) K else 0) + ncol(sp$Vv) + (if (sp$rs) 1 else 0) +
    K * ncol(sp$Mv)
  p <- c(0.3, 1.2, 0.8, log(1.1), log(0.9), log(1.4), 0.2, -0.3, 0.1,
         seq(0.05, by = 0.07, length.out = n - 9) * rep(c(1, -1), length.out = n - 9))
  out(paste0("kind4.", sp$name, ".p"), p)
  out(paste0("kind4.", sp$name, ".F"), -simll(p, sp))
  out(paste0("kind4.", sp$name, ".g"), -grad(p, sp))
}

# tau = 0, no random parts: the simulated likelihood is clm's (probit).
fit0 <- clm(factor(y) ~ temp + contact, link = "probit")
th <- unname(fit0$alpha); bb <- unname(fit0$beta)
# clm: P(y <= j) = Phi(theta_j - x'b); here mu_0 = 0 and a constant: beta0 = -theta_1.
p0 <- c(-th[1], bb, log(diff(th)), 0, 0, 0)
sp0 <- forms[[1]]
sp0$groups <- rowsets
out("clm.p", p0)
out("clm.logLik", as.numeric(logLik(fit0)))
out("clm.F", -simll(p0, sp0))

# The fits: ORDERED;Lhs=y;Rhs=one,temp,contact;RTM;Halton;Pts=50 (key "fit", a unit per row)
# and the same with ;Pds=8 and ;Rst= fixing tau_2 and tau_3 at 0 (key "pds": nine groups
# cannot identify nine parameters' BHHH matrix). free: the parameters estimated.
# The start model's thresholds are clm's less its first: alpha from their steps.
start <- c(-th[1], bb, log(th[2] - th[1]), log(th[3] - th[2]), log(th[4] - th[3]), 0, 0, 0)
fitted <- function(key, sp, free) {
  full <- function(q) { p <- start * 0; p[free] <- q; p }
  f <- function(q) -simll(full(q), sp)
  gr <- function(q) -grad(full(q), sp)[free]
  q <- start[free]
  for (pass in 1:3)
    q <- optim(q, f, gr, method = "BFGS", control = list(reltol = 1e-16, maxit = 3000))$par
  b <- full(q)
  out(paste0(key, ".b"), b)
  out(paste0(key, ".logL"), simll(b, sp))
  S <- sapply(free, function(k) {
    e <- rep(0, length(b)); e[k] <- 1e-5
    (simll(b + e, sp, TRUE) - simll(b - e, sp, TRUE)) / 2e-5
  })
  V <- solve(crossprod(S))
  se <- rep(0, length(b)); se[free] <- sqrt(diag(V))
  out(paste0(key, ".se"), se)
  b
}
spf <- list(J = 3, groups = rowsets, R = 50, rpm = FALSE, rs = FALSE, common = FALSE,
            logistic = FALSE, Zv = none, Vv = none, Mv = none)
b <- fitted("fit", spf, 1:9)
out("fit.logL0", as.numeric(logLik(fit0)))
# Averaged effects: S_j = mean over rows and draws of dP(y = j)/dI.
avg <- function(p, sp) {
  K <- 3; J <- sp$J; D <- J
  beta <- p[1:K]; alpha <- p[K + 1:J]; tau <- p[K + J + 1:J]
  Sacc <- rep(0, J + 2)
  for (gi in seq_along(sp$groups)) {
    E <- matrix(qnorm(halton((gi - 1) * D * sp$R + 1:(D * sp$R) + 10)), sp$R, D, byrow = TRUE)
    for (r in 1:sp$R) for (o in sp$groups[[gi]]) {
      mu <- c(0, cumsum(exp(alpha + tau * E[r, ])))
      A <- mu - sum(beta * X[o, ])
      f <- c(0, dnorm(A), 0)
      Sacc <- Sacc + (f[1:(J + 2)] - f[2:(J + 3)])
    }
  }
  Sacc / (sp$R * N)
}
Sf <- avg(b, spf)
out("fit.S", Sf)
out("fit.me.temp", b[2] * Sf)
out("fit.me.contact", b[3] * Sf)
spp <- spf
spp$groups <- judges
fitted("pds", spp, c(1:7))
