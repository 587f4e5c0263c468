# Reference values for the count models' partial effects, kept predictions, per-observation
# log-likelihoods and cluster-robust covariance (tests/engine/count/count_effects_test.cpp), on the
# fixtures that make_count_oracle.R wrote (nmes.csv, biochem.csv). Average partial effects are
# formed here from their definition (a derivative for a continuous regressor, the change of
# E[y] from 0 to 1 for a 0/1 regressor, averaged over the sample) and their standard errors by
# the delta method with numDeriv's Jacobian; the cluster covariance by sandwich::vcovCL and,
# for the negative binomial, from the per-observation scores summed within clusters.
# Run from this folder: Rscript make_count_effects_oracle.R
suppressMessages({
  library(MASS)
  library(pscl)
  library(sandwich)
  library(numDeriv)
})
nmes <- read.csv("nmes.csv")[, -1]
bio <- read.csv("biochem.csv")[, -1]
out <- file("count_effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

# Average partial effects of E[y] = mean(x, p) with respect to the columns of X; dummy columns
# (0/1 in the sample) by the discrete change. p the full parameter vector.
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
# The same at one point x.
pe_at <- function(p, x, mean_fn, dummies) ape(p, rbind(x), mean_fn, dummies)
put_effects <- function(key, p, V, X, mean_fn, dummies) {
  f <- function(q) ape(q, X, mean_fn, dummies)
  e <- f(p)
  J <- jacobian(f, p)
  put(paste0(key, ".ape"), e[-1])
  put(paste0(key, ".se"), sqrt(diag(J %*% V %*% t(J)))[-1])
  put(paste0(key, ".mean"), mean(mean_fn(X, p)))
}
is_dummy <- function(X) which(apply(X, 2, function(v) all(v %in% c(0, 1)) && length(unique(v)) == 2))

# ---- Poisson on NMES1988.
fp <- visits ~ hospital + hpoor + hexcel + chronic + male + school + insur
pm <- glm(fp, family = poisson, data = nmes, control = glm.control(epsilon = 1e-14, maxit = 100))
Xn <- model.matrix(fp, nmes)
expmean <- function(X, p) exp(drop(X %*% p[1:ncol(X)]))
put_effects("pois", coef(pm), vcov(pm), Xn, expmean, is_dummy(Xn))
# The continuous regressors' effects are mean(lambda) b.
put("pois.meanlb", mean(fitted(pm)) * coef(pm)[c("hospital", "chronic", "school")])
# Effects at the means of the men (;Margin=matrix: the point given as a column).
xg <- colMeans(Xn[nmes$male == 1, ])
f <- function(q) pe_at(q, xg, expmean, is_dummy(Xn))
J <- jacobian(f, coef(pm))
put("pois.menx", xg)
put("pois.men", f(coef(pm))[-1])
put("pois.men.se", sqrt(diag(J %*% vcov(pm) %*% t(J)))[-1])
# Fitted values, residuals and each observation's log-likelihood, first three rows.
put("pois.fit3", fitted(pm)[1:3])
put("pois.res3", (nmes$visits - fitted(pm))[1:3])
put("pois.logl3", dpois(nmes$visits, fitted(pm), log = TRUE)[1:3])
# Clusters of ten consecutive rows: sandwich::vcovCL with the (n-1)/(n-K) and G/(G-1) factors.
nmes$cl <- ceiling(seq_len(nrow(nmes)) / 10)
put("pois.clse", sqrt(diag(vcovCL(pm, cluster = ~cl, type = "HC1"))))

# ---- NB2 on bioChemists, with the inverse outer-product covariance in (b, alpha).
fb <- art ~ fem + mar + kid5 + phd + ment
X <- model.matrix(fb, bio); y <- bio$art; k <- ncol(X)
nb <- glm.nb(fb, data = bio, control = glm.control(epsilon = 1e-14, maxit = 200))
th <- nb$theta; mu <- fitted(nb)
Sb <- X * ((y - mu) * th / (mu + th))
St <- digamma(y + th) - digamma(th) + log(th / (th + mu)) + (mu - y) / (mu + th)
S <- cbind(Sb, St * (-th^2))  # the score of alpha = 1/theta
Va <- solve(crossprod(S))
put_effects("nb2", c(coef(nb), 1 / th), Va, X, expmean, is_dummy(X))
put("nb2.logl3", dnbinom(y, size = th, mu = mu, log = TRUE)[1:3])
# Clusters of five consecutive rows: V M V, M the sums of the cluster scores' cross products
# times (n-1)/(n-K) and G/(G-1).
cl <- ceiling(seq_len(nrow(bio)) / 5)
Sg <- rowsum(S, cl); G <- nrow(Sg); n <- nrow(S); K <- ncol(S)
M <- crossprod(Sg) * (n - 1) / (n - K) * G / (G - 1)
put("nb2.clse", sqrt(diag(Va %*% M %*% Va)))

# ---- NB2 with heterogeneous dispersion on bioChemists (;Hfn=fem,ment): alpha(i) =
# alpha exp(d1 fem + d2 ment); fitted by optim in (b, ln alpha, d) and Newton steps;
# covariance the inverse outer product of the scores in (b, alpha, d).
D <- cbind(bio$fem, bio$ment)
hnb_obs <- function(p) {
  mu <- exp(drop(X %*% p[1:k])); a <- p[k + 1] * exp(drop(D %*% p[k + 2:3]))
  dnbinom(y, size = 1 / a, mu = mu, log = TRUE)
}
hnb_nll <- function(q) {
  p <- q; p[k + 1] <- exp(q[k + 1])
  v <- -sum(hnb_obs(p))
  if (is.finite(v)) v else 1e10
}
q <- optim(c(coef(nb), log(1 / th), 0, 0), hnb_nll, method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000))$par
numgrad <- function(p, f, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (f(p + e) - f(p - e)) / (2 * e[j])
  })
}
for (it in 1:10) {
  step <- tryCatch(drop(solve(optimHess(q, hnb_nll), numgrad(q, hnb_nll))),
                   error = function(e) NULL)
  if (is.null(step) || hnb_nll(q - step) > hnb_nll(q)) break
  q <- q - step
}
ph <- q; ph[k + 1] <- exp(q[k + 1])
Sh <- sapply(seq_along(ph), function(j) {
  e <- rep(0, length(ph)); e[j] <- 1e-6 * max(1, abs(ph[j]))
  (hnb_obs(ph + e) - hnb_obs(ph - e)) / (2 * e[j])
})
Vh <- solve(crossprod(Sh))
put("hnb.b", ph)
put("hnb.se", sqrt(diag(Vh)))
put("hnb.logl", sum(hnb_obs(ph)))
put("hnb.grad", max(abs(colSums(Sh))))
d <- ph[k + 2:3]
put("hnb.wald", drop(t(d) %*% solve(Vh[k + 2:3, k + 2:3]) %*% d))
put("hnb.alpha", ph[k + 1] * exp(sum(d * colMeans(D))))

