# R's equivalent of bench/armax_bench.cpp: arima(order = c(2, 0, 1), method = "CSS") on
# 100,000 observations of y(t) = 1 + 0.5 y(t-1) + 0.2 y(t-2) + e(t) + 0.4 e(t-1), best of 3.
# Run: Rscript bench/armax_bench.R
set.seed(135)
y <- as.numeric(arima.sim(list(ar = c(0.5, 0.2), ma = 0.4), n = 100000)) + 1 / 0.3
t <- replicate(3, system.time(arima(y, order = c(2, 0, 1), method = "CSS"))[["elapsed"]])
cat(sprintf("R arima CSS: %.1f ms (best of 3)\n", 1000 * min(t)))
