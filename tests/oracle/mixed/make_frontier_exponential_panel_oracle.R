# Reference values of the normal-exponential stochastic frontier with a random constant
# (FRONTIER;Model=E;RPM;FCN=one(N);PTS=50;Halton;Pds=5 after a plain FRONTIER;Model=E run),
# written to frontier_exponential_panel_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), on tests/scripts/frontier_panel.csv.
# The simulated likelihood is transcribed with the same Halton draws (index (i-1)*R + r + 10
# in base 2) in the estimation parameters (beta/sv with the random constant's mean and scale
# in the same units, theta = 1/sv, delta = theta(u) sv): with X = S (theta y - a) and
# v = -(X + delta), a period's ln f = ln Phi(v) + (delta/2 + X) delta + ln delta + ln theta.
# It is maximised by optim (BFGS, analytic gradient); the covariance is the inverse of the sum
# of the outer products of the individuals' gradients, carried to (beta, scale, sigma(v),
# theta sv) by the delta method.
# Run from this folder: Rscript make_frontier_exponential_panel_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_exponential_panel_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; R <- 50; id <- rep(1:N, each = T)
y <- d$y; X <- cbind(d$x1, d$x2, 1)
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))

# p = (b1, b2, m, s, theta, delta); per individual ln L_i and its gradient.
indiv <- function(p, S = 1) {
  b <- p[1:3]; s <- p[4]; th <- p[5]; de <- p[6]
  lnL <- numeric(N); G <- matrix(0, N, 6)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]
    Y <- matrix(yi, R, T, byrow = TRUE)
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + s * W[i, ]
    Xs <- S * (th * Y - A); v <- -(Xs + de)
    lf <- pnorm(v, log.p = TRUE) + (de / 2 + Xs) * de + log(de) + log(th)
    m <- exp(dnorm(v, log = TRUE) - pnorm(v, log.p = TRUE))
    dX <- de - m
    da <- -S * dX
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    g <- cbind(da %*% Xi, rowSums(da) * W[i, ], rowSums(S * Y * dX + 1 / th),
               rowSums(-m + Xs + de + 1 / de))
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * g)
  }
  list(lnL = lnL, S = G)
}
# The pooled exponential frontier (the plain run): beta, sv, theta(u); S = sqrt(sv^2 + su^2).
pooled <- function(q) {
  b <- q[1:3]; sv <- exp(q[4]); tu <- exp(q[5]); e <- y - as.vector(X %*% b)
  -sum(log(tu) + pnorm(-e / sv - tu * sv, log.p = TRUE) + tu * e + tu^2 * sv^2 / 2)
}
fp <- optim(c(coef(lm(y ~ d$x1 + d$x2))[c(2, 3, 1)], log(0.4), log(3)), pooled,
            method = "Nelder-Mead", control = list(reltol = 1e-12, maxit = 5000))
fp <- optim(fp$par, pooled, method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
sv0 <- exp(fp$par[4]); tu0 <- exp(fp$par[5]); sg0 <- sqrt(sv0^2 + 1 / tu0^2)
put("pooled.b", c(fp$par[1:3], tu0, sv0))
start <- c(fp$par[1:3] / sg0, 0.1, 1 / sg0, tu0 * sg0)
put("start.logl", sum(indiv(start)$lnL))
o <- optim(start, function(p) -sum(indiv(p)$lnL), function(p) -colSums(indiv(p)$S),
           method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
if (o$convergence != 0) stop("did not converge")
p <- o$par
S <- indiv(p)$S
V <- solve(crossprod(S))
sv <- 1 / p[5]; K <- 6
G <- diag(K)
for (i in 1:4) { G[i, i] <- sv; G[i, 5] <- -p[i] * sv^2 }
G[5, 5] <- -sv^2
b <- c(p[1:4] * sv, sv, p[6]); b[4] <- abs(b[4])
Vr <- G %*% V %*% t(G)
put("rpm.b", b)
put("rpm.se", sqrt(diag(Vr)))
put("rpm.logl", -o$value)
put("rpm.grad", max(abs(colSums(S))))
# sigma(u) = 1/theta(u) = sv/delta, sigma(v); THETA = theta(u).
put("rpm.sigma_uv", c(sv / p[6], sv))
put("rpm.theta", p[6] / sv)
at <- c(0.5 / 0.4, -0.3 / 0.4, 1 / 0.4, 0.5, 1 / 0.4, 1.5)
put("rpm.at", at)
put("rpm.logl.at", sum(indiv(at)$lnL))
put("rpm.cost.logl.at", sum(indiv(at, -1)$lnL))
writeLines(out, "frontier_exponential_panel_reference.txt")
