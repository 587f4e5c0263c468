# Reference values of PARTIALS after the bivariate ordered probit (stored type 7) and the
# recursive semi-ordered probit (type 77) of make_bivariate_ordered_oracle.R, at R's estimates
# there (biv.b, rec.b of bivariate_ordered_reference.txt; data soup_ordered.csv). The functions
# are the cell probabilities from pbivnorm; averages over the 1,847 rows; derivatives of a
# continuous variable by central differences (it moves both equations' indices); a 0/1 variable
# by first differences; standard errors by the delta method with the gradient of the average
# (numDeriv) and the inverse of the outer products of the rows' scores.
# Run: Rscript make_bivariate_ordered_partials_oracle.R > bivariate_ordered_partials_reference.txt
suppressMessages({ library(pbivnorm); library(numDeriv) })
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_bivariate_ordered_partials_oracle.R with",
    R.version.string, "\n")
d <- read.csv("soup_ordered.csv")
ref <- readLines("bivariate_ordered_reference.txt")
val <- function(key) as.numeric(strsplit(trimws(sub(paste0("^", key), "",
                                    grep(paste0("^", key, " "), ref, value = TRUE))), " +")[[1]])
F2 <- function(x, y, r) pbivnorm(x, y, rep(r, length(x)))
# Cell (j1, j2) of each row; J1, J2 the largest values.
cellP <- function(p, j1, j2, X1, X2, J1, J2) {
  K1 <- ncol(X1); K2 <- ncol(X2)
  mu1 <- p[K1 + K2 + seq_len(J1 - 1)]; mu2 <- p[K1 + K2 + J1 - 1 + seq_len(J2 - 1)]
  r <- p[length(p)]
  T1 <- c(-100, 0, mu1, 100); T2 <- c(-100, 0, mu2, 100)
  a1 <- drop(X1 %*% p[1:K1]); a2 <- drop(X2 %*% p[K1 + 1:K2])
  u1 <- T1[j1 + 2] - a1; l1 <- T1[j1 + 1] - a1; u2 <- T2[j2 + 2] - a2; l2 <- T2[j2 + 1] - a2
  F2(u1, u2, r) - F2(u1, l2, r) - F2(l1, u2, r) + F2(l1, l2, r)
}
margin2 <- function(p, j2, X1, X2, J1, J2) {
  K1 <- ncol(X1); K2 <- ncol(X2)
  mu2 <- p[K1 + K2 + J1 - 1 + seq_len(J2 - 1)]
  T2 <- c(-Inf, 0, mu2, Inf); a2 <- drop(X2 %*% p[K1 + 1:K2])
  pnorm(T2[j2 + 2] - a2) - pnorm(T2[j2 + 1] - a2)
}
loglik_rows <- function(p, X1, X2, y1, y2, J1, J2) {
  P <- numeric(length(y1))
  for (j1 in 0:J1) for (j2 in 0:J2) {
    here <- y1 == j1 & y2 == j2
    if (any(here)) P[here] <- cellP(p, j1, j2, X1[here, , drop = FALSE], X2[here, , drop = FALSE],
                                    J1, J2)
  }
  log(pmax(P, 1e-20))
}
opg <- function(p, X1, X2, y1, y2, J1, J2)
  solve(crossprod(jacobian(function(q) loglik_rows(q, X1, X2, y1, y2, J1, J2), p)))
delta <- function(f, p, V) { g <- grad(f, p); sqrt(drop(t(g) %*% V %*% g)) }

# ---- type 7: the bivariate fit ----
X <- cbind(1, d$female, d$agegroup)
bb <- val("biv.b")
Vb <- opg(bb, X, X, d$sureness, d$soupfreq, 5, 2)
h <- 1e-5
with_age <- function(dx) { Z <- X; Z[, 3] <- Z[, 3] + dx; Z }
with_female <- function(v) { Z <- X; Z[, 2] <- v; Z }
joint_age <- function(p) mean((cellP(p, 5, 0, with_age(h), with_age(h), 5, 2) -
                                cellP(p, 5, 0, with_age(-h), with_age(-h), 5, 2)) / (2 * h))
joint_female <- function(p) mean(cellP(p, 5, 0, with_female(1), with_female(1), 5, 2) -
                                 cellP(p, 5, 0, with_female(0), with_female(0), 5, 2))
joint_fn <- function(p) mean(cellP(p, 5, 0, X, X, 5, 2))
cond_fn <- function(p) mean(cellP(p, 3, 1, X, X, 5, 2) / margin2(p, 1, X, X, 5, 2))
for (f in c("joint_fn", "joint_age", "joint_female", "cond_fn")) {
  fn <- get(f)
  out(paste0("t7.", f), c(fn(bb), delta(fn, bb, Vb)))
}

# ---- type 77: the recursive fit, soupany the treatment in the first equation ----
Xr <- cbind(1, d$female, d$agegroup, d$soupany)
rb <- val("rec.b")
Vr <- opg(rb, Xr, X, d$sureness, d$soupany, 5, 1)
# P(y1 = 5 | x, soupany = t): the margin of the first equation.
p5 <- function(p, t) {
  Z <- Xr; Z[, 4] <- t
  mu1 <- p[7 + 1:4]; T1 <- c(-Inf, 0, mu1, Inf)
  a1 <- drop(Z %*% p[1:4])
  pnorm(T1[7] - a1) - pnorm(T1[6] - a1)
}
ate <- function(p) mean(p5(p, 1) - p5(p, 0))
atet <- function(p) { w <- d$soupany; sum(w * (p5(p, 1) - p5(p, 0))) / sum(w) }
out("t77.ate", c(ate(rb), delta(ate, rb, Vr)))
out("t77.atet", c(atet(rb), delta(atet, rb, Vr)))
