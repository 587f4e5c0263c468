# Reference values of MIMIC estimated by the random-parameters driver, written to
# mimic_estimation_reference.txt (read by tests/engine/mixed/mimic_estimation_test.cpp), with the seeded
# data written to mimic_panel.csv (60 individuals x 4 periods).
#
# The likelihood is transcribed here from its definition: a latent variable
#   eta_it = gamma' x_it + exp(p) u_i,  u_i ~ N(0, 1), one draw per individual,
# measured by indicators that are independent given eta, each with index
# a_j = alpha_j + lambda_j eta and the density of its kind (R linear in (a_j, theta_j = exp(c_j)):
# theta_j phi(theta_j y - a_j); T the same censored at 0 (Phi(-a_j) at 0); P probit Phi(q a_j);
# L logit Lambda(q a_j); C Poisson with log mean a_j). The individual's likelihood is the mean
# over the same Halton draws the engine uses (base 2, index (i-1)*R + r + 10, qnorm of the
# point) of the product over its periods and indicators. The parameters are laid out as the
# set-up lays them out: per indicator (alpha_j, lambda_j, c_j), then gamma, then p; the last
# loading is fixed at 1 and so is c_j of a probit, logit or Poisson indicator. optim (BFGS, the
# analytic gradient, checked here against central differences) maximises it from the set-up's
# start values; the covariance is the inverse of the sum of the outer products of the
# individuals' scores in the free parameters.
# Run from this folder: Rscript make_mimic_estimation_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_mimic_estimation_oracle.R with %s (stats::optim), data mimic_panel.csv",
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

# ---- the data: 60 individuals x 4 periods ----
set.seed(20261216)
N <- 60; T <- 4
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T), 4)
eta <- 0.8 * x1 - 0.5 * x2 + rep(rnorm(N), each = T)
d <- data.frame(
  x1 = x1, x2 = x2,
  yp = as.integer(0.3 + 0.8 * eta + rnorm(N * T) > 0),
  yl = as.integer(-0.2 + 1.2 * eta + rlogis(N * T) > 0),
  yc = rpois(N * T, exp(0.2 + 0.4 * eta)),
  yt = round(pmax(0, 0.5 + 0.9 * eta + rnorm(N * T)), 4),
  yr = round(1 + eta + rnorm(N * T), 4))
write.csv(d, "mimic_panel.csv", row.names = FALSE, quote = FALSE)

kind_code <- c(R = 1, P = 2, L = 3, C = 4, T = 5)

# ln f, d ln f / da and d ln f / dc of indicator kind k (vectors y, a; scalar c).
dens <- function(k, y, a, c) {
  if (k == 2) {
    q <- 2 * y - 1
    return(list(f = pnorm(q * a, log.p = TRUE), d = q * exp(dnorm(a, log = TRUE) - pnorm(q * a, log.p = TRUE)),
                dc = 0 * a))
  }
  if (k == 3) {
    q <- 2 * y - 1
    return(list(f = plogis(q * a, log.p = TRUE), d = q * plogis(-q * a), dc = 0 * a))
  }
  if (k == 4) {
    e <- pmin(pmax(a, -20), 20)
    return(list(f = y * e - exp(e) - lgamma(y + 1), d = ifelse(abs(a) > 20, 0, y - exp(e)),
                dc = 0 * a))
  }
  th <- exp(c); e <- th * y - a
  f <- c - 0.5 * e^2 - 0.5 * log(2 * pi); dd <- e; dc <- 1 - e * th * y
  if (k == 5) {
    cen <- y <= 0
    f <- ifelse(cen, pnorm(-a, log.p = TRUE), f)
    dd <- ifelse(cen, -exp(dnorm(a, log = TRUE) - pnorm(-a, log.p = TRUE)), dd)
    dc <- ifelse(cen, 0, dc)
  }
  list(f = f, d = dd, dc = dc)
}

make_model <- function(d, lhs, kinds, causes, groups, R) {
  N <- length(groups)
  list(Y = as.matrix(d[, lhs, drop = FALSE]), X = as.matrix(d[, causes, drop = FALSE]),
       kinds = kind_code[kinds], groups = groups, N = N, R = R, W = halton_normals(N, R),
       J = length(lhs), m = length(causes), K = 3 * length(lhs) + length(causes) + 1)
}

