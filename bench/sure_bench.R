# R's equivalent of bench/sure_bench.cpp: systemfit's iterated SUR (noDfCor) on 200,000
# generated rows, 5 equations each with a constant and 2 regressors of its own, best of three.
# Run: Rscript bench/sure_bench.R
suppressMessages(library(systemfit))
set.seed(50)
n <- 200000; M <- 5
common <- rnorm(n)
d <- data.frame(row.names = seq_len(n))
for (e in 1:M) {
  a <- rnorm(n); b <- rnorm(n)
  d[[paste0("a", e)]] <- a; d[[paste0("b", e)]] <- b
  d[[paste0("y", e)]] <- 1 + 0.5 * a - 0.3 * b + 0.6 * common + rnorm(n)
}
eqs <- lapply(1:M, function(e) as.formula(sprintf("y%d ~ a%d + b%d", e, e, e)))
names(eqs) <- paste0("eq", 1:M)
ctl <- systemfit.control(methodResidCov = "noDfCor", maxiter = 100, tol = 1e-9)
t <- replicate(3, system.time(f <<- systemfit(eqs, method = "SUR", data = d,
                                               control = ctl))[["elapsed"]])
cat(sprintf("R systemfit iterated SUR: %.1f ms (best of 3)\n", 1000 * min(t)))
print(head(coef(f)))
