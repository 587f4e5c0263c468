# Reference values for the generalized F model of SURVIVAL (;Model=F, F(m1,m2), F(M1,v);
# tests/engine/duration/survival_more_test.cpp and tests/scripts/survival_more.tbk) on the lung
# data written by make_survival_oracle.R: log(time) on one, age and sex. The log likelihood of
# ln t is written out here (x = e^z m1/m2, z = (b'x + ln t)/sigma, S = I_{1/(1+x)}(m2, m1),
# f = x^m1 / ((1+x)^(m1+m2) B(m1, m2)), l = d ln(f/sigma) + (1-d) ln S) and maximised by optim;
# the reported coefficients are -b. Standard errors: the inverse of the sum of the observations'
# score outer products (numDeriv's Jacobian) over the estimated parameters. The percentiles use
# qf with 2 max(1, floor(m)) degrees of freedom. PARTIALS;Effects:age after F(2,3): the average
# derivative in age of the hazard at each observation's own duration, with its delta-method
# error. ;Keep= and ;Res= after F(2,3): the hazard and -ln S of the first rows.
# Run from this folder: Rscript make_generalized_f_oracle.R
suppressMessages(library(numDeriv))
d <- read.csv("lung.csv")
y <- log(d$time); dd <- d$died
X <- cbind(1, d$age, d$sex)
out <- file("generalized_f_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_generalized_f_oracle.R with %s",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
obs_ll <- function(beta, m1, m2, s) {
  z <- pmin(pmax((drop(X %*% beta) + y) / s, -30), 30)
  x <- pmax(exp(z) * m1 / m2, 1e-20)
  S <- pmax(pbeta(1 / (1 + x), m2, m1), 1e-20)
  lf <- m1 * log(x) - (m1 + m2) * log1p(x) - lbeta(m1, m2)
  dd * pmax(lf - log(s), log(1e-20)) + (1 - dd) * log(S)
}
# theta: the estimated parameters; unpack gives (beta, m1, m2, sigma).
fit <- function(key, unpack, start, m) {
  nll <- function(th) { p <- unpack(th); -sum(obs_ll(p$beta, p$m1, p$m2, p$s)) }
  o <- optim(start, nll, method = "BFGS", control = list(maxit = 5000, reltol = 1e-15))
  for (k in 1:3) o <- optim(o$par, nll, method = "BFGS",
                            control = list(maxit = 5000, reltol = 1e-16, parscale = abs(o$par) + 1e-3))
  # Newton steps on numDeriv's gradient and Hessian polish the optimum.
  th <- o$par
  for (k in 1:8) th <- th - solve(hessian(nll, th), grad(nll, th))
  J <- jacobian(function(t) { p <- unpack(t); obs_ll(p$beta, p$m1, p$m2, p$s) }, th)
  V <- solve(crossprod(J))
  p <- unpack(th)
  put(paste0(key, ".b"), c(-p$beta, th[-(1:3)]))
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), -nll(th))
  lambda <- exp(sum(p$beta * colMeans(X)))
  df1 <- 2 * max(1, floor(p$m1)); df2 <- 2 * max(1, floor(p$m2))
  put(paste0(key, ".pct"), qf(1 - c(0.25, 0.5, 0.75, 0.95), df1, df2)^p$s / lambda)
  list(th = th, V = V, p = p)
}
f23 <- fit("f23", function(t) list(beta = t[1:3], m1 = 2, m2 = 3, s = t[4]),
           c(-6, 0.01, -0.5, 1))
invisible(fit("f", function(t) list(beta = t[1:3], m1 = t[4], m2 = t[5], s = t[6]),
    c(-6, 0.01, -0.4, 0.5, 2, 0.4)))
invisible(fit("fm1", function(t) list(beta = t[1:3], m1 = t[4], m2 = 4, s = t[5]),
    c(-6, 0.01, -0.4, 0.7, 0.5)))
# The hazard at each observation's own duration after F(2,3), and its average derivative in age.
hazard <- function(eta, s, m1 = 2, m2 = 3, t = d$time) {
  P <- 1 / s; x <- (m1 / m2) * (exp(eta) * t)^P
  S <- pbeta(1 / (1 + x), m2, m1)
  P * exp(m1 * log(x) - (m1 + m2) * log1p(x) - lbeta(m1, m2)) / (t * S)
}
ape <- function(th) {
  eta <- drop(X %*% th[1:3]); e <- 1e-6
  mean((hazard(eta + e, th[4]) - hazard(eta - e, th[4])) / (2 * e) * th[2])
}
G <- jacobian(ape, f23$th)
put("f23.ape_age", c(ape(f23$th), sqrt(drop(G %*% f23$V %*% t(G)))))
# ;Keep= and ;Res= after F(2,3), rows 1 to 5: the hazard and -ln S at the observed duration.
eta <- drop(X %*% f23$th[1:3])
xs <- (2 / 3) * (exp(eta) * d$time)^(1 / f23$th[4])
put("f23.keep", hazard(eta, f23$th[4])[1:5])
put("f23.res", -log(pbeta(1 / (1 + xs), 3, 2))[1:5])
close(out)
