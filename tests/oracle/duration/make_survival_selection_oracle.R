# Reference values for SURVIVAL with normal heterogeneity (;Normal) and with selection through
# a held probit (;Select) (tests/engine/duration/survival_more_test.cpp and
# tests/scripts/survival_more.tbk). ;Normal: the Weibull model of log(time) on one, age and sex
# of the lung data (written by make_survival_oracle.R). ;Select: a simulated design (seeded,
# written to sim_select.csv): a probit selection on one and w, whose index shares the normal
# effect e with the Weibull duration's location, and the durations of the selected only.
# The likelihood of each observation is integrated over e ~ N(0, 1) by the 64-point
# Gauss-Hermite rule of statmod::gauss.quad, e = sqrt(2) x_k; maximised by optim and polished by
# Newton steps. Reported: -b, s, then the probit's coefficients and rho, then sigma; the standard
# errors from the inverse of the sum of the observations' score outer products. Also the s = 0
# and rho = 0 factorisation: the log likelihood there equals the Weibull model's plus the
# probit's.
# Run from this folder: Rscript make_survival_selection_oracle.R
suppressMessages({ library(numDeriv); library(statmod); library(survival) })
gh <- gauss.quad(64, "hermite")
e_k <- sqrt(2) * gh$nodes; w_k <- gh$weights / sqrt(pi)
out <- file("survival_selection_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_survival_selection_oracle.R with %s",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
# The Weibull likelihood of the log duration y at location mu (columns: nodes).
weib <- function(y, d, mu, s) {
  z <- pmin(pmax((y + mu) / s, -30), 30)
  exp(d * (z - exp(z) - log(s)) + (1 - d) * (-exp(z)))
}
polish <- function(nll, th) {
  for (k in 1:8) th <- th - solve(hessian(nll, th), grad(nll, th))
  th
}
report <- function(key, th, obs, K) {
  J <- jacobian(obs, th)
  V <- solve(crossprod(J))
  put(paste0(key, ".b"), c(-th[1:K], th[-(1:K)]))
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), sum(obs(th)))
}

# ;Normal on lung.
d <- read.csv("lung.csv")
y <- log(d$time); dd <- d$died; X <- cbind(1, d$age, d$sex)
obs_n <- function(th) {
  a <- drop(X %*% th[1:3])
  L <- weib(y, dd, outer(a, rep(1, 64)) + th[4] * outer(rep(1, length(a)), e_k), th[5])
  log(drop(L %*% w_k))
}
nll <- function(th) -sum(obs_n(th))
o <- optim(c(-6.3, 0.012, -0.4, 0.2, 0.7), nll, method = "BFGS",
           control = list(maxit = 5000, reltol = 1e-15))
report("normal", polish(nll, o$par), obs_n, 3)

# ;Select on a simulated design.
set.seed(124)
n <- 600
w <- rnorm(n); x <- rnorm(n); e <- rnorm(n)
sel <- as.numeric(0.3 + 0.8 * w + 1.2 * e + rnorm(n) > 0)
logt <- 1 + 0.5 * x - 0.7 * e + 0.6 * log(rexp(n))
cens <- log(runif(n, 1, 30))
died <- as.numeric(logt <= cens)
logt <- pmin(logt, cens)
logt[sel == 0] <- 0; died[sel == 0] <- 0
write.csv(data.frame(logt, died, x, w, sel), "sim_select.csv", quote = FALSE)
Xs <- cbind(1, x); Z <- cbind(1, w); q <- 2 * sel - 1
obs_s <- function(th) {
  a <- drop(Xs %*% th[1:2]); c <- drop(Z %*% th[4:5])
  D <- weib(logt, died, outer(a, rep(1, 64)) + th[3] * outer(rep(1, n), e_k), th[7])
  D[sel == 0, ] <- 1
  P <- pnorm(q * (outer(c, rep(1, 64)) + th[6] * outer(rep(1, n), e_k)))
  log(drop((D * P) %*% w_k))
}
nll <- function(th) -sum(obs_s(th))
pr <- glm(sel ~ w, family = binomial(link = "probit"))
put("probit.b", coef(pr))
o <- optim(c(-1, -0.6, 0.3, coef(pr), 0.2, 0.8), nll, method = "BFGS",
           control = list(maxit = 5000, reltol = 1e-15))
report("select", polish(nll, o$par), obs_s, 2)
# s = 0, rho = 0: the Weibull model of the selected plus the probit.
wb <- survreg(Surv(exp(logt), died) ~ x, subset = sel == 1, dist = "weibull")
put("factor.start", c(-coef(wb), 0, coef(pr), 0, wb$scale))
put("factor.logl", c(sum(obs_s(c(-coef(wb), 0, coef(pr), 0, wb$scale))),
                     wb$loglik[2] + sum(died[sel == 1] * logt[sel == 1]) + as.numeric(logLik(pr))))
close(out)
