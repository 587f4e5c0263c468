# Reference values for TSCS (tests/engine/linear/tscs_test.cpp): the groupwise models written
# out as the estimator makes them, on plm's Grunfeld (N = 10 firms, T = 20 years) and Produc
# (N = 48 states, T = 17 years), checked against nlme's gls (S1 by maximum likelihood) and
# plm's vcovBK (the panel-corrected covariance).
# Run from this folder: Rscript make_tscs_oracle.R
library(nlme); library(plm)
data("Grunfeld", package = "plm")
write.csv(Grunfeld[, c("firm", "year", "inv", "value", "capital")], "tscs_grunfeld.csv",
          quote = FALSE, row.names = FALSE)
data("Produc", package = "plm")
pr <- data.frame(state = as.integer(Produc$state), year = Produc$year,
                 lgsp = round(log(Produc$gsp), 14), lpcap = round(log(Produc$pcap), 14),
                 lpc = round(log(Produc$pc), 14), lemp = round(log(Produc$emp), 14),
                 unemp = Produc$unemp)
write.csv(pr, "tscs_produc.csv", quote = FALSE, row.names = FALSE)
g <- read.csv("tscs_grunfeld.csv"); pr <- read.csv("tscs_produc.csv")
out <- file("tscs_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/linear/make_tscs_oracle.R with", R.version.string), out)