# ---- Polya-Aeppli on bioChemists: a Poisson(lambda) number of clusters of geometric sizes on
# 1, 2, ... (P(s) = (1 - rho) rho^(s-1)); P(y) summed over the number of clusters n as
# dpois(n) times dnbinom(y - n, n, 1 - rho), independent of the recursion the engine uses;
# fitted by optim in (b, logit rho) and Newton steps; covariance the inverse outer product of
# the scores in (b, rho); effects of E[y] = lambda / (1 - rho).
lse <- function(v) { m <- max(v); m + log(sum(exp(v - m))) }
pa_logp <- function(y, lam, rho) {
  if (y == 0) return(-lam)
  n <- 1:y
  lse(dpois(n, lam, log = TRUE) + dnbinom(y - n, size = n, prob = 1 - rho, log = TRUE))
}
pa_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); rho <- p[k + 1]
  mapply(pa_logp, y, lam, MoreArgs = list(rho = rho))
}
pa_nll <- function(q) {
  p <- q; p[k + 1] <- plogis(q[k + 1])
  v <- -sum(pa_obs(p))
  if (is.finite(v)) v else 1e10
}
q <- optim(c(coef(glm(fb, family = poisson, data = bio)), qlogis(0.05)), pa_nll, method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000))$par
for (it in 1:10) {
  step <- tryCatch(drop(solve(optimHess(q, pa_nll), numgrad(q, pa_nll))),
                   error = function(e) NULL)
  if (is.null(step) || pa_nll(q - step) > pa_nll(q)) break
  q <- q - step
}
pp <- q; pp[k + 1] <- plogis(q[k + 1])
Spa <- sapply(seq_along(pp), function(j) {
  e <- rep(0, length(pp)); e[j] <- 1e-6 * max(1, abs(pp[j]))
  (pa_obs(pp + e) - pa_obs(pp - e)) / (2 * e[j])
})
Vpa <- solve(crossprod(Spa))
put("pa.b", pp)
put("pa.bse", sqrt(diag(Vpa)))
put("pa.logl", sum(pa_obs(pp)))
put("pa.grad", max(abs(colSums(Spa))))
put("pa.ratio", (1 + pp[k + 1]) / (1 - pp[k + 1]))
pamean <- function(X, q) exp(drop(X %*% q[1:k])) / (1 - q[k + 1])
put_effects("pa", pp, Vpa, X, pamean, is_dummy(X))
# Probabilities: (lambda, rho, y) triples, including lambda = 800.
cases <- rbind(c(2.5, 0.3, 0), c(2.5, 0.3, 1), c(2.5, 0.3, 6), c(0.4, 0.8, 12),
               c(800, 0.1, 700), c(800, 0.1, 890), c(800, 0.1, 1000))
