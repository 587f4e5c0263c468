# Reference values for ARMA (tests/engine/descriptive/armax_test.cpp) and the series it reads.
# Run from this folder: Rscript make_armax_oracle.R
data(LakeHuron); data(WWWusage)
out <- file("armax_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/timeseries/make_armax_oracle.R with",
                 R.version.string), out)

lake <- as.numeric(LakeHuron)
www <- as.numeric(WWWusage)
# 98 rows of LakeHuron with a trend; the last four rows hold the trend only (forecast rows).
write.csv(data.frame(level = c(lake, rep(NA, 4)), trend = seq_len(length(lake) + 4)),
          "lakehuron.csv", row.names = FALSE, na = "-999", quote = FALSE)
write.csv(data.frame(usage = www), "wwwusage.csv", row.names = FALSE, quote = FALSE)

# Conditional least squares as the command iterates: OLS start values for phi and b, theta 0,
# Gauss-Newton steps from the derivative recursions (minus the moving-average terms), the
# vector with the smallest sum of squares kept, stop when the squared step is below 1e-8,
# then a final pass on the best vector.
css <- function(y, X, p, d, q, maxit = 100) {
  Y <- y; T <- length(Y)
  if (d > 0) for (k in 1:d) { W <- rep(0, T); W[(k + 1):T] <- diff(Y)[k:(T - 1)]; Y <- W }
  K <- ncol(X); first <- d + p + 1; np <- p + K + q
  Z0 <- cbind(if (p > 0) sapply(1:p, function(j) Y[(first:T) - j]) else NULL, X[first:T, , drop = FALSE])
  b <- c(solve(crossprod(Z0), crossprod(Z0, Y[first:T])), rep(0, q))
  pass <- function(b) {
    phi <- b[seq_len(p)]; beta <- b[p + seq_len(K)]; th <- b[p + K + seq_len(q)]
    e <- rep(0, T); Zd <- matrix(0, T, np)
    for (t in first:T) {
      v <- Y[t] - sum(beta * X[t, ]) - (if (p > 0) sum(phi * Y[t - (1:p)]) else 0)
      for (j in 1:q) if (j < t) v <- v - th[j] * e[t - j]
      e[t] <- v
      z <- c(if (p > 0) Y[t - (1:p)] else NULL, X[t, ], sapply(1:q, function(k) if (k < t) e[t - k] else 0))
      for (j in 1:q) if (t - j >= first) z <- z - th[j] * Zd[t - j, ]
      Zd[t, ] <- z
    }
    Zt <- Zd[first:T, , drop = FALSE]; et <- e[first:T]
    G <- crossprod(Zt); g <- crossprod(Zt, et)
    list(e = e, sse = sum(et^2), sum = sum(et), Ginv = solve(G), delta = solve(G, g))
  }
  best <- 1e30; bestb <- b; it <- 0; final <- FALSE
  repeat {
    r <- pass(b)
    if (r$sse < best) { best <- r$sse; bestb <- b }
    if (final) break
    it <- it + 1
    if (sum(r$delta^2) < 1e-8) { b <- bestb; final <- TRUE }
    else if (it < maxit) b <- b + as.numeric(r$delta)
    else { b <- bestb; final <- TRUE }
  }
  nn <- T - d - p
  s2 <- (r$sse - r$sum^2 / nn) / nn
  list(b = b, sse = r$sse, it = it, V = s2 * r$Ginv, e = r$e, Y = Y)
}

