# Reference values for PARTIALS and SIMULATE after the multinomial logit: BankWages (AER), job
# (0 custodial, 1 admin, 2 manage) on one, education and minority, fitted by nnet::multinom.
# For each outcome j: the average probability, the average derivative of P(j) in education and
# the average first difference of P(j) in minority (0 -> 1), each with its delta-method
# standard error from a numerical Jacobian (numDeriv) and the covariance of the analytic
# Hessian. Writes partials_mlogit_reference.txt ("key v1 v2 ...").
# Run: Rscript make_partials_mlogit_oracle.R   (from this folder)
suppressMessages({
  library(AER)
  library(nnet)
  library(numDeriv)
})
data("BankWages")
d <- BankWages
job <- as.integer(d$job) - 1
X <- cbind(1, d$education, as.numeric(d$minority == "yes"))
K <- ncol(X); L <- 2
fit <- multinom(factor(job) ~ X[, 2] + X[, 3], reltol = 1e-12, maxit = 1000, trace = FALSE)
b <- as.vector(t(coef(fit)))
probs <- function(b, X) {
  U <- cbind(0, X %*% t(matrix(b, nrow = L, byrow = TRUE)))
  E <- exp(U - apply(U, 1, max))
  E / rowSums(E)
}
P <- probs(b, X)
H <- matrix(0, L * K, L * K)
for (j in 1:L) for (l in 1:L) {
  wjl <- P[, j + 1] * ((j == l) - P[, l + 1])
  H[(j - 1) * K + 1:K, (l - 1) * K + 1:K] <- -crossprod(X * wjl, X)
}
V <- solve(-H)
B <- function(b) matrix(b, nrow = L, byrow = TRUE)
avg_prob <- function(b) colMeans(probs(b, X))
ape_educ <- function(b) {
  Pb <- probs(b, X)
  slope <- c(0, B(b)[, 2])  # outcome 0 has slope 0
  colMeans(Pb * (matrix(slope, nrow(X), 3, byrow = TRUE) - as.vector(Pb %*% slope)))
}
ape_minority <- function(b) {
  X1 <- X; X1[, 3] <- 1
  X0 <- X; X0[, 3] <- 0
  colMeans(probs(b, X1) - probs(b, X0))
}
out <- character(0)
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
for (f in list(list("avgprob", avg_prob), list("ape_educ", ape_educ),
               list("ape_minority", ape_minority))) {
  G <- jacobian(f[[2]], b)
  put(paste0("mlogit_", f[[1]]), f[[2]](b))
  put(paste0("mlogit_", f[[1]], "_se"), sqrt(diag(G %*% V %*% t(G))))
}
writeLines(c("# written by make_partials_mlogit_oracle.R", out), "partials_mlogit_reference.txt")
