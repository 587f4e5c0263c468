# RPMAX with random parameters in a user-written Poisson probability: a seeded panel of 60
# individuals in 4 periods (y, x1, and z fixed within the individual) and the maximum simulated
# likelihood estimates of
#   model "lognormal": b0 normal (random constant), b1 lognormal with its mean shifted by z
#                     (beta1_i = exp(b1 + s1 v + d z_i)), Halton draws in bases 2 and 3 at index
#                     (i - 1) R + r + 10, R = 100;
# at the fixed theta = (b0, b1, s0, s1, d) below: the simulated log likelihood, and BETA_I and
# SDBETA_I (the conditional means and standard deviations of beta0 and beta1 given each
# individual's outcomes).
# Run from the repository root: Rscript tests/oracle/userfunc/make_user_random_parameters_oracle.R
set.seed(4711)
N <- 60; T <- 4
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 6)
z <- round(rep(runif(N), each = T), 6)
u <- rep(rnorm(N, 0, 0.4), each = T)
y <- rpois(N * T, exp(0.3 + 0.5 * x1 + u))
write.csv(data.frame(y, x1, z), "tests/oracle/userfunc/user_random_parameters.csv", row.names = FALSE)
write.csv(data.frame(y, x1, z), "tests/scripts/user_random_parameters.csv", row.names = FALSE)

halton <- function(i, b) { h <- 0; f <- 1 / b; while (i > 0) { h <- h + f * (i %% b); i <- i %/% b; f <- f / b }; h }
R <- 100
draw <- function(i, base) qnorm(sapply((i - 1) * R + 1:R + 10, halton, b = base))
V0 <- t(sapply(1:N, draw, base = 2)); V1 <- t(sapply(1:N, draw, base = 3))
zi <- z[seq(1, N * T, by = T)]

# theta = (b0, b1, s0, s1, d): means, scales, heterogeneity (b1's mean shifted by z).
parts <- function(th) {
  lapply(1:N, function(i) {
    rows <- which(id == i)
    b0 <- th[1] + th[3] * V0[i, ]
    b1 <- exp(th[2] + th[4] * V1[i, ] + th[5] * zi[i])
    P <- sapply(1:R, function(r) prod(dpois(y[rows], exp(b0[r] + b1[r] * x1[rows]))))
    list(P = P, b0 = b0, b1 = b1)
  })
}
loglik <- function(th) sum(sapply(parts(th), function(p) log(mean(p$P))))
th <- c(0.36, -0.62, 0.28, 0.41, -0.61)
pp <- parts(th)
cond <- function(p, b) { w <- p$P / sum(p$P); m <- sum(w * b); c(m, sqrt(max(sum(w * b^2) - m^2, 0))) }
beta_i <- t(sapply(pp, function(p) c(cond(p, p$b0)[1], cond(p, p$b1)[1])))
sd_i <- t(sapply(pp, function(p) c(cond(p, p$b0)[2], cond(p, p$b1)[2])))
out <- c("# written by tests/oracle/userfunc/make_user_random_parameters_oracle.R",
         paste("lognormal.theta", paste(sprintf("%.12g", th), collapse = " ")),
         paste("lognormal.logl", sprintf("%.12g", loglik(th))),
         paste("lognormal.beta_i", paste(sprintf("%.12g", t(beta_i)), collapse = " ")),
         paste("lognormal.sdbeta_i", paste(sprintf("%.12g", t(sd_i)), collapse = " ")))
writeLines(out, "tests/oracle/userfunc/user_random_parameters_reference.txt")

# RPNLSQ: y = exp(b0 + b1 x1) + e with b0 normal over individuals (R = 50 Halton draws in base
# 2), e normal with the scale fixed at the start values' s = sqrt(SSE / (N - K)), K = 3 (b0, b1,
# sb0), start b0 = 0.3, b1 = 0.5; the simulated likelihood maximised; then the residual of each
# period averaged over the draws, its sum of squares, the standard error sqrt(SSR / (N - K)) and
# R-squared 1 - SSR / SST.
R <- 50
V <- t(sapply(1:N, function(i) qnorm(sapply((i - 1) * R + 1:R + 10, halton, b = 2))))
sse0 <- sum((y - exp(0.3 + 0.5 * x1))^2)
sigma <- sqrt(sse0 / (N * T - 3))
nls_parts <- function(th) lapply(1:N, function(i) {
  rows <- which(id == i)
  f <- sapply(1:R, function(r) exp(th[1] + th[3] * V[i, r] + th[2] * x1[rows]))  # T x R
  e <- y[rows] - f
  list(P = apply(dnorm(e / sigma) / sigma, 2, prod), e = rowMeans(e))
})
nls_loglik <- function(th) sum(sapply(nls_parts(th), function(p) log(mean(p$P))))
fit <- optim(c(0.3, 0.5, 0.1), nls_loglik, method = "BFGS",
             control = list(fnscale = -1, reltol = 1e-15, maxit = 1000))
fit <- optim(fit$par, nls_loglik, method = "Nelder-Mead",
             control = list(fnscale = -1, reltol = 1e-15, maxit = 5000))
th <- fit$par
ssr <- sum(unlist(lapply(nls_parts(th), function(p) p$e))^2)
sst <- sum((y - mean(y))^2)
write(c(paste("rpnlsq.b", paste(sprintf("%.12g", c(th[1:2], abs(th[3]))), collapse = " ")),
        paste("rpnlsq.logl", sprintf("%.12g", nls_loglik(th))),
        paste("rpnlsq.se", sprintf("%.12g", sqrt(ssr / (N * T - 3)))),
        paste("rpnlsq.r2", sprintf("%.12g", 1 - ssr / sst))),
      "tests/oracle/userfunc/user_random_parameters_reference.txt", append = TRUE)