# ARMA;Lhs=level;Rhs=one;Model=2,0,1 on LakeHuron.
f <- css(lake, matrix(1, length(lake), 1), 2, 0, 1)
put("lake201.b", f$b); put("lake201.sse", f$sse); put("lake201.iter", f$it)
put("lake201.se", sqrt(diag(f$V)))
a <- arima(lake, order = c(2, 0, 1), method = "CSS")
cf <- coef(a)
put("lake201.arima", c(cf["ar1"], cf["ar2"], cf["intercept"] * (1 - cf["ar1"] - cf["ar2"]), cf["ma1"]))
put("lake201.arima.sse", sum(residuals(a)^2))
# Forecasts of the recursion: Y(T+h) = mu + phi1 Y(T+h-1) + phi2 Y(T+h-2) + theta e(T+h-1).
T <- length(lake); Yf <- c(lake, rep(0, 4)); ef <- c(f$e, rep(0, 4))
for (h in 1:4) { t <- T + h; Yf[t] <- f$b[3] + f$b[1] * Yf[t - 1] + f$b[2] * Yf[t - 2] + f$b[4] * ef[t - 1] }
put("lake201.forecast", Yf[T + 1:4])
# predict.arima from the CSS fit (the same recursion, from R's own CSS estimates).
put("lake201.predict", as.numeric(predict(a, n.ahead = 4)$pred))

# MA(1) with a time trend: ;Rhs=one,trend;Model=0,0,1.
tr <- seq_along(lake)
f <- css(lake, cbind(1, tr), 0, 0, 1)
put("lakema1.b", f$b); put("lakema1.sse", f$sse); put("lakema1.iter", f$it)
a <- arima(lake, order = c(0, 0, 1), xreg = tr, method = "CSS")
put("lakema1.arima", coef(a)[c("intercept", "tr", "ma1")])
put("lakema1.arima.sse", sum(residuals(a)^2))

# WWWusage with ;Model=1,1,1 and ONE.
f <- css(www, matrix(1, length(www), 1), 1, 1, 1)
put("www111.b", f$b); put("www111.sse", f$sse); put("www111.iter", f$it)
a <- arima(diff(www), order = c(1, 0, 1), method = "CSS")
cf <- coef(a)
put("www111.arima", c(cf["ar1"], cf["intercept"] * (1 - cf["ar1"]), cf["ma1"]))
put("www111.arima.sse", sum(residuals(a)^2))
# Fitted levels: y1 plus the cumulated fitted differences.
fd <- rep(0, length(www)); fd[3:length(www)] <- f$Y[3:length(www)] - f$e[3:length(www)]
fd[2] <- f$Y[2]
put("www111.fitted", (www[1] + cumsum(c(0, fd[-1])))[c(2, 3, 50, 100)])

# WWWusage rows 1-96 with ;Model=1,1,1, ONE and ;Pds=4: the level forecasts of rows 97-100
# start from the last observed level. stats::arima's predict with the same coefficients (the
# drift mu of the differences enters arima as the coefficient mu/(1 - phi) of a time trend,
# whose difference is 1): its Kalman forecasts, from the exact filter, equal the recursion's
# once the moving-average start-up has died out.
n <- 96
f <- css(www[1:n], matrix(1, n, 1), 1, 1, 1)
put("www111f.b", f$b)
a <- arima(www[1:n], order = c(1, 1, 1), xreg = seq_len(n),
           fixed = c(f$b[1], f$b[3], f$b[2] / (1 - f$b[1])), transform.pars = FALSE)
put("www111f.predict", as.numeric(predict(a, n.ahead = 4, newxreg = n + 1:4)$pred))
# The same from the recursion: the forecast differences cumulated onto y(96).
dY <- c(f$Y[1:n], rep(0, 4)); ef <- c(f$e, rep(0, 4))
for (h in 1:4) { t <- n + h; dY[t] <- f$b[2] + f$b[1] * dY[t - 1] + f$b[3] * ef[t - 1] }
put("www111f.forecast", www[n] + cumsum(dY[n + 1:4]))

# ;Maxit=0: the start vector's results.
f <- css(lake, matrix(1, length(lake), 1), 2, 0, 1, maxit = 0)
put("lake201.maxit0.b", f$b); put("lake201.maxit0.sse", f$sse)
close(out)
