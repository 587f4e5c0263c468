# Reference values for the CALC data functions, tests and matrix scalars: each line is
# "<CALC expression> <value>" as for make_calc_oracle.R, computed by base R (lm, t.test,
# prop.test, var.test, ks.test, cor) and mvtnorm (pmvnorm, dmvnorm). The data are mtcars
# with tie-free ranks of mpg, wt and hp (calc_data.csv) and the sleep data as two columns
# (sleep_wide.csv); mtcars_plain.csv and sleep_plain.csv are the same data for tarbek-run.
# Run: Rscript make_calc_tests_oracle.R > calc_tests_reference.txt (from tests/oracle/matrixcalc).
suppressMessages(library(mvtnorm))
m <- mtcars
m$rmpg <- rank(m$mpg, ties.method = "first"); m$rwt <- rank(m$wt, ties.method = "first")
m$rhp <- rank(m$hp, ties.method = "first")
write.csv(m, "calc_data.csv")
write.csv(mtcars, "mtcars_plain.csv", row.names = FALSE, quote = FALSE)
sw <- data.frame(x1 = sleep$extra[1:10], x2 = sleep$extra[11:20])
write.csv(sw, "sleep_wide.csv"); write.csv(sw, "sleep_plain.csv", row.names = FALSE, quote = FALSE)
out <- function(key, v) cat(key, formatC(v, digits = 17, format = "g"), "\n")
num <- function(v) trimws(formatC(v, digits = 17, format = "g"))
cat("#", R.version.string, "; lm/t.test/prop.test/var.test/ks.test/cor/mvtnorm", "\n")
# Least-squares summaries.
f <- lm(mpg ~ wt, m); e <- resid(f); n <- nrow(m); y <- m$mpg
tss <- sum((y - mean(y))^2)
out("RSQ(ONE,WT,MPG)", summary(f)$r.squared); out("ESS(ONE,WT,MPG)", sum(e^2))
out("TSS(ONE,WT,MPG)", tss); out("XSS(ONE,WT,MPG)", tss - sum(e^2))
out("SER(ONE,WT,MPG)", summary(f)$sigma); out("LIK(ONE,WT,MPG)", as.numeric(logLik(f)))
f2 <- lm(mpg ~ wt + hp, m); out("RSQ(ONE,WT,HP,MPG)", summary(f2)$r.squared)
out("LIK(ONE,WT,HP,MPG)", as.numeric(logLik(f2)))
f0 <- lm(mpg ~ wt - 1, m); out("RSQ(WT,MPG)", 1 - sum(resid(f0)^2) / tss)
# Moments, order statistics and means.
x <- m$mpg; d <- x - mean(x); s2 <- sum(d^2) / (n - 1)
out("RB1(HP)", (sum((m$hp - mean(m$hp))^3) / (n - 1)) / var(m$hp)^1.5)
out("BT2(HP)", (sum((m$hp - mean(m$hp))^4) / (n - 1)) / var(m$hp)^2 - 3)
out("NGI(CYL)", length(rle(m$cyl)$lengths)); out("NGI(GEAR)", length(rle(m$gear)$lengths))
out("XGM(MPG)", exp(mean(log(m$mpg)))); out("XHM(MPG,2)", sqrt(sum(m$mpg^2)))
out("XHM(MPG)", sum(m$mpg)); out("XHM(HP,-1)", 1 / sum(1 / m$hp))
out("RKC(RMPG,RWT)", cor(m$rmpg, m$rwt, method = "spearman"))
R <- m$rmpg + m$rwt + m$rhp; k <- 3
out("CNC(RMPG,RWT,RHP)", 12 * sum((R - k * (n + 1) / 2)^2) / (k^2 * n * (n^2 - 1)))
out("KTR(RMPG,RHP)", cor(m$rmpg, m$rhp, method = "kendall"))
out("NPV(0.1,100,3)", 100 + 100 / 1.1 + 100 / 1.21)
out("NPV(0.05,MPG,5)", sum(m$mpg[1:5] / 1.05^(0:4)))
out("IRR(250,100,3)", uniroot(function(r) sum(100 / (1 + r)^(0:2)) - 250, c(0, 1), tol = 1e-12)$root)
out("ROW(MPG)", n)
# Tests: the value each returns (t squared, chi squared, z, F, T squared, D, r).
tt <- t.test(mpg ~ am, m); out("TST(MPG,AM)", unname(tt$statistic)^2)
pt2 <- prop.test(c(sum(m$am), sum(m$vs)), c(n, n), correct = FALSE)
out("TST(AM,VS)", unname(pt2$statistic))
x0 <- m$mpg[m$am == 0]; x1 <- m$mpg[m$am == 1]
eqm <- paste0("EQM(", num(mean(x0)), ",", num(mean(x1)), ",", length(x0), ",", length(x1), ",",
              num(var(x0)), ",", num(var(x1)), ")")
