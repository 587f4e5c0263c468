# Reference values for the kept values of the count forms other than the plain Poisson and
# NB2 (tests/engine/count/count_keep_test.cpp): fitted conditional means, residuals and the
# probability of each observed count, at optim fits of the models' likelihoods, on the fixtures
# that make_count_oracle.R and make_count_effects_oracle.R wrote. The fitted mean of a
# truncated model is the mean over the kept range, of a censored one the mean of min(y, L).
# The averaged partial effects of the truncated NB2 and the censored Poisson on those means (a
# derivative for a continuous regressor, the change from 0 to 1 for a 0/1 regressor), with
# delta-method standard errors from numDeriv's Jacobian and the covariance of the fit (inverse
# outer product of the scores for the NB2, with alpha = 1/theta; inverse Hessian for the
# Poisson).
# Run from this folder: Rscript make_count_keep_oracle.R
suppressMessages({
  library(numDeriv)
  library(pscl)
})
bio <- read.csv("biochem.csv")[, -1]
rec <- read.csv("trips.csv")[, -1]
out <- file("count_keep_reference.txt", "w")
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
rows <- function(v, r) v[r]

# NB1 on bioChemists: theta_i = theta * lambda; fitted lambda.
fb <- art ~ fem + mar + kid5 + phd + ment
X <- model.matrix(fb, bio); y <- bio$art; k <- ncol(X)
nb1_ll <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); th <- p[k + 1]; ti <- th * lam
  ti * log(th / (1 + th)) + y * log(1 / (1 + th)) + lgamma(y + ti) - lgamma(ti) - lgamma(y + 1)
}
pstart <- glm(fb, family = poisson, data = bio)
p1 <- newton_fit(c(coef(pstart), 1), nb1_ll)
r1 <- 1:6
lam1 <- exp(drop(X %*% p1[1:k]))
put("nb1.rows", r1)
put("nb1.fit", lam1[r1])
put("nb1.res", (y - lam1)[r1])
put("nb1.prob", exp(nb1_ll(p1))[r1])

# The gamma count model on bioChemists: fitted lambda, probability of the observed count.
gam_ll <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); th <- p[k + 1]
  pa <- ifelse(y == 0, 1, pgamma(th * lam, shape = pmax(th * y, 1e-300)))
  pb <- pgamma(th * lam, shape = th * (y + 1))
  log(pmax(1e-20, pa - pb))
}
pg <- newton_fit(c(coef(pstart), 1), gam_ll)
put("gamma.fit", exp(drop(X %*% pg[1:k]))[r1])
put("gamma.prob", exp(gam_ll(pg))[r1])

# Zero-inflated Poisson and NB2 with logit splitting on the same regressors (pscl::zeroinfl):
# fitted (1 - F) lambda and the probability of the observed count.
for (dist in c("poisson", "negbin")) {
  z <- zeroinfl(art ~ fem + mar + kid5 + phd + ment | fem + mar + kid5 + phd + ment, data = bio,
                dist = dist, control = zeroinfl.control(reltol = 1e-14, maxit = 10000))
  pr <- predict(z, type = "prob", at = 0:max(y))
  key <- if (dist == "poisson") "zip" else "zinb"
  put(paste0(key, ".fit"), fitted(z)[r1])
  put(paste0(key, ".prob"), pr[cbind(seq_along(y), y + 1)][r1])
  put(paste0(key, ".logl"), as.numeric(logLik(z)))
}

