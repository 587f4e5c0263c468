# Reference values of the random-parameters forms of the censored regression (TOBIT, also
# censored from above) and of the ordered model, written to
# random_parameters_limited_reference.txt (read by tests/engine/mixed/random_parameters_fit_test.cpp)
# with the data of the script test (tests/scripts/random_parameters_tobit.csv and
# random_parameters_wine.csv).
# As in make_random_parameters_oracle.R, the simulated likelihood is transcribed with the same
# Halton draws (index (i-1)*R*NRP + r + 10 in the k-th prime base), maximised by optim (BFGS)
# from the start the estimator uses, its covariance the inverse of the sum of the outer
# products of the individuals' gradients (numDeriv). The censored regression is estimated in
# (beta/sigma, theta = 1/sigma) and reported in (beta, sigma) by the delta method; from above
# the model of -y censored from below is estimated and the reported coefficients are -sigma
# times the estimates (c = -1 in every term of the delta method). ordinal's clmm (probit link,
# random judge effect, adaptive quadrature) is a sanity check of the ordered fit.
# Run from this folder: Rscript make_random_parameters_limited_oracle.R
suppressMessages({library(numDeriv); library(ordinal); library(MASS)})
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_limited_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
halton_normals <- function(N, R) {
  W <- matrix(0, N, R)
  for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, base = 2))
  W
}

# Period densities: ln f, d ln f / da and the list of d ln f / d tail_m.
tob_L <- 0
surv_d <- 1
dens <- list(
  tobit = function(y, a, tail) {
    th <- tail[1]; cen <- y <= tob_L; e <- th * y - a; z <- th * tob_L - a
    mills <- dnorm(z) / pnorm(z)
    list(f = ifelse(cen, pnorm(z, log.p = TRUE), log(th) - e^2 / 2 - 0.5 * log(2 * pi)),
         d = ifelse(cen, -mills, e), t = list(ifelse(cen, tob_L * mills, 1 / th - e * y)))
  },
  # The Weibull model of the log duration y with failure indicator surv_d: z = theta y - a.
  weibull = function(y, a, tail) {
    th <- tail[1]; z <- th * y - a; v <- exp(z); d <- surv_d
    list(f = d * (z - v + log(th)) - (1 - d) * v, d = v - d, t = list(d / th - (v - d) * y))
  },
  oprobit = function(y, a, mu) {
    cut <- c(-Inf, 0, mu, Inf)
    hi <- cut[y + 2] - a; lo <- cut[y + 1] - a
    P <- pnorm(hi) - pnorm(lo)
    fh <- ifelse(is.finite(hi), dnorm(hi), 0); fl <- ifelse(is.finite(lo), dnorm(lo), 0)
    t <- lapply(seq_along(mu), function(m) (fh * (y == m) - fl * (y == m + 1)) / P)
    list(f = log(P), d = -(fh - fl) / P, t = t)
  })

# One random constant (the last column of X), ntail ancillary parameters.
make_model <- function(y, X, id, R, family, ntail) {
  ids <- unique(id)
  m <- list(y = y, X = X, groups = lapply(ids, function(g) which(id == g)), N = length(ids),
            KX = ncol(X), R = R, family = family, ntail = ntail)
  m$W <- halton_normals(m$N, R)
  m$K <- m$KX + 1 + ntail
  m
}
indiv <- function(m, p) {
  f <- dens[[m$family]]; KX <- m$KX
  b <- p[1:KX]; s <- p[KX + 1]; tail <- p[KX + 1 + seq_len(m$ntail)]
  lnL <- numeric(m$N); S <- matrix(0, m$N, m$K)
  for (i in 1:m$N) {
    rows <- m$groups[[i]]; Xi <- m$X[rows, , drop = FALSE]
    w <- m$W[i, ]
    A <- matrix(as.vector(Xi %*% b), m$R, length(rows), byrow = TRUE) + s * w
    Y <- matrix(m$y[rows], m$R, length(rows), byrow = TRUE)
    if (!is.null(m$fail)) surv_d <<- matrix(m$fail[rows], m$R, length(rows), byrow = TRUE)
    d <- f(Y, A, tail)
    Lr <- exp(rowSums(matrix(d$f, m$R)))
    D <- matrix(d$d, m$R)
    g <- cbind(D %*% Xi, rowSums(D) * w,
               sapply(d$t, function(t) rowSums(matrix(t, m$R))))
    Lbar <- mean(Lr)
    lnL[i] <- log(Lbar)
    S[i, ] <- colMeans(Lr * g) / Lbar
  }
  list(lnL = lnL, S = S)
}
fit <- function(m, start, key) {
  o <- optim(start, function(p) -sum(indiv(m, p)$lnL), function(p) -colSums(indiv(m, p)$S),
             method = "BFGS", control = list(reltol = 1e-13, maxit = 2000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  J <- jacobian(function(p) indiv(m, p)$lnL, o$par)
  list(par = o$par, V = solve(crossprod(J)), logl = -o$value)
}
# (c b/sigma, theta) -> (b, sigma): the Jacobian with c in every term.
report_tobit <- function(r, c) {
  K <- length(r$par); s <- 1 / r$par[K]
  G <- diag(K)
  for (i in 1:(K - 1)) { G[i, i] <- c * s; G[i, K] <- -c * r$par[i] * s^2 }
  G[K, K] <- -s^2
  b <- c(c * s * r$par[-K], s)
  list(b = b, V = G %*% r$V %*% t(G))
}

# ---- a seeded Tobit panel: 100 individuals x 5 periods ----
set.seed(117)
N <- 100; T <- 5
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T), 4)
ystar <- 0.5 + 1.0 * x1 - 0.7 * x2 + rep(rnorm(N, sd = 0.6), each = T) + rnorm(N * T)
y <- round(pmax(ystar, 0), 4)
yu <- round(pmin(ystar, 1), 4)
write.csv(data.frame(y = y, yu = yu, x1 = x1, x2 = x2),
          "../../scripts/random_parameters_tobit.csv", row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2, 1)
