# Reference values for regression with AR(1) disturbances on AER's USMacroG (quarterly,
# 1950-2000, 204 observations): consumption on dpi in levels (Prais-Winsten; the disturbances
# are close to a unit root there, so maximum likelihood runs to rho = 1), and the growth rates
# of consumption on those of dpi (203 observations; every method).
# Run from this folder: Rscript make_ar1_oracle.R  (writes usmacro.csv, ar1_reference.txt)
#
# The iterated estimators are written out here step by step (a generalised least-squares fit
# at a given rho, the residual pass on the untransformed data giving rho = 1 - DW/2, the
# stopping rule |rho change| < 0.001, and one last fit at the final rho), so that the final
# rho and the coefficients are reproduced exactly; lm() on the transformed data and
# stats::arima() give the independent checks.
suppressMessages(library(AER))
options(digits = 17)
data(USMacroG)
d <- data.frame(cons = as.numeric(USMacroG[, "consumption"]),
                dpi = as.numeric(USMacroG[, "dpi"]),
                cgrowth = c(NA, 100 * diff(log(as.numeric(USMacroG[, "consumption"])))),
                dgrowth = c(NA, 100 * diff(log(as.numeric(USMacroG[, "dpi"])))),
                lgdp = log(as.numeric(USMacroG[, "gdp"])))
d$lgdp1 <- c(NA, head(d$lgdp, -1))
d$trend <- seq_len(nrow(d))
write.csv(d, "usmacro.csv", row.names = TRUE, na = "-999")
out <- file("ar1_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "AER", packageVersion("AER"), ";",
                 date()), out)
full <- function(V) as.vector(t(V))


# The transformed data at rho: Prais-Winsten keeps observation 1 scaled by sqrt(1 - rho^2),
# Cochrane-Orcutt leaves it out.
transform <- function(rho, keep_first) {
  ys <- y[-1] - rho * y[-n]
  Xs <- Xfit[-1, , drop = FALSE] - rho * Xfit[-n, , drop = FALSE]
  if (keep_first) {
    f <- sqrt(1 - rho^2)
    ys <- c(f * y[1], ys)
    Xs <- rbind(f * Xfit[1, ], Xs)
  }
  list(y = ys, X = Xs)
}
gls <- function(rho, keep_first) {
  t <- transform(rho, keep_first)
  fit <- lm.fit(t$X, t$y)
  list(b = fit$coefficients, ss = sum(fit$residuals^2), XtXi = solve(crossprod(t$X)))
}
# The residual pass: S (sum from t = 2), C, e_1^2, e_n^2 and rho = 1 - DW/2.
residual_pass <- function(b) {
  e <- as.vector(y - X %*% b)
  S <- sum(e[-1]^2)
  C <- sum(e[-1] * e[-n])
  dw <- (2 * (S - C) - e[n]^2 + e[1]^2) / (S + e[1]^2)
  list(S = S, C = C, e1 = e[1]^2, en = e[n]^2, rho = 1 - dw / 2, dw = dw)
}
# The maximum-likelihood update of rho: the root of the cubic in rho.
ml_rho <- function(rp) {
  Sp <- rp$S - rp$en
  D <- (n - 1) * Sp
  a <- (2 - n) * rp$C / D
  b <- ((n - 1) * rp$e1 - n * (Sp + rp$e1) - rp$S) / D
  c <- n * rp$C / D
  p <- b - a^2 / 3
  q <- a * (2 * a^2 / 27 - b / 3) + c
  phi <- acos(q * sqrt(27) / (2 * p * sqrt(-p)))
  -2 * sqrt(-p / 3) * cos(phi / 3 + 1.047197551) - a / 3
}
iterate <- function(keep_first, ml = FALSE, limit = 20) {
  b0 <- lm.fit(Xfit, y)$coefficients
  rho <- residual_pass(b0)$rho
  best_ss <- 1e30; best_rho <- rho; count <- 1; final <- FALSE
  repeat {
    g <- gls(rho, keep_first)
    if (final) break
    if (g$ss < best_ss) { best_ss <- g$ss; best_rho <- rho }
    prev <- rho
    rp <- residual_pass(g$b)
    rho <- if (ml) ml_rho(rp) else rp$rho
    if (abs(rho - prev) < 0.001) {
      if (best_ss < g$ss) rho <- best_rho
      final <- TRUE
      next
    }
    if (count >= limit) { final <- TRUE; next }
    count <- count + 1
  }
  df <- (if (keep_first) n else n - 1) - K
  su2 <- g$ss / df
  f <- sqrt(1 - rho^2)
  list(rho = rho, b = g$b, ss = g$ss, V = su2 * g$XtXi, su = sqrt(su2), se = sqrt(su2) / f,
       count = count, f = f)
}


