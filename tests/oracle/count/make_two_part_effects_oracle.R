# Reference values for the partial effects of the zero-inflated and hurdle models at given
# points (;Margin=matrix) and with ;EPA= category dummies (tests/engine/count/count_effects_test.cpp),
# on pscl's bioChemists (biochem.csv, written by make_count_oracle.R). The fits are
# pscl::zeroinfl and pscl::hurdle polished by optim, the covariance the inverse outer product
# of the per-observation scores. The effects are central differences of the model's mean
# E[y] with respect to each data value, taken through both equations at once for a variable
# in both (the combined effect); standard errors by the delta method with numDeriv's Jacobian.
# Run from this folder: Rscript make_two_part_effects_oracle.R
suppressMessages({
  library(pscl)
  library(numDeriv)
})
bio <- read.csv("biochem.csv")[, -1]
out <- file("two_part_effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

X <- cbind(one = 1, as.matrix(bio[, c("fem", "mar", "kid5", "phd", "ment")]))
y <- bio$art; k <- ncol(X)
scores <- function(f, p) sapply(seq_along(p), function(j) {
  e <- rep(0, length(p)); e[j] <- 1e-6 * max(1, abs(p[j]))
  (f(p + e) - f(p - e)) / (2 * e[j])
})
# d(v, in_c, in_z): the effect on mean(E(Xc, Xz, p)) of the variable v, moved in the count
# columns (in_c), the zero-equation columns (in_z) or both at once.
effects <- function(p, Xc, Xz, E) {
  h <- 1e-5
  d <- function(v, in_c, in_z) {
    Xc1 <- Xc; Xc0 <- Xc; Xz1 <- Xz; Xz0 <- Xz
    if (in_c) { Xc1[, v] <- Xc1[, v] + h; Xc0[, v] <- Xc0[, v] - h }
    if (in_z) { Xz1[, v] <- Xz1[, v] + h; Xz0[, v] <- Xz0[, v] - h }
    (mean(E(Xc1, Xz1, p)) - mean(E(Xc0, Xz0, p))) / (2 * h)
  }
  d
}

# ---- Zero-inflated Poisson, logit splitting on one, fem, ment; the point: the women's means.
Zs <- X[, c("one", "fem", "ment")]
zi_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); w <- plogis(drop(Zs %*% p[k + 1:3]))
  log((1 - w) * dpois(y, lam) + w * (y == 0))
}
m <- zeroinfl(art ~ fem + mar + kid5 + phd + ment | fem + ment, data = bio, dist = "poisson",
              control = zeroinfl.control(reltol = 1e-15, maxit = 100000))
p <- optim(c(coef(m, "count"), coef(m, "zero")), function(q) -sum(zi_obs(q)), method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000))$par
V <- solve(crossprod(scores(zi_obs, p)))
zi_mean <- function(Xc, Xz, q) (1 - plogis(drop(Xz %*% q[k + 1:3]))) * exp(drop(Xc %*% q[1:k]))
xw <- colMeans(X[bio$fem == 1, ]); zw <- colMeans(Zs[bio$fem == 1, ])
zi_at <- function(q) {
  Xc <- rbind(xw); Xz <- rbind(zw)
  e <- effects(q, Xc, Xz, zi_mean)
  c(sapply(c("fem", "mar", "kid5", "phd", "ment"), function(v) e(v, TRUE, v %in% colnames(Zs))),
    sapply(c("fem", "ment"), function(v) e(v, TRUE, TRUE)))
}
put("zipm.point", c(xw, zw))
put("zipm.mean", zi_mean(rbind(xw), rbind(zw), p))
put("zipm.pe", zi_at(p))
J <- jacobian(zi_at, p)
put("zipm.se", sqrt(diag(J %*% V %*% t(J))))

# ---- The same with a negative binomial count part (probit splitting), in (b, alpha, g).
zinb_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); w <- pnorm(drop(Zs %*% p[k + 1 + 1:3]))
  log((1 - w) * dnbinom(y, size = 1 / p[k + 1], mu = lam) + w * (y == 0))
}
mn <- zeroinfl(art ~ fem + mar + kid5 + phd + ment | fem + ment, data = bio, dist = "negbin",
               link = "probit", control = zeroinfl.control(reltol = 1e-15, maxit = 100000))
pn <- optim(c(coef(mn, "count"), 1 / mn$theta, coef(mn, "zero")), function(q) -sum(zinb_obs(q)),
            method = "BFGS", control = list(reltol = 1e-16, maxit = 10000))$par
