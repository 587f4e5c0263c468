# Reference values for KERNEL, NPREG and LOWESS (tests/engine/descriptive/kernel_test.cpp and
# lowess_test.cpp), written out as direct sums in R:
#   - the kernel densities of faithful$eruptions on the grid lo = xmin - h, step (hi - lo)/m
#     for each of the eight kernels (Beta as 0.75(1 - u^2)), the moments, the Jarque-Bera
#     statistic n(S^2/6 + K^2/24), and R's density(bw = h) at the same points;
#   - the Nadaraya-Watson regression of cars$dist on cars$speed at the data points with the
#     leave-one-out criterion;
#   - LOWESS: three robust fits of weighted lm(y ~ poly(x, 3, raw = TRUE)) (cars, span 0.5) and
#     of the local linear fit on mtcars (mpg on wt, hp, span 0.7) with its local coefficients,
#     and loess(degree = 1, family = "gaussian", surface = "direct", normalize = FALSE);
#   - the grid ;Smooth=0.2,0.1,0.5 of waiting on eruptions (the sum of squares at each span);
#   - ;KDE=list: the kernel sums at the listed points (and their CDF with ;CDF).
# Run from this folder: Rscript make_kernel_oracle.R
out <- file("kernel_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/descriptive/make_kernel_oracle.R with",
                 R.version.string), out)
write.csv(data.frame(erupt = faithful$eruptions, waiting = faithful$waiting),
          "kernel_faithful.csv", row.names = FALSE)
write.csv(data.frame(speed = cars$speed, dist = cars$dist), "kernel_cars.csv", row.names = FALSE)
write.csv(data.frame(mpg = mtcars$mpg, wt = mtcars$wt, hp = mtcars$hp), "kernel_mtcars.csv",
          row.names = FALSE)

kern <- list(
  E = function(u) ifelse(abs(u) <= sqrt(5), 0.75 * (1 - 0.20000000298023224 * u^2) / sqrt(5), 0),
  N = function(u) { v <- pmin(pmax(u, -20), 20); 0.3989422804014327 * exp(-0.5 * v^2) },
  L = function(u) { e <- exp(-abs(u)); e / (1 + e)^2 },
  U = function(u) ifelse(abs(u) <= 1, 0.5, 0),
  B = function(u) ifelse(abs(u) <= 1, 0.75 * (1 + u) * (1 - u), 0),
  C = function(u) ifelse(abs(u) <= 0.5, 1 + cos(2 * 3.141592653589793 * u), 0),
  T = function(u) ifelse(abs(u) <= 1, 1 - abs(u), 0),
  P = function(u) { a <- abs(u); ifelse(a <= 0.5, 4/3 - 8 * u^2 + 8 * a^3,
                                        ifelse(a <= 1, 8/3 * (1 - a)^3, 0)) })

# ---- KERNEL;Rhs=eruptions
x <- faithful$eruptions; n <- length(x)
m <- mean(x); d <- x - m; s <- sqrt(sum(d^2) / (n - 1))
S <- sum(d^3) / (n - 1) / s^3; K <- sum(d^4) / (n - 1) / s^4 - 3
rule <- function(s, range, N) min(1.06 * s / N^0.2,
                                  0.89999997615814209 * min(s, range * 0.3333333333333333) / N^0.2)
h <- rule(s, max(x) - min(x), n)
put("eruptions.moments", c(n, m, s, S, K, n * (S^2 / 6 + K^2 / 24), min(x), max(x), h))
lo <- min(x) - h; hi <- h + max(x); npt <- n
z <- lo + (0:(npt - 1)) * (hi - lo) / npt
put("eruptions.z", z)
for (k in names(kern)) {
  f <- sapply(z, function(zz) sum(kern[[k]]((zz - x) / h) / h)) / n
  f[f < 1e-10] <- 0
  put(paste0("eruptions.", k), f)
}
for (k in c("epanechnikov", "gaussian")) {
  dd <- density(x, bw = h, kernel = k, n = 2^14, from = lo - 1, to = hi + 1)
  put(paste0("eruptions.density.", k), approx(dd$x, dd$y, z)$y)
}

# ---- NPREG;Lhs=dist;Rhs=speed (logistic kernel, the rule of thumb on speed)
xs <- cars$speed; ys <- cars$dist; n <- length(xs)
o <- order(xs); xs <- xs[o]; ys <- ys[o]
m <- mean(xs); s <- sqrt(sum((xs - m)^2) / (n - 1))
h <- rule(s, max(xs) - min(xs), n)
fit <- cv <- numeric(n)
for (i in 1:n) {
  a <- kern$L((xs[i] - xs) / h) / h
  fit[i] <- sum(a * ys) / sum(a)
  cv[i] <- (ys[i] - sum(a[-i] * ys[-i]) / sum(a[-i]))^2
}
put("npreg.h", h)
put("npreg.fit", fit)
put("npreg.cv", sum(cv) / n)
# the fit at each data row (rows in their own order)
put("npreg.keep", fit[order(o)])

