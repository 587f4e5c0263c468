# Reference values for the MATRIX functions over the data (tests/engine/matrixcalc/matrix_data_test.cpp)
# and the weighted column moments (tests/engine/column_moments_test.cpp).
# Run from this folder: Rscript make_data_moments_oracle.R
# Needs the R package sandwich. mtcars is read from the committed fixture
# ../numerics/mtcars.csv; tau_rows.csv (tie-free normal draws) is written here.
# Writes data_moments_reference.txt ("key v1 v2 ..." lines; matrices by rows, 17 digits).
options(digits = 17)
suppressPackageStartupMessages(library(sandwich))
out <- file("data_moments_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
byrows <- function(m) as.vector(t(m))
writeLines(paste("# R", R.version$major, R.version$minor, "sandwich", packageVersion("sandwich"),
                 ";", date()), out)
d <- read.csv("../numerics/mtcars.csv", row.names = 1)
n <- nrow(d)
X <- cbind(1, d$wt, d$hp)             # namelist X = ONE, WT, HP
Y <- cbind(d$mpg, d$qsec)             # namelist Y = MPG, QSEC
Z <- cbind(d$wt, d$hp, d$disp)        # namelist Z = WT, HP, DISP
w <- d$carb                           # weights
zz <- d$drat                          # second weights of BHHH

# Moments (XDOT, XCPM with divisor n; the others with the sum of weights).
put("xdot.X", byrows(crossprod(X)))
put("xdot.Xw", byrows(crossprod(X, w * X)))
put("xdot.Xone", colSums(X))
put("xdot.XY", byrows(crossprod(X, Y)))
put("xdot.XYw", byrows(crossprod(X, w * Y)))
put("xcpm.X", byrows(crossprod(X) / n))
put("xcpm.XYw", byrows(crossprod(X, w * Y) / n))
wmean <- function(M, w) colSums(w * M) / sum(w)
wcov <- function(A, B, w) {
  a <- sweep(A, 2, wmean(A, w)); b <- sweep(B, 2, wmean(B, w))
  crossprod(a, w * b) / max(sum(w) - 1, 1)
}
put("mean.Z", colMeans(Z))
put("mean.Zw", wmean(Z, w))
put("sdev.Z", apply(Z, 2, sd))
put("sdev.Zw", sqrt(diag(wcov(Z, Z, w))))
put("xvcm.Z", byrows(cov(Z)))
put("xvcm.Zw", byrows(wcov(Z, Z, w)))
put("xvcm.ZY", byrows(cov(Z, Y)))
put("xcor.Z", byrows(cor(Z)))
cw <- wcov(Z, Z, w)
put("xcor.Zw", byrows(cw / sqrt(outer(diag(cw), diag(cw)))))
put("xpxi.X", byrows(solve(crossprod(X))))
put("xcpi.X", byrows(solve(crossprod(X) / n)))
put("xpxi.XZ", byrows(solve(crossprod(X, Z))))

# Least squares and partialled moments.
fit <- lm(mpg ~ wt + hp, data = d)
put("xlsq.XL", coef(fit))
put("xlsq.Xw", coef(lm(mpg ~ wt + hp, data = d, weights = carb)))
put("xlsq.XY", byrows(solve(crossprod(X), crossprod(X, Y))))
put("rcpm.XL", sum(residuals(fit)^2))
rcpm <- function(X, Y) crossprod(Y) - crossprod(Y, X) %*% solve(crossprod(X), crossprod(X, Y))
put("rcpm.XY", byrows(rcpm(X, Y)))
put("rcpi.XY", byrows(solve(rcpm(X, Y))))
put("rcpm.XYw", byrows(rcpm(w * X, w * Y)))
put("bhhh.X", byrows(crossprod(X)))
put("bhhh.XYw", byrows(crossprod(cbind(w * X, w * Y))))
put("bhhh.XYwz", byrows(crossprod(cbind(w * X, zz * Y))))
put("bhhi.XYwz", byrows(solve(crossprod(cbind(w * X, zz * Y)))))
put("copy.X", byrows(X))
S <- crossprod(X); D <- diag(1 / sqrt(diag(S))); ev <- eigen(D %*% S %*% D)$values
put("cnum.X", sqrt(max(ev) / min(ev)))

# Singular values of the data of X, and of the rank-deficient (ONE, WT, HP, W2 = 2 WT).
s <- svd(X)
put("svd.d", s$d)
put("svd.v", byrows(s$v))
put("svd.2cnm", s$d[1] / s$d[3])
put("svd.rankdef", qr(cbind(X, 2 * d$wt))$rank)

# Newey-West: n times the Bartlett meat with bandwidth L + 1 = 3, no prewhitening.
put("nwst.e", residuals(fit))
# (The Bartlett weights of bandwidth 3 are given to meatHAC as they stand: its own bandwidth
# path through weightsAndrews computes other weights.)
put("nwst.X", byrows(n * meatHAC(fit, prewhite = FALSE, adjust = FALSE,
                                 weights = kweights((0:2) / 3, "Bartlett"))))

# Kendall's tau on tie-free data.
set.seed(42)
tau <- data.frame(a = round(rnorm(25), 6), b = round(rnorm(25), 6), c = round(rnorm(25), 6))
tau$b <- tau$b + tau$a
stopifnot(!anyDuplicated(tau$a), !anyDuplicated(tau$b), !anyDuplicated(tau$c))
write.csv(tau, "tau_rows.csv")
put("xtau.abc", byrows(cor(as.matrix(tau), method = "kendall")))
put("xtau.se", sqrt(2 * (2 * 25 + 5) / (9 * 25 * 24)))

# Data transforms of Z.
put("xstd.Z", byrows(scale(Z)))
put("xdev.Z", byrows(scale(Z, scale = FALSE)))
e <- eigen(cor(Z))
P <- e$vectors %*% diag(1 / sqrt(e$values)) %*% t(e$vectors)
put("xorn.Z", byrows(scale(Z) %*% P))
e <- eigen(crossprod(Z))
put("pcom.scores", byrows(Z %*% e$vectors))
put("pcom.values", e$values)
put("pcom.vectors", byrows(t(e$vectors)))  # row i: eigenvector i

# Group statistics on Grunfeld (../panel/grunfeld.csv): groups are the firms.
g <- read.csv("../panel/grunfeld.csv", row.names = 1)
tap <- function(v, f) as.vector(tapply(v, g$firm, f))
put("gsiz", tap(g$inv, length))
put("gxbr", byrows(cbind(tap(g$inv, mean), tap(g$value, mean))))
put("gsdv", byrows(cbind(tap(g$inv, sd), tap(g$value, sd))))
put("gmax", byrows(cbind(tap(g$inv, max), tap(g$value, max))))
put("gmin", byrows(cbind(tap(g$inv, min), tap(g$value, min))))
put("grps", byrows(cbind(tap(g$inv, length), tap(g$inv, mean), tap(g$inv, sd), tap(g$inv, min),
                         tap(g$inv, max))))
S <- cbind(tap(g$inv * g$capital, sum), tap(g$value * g$capital, sum))
put("gsum", byrows(S))
put("gmmw", byrows(crossprod(S)))

# Panel moment forms on Grunfeld, groups of 20 consecutive rows (the firms):
# X = ONE, VALUE, CAPITAL.
G <- cbind(1, g$value, g$capital)
N <- nrow(G)
ctr <- sweep(G, 2, colMeans(G))
m1 <- crossprod(ctr); m1[1, ] <- 0; m1[, 1] <- 0
put("panel.one", byrows(m1))
gm <- apply(G, 2, function(v) ave(v, g$firm))
put("panel.within", byrows(crossprod(G - gm)))
put("panel.between", byrows(crossprod(sweep(gm, 2, colMeans(G)))))
put("panel.total", byrows(crossprod(ctr)))
gfit <- lm(inv ~ value + capital, data = g)
put("panel.e", residuals(gfit))
put("panel.cluster", byrows(N * meatCL(gfit, cluster = ~firm, type = "HC0", cadjust = FALSE)))

# XTXP after SETPANEL;Group=firm: X = VALUE, CAPITAL; theta-demeaning with s2e = 2500,
# s2u = 7000 and T = 20; clustered sums of the within-demeaned data with the residuals above.
Xp <- cbind(g$value, g$capital)
gp <- apply(Xp, 2, function(v) ave(v, g$firm))
put("xtxp.within", byrows(crossprod(Xp - gp)))
theta <- 1 - sqrt(2500 / (2500 + 20 * 7000))
put("xtxp.theta", byrows(crossprod(Xp - theta * gp)))
ew <- residuals(gfit) * (Xp - gp)
S <- rowsum(ew, g$firm)
put("xtxp.cluster", byrows(crossprod(S)))
# XTXI of (VALUE, CAPITAL, ONE): ONE is 0 after demeaning, its row and column of the sweep 0.
inv <- matrix(0, 3, 3); inv[1:2, 1:2] <- solve(crossprod(Xp - gp))
put("xtxi.singular", byrows(inv))

# Weighted column moments with weights carb: divisor sum(w) - 1.
for (v in c("mpg", "wt", "hp")) {
  x <- d[[v]]; m <- sum(w * x) / sum(w); dv <- sum(w) - 1
  put(paste0("moments.", v), c(m, sqrt(sum(w * (x - m)^2) / dv), sum(w * (x - m)^3) / dv,
                               sum(w * (x - m)^4) / dv))
}
put("moments.sumw", sum(w))
close(out)