put("pa.cases", t(cases))
put("pa.logp", apply(cases, 1, function(r) pa_logp(r[3], r[1], r[2])))

# ---- Generalized Poisson forms on bioChemists, each written as the generalized Poisson density
# theta (theta + d y)^(y-1) exp(-theta - d y) / y! with its own theta and d: form 2
# (restricted) theta = lambda / (1 + a lambda), d = a lambda / (1 + a lambda); form 5
# theta = lambda, d = exp(a); the P form theta = lambda^q / B, d = a / B, B = lambda^(q-1) + a,
# q = 2 - P (GP1: P = 1, GP2: P = 2, GPP: P estimated). Fitted by optim and Newton steps;
# covariance the inverse outer product of the scores; effects at the means, lambda-bar b.
ldgp <- function(y, th, d) log(th) + (y - 1) * log(th + d * y) - th - d * y - lgamma(y + 1)
gp_obs <- function(form, P = NA) function(p) {
  lam <- exp(drop(X %*% p[1:k])); a <- p[k + 1]
  if (form == 2) return(ldgp(y, lam / (1 + a * lam), a * lam / (1 + a * lam)))
  if (form == 5) return(ldgp(y, lam, exp(a)))
  q <- 2 - (if (is.na(P)) p[k + 2] else P)
  B <- lam^(q - 1) + a
  ldgp(y, lam^q / B, a / B)
}
fit_gp <- function(key, ll_obs, start) {
  nll <- function(p) {
    v <- -sum(ll_obs(p))
    if (is.finite(v)) v else 1e10
  }
  p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 10000))$par
  for (it in 1:10) {
    step <- tryCatch(drop(solve(optimHess(p, nll), numgrad(p, nll))), error = function(e) NULL)
    if (is.null(step) || nll(p - step) > nll(p)) break
    p <- p - step
  }
  S <- sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- 1e-6 * max(1, abs(p[j]))
    (ll_obs(p + e) - ll_obs(p - e)) / (2 * e[j])
  })
  V <- solve(crossprod(S))
  put(paste0(key, ".b"), p)
  put(paste0(key, ".bse"), sqrt(diag(V)))
  put(paste0(key, ".logl"), sum(ll_obs(p)))
  put(paste0(key, ".grad"), max(abs(colSums(S))))
  xm <- colMeans(X); lm <- exp(sum(xm * p[1:k]))
  G <- cbind(lm * (diag(k) + outer(p[1:k], xm)), matrix(0, k, length(p) - k))
  put(paste0(key, ".pe"), (lm * p[1:k])[-1])
  put(paste0(key, ".pese"), sqrt(diag(G %*% V %*% t(G)))[-1])
}
b0 <- coef(glm(fb, family = poisson, data = bio))
fit_gp("gp2", gp_obs(2), c(b0, 0))
fit_gp("gp5", gp_obs(5), c(b0, -1))
fit_gp("gp1p", gp_obs(13, 1), c(b0, 0))
fit_gp("gp2p", gp_obs(13, 2), c(b0, 0))
fit_gp("gpp", gp_obs(13), c(b0, 0, 2))