put("tobit.censored", sum(y <= 0))
# From below at zero: the start is least squares times 1/s, theta = 1/s.
l0 <- lm(y ~ x1 + x2); s0 <- summary(l0)$sigma
start <- c(coef(l0)[c(2, 3, 1)] / s0, 0.1, 1 / s0)
put("tobit.start", start)
tob_L <- 0
r <- fit(make_model(y, X, id, 500, "tobit", 1), start, "tobit")
rep <- report_tobit(r, 1)
put("tobit.b", c(rep$b[1:3], abs(rep$b[4]), rep$b[5]))
put("tobit.se", sqrt(diag(rep$V)))
put("tobit.logl", r$logl)
# The base Tobit (no random part) by optim in (b, log sigma).
base <- optim(c(coef(l0)[c(2, 3, 1)], log(s0)), function(p) {
  a <- as.vector(X %*% p[1:3]); s <- exp(p[4])
  -sum(ifelse(y <= 0, pnorm(-a / s, log.p = TRUE), dnorm(y, a, s, log = TRUE)))
}, method = "BFGS", control = list(reltol = 1e-14, maxit = 2000))
put("tobit.base.logl", -base$value)

# From above at 1 (;Upper;Limits=1): the model of -y censored from below at -1; the start is
# least squares times -1/s.
lu <- lm(yu ~ x1 + x2); su <- summary(lu)$sigma
startu <- c(-coef(lu)[c(2, 3, 1)] / su, 0.1, 1 / su)
put("tobit.upper.start", startu)
tob_L <- -1
ru <- fit(make_model(-yu, X, id, 500, "tobit", 1), startu, "tobit.upper")
repu <- report_tobit(ru, -1)
put("tobit.upper.b", c(repu$b[1:3], abs(repu$b[4]), repu$b[5]))
put("tobit.upper.se", sqrt(diag(repu$V)))
put("tobit.upper.logl", ru$logl)

# ---- wine: 9 judges x 8 ratings, ratings 0..4 ----
data(wine, package = "ordinal")
wn <- wine[order(wine$judge), ]
wn$r <- as.integer(wn$rating) - 1
wn$temp <- as.numeric(wn$temp == "warm")
wn$contact <- as.numeric(wn$contact == "yes")
write.csv(wn[, c("r", "temp", "contact")], "../../scripts/random_parameters_wine.csv",
          row.names = FALSE, quote = FALSE)
# The ordered probit with a constant and mu(0) = 0: the start is its own fit (polr's
# thresholds zeta shifted by the first).
p0 <- polr(factor(r) ~ temp + contact, data = wn, method = "probit")
b0 <- c(coef(p0), -p0$zeta[1]); mu0 <- p0$zeta[-1] - p0$zeta[1]
put("wine.ordered.base.logl", as.numeric(logLik(p0)))
Xw <- cbind(wn$temp, wn$contact, 1)
rw <- fit(make_model(wn$r, Xw, as.integer(wn$judge), 500, "oprobit", 3),
          c(b0, 0.1, mu0), "wine.ordered")
put("wine.ordered.b", c(rw$par[1:3], abs(rw$par[4]), rw$par[5:7]))
put("wine.ordered.se", sqrt(diag(rw$V)))
put("wine.ordered.logl", rw$logl)
cm <- clmm(factor(r) ~ temp + contact + (1 | judge), data = wn, link = "probit", nAGQ = 20)
put("wine.ordered.clmm", c(cm$beta, -cm$alpha[1], cm$alpha[-1] - cm$alpha[1],
                           sqrt(as.numeric(VarCorr(cm)$judge))))

# ---- a seeded Weibull duration panel: 100 individuals x 4 periods, censored ----
# ln t = 1 + 0.5 x1 + u_i + 0.8 e, e of the minimum extreme-value distribution (the survival
# model's Weibull), censored at an independent exp(N(1.5, 1)).
set.seed(1171)
N <- 100; T <- 4
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4)
lt <- 1 + 0.5 * x1 + rep(rnorm(N, sd = 0.5), each = T) + 0.8 * log(-log(runif(N * T)))
lc <- rnorm(N * T, 1.5, 1)
fail <- as.numeric(lt <= lc)
dur <- round(exp(pmin(lt, lc)), 5)
write.csv(data.frame(t = dur, d = fail, x1 = x1), "../../scripts/random_parameters_weibull.csv",
          row.names = FALSE, quote = FALSE)
put("weibull.failures", sum(fail))
y <- log(dur)
Xs <- cbind(x1, 1)
ls0 <- lm(y ~ x1); ss <- summary(ls0)$sigma
ms <- make_model(y, Xs, id, 500, "weibull", 1)
ms$fail <- fail
rs <- fit(ms, c(coef(ls0)[c(2, 1)] / ss, 0.1, 1 / ss), "weibull")
reps <- report_tobit(rs, 1)
put("weibull.b", c(reps$b[1:2], abs(reps$b[3]), reps$b[4]))
put("weibull.se", sqrt(diag(reps$V)))
put("weibull.logl", rs$logl)
put("weibull.b_srv_rp", c(-reps$b[1:2], reps$b[4]))

writeLines(out, "random_parameters_limited_reference.txt")
