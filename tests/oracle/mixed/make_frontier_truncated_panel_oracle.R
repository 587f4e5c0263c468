# Reference values of the truncated-normal stochastic frontier with a random constant
# (FRONTIER;Rh2=z;RPM;FCN=one(N);PTS=50;Halton;Pds=5 after a plain FRONTIER;Rh2=z run),
# written to frontier_truncated_panel_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), with the data it writes to
# tests/scripts/frontier_truncated_panel.csv: a seeded panel of 100 individuals x 5 periods,
# y = 1 + 0.5 x1 - 0.3 x2 + a(i) + v - u, a(i) ~ N(0, 0.3^2), v ~ N(0, 0.25^2),
# u ~ N+(0.8 z, 0.4^2) truncated at zero.
# The simulated likelihood is transcribed with the same Halton draws (index (i-1)*R + r + 10
# in base 2) in the estimation parameters: the frontier coefficients and the mean of u over z
# (no constant) in sv units, g = ln(su/sv), theta = 1/sv. With e = S (theta y - a), m = d z,
# lambda = e^g, s = sqrt(1 + lambda^2): ln f = ln theta - ln s + ln phi((e + m)/s) +
# ln Phi(m/(s lambda) - e lambda/s) - ln Phi(m/lambda). It is maximised by optim (BFGS,
# analytic gradient); the covariance is the inverse of the sum of the outer products of the
# individuals' gradients, carried to the data's units by the delta method.
# Run from this folder: Rscript make_frontier_truncated_panel_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_truncated_panel_oracle.R with %s",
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
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T, 0, 2), 4); z <- round(runif(N * T), 4)
mu <- 0.8 * z
u <- numeric(N * T)
for (k in 1:(N * T)) { repeat { d <- rnorm(1, mu[k], 0.4); if (d > 0) break }; u[k] <- d }
y <- round(1 + 0.5 * x1 - 0.3 * x2 + rep(rnorm(N, sd = 0.3), each = T) +
           rnorm(N * T, sd = 0.25) - u, 4)
write.csv(data.frame(y = y, x1 = x1, x2 = x2, z = z), "../../scripts/frontier_truncated_panel.csv",
          row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2)
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))

lmills <- function(v) exp(dnorm(v, log = TRUE) - pnorm(v, log.p = TRUE))
# p = (b1, b2, d, g, m0, s, theta); per individual ln L_i and its gradient.
indiv <- function(p, S = 1) {
  b <- p[1:2]; dd <- p[3]; g <- p[4]; m0 <- p[5]; s <- p[6]; th <- p[7]
  la <- exp(g); sq <- sqrt(1 + la^2)
  lnL <- numeric(N); G <- matrix(0, N, 7)
  for (i in 1:N) {
    rows <- which(id == i); Xi <- X[rows, ]; yi <- y[rows]; zi <- z[rows]
    Y <- matrix(yi, R, T, byrow = TRUE); M <- matrix(dd * zi, R, T, byrow = TRUE)
    A <- matrix(as.vector(Xi %*% b), R, T, byrow = TRUE) + m0 + s * W[i, ]
    e <- S * (th * Y - A)
    a1 <- (e + M) / sq; B <- M / (sq * la) - e * la / sq; C <- M / la
    lf <- log(th) - log(sq) + dnorm(a1, log = TRUE) + pnorm(B, log.p = TRUE) -
          pnorm(C, log.p = TRUE)
    mB <- lmills(B); mC <- lmills(C)
    dl_de <- -a1 / sq - mB * la / sq
    dB_dl <- -M * (1 + 2 * la^2) / (sq^3 * la^2) - e / sq^3
    dl_dla <- -la / sq^2 + a1^2 * la / sq^2 + mB * dB_dl + mC * M / la^2
    dm <- -a1 / sq + mB / (sq * la) - mC / la
    da <- -S * dl_de
    Lr <- exp(rowSums(lf)); Lbar <- mean(Lr); wgt <- Lr / (R * Lbar)
    gr <- cbind(da %*% Xi, dm %*% zi, rowSums(la * dl_dla), rowSums(da), rowSums(da) * W[i, ],
                rowSums(1 / th + S * Y * dl_de))
    lnL[i] <- log(Lbar); G[i, ] <- colSums(wgt * gr)
  }
  list(lnL = lnL, S = G)
}
at <- c(0.5 / 0.25, -0.3 / 0.25, 0.8 / 0.25, log(1.6), 1 / 0.25, 1.2, 4)
g <- colSums(indiv(at)$S)
gn <- sapply(1:7, function(k) { h <- 1e-6; e <- replace(numeric(7), k, h)
  (sum(indiv(at + e)$lnL) - sum(indiv(at - e)$lnL)) / (2 * h) })
stopifnot(max(abs(g - gn)) < 1e-4)
put("rpm.at", at)
put("rpm.logl.at", sum(indiv(at)$lnL))
put("rpm.cost.logl.at", sum(indiv(at, -1)$lnL))
start <- c(0.5 / 0.3, -0.3 / 0.3, 0.5 / 0.3, log(1.5), 1 / 0.3, 0.1, 1 / 0.3)
o <- optim(start, function(p) -sum(indiv(p)$lnL), function(p) -colSums(indiv(p)$S),
           method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
if (o$convergence != 0) stop("did not converge")
p <- o$par
S <- indiv(p)$S
V <- solve(crossprod(S))
sv <- 1 / p[7]; K <- 7
G <- diag(K)
for (i in c(1, 2, 3, 5, 6)) { G[i, i] <- sv; G[i, 7] <- -p[i] * sv^2 }
G[7, 7] <- -sv^2
b <- c(p[1:3] * sv, p[4], p[5:6] * sv, sv); b[6] <- abs(b[6])
Vr <- G %*% V %*% t(G)
put("rpm.b", b)
put("rpm.se", sqrt(diag(Vr)))
put("rpm.logl", -o$value)
put("rpm.grad", max(abs(colSums(S))))
# s(u) and s(v); S = sqrt(su^2 + sv^2), LMDA = su/sv.
put("rpm.sigma_uv", c(exp(p[4]) * sv, sv))
writeLines(out, "frontier_truncated_panel_reference.txt")
