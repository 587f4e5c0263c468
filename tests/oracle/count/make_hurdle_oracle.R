# Reference values for the hurdle count models (tests/engine/count/hurdle_test.cpp): pscl::hurdle
# with a binomial zero hurdle on pscl's bioChemists (biochem.csv, written by
# make_count_oracle.R), polished by an optim fit in the reported parametrisation (alpha =
# 1/theta), with the standard errors from the inverse outer product of the per-observation
# scores (central differences of each observation's log-likelihood).
# Run from this folder: Rscript make_hurdle_oracle.R
suppressMessages(library(pscl))
bio <- read.csv("biochem.csv")
out <- file("hurdle_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

X <- cbind(1, as.matrix(bio[, c("fem", "mar", "kid5", "phd", "ment")]))
y <- bio$art
K <- ncol(X)
d <- as.numeric(y > 0)

hurdle_obs <- function(p, nb, link) {
  beta <- p[1:K]
  g <- p[(K + 1):(2 * K)]
  lambda <- exp(drop(X %*% beta))
  if (nb) {
    theta <- 1 / p[2 * K + 1]
    lp <- dnbinom(y, size = theta, mu = lambda, log = TRUE)
    p0 <- dnbinom(0, size = theta, mu = lambda)
  } else {
    lp <- dpois(y, lambda, log = TRUE)
    p0 <- exp(-lambda)
  }
  v <- drop(X %*% g)
  pos <- switch(link, logit = plogis(v), probit = pnorm(v), cloglog = 1 - exp(-exp(v)))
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
  for (link in c("logit", "probit", "cloglog")) {
    key <- paste0(if (dist == "poisson") "hpois." else "hnb.", link)
    m <- hurdle(art ~ fem + mar + kid5 + phd + ment, data = bio, dist = dist,
                zero.dist = "binomial", link = link,
                control = hurdle.control(reltol = 1e-15, maxit = 100000))
    nbm <- dist == "negbin"
    p <- c(coef(m, "count"), coef(m, "zero"), if (nbm) 1 / m$theta["count"])
    f <- function(q) hurdle_obs(q, nbm, link)
    o <- optim(p, function(q) -sum(f(q)), method = "BFGS",
               control = list(reltol = 1e-16, maxit = 10000, parscale = pmax(abs(p), 0.05)))
    p <- o$par
    put(paste0(key, ".b"), unname(p))
    put(paste0(key, ".se"), opg_se(p, f))
    put(paste0(key, ".logl"), sum(f(p)))
    put(paste0(key, ".psclll"), as.numeric(logLik(m)))
  }
}
close(out)
