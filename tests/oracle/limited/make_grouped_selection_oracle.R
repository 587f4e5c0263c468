# Reference values of GROUPED with selection on PSID1976 (psid1976.csv, written by
# make_two_step_oracle.R): the wage known only by its cell among the limits 2, 4, 6 (wcell
# 1..4) for the participants, a probit selection on part, correlated normal disturbances.
# Per observation, with e_j = (L_j - x'b)/sigma, zg = g'w:
#   selected in cell j: P = Phi2(e_j, zg; -rho) - Phi2(e_(j-1), zg; -rho) (open ends as limits);
#   not selected: P = Phi(-zg);  ln L = ln max(P, 1e-20).
# optim (BFGS over ln sigma and atanh rho), Newton steps; the covariance is the inverse of the
# outer products of numDeriv's per-observation gradients in (b, g, sigma, rho).
# Writes psid_grouped.csv and grouped_selection_reference.txt.
# Run: Rscript make_grouped_selection_oracle.R
suppressMessages({library(numDeriv); library(pbivnorm)})
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))
D <- read.csv("psid1976.csv")
wage <- exp(D$lwage)
G <- data.frame(part = D$part, age = D$age, educ = D$educ, kids5 = D$kids5, faminc = D$faminc,
                exper = D$exper,
                wcell = ifelse(D$part == 1, 1 + (wage > 2) + (wage > 4) + (wage > 6), 0))
write.csv(G, "psid_grouped.csv", quote = FALSE)
X <- cbind(1, G$educ, G$exper); W <- cbind(1, G$age, G$educ, G$kids5, G$faminc)
L <- c(-1e20, 2, 4, 6, 1e20)
Phi2 <- function(x, y, r) pbivnorm(pmax(pmin(x, 40), -40), y, rep_len(r, length(x)))
lli <- function(t) {
  b <- t[1:3]; g <- t[4:8]; s <- t[9]; r <- t[10]
  xb <- drop(X %*% b); zg <- drop(W %*% g); j <- pmax(G$wcell, 1)
  eU <- (L[j + 1] - xb) / s; eL <- (L[j] - xb) / s
  up <- ifelse(j == 4, pnorm(zg), Phi2(eU, zg, -r))
  lo <- ifelse(j == 1, 0, Phi2(eL, zg, -r))
  P <- ifelse(G$part == 1, up - lo, pnorm(-zg))
  log(pmax(P, 1e-20))
}
rep_of <- function(p) { p[9] <- exp(p[9]); p[10] <- tanh(p[10]); p }
f <- function(p) -sum(lli(rep_of(p)))
ols <- lm(log(c(1, 3, 5, 7)[pmax(G$wcell, 1)]) ~ 0 + X, subset = G$part == 1)
start <- c(0, 0.1, 0.02, coef(glm(part ~ age + educ + kids5 + faminc, binomial("probit"), G)),
           log(2), 0)
o <- optim(start, f, function(p) grad(f, p), method = "BFGS", control = list(reltol = 1e-16,
                                                                              maxit = 5000))
p <- o$par
for (it in 1:5) p <- p - solve(hessian(f, p), grad(f, p))
stopifnot(max(abs(grad(f, p))) < 1e-6)
th <- rep_of(p)
J <- jacobian(lli, th)
put("grouped.b", th)
put("grouped.V", solve(crossprod(J)))
put("grouped.logl", sum(lli(th)))
# ;Cluster=3: clusters of three rows in order: V M V, M the cross products of the clusters'
# score sums (centred), times G/(G - 1) and (N - 1)/(N - K).
V <- solve(crossprod(J))
Sg <- rowsum(J, (seq_len(nrow(G)) - 1) %/% 3)
nc <- nrow(Sg); N <- nrow(G); K <- length(th)
M <- (crossprod(Sg) - outer(colSums(Sg), colSums(Sg)) / nc) * nc / (nc - 1) * (N - 1) / (N - K)
put("grouped.cluster.V", V %*% M %*% V)
source("cluster_designs.R")
design_covariances("grouped", J, V)
# Restrictions stated on the reported parameters (b, g, sigma, rho): rho fixed at 0.3
# (;Rst=...,0.3), and b(2) + b(3) = 0.4 (;Cml:). The search over the free parameters (optim,
# Newton steps); the covariance Z (Z' B Z)^-1 Z', B the outer products of numDeriv's
# per-observation gradients in all ten, Z the free directions.
restricted <- function(key, expand, Z, u0) {
  fr <- function(u) -sum(lli(expand(u)))
  o <- optim(u0, fr, function(u) grad(fr, u), method = "BFGS",
             control = list(reltol = 1e-16, maxit = 5000))
  u <- o$par
  for (it in 1:8) u <- u - solve(hessian(fr, u), grad(fr, u))
  cat(key, "max|grad|", max(abs(grad(fr, u))), "\n")
  stopifnot(max(abs(grad(fr, u))) < 1e-5)
  t <- expand(u); Jt <- jacobian(lli, t)
  put(paste0(key, ".b"), t)
  put(paste0(key, ".V"), Z %*% solve(t(Z) %*% crossprod(Jt) %*% Z) %*% t(Z))
  put(paste0(key, ".logl"), sum(lli(t)))
}
restricted("grouped.rst", function(u) c(u[1:8], exp(u[9]), 0.3), diag(10)[, 1:9],
           c(th[1:8], log(th[9])))
restricted("grouped.cml", function(u) c(u[1], u[2], 0.4 - u[2], u[3:7], exp(u[8]), tanh(u[9])),
           cbind(c(1, 0, 0, rep(0, 7)), c(0, 1, -1, rep(0, 7)), diag(10)[, 4:10]),
           c(th[1:2], th[4:8], log(th[9]), atanh(th[10])))
# The start table: least squares of the cells' midpoints (2, 3, 5, 6) over the selected.
S <- G[G$part == 1, ]
mid <- lm(c(2, 3, 5, 6)[S$wcell] ~ educ + exper, S)
put("grouped.ols.b", coef(mid))
put("grouped.ols.se", sqrt(diag(vcov(mid))))
writeLines(out, "grouped_selection_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "grouped_selection_reference.txt"; h <- c("# made by tests/oracle/limited/make_grouped_selection_oracle.R with R 4.2.2 (packages numDeriv, pbivnorm)", "# Reference values of GROUPED with selection on PSID1976 (psid1976.csv, written by"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
