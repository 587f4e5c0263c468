# Reference values for the partial effects of the truncated NB2 (truncated at zero) and the
# Poisson censored from above at 10 at a given point (;Margin=matrix;
# tests/engine/count/count_keep_test.cpp), on RecreationDemand's trips (trips.csv): the fits as in
# make_count_keep_oracle.R; at the point (the means of the skiers), the derivative of the
# conditional mean (the mean over the kept range; the mean of min(y, 10)) for a continuous
# regressor and the change from 0 to 1 for the 0/1 regressors SKI and USERFEE, with
# delta-method standard errors from numDeriv's Jacobian.
# Run from this folder: Rscript make_limited_points_oracle.R
suppressMessages(library(numDeriv))
rec <- read.csv("trips.csv")[, -1]
out <- file("limited_points_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
numgrad <- function(p, f, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (f(p + e) - f(p - e)) / (2 * e[j])
  })
}
newton_fit <- function(start, ll_obs) {
  nll <- function(p) {
    v <- -sum(ll_obs(p))
    if (is.finite(v)) v else 1e10
  }
  p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 10000))$par
  for (it in 1:10) {
    H <- optimHess(p, nll)
    step <- tryCatch(drop(solve(H, numgrad(p, nll))), error = function(e) NULL)
    if (is.null(step) || nll(p - step) > nll(p)) break
    p <- p - step
  }
  p
}
obs_scores <- function(p, ll_obs, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (ll_obs(p + e) - ll_obs(p - e)) / (2 * e[j])
  })
}
ft <- trips ~ quality + ski + income + userfee + costc + costs + costh
Xt <- model.matrix(ft, rec); yt <- rec$trips; kt <- ncol(Xt)
pt <- glm(ft, family = poisson, data = rec)
dummies <- c(3, 5)  # ski, userfee
xs <- colMeans(Xt[rec$ski == 1, ])
put("point", xs)
pe_at <- function(q, mean_fn) {
  sapply(seq_len(kt), function(k) {
    if (k %in% dummies) {
      x1 <- xs; x1[k] <- 1; x0 <- xs; x0[k] <- 0
      mean_fn(rbind(x1), q) - mean_fn(rbind(x0), q)
    } else {
      h <- 1e-5
      x1 <- xs; x1[k] <- x1[k] + h; x0 <- xs; x0[k] <- x0[k] - h
      (mean_fn(rbind(x1), q) - mean_fn(rbind(x0), q)) / (2 * h)
    }
  })
}
put_point <- function(key, p, V, mean_fn) {
  f <- function(q) pe_at(q, mean_fn)
  J <- jacobian(f, p)
  put(paste0(key, ".pe"), f(p)[-1])
  put(paste0(key, ".pese"), sqrt(diag(J %*% V %*% t(J)))[-1])
  put(paste0(key, ".mean"), mean_fn(rbind(xs), p))
}
# Zero-truncated NB2 in (b, alpha).
pos <- yt > 0
ztnb_ll <- function(p) {
  lam <- exp(drop(Xt[pos, ] %*% p[1:kt])); th <- p[kt + 1]
  dnbinom(yt[pos], size = th, mu = lam, log = TRUE) - log(1 - dnbinom(0, size = th, mu = lam))
}
pz <- newton_fit(c(coef(pt), 1), ztnb_ll)
Vz <- solve(crossprod(obs_scores(pz, ztnb_ll)))
Jz <- diag(kt + 1); Jz[kt + 1, kt + 1] <- -1 / pz[kt + 1]^2
zmean <- function(X, q) {
  lam <- exp(drop(X %*% q[1:kt]))
  lam / (1 - dnbinom(0, size = 1 / q[kt + 1], mu = lam))
}
put_point("ztnb", c(pz[1:kt], 1 / pz[kt + 1]), Jz %*% Vz %*% t(Jz), zmean)
# Poisson censored from above at 10.
cen <- yt >= 10
cp_ll <- function(p) {
  lam <- exp(drop(Xt %*% p))
  ifelse(cen, ppois(9, lam, lower.tail = FALSE, log.p = TRUE), dpois(yt, lam, log = TRUE))
}
pc <- newton_fit(coef(pt), cp_ll)
Vc <- solve(optimHess(pc, function(q) -sum(cp_ll(q))))
cmean <- function(X, q) {
  lam <- exp(drop(X %*% q))
  sapply(lam, function(l) sum((0:9) * dpois(0:9, l)) + 10 * ppois(9, l, lower.tail = FALSE))
}
put_point("cenp", pc, Vc, cmean)
close(out)