# y, X stacked by group (N groups of T rows). Returns every model of the sequence.
tscs <- function(y, X, N, T, mle = FALSE, cycles = 1, pairs = NULL) {
  n <- N * T; K <- ncol(X); c0 <- -(n / 2) * (1 + log(2 * pi))
  idx <- function(i) ((i - 1) * T + 1):(i * T)
  listed <- if (is.null(pairs)) rep(TRUE, N) else (1:N) %in% pairs
  transform <- function(v, rho) {  # Prais-Winsten per group
    out <- v
    for (i in 1:N) { r <- rho[i]; m <- as.matrix(v)[idx(i), , drop = FALSE]
      t1 <- sqrt(1 - r^2) * m[1, ]; rest <- m[-1, , drop = FALSE] - r * m[-T, , drop = FALSE]
      if (is.matrix(out)) out[idx(i), ] <- rbind(t1, rest) else out[idx(i)] <- c(t1, rest) }
    out
  }
  sigma_of <- function(e) {
    E <- matrix(e, T, N); S <- crossprod(E) / T
    for (i in 1:N) for (j in 1:N) if (i != j && !(listed[i] && listed[j])) S[i, j] <- 0
    S
  }
  gls <- function(Xs, ys, Si) {
    W <- kronecker(Si, diag(T)); XWX <- t(Xs) %*% W %*% Xs
    list(b = drop(solve(XWX, t(Xs) %*% W %*% ys)), V = solve(XWX))
  }
  res <- list(); rho <- rep(0, N); crho <- 0
  for (R in 0:(cycles - 1)) {
    r <- if (R == 0) rep(0, N) else if (R == 1) rep(crho, N) else rho
    Xs <- transform(X, r); ys <- transform(y, r)
    adj <- if (R == 0) 0 else 0.5 * sum(log(1 - pmin(r^2, 0.999999)))
    # S0
    f <- gls(Xs, ys, diag(N)); S <- sigma_of(ys - Xs %*% f$b); s2 <- sum(diag(S)) / N
    V <- s2 * solve(crossprod(Xs))
    q <- pmax(diag(S), 1e-8)
    l0 <- c0 - (n / 2) * log(s2) + adj
    res[[sprintf("S0R%d", R)]] <- list(b = f$b, V = V, S = S, logL = l0,
      LM = (T / 2) * sum((q / s2 - 1)^2), W = (T / 2) * sum((s2 / q - 1)^2),
      LR = n * log(s2) - T * sum(log(q)))
    if (R == 0) {
      E <- matrix(ys - Xs %*% f$b, T, N)
      for (i in 1:N) { e <- E[, i]; eb <- mean(e)
        v <- max(sum(e[-1]^2) / (T - 1) - eb^2, 1e-9)
        cc <- sum(e[-T] * e[-1]) / (T - 1) - eb^2
        rho[i] <- cc / v; if (abs(rho[i]) >= 1) rho[i] <- sign(rho[i]) * 0.99 }
      crho <- mean(rho)
    }
    # S1 and S2
    l1 <- NA
    for (stage in 1:2) {
      Sp <- if (stage == 1) diag(diag(S)) else S
      steps <- 0
      repeat {
        f <- gls(Xs, ys, solve(Sp)); Snew <- sigma_of(ys - Xs %*% f$b)
        if (!mle) break
        if (steps > 0 && sum((f$b - bold)^2) <= 1e-15) break
        steps <- steps + 1; bold <- f$b
        if (steps >= 100) break
        Sp <- if (stage == 1) diag(diag(Snew)) else Snew
      }
      S <- Snew
      if (stage == 1) {
        q <- pmax(diag(S), 1e-8); l1 <- c0 - (T / 2) * sum(log(diag(S))) + adj
        lmc <- 0; for (i in 2:N) for (j in 1:(i - 1)) if (S[i, i] > 0 && S[j, j] > 0)
          lmc <- lmc + T * S[i, j]^2 / (S[i, i] * S[j, j])
        res[[sprintf("S1R%d", R)]] <- list(b = f$b, V = f$V, S = S, logL = l1,
          W = (T / 2) * sum((s2 / q - 1)^2), LR = n * log(s2) - T * sum(log(q)), LMC = lmc,
          steps = steps)
      } else {
        l2 <- c0 - (T / 2) * log(det(S)) + adj
        res[[sprintf("S2R%d", R)]] <- list(b = f$b, V = f$V, S = S, logL = l2,
          LRC = 2 * (l2 - l1), steps = steps)
      }
    }
  }
  res$rho <- rho; res$crho <- crho
  res
}
y <- g$inv; X <- cbind(1, g$value, g$capital)
two <- tscs(y, X, 10, 20, cycles = 3)
for (m in c("S0R0", "S1R0", "S2R0", "S0R1", "S1R1", "S2R1", "S0R2", "S1R2", "S2R2")) {
  r <- two[[m]]
  put(paste0("grun.", m, ".b"), r$b); put(paste0("grun.", m, ".V"), r$V)
  put(paste0("grun.", m, ".logL"), r$logL); put(paste0("grun.", m, ".S"), r$S)
  for (k in c("LM", "W", "LR", "LMC", "LRC")) if (!is.null(r[[k]]))
    put(paste0("grun.", m, ".", k), r[[k]])
}
put("grun.rho", two$rho); put("grun.crho", two$crho)
put("grun.chi.9", qchisq(c(0.95, 0.99), 9)); put("grun.chi.45", qchisq(c(0.95, 0.99), 45))
# Groups 1 and 2 correlated only, on firms 1-3.
sub <- g$firm <= 3
three <- tscs(y[sub], X[sub, ], 3, 20, pairs = c(1, 2))
put("grun3.S2R0.S", three$S2R0$S); put("grun3.S2R0.b", three$S2R0$b)
# Iterated (maximum likelihood), cycle R0; S1 against nlme's gls.
ml <- tscs(y, X, 10, 20, mle = TRUE)
put("grun.mle.S1R0.b", ml$S1R0$b); put("grun.mle.S1R0.logL", ml$S1R0$logL)
put("grun.mle.S1R0.steps", ml$S1R0$steps); put("grun.mle.S2R0.b", ml$S2R0$b)
put("grun.mle.S2R0.logL", ml$S2R0$logL); put("grun.mle.S2R0.steps", ml$S2R0$steps)
gg <- gls(inv ~ value + capital, data = g, weights = varIdent(form = ~ 1 | firm), method = "ML")
put("grun.nlme.S1.b", coef(gg)); put("grun.nlme.S1.logL", logLik(gg))
# Panel-corrected: OLS with (X'X)^-1 sum_t X_t' (E'E/T) X_t (X'X)^-1 and plm's vcovBK.
pcse <- function(d, form, N, T) {
  fit <- plm(form, data = pdata.frame(d, index = names(d)[1:2]), model = "pooling")
  V <- vcovBK(fit, cluster = "time", type = "HC0")
  list(b = coef(fit), V = V)
}
pp <- pcse(pr, lgsp ~ lpcap + lpc + lemp + unemp, 48, 17)
put("produc.pcse.b", pp$b); put("produc.pcse.V", pp$V)
gp <- pcse(g, inv ~ value + capital, 10, 20)
put("grun.pcse.b", gp$b); put("grun.pcse.V", gp$V)
close(out)
