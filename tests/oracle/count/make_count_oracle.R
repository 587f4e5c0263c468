# Reference values for POISSON and NEGBIN (tests/engine/count/count_test.cpp and the count script
# test): glm(poisson), MASS::glm.nb, AER::dispersiontest, sandwich::sandwich and optim fits of
# the count likelihoods, on AER's NMES1988 and RecreationDemand and pscl's bioChemists.
# Run from this folder: Rscript make_count_oracle.R
suppressMessages({
  library(AER)
  library(MASS)
  library(sandwich)
})
data("NMES1988", package = "AER")
data("RecreationDemand", package = "AER")
data("bioChemists", package = "pscl")

# Names of at most eight characters, as the engine keeps them; factors as 0/1 dummies.
n <- NMES1988
nmes <- data.frame(visits = n$visits, hospital = n$hospital,
                   hpoor = as.numeric(n$health == "poor"),
                   hexcel = as.numeric(n$health == "excellent"),
                   chronic = n$chronic, male = as.numeric(n$gender == "male"),
                   school = n$school, insur = as.numeric(n$insurance == "yes"), age = n$age)
write.csv(nmes, "nmes.csv", quote = FALSE)
b <- bioChemists
bio <- data.frame(art = b$art, fem = as.numeric(b$fem == "Women"),
                  mar = as.numeric(b$mar == "Married"), kid5 = b$kid5, phd = b$phd,
                  ment = b$ment)
write.csv(bio, "biochem.csv", quote = FALSE)
write.csv(bio, "biochem_plain.csv", row.names = FALSE, quote = FALSE)  # for READ in scripts
r <- RecreationDemand
rec <- data.frame(trips = r$trips, quality = r$quality, ski = as.numeric(r$ski == "yes"),
                  income = r$income, userfee = as.numeric(r$userfee == "yes"),
                  costc = r$costC, costs = r$costS, costh = r$costH)
write.csv(rec, "trips.csv", quote = FALSE)

