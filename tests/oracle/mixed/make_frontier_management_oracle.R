# Reference values of the fixed-management stochastic frontier (FRONTIER;RPM;FCN=one(N),x1(N);
# Common;Mgt), written to frontier_management_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_results_test.cpp), on
# tests/scripts/frontier_panel.csv (made by make_frontier_panel_oracle.R).
# Every random coefficient moves with one management effect w of the individual, drawn once per
# replication from the first random parameter's Halton base (base 2, index (i-1)*R*2 + r + 10:
# the driver lays out the indices for its two random parameters), R = 50. In the estimation
# parameters p = (b_x2, m_one, m_x1, alpha_one, alpha_x1, alpha_mm, theta, lambda), all but theta
# and lambda divided by sigma, a period's index is
#   b_x2 x2 + (m_one + alpha_one w) + (m_x1 + alpha_x1 w) x1 + alpha_mm w^2/2
# and its density 2 theta phi(z) Phi(-lambda z), z = theta y - a. It is maximised by optim
# (BFGS, analytic gradient) from the plain frontier's estimates (scales 0.1, alpha_mm 0); the
# covariance is the inverse of the sum of the outer products of the individuals' gradients,
# carried to the reported (coefficients, alphas and alpha_mm times sigma, sigma, lambda) by the
# delta method. At a fixed vector: ln L and each individual's posterior mean of w (FIXEDMGT).
# Run from this folder: Rscript make_frontier_management_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_management_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
y <- d$y; x1 <- d$x1; x2 <- d$x2
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R * 2 + (1:R) + 10, radical_inverse, 2))

indiv <- function(p) {
  th <- p[7]; la <- p[8]
  lnL <- numeric(N); G <- matrix(0, N, 8); Ew <- numeric(N)
  for (i in 1:N) {
    rows <- which(id == i); yi <- matrix(y[rows], R, T, byrow = TRUE)
    X1 <- matrix(x1[rows], R, T, byrow = TRUE); X2 <- matrix(x2[rows], R, T, byrow = TRUE)
    w <- W[i, ]; h <- 0.5 * w^2
    A <- p[1] * X2 + (p[2] + p[4] * w) + (p[3] + p[5] * w) * X1 + p[6] * h
    Z <- th * yi - A
    q <- -la * Z
    lf <- log(2) + log(th) + dnorm(Z, log = TRUE) + pnorm(q, log.p = TRUE)
    mills <- exp(dnorm(q, log = TRUE) - pnorm(q, log.p = TRUE))
    da <- Z + la * mills   # d ln f / d a
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    g <- cbind(rowSums(da * X2), rowSums(da), rowSums(da * X1), rowSums(da) * w,
               rowSums(da * X1) * w, rowSums(da) * h,
               rowSums(1 / th - yi * da), rowSums(-Z * mills))
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * g); Ew[i] <- sum(wgt * w)
  }
  list(lnL = lnL, S = G, Ew = Ew)
}
X <- cbind(x2, 1, x1)
pooled <- function(q) {
  b <- q[1:3]; sg <- exp(q[4]); la <- q[5]; e <- y - as.vector(X %*% b)
  -sum(log(2) - log(sg) + dnorm(e / sg, log = TRUE) + pnorm(-la * e / sg, log.p = TRUE))
}
o0 <- optim(c(coef(lm(y ~ x2 + x1))[c(2, 1, 3)], log(0.5), 1), pooled, method = "BFGS",
            control = list(reltol = 1e-14, maxit = 5000))
