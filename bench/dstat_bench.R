# R's equivalent of bench/dstat_bench.cpp: the means and standard deviations of 10 columns of
# 1,000,000 generated rows (colMeans and apply(x, 2, sd)), best of five runs.
# Run: Rscript bench/dstat_bench.R
set.seed(59)
n <- 1000000; K <- 10
x <- sapply(1:K, function(k) k + rnorm(n) * k)
t <- replicate(5, system.time({
  m <- colMeans(x)
  s <- apply(x, 2, sd)
})[["elapsed"]])
cat(sprintf("R colMeans + apply(sd): %.1f ms (best of 5)\n", 1000 * min(t)))
