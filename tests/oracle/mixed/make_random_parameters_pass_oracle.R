# Reference values of the post-estimation pass of the grouped regression, the NB-X model and the
# selection model with random parameters (tests/engine/mixed/random_parameters_individuals_test.cpp),
# written to random_parameters_pass_reference.txt. Each form has a random constant; the values
# are computed at given parameters (in the estimation's scale: coefficients over sigma, theta =
# 1 / sigma) with individual i's constant -0.5 + (i - 1) / 128 (exact in single precision), so the fit itself plays no part.
# - grouped (random_parameters_tobit.csv, cell = 1 + (y > 0.5) + (y > 1.5), limits 0.5 and 1.5,
#   100 individuals x 5): the mean of the latent N(a / theta, 1 / theta^2) in the observed cell,
#   the truncated normal's closed form, checked against numerical integration of the density.
# - NB-X (negbinx_panel.csv, 200 x 5): the negative binomial probability of y (dnbinom, size
#   lambda / ln(1 + t), probability 1 / (1 + t)) and the mean lambda.
# - selection (random_parameters_bivariate.csv, the probit of d on (1, z) held, its selected
#   rows, 200 x 5): Phi(g) and E[ys | selected] = mu + sigma rho phi(g) / Phi(g), by numerical
#   integration of the bivariate normal's conditional density of ys given z'gamma + v > 0.
# Run from this folder: Rscript make_random_parameters_pass_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_pass_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
const <- function(N, T) rep(-0.5 + (0:(N - 1)) / 128, each = T)

# ---- grouped ----
tb <- read.csv("../../scripts/random_parameters_tobit.csv")
cell <- 1 + (tb$y > 0.5) + (tb$y > 1.5)
theta <- 0.9
a <- const(100, 5) + 0.8 * tb$x1 - 0.4 * tb$x2
lo <- c(-Inf, 0.5, 1.5)[cell]; up <- c(0.5, 1.5, Inf)[cell]
gm <- sapply(seq_along(a), function(k) {
  m <- a[k] / theta; s <- 1 / theta
  num <- integrate(function(v) v * dnorm(v, m, s), lo[k], up[k], rel.tol = 1e-12)$value
  den <- integrate(function(v) dnorm(v, m, s), lo[k], up[k], rel.tol = 1e-12)$value
  num / den
})
# The truncated normal's closed-form mean, checked against the integration above.
zl <- theta * lo - a; zu <- theta * up - a
gc <- (a + (dnorm(zl) - dnorm(zu)) / (pnorm(zu) - pnorm(zl))) / theta
stopifnot(max(abs(gc - gm)) < 1e-7)
put("grouped.theta", theta)
put("grouped.prediction", gc)

# ---- NB-X ----
nb <- read.csv("negbinx_panel.csv")
a1 <- const(200, 5) + 0.5 * nb$x1
a2 <- -0.4 + 0.7 * nb$x2
lam <- exp(a1); tt <- exp(a2)
put("nbx.fitted", dnbinom(nb$y, size = lam / log1p(tt), prob = 1 / (1 + tt)))
put("nbx.prediction", lam)

# ---- selection ----
bv <- read.csv("../../scripts/random_parameters_bivariate.csv")
gam <- coef(glm(d ~ z, family = binomial(link = "probit"), data = bv,
                control = glm.control(epsilon = 1e-14, maxit = 100)))
g <- gam[1] + gam[2] * bv$z
theta <- 0.8; tpar <- 0.5; rho <- tpar / sqrt(1 + tpar^2)
mu <- (const(200, 5) + 0.6 * bv$x1) / theta
sel <- bv$d >= 0.5
# E[ys | v > -g] with (e, v) standard bivariate normal of correlation rho, ys = mu + e / theta.
ey <- sapply(which(sel), function(k) {
  f <- function(e) e * dnorm(e) * pnorm((g[k] + rho * e) / sqrt(1 - rho^2))
  mu[k] + integrate(f, -Inf, Inf, rel.tol = 1e-12)$value / pnorm(g[k]) / theta
})
put("selection.gamma", gam)
put("selection.theta", c(theta, tpar))
put("selection.fitted", pnorm(g[sel]))
put("selection.prediction", ey)
put("selection.residual", bv$ys[sel] - ey)

writeLines(out, "random_parameters_pass_reference.txt")
