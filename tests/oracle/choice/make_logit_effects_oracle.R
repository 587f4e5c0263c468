# Reference values of the binary logit's partial effects (LOGIT;Marginal effects), from R.
# Run: Rscript make_logit_effects_oracle.R > logit_effects_reference.txt
# SwissLabor (AER), participation on one, income, age, education, youngkids, oldkids,
# foreign (0/1), fitted by glm. Effects of the continuous regressors are f(b'x) b; the effect
# of the dummy foreign is Lambda(t1) - Lambda(t0) with foreign set to 1 and to 0. Standard
# errors by the delta method with a numerical Jacobian (numDeriv) and glm's vcov.
#   ape.*   averages over the sample of each observation's effects;
#   g0.*, g1.*, all.*  effects at the means of the foreign = 0 and 1 groups and of all rows.
suppressMessages({
  library(AER)
  library(numDeriv)
})
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
y <- as.numeric(d$participation == "yes")
foreign <- as.numeric(d$foreign == "yes")
X <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids, foreign)
fit <- glm(y ~ X - 1, family = binomial("logit"), control = glm.control(epsilon = 1e-14, maxit = 100))
b <- coef(fit)
V <- vcov(fit)
dummy <- 7
effects_at <- function(b, x) {
  z <- sum(b * x)
  p <- plogis(z)
  e <- p * (1 - p) * b
  x1 <- x; x1[dummy] <- 1
  x0 <- x; x0[dummy] <- 0
  e[dummy] <- plogis(sum(b * x1)) - plogis(sum(b * x0))
  e
}
ape <- function(b) rowMeans(sapply(seq_len(nrow(X)), function(i) effects_at(b, X[i, ])))
se <- function(f) sqrt(diag(jacobian(f, b) %*% V %*% t(jacobian(f, b))))
out("ape.me", ape(b))
out("ape.se", se(ape))
for (g in c("g0", "g1", "all")) {
  rows <- switch(g, g0 = foreign == 0, g1 = foreign == 1, all = rep(TRUE, nrow(X)))
  xbar <- colMeans(X[rows, ])
  f <- function(b) effects_at(b, xbar)
  out(paste0(g, ".me"), f(b))
  out(paste0(g, ".se"), se(f))
}
