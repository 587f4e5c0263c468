# Reference values for SIMULATE and PARTIALS after the parametric SURVIVAL models
# (tests/engine/duration/survival_partials_test.cpp) on lung.csv (written by make_survival_oracle.R):
# survreg of log(time) on age and sex, its covariance carried from log(scale) to the scale
# (the covariance of ;Alg=Newton). The stored function is the hazard at each observation's own
# duration, h(t) = f(t) / S(t) with lambda = exp(-x'beta) and p = 1/sigma. SIMULATE: the
# sample average of the hazard; PARTIALS;Effects:age: the average of its derivative in age
# (formed from the derivative in the index); SIMULATE;Scenario:&logt=4(1)7: the average
# hazard with every duration set to each value.
# Standard errors by the delta method with numDeriv's Jacobian in (beta, sigma).
# Writes survival_partials_reference.txt ("key v1 v2 ..."). Run from this folder:
#   Rscript make_survival_partials_oracle.R
suppressMessages({ library(survival); library(numDeriv) })
d <- read.csv("lung.csv")
X <- cbind(1, d$age, d$sex)
out <- character(0)
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

# The hazard at t of each distribution for the index x'beta and sigma, and its derivative in
# the index (the hazard depends on age through the index alone).
hazard <- list(
  weibull = function(eta, s, t = d$time) {
    p <- 1 / s; lam <- exp(-eta); h <- p * lam * (lam * t)^(p - 1)
    list(h = h, dh = -p * h)
  },
  exponential = function(eta, s, t = d$time) { h <- exp(-eta); list(h = h, dh = -h) },
  loglogistic = function(eta, s, t = d$time) {
    p <- 1 / s; u <- (exp(-eta) * t)^p; h <- p * u / (t * (1 + u))
    list(h = h, dh = -p * h / (1 + u))
  },
  lognormal = function(eta, s, t = d$time) {
    z <- (log(t) - eta) / s; m <- dnorm(z) / pnorm(-z); h <- m / (s * t)
    list(h = h, dh = -h * (m - z) / s)
  })

for (key in names(hazard)) {
  fit <- survreg(Surv(time, died) ~ age + sex, data = d, dist = key)
  k <- length(coef(fit))
  scale <- if (key == "exponential") 1 else fit$scale
  theta <- c(coef(fit), scale)
  # The covariance of (beta, sigma); the exponential's sigma is fixed at 1 (no variance).
  V <- matrix(0, k + 1, k + 1)
  if (key == "exponential") {
    V[1:k, 1:k] <- vcov(fit)
  } else {
    J <- diag(c(rep(1, k), scale)); V <- J %*% vcov(fit) %*% J
  }
  h <- hazard[[key]]
  average <- function(th) mean(h(drop(X %*% th[1:k]), th[k + 1])$h)
  ape_age <- function(th) mean(h(drop(X %*% th[1:k]), th[k + 1])$dh) * th[2]
  for (f in list(list("mean", average), list("ape_age", ape_age))) {
    G <- jacobian(f[[2]], theta)
    put(paste0(key, ".", f[[1]]), c(f[[2]](theta), sqrt(drop(G %*% V %*% t(G)))))
  }
  # SIMULATE;Scenario:&logt=4(1)7: the average hazard with every duration set to e^4 .. e^7.
  values <- ses <- numeric(0)
  for (v in 4:7) {
    at <- function(th) mean(h(drop(X %*% th[1:k]), th[k + 1], rep(exp(v), nrow(X)))$h)
    G <- jacobian(at, theta)
    values <- c(values, at(theta)); ses <- c(ses, sqrt(drop(G %*% V %*% t(G))))
  }
  put(paste0(key, ".grid"), values); put(paste0(key, ".grid.se"), ses)
}
writeLines(c("# written by make_survival_partials_oracle.R", out),
           "survival_partials_reference.txt")
