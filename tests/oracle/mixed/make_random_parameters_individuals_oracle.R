# Reference values of the individual results of the random-parameters forms, written to
# random_parameters_individuals_reference.txt (read by
# tests/engine/mixed/random_parameters_individuals_test.cpp), and the 12-period probit panel of
# the script test (tests/scripts/random_parameters_probit12.csv).
# - E[beta_i | data] and its standard deviation for the epil Poisson and ohio probit models at
#   fixed parameters, with the estimator's Halton draws (index (i-1) R NRP + r + 10, prime base of
#   the parameter, normal quantile); the fitted values, predictions and residuals at the
#   individual's own parameters, its conditional mean rounded to single precision as the
#   estimator keeps it.
# - The Tobit and ordered fitted values at given individual constants.
# - Partial effects at the means of the epil Poisson and ohio probit fits at the estimates and
#   covariance of random_parameters_reference.txt, with the Jacobian from numDeriv; the
#   class-weighted effects of the two-class Poisson (npreg) at flexmix's estimates and a fixed
#   covariance.
# Run from this folder: Rscript make_random_parameters_individuals_oracle.R
suppressMessages({library(MASS); library(geepack); library(numDeriv)})
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_individuals_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
single <- function(x) readBin(writeBin(x, raw(), size = 4), "double", size = 4, n = length(x))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
halton_normals <- function(i, R) qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, base = 2))

# One random constant (the last column of X), density f(y, a) of a period.
individuals <- function(y, X, id, p, R, logf) {
  K <- ncol(X); ids <- unique(id)
  E <- S <- numeric(length(ids))
  for (i in seq_along(ids)) {
    rows <- which(id == ids[i])
    c_ir <- p[K] + p[K + 1] * halton_normals(i, R)
    a0 <- as.vector(X[rows, -K, drop = FALSE] %*% p[1:(K - 1)])
    lnL <- sapply(c_ir, function(c) sum(logf(y[rows], a0 + c)))
    L <- exp(pmin(pmax(lnL, -590), 590))
    E[i] <- sum(L * c_ir) / sum(L)
    S[i] <- sqrt(abs(sum(L * c_ir^2) / sum(L) - E[i]^2))
  }
  list(E = E, S = S)
}
# The periods' values at the individual's constant (single precision).
at_individuals <- function(X, id, p, E) {
  K <- ncol(X); ids <- unique(id)
  as.vector(X[, -K, drop = FALSE] %*% p[1:(K - 1)]) + single(E)[match(id, ids)]
}

# ---- epil Poisson, 1000 draws ----
data(epil)
X <- cbind(epil$lbase, as.numeric(epil$trt == "progabide"), epil$lage, epil$V4, 1)
p <- c(0.9, -0.3, 0.4, -0.1, 1.4, 0.6)
ind <- individuals(epil$y, X, epil$subject, p, 1000,
                   function(y, a) y * a - lgamma(y + 1) - exp(a))
a <- at_individuals(X, epil$subject, p, ind$E)
put("epil.fixed", p)
put("epil.beta_i", ind$E)
put("epil.sdbeta_i", ind$S)
put("epil.fitted", dpois(epil$y, exp(a)))
put("epil.prediction", exp(a))
put("epil.residual", epil$y - exp(a))

# ---- ohio probit, 500 draws ----
data(ohio)
Xo <- cbind(ohio$age, ohio$smoke, 1)
po <- c(-0.15, 0.2, -1.9, 1.6)
ind <- individuals(ohio$resp, Xo, ohio$id, po, 500,
                   function(y, a) pnorm((2 * y - 1) * a, log.p = TRUE))
a <- at_individuals(Xo, ohio$id, po, ind$E)
put("ohio.fixed", po)
put("ohio.beta_i", ind$E)
put("ohio.sdbeta_i", ind$S)
put("ohio.fitted", pnorm(a))
put("ohio.residual", ohio$resp - pnorm(a))

