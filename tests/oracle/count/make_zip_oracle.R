# Reference values for the zero-inflated count models (tests/engine/count/zero_inflated_test.cpp):
# pscl::zeroinfl on pscl's bioChemists (biochem.csv, written by make_count_oracle.R), the
# standard errors from the inverse outer product of the per-observation scores (central
# differences of each observation's log-likelihood, with alpha = 1/theta as the parameter),
# the raw Vuong statistic against the model without inflation, and an optim fit of the
# one-parameter (tau) splitting form.
# Run from this folder: Rscript make_zip_oracle.R
suppressMessages({
  library(pscl)
  library(MASS)
})
bio <- read.csv("biochem.csv")
out <- file("zip_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

X <- cbind(1, as.matrix(bio[, c("fem", "mar", "kid5", "phd", "ment")]))
Zm <- X
y <- bio$art
K <- ncol(X)
z0 <- as.numeric(y == 0)

# Per-observation log-likelihood of the zero-inflated model at p = (beta, [alpha], gamma).
zi_obs <- function(p, nb, link) {
  beta <- p[1:K]
  lambda <- exp(drop(X %*% beta))
  if (nb) {
    theta <- 1 / p[K + 1]
    g <- p[(K + 2):length(p)]
    P <- dnbinom(y, size = theta, mu = lambda)
  } else {
    g <- p[(K + 1):length(p)]
    P <- dpois(y, lambda)
  }
  v <- drop(Zm %*% g)
  w <- if (link == "logit") plogis(v) else pnorm(v)
  log((1 - w) * P + w * z0)
}
opg_se <- function(p, f) {
  S <- sapply(seq_along(p), function(j) {
    h <- 1e-5 * max(abs(p[j]), 1e-2)
    e <- replace(numeric(length(p)), j, h)
    (f(p + e) - f(p - e)) / (2 * h)
  })
  sqrt(diag(solve(crossprod(S))))
}
vuong_raw <- function(m) sqrt(length(m)) * mean(m) / sd(m)

pois <- glm(art ~ fem + mar + kid5 + phd + ment, family = poisson, data = bio)
nb <- glm.nb(art ~ fem + mar + kid5 + phd + ment, data = bio,
             control = glm.control(epsilon = 1e-14, maxit = 200))
lp_pois <- dpois(y, fitted(pois), log = TRUE)
lp_nb <- dnbinom(y, size = nb$theta, mu = fitted(nb), log = TRUE)

xbar <- colMeans(X)
for (dist in c("poisson", "negbin")) {
  for (link in c("logit", "probit")) {
    key <- paste0(if (dist == "poisson") "zip." else "zinb.", link)
    m <- zeroinfl(art ~ fem + mar + kid5 + phd + ment | fem + mar + kid5 + phd + ment,
                  data = bio, dist = dist, link = link,
                  control = zeroinfl.control(reltol = 1e-15, maxit = 100000))
    nbm <- dist == "negbin"
    p <- c(coef(m, "count"), if (nbm) 1 / m$theta, coef(m, "zero"))
    f <- function(q) zi_obs(q, nbm, link)
    # Polish the optimum in this parametrisation.
    o <- optim(p, function(q) -sum(f(q)), method = "BFGS",
               control = list(reltol = 1e-16, maxit = 10000, parscale = pmax(abs(p), 0.05)))
    p <- o$par
    put(paste0(key, ".b"), p)
    put(paste0(key, ".se"), opg_se(p, f))
    put(paste0(key, ".logl"), sum(f(p)))
    put(paste0(key, ".zipllr"), as.numeric(logLik(m)))
    put(paste0(key, ".vuong"), vuong_raw(f(p) - if (nbm) lp_nb else lp_pois))
    # The probability of a zero at the means.
    beta <- p[1:K]
    g <- p[(K + 1 + nbm):length(p)]
    lam <- exp(sum(xbar * beta))
    s <- sum(xbar * g)
    Fz <- if (link == "logit") plogis(s) else pnorm(s)
    P0c <- if (nbm) (1 / (1 + lam * p[K + 1]))^(1 / p[K + 1]) else exp(-lam)
    put(paste0(key, ".p0"), (1 - Fz) * P0c + Fz)
  }
}
put("base.pois.p0", exp(-exp(sum(xbar * coef(pois)))))
put("base.zeros", sum(y == 0))

# The tau form: splitting index tau times the count index, logistic splitting.
tau_obs <- function(p) {
  idx <- drop(X %*% p[1:K])
  P <- dpois(y, exp(idx))
  w <- plogis(p[K + 1] * idx)
  log((1 - w) * P + w * z0)
}
start <- c(coef(pois), -1)
o <- optim(start, function(q) -sum(tau_obs(q)), method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000))
o <- optim(o$par, function(q) -sum(tau_obs(q)), method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000, parscale = pmax(abs(o$par), 0.05)))
put("ziptau.b", o$par)
put("ziptau.se", opg_se(o$par, tau_obs))
put("ziptau.logl", sum(tau_obs(o$par)))
close(out)
