# Reference values of the LOGIT ;Rst=, ;Cml:, ;OLS, ;Prob and BURR/ARCT prediction tests, from R.
# Run: Rscript make_logit_options_oracle.R > logit_options_reference.txt
# SwissLabor (AER), participation and foreign as 0/1 (the data of make_logit_oracle.R), and
# BankWages (AER), job coded 0-2 (the data of make_mlogit_oracle.R).
# fixed: foreign's coefficient fixed at 1.0 (glm with offset(foreign)); equal: youngkids and
# oldkids share one coefficient (glm on their sum); for the logit link glm's vcov is the
# inverse Hessian. A fixed parameter has variance 0; equal ones share their variance.
# mfixed: the multinomial logit of BankWages with minority's coefficient of outcome 2 fixed at
# 0, fitted by optim (BFGS, then Newton steps on the analytic gradient and Hessian).
# ols: lm of each outcome's indicator on the regressors (the start values).
# prob: glm's fitted probabilities; burr, arct: the probabilities at the optim fits of the
# Scobit (one, income, age, youngkids) and arctangent models, and their 2 x 2 tables of
# actual y against P > 0.5.
suppressMessages(library(AER))
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
d$part <- as.numeric(d$participation == "yes")
d$foreign <- as.numeric(d$foreign == "yes")
y <- d$part
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
X <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids, d$foreign)

f1 <- glm(part ~ income + age + education + youngkids + oldkids + offset(foreign), data = d,
          family = binomial("logit"), control = ctl)
Vf <- matrix(0, 7, 7)
Vf[1:6, 1:6] <- vcov(f1)
cat("# SwissLabor logit, foreign fixed at 1\n")
out("fixed.b", c(coef(f1), 1.0))
out("fixed.varb", t(Vf))
out("fixed.logl", logLik(f1)[1])

d$kids <- d$youngkids + d$oldkids
f2 <- glm(part ~ income + age + education + kids + foreign, data = d,
          family = binomial("logit"), control = ctl)
map <- c(1, 2, 3, 4, 5, 5, 6)
cat("# SwissLabor logit, youngkids and oldkids equal\n")
out("equal.b", coef(f2)[map])
out("equal.varb", t(vcov(f2)[map, map]))
out("equal.logl", logLik(f2)[1])

ols <- lm(part ~ income + age + education + youngkids + oldkids + foreign, data = d)
cat("# least squares of part on the regressors\n")
out("ols.b", coef(ols))
out("ols.se", sqrt(diag(vcov(ols))))

fit0 <- glm(y ~ X - 1, family = binomial("logit"), control = ctl)
cat("# fitted probabilities of the logit\n")
out("prob.p", fitted(fit0))

# The Scobit and arctangent models (as make_logit_forms_oracle.R fits them).
suppressMessages(library(numDeriv))
fit <- function(ll, gr, start) {
  o <- optim(start, function(p) -ll(p), function(p) -gr(p), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 10000))
  p <- o$par
  for (i in 1:20) p <- p - solve(jacobian(gr, p), gr(p))
  p
}
Xb <- X[, c(1, 2, 3, 5)]
llburr <- function(p) {
  z <- drop(Xb %*% p[1:4])
  lP <- -p[5] * log1p(exp(-z))
  sum(y * lP + (1 - y) * log(-expm1(lP)))
}
grburr <- function(p) {
  z <- drop(Xb %*% p[1:4])
  lL <- -log1p(exp(-z))
  lP <- p[5] * lL
  m <- y - (1 - y) * exp(lP) / (-expm1(lP))
  c(drop(crossprod(Xb, m * p[5] * (1 - exp(lL)))), sum(m * lL))
}
llarct <- function(p) {
  z <- drop(X %*% p)
  sum(y * log(2 / pi * atan(exp(z))) + (1 - y) * log(2 / pi * atan(exp(-z))))
}
grarct <- function(p) {
  e <- exp(drop(X %*% p))
  P <- 2 / pi * atan(e)
  Q <- 2 / pi * atan(1 / e)
  drop(crossprod(X, (y / P - (1 - y) / Q) * (2 / pi) * e / (1 + e^2)))
}
pb <- fit(llburr, grburr, c(coef(glm(y ~ Xb - 1, family = binomial)), 1))
pa <- fit(llarct, grarct, coef(fit0) / 2)
Pb <- plogis(drop(Xb %*% pb[1:4]))^pb[5]
Pa <- 2 / pi * atan(exp(drop(X %*% pa)))
cat("# Scobit and arctangent probabilities, and the tables of y (rows 0, 1) by P > 0.5\n")
out("burr.p", Pb)
out("burr.table", t(table(factor(y, 0:1), factor(Pb > 0.5, c(FALSE, TRUE)))))
out("arct.p", Pa)
out("arct.table", t(table(factor(y, 0:1), factor(Pa > 0.5, c(FALSE, TRUE)))))

data("BankWages")
job <- as.integer(BankWages$job) - 1
Xm <- cbind(1, BankWages$education, as.numeric(BankWages$minority == "yes"))
K <- 3
L <- 2
free <- c(1, 2, 3, 4, 5)  # b(6), minority in the block of outcome 2, fixed at 0
full <- function(t) c(t, 0)
probs <- function(b) {
  U <- cbind(0, Xm %*% t(matrix(b, nrow = L, byrow = TRUE)))
  E <- exp(U - apply(U, 1, max))
  E / rowSums(E)
}
Y <- outer(job, 0:2, "==") * 1
llm <- function(t) {
  P <- probs(full(t))
  sum(log(P[cbind(seq_along(job), job + 1)]))
}
grm <- function(t) {
  P <- probs(full(t))
  g <- c(crossprod(Xm, Y[, 2] - P[, 2]), crossprod(Xm, Y[, 3] - P[, 3]))
  g[free]
}
hessm <- function(t) {
  P <- probs(full(t))
  H <- matrix(0, L * K, L * K)
  for (j in 1:L) for (l in 1:L) {
    wjl <- P[, j + 1] * ((j == l) - P[, l + 1])
    H[(j - 1) * K + 1:K, (l - 1) * K + 1:K] <- -crossprod(Xm * wjl, Xm)
  }
  H[free, free]
}
o <- optim(rep(0, 5), function(t) -llm(t), function(t) -grm(t), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000))
tm <- o$par
for (i in 1:30) tm <- tm - solve(hessm(tm), grm(tm))
Vm <- matrix(0, 6, 6)
Vm[free, free] <- solve(-hessm(tm))
cat("# BankWages multinomial logit, minority of outcome 2 fixed at 0\n")
out("mfixed.b", full(tm))
out("mfixed.varb", t(Vm))
out("mfixed.logl", llm(tm))
cat("# least squares of the indicators of job = 1 and job = 2\n")
o1 <- lm((job == 1) ~ Xm - 1)
o2 <- lm((job == 2) ~ Xm - 1)
out("mols.b", c(coef(o1), coef(o2)))
out("mols.se", c(sqrt(diag(vcov(o1))), sqrt(diag(vcov(o2)))))