# ---- the Tobit and ordered rows at given constants (estimation scale) ----
tb <- read.csv("../../scripts/random_parameters_tobit.csv")
bt <- c(0.5, -0.4, 0.2, 0.3, 0.8)  # x1, x2, one, its scale, theta = 1/sigma
sigma <- 1 / bt[5]
ci <- 0.25 + (1:100 - 50) / 64    # individual i's constant over sigma
a <- sigma * (bt[1] * tb$x1 + bt[2] * tb$x2 + rep(ci, each = 5))
z <- a / sigma
P <- pnorm(z)
E <- P * (a + sigma * dnorm(z) / P)
put("tobit.fixed", bt)
put("tobit.fitted", P)
put("tobit.prediction", E)
put("tobit.residual", tb$y - E)
wn <- read.csv("../../scripts/random_parameters_wine.csv")
bo <- c(2.5, 1.5, -1.0, 0.5, 1.5, 3.0, 4.5)  # temp, contact, one, scale, mu1..mu3
co <- -1 + (1:9) / 8
a <- bo[1] * wn$temp + bo[2] * wn$contact + rep(co, each = 8)
mu <- c(-Inf, 0, bo[5:7], Inf)
put("ordered.fixed", bo)
Pw <- pnorm(mu[wn$r + 2] - a) - pnorm(mu[wn$r + 1] - a)
put("ordered.fitted", Pw)
put("ordered.residual", wn$r - Pw)

# ---- partial effects at the means ----
ref <- readLines("random_parameters_reference.txt")
value <- function(key) {
  line <- ref[startsWith(ref, paste0(key, " "))]
  as.numeric(strsplit(line, " ")[[1]][-1])
}
effects <- function(key, X, E, g) {
  b <- value(paste0(key, ".b")); V <- matrix(value(paste0(key, ".varb")), length(b))
  xbar <- colMeans(X); K <- ncol(X)
  me <- function(p) g(sum(p[1:K] * xbar)) * p[1:K]
  D <- jacobian(me, b)
  Vme <- D %*% V %*% t(D)
  put(paste0(key, ".me"), me(b))
  put(paste0(key, ".me.se"), sqrt(diag(Vme)))
  put(paste0(key, ".me.elasticity"), xbar * me(b) / E(sum(b[1:K] * xbar)))
  put(paste0(key, ".me.E"), E(sum(b[1:K] * xbar)))
}
effects("epil.poisson", X, exp, exp)
effects("ohio.probit", Xo, pnorm, dnorm)

# The ordered probit on wine at its estimates (random_parameters_limited_reference.txt): the
# effects of the 0/1 regressors temp and contact on P(y = 0..4) at the means, as first
# differences (the other regressor at its mean).
lim <- readLines("random_parameters_limited_reference.txt")
bw <- as.numeric(strsplit(lim[startsWith(lim, "wine.ordered.b ")], " ")[[1]][-1])
muw <- c(-Inf, 0, bw[5:7], Inf)
probs <- function(eta) diff(pnorm(muw - eta))
xw <- c(mean(wn$temp), mean(wn$contact))
ow <- c()
for (k in 1:2) {
  x1 <- xw; x1[k] <- 1
  x0 <- xw; x0[k] <- 0
  ow <- c(ow, probs(sum(bw[1:2] * x1) + bw[3]) - probs(sum(bw[1:2] * x0) + bw[3]))
}
put("wine.b", bw)
put("wine.effects", ow)

# Two classes of Poisson (x, one per class, then the class probabilities): the average
# pi_1 beta_1 + pi_2 beta_2 with pi held fixed, and a fixed covariance of the four coefficients.
lcm <- readLines("lcm_reference.txt")
lvalue <- function(key) as.numeric(strsplit(lcm[startsWith(lcm, paste0(key, " "))], " ")[[1]][-1])
np <- read.csv("../../scripts/latent_class_npreg.csv")
bl <- lvalue("npreg.poisson.b")[1:4]
pl <- lvalue("npreg.poisson.prior")
set.seed(119)
A <- matrix(rnorm(16), 4) / 10
Vl <- crossprod(A) + diag(4) / 100
xbar <- c(1, mean(np$x))
avg <- function(p) pl[1] * p[1:2] + pl[2] * p[3:4]
mel <- function(p) { bb <- avg(p); exp(sum(bb * xbar)) * bb }
D <- jacobian(mel, bl)
put("lcm.b", bl)
put("lcm.prior", pl)
put("lcm.V", Vl)
put("lcm.me", mel(bl))
put("lcm.me.se", sqrt(diag(D %*% Vl %*% t(D))))

# ---- the script test's probit panel: 15 individuals x 12 periods ----
set.seed(12)
n <- 15; T <- 12
x <- round(rnorm(n * T), 3)
u <- rep(rnorm(n), each = T)
yb <- as.numeric(0.3 + 0.8 * x + u + rnorm(n * T) > 0)
write.csv(data.frame(yb = yb, x = x), "../../scripts/random_parameters_probit12.csv",
          row.names = FALSE, quote = FALSE)

writeLines(out, "random_parameters_individuals_reference.txt")
