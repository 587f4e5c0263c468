# Reference values of the binary logit (LOGIT) tests, from R's glm.
# Run: Rscript make_logit_oracle.R > logit_reference.txt
# SwissLabor (AER) with participation and foreign as 0/1 (the same columns as the probit
# tests read from probit_reference.txt). For the logit link the observed and expected
# information agree, so glm's vcov is the inverse Hessian.
suppressMessages(library(AER))
data("SwissLabor")
d <- SwissLabor
d$part <- as.numeric(d$participation == "yes")
d$foreign <- as.numeric(d$foreign == "yes")
X <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids, d$foreign)
y <- d$part
n <- length(y)
K <- ncol(X)
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
fit <- glm(y ~ X - 1, family = binomial("logit"), control = ctl)
b <- coef(fit)
V <- vcov(fit)
p <- mean(y)
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# SwissLabor logit: part on one, income, age, education, youngkids, oldkids, foreign\n")
out("swiss.b", b)
out("swiss.se", sqrt(diag(V)))
out("swiss.varb", t(V))
out("swiss.logl", logLik(fit)[1])
out("swiss.logl0", n * (p * log(p) + (1 - p) * log(1 - p)))
# ;Odds: exp(b) with delta-method standard errors exp(b) se.
out("swiss.odds", exp(b))
out("swiss.oddsse", exp(b) * sqrt(diag(V)))
# ;Robust: V (sum s s') V; ;Cluster=8: clusters of 8 consecutive rows with the small-sample
# factor G/(G-1) (n-1)/(n-K).
G <- X * (y - fitted(fit))
out("robust.varb", t(V %*% crossprod(G) %*% V))
cl <- (seq_len(n) - 1) %/% 8
Gc <- rowsum(G, cl)
Gn <- nrow(Gc)
M <- Gn / (Gn - 1) * (n - 1) / (n - K) * crossprod(Gc)
out("cluster.varb", t(V %*% M %*% V))
cat("# mtcars: am on one, wt (a small sample for the proportions form below)\n")
m <- glm(am ~ wt, data = mtcars, family = binomial("logit"), control = ctl)
out("mtcars.b", coef(m))
out("mtcars.se", sqrt(diag(vcov(m))))
out("mtcars.logl", logLik(m)[1])
# Shares: y = (am + 0.5 * vs) / 1.5 as a proportion; the quasi-likelihood point estimates
# of glm on a fractional y, with the inverse Hessian of the Bernoulli log likelihood.
ys <- (mtcars$am + 0.5 * mtcars$vs) / 1.5
Xs <- cbind(1, mtcars$wt)
f <- suppressWarnings(glm(ys ~ Xs - 1, family = binomial("logit"), control = ctl))
ps <- mean(ys)
ll <- sum(ys * log(fitted(f)) + (1 - ys) * log(1 - fitted(f)))
out("share.y", ys)
out("share.b", coef(f))
out("share.varb", t(solve(crossprod(Xs * (fitted(f) * (1 - fitted(f))), Xs))))
out("share.logl", ll)
out("share.logl0", length(ys) * (ps * log(ps) + (1 - ps) * log(1 - ps)))
out("mtcars.wt", mtcars$wt)
out("mtcars.am", mtcars$am)
