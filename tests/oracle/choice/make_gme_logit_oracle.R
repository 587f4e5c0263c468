# Reference values of the GME logit (LOGIT;GME), M = 3 support points v = -d, 0, d with
# d = 1/sqrt(N): the criterion F(b) = -sum_i [sum_j Y_ij ln P_ij - sum_j ln S(u_ij)],
# S(u) = sum_m exp(v_m u), u_ij the utility of outcome j (0 for outcome 0), maximised here,
# and every number of the information box (model M, constants only MC, no model M0).
# Run: Rscript make_gme_logit_oracle.R > gme_logit_reference.txt
# Writes swiss.csv (AER SwissLabor: participation 0/1, income, age, education, youngkids) and
# bankwages.csv (AER BankWages: job 0 custodial, 1 admin, 2 manage; education, minority).
suppressMessages({ library(AER); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_gme_logit_oracle.R with", R.version.string, "\n")
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))

gme <- function(key, y, X, M = 3) {
  N <- length(y); J <- max(y) + 1; L <- J - 1; K <- ncol(X)
  d <- 1 / sqrt(N); v <- seq(-d, d, length.out = M)
  Y <- outer(y, 0:(J - 1), "==") * 1
  lnS <- function(u) log(sapply(u, function(e) sum(exp(v * e))))
  crit <- function(b, X) {
    K <- ncol(X)
    U <- cbind(0, X %*% matrix(b, K, L))
    P <- exp(U - apply(U, 1, max)); P <- P / rowSums(P)
    S <- matrix(lnS(as.vector(U)), N)
    list(F = -(sum(Y * log(P)) - sum(S)), P = P, S = S)
  }
  fit <- function(X, start) {
    f <- function(b) crit(b, X)$F
    o <- optim(start, f, method = "BFGS", control = list(reltol = 1e-15, maxit = 2000))
    b <- o$par
    for (it in 1:6) b <- b - solve(hessian(f, b), grad(f, b))
    b
  }
  p <- colMeans(Y)
  stats <- function(b, X) {
    c <- crit(b, X); P <- c$P
    A1 <- -c$F
    A2 <- sum(Y %*% log(p)) - N * sum(lnS(log(p / p[1])))
    A3 <- N * log(1 / J) - N * J * log(M)
    A4 <- -sum(P * log(P))
    A6 <- -N * log(1 / J)
    A7 <- 100 * mean(max.col(P, ties.method = "first") == y + 1)
    list(A = c(A1, A2, A3, A4, NA, A6, A7), pbar = colMeans(P))
  }
  bc <- fit(matrix(1, N, 1), log(p[-1] / p[1]))
  X0 <- X
  start <- rep(0, K * L); start[(0:(L - 1)) * K + 1] <- log(p[-1] / p[1])
  b <- fit(X0, start)
  sM <- stats(b, X0); sC <- stats(bc, matrix(1, N, 1))
  out(paste0(key, ".b"), b)
  out(paste0(key, ".logl"), sM$A[1])
  df <- (K - 1) * L
  lM <- sM$A[1]; lC <- sC$A[1]; l0 <- sM$A[3]
  eM <- sM$A[4]; eC <- sC$A[4]; e0 <- sM$A[6]
  lr <- -2 * (lC - lM)
  nz <- function(e) e / (N * log(J))
  bic <- function(l) (-2 * l + df * log(N)) / N
  out(paste0(key, ".box.F"), c(lM, lC, l0))
  out(paste0(key, ".box.LR"), lr)
  out(paste0(key, ".box.df"), df)
  out(paste0(key, ".box.p"), pchisq(lr, df, lower.tail = FALSE))
  out(paste0(key, ".box.entropy"), c(eM, eC, e0))
  out(paste0(key, ".box.normalized"), c(nz(eM), nz(eC), nz(e0)))
  out(paste0(key, ".box.ratio"), 2 * N * log(J) * (1 - c(nz(eM), nz(eC), nz(e0))))
  out(paste0(key, ".box.bic"), c(bic(lM), bic(lC), bic(l0)))
  out(paste0(key, ".box.bicdiff"), c(bic(l0) - bic(lM), bic(l0) - bic(lC)))
  out(paste0(key, ".box.r2"), 1 - nz(eM))
  out(paste0(key, ".box.pct"), c(sM$A[7], sC$A[7], 100 / J))
  out(paste0(key, ".box.shares"), p)
  out(paste0(key, ".box.pred"), sM$pbar)
}

data("SwissLabor")
sw <- data.frame(PART = as.numeric(SwissLabor$participation == "yes"),
                 INCOME = SwissLabor$income, AGE = SwissLabor$age,
                 EDUC = SwissLabor$education, KIDS = SwissLabor$youngkids)
write.csv(sw, file.path(here, "swiss.csv"))
gme("swiss", sw$PART, cbind(1, sw$INCOME, sw$AGE, sw$EDUC, sw$KIDS))

data("BankWages")
bw <- data.frame(JOB = as.integer(BankWages$job) - 1, EDUC = BankWages$education,
                 MINORITY = as.numeric(BankWages$minority == "yes"))
write.csv(bw, file.path(here, "bankwages.csv"))
gme("bank", bw$JOB, cbind(1, bw$EDUC, bw$MINORITY))
