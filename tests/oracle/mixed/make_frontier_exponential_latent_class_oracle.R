# Reference values of the two-class exponential stochastic frontier on a panel
# (FRONTIER;Model=E;LCM;PTS=2;Pds=5 after a plain FRONTIER;Model=E run), written to
# frontier_exponential_latent_class_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), on tests/scripts/frontier_panel.csv.
# A class's period is the normal-exponential frontier density in (beta/sv, theta = 1/sv,
# delta = theta(u) sv): with X = S (theta y - x'b) and v = -(X + delta),
# ln f = ln Phi(v) + (delta/2 + X) delta + ln delta + ln theta (ln Phi exact in its tail); the classes mix with the logit
# probabilities of one constant per class (class 2's at zero). The likelihood at a fixed vector
# is written for a production and a cost frontier; optim (BFGS, analytic gradient) finds the
# maximum; the covariance is the inverse of the numerical Hessian of the analytic gradient,
# carried to (beta, sigma(v), theta sv, pi) by the delta method.
# Run from this folder: Rscript make_frontier_exponential_latent_class_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_exponential_latent_class_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; id <- rep(1:N, each = T)
X <- cbind(1, d$x1, d$x2); y <- d$y

classlik <- function(q, S) {
  b <- q[1:3]; th <- q[4]; de <- q[5]
  Xi <- S * (th * y - as.vector(X %*% b)); v <- -(Xi + de)
  lf <- pnorm(v, log.p = TRUE) + (de / 2 + Xi) * de + log(de) + log(th)
  m <- exp(dnorm(v, log = TRUE) - pnorm(v, log.p = TRUE))
  dX <- de - m
  list(lf = lf, g = cbind(-S * dX * X, S * y * dX + 1 / th, -m + Xi + de + 1 / de))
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
# The pooled exponential frontier (the plain run): beta, sv, theta(u); S = sqrt(sv^2 + su^2).
pooled <- function(q) {
  b <- q[1:3]; sv <- exp(q[4]); tu <- exp(q[5]); e <- y - as.vector(X %*% b)
  -sum(log(tu) + pnorm(-e / sv - tu * sv, log.p = TRUE) + tu * e + tu^2 * sv^2 / 2)
}
fp <- optim(c(coef(lm(y ~ d$x1 + d$x2)), log(0.4), log(3)), pooled, method = "Nelder-Mead",
            control = list(reltol = 1e-12, maxit = 5000))
fp <- optim(fp$par, pooled, method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
sv <- exp(fp$par[4]); tu <- exp(fp$par[5]); sg <- sqrt(sv^2 + 1 / tu^2)
put("pooled.b", c(fp$par[1:3], tu, sv))
start <- c(fp$par[1:3] / sg, 1 / sg, tu * sg)

at <- c(start, 0.9 * start[1:3], start[4:5], 0)
put("lcm.at", at)
put("lcm.logl.at", -negll(at))
put("lcm.cost.logl.at", -negll(at, S = -1))
g <- -negll(at, grad = TRUE)
gn <- sapply(1:11, function(k) { h <- 1e-6; e <- replace(numeric(11), k, h)
  (negll(at + e) - negll(at - e)) / (2 * h) })
stopifnot(max(abs(g + gn)) < 1e-4)

fit <- suppressWarnings(optim(c(start, 0.98 * start[1:3], start[4:5], 0), negll,
             function(p) negll(p, grad = TRUE), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 5000)))
p <- fit$par
H <- optimHess(p, negll, function(p) negll(p, grad = TRUE))
V <- solve(H)
rep <- function(p) {
  r <- c()
  for (j in 0:1) { q <- p[5 * j + 1:5]; r <- c(r, q[1:3] / q[4], 1 / q[4], q[5]) }
  c(r, plogis(p[11]), 1 - plogis(p[11]))
}
G <- matrix(0, 12, 11); h <- 1e-6
for (k in 1:11) { e <- replace(numeric(11), k, h); G[, k] <- (rep(p + e) - rep(p - e)) / (2 * h) }
put("lcm.b", rep(p))
put("lcm.se", sqrt(diag(G %*% V %*% t(G))))
put("lcm.logl", -fit$value)
writeLines(out, "frontier_exponential_latent_class_reference.txt")