run_all <- function(prefix, yy, XX, all = TRUE) {
  y <<- yy; X <<- XX; Xfit <<- XX; n <<- length(y); K <<- ncol(X)
  pw <- iterate(TRUE)
  key <- function(k) paste0(prefix, k)
  put(key("pw.rho"), pw$rho)
  put(key("pw.b"), pw$b)
  put(key("pw.v"), full(pw$V))
  put(key("pw.su"), pw$su)
  put(key("pw.se_rho"), pw$f / sqrt(n - 1))
  # The independent check: lm on the Prais-Winsten data at the final rho, and the
  # Durbin-Watson rho of its residuals on the untransformed data.
  tpw <- transform(pw$rho, TRUE)
  lpw <- lm(tpw$y ~ tpw$X - 1)
  put(key("pw.lm_b"), coef(lpw))
  put(key("pw.lm_v"), full(vcov(lpw)))
  put(key("pw.lm_dw_rho"), residual_pass(coef(lpw))$rho)
  if (!all) return(invisible())

  co <- iterate(FALSE)
  put(key("co.rho"), co$rho)
  put(key("co.b"), co$b)
  put(key("co.v"), full(co$V))
  tco <- transform(co$rho, FALSE)
  lco <- lm(tco$y ~ tco$X - 1)
  put(key("co.lm_b"), coef(lco))
  put(key("co.lm_v"), full(vcov(lco)))

  ml <- iterate(TRUE, ml = TRUE)
  put(key("ml.rho"), ml$rho)
  put(key("ml.b"), ml$b)
  put(key("ml.se_rho"), ml$f / sqrt(n))
  am <- arima(y, order = c(1, 0, 0), xreg = X[, 2], method = "ML")
  put(key("ml.arima"), coef(am))  # ar1, intercept, slope

  # The grid -0.9, -0.8, ..., 0.9 (Prais-Winsten data): the rho of the smallest sum of squares.
  grid <- seq(-0.9, 0.9, by = 0.1)
  ss <- sapply(grid, function(r) gls(r, TRUE)$ss)
  best <- grid[which.min(ss)]
  gg <- gls(best, TRUE)
  put(key("grid.points"), length(grid))
  put(key("grid.rho"), best)
  put(key("grid.b"), gg$b)

  # rho fixed at 0.5.
  fx <- gls(0.5, TRUE)
  put(key("fixed.b"), fx$b)
  put(key("fixed.v"), full(fx$ss / (n - K) * fx$XtXi))
}
run_all("levels.", d$cons, cbind(1, d$dpi), all = FALSE)
run_all("growth.", d$cgrowth[-1], cbind(1, d$dgrowth[-1]))

# 2SLS with AR(1) disturbances (Prais-Winsten): the transformed regressors are the
# first-stage fits on one, trend, lgdp1 and lgdp; the residuals use dgrowth itself.
s <- d[-1, ]
y <- s$cgrowth; X <- cbind(1, s$dgrowth); n <- length(y); K <- 2
Z <- cbind(1, s$trend, s$lgdp1, s$lgdp)
Xfit <- Z %*% solve(crossprod(Z), crossprod(Z, X))
b2 <- solve(crossprod(Xfit), crossprod(Xfit, y))
Xfit_rho <- residual_pass(b2)$rho
iv <- iterate(TRUE)
put("iv.start_rho", Xfit_rho)
put("iv.pw.rho", iv$rho)
put("iv.pw.b", iv$b)
put("iv.pw.v", full(iv$V))
close(out)