# Trips of RecreationDemand.
ft <- trips ~ quality + ski + income + userfee + costc + costs + costh
Xt <- model.matrix(ft, rec); yt <- rec$trips; kt <- ncol(Xt)
pt <- glm(ft, family = poisson, data = rec)
rt <- c(which(yt > 0)[1:4], 1)
put("trips.rows", rt)
# Zero-truncated NB2: E[y | y > 0] = lambda / (1 - P0); rows with y = 0 are outside the sample.
pos <- yt > 0
ztnb_ll <- function(p) {
  lam <- exp(drop(Xt[pos, ] %*% p[1:kt])); th <- p[kt + 1]
  dnbinom(yt[pos], size = th, mu = lam, log = TRUE) - log(1 - dnbinom(0, size = th, mu = lam))
}
pz <- newton_fit(c(coef(pt), 1), ztnb_ll)
lz <- exp(drop(Xt %*% pz[1:kt])); p0 <- dnbinom(0, size = pz[kt + 1], mu = lz)
fz <- ifelse(pos, lz / (1 - p0), NA)
rp <- rt[pos[rt]]  # the first row, a zero, is outside the sample: missing in the engine
put("ztnb.rows", rp)
put("ztnb.fit", fz[rp])
put("ztnb.res", (yt - fz)[rp])
put("ztnb.prob", (dnbinom(yt, size = pz[kt + 1], mu = lz) / (1 - p0))[rp])
# Poisson censored from above at 10: E[min(y, 10)], probability P(Y >= 10) when censored.
cen <- yt >= 10
cp_ll <- function(p) {
  lam <- exp(drop(Xt %*% p))
  ifelse(cen, ppois(9, lam, lower.tail = FALSE, log.p = TRUE), dpois(yt, lam, log = TRUE))
}
pc <- newton_fit(coef(pt), cp_ll)
lc <- exp(drop(Xt %*% pc))
ec <- sapply(lc, function(l) sum((0:9) * dpois(0:9, l)) + 10 * ppois(9, l, lower.tail = FALSE))
rc <- c(rt, which(cen)[1:2])
put("cenp.rows", rc)
put("cenp.fit", ec[rc])
put("cenp.prob", exp(cp_ll(pc))[rc])

# Average partial effects of mean_fn(X, p) over the sample; dummy columns by the discrete change.
ape <- function(p, X, mean_fn, dummies) {
  sapply(seq_len(ncol(X)), function(k) {
    if (k %in% dummies) {
      X1 <- X; X1[, k] <- 1; X0 <- X; X0[, k] <- 0
      mean(mean_fn(X1, p) - mean_fn(X0, p))
    } else {
      h <- 1e-5
      X1 <- X; X1[, k] <- X1[, k] + h; X0 <- X; X0[, k] <- X0[, k] - h
      mean((mean_fn(X1, p) - mean_fn(X0, p)) / (2 * h))
    }
  })
}
put_effects <- function(key, p, V, X, mean_fn) {
  dummies <- which(apply(X, 2, function(v) all(v %in% c(0, 1)) && length(unique(v)) == 2))
  f <- function(q) ape(q, X, mean_fn, dummies)
  J <- jacobian(f, p)
  put(paste0(key, ".ape"), f(p)[-1])
  put(paste0(key, ".apese"), sqrt(diag(J %*% V %*% t(J)))[-1])
  put(paste0(key, ".mean"), mean(mean_fn(X, p)))
}
obs_scores <- function(p, ll_obs, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (ll_obs(p + e) - ll_obs(p - e)) / (2 * e[j])
  })
}
# The truncated NB2 in (b, alpha): E[y | y > 0] = lambda / (1 - P(0)).
Vz <- solve(crossprod(obs_scores(pz, ztnb_ll)))
Jz <- diag(kt + 1); Jz[kt + 1, kt + 1] <- -1 / pz[kt + 1]^2
zmean <- function(X, q) {
  lam <- exp(drop(X %*% q[1:kt]))
  lam / (1 - dnbinom(0, size = 1 / q[kt + 1], mu = lam))
}
put_effects("ztnb", c(pz[1:kt], 1 / pz[kt + 1]), Jz %*% Vz %*% t(Jz), Xt[pos, ], zmean)
# The Poisson censored from above at 10: E[min(y, 10)].
Vc <- solve(optimHess(pc, function(q) -sum(cp_ll(q))))
cmean <- function(X, q) {
  lam <- exp(drop(X %*% q))
  sapply(lam, function(l) sum((0:9) * dpois(0:9, l)) + 10 * ppois(9, l, lower.tail = FALSE))
}
put_effects("cenp", pc, Vc, Xt, cmean)
close(out)
