# Reference values for the generalized F model of SURVIVAL truncated from below (;Model=F(2,3)
# and ;Model=F with ;Limits=4; tests/engine/estimation/option_forms_test.cpp) on the lung data
# written by make_survival_oracle.R: log(time) on one, age and sex, every duration above 4. The
# log likelihood of ln t is written out here as in make_generalized_f_oracle.R (x = e^z m1/m2,
# z = (b'x + ln t)/sigma, S = I_{1/(1+x)}(m2, m1), f = x^m1 / ((1+x)^(m1+m2) B(m1, m2)),
# l = d ln(f/sigma) + (1-d) ln S), less ln S(z_L) with z_L = (b'x + ln 4)/sigma for the
# truncation, and maximised by optim. The reported coefficients are -b. Standard errors: the
# inverse of the sum of the observations' score outer products (central differences) over the
# estimated parameters; Newton steps on central-difference derivatives polish optim's optimum.
# Run from this folder: Rscript make_generalized_f_truncated_oracle.R
d <- read.csv("lung.csv")
y <- log(d$time); dd <- d$died
X <- cbind(1, d$age, d$sex)
lower <- 4
out <- file("generalized_f_truncated_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_generalized_f_truncated_oracle.R with %s (data lung.csv)",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
surv <- function(z, m1, m2) {
  x <- pmax(exp(pmin(pmax(z, -30), 30)) * m1 / m2, 1e-20)
  pmax(pbeta(1 / (1 + x), m2, m1), 1e-20)
}
obs_ll <- function(beta, m1, m2, s) {
  eta <- drop(X %*% beta)
  z <- pmin(pmax((eta + y) / s, -30), 30)
  x <- pmax(exp(z) * m1 / m2, 1e-20)
  lf <- m1 * log(x) - (m1 + m2) * log1p(x) - lbeta(m1, m2)
  zl <- pmin((eta + log(lower)) / s, 30)
  dd * pmax(lf - log(s), log(1e-20)) + (1 - dd) * log(surv(z, m1, m2)) -
    log(pmax(surv(zl, m1, m2), 1e-9))
}
jacobian <- function(f, th) {
  sapply(seq_along(th), function(k) {
    h <- max(1e-6, 1e-5 * abs(th[k])); e <- replace(numeric(length(th)), k, h)
    (f(th + e) - f(th - e)) / (2 * h)
  })
}
fit <- function(key, unpack, start) {
  nll <- function(th) { p <- unpack(th); -sum(obs_ll(p$beta, p$m1, p$m2, p$s)) }
  o <- optim(start, nll, method = "BFGS", control = list(maxit = 5000, reltol = 1e-15))
  for (k in 1:4) o <- optim(o$par, nll, method = "BFGS",
                            control = list(maxit = 5000, reltol = 1e-16, parscale = abs(o$par) + 1e-3))
  o <- optim(o$par, nll, method = "Nelder-Mead", control = list(maxit = 20000, reltol = 1e-16))
  o <- optim(o$par, nll, method = "BFGS", control = list(maxit = 5000, reltol = 1e-16,
                                                         parscale = abs(o$par) + 1e-3))
  # Newton steps on central-difference derivatives polish the optimum.
  gr <- function(th) drop(jacobian(function(t) nll(t), th))
  th <- o$par
  for (k in 1:8) th <- th - solve(jacobian(gr, th), gr(th))
  J <- jacobian(function(t) { p <- unpack(t); obs_ll(p$beta, p$m1, p$m2, p$s) }, th)
  V <- solve(crossprod(J))
  p <- unpack(th)
  put(paste0(key, ".b"), c(-p$beta, th[-(1:3)]))
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), -nll(th))
  put(paste0(key, ".grad"), max(abs(colSums(J))))
}
fit("f23", function(t) list(beta = t[1:3], m1 = 2, m2 = 3, s = t[4]), c(-6, 0.01, -0.5, 1))
fit("f", function(t) list(beta = t[1:3], m1 = t[4], m2 = t[5], s = t[6]),
    c(-6, 0.01, -0.4, 0.5, 2, 0.4))
close(out)