# ---- Zero-inflated Poisson (logit and probit splitting) on bioChemists with the splitting
# variables fem and ment: pscl::zeroinfl polished by optim, covariance the inverse outer
# product of the scores; average effects of E[y] = (1 - F(z'g)) lambda by differentiating the
# sample mean of E[y] with respect to each data column (through both equations at once, which
# gives the combined effect of fem and ment), standard errors by numDeriv's Jacobian.
Zs <- cbind(1, bio$fem, bio$ment)
zi_obs <- function(p, link) {
  lam <- exp(drop(X %*% p[1:k])); v <- drop(Zs %*% p[k + 1:3])
  w <- if (link == "logit") plogis(v) else pnorm(v)
  log((1 - w) * dpois(y, lam) + w * (y == 0))
}
zi_ape <- function(p, link) {
  Emean <- function(Xd, Zd) {
    lam <- exp(drop(Xd %*% p[1:k])); v <- drop(Zd %*% p[k + 1:3])
    w <- if (link == "logit") plogis(v) else pnorm(v)
    mean((1 - w) * lam)
  }
  vars <- c("fem", "mar", "kid5", "phd", "ment", "fem", "ment")
  sapply(vars, function(v) {
    h <- 1e-5
    Xp <- X; Xm <- X; Zp <- Zs; Zm_ <- Zs
    Xp[, v] <- Xp[, v] + h; Xm[, v] <- Xm[, v] - h
    zc <- match(v, c("one", "fem", "ment"))
    if (!is.na(zc)) { Zp[, zc] <- Zp[, zc] + h; Zm_[, zc] <- Zm_[, zc] - h }
    (Emean(Xp, Zp) - Emean(Xm, Zm_)) / (2 * h)
  })
}
for (link in c("logit", "probit")) {
  m <- zeroinfl(art ~ fem + mar + kid5 + phd + ment | fem + ment, data = bio, dist = "poisson",
                link = link, control = zeroinfl.control(reltol = 1e-15, maxit = 100000))
  f <- function(q) zi_obs(q, link)
  p <- optim(c(coef(m, "count"), coef(m, "zero")), function(q) -sum(f(q)), method = "BFGS",
             control = list(reltol = 1e-16, maxit = 10000))$par
  S <- sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- 1e-6 * max(1, abs(p[j]))
    (f(p + e) - f(p - e)) / (2 * e[j])
  })
  V <- solve(crossprod(S))
  key <- paste0("zipe.", link)
  put(paste0(key, ".b"), p)
  put(paste0(key, ".logl"), sum(f(p)))
  e <- zi_ape(p, link)
  J <- jacobian(function(q) zi_ape(q, link), p)
  put(paste0(key, ".ape"), e)
  put(paste0(key, ".se"), sqrt(diag(J %*% V %*% t(J))))
}

