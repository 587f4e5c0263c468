# R's vectorised equivalent of bench/create_bench.cpp: y <- log(x1) + x2*x3 - pnorm(x4) over
# 1,000,000 rows of a data frame, best of five runs. Run: Rscript bench/create_bench.R
set.seed(7)
n <- 1e6
d <- data.frame(x1 = 0.5 + abs(rnorm(n)), x2 = rnorm(n), x3 = rnorm(n), x4 = rnorm(n))
t <- replicate(5, system.time(d$y <- log(d$x1) + d$x2 * d$x3 - pnorm(d$x4))[["elapsed"]])
cat(sprintf("R vectorised: %.1f ms (best of 5)\n", 1000 * min(t)))
