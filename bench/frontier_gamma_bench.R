# The peer of bench/frontier_gamma_bench.cpp: one vectorised R evaluation of the normal-gamma
# frontier's simulated negative log-likelihood (the criterion of FRONTIER;Model=Gamma) on
# 10,000 generated rows with 500 uniform draws an observation, at the same parameters. The
# median of five evaluations is kPeerMilliseconds in the C++ benchmark. (R evaluates F only;
# the engine's timed evaluation also forms the analytic gradient.)
# Run: Rscript bench/frontier_gamma_bench.R
set.seed(61)
n <- 10000; R <- 500
x <- rnorm(n)
y <- 1 + 0.5 * x + rnorm(n, 0, 0.2) - rgamma(n, shape = 2, rate = 5)
U <- matrix(runif(n * R), nrow = n)
# ln L_i = ln theta + ln Phi(-(theta sv + S e/sv)) + S e theta + (theta sv)^2/2
#          + (P - 1) ln theta - ln Gamma(P) + ln h_i,
# h_i = mean over r of q_r^(P-1), q_r = max(a + sv Phi^-1(Phi(t) + U_r (1 - Phi(t))), 1e-8),
# a = -(sv^2 theta + S e), t = clamp(-a/sv, -7.9, 7.9).
F <- function(p, S = 1) {
  b0 <- p[1]; b1 <- p[2]; th <- p[3]; P <- p[4]; sv <- p[5]
  e <- y - b0 - b1 * x
  a <- -(sv^2 * th + S * e); t <- pmin(pmax(-a / sv, -7.9), 7.9)
  Pt <- pnorm(t)
  q <- pmax(a + sv * qnorm(Pt + U * (1 - Pt)), 1e-8)
  lnh <- log(rowMeans(q^(P - 1)))
  -sum(log(th) + pnorm(-(th * sv + S * e / sv), log.p = TRUE) + S * e * th + 0.5 * (th * sv)^2 +
       (P - 1) * log(th) - lgamma(P) + lnh)
}
p <- c(1, 0.5, 5, 2, 0.2)
times <- sapply(1:5, function(k) system.time(f <- F(p))[["elapsed"]])
cat(sprintf("R vectorised simulated gamma frontier F: %.1f ms (median of 5), F = %.6f\n",
            1000 * median(times), F(p)))
