# Reference values of MPROBIT;Marginal effects: the partial effects of
# E[y_m | the other outcomes = 1, x] = Prob[all = 1] / Prob[others = 1] at the means of the
# regressors, for the three-equation model of make_mprobit_oracle.R (health, limit, insurance
# on one, age, female, married; mprobit_health.csv) at R's estimates (m3.b of
# mprobit_reference.txt). The probabilities come from mvtnorm's pmvnorm (Miwa's algorithm),
# their derivatives in the indices from numDeriv. The delta-method standard errors use the
# inverse of the outer products of the rows' scores at those estimates (the covariance
# MPROBIT reports), the scores by numDeriv of ln P of each row.
# Run: Rscript make_mprobit_effects_oracle.R > mprobit_effects_reference.txt
suppressMessages({ library(mvtnorm); library(numDeriv) })
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_mprobit_effects_oracle.R with", R.version.string, "\n")
d <- read.csv("mprobit_health.csv")
X <- cbind(1, d$age, d$female, d$married)
K <- ncol(X)
Y <- cbind(d$health, d$limit, d$insuranc)
ref <- readLines("mprobit_reference.txt")
b <- as.numeric(strsplit(trimws(sub("^m3.b", "", grep("^m3.b ", ref, value = TRUE))), " +")[[1]])
corr3 <- function(r) {
  R <- diag(3); R[2, 1] <- R[1, 2] <- r[1]; R[3, 1] <- R[1, 3] <- r[2]
  R[3, 2] <- R[2, 3] <- r[3]; R
}
orth <- function(a, R) pmvnorm(upper = a, corr = R, algorithm = Miwa(steps = 128))[1]
cmean <- function(p, m, xbar) {
  a <- c(sum(p[1:K] * xbar), sum(p[K + 1:K] * xbar), sum(p[2 * K + 1:K] * xbar))
  R <- corr3(p[3 * K + 1:3])
  others <- setdiff(1:3, m)
  orth(a, R) / orth(a[others], R[others, others])
}
xbar <- colMeans(X)
out("b", b)
out("xbar", xbar)
# The effects: derivatives of E in the means of each variable (the same regressors in every
# equation, so the derivative in x_u moves every equation's index).
effects <- function(p, m) grad(function(x) cmean(p, m, c(1, x)), xbar[-1])
E <- sapply(1:3, function(m) cmean(b, m, xbar))
out("E", E)
PE <- lapply(1:3, function(m) effects(b, m))
for (m in 1:3) out(paste0("pe", m), PE[[m]])
# The outer products of the rows' scores at b.
rowlp <- function(p, i) {
  a <- c(sum(p[1:K] * X[i, ]), sum(p[K + 1:K] * X[i, ]), sum(p[2 * K + 1:K] * X[i, ]))
  q <- 2 * Y[i, ] - 1
  R <- corr3(p[3 * K + 1:3]) * outer(q, q)
  log(orth(q * a, R))
}
G <- t(sapply(seq_len(nrow(X)), function(i) grad(function(p) rowlp(p, i), b)))
V <- solve(crossprod(G))
for (m in 1:3) {
  J <- jacobian(function(p) effects(p, m), b)
  out(paste0("se", m), sqrt(diag(J %*% V %*% t(J))))
}
