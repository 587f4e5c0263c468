# Reference values for the MATRIX function tests (tests/engine/matrixcalc/matrix_functions_test.cpp,
# tests/numerics/quadrature_test.cpp).
# Run from this folder: Rscript make_matrix_functions_oracle.R
# Needs the R packages MASS, mvtnorm, plm, statmod and Rmpfr.
# Writes mvn_rows.csv (ten observations of three variables) and
# matrix_functions_reference.txt ("key v1 v2 ..." lines; matrices by rows, 17 significant
# digits; complex values as real part then imaginary part).
# mtcars is read from the committed fixture ../numerics/mtcars.csv (its md5sum is written to
# the reference header); Grunfeld comes with plm.
options(digits = 17)
suppressPackageStartupMessages({
  library(MASS)
  library(mvtnorm)
  library(plm)
  library(statmod)
  library(Rmpfr)
})
out <- file("matrix_functions_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
byrows <- function(m) as.vector(t(m))
writeLines(paste("# R", R.version$major, R.version$minor, "MASS", packageVersion("MASS"),
                 "mvtnorm", packageVersion("mvtnorm"), "plm", packageVersion("plm"),
                 "statmod", packageVersion("statmod"), "Rmpfr", packageVersion("Rmpfr"),
                 ";", date()), out)
writeLines(paste("# mtcars.csv md5", tools::md5sum("../numerics/mtcars.csv")), out)

# The operands. S4 symmetric positive definite; SG symmetric of rank 2; N4 not symmetric
# (two real eigenvalues and a complex pair); X10 ten rows of three columns; Y = X10[1:4, ].
S4 <- matrix(c(4, 1, 0.5, 0.2, 1, 3, 0.3, 0.1, 0.5, 0.3, 2, 0.4, 0.2, 0.1, 0.4, 1.5), 4, 4,
             byrow = TRUE)
SG <- matrix(c(1, 2, 3, 2, 5, 5, 3, 5, 10), 3, 3, byrow = TRUE)
stopifnot(qr(SG)$rank == 2)
N4 <- matrix(c(1, 2, 0, 1, -2, 1, 1, 0, 0, 0.5, 3, 1, 1, 0, -1, 0.5), 4, 4, byrow = TRUE)
X10 <- matrix(c(1.2, 0.5, 3.1, 2.4, -1.1, 0.7, 0.3, 2.2, -0.4, 1.8, 0.9, 1.5,
                -0.6, 1.4, 2.8, 3.3, -0.2, 0.1, 0.8, 1.6, -1.3, 2.1, 0.4, 0.6,
                -1.7, 2.9, 1.1, 1.0, -0.8, 2.5), 10, 3, byrow = TRUE)
Z10 <- matrix(c(0.3, 1.1, -0.5, 0.2, 1.4, 0.9, 2.2, -0.3, 0.7, 0.8, -1.2, 1.6,
                0.1, 0.4, 1.9, -0.7, 0.6, 1.3, -0.9, 2.0), 10, 2, byrow = TRUE)
Y <- X10[1:4, ]
B32 <- matrix(c(1, 2, -1, 0.5, 0.3, 1), 3, 2, byrow = TRUE)
C22 <- matrix(c(2, 1, 0, 3), 2, 2, byrow = TRUE)
A32 <- matrix(c(1, 2, 3, 4, 5, 6), 3, 2, byrow = TRUE)
B43 <- matrix(c(1, 0, 2, 0, 1, 1, 3, 1, 0, 1, 2, 1), 4, 3, byrow = TRUE)
A22 <- matrix(c(1, 2, 3, 4), 2, 2, byrow = TRUE)
for (nm in c("S4", "SG", "N4", "X10", "Z10", "B32", "C22", "A32", "B43", "A22"))
  put(paste0("in.", nm), byrows(get(nm)))

es <- eigen(S4, symmetric = TRUE)
put("S4.solve", byrows(solve(S4)))
put("S4.chol", byrows(t(chol(S4))))
put("S4.sqrt", byrows(es$vectors %*% diag(sqrt(es$values)) %*% t(es$vectors)))
put("S4.isqr", byrows(es$vectors %*% diag(1 / sqrt(es$values)) %*% t(es$vectors)))
put("S4.values", es$values)
put("S4.vectors", byrows(es$vectors))
put("S4.det", det(S4))
put("S4.logdet", determinant(S4)$modulus)
put("S4.trace", sum(diag(S4)))
put("S4.cor", byrows(cov2cor(S4)))
put("S4.sd", sqrt(diag(S4)))
put("S4.vech", unlist(lapply(1:4, function(i) S4[i, 1:i])))
put("N4.solve", byrows(solve(N4)))
put("N4.det", det(N4))
put("N4.logdet", determinant(N4)$modulus)
ev <- eigen(N4)$values
put("N4.eigen", as.vector(rbind(Re(ev), Im(ev))))
put("SG.ginv", byrows(ginv(SG)))
put("SG.det", det(SG))
put("SG.logd", sum(log(svd(SG)$d[1:2])))
put("SG.kron.A22", byrows(kronecker(SG, A22)))
put("X10.norm", norm(X10, "F"))
put("X10.crossprod", byrows(crossprod(X10)))
put("X10.tcrossprod", byrows(tcrossprod(X10)))
put("X10.proj", byrows(X10 %*% solve(crossprod(X10)) %*% t(X10)))
ex <- eigen(crossprod(X10), symmetric = TRUE)
put("X10.orth", byrows(X10 %*% ex$vectors %*% diag(1 / sqrt(ex$values)) %*% t(ex$vectors)))
n <- nrow(X10)
put("X10.cov.n", byrows(cov(X10) * (n - 1) / n))
put("X10.cor", byrows(cor(X10)))
put("X10.Z10.cov.n", byrows(cov(X10, Z10) * (n - 1) / n))
put("X10.Z10.cor", byrows(cor(X10, Z10)))
put("X10.stkc", as.vector(X10))
put("X10.mprd", byrows(X10 %*% B32 %*% C22))
put("X10.dirp", byrows(X10 * X10))
put("Y.S4.qfrm", byrows(t(Y) %*% S4 %*% Y))
put("Y.S4.qfri", byrows(t(Y) %*% solve(S4) %*% Y))
put("Y.S4.qfii", byrows(solve(t(Y) %*% solve(S4) %*% Y)))
put("Y.S4.qfim", byrows(solve(t(Y) %*% S4 %*% Y)))
put("Y.S4.mipr", byrows(solve(S4, Y)))
put("Y.mpri", byrows(solve(t(Y) %*% Y)))
put("Y.S4.qrow", sapply(1:3, function(j) t(Y[, j]) %*% S4 %*% Y[, j]))
put("A32.B43.mttp", byrows(t(A32) %*% t(B43)))
# Roots of 1 - c1 x - c2 x^2 and 1 - c1 x - c2 x^2 - c3 x^3.
r2 <- polyroot(c(1, -0.5, -0.3))
put("root2", as.vector(rbind(Re(r2), Im(r2))))
r3 <- polyroot(c(1, -0.4, 0.3, -0.2))
put("root3", as.vector(rbind(Re(r3), Im(r3))))

# Multivariate normal probabilities and densities of ten rows under S3.
S3 <- matrix(c(1, 0.5, 0.2, 0.5, 2, 0.3, 0.2, 0.3, 1.5), 3, 3, byrow = TRUE)
W <- matrix(c(0.5, 1.0, -0.2, -0.3, 0.4, 0.8, 1.2, -0.5, 0.1, 0.0, 0.0, 0.0,
              -1.0, 1.5, 0.6, 0.7, 0.2, -0.9, 2.0, 1.8, 1.1, -0.4, -0.6, 0.3,
              0.9, 2.2, -1.3, 1.6, -0.1, 0.5), 10, 3, byrow = TRUE)
colnames(W) <- c("x1", "x2", "x3")
write.csv(W, "mvn_rows.csv", row.names = TRUE)
put("in.S3", byrows(S3))
set.seed(41)
put("mvnp", sapply(1:10, function(t)
  pmvnorm(upper = W[t, ], sigma = S3, algorithm = GenzBretz(abseps = 1e-7, maxpts = 1e7))))
put("mvnd", sapply(1:10, function(t) dmvnorm(W[t, ], sigma = S3)))

# STAT(B,VARB) after the least-squares fit of mpg on one, wt, hp: t ratios and the normal
# P-values of the ratios (the coefficient table of a STAT statement uses the normal form).
mt <- read.csv("../numerics/mtcars.csv", row.names = 1)
fit <- lm(mpg ~ wt + hp, data = mt)
s <- summary(fit)$coefficients
put("stat.b", s[, 1])
put("stat.se", s[, 2])
put("stat.ratio", s[, 3])
put("stat.p.normal", 2 * pnorm(-abs(s[, 3])))

# Hausman test of the random-effects against the fixed-effects (within) estimates of
# inv ~ value + capital on Grunfeld: the slopes, their covariances, and phtest.
data("Grunfeld", package = "plm")
fe <- plm(inv ~ value + capital, data = Grunfeld, model = "within")
re <- plm(inv ~ value + capital, data = Grunfeld, model = "random")
h <- phtest(fe, re)
put("hsmn.b.re", coef(re)[2:3])
put("hsmn.v.re", byrows(vcov(re)[2:3, 2:3]))
put("hsmn.b.fe", coef(fe))
put("hsmn.v.fe", byrows(vcov(fe)))
put("hsmn.stat", h$statistic)
put("hsmn.p", h$p.value)

# Gauss-Laguerre and Gauss-Hermite rules. statmod::gauss.quad computes them from the
# eigen-decomposition of the Jacobi matrix, which loses the relative accuracy of the
# smallest weights; each node is therefore refined by Newton's method in 200-bit arithmetic
# (Rmpfr) from statmod's value and the weights computed there. The refined nodes and weights
# agree with statmod's wherever statmod keeps its digits (checked below).
prec <- 200
laguerre <- function(n, x) {  # L_n(x) and L_{n-1}(x)
  p0 <- mpfr(1, prec); p1 <- 1 - x
  if (n == 1) return(list(p = p1, q = p0))
  for (k in 2:n) { p2 <- ((2 * k - 1 - x) * p1 - (k - 1) * p0) / k; p0 <- p1; p1 <- p2 }
  list(p = p1, q = p0)
}
hermite <- function(n, x) {  # H_n(x) and H_{n-1}(x), physicists' polynomials
  p0 <- mpfr(1, prec); p1 <- 2 * x
  if (n == 1) return(list(p = p1, q = p0))
  for (k in 2:n) { p2 <- 2 * x * p1 - 2 * (k - 1) * p0; p0 <- p1; p1 <- p2 }
  list(p = p1, q = p0)
}
refine <- function(x, f) {
  for (it in 1:60) {
    v <- f(x)
    if (abs(v$value) == 0) break
    dx <- v$value / v$slope
    x <- x - dx
    if (abs(dx) <= abs(x) * mpfr(2, prec)^(-190) + mpfr(2, prec)^(-400)) break
  }
  x
}
check <- function(ref, approx, what) {
  keep <- abs(approx) > 1e-200 & abs(ref) > 1e-250
  err <- max(abs(approx[keep] - ref[keep]) / pmax(abs(ref[keep]), 1e-300))
  if (err > 1e-6) stop(what, " disagrees with statmod by ", err)
}
for (n in c(2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 40, 68)) {
  g <- gauss.quad(n, "laguerre")
  x <- do.call(c, lapply(g$nodes, function(x0) {
    refine(mpfr(x0, prec), function(x) {
      l <- laguerre(n, x)
      list(value = l$p, slope = n * (l$p - l$q) / x)
    })
  }))
  # w_i = x_i / ((n + 1)^2 L_{n+1}(x_i)^2)
  w <- x / ((n + 1)^2 * laguerre(n + 1, x)$p^2)
  o <- order(as.numeric(x))
  xd <- as.numeric(x[o]); wd <- as.numeric(w[o])
  check(xd, g$nodes[order(g$nodes)], paste("Laguerre nodes", n))
  check(wd, g$weights[order(g$nodes)], paste("Laguerre weights", n))
  put(paste0("quad.L.", n), as.vector(rbind(xd, wd)))
}
for (n in c(2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 32, 64, 96)) {
  g <- gauss.quad(n, "hermite")
  x <- do.call(c, lapply(g$nodes, function(x0) {
    if (abs(x0) < 1e-8 && n %% 2 == 1) return(mpfr(0, prec))
    refine(mpfr(x0, prec), function(x) {
      h <- hermite(n, x)
      list(value = h$p, slope = 2 * n * h$q)
    })
  }))
  # w_i = 2^(n-1) n! sqrt(pi) / (n^2 H_{n-1}(x_i)^2)
  w <- mpfr(2, prec)^(n - 1) * factorial(mpfr(n, prec)) * sqrt(Const("pi", prec)) /
       (n^2 * hermite(n - 1, x)$p^2)
  o <- order(as.numeric(x))
  xd <- as.numeric(x[o]); wd <- as.numeric(w[o])
  nz <- abs(xd) > 0
  check(xd[nz], sort(g$nodes)[nz], paste("Hermite nodes", n))
  check(wd, g$weights[order(g$nodes)], paste("Hermite weights", n))
  put(paste0("quad.H.", n), as.vector(rbind(xd, wd)))
}
close(out)
cat(R.version.string, "\n")
