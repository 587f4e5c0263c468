# Reference values of LOGIT;Summary;Hosmer on the binary logit of SwissLabor (as in
# make_logit_oracle.R): the fit measures computed from glm's fitted probabilities, the
# prediction table at 0.5 (rows y = 0, 1; columns predicted 0, 1), the table of probability
# sums, and the Hosmer-Lemeshow statistic over ten groups of floor(n/10) sorted by the fitted
# probability (in single precision).
# Run: Rscript make_logit_summary_oracle.R > logit_summary_reference.txt
suppressMessages(library(AER))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
y <- as.numeric(d$participation == "yes")
X <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids,
           as.numeric(d$foreign == "yes"))
fit <- glm(y ~ X - 1, family = binomial, control = glm.control(epsilon = 1e-14, maxit = 100))
P <- fitted(fit)
n <- length(y); K <- ncol(X)
N1 <- sum(y); N0 <- n - N1; P1 <- N1 / n
L <- sum(y * log(P) + (1 - y) * log(1 - P))
L0 <- sum(y * log(P1) + (1 - y) * log(1 - P1))
Mc <- 1 - L / L0
dv <- n / (2 * L0)
H <- -sum(P * log(P) + (1 - P) * log(1 - P))
fm <- c(-n * log(2), L0, L, Mc, 1 - abs(L / L0)^(-2 * L0 / n), 1 - exp(-2 * (L - L0) / n),
        2 * (K - L) / n, (log(n) * K - 2 * L) / n, H / (0.69314718 * n),
        1 - sum((y - P)^2) / sum((y - P1)^2), sum(P * y + (1 - P) * (1 - y)) / n,
        Mc * (dv - 1) / (dv - Mc), sum(P * (y / N1 - (1 - y) / N0)))
out("fit.measures", fm)
out("fit.table50", as.vector(t(table(factor(y, 0:1), factor(P > 0.5, c(FALSE, TRUE))))))
out("fit.probtable", c(sum((1 - y) * (1 - P)), sum((1 - y) * P), sum(y * (1 - P)), sum(y * P)))
hl <- function(P, y) {
  ps <- as.numeric(as.single(P)); o <- order(ps); g <- n %/% 10
  chi <- 0; df <- -2
  for (j in 1:10) {
    idx <- o[((j - 1) * g + 1):(j * g)]
    yb <- mean(y[idx]); pb <- mean(ps[idx])
    if (pb > 1e-7 && pb < 1) { df <- df + 1; chi <- chi + g * (yb - pb)^2 / (pb * (1 - pb)) }
  }
  c(chi, pchisq(chi, df, lower.tail = FALSE), df)
}
out("hosmer", hl(P, y))