sg0 <- exp(o0$par[4]); la0 <- o0$par[5]
start <- c(o0$par[1:3] / sg0, 0.1, 0.1, 0, 1 / sg0, la0)
o <- optim(start, function(p) -sum(indiv(p)$lnL), function(p) -colSums(indiv(p)$S),
           method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
if (o$convergence != 0) stop("did not converge")
p <- o$par
S <- indiv(p)$S
V <- solve(crossprod(S))
sg <- 1 / p[7]; K <- 8
G <- diag(K)
for (i in 1:6) { G[i, i] <- sg; G[i, 7] <- -p[i] * sg^2 }
G[7, 7] <- -sg^2
b <- c(p[1:6] * sg, sg, p[8])
put("mgt.b", b)
put("mgt.se", sqrt(diag(G %*% V %*% t(G))))
put("mgt.logl", -o$value)
put("mgt.grad", max(abs(colSums(S))))
at <- c(-0.5, 1.7, 0.8, 0.45, 0.1, 0.2, 1.6, 1.3)
r <- indiv(at)
put("mgt.at", at)
put("mgt.logl.at", sum(r$lnL))
put("mgt.w.at", r$Ew)
# ;Common alone (no ;Mgt): the same model with alpha_mm held at 0; the alphas are the random
# parameters' scales. Reported: coefficients and scales times sigma, sigma, lambda.
free <- c(1:5, 7, 8)
full <- function(q) { p <- numeric(8); p[free] <- q; p }
oc <- optim(start[free], function(q) -sum(indiv(full(q))$lnL),
            function(q) -colSums(indiv(full(q))$S)[free],
            method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
if (oc$convergence != 0) stop("common fit did not converge")
pc <- full(oc$par)
Sc <- indiv(pc)$S[, free]
Vc <- solve(crossprod(Sc))
sgc <- 1 / pc[7]
Gc <- diag(7)
for (i in 1:5) { Gc[i, i] <- sgc; Gc[i, 6] <- -pc[i] * sgc^2 }
Gc[6, 6] <- -sgc^2
put("common.b", c(pc[1:5] * sgc, sgc, pc[8]))
put("common.se", sqrt(diag(Gc %*% Vc %*% t(Gc))))
put("common.logl", -oc$value)
# ;Mgt;Means: the common draw of individual i is w + delta xbar1(i), xbar1(i) the mean of x1
# (the second random variable) over its periods; delta after lambda, unscaled.
xbar1 <- as.vector(tapply(x1, id, mean))
indivm <- function(p) {
  th <- p[7]; la <- p[8]
  lnL <- numeric(N); G <- matrix(0, N, 9)
  for (i in 1:N) {
    rows <- which(id == i); yi <- matrix(y[rows], R, T, byrow = TRUE)
    X1 <- matrix(x1[rows], R, T, byrow = TRUE); X2 <- matrix(x2[rows], R, T, byrow = TRUE)
    w <- W[i, ] + p[9] * xbar1[i]; h <- 0.5 * w^2
    A <- p[1] * X2 + (p[2] + p[4] * w) + (p[3] + p[5] * w) * X1 + p[6] * h
    Z <- th * yi - A
    q <- -la * Z
    lf <- log(2) + log(th) + dnorm(Z, log = TRUE) + pnorm(q, log.p = TRUE)
    mills <- exp(dnorm(q, log = TRUE) - pnorm(q, log.p = TRUE))
    da <- Z + la * mills
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    g <- cbind(rowSums(da * X2), rowSums(da), rowSums(da * X1), rowSums(da) * w,
               rowSums(da * X1) * w, rowSums(da) * h,
               rowSums(1 / th - yi * da), rowSums(-Z * mills),
               rowSums(da * (p[4] + p[5] * X1 + p[6] * w)) * xbar1[i])
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * g)
  }
  list(lnL = lnL, S = G)
}
om <- optim(c(p, 0), function(q) -sum(indivm(q)$lnL), function(q) -colSums(indivm(q)$S),
            method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
if (om$convergence != 0) stop("means fit did not converge")
pm <- om$par
Sm <- indivm(pm)$S
Vm <- solve(crossprod(Sm))
sgm <- 1 / pm[7]
Gm <- diag(9)
for (i in 1:6) { Gm[i, i] <- sgm; Gm[i, 7] <- -pm[i] * sgm^2 }
Gm[7, 7] <- -sgm^2
put("means.b", c(pm[1:6] * sgm, sgm, pm[8], pm[9]))
put("means.se", sqrt(diag(Gm %*% Vm %*% t(Gm))))
put("means.logl", -om$value)
atm <- c(at, 0.3)
put("means.at", atm)
put("means.logl.at", sum(indivm(atm)$lnL))
writeLines(out, "frontier_management_reference.txt")
