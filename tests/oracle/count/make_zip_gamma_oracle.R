# Reference values for the zero-inflated gamma count model (GAMMA;ZIP), on pscl's bioChemists:
# art on one, fem, mar, kid5, phd, ment with a logistic splitting equation on the same
# variables. P(y) = IG(theta y, theta lambda) - IG(theta (y + 1), theta lambda) (IG the
# regularised lower incomplete gamma function, IG(0, .) = 1), L = (1 - F) P(y) + F [y = 0].
# The fit is an optim of this likelihood finished by Newton steps; the standard errors come
# from the inverse outer product of the per-observation scores (numDeriv); the Vuong
# statistic compares each observation's ln L with that of the plain gamma count model.
# Run from this folder: Rscript make_zip_gamma_oracle.R
suppressMessages(library(numDeriv))
bio <- read.csv("biochem.csv")
y <- bio$art
X <- cbind(1, bio$fem, bio$mar, bio$kid5, bio$phd, bio$ment)
k <- ncol(X)
gamma_p <- function(lam, th) {
  pa <- ifelse(y == 0, 1, pgamma(th * lam, shape = pmax(th * y, 1e-300)))
  pmax(pa - pgamma(th * lam, shape = th * (y + 1)), 1e-20)
}
plain_obs <- function(p) log(gamma_p(exp(drop(X %*% p[1:k])), p[k + 1]))
zi_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k]))
  F <- plogis(drop(X %*% p[(k + 2):(2 * k + 1)]))
  log((1 - F) * gamma_p(lam, p[k + 1]) + F * (y == 0))
}
fit <- function(start, ll_obs) {
  nll <- function(p) {
    v <- -sum(ll_obs(p))
    if (is.finite(v)) v else 1e10
  }
  p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 20000))$par
  for (it in 1:10) p <- p - drop(solve(hessian(nll, p), grad(nll, p)))
  p
}
pm <- glm(art ~ fem + mar + kid5 + phd + ment, family = poisson, data = bio)
pg <- fit(c(coef(pm), 1), plain_obs)
pz <- fit(c(pg, rep(0, k)), zi_obs)
S <- jacobian(zi_obs, pz)
m <- zi_obs(pz) - plain_obs(pg)
n <- length(y)
out <- file("zip_gamma_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
put("gamma.logl", sum(plain_obs(pg)))
put("zig.b", pz)
put("zig.se", sqrt(diag(solve(crossprod(S)))))
put("zig.logl", sum(zi_obs(pz)))
put("zig.vuong", sqrt(n) * mean(m) / sd(m))
close(out)
