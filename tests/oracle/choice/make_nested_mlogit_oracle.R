# Reference values of LOGIT;Tree=..., the nested multinomial logit on individual data, whose
# outcomes carry their own coefficients (outcome 0 the base, u_0 = 0) and each branch b an
# inclusive value parameter tau_b: P(j) = P(j|b) P(b), P(j|b) = exp(u_j - IV_b), IV_b =
# log sum_{m in b} exp(u_m), P(b) = exp(tau_b IV_b) / sum_c exp(tau_c IV_c). The log likelihood
# is written out here with its analytic gradient, maximised with optim (BFGS, reltol 1e-14)
# and polished by Newton steps on stats::optimHess (central differences of the analytic
# gradient); standard errors from the inverse of that Hessian. Base R only.
# Data: 500 generated travellers written to nested_mlogit.csv in both layouts: rows 1..500
# hold each one's outcome (0..3) and the characteristics x1, x2; all 2000 rows hold the choice
# sets, four rows per traveller (choice, and the alternative dummies and their products with
# x1 and x2, a1, p11, p21, a2, p12, p22, a3, p13, p23, that reproduce the outcome-specific
# coefficients in a choice-set model). Tree (0,1),(2,3); Rhs=one,x1,x2.
# Run from this folder: Rscript make_nested_mlogit_oracle.R > nested_mlogit_reference.txt
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_nested_mlogit_oracle.R with", R.version.string,
    "(stats::optim, stats::optimHess), data nested_mlogit.csv\n")
lse <- function(m) { mx <- apply(m, 1, max); mx + log(rowSums(exp(m - mx))) }
branch <- c(1, 1, 2, 2)
parts <- function(p, X) {
  B <- matrix(p[1:9], 3)  # column j: the coefficients of outcome j (one, x1, x2)
  tau <- p[10:11]
  u <- cbind(0, X %*% B)
  iv <- cbind(lse(u[, 1:2]), lse(u[, 3:4]))
  Tb <- sweep(iv, 2, tau, "*")
  list(u = u, iv = iv, tau = tau, Tb = Tb, l0 = lse(Tb))
}

set.seed(20171)
n <- 500
x1 <- round(rnorm(n), 3)
x2 <- round(runif(n, -1, 2), 3)
X <- cbind(1, x1, x2)
truth <- c(0.4, 0.9, -0.5, -0.2, 0.6, 0.7, 0.3, -0.7, 0.5, 0.6, 0.8)
q <- parts(truth, X)
P <- exp(q$u - q$iv[, branch] + q$Tb[, branch] - q$l0)
y <- apply(P, 1, function(pr) sample(0:3, 1, prob = pr))
Y <- outer(y, 0:3, "==") * 1

rows <- rep(seq_len(n), each = 4)
alt <- rep(0:3, n)
cs <- data.frame(choice = as.vector(t(Y)))
for (j in 1:3) {
  a <- as.numeric(alt == j)
  cs[[paste0("a", j)]] <- a
  cs[[paste0("p1", j)]] <- a * x1[rows]
  cs[[paste0("p2", j)]] <- a * x2[rows]
}
cs$y <- c(y, rep(0, 3 * n))
cs$x1 <- c(x1, rep(0, 3 * n))
cs$x2 <- c(x2, rep(0, 3 * n))
write.csv(cs, "nested_mlogit.csv")

loglik <- function(p) {
  q <- parts(p, X)
  sum(Y * (q$u - q$iv[, branch] + q$Tb[, branch] - q$l0))
}
# d l / d u_k = y_k + P(k|c) ((tau_c - 1) [c chosen] - tau_c P(c)), k in branch c;
# d l / d tau_c = ([c chosen] - P(c)) IV_c.
gradient <- function(p) {
  q <- parts(p, X)
  Pb <- exp(q$Tb - q$l0)
  Yb <- cbind(rowSums(Y[, 1:2]), rowSums(Y[, 3:4]))
  Pc <- exp(q$u - q$iv[, branch])
  du <- Y + Pc * (sweep(Yb, 2, q$tau - 1, "*") - sweep(Pb, 2, q$tau, "*"))[, branch]
  c(colSums(du[, 2] * X), colSums(du[, 3] * X), colSums(du[, 4] * X),
    colSums((Yb - Pb) * q$iv))
}
f <- function(p) -loglik(p)
g <- function(p) -gradient(p)
start <- c(rep(0, 9), 1, 1)
o <- optim(start, f, g, method = "BFGS", control = list(reltol = 1e-14, maxit = 5000))
p <- o$par
for (i in 1:5) p <- p - solve(optimHess(p, f, g), g(p))
V <- solve(optimHess(p, f, g))
out("tree.b", p)
out("tree.se", sqrt(diag(V)))
out("tree.logl", -f(p))
out("tree.grad", g(p))
out("tree.counts", tabulate(y + 1, 4))