# ---- The listing of a Poisson logit hurdle model on bioChemists, rows 1-3 and 600-602:
# fitted = predict(type = "response"), the residual, P0h (the hurdle's probability of a zero),
# P0 (the Poisson probability of a zero) and the probability of the observed count.
hm <- hurdle(art ~ fem + mar + kid5 + phd + ment, data = bio, dist = "poisson",
             zero.dist = "binomial", link = "logit",
             control = hurdle.control(reltol = 1e-15, maxit = 100000))
rows <- c(1:3, 600:602)
fit <- predict(hm, type = "response")[rows]
lam <- exp(drop(X %*% coef(hm, "count")))[rows]
p0h <- 1 - plogis(drop(X %*% coef(hm, "zero")))[rows]
p0 <- exp(-lam)
yy <- y[rows]
put("hurdle.y", yy)
put("hurdle.fit", fit)
put("hurdle.res", yy - fit)
put("hurdle.p0h", p0h)
put("hurdle.p0", p0)
put("hurdle.prob", ifelse(yy == 0, p0h, (1 - p0h) * dpois(yy, lam) / (1 - p0)))

# ---- Average effects of the Poisson logit hurdle model (the same fit): count effects through
# the count equation alone, hurdle effects through the zero equation alone, and their sums;
# derivatives of the sample mean of predict(type = "response")'s formula, standard errors by
# numDeriv's Jacobian with the inverse outer product of the scores.
h_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); p0h <- 1 - plogis(drop(X %*% p[k + 1:k]))
  ifelse(y == 0, log(p0h), log(1 - p0h) + dpois(y, lam, log = TRUE) - log(1 - exp(-lam)))
}
ph <- optim(c(coef(hm, "count"), coef(hm, "zero")), function(q) -sum(h_obs(q)), method = "BFGS",
            control = list(reltol = 1e-16, maxit = 10000))$par
Sh <- sapply(seq_along(ph), function(j) {
  e <- rep(0, length(ph)); e[j] <- 1e-6 * max(1, abs(ph[j]))
  (h_obs(ph + e) - h_obs(ph - e)) / (2 * e[j])
})
Vh <- solve(crossprod(Sh))
h_ape <- function(p) {
  Em <- function(Xc, Xz) {
    lam <- exp(drop(Xc %*% p[1:k])); p0h <- 1 - plogis(drop(Xz %*% p[k + 1:k]))
    mean((1 - p0h) * lam / (1 - exp(-lam)))
  }
  d <- function(v, count, zero) {
    hh <- 1e-5
    Xc1 <- X; Xc0 <- X; Xz1 <- X; Xz0 <- X
    if (count) { Xc1[, v] <- Xc1[, v] + hh; Xc0[, v] <- Xc0[, v] - hh }
    if (zero) { Xz1[, v] <- Xz1[, v] + hh; Xz0[, v] <- Xz0[, v] - hh }
    (Em(Xc1, Xz1) - Em(Xc0, Xz0)) / (2 * hh)
  }
  v <- c("fem", "mar", "kid5", "phd", "ment")
  c(sapply(v, d, TRUE, FALSE), sapply(v, d, FALSE, TRUE), sapply(v, d, TRUE, TRUE))
}
put("hurdlee.b", ph)
put("hurdlee.ape", h_ape(ph))
Jh <- jacobian(h_ape, ph)
put("hurdlee.se", sqrt(diag(Jh %*% Vh %*% t(Jh))))