# ---- LOWESS
robust <- function(e) {
  mm <- median(abs(e)); u <- e / (6 * mm)
  ifelse(abs(u) < 1, (1 - u^2)^2, 0)
}
lowess_cubic <- function(x, y, span) {
  o <- order(x); x <- x[o]; y <- y[o]; n <- length(x)
  q <- trunc(n * span + 0.5); r <- rep(1, n); fits <- list()
  for (pass in 1:3) {
    yhat <- numeric(n)
    for (i in 1:n) {
      d <- abs(x[i] - x); dq <- sort(d)[q]; u <- d / dq
      w <- ifelse(u < 1, (1 - u^3)^3, 0) * r
      xc <- x - x[i]
      b <- coef(lm(y ~ xc + I(xc^2) + I(xc^3), weights = w))
      yhat[i] <- b[1]
    }
    fits[[pass]] <- yhat
    r <- robust(y - yhat)
  }
  list(x = x, y = y, fits = fits, ssr = sum((y - fits[[3]])^2), order = o)
}
cl <- lowess_cubic(cars$speed, cars$dist, 0.5)
put("lowess.cars.fit1", cl$fits[[1]])
put("lowess.cars.fit3", cl$fits[[3]])
put("lowess.cars.ssr", cl$ssr)
# the same fit with poly(x, 3, raw = TRUE) on the uncentred x (the Part's local cubic)
o <- order(cars$speed); xx <- cars$speed[o]; yy <- cars$dist[o]; q <- trunc(50 * 0.5 + 0.5)
raw1 <- sapply(1:50, function(i) {
  d <- abs(xx[i] - xx); u <- d / sort(d)[q]; w <- ifelse(u < 1, (1 - u^3)^3, 0)
  predict(lm(yy ~ poly(xx, 3, raw = TRUE), weights = w), newdata = data.frame(xx = xx[i]))
})
put("lowess.cars.raw1", raw1)
for (span in c(0.2, 0.3, 0.4, 0.5))
  put(sprintf("lowess.faithful.grid.%.1f", span),
      lowess_cubic(faithful$eruptions, faithful$waiting, span)$ssr)
# the best span's fits at each data row (rows in their own order)
fl <- lowess_cubic(faithful$eruptions, faithful$waiting, 0.2)
put("lowess.faithful.keep", fl$fits[[3]][order(fl$order)])

lowess_linear <- function(X, y, span) {
  n <- nrow(X); q <- trunc(n * span + 0.5); r <- rep(1, n); fits <- list()
  beta <- matrix(0, n, ncol(X) + 1)
  for (pass in 1:3) {
    yhat <- numeric(n)
    for (i in 1:n) {
      d <- sqrt(rowSums((X - matrix(X[i, ], n, ncol(X), byrow = TRUE))^2))
      u <- d / sort(d)[q]
      w <- ifelse(u < 1, (1 - u^3)^3, 0) * r
      b <- coef(lm(y ~ X, weights = w))
      yhat[i] <- sum(c(1, X[i, ]) * b)
      if (pass == 3) beta[i, ] <- b
    }
    fits[[pass]] <- yhat
    r <- robust(y - yhat)
  }
  list(fits = fits, beta = beta, ssr = sum((y - fits[[3]])^2))
}
X <- as.matrix(mtcars[, c("wt", "hp")])
ml <- lowess_linear(X, mtcars$mpg, 0.7)
put("lowess.mtcars.fit1", ml$fits[[1]])
put("lowess.mtcars.fit3", ml$fits[[3]])
put("lowess.mtcars.beta", t(ml$beta))
put("lowess.mtcars.ssr", ml$ssr)
put("lowess.mtcars.ols_ssr", sum(resid(lm(mtcars$mpg ~ X))^2))
lo1 <- loess(mpg ~ wt + hp, data = mtcars, span = 0.7, degree = 1, family = "gaussian",
             surface = "direct", normalize = FALSE)
put("lowess.mtcars.loess", fitted(lo1))
# ---- KERNEL;KDE=list: the estimate summed at each listed point, sum_j w_j K((x - x_j)/h)/(n h)
# (0 below 1e-10), and with ;CDF the estimate's distribution function sum_j w_j C((x - x_j)/h)/n
# with C the kernel's integral (plogis for the logistic kernel, pnorm for the normal);
# the weights scaled to sum to n.
kde <- function(pts, x, h, k, w = rep(1, length(x))) {
  w <- w * length(x) / sum(w)
  sapply(pts, function(p) { f <- sum(w * kern[[k]]((p - x) / h)) / h; if (f < 1e-10) 0 else f }) /
    length(x)
}
cdf <- function(pts, x, h, C) sapply(pts, function(p) mean(C((p - x) / h)))
x <- faithful$eruptions; n <- length(x)
s <- sd(x); h <- rule(s, max(x) - min(x), n)
pts <- c(1.6, 2.5, 3.5, 4.5, 9)
put("kde.points", pts)
put("kde.erupt.E", kde(pts, x, h, "E"))
put("kde.erupt.L", kde(pts, x, h, "L"))
put("kde.cdf.points", c(2, 3.5, 4.5))
put("kde.erupt.cdf.L", cdf(c(2, 3.5, 4.5), x, h, plogis))
put("kde.erupt.cdf.N", cdf(c(2, 3.5, 4.5), x, h, pnorm))
# mpg weighted by hp, the normal kernel with ;Smooth=2.
put("kde.mpg.points", c(12, 20, 33.9))
put("kde.mpg.N.hp", kde(c(12, 20, 33.9), mtcars$mpg, 2, "N", mtcars$hp))
close(out)
