# Reference values for GMM with ;Lags=2 (tests/engine/estimation/option_forms_test.cpp) on
# Kmenta's data as make_function_commands_oracle.R stored them in function_commands_reference.txt
# (written here to kmenta.csv for the test). The weighting is the inverse of the Newey-West
# covariance of the moments at the start values (the three-stage estimates kmenta.3sls.b):
# S = sum_t m_t m_t' + sum_{j=1..2} (1 - j/3) sum_{t>j} (m_t m_{t-j}' + m_{t-j} m_t'), the
# rows in data order. The equations are linear, so the minimiser of h'Ah/2 with h = sum of
# z (x) e is found in closed form; standard errors are the roots of diag((G'AG)^-1).
# NLSURE: m_t = (z_t e1_t, z_t e2_t), Kmenta's demand and supply equations; NLSQ: the demand
# equation alone, m_t = z_t e1_t.
# Run from this folder: Rscript make_gmm_lags_oracle.R
ref <- readLines("function_commands_reference.txt")
get <- function(key) {
  line <- ref[startsWith(ref, paste0(key, " "))]
  as.numeric(strsplit(sub(paste0("^", key, " "), "", line), " ")[[1]])
}
k <- data.frame(consump = get("kmenta.consump"), price = get("kmenta.price"),
                income = get("kmenta.income"), farmpr = get("kmenta.farmPrice"),
                trend = get("kmenta.trend"))
write.csv(k, "kmenta.csv", quote = FALSE)
b0 <- get("kmenta.3sls.b")
Zk <- with(k, cbind(1, income, farmpr, trend))
X1 <- with(k, cbind(1, price, income)); X2 <- with(k, cbind(1, price, farmpr, trend))
y <- k$consump
lags <- 2
hac <- function(m) {
  S <- crossprod(m); T <- nrow(m)
  for (j in 1:lags) {
    C <- crossprod(m[(j + 1):T, , drop = FALSE], m[1:(T - j), , drop = FALSE])
    S <- S + (1 - j / (lags + 1)) * (C + t(C))
  }
  S
}
out <- file("gmm_lags_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/userfunc/make_gmm_lags_oracle.R with %s (data function_commands_reference.txt, kmenta.csv)",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.15g", v), collapse = " ")), out)
gmm <- function(key, G, hy, m) {
  A <- solve(hac(m))
  bg <- solve(t(G) %*% A %*% G, t(G) %*% A %*% hy)
  hg <- hy - G %*% bg
  put(paste0(key, ".b"), bg)
  put(paste0(key, ".se"), sqrt(diag(solve(t(G) %*% A %*% G))))
  put(paste0(key, ".criterion"), as.numeric(t(hg) %*% A %*% hg))
}
e1 <- y - X1 %*% b0[1:3]; e2 <- y - X2 %*% b0[4:7]
gmm("system", rbind(cbind(crossprod(Zk, X1), matrix(0, 4, 4)),
                    cbind(matrix(0, 4, 3), crossprod(Zk, X2))),
    c(crossprod(Zk, y), crossprod(Zk, y)), cbind(Zk * as.vector(e1), Zk * as.vector(e2)))
gmm("single", crossprod(Zk, X1), crossprod(Zk, y), Zk * as.vector(e1))
put("start", b0)
close(out)
