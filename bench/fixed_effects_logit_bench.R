# R's side of bench/fixed_effects_logit_bench.cpp: glm(binomial) with factor(id) dummies, the
# unconditional fixed-effects logit, on the first 2,000 groups x 5 periods of the benchmark's
# panel (five regressors), generated here by the same arithmetic as the C++ file (Weyl
# sequences turned into normal and logistic draws). glm cannot take the 100,000-group panel
# (its model matrix alone would be 500,000 x 100,005). The time it printed on the development
# machine is kPeerMilliseconds in the C++ file, so the benchmark never runs R.
# Run: Rscript bench/fixed_effects_logit_bench.R
G <- 2000; Tg <- 5; n <- G * Tg
u <- function(k, a) (k * a) %% 1
normal <- function(k, a, b) sqrt(-2 * log(1 - u(k, a))) * cos(2 * pi * u(k, b))
i <- seq_len(n); g <- rep(seq_len(G), each = Tg)
p <- c(2, 5, 11, 17, 23); q <- c(3, 7, 13, 19, 41)
x <- sapply(1:5, function(j) normal(i, sqrt(p[j]), sqrt(q[j])))
a <- normal(seq_len(G), sqrt(29), sqrt(31))[g]
e <- log(u(i, sqrt(37))) - log(1 - u(i, sqrt(37)))
beta <- c(0.5, -0.5, 0.25, -0.25, 1)
y <- as.numeric(drop(x %*% beta) + a + e > 0)
d <- data.frame(y, x, id = factor(g))
cat(sprintf("mean y %.6f\n", mean(y)))
t <- system.time(f <- glm(y ~ X1 + X2 + X3 + X4 + X5 + id - 1, family = binomial,
                          data = d))[["elapsed"]]
cat(sprintf("R glm fixed-effects logit, %d groups: %.1f ms, %d iterations\n", G, 1000 * t, f$iter))
print(coef(f)[1:5])
print(logLik(f))