out <- file("count_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

# ---- Poisson on NMES1988.
fp <- visits ~ hospital + hpoor + hexcel + chronic + male + school + insur
pm <- glm(fp, family = poisson, data = nmes, control = glm.control(epsilon = 1e-14, maxit = 100))
put("pois.b", coef(pm))
put("pois.se", sqrt(diag(vcov(pm))))
put("pois.logl", as.numeric(logLik(pm)))
put("pois.logl0", as.numeric(logLik(glm(visits ~ 1, family = poisson, data = nmes))))
y <- nmes$visits; lam <- fitted(pm); ybar <- mean(y)
P <- sum((y - lam)^2 / lam); P0 <- sum((y - ybar)^2 / ybar)
G <- sum(2 * y * log(pmax(1, y) / lam)); G0 <- sum(2 * y * log(pmax(1, y) / ybar))
put("pois.pearson", c(P, 1 - P / P0))
put("pois.deviance", c(G, 1 - G / G0))
put("pois.od", c(dispersiontest(pm, trafo = 1)$statistic, dispersiontest(pm, trafo = 2)$statistic))
put("pois.robse", sqrt(diag(sandwich(pm))))
scale <- P / (length(y) - length(coef(pm)))
put("pois.scale", scale)
put("pois.scalese", sqrt(diag(vcov(pm)) * scale))
pe <- glm(visits ~ hospital + hpoor + hexcel + chronic + male + school + insur + offset(log(age)),
          family = poisson, data = nmes, control = glm.control(epsilon = 1e-14, maxit = 100))
put("poisexp.b", coef(pe))
put("poisexp.se", sqrt(diag(vcov(pe))))
put("poisexp.logl", as.numeric(logLik(pe)))

# ---- Negative binomial (NB2) on bioChemists: b and alpha = 1/theta from glm.nb, standard
# errors from the inverse outer product of the per-observation scores in (b, theta), carried to
# alpha by the delta method.
fb <- art ~ fem + mar + kid5 + phd + ment
X <- model.matrix(fb, bio); y <- bio$art
nb <- glm.nb(fb, data = bio, control = glm.control(epsilon = 1e-14, maxit = 200))
th <- nb$theta; mu <- fitted(nb)
Sb <- X * ((y - mu) * th / (mu + th))
St <- digamma(y + th) - digamma(th) + log(th / (th + mu)) + (mu - y) / (mu + th)
V <- solve(crossprod(cbind(Sb, St)))
k <- ncol(X); J <- diag(k + 1); J[k + 1, k + 1] <- -1 / th^2
Va <- J %*% V %*% t(J)
put("nb2.b", c(coef(nb), 1 / th))
put("nb2.se", sqrt(diag(Va)))
put("nb2.logl", as.numeric(logLik(nb)))
put("nb2.null", as.numeric(logLik(glm.nb(art ~ 1, data = bio,
                                          control = glm.control(epsilon = 1e-14, maxit = 200)))))
pb <- glm(fb, family = poisson, data = bio, control = glm.control(epsilon = 1e-14, maxit = 100))
put("bio.pois.logl", as.numeric(logLik(pb)))
put("bio.pois.logl0", as.numeric(logLik(glm(art ~ 1, family = poisson, data = bio))))
# Without ONE among the regressors.
X0 <- X[, -1]
nb0 <- glm.nb(art ~ 0 + fem + mar + kid5 + phd + ment, data = bio,
              control = glm.control(epsilon = 1e-14, maxit = 200))
put("nb2noone.b", c(coef(nb0), 1 / nb0$theta))
put("nb2noone.logl", as.numeric(logLik(nb0)))

# ---- NB1 on bioChemists: theta_i = theta * lambda, fitted by optim from the NB2 estimates.
nb1_ll <- function(p, obs = FALSE) {
  bb <- p[1:k]; th <- p[k + 1]
  lam <- exp(drop(X %*% bb)); ti <- th * lam
  l <- ti * log(th / (1 + th)) + y * log(1 / (1 + th)) + lgamma(y + ti) - lgamma(ti) - lgamma(y + 1)
  if (obs) l else sum(l)
}
nb1_scores <- function(p) {
  bb <- p[1:k]; th <- p[k + 1]
  lam <- exp(drop(X %*% bb)); ti <- th * lam
  A <- log(th / (1 + th)) + digamma(y + ti) - digamma(ti)
  cbind(X * (ti * A), lam * A + (lam - y) / (1 + th))
}
o <- optim(c(coef(nb), th), function(p) -nb1_ll(p), function(p) -colSums(nb1_scores(p)),
           method = "BFGS", control = list(reltol = 1e-16, maxit = 10000))
p1 <- o$par
# Newton steps on the analytic gradient finish the fit.
for (it in 1:8) {
  g1 <- colSums(nb1_scores(p1))
  H1 <- optimHess(p1, function(p) -nb1_ll(p), function(p) -colSums(nb1_scores(p)))
  p1 <- p1 + drop(solve(H1, g1))
}
V1 <- solve(crossprod(nb1_scores(p1)))
J1 <- diag(k + 1); J1[k + 1, k + 1] <- -1 / p1[k + 1]^2
put("nb1.b", c(p1[1:k], 1 / p1[k + 1]))
put("nb1.se", sqrt(diag(J1 %*% V1 %*% t(J1))))
put("nb1.logl", nb1_ll(p1))
put("nb1.grad", max(abs(colSums(nb1_scores(p1)))))
close(out)

# ---- Likelihoods fitted by optim and finished by Newton steps; standard errors from the
# inverse outer product of per-observation scores (negative binomial forms) or the inverse
# Hessian (Poisson forms), with theta reported as alpha = 1/theta.
newton_fit <- function(start, ll_obs) {
  nll <- function(p) {
    v <- -sum(ll_obs(p))
    if (is.finite(v)) v else 1e10
  }
  p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 10000))$par
  for (it in 1:10) {
    g <- numgrad(p, nll)
    H <- optimHess(p, nll)
    p <- p - drop(solve(H, g))
  }
  p
}
numgrad <- function(p, f, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (f(p + e) - f(p - e)) / (2 * e[j])
  })
}
obs_scores <- function(p, ll_obs, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (ll_obs(p + e) - ll_obs(p - e)) / (2 * e[j])
  })
}
put_nb <- function(key, p, ll_obs, k) {
  V <- solve(crossprod(obs_scores(p, ll_obs)))
  J <- diag(length(p)); J[k + 1, k + 1] <- -1 / p[k + 1]^2
  est <- p; est[k + 1] <- 1 / p[k + 1]
  put(paste0(key, ".b"), est)
  put(paste0(key, ".se"), sqrt(diag(J %*% V %*% t(J))))
  put(paste0(key, ".logl"), sum(ll_obs(p)))
}
put_pois <- function(key, p, ll_obs) {
  V <- solve(optimHess(p, function(q) -sum(ll_obs(q))))
  put(paste0(key, ".b"), p)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), sum(ll_obs(p)))
}
out <- file("count_reference.txt", "a")

