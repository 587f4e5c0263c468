# Reference values for the tests of the hurdle count models' restrictions and for a hurdle
# equation on its own list (tests/engine/count/hurdle_test.cpp), on pscl's bioChemists
# (biochem.csv, written by make_count_oracle.R):
# - the constant-only and the full Poisson log likelihoods (glm), the hurdle models' log
#   likelihoods (pscl::hurdle, binomial logit zero hurdle) and the likelihood-ratio
#   statistics 2(logL(hurdle) - logL(Poisson)) of the "Hurdle Model" row;
# - the Poisson and negative binomial hurdles with the zero hurdle on one, fem, kid5, ment
#   (the count part on all five regressors): pscl::hurdle polished by an optim fit in the
#   reported parametrisation (alpha = 1/theta), standard errors from the inverse outer
#   product of the per-observation scores (central differences), as in make_hurdle_oracle.R.
# Run from this folder: Rscript make_hurdle_tests_oracle.R
suppressMessages(library(pscl))
bio <- read.csv("biochem.csv")
out <- file("hurdle_tests_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

f_count <- art ~ fem + mar + kid5 + phd + ment
ctl <- hurdle.control(reltol = 1e-15, maxit = 100000)
p0 <- as.numeric(logLik(glm(art ~ 1, family = poisson, data = bio)))
pl <- as.numeric(logLik(glm(f_count, family = poisson, data = bio)))
put("poisson.logl0", p0)
put("poisson.logl", pl)
for (dist in c("poisson", "negbin")) {
  m <- hurdle(f_count, data = bio, dist = dist, zero.dist = "binomial", link = "logit",
              control = ctl)
  key <- if (dist == "poisson") "hpois" else "hnb"
  lm <- as.numeric(logLik(m))
  put(paste0(key, ".logl"), lm)
  put(paste0(key, ".lr"), 2 * (lm - pl))
}

X <- cbind(1, as.matrix(bio[, c("fem", "mar", "kid5", "phd", "ment")]))
Zh <- cbind(1, as.matrix(bio[, c("fem", "kid5", "ment")]))
y <- bio$art
K <- ncol(X)
M <- ncol(Zh)
d <- as.numeric(y > 0)
hurdle_obs <- function(p, nb) {
  lambda <- exp(drop(X %*% p[1:K]))
  if (nb) {
    theta <- 1 / p[K + M + 1]
    lp <- dnbinom(y, size = theta, mu = lambda, log = TRUE)
    p0 <- dnbinom(0, size = theta, mu = lambda)
  } else {
    lp <- dpois(y, lambda, log = TRUE)
    p0 <- exp(-lambda)
  }
  pos <- plogis(drop(Zh %*% p[(K + 1):(K + M)]))
  ifelse(d == 1, log(pos) + lp - log(1 - p0), log(1 - pos))
}
opg_se <- function(p, f) {
  S <- sapply(seq_along(p), function(j) {
    h <- 1e-5 * max(abs(p[j]), 1e-2)
    e <- replace(numeric(length(p)), j, h)
    (f(p + e) - f(p - e)) / (2 * h)
  })
  sqrt(diag(solve(crossprod(S))))
}
for (dist in c("poisson", "negbin")) {
  m <- hurdle(art ~ fem + mar + kid5 + phd + ment | fem + kid5 + ment, data = bio, dist = dist,
              zero.dist = "binomial", link = "logit", control = ctl)
  nb <- dist == "negbin"
  key <- if (nb) "hnb.own" else "hpois.own"
  p <- c(coef(m, "count"), coef(m, "zero"), if (nb) 1 / m$theta["count"])
  f <- function(q) hurdle_obs(q, nb)
  o <- optim(p, function(q) -sum(f(q)), method = "BFGS",
             control = list(reltol = 1e-16, maxit = 10000, parscale = pmax(abs(p), 0.05)))
  p <- o$par
  put(paste0(key, ".b"), unname(p))
  put(paste0(key, ".se"), opg_se(p, f))
  put(paste0(key, ".logl"), sum(f(p)))
  put(paste0(key, ".psclll"), as.numeric(logLik(m)))
  put(paste0(key, ".lr"), 2 * (sum(f(p)) - pl))
}
close(out)
