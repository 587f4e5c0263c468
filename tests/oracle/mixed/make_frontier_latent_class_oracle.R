# Reference values of the two-class half-normal stochastic frontier on a panel
# (FRONTIER;LCM;PTS=2;Pds=5 after a plain FRONTIER run), written to
# frontier_latent_class_reference.txt (read by tests/engine/mixed/random_parameters_frontier_test.cpp),
# on the data of make_frontier_panel_oracle.R (tests/scripts/frontier_panel.csv, 100 x 5).
# Class j's periods are independent half-normal frontier draws in the estimation parameters
# (beta_j/sigma_j, theta_j = 1/sigma_j, lambda_j): 2 theta phi(z) Phi(-S lambda z),
# z = theta y - x'(beta/sigma); the classes mix with the logit probabilities of one constant per
# class (class 2's at zero). The likelihood at a fixed vector (class 1 the pooled frontier,
# class 2 its coefficients times 0.9) is written for a production and a cost frontier; from
# there optim (BFGS, analytic gradient) finds the maximum; the covariance is the inverse of the
# numerical Hessian of the analytic gradient, carried to (beta, sigma, lambda, pi) by the delta
# method. Run from this folder: Rscript make_frontier_latent_class_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_latent_class_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; id <- rep(1:N, each = T)
X <- cbind(1, d$x1, d$x2); y <- d$y

# p = (class 1: b1..b3, theta, lambda; class 2: the same; class-1 logit); S the frontier sign.
classlik <- function(q, S) {
  b <- q[1:3]; th <- q[4]; la <- q[5]
  z <- th * y - as.vector(X %*% b); s <- -S * la * z
  lf <- log(2) + log(th) + dnorm(z, log = TRUE) + pnorm(s, log.p = TRUE)
  mills <- exp(dnorm(s, log = TRUE) - pnorm(s, log.p = TRUE))
  dz <- -z - S * la * mills
  list(lf = lf, g = cbind(-dz * X, 1 / th + y * dz, -S * z * mills))
}
negll <- function(p, S = 1, grad = FALSE) {
  c1 <- classlik(p[1:5], S); c2 <- classlik(p[6:10], S)
  l1 <- as.vector(tapply(c1$lf, id, sum)); l2 <- as.vector(tapply(c2$lf, id, sum))
  pi1 <- plogis(p[11])
  m <- pmax(l1, l2)
  L <- pi1 * exp(l1 - m) + (1 - pi1) * exp(l2 - m)
  if (!grad) return(-sum(m + log(L)))
  w1 <- pi1 * exp(l1 - m) / L; w2 <- 1 - w1
  g1 <- apply(c1$g, 2, function(v) tapply(v, id, sum))
  g2 <- apply(c2$g, 2, function(v) tapply(v, id, sum))
  -c(colSums(w1 * g1), colSums(w2 * g2), sum(w1 - pi1))
}
# The pooled frontier (the plain FRONTIER run): its B, S (sigma) and LMDA.
pooled <- function(q) {
  b <- q[1:3]; sg <- exp(q[4]); la <- q[5]; e <- y - as.vector(X %*% b)
  -sum(log(2) - log(sg) + dnorm(e / sg, log = TRUE) + pnorm(-la * e / sg, log.p = TRUE))
}
fp <- optim(c(coef(lm(y ~ d$x1 + d$x2)), log(0.6), 1), pooled, method = "BFGS",
            control = list(reltol = 1e-14, maxit = 1000))
sg <- exp(fp$par[4]); start <- c(fp$par[1:3] / sg, 1 / sg, fp$par[5])
put("pooled.b", c(fp$par[1:3], sg, fp$par[5]))

at <- c(start, 0.9 * start[1:3], start[4:5], 0)
put("lcm.at", at)
put("lcm.logl.at", -negll(at))
put("lcm.cost.logl.at", -negll(at, S = -1))
g <- -negll(at, grad = TRUE)
gn <- sapply(1:11, function(k) { h <- 1e-6; e <- replace(numeric(11), k, h)
  (negll(at + e) - negll(at - e)) / (2 * h) })
stopifnot(max(abs(g + gn)) < 1e-4)

fit <- optim(at, negll, function(p) negll(p, grad = TRUE), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 5000))
p <- fit$par
H <- optimHess(p, negll, function(p) negll(p, grad = TRUE))
V <- solve(H)
# Reported: beta = sigma b, sigma = 1/theta, lambda; pi1 = logistic(c), pi2 = 1 - pi1.
rep <- function(p) {
  r <- c()
  for (j in 0:1) { q <- p[5 * j + 1:5]; r <- c(r, q[1:3] / q[4], 1 / q[4], q[5]) }
  c(r, plogis(p[11]), 1 - plogis(p[11]))
}
G <- matrix(0, 12, 11); h <- 1e-6
for (k in 1:11) { e <- replace(numeric(11), k, h); G[, k] <- (rep(p + e) - rep(p - e)) / (2 * h) }
est <- rep(p); se <- sqrt(diag(G %*% V %*% t(G)))
put("lcm.b", est)
put("lcm.se", se)
put("lcm.logl", -fit$value)

# The same classes in their two standard deviations (;Rst=), class 1's sigma(u) fixed at zero
# (held at 1e-8): a period is 2 theta phi(theta e) Phi(-lambda theta e), e = y - x'beta,
# theta = 1/sqrt(su^2 + sv^2), lambda = su/sv (no clip is reached here).
dev <- function(q) {
  b <- q[1:3]; sv <- q[4]; su <- q[5]; th <- 1 / sqrt(su^2 + sv^2); la <- su / sv
  e <- y - as.vector(X %*% b)
  log(2) + log(th) + dnorm(th * e, log = TRUE) + pnorm(-la * th * e, log.p = TRUE)
}
negdev <- function(p) {
  l1 <- as.vector(tapply(dev(c(p[1:4], 1e-8)), id, sum))
  l2 <- as.vector(tapply(dev(p[5:9]), id, sum))
  pi1 <- plogis(p[10]); m <- pmax(l1, l2)
  -sum(m + log(pi1 * exp(l1 - m) + (1 - pi1) * exp(l2 - m)))
}
f6 <- optim(c(est[1:4], est[6:8], est[9] / sqrt(1 + est[10]^2),
              est[10] * est[9] / sqrt(1 + est[10]^2), p[11]), negdev, method = "BFGS",
            control = list(reltol = 1e-15, maxit = 5000, parscale = base::rep(0.1, 10)))
f6 <- optim(f6$par, negdev, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
f6 <- optim(f6$par, negdev, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
q <- f6$par
put("lcm.fixed.b", c(q[1:3], sqrt(q[4]^2 + 1e-16), 0, q[5:7], sqrt(q[8]^2 + q[9]^2), q[9] / q[8],
                     plogis(q[10]), 1 - plogis(q[10])))
put("lcm.fixed.logl", -f6$value)
writeLines(out, "frontier_latent_class_reference.txt")
