# Reference values of the random coefficients model (REGRESS;Panel;RCM) on plm's Grunfeld.
#   pvcm(model = "random"): b(GLS), V(GLS) and Delta (Gamma; with value and capital the
#     corrected Gamma is not positive definite and both fall back to the sample dispersion of
#     the b(i)); with value alone the corrected Gamma.
#   A direct script for the rest: the homogeneity chi-squared sum b(i)'X(i)'y(i)/s2(i) -
#     b(W)'sum X(i)'y(i)/s2(i) with b(W) = (sum X(i)'X(i)/s2(i))^-1 sum X(i)'y(i)/s2(i), the
#     group predictions b(GLS) + H(i)(b(i) - b(GLS)), H(i) = (Gamma^-1 + V(i)^-1)^-1 V(i)^-1,
#     their covariance V(GLS) + H(i)(V(i) + Gamma - V(GLS))H(i)', and the three sums of squares
#     of each group; fixed slopes (;Inst=) zero Gamma's rows and columns and H(i)'s (made
#     symmetric from its lower triangle); variant 1 uses sum e'e(i) / sum (T(i) - K) and
#     variant 2 the pooled least-squares s2 in V(i).
# Writes panel_rcm_reference.txt ("key v1 v2 ..." lines, matrices by rows).
# Run: Rscript make_panel_rcm_oracle.R (from this folder).
suppressMessages(library(plm))
data("Grunfeld", package = "plm")
out <- c(sprintf("# R %s.%s plm %s", R.version$major, R.version$minor, packageVersion("plm")))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
full <- function(V) as.vector(t(V))
pd <- pdata.frame(Grunfeld, index = c("firm", "year"))

for (xs in list(c("value", "capital"), c("value"))) {
  tag <- paste0("pvcm.", paste(xs, collapse = "_"))
  f <- as.formula(paste("inv ~", paste(xs, collapse = " + ")))
  p <- pvcm(f, data = pd, model = "random")
  put(paste0(tag, ".b"), coef(p))
  put(paste0(tag, ".v"), full(vcov(p)))
  put(paste0(tag, ".gamma"), full(p$Delta))
}

# Row 5 (firm 1, 1939) left out: what a missing value there gives.
p <- pvcm(inv ~ value + capital, data = pdata.frame(Grunfeld[-5, ], index = c("firm", "year")),
          model = "random")
put("pvcm.without5.b", coef(p))

rcm <- function(tag, random, fixed = character(0), variant = 0) {
  xs <- c(random, fixed)
  K <- length(xs) + 1; K1 <- length(random) + 1
  groups <- split(Grunfeld, Grunfeld$firm)
  N <- length(groups)
  X <- cbind(1, as.matrix(Grunfeld[, xs])); y <- Grunfeld$inv; n <- length(y)
  bols <- solve(crossprod(X), crossprod(X, y))
  s2ols <- sum((y - X %*% bols)^2) / (n - K)
  fits <- lapply(groups, function(d) {
    Xi <- cbind(1, as.matrix(d[, xs])); yi <- d$inv
    XX <- crossprod(Xi); Xy <- crossprod(Xi, yi)
    b <- solve(XX, Xy); ee <- sum(yi^2) - sum(b * Xy)
    list(X = Xi, y = yi, XX = XX, Xy = Xy, b = as.vector(b), ee = ee,
         s2 = ee / (nrow(Xi) - K), T = nrow(Xi))
  })
  B <- sapply(fits, function(f) f$b)
  bbar <- rowMeans(B)
  Sb <- (B %*% t(B) - N * bbar %*% t(bbar)) / (N - 1)
  sumV <- Reduce("+", lapply(fits, function(f) f$s2 * solve(f$XX)))
  G <- Sb - sumV / N
  ok <- tryCatch({ chol(G[1:K1, 1:K1, drop = FALSE]); TRUE }, error = function(e) FALSE)
  if (!ok) G <- Sb
  if (K > K1) { G[(K1 + 1):K, ] <- 0; G[, (K1 + 1):K] <- 0 }
  A <- Reduce("+", lapply(fits, function(f) f$XX / f$s2))
  cc <- Reduce("+", lapply(fits, function(f) f$Xy / f$s2))
  dd <- sum(sapply(fits, function(f) sum(f$b * f$Xy) / f$s2))
  bw <- solve(A, cc)
  chi2 <- max(0, dd - sum(bw * cc))
  pooled <- sum(sapply(fits, function(f) f$ee)) / sum(sapply(fits, function(f) f$T - K))
  Vi <- function(f) (if (variant == 1) pooled else if (variant == 2) s2ols else f$s2) * solve(f$XX)
  W <- lapply(fits, function(f) solve(Vi(f) + G))
  Vg <- solve(Reduce("+", W))
  bg <- as.vector(Vg %*% Reduce("+", lapply(seq_len(N), function(i) W[[i]] %*% fits[[i]]$b)))
  ee <- sum((y - X %*% bg)^2)
  put(paste0(tag, ".b"), bg)
  put(paste0(tag, ".v"), full(Vg))
  put(paste0(tag, ".gamma"), full(G))
  put(paste0(tag, ".betahat"), bw)
  put(paste0(tag, ".chi2"), c(chi2, K * (N - 1), pchisq(chi2, K * (N - 1), lower.tail = FALSE)))
  put(paste0(tag, ".fit"), c(ee, ee / (n - K), 1 - ee / ((n - 1) * var(y))))
  Gi <- matrix(0, K, K)
  Gi[1:K1, 1:K1] <- solve(G[1:K1, 1:K1, drop = FALSE])
  BT <- matrix(0, K, N)
  for (i in seq_len(N)) {
    f <- fits[[i]]
    V <- Vi(f)
    H <- solve(Gi + solve(V)) %*% solve(V)
    if (K > K1) {
      H[upper.tri(H)] <- t(H)[upper.tri(H)]
      H[(K1 + 1):K, ] <- 0; H[, (K1 + 1):K] <- 0
    }
    bh <- as.vector(bg + H %*% (f$b - bg))
    BT[, i] <- bh
    if (i == 1) {
      Vh <- Vg + H %*% (V + G - Vg) %*% t(H)
      sst <- sum((f$y - mean(f$y))^2)
      ss <- c(f$ee, f$ee + t(f$b - bg) %*% f$XX %*% (f$b - bg),
              f$ee + t(f$b - bh) %*% f$XX %*% (f$b - bh))
      put(paste0(tag, ".group1.v"), full(Vh))
      put(paste0(tag, ".group1.ss"), c(ss, 1 - ss / sst))
    }
  }
  put(paste0(tag, ".bt"), full(BT))
}
rcm("rcm", c("value", "capital"))
rcm("rcm1", c("value", "capital"), variant = 1)
rcm("rcm2", c("value", "capital"), variant = 2)
rcm("rcmvalue", c("value"))
rcm("rcmfixed", c("value"), "capital")
writeLines(out, "panel_rcm_reference.txt")
