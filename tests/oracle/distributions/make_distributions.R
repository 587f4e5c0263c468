# Reference values for the distribution, special-function, Halton and multivariate normal
# tests of tests/numerics. Run from this folder:  Rscript make_distributions.R
# Writes distributions.txt (one case per line: routine name, arguments, R's value) and
# halton.txt (index, then the radical inverse in each of the first 12 bases).
# Uses base R and mvtnorm (Debian r-cran-mvtnorm); pmvnorm runs with a fixed seed and a
# tight absolute tolerance so its values are accurate well beyond the tests' tolerances.
suppressMessages(library(mvtnorm))
out <- file("distributions.txt", "w")
cat(sprintf("# %s, mvtnorm %s, written by make_distributions.R\n", R.version.string,
            packageVersion("mvtnorm")), file = out)
put <- function(name, ...) {
  v <- c(...)
  cat(name, paste(sprintf("%.17g", v), collapse = " "), "\n", file = out)
}

# Standard normal: distribution function, density, quantile.
for (x in c(-20, -15, -10, -8.5, -6, -5.5, -3, -1.96, -1, -0.5, -0.1, 0, 0.3, 0.66, 0.7, 1,
            2.5, 4, 5.6, 5.7, 7, 7.9)) {
  put("pnorm", x, pnorm(x))
  put("dnorm", x, dnorm(x))
}
for (p in c(1e-300, 1e-100, 1e-20, 1e-10, 1e-5, 0.001, 0.025, 0.1, 0.3, 0.5, 0.6, 0.9, 0.975,
            0.999, 1 - 1e-9, 1 - 1e-14))
  put("qnorm", p, qnorm(p))

# Gamma family.
for (x in c(1e-8, 1e-3, 0.1, 0.5, 1, 1.5, 2, 2.5, 3.7, 10, 17.5, 18.5, 50, 123.4, 1e5, 1e9))
  put("lgamma", x, lgamma(x))
for (x in c(1e-3, 0.1, 0.5, 1, 1.25, 1.5, 1.999, 2, 3, 7.3, 25, 29.9, 30, 31.5, 56.2, 100, 1e4))
  put("digamma", x, digamma(x))
for (x in c(1e-3, 0.1, 0.5, 1, 1.25, 1.5, 1.999, 2, 3, 7.3, 25, 29.9, 30, 31.5, 56.2, 100, 1e4,
            -0.5, -1.5, -2.25, -10.5, -31.5))
  put("trigamma", x, trigamma(x))
for (x in c(0.5, 1.5, 2.5, 3.7, 10.2, 40.5, -0.5, -1.5, -2.25, -31.5))
  put("gamma", x, gamma(x))
for (ab in list(c(0.5, 0.5), c(1, 2), c(2.5, 3.5), c(10, 0.3), c(50, 60)))
  put("beta", ab, beta(ab[1], ab[2]))
for (ax in list(c(0.5, 0.1), c(0.5, 2), c(1, 1), c(1, 2), c(2.5, 1), c(2.5, 3.5), c(2.5, 8),
                c(10, 5), c(10, 11), c(10, 20), c(30, 25), c(30, 40), c(100, 95), c(100, 110)))
  put("pgamma", ax, pgamma(ax[2], ax[1]))
for (xab in list(c(0.1, 0.5, 0.5), c(0.5, 0.5, 0.5), c(0.3, 2, 3), c(0.7, 2, 3),
                 c(0.2, 10, 2), c(0.9, 10, 2), c(0.5, 30, 40), c(0.45, 30, 40), c(0.01, 1, 1)))
  put("pbeta", xab, pbeta(xab[1], xab[2], xab[3]))
for (kl in list(c(0, 2), c(1, 0.5), c(3, 2), c(5, 5.5), c(10, 4), c(20, 25)))
  put("poisson", kl, dpois(kl[1], kl[2]), ppois(kl[1], kl[2]),
      ppois(kl[1] - 1, kl[2], lower.tail = FALSE))
# Negative binomial with mean mu and shape theta: size = theta.
for (kms in list(c(0, 2, 1), c(3, 2, 1), c(5, 4.5, 2.5), c(12, 3, 0.7)))
  put("negbin", kms, dnbinom(kms[1], size = kms[3], mu = kms[2]),
      pnbinom(kms[1], size = kms[3], mu = kms[2]))

# Chi-squared, F and t.
for (dx in list(c(1, 0.5), c(1, 3.841459), c(2, 0.2), c(2, 5), c(3, 7.8), c(5, 1), c(10, 18.3),
                c(25, 20), c(40, 55), c(60, 60), c(80, 100), c(150, 180)))
  put("pchisq_upper", dx, pchisq(dx[2], dx[1], lower.tail = FALSE))
for (xd in list(c(0.5, 1), c(3.841459, 1), c(5, 2), c(12, 7), c(80, 60), c(500, 480),
                c(1200, 1100)))
  put("pchisq", xd, pchisq(xd[1], xd[2]))