# NB-P on bioChemists: a = theta * lambda^q, q = 2 - P; reported P = 2 - q.
nbp_ll <- function(p) {
  bb <- p[1:k]; th <- p[k + 1]; q <- p[k + 2]
  lam <- exp(drop(X %*% bb)); a <- th * lam^q; r <- a / (a + lam)
  a * log(r) + y * log(1 - r) + lgamma(y + a) - lgamma(a) - lgamma(y + 1)
}
pp <- newton_fit(c(coef(nb), th, 0), nbp_ll)
Vp <- solve(crossprod(obs_scores(pp, nbp_ll)))
Jp <- diag(k + 2); Jp[k + 1, k + 1] <- -1 / pp[k + 1]^2; Jp[k + 2, k + 2] <- -1
put("nbp.b", c(pp[1:k], 1 / pp[k + 1], 2 - pp[k + 2]))
put("nbp.se", sqrt(diag(Jp %*% Vp %*% t(Jp))))
put("nbp.logl", sum(nbp_ll(pp)))

# RecreationDemand: trips on quality, ski, income, userfee and the three costs.
ft <- trips ~ quality + ski + income + userfee + costc + costs + costh
Xt <- model.matrix(ft, rec); yt <- rec$trips; kt <- ncol(Xt)
pt <- glm(ft, family = poisson, data = rec, control = glm.control(epsilon = 1e-14, maxit = 100))
nbt <- glm.nb(ft, data = rec, control = glm.control(epsilon = 1e-14, maxit = 200))
# Zero-truncated Poisson and NB2 (truncation from below at 0): the positive counts only.
pos <- yt > 0; Xp <- Xt[pos, ]; yp <- yt[pos]
ztp_ll <- function(p) {
  lam <- exp(drop(Xp %*% p))
  dpois(yp, lam, log = TRUE) - log(1 - exp(-lam))
}
put_pois("ztp", newton_fit(coef(pt), ztp_ll), ztp_ll)
ztnb_ll <- function(p) {
  lam <- exp(drop(Xp %*% p[1:kt])); th <- p[kt + 1]
  dnbinom(yp, size = th, mu = lam, log = TRUE) - log(1 - dnbinom(0, size = th, mu = lam))
}
put_nb("ztnb", newton_fit(c(coef(nbt), nbt$theta), ztnb_ll), ztnb_ll, kt)
# Censored from above at 10: P(Y >= 10) for the counts at or above 10.
cen <- yt >= 10
cp_ll <- function(p) {
  lam <- exp(drop(Xt %*% p))
  ifelse(cen, ppois(9, lam, lower.tail = FALSE, log.p = TRUE), dpois(yt, lam, log = TRUE))
}
put_pois("cenp", newton_fit(coef(pt), cp_ll), cp_ll)
cnb_ll <- function(p) {
  lam <- exp(drop(Xt %*% p[1:kt])); th <- p[kt + 1]
  ifelse(cen, pnbinom(9, size = th, mu = lam, lower.tail = FALSE, log.p = TRUE),
         dnbinom(yt, size = th, mu = lam, log = TRUE))
}
put_nb("cennb", newton_fit(c(coef(nbt), nbt$theta), cnb_ll), cnb_ll, kt)
close(out)

