# Writes the estimators' data for bench/run_all.sh: ROWS rows (1,000,000 by default) from a
# fixed seed, every model well defined on it. Five regressors (x1..x4 standard normal, x5 a
# 0/1 dummy) and one index per model:
#   yb    binary, 1 when 0.2 + b'x + e > 0 (e standard normal): PROBIT and LOGIT
#   yc    negative binomial counts (shape 1.5, mean near 3), never above 99: POISSON, NEGBIN
#   ybig  negative binomial counts (shape 2500, mean near 3e7, the largest near 1e9), never
#         above 1e9: NEGBIN
#   yo    ordered 0..3, the latent index cut at -0.5, 0.5 and 1.3: ORDERED
#   yt    max(0, -0.2 + b'x + e), about half censored: TOBIT
#   dur   Weibull durations (log T = 1 + b'x + 0.7 log E, E exponential) censored by an
#         exponential time of mean 10; ev 1 when the spell ended; lt = log(dur): SURVIVAL
#   u, yn yn = 1 + 2 exp(0.8 u) + e/2, u uniform on (0, 2): NLSQ of b1 + b2 exp(b3 u)
# Usage: Rscript make_data.R FILE [ROWS]
args <- commandArgs(TRUE)
suppressMessages(library(data.table))
n <- if (length(args) > 1) as.integer(args[2]) else 1000000L
set.seed(71)
x <- data.table(x1 = round(rnorm(n), 6), x2 = round(rnorm(n), 6), x3 = round(rnorm(n), 6),
                x4 = round(rnorm(n), 6), x5 = rbinom(n, 1, 0.4))
X <- as.matrix(x)
index <- function(b0, b) drop(b0 + X %*% b)
d <- copy(x)
d[, yb := as.integer(index(0.2, c(0.4, -0.3, 0.2, -0.1, 0.5)) + rnorm(n) > 0)]
d[, yc := pmin(rnbinom(n, size = 1.5, mu = exp(index(1, c(0.3, -0.2, 0.1, -0.1, 0.2)))), 99)]
d[, ybig := pmin(rnbinom(n, size = 2500, mu = exp(index(16.8, c(0.5, -0.4, 0.3, -0.2, 0.5)))),
                 1e9)]
d[, yo := findInterval(index(0.3, c(0.4, -0.3, 0.2, -0.1, 0.5)) + rnorm(n), c(-0.5, 0.5, 1.3))]
d[, yt := round(pmax(0, index(-0.2, c(0.5, -0.4, 0.3, -0.2, 0.6)) + rnorm(n)), 6)]
t_end <- exp(index(1, c(0.3, -0.2, 0.2, -0.1, 0.4)) + 0.7 * log(rexp(n)))
t_cens <- rexp(n, 0.1)
d[, dur := signif(pmin(t_end, t_cens), 8)]
d[, ev := as.integer(t_end <= t_cens)]
d[, lt := log(dur)]
d[, u := round(runif(n, 0, 2), 6)]
d[, yn := round(1 + 2 * exp(0.8 * u) + 0.5 * rnorm(n), 6)]
fwrite(d, args[1])
