# Reference values for the clustered standard errors of the choice models on travelmode.csv:
# the conditional logit of Rhs=gcost,wait;Rh2=one and the nested logit of the tree
# fly(air),ground(train,bus,car) (the first random-utility form, as in make_nested_oracle.R),
# with V = H^-1 M H^-1, M = sum over strata of G/(G-1) sum_g (c_g - cbar)(c_g - cbar)', c_g the
# sum of the scores of the situations of cluster g in the stratum. Designs: clusters by
# individual, clusters of 3 consecutive situations, each without and with two strata (the
# first and the last 105 individuals); and the conditional logit without its last situation.
# The conditional logit's scores and Hessian are analytic; the nested logit's come from
# numDeriv at optim's maximum. Run from this folder: Rscript make_cluster_oracle.R (writes
# cluster_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
tm <- read.csv("travelmode.csv")
idx <- function(a) seq(a, nrow(tm), by = 4)
X <- lapply(1:4, function(a) {
  r <- idx(a)
  cbind(tm$gcost[r], tm$wait[r], as.numeric(a == 1), as.numeric(a == 2), as.numeric(a == 3))
})
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
n <- nrow(Y)
mnl <- function(keep) {
  Xk <- lapply(X, function(x) x[keep, , drop = FALSE]); Yk <- Y[keep, ]
  prob <- function(b) {
    u <- sapply(Xk, function(x) x %*% b); p <- exp(u - apply(u, 1, max)); p / rowSums(p)
  }
  f <- function(b) -sum(log(rowSums(Yk * prob(b))))
  scores <- function(b) {
    p <- prob(b); Reduce(`+`, lapply(1:4, function(a) Xk[[a]] * (Yk[, a] - p[, a])))
  }
  hs <- function(b) {
    p <- prob(b); xb <- Reduce(`+`, lapply(1:4, function(a) Xk[[a]] * p[, a]))
    Reduce(`+`, lapply(1:4, function(a) { d <- Xk[[a]] - xb; crossprod(d * p[, a], d) }))
  }
  o <- optim(rep(0, 5), f, function(b) -colSums(scores(b)), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 1000))
  b <- o$par
  for (i in 1:5) b <- b + solve(hs(b), colSums(scores(b)))
  list(b = b, Hinv = solve(hs(b)), S = scores(b))
}
middle <- function(S, cluster, stratum) {
  M <- 0
  for (h in unique(stratum)) {
    in_h <- stratum == h
    C <- rowsum(S[in_h, , drop = FALSE], cluster[in_h], reorder = FALSE)
    G <- nrow(C)
    D <- sweep(C, 2, colMeans(C))
    M <- M + G / (G - 1) * crossprod(D)
  }
  M
}
sandwich <- function(fit, cluster, stratum) fit$Hinv %*% middle(fit$S, cluster, stratum) %*% fit$Hinv
id <- tm$id[idx(1)]
three <- (seq_len(n) - 1) %/% 3
half <- as.numeric(id > 105)
one <- rep(0, n)
out <- file("cluster_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "numDeriv",
                 packageDescription("numDeriv")$Version), out)
full <- mnl(rep(TRUE, n))
put("mnl.b", full$b)
put("mnl.id", sandwich(full, id, one))
put("mnl.id_half", sandwich(full, id, half))
put("mnl.three", sandwich(full, three, one))
put("mnl.three_half", sandwich(full, three, half))
# Without the last situation (the same design on the others).
short <- mnl(seq_len(n) < n)
put("mnl.short.b", short$b)
put("mnl.short.id", sandwich(short, id[-n], one[-n]))

# The nested logit (RU1): P(j) = P(j|b) P(b), IV_b = log sum exp(V_j) within b,
# P(b) = exp(tau_b IV_b) / sum exp(tau_c IV_c).
lse <- function(m) { mx <- apply(m, 1, max); mx + log(rowSums(exp(m - mx))) }
nested_rows <- function(theta) {
  b <- theta[1:5]; tau <- theta[6:7]
  u <- sapply(1:4, function(a) X[[a]] %*% b)
  iv <- cbind(u[, 1], lse(u[, 2:4, drop = FALSE]))
  Tb <- sweep(iv, 2, tau, "*")
  iv0 <- lse(Tb)
  branch <- c(1, 2, 2, 2)
  lp <- sapply(1:4, function(a) u[, a] - iv[, branch[a]] + Tb[, branch[a]] - iv0)
  rowSums(Y * lp)
}
fn <- function(p) -sum(nested_rows(p))
o <- optim(c(full$b, 1, 1), fn, gr = function(p) grad(fn, p), method = "BFGS",
           control = list(reltol = 1e-14, maxit = 5000))
p <- o$par
for (i in 1:4) p <- p - solve(hessian(fn, p), grad(fn, p))
Hn <- solve(hessian(fn, p))
Sn <- jacobian(nested_rows, p)
nested <- list(b = p, Hinv = Hn, S = Sn)
put("nested.b", p)
put("nested.id", sandwich(nested, id, one))
put("nested.three_half", sandwich(nested, three, half))
close(out)
