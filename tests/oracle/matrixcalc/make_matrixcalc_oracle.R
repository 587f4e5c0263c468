# Reference values for the MATRIX tests (tests/matrixcalc, tests/engine/matrixcalc/matrix_*_test.cpp).
# Run from this folder: Rscript make_matrixcalc_oracle.R
# Writes missing_rows.csv (a small data set with missing values, coded -999) and
# matrixcalc_reference.txt ("key v1 v2 ..." lines; matrices by rows, 17 significant digits).
# mtcars is read from the committed fixture ../numerics/mtcars.csv.
options(digits = 17)
out <- file("matrixcalc_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
byrows <- function(m) as.vector(t(m))
writeLines(paste("# R", R.version$major, R.version$minor, "crossprod/solve/lm.fit/eigen;", date()), out)

# Moment matrices and least squares on mtcars, X = one, wt, hp.
mt <- read.csv("../numerics/mtcars.csv", row.names = 1)
X <- cbind(1, mt$wt, mt$hp)
XX <- crossprod(X)
put("mtcars.xx", byrows(XX))
put("mtcars.xi", byrows(solve(XX)))
put("mtcars.bb", lm.fit(X, mt$mpg)$coefficients)
put("mtcars.xy", crossprod(X, mt$mpg))
put("mtcars.colsums", colSums(X))
put("mtcars.wtwt.cyl4", sum(mt$wt[mt$cyl == 4]^2))  # over the FOR[cyl=4] subsample
put("mtcars.wt.invcyl.wt", sum(mt$wt^2 / mt$cyl))

# A symmetric matrix of rank 2: its leading 2 x 2 block is nonsingular, so the generalised
# inverse that drops the third pivot is that block's inverse bordered by zeros.
A2 <- matrix(c(1, 2, 3, 2, 5, 5, 3, 5, 10), 3, 3)
stopifnot(qr(A2)$rank == 2)
G <- matrix(0, 3, 3)
G[1:2, 1:2] <- solve(A2[1:2, 1:2])
stopifnot(max(abs(A2 %*% G %*% A2 - A2)) < 1e-12)
put("rank2.a", byrows(A2))
put("rank2.ginv", byrows(G))
# Its square root: the zero root stays zero (eigen leaves it about 1e-16).
e2 <- eigen(A2, symmetric = TRUE)
put("rank2.sqrt", byrows(e2$vectors %*% diag(sqrt(pmax(e2$values, 0))) %*% t(e2$vectors)))

# Powers of a symmetric positive definite matrix, from its eigen-decomposition.
P <- matrix(c(4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2), 3, 3)
e <- eigen(P, symmetric = TRUE)
root <- e$vectors %*% diag(sqrt(e$values)) %*% t(e$vectors)
put("pd.a", byrows(P))
put("pd.sqrt", byrows(root))
put("pd.invsqrt", byrows(e$vectors %*% diag(e$values^-0.5) %*% t(e$vectors)))
put("pd.pow1_5", byrows(e$vectors %*% diag(e$values^1.5) %*% t(e$vectors)))
put("pd.invsq", byrows(solve(P) %*% solve(P)))
put("pd.cube", byrows(P %*% P %*% P))
put("pd.elementsq", byrows(P^2))
put("pd.inverse", byrows(solve(P)))
# A symmetric matrix with a negative eigenvalue (-1, 3, 3).
put("indef.a", byrows(matrix(c(1, 2, 0, 2, 1, 0, 0, 0, 3), 3, 3)))
# A non-square matrix squared element by element.
N <- matrix(c(1, -2, 3, 0.5, 4, -1), 2, 3, byrow = TRUE)
put("rect.a", byrows(N))
put("rect.elementsq", byrows(N^2))

# Moments over data with missing values: complete-case cross products, weights w^2 and 1/w.
set.seed(40)
n <- 12
d <- data.frame(x1 = round(rnorm(n, 5, 2), 3), x2 = round(runif(n, 1, 4), 3),
                x3 = round(rnorm(n), 3), w = round(runif(n, 0.5, 2), 3))
d$x2[3] <- NA
d$x3[7] <- NA
d$w[10] <- NA
write.csv(replace(d, is.na(d), -999), "missing_rows.csv", row.names = TRUE)
cc <- complete.cases(d[, c("x1", "x2", "x3")])
Xc <- as.matrix(d[cc, c("x1", "x2", "x3")])
put("missing.kept", sum(cc))
put("missing.xx", byrows(crossprod(Xc)))
ok <- complete.cases(d[, c("x1", "w")])
put("missing.x1w2x1", sum(d$x1[ok]^2 * d$w[ok]^2))
put("missing.x1invwx1", sum(d$x1[ok]^2 / d$w[ok]))
put("missing.onex", colSums(Xc))
close(out)
cat(R.version.string, "\n")