for (xd in list(c(0.5, 1), c(3, 2), c(5, 4), c(12, 7), c(80, 60), c(190, 200), c(230, 201)))
  put("dchisq", xd, dchisq(xd[1], xd[2]))
for (x12 in list(c(0.5, 1, 1), c(3, 3, 10), c(1, 5, 7), c(2.5, 2, 30), c(10, 4, 4),
                 c(0.2, 12, 60)))
  put("pf_upper", x12, pf(x12[1], x12[2], x12[3], lower.tail = FALSE))
for (td in list(c(0, 10), c(-2.228, 10), c(1.5, 1), c(-0.7, 3), c(2.5, 25), c(-4, 200)))
  put("pt", td, pt(td[1], td[2]))
for (zd in list(c(0, 3), c(1.2, 5), c(-2, 10), c(3, 50), c(0.5, 99)))
  put("dt", zd, dt(zd[1], zd[2]))
# Quantiles for the stepping search: type, df1, df2 (or gamma shape), p.
for (p in c(0.025, 0.5, 0.975)) put("q_normal", p, qnorm(p))
for (dp in list(c(1, 0.95), c(4, 0.5), c(10, 0.99))) put("q_chisq", dp, qchisq(dp[2], dp[1]))
for (d in list(c(3, 10, 0.95), c(1, 20, 0.5))) put("q_f", d, qf(d[3], d[1], d[2]))
for (sp in list(c(2, 0.5), c(0.7, 0.9), c(5, 0.1))) put("q_gamma", sp, qgamma(sp[2], sp[1]))

# Bivariate normal lower orthant P(X <= h, Y <= k) with correlation rho.
set.seed(20261212)
for (h in c(-2.5, -1, 0, 0.4, 1.7)) for (k in c(-1.5, 0, 0.9, 3)) for (r in c(-0.9, -0.5, 0, 0.3, 0.7, 0.95)) {
  v <- pmvnorm(upper = c(h, k), corr = matrix(c(1, r, r, 1), 2),
               algorithm = GenzBretz(abseps = 1e-12))
  put("bvn", h, k, r, v[1])
}

# Trivariate and five-dimensional rectangles (lower, upper, correlations by rows of the
# strict lower triangle).
tri <- function(lo, up, r) {
  R <- diag(3); R[2, 1] <- R[1, 2] <- r[1]; R[3, 1] <- R[1, 3] <- r[2]; R[3, 2] <- R[2, 3] <- r[3]
  pmvnorm(lower = lo, upper = up, corr = R, algorithm = GenzBretz(maxpts = 1e7, abseps = 1e-9))[1]
}
for (case in list(list(c(-Inf, -Inf, -Inf), c(0, 0, 0), c(0.5, 0.5, 0.5)),
                  list(c(-1, -Inf, -2), c(1, 0.5, 1), c(0.3, -0.2, 0.4)),
                  list(c(-Inf, -Inf, -Inf), c(1, -0.5, 2), c(-0.4, 0.6, -0.3)),
                  list(c(-0.5, 0, -1), c(Inf, Inf, 1.5), c(0.7, 0.2, 0.5))))
  put("mvn3", case[[1]], case[[2]], case[[3]], tri(case[[1]], case[[2]], case[[3]]))

# The integrator's five-dimensional test problem, run three times with the first limit kind
# 1, 0 and -1 (lower limit 0 to infinity, -infinity to upper 0, and unbounded).
R5 <- diag(5)
rr <- c(-0.707107, 0, 0.5, 0, 0.5, 0.5, 0, 0.5, 0.5, 0.5)
R5[upper.tri(R5)] <- 0; k <- 1
for (i in 2:5) for (j in 1:(i - 1)) { R5[i, j] <- R5[j, i] <- rr[k]; k <- k + 1 }
lo5 <- c(0, 0, 1.7817, 1.4755, -Inf); up5 <- c(Inf, 1.5198, Inf, Inf, 1.5949)
for (first in list(c(0, Inf), c(-Inf, 0), c(-Inf, Inf))) {
  lo5[1] <- first[1]; up5[1] <- first[2]
  put("mvn5", pmvnorm(lower = lo5, upper = up5, corr = R5,
                      algorithm = GenzBretz(maxpts = 1e7, abseps = 1e-9))[1])
}
close(out)

# Halton values: the radical inverse of each index in the first 12 bases of the engine's
# base table (all primes).
radical <- function(i, b) { h <- 0; f <- 1 / b; while (i > 0) { h <- h + (i %% b) * f; i <- i %/% b; f <- f / b }; h }
bases <- c(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37)
hal <- file("halton.txt", "w")
cat("# radical inverse of index i in bases", bases, "written by make_distributions.R\n", file = hal)
for (i in c(1:1000, 123456789, 999999999, 1000000000))
  cat(sprintf("%.0f", i), paste(sprintf("%.17g", sapply(bases, function(b) radical(i, b))), collapse = " "), "\n", file = hal)
close(hal)
