# Reference values for the maximum entropy (GME) conditional logit of Rhs=gcost,wait;Rh2=one on
# travelmode.csv with M = 3 and 5 support points s = -c..c, c = 1/sqrt(N): b maximises the dual
# criterion sum_i sum_j (y_ij ln P_ij - ln sum_m exp(s_m V_ij)) (optim, BFGS, reltol 1e-14,
# analytic gradient, then Newton steps), and the information box: the criterion and the
# entropy at P, at the sample shares q (V_j = ln(q_j/q_car)) and with no model, the
# percentages predicted correctly. Run from this folder: Rscript make_gme_oracle.R (writes
# gme_reference.txt).
options(digits = 17)
tm <- read.csv("travelmode.csv")
idx <- function(a) seq(a, nrow(tm), by = 4)
X <- lapply(1:4, function(a) {
  r <- idx(a)
  cbind(tm$gcost[r], tm$wait[r], as.numeric(a == 1), as.numeric(a == 2), as.numeric(a == 3))
})
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
N <- nrow(Y); J <- 4
support <- function(M, c) {
  v <- numeric(M); v[M] <- c
  if (M %in% 4:5) v[M - 1] <- c / 2
  for (m in seq_len(M %/% 2)) v[m] <- -v[M + 1 - m]
  v
}
fit <- function(M) {
  s <- support(M, 1 / sqrt(N))
  util <- function(b) sapply(X, function(x) x %*% b)
  prob <- function(V) { p <- exp(V - apply(V, 1, max)); p / rowSums(p) }
  lnZ <- function(V) log(Reduce(`+`, lapply(s, function(sm) exp(sm * V))))
  crit <- function(b) { V <- util(b); sum(Y * log(prob(V))) - sum(lnZ(V)) }
  grad <- function(b) {
    V <- util(b); P <- prob(V)
    Z <- Reduce(`+`, lapply(s, function(sm) exp(sm * V)))
    A <- Reduce(`+`, lapply(s, function(sm) sm * exp(sm * V)))
    Reduce(`+`, lapply(1:J, function(a) colSums(X[[a]] * (Y[, a] - P[, a] - A[, a] / Z[, a]))))
  }
  hess <- function(b) {
    V <- util(b); P <- prob(V)
    Z <- Reduce(`+`, lapply(s, function(sm) exp(sm * V)))
    A <- Reduce(`+`, lapply(s, function(sm) sm * exp(sm * V)))
    B <- Reduce(`+`, lapply(s, function(sm) sm^2 * exp(sm * V)))
    xb <- Reduce(`+`, lapply(1:J, function(a) X[[a]] * P[, a]))
    Reduce(`+`, lapply(1:J, function(a) {
      d <- X[[a]] - xb
      crossprod(d * P[, a], d) + crossprod(X[[a]] * (B[, a] / Z[, a] - (A[, a] / Z[, a])^2), X[[a]])
    }))
  }
  o <- optim(rep(0, 5), function(b) -crit(b), function(b) -grad(b), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 2000))
  b <- o$par
  for (i in 1:5) b <- b + solve(hess(b), grad(b))
  V <- util(b); P <- prob(V)
  q <- colMeans(Y)
  Vq <- matrix(log(q / q[J]), N, J, byrow = TRUE)
  Pq <- matrix(q, N, J, byrow = TRUE)
  chosen <- apply(Y, 1, which.max)
  box <- c(crit(b), sum(Y * log(Pq)) - sum(lnZ(Vq)), -N * J * log(M * J),
           -sum(P * log(P)), -N * sum(q * log(q)), N * log(J),
           100 * mean(apply(P, 1, which.max) == chosen), 100 * mean(which.max(q) == chosen))
  list(b = b, box = box)
}
out <- file("gme_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
for (M in c(3, 5)) {
  r <- fit(M)
  put(paste0("m", M, ".b"), r$b)
  # criterion M, MC, M0; entropy M, MC, M0; percent correct M, MC.
  put(paste0("m", M, ".sums"), r$box)
}
close(out)
