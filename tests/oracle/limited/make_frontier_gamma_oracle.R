# Reference values of the normal-gamma frontier's simulated criterion (FRONTIER;Model=Gamma):
# F, the negative weighted simulated log-likelihood, and its gradient by numDeriv at one point
# of the small weighted sample of frontier_test.cpp, production and cost, with the engine's
# uniforms (frontier_gamma_uniforms.txt: 50 an observation, pseudo-random, seed base 0, as the
# test prepares and writes them with TBK_WRITE_GAMMA_UNIFORMS=1). Writes
# frontier_gamma_reference.txt.
# Run: Rscript tests/oracle/limited/make_frontier_gamma_oracle.R (from the repository root).
suppressMessages(library(numDeriv))
out_dir <- "tests/oracle/limited"
ref_file <- file.path(out_dir, "frontier_gamma_reference.txt")
unlink(ref_file)
put <- function(key, v) cat(paste(key, paste(sprintf("%.15g", v), collapse = " ")), "\n", file = ref_file, append = TRUE, sep = "")

xs <- c(-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1, 0.3)
ys <- c(0.3, -0.3, 0.4, 1.1, 0.7, 2.2, 2.0, -1.5, 0.2)
w <- 1 + 0.1 * (0:8)
R <- 50
U <- matrix(scan(file.path(out_dir, "frontier_gamma_uniforms.txt"), comment.char = "#", quiet = TRUE), nrow = 9, byrow = TRUE)
stopifnot(ncol(U) == R)

# ln L_i = ln theta + ln Phi(-(theta sv + S e/sv)) + S e theta + (theta sv)^2/2
#          + (P - 1) ln theta - ln Gamma(P) + ln h_i,
# h_i = mean over r of q_r^(P-1), q_r = max(a + sv Phi^-1(Phi(t) + U_r (1 - Phi(t))), 1e-8),
# a = -(sv^2 theta + S e), t = clamp(-a/sv, -7.9, 7.9).
F <- function(p, S) {
  b0 <- p[1]; b1 <- p[2]; th <- p[3]; P <- p[4]; sv <- p[5]
  e <- ys - b0 - b1 * xs
  total <- 0
  for (i in 1:9) {
    a <- -(sv^2 * th + S * e[i]); t <- min(max(-a / sv, -7.9), 7.9)
    q <- pmax(a + sv * qnorm(pnorm(t) + U[i, ] * (1 - pnorm(t))), 1e-8)
    lnh <- log(mean(q^(P - 1)))
    ll <- log(th) + pnorm(-(th * sv + S * e[i] / sv), log.p = TRUE) + S * e[i] * th + 0.5 * (th * sv)^2 +
      (P - 1) * log(th) - lgamma(P) + lnh
    total <- total - w[i] * ll
  }
  total
}
p <- c(0.2, 0.8, 1.6, 1.7, 0.5)
for (S in c(1, -1)) {
  key <- if (S > 0) "gamma.prod" else "gamma.cost"
  put(paste0(key, ".F"), F(p, S))
  put(paste0(key, ".g"), numDeriv::grad(function(q) F(q, S), p, method.args = list(eps = 1e-4, d = 1e-4, r = 6)))
}

# A normal-gamma sample for the fit itself: y = 1 + 0.5 x + v - u, v ~ N(0, 0.2^2),
# u ~ Gamma(shape 2, rate 5), 1,000 rows (frontier_gamma_sample.csv).
set.seed(20261215)
n <- 1000
x <- rnorm(n)
sim <- data.frame(y = 1 + 0.5 * x + rnorm(n, 0, 0.2) - rgamma(n, shape = 2, rate = 5), x = x)
sim[] <- lapply(sim, signif, 10)
write.csv(sim, file.path(out_dir, "frontier_gamma_sample.csv"))

# The file opens with the line saying how it was made.
local({f <- "frontier_gamma_reference.txt"; h <- c("# made by tests/oracle/limited/make_frontier_gamma_oracle.R with R 4.2.2 (packages numDeriv)", "# Reference values of the normal-gamma frontier's simulated criterion (FRONTIER;Model=Gamma):"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
