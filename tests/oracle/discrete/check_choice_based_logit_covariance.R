# The covariance that tests/scripts/discrete_dialog_texts.expected lists (the batch runner lists
# the 6 x 6 Cov.[b^] of LOGIT;Lhs=MODE;Rhs=ONE,GCOST;Wts=INCOME;Choice;...;PrintVC): the
# multinomial logit of mode = altnum - 1 on TravelMode (travelmode_plain.csv) with the weights
# INCOME scaled to sum to n, fitted by Newton's method here, and the choice-based sampling
# covariance H^-1 (sum of w g g') H^-1 with H the weighted Hessian and g each row's score.
# Prints the estimates, the standard errors and the covariance by rows.
# Run: Rscript check_choice_based_logit_covariance.R (from this folder).
d <- read.csv("travelmode_plain.csv")
X <- cbind(1, d$gcost); y <- d$altnum - 1; n <- nrow(d)
w <- d$income * n / sum(d$income)
J <- 3; K <- 2
probs <- function(b) { U <- cbind(0, X %*% matrix(b, K, J)); exp(U) / rowSums(exp(U)) }
scores <- function(b) { P <- probs(b); do.call(cbind, lapply(1:J, function(j) X * ((y == j) - P[, j + 1]))) }
hessian <- function(b) {
  P <- probs(b); H <- matrix(0, K * J, K * J)
  for (i in 1:n) { p <- P[i, -1]; H <- H - w[i] * kronecker(diag(p) - p %o% p, X[i, ] %o% X[i, ]) }
  H
}
b <- rep(0, K * J)
for (it in 1:50) b <- b - solve(hessian(b), colSums(w * scores(b)))
Hi <- solve(-hessian(b))
V <- Hi %*% crossprod(sqrt(w) * scores(b)) %*% Hi
print(b)
print(sqrt(diag(V)))
print(format(V, digits = 6))
