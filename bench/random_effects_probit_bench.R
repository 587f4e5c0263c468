# R's side of bench/random_effects_probit_bench.cpp: ordinal::clmm's random-effects probit
# with a 20-point Gauss-Hermite rule (nAGQ = -20) on the same 20,000 groups x 5 periods,
# generated here by the same arithmetic as the C++ file (Weyl sequences turned into normal
# draws by Box-Muller), timed once: a single fit takes many minutes. The time it printed on
# the development machine is the constant kPeerMilliseconds in the C++ file, so the benchmark
# never runs R. On the development machine the fit had not ended when it was stopped after
# 1,500 s (timeout 1500 Rscript ...), which is the figure stored there as a lower bound; a
# second, niced run on a heavily loaded machine used 7 minutes of processor time in an hour
# without ending.
# Run: Rscript bench/random_effects_probit_bench.R
suppressMessages(library(ordinal))
G <- 20000; Tg <- 5; n <- G * Tg
u <- function(k, a) (k * a) %% 1
normal <- function(k, a, b) sqrt(-2 * log(1 - u(k, a))) * cos(2 * pi * u(k, b))
i <- seq_len(n); g <- rep(seq_len(G), each = Tg)
x1 <- normal(i, sqrt(2), sqrt(3))
x2 <- as.numeric(u(i, sqrt(5)) < 0.4)
v <- normal(seq_len(G), sqrt(7), sqrt(11))[g]
e <- normal(i, sqrt(13), sqrt(17))
y <- as.numeric(0.2 + 0.5 * x1 - 0.5 * x2 + 0.8 * v + e > 0)
d <- data.frame(y = factor(y), x1, x2, g = factor(g))
cat(sprintf("mean y %.6f\n", mean(y)))
t <- system.time(f <- clmm(y ~ x1 + x2 + (1 | g), data = d, link = "probit",
                            nAGQ = -20))[["elapsed"]]
cat(sprintf("R clmm random-effects probit, nAGQ = -20: %.1f ms\n", 1000 * t))
s <- f$ST[[1]][1, 1]
print(c(-f$alpha, f$beta, rho = s^2 / (1 + s^2)))
print(logLik(f))
