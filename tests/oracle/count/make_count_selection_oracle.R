# Reference values for the two-step selection form of POISSON and NEGBIN
# (tests/engine/count/count_selection_test.cpp): a probit of mar on one, phd, fem, ment (the held
# selection equation), then the Poisson and NB2 regressions of art on one, fem, ment and the
# inverse Mills ratio over the married scientists of pscl's bioChemists, with the covariance
# corrected in the manner of Murphy and Topel, V + V (C V2 C' - R V2 C' - C V2 R') V.
# The derivatives with respect to the probit coefficients come from numDeriv, V2 is the
# inverse of the probit's observed information (numDeriv::hessian), and the negative binomial
# covariance is the inverse outer product of its scores in (beta, alpha). The averaged partial
# effects on lambda (the count regressors, the ratio included, and the probit's variables
# through the ratio, a variable in both equations with the sum of its two effects) carry the
# corrected covariance by the delta method (numDeriv::jacobian), the probit held fixed.
# Run from this folder: Rscript make_count_selection_oracle.R
suppressMessages({
  library(MASS)
  library(numDeriv)
})
bio <- read.csv("biochem.csv")
Z <- cbind(1, bio$phd, bio$fem, bio$ment)
d <- bio$mar
pr <- glm(d ~ Z - 1, family = binomial(link = "probit"),
          control = glm.control(epsilon = 1e-15, maxit = 200))
gam <- coef(pr)
probit_ll <- function(g) {
  t <- drop(Z %*% g)
  ifelse(d == 1, pnorm(t, log.p = TRUE), pnorm(-t, log.p = TRUE))
}
V2 <- solve(-hessian(function(g) sum(probit_ll(g)), gam))
E <- jacobian(probit_ll, gam)  # the probit scores, one row per observation

sel <- d == 1
y <- bio$art[sel]
X0 <- cbind(1, bio$fem[sel], bio$ment[sel])
Zs <- Z[sel, ]
mills <- function(g) {
  t <- drop(Zs %*% g)
  dnorm(t) / pnorm(t)
}
X <- cbind(X0, mills(gam))

out <- file("count_selection_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
mt <- function(V, C, R) V + V %*% (C %*% V2 %*% t(C) - R %*% V2 %*% t(C) - C %*% V2 %*% t(R)) %*% V
put("probit.b", gam)
put("sel.n", sum(sel))

# ---- Poisson.
pm <- glm(y ~ X - 1, family = poisson, control = glm.control(epsilon = 1e-15, maxit = 100))
b <- coef(pm)
pois_ll <- function(beta, g) {
  eta <- drop(cbind(X0, mills(g)) %*% beta)
  y * eta - exp(eta) - lgamma(y + 1)
}
G <- jacobian(function(beta) pois_ll(beta, gam), b)
Hg <- jacobian(function(g) pois_ll(b, g), gam)
V <- vcov(pm)
Vc <- mt(V, t(G) %*% Hg, t(G) %*% E[sel, ])
put("pois.b", b)
put("pois.logl", as.numeric(logLik(pm)))
put("pois.se0", sqrt(diag(V)))
put("pois.se", sqrt(diag(Vc)))
# Kept fitted values: the first three selected rows and their data rows.
put("sel.rows3", which(sel)[1:3])
put("pois.fit3", fitted(pm)[1:3])

# Averaged effects at the count parameters p (the first k are the slopes): the rows shown
# (constants left out): count fem, ment, MlsRatio; probit phd, fem, ment.
effects <- function(p) {
  k <- ncol(X)
  lam <- exp(drop(X %*% p[1:k]))
  r <- X[, k]
  t <- drop(Zs %*% gam)
  dr <- -r * (r + t)
  ec <- unname(mean(lam) * p[1:k])
  eh <- unname(mean(p[k] * dr * lam) * gam)
  fem <- ec[2] + eh[3]
  ment <- ec[3] + eh[4]
  c(fem, ment, ec[4], eh[2], fem, ment)
}
put_effects <- function(key, p, V) {
  J <- jacobian(effects, p)
  put(paste0(key, ".ape"), effects(p))
  put(paste0(key, ".apese"), sqrt(diag(J %*% V %*% t(J))))
  put(paste0(key, ".mean"), mean(exp(drop(X %*% p[1:ncol(X)]))))
}
put_effects("pois", b, Vc)

# ---- NB2: b and alpha = 1/theta.
nm <- glm.nb(y ~ X - 1, control = glm.control(epsilon = 1e-15, maxit = 200))
p <- c(coef(nm), 1 / nm$theta)
nb_ll <- function(par, g) {
  k <- ncol(X)
  mu <- exp(drop(cbind(X0, mills(g)) %*% par[1:k]))
  th <- 1 / par[k + 1]
  lgamma(y + th) - lgamma(th) - lgamma(y + 1) + th * log(th / (th + mu)) + y * log(mu / (th + mu))
}
S <- jacobian(function(par) nb_ll(par, gam), p)
Hn <- jacobian(function(g) nb_ll(p, g), gam)
Vn <- solve(crossprod(S))
Vnc <- mt(Vn, t(S) %*% Hn, t(S) %*% E[sel, ])
put("nb.b", p)
put("nb.logl", as.numeric(logLik(nm)))
put("nb.se", sqrt(diag(Vnc)))
put_effects("nb", p, Vnc)
close(out)