# ---- ;EPA= category effects in a zero-inflated Poisson on bioChemists: the category
# cat = 1 + kid5 (codes 1 to 4), its first three categories as dummies in the count equation;
# ALPHAFE = b_ONE + d_k for k = 1, 2, 3 and b_ONE for the last category.
cat <- 1 + bio$kid5
Xe <- cbind(1, bio$fem, bio$mar, bio$phd, bio$ment, sapply(1:3, function(j) as.numeric(cat == j)))
ke <- ncol(Xe)
ze_obs <- function(p) {
  lam <- exp(drop(Xe %*% p[1:ke])); w <- plogis(drop(Zs %*% p[ke + 1:3]))
  log((1 - w) * dpois(y, lam) + w * (y == 0))
}
d1 <- Xe[, 6]; d2 <- Xe[, 7]; d3 <- Xe[, 8]
me <- zeroinfl(art ~ fem + mar + phd + ment + d1 + d2 + d3 | fem + ment,
               data = cbind(bio, d1 = d1, d2 = d2, d3 = d3), dist = "poisson",
               control = zeroinfl.control(reltol = 1e-15, maxit = 100000))
pe <- optim(c(coef(me, "count"), coef(me, "zero")), function(q) -sum(ze_obs(q)), method = "BFGS",
            control = list(reltol = 1e-16, maxit = 10000))$par
put("epa.logl", sum(ze_obs(pe)))
put("epa.b", pe[-(6:8)])
put("epa.alphafe", c(pe[1] + pe[6:8], pe[1]))

# ---- Poisson with a Box-Cox mean: lambda = (1 + theta x'b)^(1/theta), on data drawn from that
# model (the fixture boxcox.csv: on the package data sets the optimum lies where some mean
# reaches 0); fitted by optim and Newton steps, covariance the inverse outer product of the
# scores.
set.seed(20261213)
nb_ <- 600
x1 <- round(runif(nb_, 0, 2), 4); d1 <- rbinom(nb_, 1, 0.4)
yb <- rpois(nb_, (1 + 0.5 * (0.8 + 0.6 * x1 - 0.4 * d1))^(1 / 0.5))
write.csv(data.frame(yb = yb, x1 = x1, d1 = d1), "boxcox.csv", quote = FALSE)
X <- cbind(1, x1, d1); y <- yb; k <- ncol(X)
bc_obs <- function(p) {
  idx <- drop(X %*% p[1:k]); t <- p[k + 1]
  lam <- (1 + t * idx)^(1 / t)
  dpois(y, lam, log = TRUE)
}
numgrad <- function(p, f, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (f(p + e) - f(p - e)) / (2 * e[j])
  })
}
nll <- function(p) {
  v <- -sum(bc_obs(p))
  if (is.finite(v)) v else 1e10
}
pt <- glm(yb ~ x1 + d1, family = poisson)
p <- optim(c(coef(pt), 0.05), nll, method = "BFGS",
           control = list(reltol = 1e-16, maxit = 10000))$par
# Newton steps finish the fit; a step that does not lower the criterion ends them.
for (it in 1:10) {
  H <- optimHess(p, nll)
  step <- tryCatch(drop(solve(H, numgrad(p, nll))), error = function(e) NULL)
  if (is.null(step) || nll(p - step) > nll(p)) break
  p <- p - step
}
Sbc <- sapply(seq_along(p), function(j) {
  e <- rep(0, length(p)); e[j] <- 1e-6 * max(1, abs(p[j]))
  (bc_obs(p + e) - bc_obs(p - e)) / (2 * e[j])
})
Vbc <- solve(crossprod(Sbc))
put("boxcox.b", p)
put("boxcox.bse", sqrt(diag(Vbc)))
put("boxcox.logl", sum(bc_obs(p)))
put("boxcox.grad", max(abs(colSums(Sbc))))
bcmean <- function(X, q) (1 + q[k + 1] * drop(X %*% q[1:k]))^(1 / q[k + 1])
# Every regressor by its derivative (the mean has no closed domain for a 0/1 switch).
put_effects("boxcox", p, Vbc, X, bcmean, integer(0))
close(out)
