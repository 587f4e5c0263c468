# Data and R's timing for bench/cox/run.sh: 200,000 rows, ten standard normal regressors,
# Weibull durations with a proportional hazard and about 30% censored. Writes the CSV file
# and prints "coxph seconds" (coxph with Breslow ties, best of three).
# Usage: Rscript cox_data.R FILE [ROWS]
suppressMessages(library(survival))
a <- commandArgs(TRUE)
n <- if (length(a) > 1) as.integer(a[2]) else 200000L
set.seed(5)
X <- matrix(rnorm(n * 10), n, 10)
colnames(X) <- paste0("x", 1:10)
b <- seq(-0.5, 0.5, length.out = 10)
t <- round((-log(runif(n)) / exp(drop(X %*% b)))^(1 / 1.5) * 100, 1) + 0.1
c <- round(runif(n, 0, 300), 1) + 0.1
d <- data.frame(time = pmin(t, c), died = as.numeric(t <= c), X)
write.csv(d, a[1], row.names = FALSE, quote = FALSE)
f <- Surv(time, died) ~ x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8 + x9 + x10
s <- replicate(3, system.time(coxph(f, data = d, ties = "breslow"))[["elapsed"]])
cat(sprintf("coxph %.3f\n", min(s)))