# The gamma count model on bioChemists; its shape theta is reported as it is.
out <- file("count_reference.txt", "a")
put_plain <- function(key, p, ll_obs) {
  V <- solve(crossprod(obs_scores(p, ll_obs)))
  put(paste0(key, ".b"), p)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), sum(ll_obs(p)))
}
gam_ll <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); th <- p[k + 1]
  pa <- ifelse(y == 0, 1, pgamma(th * lam, shape = pmax(th * y, 1e-300)))
  pb <- pgamma(th * lam, shape = th * (y + 1))
  log(pmax(1e-20, pa - pb))
}
put_plain("gamma", newton_fit(c(coef(pb), 1), gam_ll), gam_ll)
close(out)

# Weights (;Wts=wt, wt = 1 + kid5), scaled to a mean of 1 as the engine scales them.
out <- file("count_reference.txt", "a")
wn <- (1 + bio$kid5); wn <- wn * length(wn) / sum(wn)
pw <- glm(fb, family = poisson, data = bio, weights = wn,
          control = glm.control(epsilon = 1e-14, maxit = 100))
put("wpois.b", coef(pw))
put("wpois.se", sqrt(diag(vcov(pw))))
put("wpois.logl", sum(wn * dpois(y, fitted(pw), log = TRUE)))
nw <- glm.nb(fb, data = bio, weights = wn, control = glm.control(epsilon = 1e-14, maxit = 200))
thw <- nw$theta; muw <- fitted(nw)
Sbw <- X * ((y - muw) * thw / (muw + thw))
Stw <- digamma(y + thw) - digamma(thw) + log(thw / (thw + muw)) + (muw - y) / (muw + thw)
Sw <- cbind(Sbw, Stw) * sqrt(wn)
Jw <- diag(k + 1); Jw[k + 1, k + 1] <- -1 / thw^2
put("wnb2.b", c(coef(nw), 1 / thw))
put("wnb2.se", sqrt(diag(Jw %*% solve(crossprod(Sw)) %*% t(Jw))))
put("wnb2.logl", sum(wn * dnbinom(y, size = thw, mu = muw, log = TRUE)))
close(out)

# The negative binomial with endogenous stratification (on-site sample) on the positive
# counts of bioChemists; alpha is estimated directly.
out <- file("count_reference.txt", "a")
bpos <- y > 0; Xb <- X[bpos, ]; yb <- y[bpos]
nbe_ll <- function(p) {
  lam <- exp(drop(Xb %*% p[1:k])); a <- p[k + 1]
  log(yb) + yb * log(a) + (yb - 1) * log(lam) - (yb + 1 / a) * log(1 + a * lam) +
    lgamma(yb + 1 / a) - lgamma(1 / a) - lgamma(yb + 1)
}
put_plain("nbe", newton_fit(c(coef(pb), 0.5), nbe_ll), nbe_ll)
close(out)

# A censoring indicator beside the count (;Lhs=trips,ci): ci = +1 (trips >= 10) censored from
# above at the count itself, P(Y >= y); ci = -1 (trips = 1) from below, P(Y <= y).
out <- file("count_reference.txt", "a")
ci <- ifelse(yt >= 10, 1, ifelse(yt == 1, -1, 0))
ind_ll <- function(p) {
  lam <- exp(drop(Xt %*% p))
  ifelse(ci == 1, ppois(yt - 1, lam, lower.tail = FALSE, log.p = TRUE),
         ifelse(ci == -1, ppois(yt, lam, log.p = TRUE), dpois(yt, lam, log = TRUE)))
}
put_pois("indp", newton_fit(coef(pt), ind_ll), ind_ll)
close(out)
