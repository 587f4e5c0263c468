# Reference values for the jackknife instrumental-variable estimators on the 1995
# cross-section of CigarettesSW (cigarettes95.csv, written by make_iv_oracle.R), written out
# with one leave-one-out first stage per observation:
#   JIVE: x^_i = z_i' (Z(-i)'Z(-i))^-1 Z(-i)'X(-i); b = (X^'X)^-1 X^'y;
#         V = (X^'X)^-1 [sum e_i^2 x^_i x^_i'] (X^'X)^-1'.
#   IJIVE: the same on the data net of the exogenous regressors (one, lrincome: the
#         regressors that are also instruments), which keep their own values; its
#         coefficient of the endogenous lrprice and that block of V replace JIVE's.
# Run from this folder: Rscript make_jive_oracle.R  (writes jive_reference.txt)
options(digits = 17)
d <- read.csv("cigarettes95.csv", row.names = 1)
out <- file("jive_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, ";", date()), out)
full <- function(V) as.vector(t(V))
jive <- function(y, X, Z) {
  n <- nrow(X)
  Xh <- matrix(0, n, ncol(X))
  for (i in seq_len(n)) {
    Pi <- solve(crossprod(Z[-i, , drop = FALSE]), crossprod(Z[-i, , drop = FALSE], X[-i, , drop = FALSE]))
    Xh[i, ] <- Z[i, ] %*% Pi
  }
  A <- crossprod(Xh, X)
  b <- solve(A, crossprod(Xh, y))
  e <- as.vector(y - X %*% b)
  Ai <- solve(A)
  list(b = as.vector(b), V = Ai %*% crossprod(Xh * e) %*% t(Ai))
}
y <- d$lpacks
X <- cbind(1, d$lrprice, d$lrincome)
Z <- cbind(1, d$lrincome, d$tdiff, d$rtax)
j <- jive(y, X, Z)
put("jive.b", j$b)
put("jive.v", full(j$V))
W <- cbind(1, d$lrincome)
net <- function(v) as.vector(v - W %*% solve(crossprod(W), crossprod(W, v)))
ij <- jive(net(y), cbind(1, net(d$lrprice), d$lrincome),
           cbind(1, d$lrincome, net(d$tdiff), net(d$rtax)))
b <- j$b
V <- j$V
b[2] <- ij$b[2]
V[2, 2] <- ij$V[2, 2]
put("ijive.b", b)
put("ijive.v", full(V))
close(out)
