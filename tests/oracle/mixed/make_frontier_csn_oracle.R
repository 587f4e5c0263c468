# Reference values of the closed-skew-normal panel frontier (FRONTIER;CSN, the random-parameters
# driver's half-normal frontier with ;FCN=one(S)), written to frontier_csn_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_results_test.cpp), with the data it writes to
# tests/scripts/frontier_csn.csv: a seeded panel of 100 individuals x 5 periods with known
# parameters, y = 1 + 0.5 x1 - 0.3 x2 + f(i) - eta(i) + v - u, f(i) ~ N(0, 0.2^2), eta(i) half
# normal with 0.4, v ~ N(0, 0.2^2), u half normal with 0.3.
# The simulated likelihood is transcribed with the same Halton draws: the random constant's
# draw w from base 2 and the persistent term's draw e from base 3, both at index
# (i-1)*R + r + 10, R = 50. In the estimation parameters (beta/sigma with the constant's mean
# and scale in the same units, theta = 1/sigma, lambda = su/sv, c = ln theta_a) a period's
# index is x'b + s w - S theta exp(c) |e| and its density 2 theta phi(z) Phi(-S lambda z),
# z = theta y - a. It is maximised by optim (BFGS, analytic gradient) from the plain frontier's
# estimates (see below); the covariance is the inverse of the sum of the outer products of the individuals'
# gradients, carried to (beta, scale, sigma, lambda, theta_a) by the delta method.
# Run from this folder: Rscript make_frontier_csn_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_csn_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
set.seed(2125)
N <- 100; T <- 5; R <- 50
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T, 0, 2), 4)
y <- round(1 + 0.5 * x1 - 0.3 * x2 + rep(rnorm(N, sd = 0.2) - abs(rnorm(N, sd = 0.4)), each = T) +
           rnorm(N * T, sd = 0.2) - abs(rnorm(N * T, sd = 0.3)), 4)
write.csv(data.frame(y = y, x1 = x1, x2 = x2), "../../scripts/frontier_csn.csv",
          row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2, 1)
W <- matrix(0, N, R); E <- matrix(0, N, R)
for (i in 1:N) {
  idx <- (i - 1) * R + (1:R) + 10
  W[i, ] <- qnorm(sapply(idx, radical_inverse, 2))
  E[i, ] <- abs(qnorm(sapply(idx, radical_inverse, 3)))
}

# p = (b1, b2, m, s, theta, lambda, c); per individual ln L_i and its gradient.
indiv <- function(p, S = 1) {
  b <- p[1:3]; s <- p[4]; th <- p[5]; la <- p[6]; ca <- exp(p[7])
  lnL <- numeric(N); G <- matrix(0, N, 7)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]
    skew <- -S * th * ca * E[i, ]
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + s * W[i, ] + skew
    Z <- th * matrix(yi, R, T, byrow = TRUE) - A
    q <- -S * la * Z
    lf <- log(2) + log(th) + dnorm(Z, log = TRUE) + pnorm(q, log.p = TRUE)
    mills <- exp(dnorm(q, log = TRUE) - pnorm(q, log.p = TRUE))
    dz <- -Z - S * la * mills
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    da <- -dz
    g <- cbind(da %*% Xi, rowSums(da) * W[i, ],
               rowSums(1 / th + matrix(yi, R, T, byrow = TRUE) * dz) + rowSums(da) * skew / th,
               rowSums(-S * Z * mills), rowSums(da) * skew)
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * g)
  }
  list(lnL = lnL, S = G)
}
# The pooled half-normal frontier (what a plain FRONTIER run leaves: B, S and LMDA) as start.
pooled <- function(q) {
  b <- q[1:3]; sg <- exp(q[4]); la <- q[5]; e <- y - as.vector(X %*% b)
  -sum(log(2) - log(sg) + dnorm(e / sg, log = TRUE) + pnorm(-la * e / sg, log.p = TRUE))
}
o0 <- optim(c(coef(lm(y ~ x1 + x2))[c(2, 3, 1)], log(0.5), 1), pooled, method = "BFGS",
            control = list(reltol = 1e-14, maxit = 5000))
sg0 <- exp(o0$par[4]); la0 <- o0$par[5]
# The likelihood has a second, lower mode (a small theta_a with a lower constant): optim from
# the plain frontier's start stops there, so a second start at the parameters that made the
# data is tried and the higher optimum kept (the one the engine reaches).
s0 <- sqrt(0.3^2 + 0.2^2)
starts <- list(c(o0$par[1:3] / sg0, 0.1, 1 / sg0, la0, -1),
               c(0.5 / s0, -0.3 / s0, 1 / s0, 0.2 / s0, 1 / s0, 1.5, log(0.4)))
fits <- lapply(starts, function(start) {
  optim(start, function(p) -sum(indiv(p)$lnL), function(p) -colSums(indiv(p)$S),
        method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
})
o <- fits[[which.min(sapply(fits, function(f) f$value))]]
if (o$convergence != 0) stop("did not converge")
p <- o$par
S <- indiv(p)$S
V <- solve(crossprod(S))
sg <- 1 / p[5]; K <- 7
G <- diag(K)
for (i in 1:4) { G[i, i] <- sg; G[i, 5] <- -p[i] * sg^2 }
G[5, 5] <- -sg^2
G[7, 7] <- exp(p[7])
b <- c(p[1:4] * sg, sg, p[6], exp(p[7])); b[4] <- abs(b[4])
Vr <- G %*% V %*% t(G)
put("csn.b", b)
put("csn.se", sqrt(diag(Vr)))
put("csn.logl", -o$value)
put("csn.grad", max(abs(colSums(S))))
at <- c(0.5 / 0.4, -0.3 / 0.4, 1 / 0.4, 0.5, 1 / 0.4, 1.5, log(0.4))
put("csn.at", at)
put("csn.logl.at", sum(indiv(at)$lnL))
put("csn.cost.logl.at", sum(indiv(at, -1)$lnL))
# ;LRI: theta_a held at 1e-8 (c = ln 1e-8), the other six parameters free.
cl <- log(1e-8)
ol <- optim(p[1:6], function(q) -sum(indiv(c(q, cl))$lnL),
            function(q) -colSums(indiv(c(q, cl))$S)[1:6],
            method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
if (ol$convergence != 0) stop("LRI fit did not converge")
pl <- c(ol$par, cl)
Sl <- indiv(pl)$S[, 1:6]
Vl <- solve(crossprod(Sl))
sgl <- 1 / pl[5]
Gl <- diag(6)
for (i in 1:4) { Gl[i, i] <- sgl; Gl[i, 5] <- -pl[i] * sgl^2 }
Gl[5, 5] <- -sgl^2
bl <- c(pl[1:4] * sgl, sgl, pl[6], 1e-8); bl[4] <- abs(bl[4])
put("lri.b", bl)
put("lri.se", sqrt(diag(Gl %*% Vl %*% t(Gl))))
put("lri.logl", -ol$value)
writeLines(out, "frontier_csn_reference.txt")