Vn <- solve(crossprod(scores(zinb_obs, pn)))
zinb_mean <- function(Xc, Xz, q) (1 - pnorm(drop(Xz %*% q[k + 1 + 1:3]))) * exp(drop(Xc %*% q[1:k]))
zinb_at <- function(q) {
  e <- effects(q, rbind(xw), rbind(zw), zinb_mean)
  c(sapply(c("fem", "mar", "kid5", "phd", "ment"), function(v) e(v, TRUE, v %in% colnames(Zs))),
    sapply(c("fem", "ment"), function(v) e(v, TRUE, TRUE)))
}
put("zinbm.b", pn)
put("zinbm.mean", zinb_mean(rbind(xw), rbind(zw), pn))
put("zinbm.pe", zinb_at(pn))
Jn <- jacobian(zinb_at, pn)
put("zinbm.se", sqrt(diag(Jn %*% Vn %*% t(Jn))))

# ---- Poisson logit hurdle, every regressor in both equations; the point: the women's means
# in the count part, the men's in the hurdle equation.
h_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); p0h <- 1 - plogis(drop(X %*% p[k + 1:k]))
  ifelse(y == 0, log(p0h), log(1 - p0h) + dpois(y, lam, log = TRUE) - log(1 - exp(-lam)))
}
hm <- hurdle(art ~ fem + mar + kid5 + phd + ment, data = bio, dist = "poisson",
             zero.dist = "binomial", link = "logit",
             control = hurdle.control(reltol = 1e-15, maxit = 100000))
ph <- optim(c(coef(hm, "count"), coef(hm, "zero")), function(q) -sum(h_obs(q)), method = "BFGS",
            control = list(reltol = 1e-16, maxit = 10000))$par
Vh <- solve(crossprod(scores(h_obs, ph)))
h_mean <- function(Xc, Xz, q) {
  lam <- exp(drop(Xc %*% q[1:k])); p0h <- 1 - plogis(drop(Xz %*% q[k + 1:k]))
  (1 - p0h) * lam / (1 - exp(-lam))
}
xm <- colMeans(X[bio$fem == 0, ])
h_at <- function(q) {
  e <- effects(q, rbind(xw), rbind(xm), h_mean)
  v <- c("fem", "mar", "kid5", "phd", "ment")
  c(sapply(v, e, TRUE, FALSE), sapply(v, e, FALSE, TRUE), sapply(v, e, TRUE, TRUE))
}
put("hurdlem.point", c(xw, xm))
put("hurdlem.mean", h_mean(rbind(xw), rbind(xm), ph))
put("hurdlem.pe", h_at(ph))
Jh <- jacobian(h_at, ph)
put("hurdlem.se", sqrt(diag(Jh %*% Vh %*% t(Jh))))

# ---- ;EPA=cat (cat = 1 + kid5, codes 1 to 4) in the zero-inflated Poisson: the averaged
# effects of the count regressors fem, mar, phd, ment and of the category dummies d1 to d3
# (derivatives, as for any count regressor), then the splitting variables fem and ment (their
# combined effects).
cat <- 1 + bio$kid5
Xe <- cbind(one = 1, fem = bio$fem, mar = bio$mar, phd = bio$phd, ment = bio$ment,
            d1 = as.numeric(cat == 1), d2 = as.numeric(cat == 2), d3 = as.numeric(cat == 3))
ke <- ncol(Xe)
ze_obs <- function(p) {
  lam <- exp(drop(Xe %*% p[1:ke])); w <- plogis(drop(Zs %*% p[ke + 1:3]))
  log((1 - w) * dpois(y, lam) + w * (y == 0))
}
me <- zeroinfl(art ~ fem + mar + phd + ment + d1 + d2 + d3 | fem + ment,
               data = data.frame(bio, Xe[, 6:8]), dist = "poisson",
               control = zeroinfl.control(reltol = 1e-15, maxit = 100000))
pe <- optim(c(coef(me, "count"), coef(me, "zero")), function(q) -sum(ze_obs(q)), method = "BFGS",
            control = list(reltol = 1e-16, maxit = 10000))$par
Ve <- solve(crossprod(scores(ze_obs, pe)))
ze_mean <- function(Xc, Xz, q) (1 - plogis(drop(Xz %*% q[ke + 1:3]))) * exp(drop(Xc %*% q[1:ke]))
ze_ape <- function(q) {
  e <- effects(q, Xe, Zs, ze_mean)
  c(sapply(c("fem", "mar", "phd", "ment", "d1", "d2", "d3"),
           function(v) e(v, TRUE, v %in% colnames(Zs))),
    sapply(c("fem", "ment"), function(v) e(v, TRUE, TRUE)))
}
put("epae.mean", mean(ze_mean(Xe, Zs, pe)))
put("epae.ape", ze_ape(pe))
Je <- jacobian(ze_ape, pe)
put("epae.se", sqrt(diag(Je %*% Ve %*% t(Je))))
close(out)
