# Reference values of the random-parameters forms of LOGLINEAR (;RPM), written to
# random_parameters_loglinear_reference.txt (read by
# tests/engine/mixed/random_parameters_loglinear_test.cpp), with a seeded panel written to
# loglinear_panel.csv: 120 individuals x 4 periods, a normal individual effect in the rate
# index lambda = exp(x'b) of every form (exponential, Weibull, gamma, inverse Gaussian,
# Rayleigh, power, geometric, binomial with a trials variable).
# As in make_random_parameters_limited_oracle.R, the simulated likelihood is transcribed with
# the same Halton draws (index (i-1)*R + r + 10 in base 2 for the one random parameter, the
# constant), maximised by optim (BFGS, analytic gradient) and polished by BHHH steps; the
# covariance is the inverse of the sum of the outer products of the individuals' scores. The
# densities are LOGLINEAR's (the rate index); the Weibull's ancillary parameter is p itself.
# Run from this folder: Rscript make_random_parameters_loglinear_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_loglinear_oracle.R with %s",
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

# ---- the seeded panel ----
set.seed(11703)
N <- 120; T <- 4
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T), 4)
u <- rep(rnorm(N, sd = 0.5), each = T)
lam <- exp(0.3 + 0.5 * x1 - 0.4 * x2 + u)
E <- rexp(N * T)
ye <- signif(E / lam, 10)
yw <- signif(rexp(N * T)^(1 / 1.5) / lam, 10)
yg <- signif(rgamma(N * T, shape = 2, rate = lam), 10)
yr <- signif(sqrt(2 * rexp(N * T) / lam), 10)
yp <- signif(runif(N * T)^(1 / (1 + lam)), 10)
yc <- rgeom(N * T, prob = 1 / (1 + lam))
nt <- sample(1:6, N * T, replace = TRUE)
yb <- rbinom(N * T, nt, lam / (1 + lam))
# The inverse Gaussian of mean s/lambda and shape s^2 (s = 2), by Michael, Schucany and Haas.
mu <- 2 / lam; shape <- 4; v <- rnorm(N * T)^2
xr <- mu + mu^2 * v / (2 * shape) - mu / (2 * shape) * sqrt(4 * mu * shape * v + mu^2 * v^2)
yi <- signif(ifelse(runif(N * T) <= mu / (mu + xr), xr, mu^2 / xr), 10)
write.csv(data.frame(id, x1, x2, ye, yw, yg, yi, yr, yp, yc, yb, nt), "loglinear_panel.csv",
          row.names = FALSE, quote = FALSE)

# Period densities at the index a: ln f, d ln f / da, d ln f / d tail.
dens <- list(
  exponential = function(y, a, tail, n) list(f = a - exp(a) * y, d = 1 - exp(a) * y, t = NULL),
  weibull = function(y, a, tail, n) {
    p <- tail[1]; lu <- a + log(y); up <- exp(p * lu)
    list(f = log(p) + p * a + (p - 1) * log(y) - up, d = p * (1 - up),
         t = list(1 / p + lu - up * lu))
  },
  binomial = function(y, a, tail, n) {
    pr <- plogis(a)
    list(f = dbinom(y, n, pr, log = TRUE), d = y - n * pr, t = NULL)
  })

make_model <- function(y, X, id, R, family, ntail, n = NULL) {
  ids <- unique(id)
  m <- list(y = y, X = X, n = n, groups = lapply(ids, function(g) which(id == g)),
            N = length(ids), KX = ncol(X), R = R, family = family, ntail = ntail)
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
    Nt <- if (is.null(m$n)) NULL else matrix(m$n[rows], m$R, length(rows), byrow = TRUE)
    d <- f(Y, A, tail, Nt)
    Lr <- exp(rowSums(matrix(d$f, m$R)))
    D <- matrix(d$d, m$R)
    g <- cbind(D %*% Xi, rowSums(D) * w)
    if (m$ntail > 0) g <- cbind(g, sapply(d$t, function(t) rowSums(matrix(t, m$R))))
    Lbar <- mean(Lr)
    lnL[i] <- log(Lbar)
    S[i, ] <- colMeans(Lr * g) / Lbar
  }
  list(lnL = lnL, S = S)
}
fit <- function(m, start, key) {
  o <- optim(start, function(p) -sum(indiv(m, p)$lnL), function(p) -colSums(indiv(m, p)$S),
             method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  p <- o$par; cur <- indiv(m, p)
  for (it in 1:200) {
    g <- colSums(cur$S)
    if (max(abs(g)) < 1e-9) break
    step <- solve(crossprod(cur$S), g); lam <- 1
    repeat {
      nxt <- indiv(m, p + lam * step)
      if (sum(nxt$lnL) >= sum(cur$lnL) || lam < 1e-6) break
      lam <- lam / 2
    }
    p <- p + lam * step; cur <- nxt
  }
  list(par = p, V = solve(crossprod(cur$S)), logl = sum(cur$lnL), grad = colSums(cur$S))
}
report <- function(key, r, KX) {
  b <- r$par; b[KX + 1] <- abs(b[KX + 1])
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(r$V)))
  put(paste0(key, ".logl"), r$logl)
  put(paste0(key, ".gradient"), r$grad)
}

# PARTIALS after the fit: the average over the sample of d E[y|x] / d x1, E the form's mean at
# the coefficients (the random constant at its mean) and the ancillary parameter (LOGLINEAR's
# fitted function: 1/lambda, Gamma(1 + 1/p)/lambda), with the delta-method standard error from
# the covariance of those parameters (the gradient by central differences).
ape_x1 <- function(theta, mean_of) {
  xb <- as.vector(X %*% theta[1:3])
  mean(-theta[1] * mean_of(exp(xb), theta))
}
report_ape <- function(key, r, at, mean_of) {
  theta <- r$par[at]; V <- r$V[at, at]
  g <- sapply(seq_along(theta), function(k) {
    h <- 1e-5 * max(1, abs(theta[k])); up <- theta; dn <- theta
    up[k] <- up[k] + h; dn[k] <- dn[k] - h
    (ape_x1(up, mean_of) - ape_x1(dn, mean_of)) / (2 * h)
  })
  put(paste0(key, ".ape_x1"), c(ape_x1(theta, mean_of), sqrt(sum(g * (V %*% g)))))
}

# The regressors as the driver orders them: x1, x2, then the random constant.
X <- cbind(x1, x2, 1)
R <- 100
# LOGLINEAR;Lhs=ye;Rhs=one,x1,x2;RPM;FCN=one(N);Pds=4;Pts=100;Halton
r <- fit(make_model(ye, X, id, R, "exponential", 0), c(0.5, -0.4, 0.3, 0.1), "exponential")
report("exponential", r, 3)
report_ape("exponential", r, 1:3, function(lambda, theta) 1 / lambda)
# ;Model=Weibull (p starts at 1)
r <- fit(make_model(yw, X, id, R, "weibull", 1), c(0.5, -0.4, 0.3, 0.1, 1), "weibull")
report("weibull", r, 3)
report_ape("weibull", r, c(1:3, 5), function(lambda, theta) gamma(1 + 1 / theta[4]) / lambda)
# ;Model=Binomial;Trials=nt
r <- fit(make_model(yb, X, id, R, "binomial", 0, nt), c(0.5, -0.4, 0.3, 0.1), "binomial")
report("binomial", r, 3)

writeLines(out, "random_parameters_loglinear_reference.txt")