# ln L_i and the scores (N x K) at the full vector th.
indiv <- function(md, th) {
  J <- md$J; m <- md$m; K <- md$K; R <- md$R
  gam <- th[3 * J + seq_len(m)]; sg <- exp(th[K])
  lnL <- numeric(md$N); S <- matrix(0, md$N, K)
  for (i in 1:md$N) {
    rows <- md$groups[[i]]; Tn <- length(rows); w <- md$W[i, ]
    xg <- as.vector(md$X[rows, , drop = FALSE] %*% gam)
    E <- matrix(xg, R, Tn, byrow = TRUE) + sg * w
    Sr <- numeric(R); g <- matrix(0, R, K); deta <- matrix(0, R, Tn)
    for (j in 1:J) {
      a <- th[3 * j - 2] + th[3 * j - 1] * E
      y <- matrix(md$Y[rows, j], R, Tn, byrow = TRUE)
      f <- dens(md$kinds[j], y, a, th[3 * j])
      Sr <- Sr + rowSums(matrix(f$f, R))
      D <- matrix(f$d, R)
      g[, 3 * j - 2] <- rowSums(D)
      g[, 3 * j - 1] <- rowSums(D * E)
      g[, 3 * j] <- rowSums(matrix(f$dc, R))
      deta <- deta + D * th[3 * j - 1]
    }
    g[, 3 * J + seq_len(m)] <- deta %*% md$X[rows, , drop = FALSE]
    g[, K] <- rowSums(deta) * sg * w
    Lr <- exp(pmin(pmax(Sr, -590), 590))
    lnL[i] <- log(mean(Lr))
    S[i, ] <- colSums(Lr * g) / sum(Lr)
  }
  list(lnL = lnL, S = S)
}

start_values <- function(md) {
  s <- c()
  for (j in 1:md$J) {
    y <- md$Y[, j]; mu <- mean(y); sdv <- sd(y); k <- md$kinds[j]
    alpha <- switch(k, mu / sdv, qnorm(mu), log(mu / (1 - mu)), log(mu), mu / sdv)
    s <- c(s, alpha, 1, if (k == 1 || k == 5) log(1 / sdv) else 1)
  }
  c(s, rep(0, md$m), 0.00001)
}

fit <- function(md, key) {
  J <- md$J; K <- md$K
  free <- rep(TRUE, K)
  free[3 * J - 1] <- FALSE
  for (j in 1:J) if (!(md$kinds[j] %in% c(1, 5))) free[3 * j] <- FALSE
  full <- start_values(md)
  put(paste0(key, ".start"), full)
  expand <- function(p) { th <- full; th[free] <- p; th }
  fn <- function(p) -sum(indiv(md, expand(p))$lnL)
  gr <- function(p) -colSums(indiv(md, expand(p))$S)[free]
  # The analytic gradient against central differences at the start.
  p0 <- full[free]
  num <- sapply(seq_along(p0), function(k) {
    h <- 1e-6 * max(1, abs(p0[k])); e <- replace(0 * p0, k, h)
    (fn(p0 + e) - fn(p0 - e)) / (2 * h)
  })
  if (max(abs(num - gr(p0))) > 1e-5 * max(1, max(abs(num)))) stop(paste(key, "gradient"))
  o <- optim(p0, fn, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 5000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  th <- expand(o$par)
  S <- indiv(md, th)$S[, free, drop = FALSE]
  V <- solve(crossprod(S))
  se <- rep(0, K); se[free] <- sqrt(diag(V))
  put(paste0(key, ".b"), th)
  put(paste0(key, ".se"), se)
  put(paste0(key, ".logl"), -o$value)
  put(paste0(key, ".logl_start"), -fn(p0))
  cat(key, "logL", -o$value, "max |g|", max(abs(gr(o$par))), "\n")
}

# A cross section (every row its own individual) with the five kinds, 50 draws.
rows <- as.list(seq_len(N * T))
fit(make_model(d, c("yp", "yl", "yc", "yt", "yr"), c("P", "L", "C", "T", "R"), c("x1", "x2"),
               rows, 50), "cross")
# The panel: one disturbance per individual over its 4 periods, 100 draws.
fit(make_model(d, c("yp", "yc", "yr"), c("P", "C", "R"), "x1", split(seq_len(N * T), id), 100),
    "panel")
writeLines(out, "mimic_estimation_reference.txt")
