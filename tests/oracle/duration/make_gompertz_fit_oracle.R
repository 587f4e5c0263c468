# Reference values for SURVIVAL;Model=Gompertz without regressors (the two-parameter Gompertz
# hazard lambda exp(gamma t) fitted to each stratum; tests/engine/duration/survival_more_test.cpp
# and tests/scripts/survival_more.tbk): the lung data written by make_survival_oracle.R, the
# likelihood written out here and maximised by optim, the covariance the inverse of the sum of
# the observations' score outer products, the median ln(1 + gamma ln2 / lambda) / gamma with
# its delta-method error.
# Run from this folder: Rscript make_gompertz_fit_oracle.R
d <- read.csv("lung_plain.csv")
out <- file("gompertz_fit_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_gompertz_fit_oracle.R with %s",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
loglik <- function(p, t, s) {
  l <- p[1]; g <- p[2]
  sum(s * (g * t + log(l)) - (l / g) * expm1(g * t))
}
scores <- function(p, t, s) {
  l <- p[1]; g <- p[2]; E <- expm1(g * t)
  cbind(s / l - E / g, s * t - l * ((1 + E) * t / g - E / g^2))
}
fit <- function(key, t, s) {
  o <- optim(c(0.001, 0.001), function(p) -loglik(p, t, s),
             function(p) -colSums(scores(p, t, s)), method = "BFGS",
             control = list(parscale = c(1e-3, 1e-3), reltol = 1e-15, maxit = 1000))
  o <- optim(o$par, function(p) -loglik(p, t, s), function(p) -colSums(scores(p, t, s)),
             method = "BFGS", control = list(parscale = o$par, reltol = 1e-15, maxit = 1000))
  p <- o$par
  S <- scores(p, t, s)
  V <- solve(crossprod(S))
  l <- p[1]; g <- p[2]; a <- 1 + g * log(2) / l
  med <- log(a) / g
  grad <- c(-log(2) / (l^2 * a), (log(2) / (l * a)) / g - log(a) / g^2)
  put(paste0(key, ".b"), p)
  put(paste0(key, ".varb"), V)
  put(paste0(key, ".logl"), loglik(p, t, s))
  put(paste0(key, ".median"), c(med, sqrt(drop(t(grad) %*% V %*% grad))))
  put(paste0(key, ".pct"), log(1 - g * log(c(0.25, 0.5, 0.75, 0.95)) / l) / g)
  loglik(p, t, s)
}
invisible(fit("all", d$time, d$died))
joint <- fit("sex1", d$time[d$sex == 1], d$died[d$sex == 1]) +
  fit("sex2", d$time[d$sex == 2], d$died[d$sex == 2])
put("joint.logl", joint)
close(out)
