# Reference values for the two-step selection form of NEGBIN;Model=NB1 and ;Model=NBP
# and of NEGBIN;Hfn=fem, the NB2 with alpha_i = alpha exp(delta fem_i)
# (tests/engine/count/count_selection_test.cpp): the probit of mar on one, phd, fem, ment over
# pscl's bioChemists (the held selection equation), then the NB1 and NB-P regressions of art
# on one, fem, ment and the inverse Mills ratio over the married scientists, written out as
# likelihoods and fitted by optim, finished by Newton steps (numDeriv). NB1: theta_i =
# lambda_i / alpha; NB-P: a_i = lambda_i^(2-P) / alpha; both with E[y] = lambda_i. The
# covariance is the inverse outer product of the scores in (beta, alpha[, P]), corrected in
# the manner of Murphy and Topel, V + V (C V2 C' - R V2 C' - C V2 R') V, as in
# make_count_selection_oracle.R; the averaged partial effects carry the corrected covariance.
# With ;Cluster=cl (clusters of five consecutive rows), for NB2 (theta = 1/alpha), NB1 and
# NB-P: V M V with V the inverse outer product of the scores and M the cross products, summed
# within clusters, of the two-step scores u_i = s_i + G V2 e_i over all the scientists (s_i
# zero for one not married, e_i the probit score, G the derivatives of the summed scores with
# respect to the probit coefficients, the cross block of numDeriv's Hessian), times (n-1)/(n-K) and G/(G-1), n = 915 and
# K the number of parameters. With ;Robust: V (sum_i u_i u_i') V.
# Run from this folder: Rscript make_count_selection_nbp_oracle.R
suppressMessages(library(numDeriv))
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
E <- jacobian(probit_ll, gam)
sel <- d == 1
y <- bio$art[sel]
X0 <- cbind(1, bio$fem[sel], bio$ment[sel])
Zs <- Z[sel, ]
mills <- function(g) {
  t <- drop(Zs %*% g)
  dnorm(t) / pnorm(t)
}
X <- cbind(X0, mills(gam))
k <- ncol(X)
mt <- function(V, C, R) V + V %*% (C %*% V2 %*% t(C) - R %*% V2 %*% t(C) - C %*% V2 %*% t(R)) %*% V

nb1_ll <- function(par, g) {
  mu <- exp(drop(cbind(X0, mills(g)) %*% par[1:k]))
  th <- mu / par[k + 1]
  lgamma(y + th) - lgamma(th) - lgamma(y + 1) + th * log(th / (th + mu)) + y * log(mu / (th + mu))
}
nb2_ll <- function(par, g) {
  mu <- exp(drop(cbind(X0, mills(g)) %*% par[1:k]))
  th <- 1 / par[k + 1]
  lgamma(y + th) - lgamma(th) - lgamma(y + 1) + th * log(th / (th + mu)) + y * log(mu / (th + mu))
}
# NB2 with heterogeneous dispersion (;Hfn=fem): alpha_i = alpha exp(delta fem_i).
fem <- bio$fem[sel]
nbh_ll <- function(par, g) {
  mu <- exp(drop(cbind(X0, mills(g)) %*% par[1:k]))
  th <- exp(-par[k + 2] * fem) / par[k + 1]
  lgamma(y + th) - lgamma(th) - lgamma(y + 1) + th * log(th / (th + mu)) + y * log(mu / (th + mu))
}
nbp_ll <- function(par, g) {
  mu <- exp(drop(cbind(X0, mills(g)) %*% par[1:k]))
  a <- mu^(2 - par[k + 2]) / par[k + 1]
  lgamma(y + a) - lgamma(a) - lgamma(y + 1) + a * log(a / (a + mu)) + y * log(mu / (a + mu))
}
fit <- function(start, ll) {
  nll <- function(p) -sum(ll(p, gam))
  p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 20000))$par
  for (it in 1:10) p <- p - drop(solve(hessian(nll, p), grad(nll, p)))
  p
}
effects <- function(p) {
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
n_all <- length(d)
cl <- ceiling(seq_len(n_all) / 5)
cluster_se <- function(p, ll) {
  scores <- function(g) jacobian(function(par) ll(par, g), p)
  S <- scores(gam)
  K <- length(p)
  # The cross block of the Hessian of the summed ln L in (parameters, probit coefficients).
  np <- length(p)
  Hj <- hessian(function(v) sum(ll(v[1:np], v[-(1:np)])), c(p, gam))
  G <- Hj[1:np, -(1:np)]
  U <- matrix(0, n_all, K)
  U[sel, ] <- S
  U <- U + E %*% t(G %*% V2)
  V <- solve(crossprod(S))
  Ug <- rowsum(U, cl)
  M <- crossprod(Ug) * (n_all - 1) / (n_all - K) * nrow(Ug) / (nrow(Ug) - 1)
  c(sqrt(diag(V %*% M %*% V)), sqrt(diag(V %*% crossprod(U) %*% V)))
}
out <- file("count_selection_nbp_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
pstart <- coef(glm(y ~ X - 1, family = poisson))
for (form in c("nb1", "nbp", "nb2", "nbh")) {
  ll <- switch(form, nb1 = nb1_ll, nbp = nbp_ll, nb2 = nb2_ll, nbh = nbh_ll)
  start <- switch(form, nbp = c(pstart, 0.5, 2), nbh = c(pstart, 0.5, 0), c(pstart, 1))
  p <- fit(start, ll)
  S <- jacobian(function(par) ll(par, gam), p)
  Hg <- jacobian(function(g) ll(p, g), gam)
  Vc <- mt(solve(crossprod(S)), t(S) %*% Hg, t(S) %*% E[sel, ])
  put(paste0(form, ".b"), p)
  put(paste0(form, ".logl"), sum(ll(p, gam)))
  put(paste0(form, ".se"), sqrt(diag(Vc)))
  J <- jacobian(effects, p)
  put(paste0(form, ".ape"), effects(p))
  put(paste0(form, ".apese"), sqrt(diag(J %*% Vc %*% t(J))))
  se <- cluster_se(p, ll)
  put(paste0(form, ".clse"), se[seq_along(p)])
  put(paste0(form, ".robse"), se[-seq_along(p)])
}
close(out)
