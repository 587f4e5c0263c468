# R's equivalent of bench/bivariate_probit_bench.cpp: VGAM's vglm(binom2.rho) on 200,000 rows
# made by the same arithmetic (Weyl sequences through qnorm), one timed fit.
# Run: Rscript bench/bivariate_probit_bench.R
suppressMessages(library(VGAM))
n <- 200000
k <- 1:n
u <- function(a) (k * a) %% 1
x1 <- u(0.7548776662466927) - 0.5
x2 <- u(0.5698402909980532) - 0.5
x3 <- u(0.3247179572447460) - 0.5
e1 <- qnorm(u(0.6180339887498949))
e2 <- 0.5 * e1 + sqrt(0.75) * qnorm(u(0.4142135623730950))
y1 <- as.numeric(0.2 + x1 + x2 + e1 > 0)
y2 <- as.numeric(-0.1 + x1 - x3 + e2 > 0)
d <- data.frame(y1, y2, x1, x2, x3)
cat(sprintf("means %.6f %.6f\n", mean(y1), mean(y2)))
t <- system.time(f <- vglm(cbind(y1, y2) ~ x1 + x2 + x3, binom2.rho, data = d))[["elapsed"]]
cat(sprintf("R vglm binom2.rho: %.1f ms\n", 1000 * t))
print(coef(f))
print(logLik(f))