out(eqm, unname(t.test(x0, x1)$statistic))
vt <- var.test(x1, x0)
out(paste0("EQV(", num(var(x1)), ",", num(var(x0)), ",", length(x1), ",", length(x0), ")"),
    unname(vt$statistic))
p1 <- mean(m$am); p2 <- mean(m$vs)
out(paste0("EQP(", num(p1), ",", num(p2), ",", n, ",", n, ")"),
    sign(p1 - p2) * sqrt(unname(pt2$statistic)))
X <- as.matrix(m[, c("mpg", "wt")]); g0 <- X[m$am == 0, ]; g1 <- X[m$am == 1, ]
n0 <- nrow(g0); n1 <- nrow(g1); dm <- colMeans(g0) - colMeans(g1)
S <- ((n0 - 1) * cov(g0) + (n1 - 1) * cov(g1)) / (n0 + n1 - 2)
out("HT2(X,AM)", n0 * n1 / (n0 + n1) * drop(t(dm) %*% solve(S) %*% dm))
out("KST(MPG)", unname(ks.test(m$mpg, "pnorm", mean(m$mpg), sd(m$mpg))$statistic))
out("KST(MPG,20,6)", unname(ks.test(m$mpg, "pnorm", 20, 6)$statistic))
out("BSR(MPG,AM)", cor(m$mpg, m$am))
out("TSD(X1,X2)", unname(t.test(sw$x1, sw$x2, paired = TRUE)$statistic)^2)
out("TST(X1,X2)", unname(t.test(sw$x1, sw$x2)$statistic)^2)
kp <- function(k, a) uniroot(function(c) 0.5 * pchisq(c, k - 1, lower.tail = FALSE) +
                               0.5 * pchisq(c, k, lower.tail = FALSE) - a, c(0.01, 200), tol = 1e-12)$root
for (k in c(1, 2, 7, 40)) { out(paste0("KP1(", k, ")"), kp(k, 0.01)); out(paste0("KP5(", k, ")"), kp(k, 0.05)) }
# Matrix scalars: A = [1,2/3,4], C = [1/2/3], V = [2,0.5,0.3/0.5,1,0.2/0.3,0.2,1.5], U = [0.5/-0.2/1].
A <- matrix(c(1, 2, 3, 4), 2, byrow = TRUE); C <- c(1, 2, 3)
V <- matrix(c(2, 0.5, 0.3, 0.5, 1, 0.2, 0.3, 0.2, 1.5), 3, byrow = TRUE); U <- c(0.5, -0.2, 1)
out("DOT(C,C)", sum(C * C)); out("QFR(C,V)", drop(t(C) %*% V %*% C)); out("RNK(A)", qr(A)$rank)
out("TRC(V)", sum(diag(V))); out("DTR(A)", det(A)); out("DET(V)", det(V)); out("LMD(V)", log(det(V)))
out("MVD(U,V)", dmvnorm(U, sigma = V))
set.seed(1); out("MVN(U,V)", pmvnorm(upper = U, sigma = V, algorithm = GenzBretz(abseps = 1e-8))[1])
out("BVN(0.3,-0.4,0.6)", pmvnorm(upper = c(0.3, -0.4), corr = matrix(c(1, 0.6, 0.6, 1), 2))[1])
