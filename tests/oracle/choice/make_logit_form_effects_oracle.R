# Reference values of ;Marginal effects after SEMIPARAMETRIC and SEQL.
# Run: Rscript make_logit_form_effects_oracle.R > logit_form_effects_reference.txt
# Reads swiss1000.csv and housing_expanded.csv (written by make_semiparametric_oracle.R and
# make_sequential_logit_oracle.R).
# SEMIPARAMETRIC (logistic kernel K, bandwidth h = N^(-1/6)): the effects are s b, s the slope
# of the kernel regression m(v) = sum_j y_j K((v - v_j)/h) / sum_j K((v - v_j)/h) at the mean
# index v = xbar'b; their standard errors s times those of b, the inverse of the sum of the
# observations' outer products of the scores (the last coefficient fixed at 1).
# SEQL: P_j = prod_{h<=j} Lambda(b_h'x) (1 - Lambda(b_{j+1}'x)); the effects dP_j/dx at the
# means by numDeriv, their standard errors by the delta method (numDeriv's Jacobian in b) with
# the covariance of glm per stage (the exact Hessian of the sequential likelihood is block
# diagonal by stage); then the effects averaged over the observations.
suppressMessages({ library(numDeriv); library(VGAM) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_logit_form_effects_oracle.R with", R.version.string, "\n")
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))

d <- read.csv(file.path(here, "swiss1000.csv"))
y <- d$PART
X <- cbind(d$AGE, d$KIDS, d$EDUC)
N <- nrow(X); h <- N^(-1/6)
lli <- function(b2) {
  v <- drop(X %*% c(b2, 1))
  K <- plogis(outer(v, v, "-") / h)
  P <- drop(K %*% y) / rowSums(K)
  y * log(P) + (1 - y) * log(1 - P)
}
f <- function(b) -sum(lli(b))
b <- optim(c(1, -0.5), f, method = "BFGS", control = list(reltol = 1e-15, maxit = 1000))$par
for (it in 1:6) b <- b - solve(hessian(f, b), grad(f, b))
G <- jacobian(lli, b)
V <- solve(crossprod(G))
bb <- c(b, 1)
vbar <- sum(colMeans(X) * bb)
v <- drop(X %*% bb)
Kv <- plogis((vbar - v) / h); dK <- dlogis((vbar - v) / h)
m <- sum(y * Kv) / sum(Kv)
s <- (sum(y * dK) / h - m * sum(dK) / h) / sum(Kv)
out("semi.scale", s)
out("semi.effects", s * bb)
out("semi.effects.se", abs(s) * sqrt(c(diag(V), 0)))

hd <- read.csv(file.path(here, "housing_expanded.csv"))
fit <- vglm(ordered(SAT) ~ INFLM + INFLH + APART + ATRIUM + TERRACE + CONT,
            cratio(parallel = FALSE), data = hd, control = vglm.control(epsilon = 1e-14))
K <- 7
ord <- c(sapply(1:2, function(h) c(h, 2 + (0:5) * 2 + h)))
bs <- coef(fit)[ord]
s1 <- glm(I(SAT >= 1) ~ INFLM + INFLH + APART + ATRIUM + TERRACE + CONT, binomial, data = hd,
          control = glm.control(epsilon = 1e-14))
s2 <- glm(I(SAT >= 2) ~ INFLM + INFLH + APART + ATRIUM + TERRACE + CONT, binomial,
          data = hd[hd$SAT >= 1, ], control = glm.control(epsilon = 1e-14))
Vs <- matrix(0, 14, 14); Vs[1:7, 1:7] <- vcov(s1); Vs[8:14, 8:14] <- vcov(s2)
probs <- function(x, b) {
  l1 <- plogis(sum(x * b[1:7])); l2 <- plogis(sum(x * b[8:14]))
  c(1 - l1, l1 * (1 - l2), l1 * l2)
}
Xh <- cbind(1, as.matrix(hd[, c("INFLM", "INFLH", "APART", "ATRIUM", "TERRACE", "CONT")]))
xbar <- colMeans(Xh)
# Effects of outcome j on the rows j*K + k (outcome 0 first), as the table lists them.
eff <- function(b, x) {
  J <- jacobian(function(z) probs(z, b), x)  # 3 x K
  as.vector(t(J))
}
e <- eff(bs, xbar)
Jb <- jacobian(function(b) eff(b, xbar), bs)
out("seq.probs", probs(xbar, bs))
out("seq.effects", e)
out("seq.effects.se", sqrt(diag(Jb %*% Vs %*% t(Jb))))
ame <- rowMeans(sapply(seq_len(nrow(Xh)), function(i) {
  x <- Xh[i, ]; l1 <- plogis(sum(x * bs[1:7])); l2 <- plogis(sum(x * bs[8:14]))
  d1 <- l1 * (1 - l1) * bs[1:7]; d2 <- l2 * (1 - l2) * bs[8:14]
  c(-d1, d1 * (1 - l2) - l1 * d2, d1 * l2 + l1 * d2)
}))
out("seq.ame", ame)
