# Reference values for the further forms of the parametric SURVIVAL models
# (tests/engine/duration/survival_forms_test.cpp): variance heterogeneity, truncation, restrictions,
# cluster-robust covariance and predictions on lung.csv (written by make_survival_oracle.R),
# and the Gompertz model of the duration itself on simulated data (gompertz.csv, written
# here). Run from this folder: Rscript make_parametric_oracle.R
suppressMessages({ library(survival); library(sandwich) })
d <- read.csv("lung.csv")
y <- log(d$time); dd <- d$died; X <- cbind(1, d$age, d$sex)
out <- file("parametric_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

# optim from p0, polished by alternating Nelder-Mead and BFGS; standard errors from the
# outer product of the differenced observation scores (the default covariance).
fit_ml <- function(lfun, p0, ok) {
  f <- function(p) {
    if (!ok(p)) return(1e10)
    v <- -sum(lfun(p))
    if (is.finite(v)) v else 1e10
  }
  o <- optim(p0, f, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  for (i in 1:3) {
    o <- optim(o$par, f, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
    o <- optim(o$par, f, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
  }
  p <- o$par
  sc <- sapply(seq_along(p), function(j) {
    h <- 1e-6 * max(1, abs(p[j])); e <- numeric(length(p)); e[j] <- h
    (lfun(p + e) - lfun(p - e)) / (2 * h)
  })
  list(b = p, se = sqrt(diag(solve(crossprod(sc)))), logl = -o$value)
}
# S and f of the standardised variable z, by distribution.
dist <- list(
  weibull = list(S = function(z) exp(-exp(z)), lf = function(z) z - exp(z)),
  lognormal = list(S = function(z) pnorm(-z), lf = function(z) dnorm(z, log = TRUE)),
  loglogistic = list(S = function(z) 1 / (1 + exp(z)),
                     lf = function(z) z - 2 * log1p(exp(z))))

# ;Hfn=sex: sigma_i = sigma exp(delta sex). Parameters (b AFT, delta, sigma).
W <- d$sex
for (key in c("weibull", "lognormal")) {
  D <- dist[[key]]
  lfun <- function(p) {
    s <- p[5] * exp(p[4] * W); z <- drop(y - X %*% p[1:3]) / s
    dd * (D$lf(z) - log(s)) + (1 - dd) * log(D$S(z))
  }
  r <- fit_ml(lfun, c(6.3, -0.012, 0.38, 0, 0.75), function(p) p[5] > 0)
  put(paste0("hfn.", key, ".b"), r$b); put(paste0("hfn.", key, ".se"), r$se)
  put(paste0("hfn.", key, ".logl"), r$logl)
}

# Truncation: t observed inside (lower, upper); the likelihood divided by S(lower) - S(upper)
# (a limit outside (1e-5, 1e5) is none), a censored t contributing S(t) - S(upper).
# Parameters (b AFT, sigma).
trunc_fit <- function(key, lower, upper) {
  D <- dist[[key]]
  Sl <- function(L, mu, s) ifelse(L > 1e-5 & L < 1e5, D$S((log(L) - mu) / s), 1)
  Su <- function(L, mu, s) ifelse(L > 1e-5 & L < 1e5, D$S((log(L) - mu) / s), 0)
  lfun <- function(p) {
    mu <- drop(X %*% p[1:3]); s <- p[4]; z <- (y - mu) / s
    su <- Su(upper, mu, s)
    dd * (D$lf(z) - log(s)) + (1 - dd) * log(D$S(z) - su) - log(Sl(lower, mu, s) - su)
  }
  fit_ml(lfun, c(6.3, -0.012, 0.38, 0.75), function(p) p[4] > 0)
}
r <- trunc_fit("weibull", 2 + d$sex, rep(3000, nrow(d)))  # CREATE;lo=2+sex ;Limits=lo,3000
put("trunc.weibull.b", r$b); put("trunc.weibull.se", r$se); put("trunc.weibull.logl", r$logl)
r <- trunc_fit("loglogistic", rep(1e-4, nrow(d)), rep(3000, nrow(d)))  # ;Limits=3000;Upper
put("trunc.loglogistic.b", r$b); put("trunc.loglogistic.se", r$se)
put("trunc.loglogistic.logl", r$logl)
r <- trunc_fit("lognormal", rep(4, nrow(d)), rep(1e6, nrow(d)))      # ;Limits=4
put("trunc.lognormal.b", r$b); put("trunc.lognormal.se", r$se)
put("trunc.lognormal.logl", r$logl)

# Restrictions with Newton's method: survreg of the restricted model, its covariance carried
# from log(scale) to the scale. ;Rst= fixing the sex coefficient at 0, and ;Cml: with the
# age and sex coefficients summing to 0 (one coefficient on age - sex).
carry <- function(fit) {
  k <- length(coef(fit)); J <- diag(c(rep(1, k), fit$scale))
  list(b = c(coef(fit), fit$scale), V = J %*% vcov(fit) %*% J)
}
r <- carry(survreg(Surv(time, died) ~ age, data = d, dist = "weibull"))
put("rst.b", c(r$b[1:2], 0, r$b[3]))
put("rst.se", c(sqrt(diag(r$V))[1:2], 0, sqrt(diag(r$V))[3]))
put("rst.logl", logLik(survreg(Surv(time, died) ~ age, data = d, dist = "weibull")) +
      sum(dd * y))
fit <- survreg(Surv(time, died) ~ I(age - sex), data = d, dist = "weibull")
r <- carry(fit)
put("cml.b", c(r$b[1:2], -r$b[2], r$b[3]))
put("cml.se", c(sqrt(diag(r$V))[1:2], sqrt(diag(r$V))[2], sqrt(diag(r$V))[3]))
put("cml.logl", logLik(fit) + sum(dd * y))

# ;Cluster=cl (blocks of 4 rows) with Newton's method: sandwich's clustered covariance of
# survreg (HC1 with the G/(G-1) adjustment: the factor (N-1)/(N-K) G/(G-1)), carried from
# log(scale) to the scale.
d$cl <- ceiling(seq_len(nrow(d)) / 4)
fit <- survreg(Surv(time, died) ~ age + sex, data = d, dist = "weibull")
Vc <- vcovCL(fit, cluster = ~cl, type = "HC1", cadjust = TRUE)
J <- diag(c(1, 1, 1, fit$scale))
put("cluster.se", sqrt(diag(J %*% Vc %*% J)))

# Predictions of the Weibull model at the observed durations, rows 1 to 5: the hazard
# lambda P (lambda t)^(P - 1) (;Keep) and the generalized residual -ln S = (lambda t)^P (;Res),
# lambda = exp(-lp), P = 1/scale.
lp <- predict(fit, type = "lp"); lam <- exp(-lp); P <- 1 / fit$scale
put("pred.hazard", (lam * P * (lam * d$time)^(P - 1))[1:5])
put("pred.gres", ((lam * d$time)^P)[1:5])

# The Gompertz model of the duration itself, accelerated form: hazard exp(lambda t)/sigma
# with lambda = exp(b'x). Simulated: b = (0, 0.5), sigma = 2, censored at t = 2.
set.seed(20261213)
n <- 300; x <- round(rnorm(n), 3); lam <- exp(0 + 0.5 * x); sg <- 2
tt <- log(1 - lam * sg * log(runif(n))) / lam
gd <- data.frame(dur = round(pmin(tt, 2), 4), dead = as.numeric(tt < 2), x = x)
write.csv(gd, "gompertz.csv", quote = FALSE)
Xg <- cbind(1, gd$x)
gz_l <- function(p) {
  a <- pmax(pmin(drop(Xg %*% p[1:2]), 30), -30); lam <- exp(a); s <- p[3]
  u <- lam * gd$dur
  gd$dead * (u - log(s)) - (exp(u) - 1) / (lam * s)
}
r <- fit_ml(gz_l, c(0, 0, 1), function(p) p[3] > 0)
put("gompertz.b", c(-r$b[1:2], r$b[3]))
put("gompertz.se", r$se)
put("gompertz.logl", r$logl)

# The Cox model with strata given by boundaries on age (;Str=age;Limits=50,60,70): coxph
# with Breslow ties and strata (-Inf, 50], (50, 60], (60, 70], (70, Inf).
fit <- coxph(Surv(time, died) ~ sex + strata(cut(age, c(-Inf, 50, 60, 70, Inf))), data = d,
             ties = "breslow")
put("coxbounds.b", coef(fit)); put("coxbounds.se", sqrt(diag(vcov(fit))))
put("coxbounds.logl", fit$loglik[2])
close(out)
