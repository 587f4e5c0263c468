# Reference values for the sandwich (;Robust) and cluster (;Cluster=) covariances of the
# two-step selection form of POISSON (tests/engine/count/count_selection_test.cpp): the probit of
# mar on one, phd, fem, ment over pscl's bioChemists (the held selection equation), then the
# Poisson regression of art on one, fem, ment and the inverse Mills ratio over the married
# scientists. The scores summed are those of the two-step estimator,
#   u_i = s_i + G V1 e_i,
# s_i the Poisson score (zero for a scientist not married), e_i the probit score, V1 the
# inverse of the probit's observed information (numDeriv::hessian) and G the derivatives of
# the summed Poisson scores with respect to the probit coefficients (numDeriv::jacobian).
# With H the Poisson Hessian (the inverse of glm's vcov):
#   ;Robust   V = H^-1 (sum_i u_i u_i') H^-1;
#   ;Cluster  V = H^-1 M H^-1, M = the cross products of the u_i summed within clusters times
#             (n-1)/(n-K) and G/(G-1), n all the scientists, K = 4, the clusters five
#             consecutive rows (;Cluster=5) and the rows sharing a value of phd rounded down
#             (;Cluster=phdint, a variable whose values are not contiguous).
# Check of the arithmetic: with G = 0 the cluster form is sandwich::vcovCL(type = "HC1") of
# the glm on the selected rows, with its factors (n_sel-1)/(n_sel-K) and G_sel/(G_sel-1)
# exchanged for those over all the scientists and clusters.
# Run from this folder: Rscript make_count_selection_robust_oracle.R
suppressMessages({
  library(numDeriv)
  library(sandwich)
})
bio <- read.csv("biochem.csv")
Z <- cbind(1, bio$phd, bio$fem, bio$ment)
d <- bio$mar
n <- length(d)
pr <- glm(d ~ Z - 1, family = binomial(link = "probit"),
          control = glm.control(epsilon = 1e-15, maxit = 200))
gam <- coef(pr)
probit_ll <- function(g) {
  t <- drop(Z %*% g)
  ifelse(d == 1, pnorm(t, log.p = TRUE), pnorm(-t, log.p = TRUE))
}
V1 <- solve(-hessian(function(g) sum(probit_ll(g)), gam))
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
pm <- glm(y ~ X - 1, family = poisson, control = glm.control(epsilon = 1e-15, maxit = 100))
b <- coef(pm)
K <- length(b)
score_sum <- function(g) {
  Xg <- cbind(X0, mills(g))
  colSums((y - exp(drop(Xg %*% b))) * Xg)
}
G <- jacobian(score_sum, gam)
S <- matrix(0, n, K)
S[sel, ] <- (y - fitted(pm)) * X
U <- S + E %*% t(G %*% V1)
Hinv <- vcov(pm)

cluster_middle <- function(U, cl) {
  Ug <- rowsum(U, cl)
  ng <- nrow(Ug)
  crossprod(Ug) * (n - 1) / (n - K) * ng / (ng - 1)
}
cl5 <- ceiling(seq_len(n) / 5)
clphd <- floor(bio$phd)
# The arithmetic check described above (G = 0).
Vcl0 <- Hinv %*% cluster_middle(S, cl5) %*% Hinv
ns <- sum(sel)
gs <- length(unique(cl5[sel]))
ga <- length(unique(cl5))
Vref <- vcovCL(pm, cluster = cl5[sel], type = "HC1", cadjust = TRUE) /
  ((ns - 1) / (ns - K) * gs / (gs - 1)) * (n - 1) / (n - K) * ga / (ga - 1)
stopifnot(max(abs(Vcl0 - Vref)) < 1e-9 * max(abs(Vref)))

out <- file("count_selection_robust_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
put("pois.b", b)
put("robust.se", sqrt(diag(Hinv %*% crossprod(U) %*% Hinv)))
put("cluster5.se", sqrt(diag(Hinv %*% cluster_middle(U, cl5) %*% Hinv)))
put("clusterphd.se", sqrt(diag(Hinv %*% cluster_middle(U, clphd) %*% Hinv)))
close(out)
