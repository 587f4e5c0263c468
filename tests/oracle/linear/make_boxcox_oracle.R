# Reference values for BOXCOX (tests/engine/linear/boxcox_test.cpp) on R's trees data. Debian:
# r-base-core r-cran-mass r-cran-numderiv. Run from the source root:
#   Rscript tests/oracle/linear/make_boxcox_oracle.R
# The log-likelihood is the one the estimator maximises:
#   sum_i -1/2 ln(2 pi s2) - e_i^2 / (2 s2) + (theta - 1) ln y_i,
#   e_i = y_i^(theta) - sum_k b_k x_ik^(lambda) - sum_j c_j z_ij,
# with u^(l) = (u^l - 1)/l (ln u at l = 0). Forms: 1 theta = lambda and no regressor
# transformed; 2 y untransformed (y - 1, no Jacobian); 3 theta = lambda; 4 theta free.
library(MASS)
library(numDeriv)
out <- "tests/oracle/linear/boxcox_reference.txt"
lines <- c("# written by make_boxcox_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
write.csv(trees, "tests/oracle/linear/trees.csv")
bc <- function(u, l) if (abs(l) < 1e-6) log(u) else (u^l - 1) / l
y <- trees$Volume; n <- length(y)

# Form 1 on a grid: MASS::boxcox's profile log-likelihood differs from ours by a constant.
grid <- seq(-0.25, 0.25, length.out = 11)
m <- boxcox(Volume ~ log(Girth) + log(Height), data = trees, lambda = grid, plotit = FALSE)
put("grid_lambda", grid)
put("grid_loglik_differences", m$y - m$y[1])
put("grid_best_lambda", grid[which.max(m$y)])

# The likelihood by form; p = (slopes of X, slopes of Z, lambda, [theta], s2).
negll <- function(p, form, X, Z, y) {
  kx <- ncol(X); kz <- ncol(Z)
  l <- p[kx + kz + 1]
  th <- switch(form, l, 1, l, p[kx + kz + 2])
  s2 <- p[length(p)]
  if (s2 <= 0) return(1e10)
  fit <- Z %*% p[kx + seq_len(kz)]
  if (kx > 0) fit <- fit + sapply(seq_len(kx), function(k) bc(X[, k], l)) %*% p[seq_len(kx)]
  z <- if (form == 2) y - 1 else bc(y, th)
  e <- z - fit
  jac <- if (form == 2) 0 else (th - 1) * sum(log(y))
  -(sum(-0.5 * log(2 * pi * s2) - e^2 / (2 * s2)) + jac)
}
# The score of the same likelihood, written out (d/dl of u^(l): (u^l ln u - u^(l))/l).
bc1 <- function(u, l) if (abs(l) < 1e-6) log(u)^2 / 2 else (u^l * log(u) - bc(u, l)) / l
grad <- function(p, form, X, Z, y) {
  kx <- ncol(X); kz <- ncol(Z)
  l <- p[kx + kz + 1]
  th <- switch(form, l, 1, l, p[kx + kz + 2])
  s2 <- p[length(p)]
  bx <- p[seq_len(kx)]; bz <- p[kx + seq_len(kz)]
  XT <- if (kx > 0) sapply(seq_len(kx), function(k) bc(X[, k], l)) else matrix(0, length(y), 0)
  X1 <- if (kx > 0) sapply(seq_len(kx), function(k) bc1(X[, k], l)) else matrix(0, length(y), 0)
  z <- if (form == 2) y - 1 else bc(y, th)
  e <- as.vector(z - XT %*% bx - Z %*% bz)
  dl <- -as.vector(X1 %*% bx)
  if (form %in% c(1, 3)) dl <- dl + bc1(y, l)
  g <- c(colSums(XT * e), colSums(Z * e), sum(e * dl) * -1) / s2
  g[kx + kz + 1] <- -sum(e * dl) / s2 + if (form %in% c(1, 3)) sum(log(y)) else 0
  if (form == 4) g <- c(g, -sum(e * bc1(y, th)) / s2 + sum(log(y)))
  c(g, -length(y) / (2 * s2) + sum(e^2) / (2 * s2^2))
}

# The slopes and s2 are profiled out: least squares of the transformed data at (lambda,
# theta); the transformation parameters then maximise the profile by nlminb.
profile <- function(q, form, X, Z, y) {
  l <- q[1]; th <- switch(form, l, 1, l, q[2])
  W <- Z
  if (ncol(X) > 0) W <- cbind(sapply(seq_len(ncol(X)), function(k) bc(X[, k], l)), Z)
  z <- if (form == 2) y - 1 else bc(y, th)
  f <- lm.fit(W, z)
  list(p = c(coef(f), l, if (form == 4) th, mean(f$residuals^2)))
}
fitml <- function(form, X, Z, y, key) {
  obj <- function(q) negll(profile(q, form, X, Z, y)$p, form, X, Z, y)
  q0 <- if (form == 4) c(1, 1) else 1
  o <- nlminb(q0, obj, control = list(rel.tol = 1e-15, x.tol = 1e-12, eval.max = 2000,
                                      iter.max = 1000))
  p <- profile(o$par, form, X, Z, y)$p
  # The Hessian: the numerical Jacobian (Richardson extrapolation, numDeriv) of the score.
  H <- -jacobian(function(q) grad(q, form, X, Z, y), p)
  H <- (H + t(H)) / 2
  stopifnot(max(abs(grad(p, form, X, Z, y) +
                  sapply(seq_along(p), function(k) {
                    h <- 1e-6 * max(1, abs(p[k])); u <- p; d <- p; u[k] <- u[k] + h; d[k] <- d[k] - h
                    (negll(u, form, X, Z, y) - negll(d, form, X, Z, y)) / (2 * h)
                  })) / (1 + abs(grad(p, form, X, Z, y)))) < 1e-2)
  put(paste0(key, "_b"), p)
  put(paste0(key, "_logl"), -negll(p, form, X, Z, y))
  put(paste0(key, "_se"), sqrt(diag(solve(H))))
  p
}
one <- matrix(1, n, 1)
lg <- cbind(log(trees$Girth), log(trees$Height))
gh <- cbind(trees$Girth, trees$Height)
fitml(1, matrix(0, n, 0), cbind(lg, one), y, "ml_form1")
fitml(2, gh, one, y, "ml_form2")
p3 <- fitml(3, gh, one, y, "ml_form3")
fitml(4, gh, one, y, "ml_form4")
# Elasticities at the means, form 3: b_k m_k^lambda / (1 + theta * fitted transformed value).
l <- p3[4]; m <- colMeans(gh)
fit <- sum(p3[1:2] * sapply(m, bc, l = l)) + p3[3]
put("ml_form3_epsilon", c(p3[1:2] * m^l / (1 + l * fit), 0))
# A fixed lambda (form 3, lambda = 0.5): least squares of the transformed data.
z <- bc(y, 0.5); Xf <- cbind(bc(gh[, 1], 0.5), bc(gh[, 2], 0.5), 1)
f <- lm.fit(Xf, z); s2 <- mean(f$residuals^2)
put("fixed_form3_b", c(coef(f), 0.5, s2))
put("fixed_form3_logl", -n / 2 * (log(s2) + 1 + log(2 * pi)))
put("fixed_form3_se", c(sqrt(diag(s2 * solve(crossprod(Xf)))), 0, sqrt(2 * s2^2 / n)))
# Heteroscedasticity weights W = Height / 60: the variance of observation i is s2 g_i with
# g_i = (W_i^2)^(lambda); at lambda = 0.5 (form 3) weighted least squares with weights 1/g.
W <- trees$Height / 60; g <- bc(W^2, 0.5)
fw <- lm.wfit(Xf, z, 1 / g); s2w <- sum(fw$residuals^2 / g) / n
put("wts_form3_b", c(coef(fw), 0.5, s2w))
put("wts_form3_logl", -n / 2 * (log(s2w) + 1 + log(2 * pi)) - sum(log(g)) / 2 +
      (0.5 - 1) * sum(log(y)))
writeLines(lines, out)
