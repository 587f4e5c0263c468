# Reference values for IVPO and IVNE, the Poisson and negative binomial counts with an
# endogenous regressor d (tests/engine/count/endogenous_count_test.cpp). A seeded sample in
# which d and the count share a normal factor is written to endogenous_count.csv. The simulated
# likelihood is written here from its definition (model code 39, kinds 128 and 129): unit i's
# draw r of R is qnorm of the Halton value of index (i - 1) R + r + 10 in base 7 (;Halton),
# d = pi'z + tau e + u / s (s = 1/sigma_D), ln E[y] = beta'x + (rho sigma) e, the negative
# binomial with shape alpha. Maximised by optim (BFGS) and polished by Newton steps; the
# covariance is the inverse outer product of the numDeriv scores; sigma_D = 1/s by the delta
# method. With tau and rho sigma held at 0 the likelihood is lm's plus glm's.
# Run from this folder: Rscript make_endogenous_count_oracle.R
suppressMessages(library(numDeriv))
set.seed(127)
N <- 600
z1 <- rnorm(N)
z2 <- rnorm(N)
x1 <- rnorm(N)
e <- rnorm(N)
dc <- 0.5 + 0.8 * z1 + 0.5 * z2 + 0.6 * e + 0.7 * rnorm(N)
yc <- rpois(N, exp(0.3 + 0.3 * x1 + 0.4 * dc + 0.5 * e - 0.5))
ycn <- rnbinom(N, size = 1.5, mu = exp(0.3 + 0.3 * x1 + 0.4 * dc + 0.5 * e - 0.5))
# With row names for the engine tests' loader, plain for READ in the script test.
write.csv(data.frame(yc, ycn, dc, x1, z1, z2), "endogenous_count.csv", quote = FALSE)
write.csv(data.frame(yc, ycn, dc, x1, z1, z2), "endogenous_count_plain.csv", row.names = FALSE,
          quote = FALSE)
out <- file("endogenous_count_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.15g", v), collapse = " ")), out)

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
R <- 50
E <- matrix(0, N, R)
for (i in 1:N) E[i, ] <- qnorm(halton((i - 1) * R + 1:R + 10))
Z <- cbind(1, z1, z2)
X <- cbind(1, x1, dc)
K2 <- 3
K1 <- 3
obs_ll <- function(p, y, nb) {
  pi <- p[1:K2]; th <- p[K2 + 1]; s <- p[K2 + 2]; b <- p[K2 + 2 + 1:K1]; la <- p[K2 + K1 + 3]
  eps <- dc - (drop(Z %*% pi) + th * E)
  lnf <- log(s) - (s * eps)^2 / 2 - log(sqrt(2 * base::pi))
  u <- pmin(pmax(drop(X %*% b) + la * E, -40), 40)
  mu <- exp(u)
  if (!nb) {
    lnP <- y * u - mu - lgamma(y + 1)
  } else {
    al <- p[K2 + K1 + 4]
    q <- al / (al + mu)
    lnP <- lgamma(y + al) - lgamma(al) - lgamma(y + 1) + al * log(q) + y * log(1 - q)
  }
  log(rowMeans(exp(lnP + lnf)))
}
fit <- function(start, y, nb, fixed = integer(0)) {
  free <- setdiff(seq_along(start), fixed)
  full <- function(q) { p <- start; p[free] <- q; p }
  nll <- function(q) -sum(obs_ll(full(q), y, nb))
  o <- optim(start[free], nll, function(q) grad(nll, q), method = "BFGS",
             control = list(maxit = 2000, reltol = 1e-14))
  q <- o$par
  for (it in 1:20) {
    g <- grad(nll, q)
    q <- q - solve(hessian(nll, q), g)
    if (max(abs(g)) < 1e-9) break
  }
  p <- full(q)
  G <- jacobian(function(q) obs_ll(full(q), y, nb), q)
  V <- matrix(0, length(p), length(p))
  V[free, free] <- solve(crossprod(G))
  list(p = p, V = V, logl = sum(obs_ll(p, y, nb)))
}
report <- function(key, f) {
  p <- f$p
  J <- diag(length(p))
  J[K2 + 2, K2 + 2] <- -1 / p[K2 + 2]^2
  est <- p
  est[K2 + 2] <- 1 / p[K2 + 2]
  Vr <- J %*% f$V %*% t(J)
  put(paste0(key, ".b"), est)
  put(paste0(key, ".se"), sqrt(diag(Vr)))
  put(paste0(key, ".logl"), f$logl)
  w <- K2 + K1 + 3
  put(paste0(key, ".wald"), p[w]^2 / f$V[w, w])
}
ols <- lm(dc ~ z1 + z2)
pg <- glm(yc ~ x1 + dc, family = poisson)
start <- c(coef(ols), 0.001, 1 / sqrt(mean(resid(ols)^2)), coef(pg), 0.00001)
put("restricted.logl", as.numeric(logLik(ols)) + as.numeric(logLik(pg)))
f0 <- fit(replace(start, c(4, 9), 0), yc, FALSE, fixed = c(4, 9))
put("ivpo.fixed.logl", f0$logl)
put("ivpo.fixed.b", f0$p)
report("ivpo", fit(start, yc, FALSE))
pgn <- glm(ycn ~ x1 + dc, family = poisson)
startn <- c(coef(ols), 0.001, 1 / sqrt(mean(resid(ols)^2)), coef(pgn), 0.00001, 1)
put("ivne.restricted.logl", as.numeric(logLik(ols)) + as.numeric(logLik(pgn)))
report("ivne", fit(startn, ycn, TRUE))
close(out)

# The file opens with the line saying how it was made.
local({f <- "endogenous_count_reference.txt"; h <- c("# made by tests/oracle/count/make_endogenous_count_oracle.R with R 4.2.2 (packages numDeriv)", "# Reference values for IVPO and IVNE, the Poisson and negative binomial counts with an"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
