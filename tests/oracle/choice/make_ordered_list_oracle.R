# Reference values of ORDERED;List: the counts of correct predictions of the three methods
# (the most probable outcome; the threshold interval holding x'b, with bounds -1000, 0, mu(1),
# ..., 1000; the probability-weighted average outcome rounded as trunc(E + 0.5)).
# Run: Rscript make_ordered_list_oracle.R > ordered_list_reference.txt
# Data: 2,000 generated rows (seed 21), y* = 0.2 + 0.8 x + e, thresholds 0 and 1 (outcomes
# 0-2); the ordered probit fitted by ordinal::clm (constant = -theta_1, mu(1) = theta_2 -
# theta_1).
suppressMessages(library(ordinal))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
set.seed(21)
n <- 2000
x <- round(rnorm(n), 4)
y <- findInterval(0.2 + 0.8 * x + rnorm(n), c(0, 1))
out("data.y", y); out("data.x", x)
fit <- clm(factor(y, ordered = TRUE) ~ x, link = "probit",
           control = clm.control(gradTol = 1e-13, maxIter = 500))
th <- fit$alpha
b <- c(-th[1], fit$beta); mu <- th[2] - th[1]
out("b", c(b, mu))
xb <- b[1] + b[2] * x
P <- cbind(pnorm(-xb), pnorm(mu - xb) - pnorm(-xb), 1 - pnorm(mu - xb))
m1 <- max.col(P, ties.method = "first") - 1
m2 <- findInterval(xb, c(-1000, 0, mu, 1000), left.open = TRUE) - 1
m3 <- trunc(drop(P %*% 0:2) + 0.5)
out("hits", c(sum(m1 == y), sum(m2 == y), sum(m3 == y)))
out("row1", c(P[1, ], y[1], m1[1], m2[1], m3[1]))
