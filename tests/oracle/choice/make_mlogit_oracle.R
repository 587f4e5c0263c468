# Reference values of the multinomial logit (LOGIT with three or more outcomes), from R.
# Run: Rscript make_mlogit_oracle.R > mlogit_reference.txt
# BankWages (AER): job coded 0 custodial, 1 admin, 2 manage on one, education, minority (0/1).
# b and logL from nnet::multinom (reltol 1e-12); the standard errors are the inverse of the
# analytic multinomial Hessian formed here at those estimates. The partial effects at the
# means have delta-method variances from a numerical Jacobian (numDeriv), not from the
# closed form the engine uses. MASS housing: the three shares of Sat over the 24 cells of
# Infl x Type x Cont, with the cell totals as weights, against multinom on the counts.
suppressMessages({
  library(AER)
  library(nnet)
  library(MASS)
  library(numDeriv)
})
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
data("BankWages")
d <- BankWages
job <- as.integer(d$job) - 1
educ <- d$education
minority <- as.numeric(d$minority == "yes")
X <- cbind(1, educ, minority)
N <- nrow(X)
K <- ncol(X)
J <- 3
L <- J - 1
fit <- multinom(factor(job) ~ educ + minority, reltol = 1e-12, maxit = 1000, trace = FALSE)
B <- coef(fit)  # L x K, rows outcomes 1..L
b <- as.vector(t(B))  # blocks of K
probs <- function(b, X) {
  U <- cbind(0, X %*% t(matrix(b, nrow = L, byrow = TRUE)))
  E <- exp(U - apply(U, 1, max))
  E / rowSums(E)
}
P <- probs(b, X)
Y <- outer(job, 0:(J - 1), "==") * 1
logl <- sum(log(P[cbind(1:N, job + 1)]))
# The analytic Hessian of the log likelihood: block (j, l) = -sum P_j (d_jl - P_l) x x'.
H <- matrix(0, L * K, L * K)
for (j in 1:L) for (l in 1:L) {
  wjl <- P[, j + 1] * ((j == l) - P[, l + 1])
  H[(j - 1) * K + 1:K, (l - 1) * K + 1:K] <- -crossprod(X * wjl, X)
}
V <- solve(-H)
nj <- colSums(Y)
cat("# BankWages: job (0 custodial, 1 admin, 2 manage) on one, education, minority\n")
out("bank.job", job)
out("bank.educ", educ)
out("bank.minority", minority)
out("bank.b", b)
out("bank.se", sqrt(diag(V)))
out("bank.varb", t(V))
out("bank.logl", logl)
out("bank.logl.multinom", logLik(fit)[1])
out("bank.logl0", sum(nj * log(nj)) - N * log(N))
out("bank.grad", as.vector(crossprod(X, Y[, -1] - P[, -1])))
out("bank.prob", t(predict(fit, type = "probs")))
# The fit statistics at the estimates: the entropy of the fitted probabilities and the share
# of observations whose most probable outcome is the observed one (percent).
out("bank.entropy", -sum(P * log(P)))
out("bank.correct", 100 * mean(max.col(P, ties.method = "first") - 1 == job))
# ;Robust: V (sum s s') V with the scores s = (Y_j - P_j) x of blocks j = 1, 2.
S <- cbind(X * (Y[, 2] - P[, 2]), X * (Y[, 3] - P[, 3]))
out("bank.robust", t(V %*% crossprod(S) %*% V))
# ;Summary: actual (rows) against predicted (columns, the largest probability).
pred <- max.col(P, ties.method = "first") - 1
out("bank.freq", t(table(factor(job, 0:2), factor(pred, 0:2))))
# Partial effects at the means: delta_j = P_j (b_j - bbar), all outcomes, outcome 0 first.
xbar <- colMeans(X)
effects <- function(b) {
  p <- as.vector(probs(b, matrix(xbar, 1)))
  Bf <- rbind(0, matrix(b, nrow = L, byrow = TRUE))
  bbar <- colSums(Bf * p)
  as.vector(t(p * sweep(Bf, 2, bbar)))
}
pm <- as.vector(probs(b, matrix(xbar, 1)))
me <- effects(b)
G <- jacobian(effects, b)
out("bank.pmean", pm)
out("bank.me", me)
out("bank.mese", sqrt(diag(G %*% V %*% t(G))))
el <- me * rep(xbar, J) / rep(pm, each = K)
out("bank.elast", el)
# Averages over individuals of the effects and of the elasticities.
ame <- matrix(0, J, K)
ael <- matrix(0, J, K)
for (i in 1:N) {
  p <- P[i, ]
  Bf <- rbind(0, matrix(b, nrow = L, byrow = TRUE))
  bbar <- colSums(Bf * p)
  dlt <- p * sweep(Bf, 2, bbar)
  ame <- ame + dlt / N
  ael <- ael + sweep(dlt, 2, X[i, ], "*") / p / N
}
out("bank.ame", t(ame))
out("bank.ael", t(ael))
cat("# housing (MASS): shares of Sat (Low, Medium, High) per cell, cell totals as weights\n")
w <- xtabs(Freq ~ interaction(Infl, Type, Cont) + Sat, data = housing)
cells <- unique(housing[, c("Infl", "Type", "Cont")])
cells <- cells[order(cells$Cont, cells$Type, cells$Infl), ]
counts <- matrix(0, nrow(cells), 3)
for (r in seq_len(nrow(cells))) {
  s <- housing$Infl == cells$Infl[r] & housing$Type == cells$Type[r] & housing$Cont == cells$Cont[r]
  counts[r, ] <- housing$Freq[s][order(housing$Sat[s])]
}
total <- rowSums(counts)
Xh <- model.matrix(~ Infl + Type + Cont, data = cells)
hf <- multinom(counts ~ Xh - 1, reltol = 1e-12, maxit = 1000, trace = FALSE)
out("house.share", t(counts / total))
out("house.total", total)
out("house.x", t(Xh[, -1]))
out("house.b", as.vector(t(coef(hf))))
