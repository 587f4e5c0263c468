# Reference values for the count models' partial effects, kept predictions, per-observation
# log-likelihoods and cluster-robust covariance (tests/engine/count_effects_test.cpp), on the
# fixtures that make_count_oracle.R wrote (nmes.csv, biochem.csv). Average partial effects are
# formed here from their definition (a derivative for a continuous regressor, the change of
# E[y] from 0 to 1 for a 0/1 regressor, averaged over the sample) and their standard errors by
# the delta method with numDeriv's Jacobian; the cluster covariance by sandwich::vcovCL and,
# for the negative binomial, from the per-observation scores summed within clusters.
# Run from this folder: Rscript make_count_effects_oracle.R
suppressMessages({
  library(MASS)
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
