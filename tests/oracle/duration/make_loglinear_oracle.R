# Reference values for LOGLINEAR, the exponential-mean regressions, and the inverse Gaussian
# duration model of SURVIVAL (tests/engine/duration/loglinear_test.cpp). Writes the fixtures
# cats.csv, quine.csv, snails.csv and cps1985.csv (MASS, AER) and the simulated sim.csv and loglinear_reference.txt.
# Keys hold the estimates as stored in B (the coefficients of the rate index exp(x'b), then the
# ancillary parameters), the standard errors from VARB, LOGL and the constant-only LOGL.
# Run from this folder: Rscript make_loglinear_oracle.R
suppressMessages({ library(MASS); library(survival); library(statmod); library(AER) })
data(CPS1985)
out <- file("loglinear_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_loglinear_oracle.R with %s (MASS %s, survival %s, statmod %s)",
                   R.version.string, packageVersion("MASS"), packageVersion("survival"),
                   packageVersion("statmod")), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

cats <- data.frame(bwt = MASS::cats$Bwt, hwt = MASS::cats$Hwt)
write.csv(cats, "cats.csv", row.names = FALSE, quote = FALSE)
q <- MASS::quine
quine <- data.frame(days = q$Days, male = as.numeric(q$Sex == "M"), age1 = as.numeric(q$Age == "F1"),
                    age2 = as.numeric(q$Age == "F2"), age3 = as.numeric(q$Age == "F3"))
write.csv(quine, "quine.csv", row.names = FALSE, quote = FALSE)
s <- MASS::snails
snails <- data.frame(deaths = s$Deaths, ntr = s$N, exposure = s$Exposure, temp = s$Temp,
                     relhum = s$Rel.Hum, frac = (s$Deaths + 0.5) / (s$N + 1))
write.csv(snails, "snails.csv", row.names = FALSE, quote = FALSE)
cps <- data.frame(wage = CPS1985$wage, educ = CPS1985$education, exper = CPS1985$experience)
write.csv(cps, "cps1985.csv", row.names = FALSE, quote = FALSE)

# R's fits converged to full precision.
tight <- survreg.control(rel.tolerance = 1e-14, iter.max = 200)
gtight <- glm.control(epsilon = 1e-15, maxit = 200)
# optim from p0, polished by alternating Nelder-Mead and BFGS.
fit_ml <- function(lfun, p0, ok = function(p) TRUE, ps = rep(1, length(p0))) {
  f <- function(p) {
    if (!ok(p)) return(1e10)
    v <- -sum(lfun(p))
    if (is.finite(v)) v else 1e10
  }
  o <- optim(p0, f, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000, parscale = ps))
  for (i in 1:4) {
    o <- optim(o$par, f, method = "Nelder-Mead",
               control = list(reltol = 1e-15, maxit = 20000, parscale = ps))
    o <- optim(o$par, f, method = "BFGS", control = list(reltol = 1e-16, maxit = 10000, parscale = ps))
  }
  list(b = o$par, logl = -o$value)
}
# Per-observation scores by central differences, and the BHHH standard errors.
scores <- function(lfun, p) sapply(seq_along(p), function(j) {
  h <- 1e-6 * max(1, abs(p[j])); e <- numeric(length(p)); e[j] <- h
  (lfun(p + e) - lfun(p - e)) / (2 * h)
})
bhhh_se <- function(lfun, p) sqrt(diag(solve(crossprod(scores(lfun, p)))))
hess_se <- function(H) sqrt(diag(solve(H)))
put_fit <- function(key, b, se, logl, l0 = NULL) {
  put(paste0(key, ".b"), b); put(paste0(key, ".se"), se); put(paste0(key, ".logl"), logl)
  if (!is.null(l0)) put(paste0(key, ".l0"), l0)
}

# ---- cats: exponential, gamma, Weibull, Rayleigh, inverse Gaussian ----
y <- cats$hwt; X <- cbind(1, cats$bwt); N <- length(y)
e <- survreg(Surv(hwt) ~ bwt, data = cats, dist = "exponential", control = tight)
e0 <- survreg(Surv(hwt) ~ 1, data = cats, dist = "exponential", control = tight)
b <- -coef(e); lam <- exp(drop(X %*% b))
put_fit("exponential", b, hess_se(crossprod(X * (lam * y), X)), e$loglik[2], e0$loglik[2])
put("exponential.beta", coef(e))

g <- glm(hwt ~ bwt, data = cats, family = Gamma(link = "log"), control = gtight)
P <- gamma.shape(g, it.lim = 100, eps.max = 1e-10)$alpha
b <- c(-(coef(g)[1] - log(P)), -coef(g)[2]); lam <- exp(drop(X %*% b))
lf_gamma <- function(p) dgamma(y, shape = p[3], rate = exp(drop(X %*% p[1:2])), log = TRUE)
H <- rbind(cbind(crossprod(X * (lam * y), X), -colSums(X)), c(-colSums(X), N * trigamma(P)))
put_fit("gamma", c(b, P), hess_se(H), sum(lf_gamma(c(b, P))))
# ;Cluster=4: the sandwich H^-1 M H^-1 of the scores summed in 36 clusters of 4 rows, with the
# small-sample factor G/(G - 1) (N - 1)/(N - K).
S <- cbind(X * (P - lam * y), drop(X %*% b) + log(y) - digamma(P))
M <- crossprod(rowsum(S, rep(1:36, each = 4))); Hi <- solve(H)
put("gamma.cluster_se", sqrt(diag(Hi %*% M %*% Hi) * 36 / 35 * (N - 1) / (N - 3)))

w <- survreg(Surv(hwt) ~ bwt, data = cats, dist = "weibull", control = tight)
w0 <- survreg(Surv(hwt) ~ 1, data = cats, dist = "weibull", control = tight)
p <- 1 / w$scale; b <- -coef(w)
lf_weib <- function(q) dweibull(y, shape = exp(q[3]), scale = 1 / exp(drop(X %*% q[1:2])), log = TRUE)
th <- c(b, log(p)); sc <- scores(lf_weib, th); Vt <- solve(crossprod(sc))
J <- diag(c(1, 1, p)); Vp <- J %*% Vt %*% J  # delta method to p
put_fit("weibull", c(b, p), sqrt(diag(Vp)), w$loglik[2])
put("weibull.beta", coef(w))

r <- survreg(Surv(hwt) ~ bwt, data = cats, dist = "weibull", scale = 0.5, control = tight)
b <- c(log(2) - 2 * coef(r)[1], -2 * coef(r)[2]); lam <- exp(drop(X %*% b))
put_fit("rayleigh", b, hess_se(crossprod(X * (lam * y^2 / 2), X)), r$loglik[2])

ig <- glm(hwt ~ bwt, data = cats, family = inverse.gaussian(link = "log"), control = gtight)
mu <- fitted(ig); sh <- N / sum((y - mu)^2 / (mu^2 * y)); s_ig <- sqrt(sh)
b <- c(log(s_ig) - coef(ig)[1], -coef(ig)[2])
lf_ig <- function(p) dinvgauss(y, mean = p[3] / exp(drop(X %*% p[1:2])), shape = p[3]^2, log = TRUE)
put_fit("invgauss", c(b, s_ig), bhhh_se(lf_ig, c(b, s_ig)), sum(lf_ig(c(b, s_ig))))

# ;Wts=w: the weights scaled to mean 1, survreg with those weights.
w <- 1 + (cats$bwt > 3); wn <- w * N / sum(w)
e <- survreg(Surv(hwt) ~ bwt, data = cats, dist = "exponential", weights = wn, control = tight)
put_fit("exponential_w", -coef(e), sqrt(diag(vcov(e))), e$loglik[2])
# ;Hfn=bwt: s_i = s exp(delta bwt). Parameters (b, s, delta); BHHH errors.
lf_igh <- function(p) {
  si <- p[3] * exp(p[4] * cats$bwt)
  dinvgauss(y, mean = si / exp(drop(X %*% p[1:2])), shape = si^2, log = TRUE)
}
r <- fit_ml(lf_igh, c(1.8, -0.36, 24, 0), function(p) p[3] > 0)
put_fit("invgauss_hfn", r$b, bhhh_se(lf_igh, r$b), r$logl)

# ---- simulated generalized gamma and GB2 samples (sim.csv, written here) ----
set.seed(107)
Ns <- 400; xs <- round(runif(Ns), 4); lam <- exp(-0.5 + 0.8 * xs)
ygg <- signif(rgamma(Ns, shape = 2 / 1.5)^(1 / 1.5) / lam, 8)
bb <- rbeta(Ns, 2, 1.5); ygb <- signif((bb / (1 - bb))^(1 / 3) / lam, 8)
# A zero-inflated binomial sample of 10 trials: the binomial regime with probability
# plogis(1 - 1.5 x), its success probability plogis(-0.5 + x).
regime <- runif(Ns) < plogis(1 - 1.5 * xs)
yzib <- ifelse(regime, rbinom(Ns, 10, plogis(-0.5 + xs)), 0)
write.csv(data.frame(x = xs, ygg = ygg, ygb = ygb, yzib = yzib), "sim.csv", row.names = FALSE, quote = FALSE)
X <- cbind(1, xs)
y <- yzib
lf_zib <- function(p) {
  pb <- plogis(drop(X %*% p[1:2])); pi <- plogis(p[3] + p[4] * xs)
  ifelse(y > 0, log(pi) + dbinom(y, 10, pb, log = TRUE), log((1 - pi) + pi * (1 - pb)^10))
}
r <- fit_ml(lf_zib, c(-0.5, 1, 1, -1.5))
put_fit("zib", r$b, bhhh_se(lf_zib, r$b), r$logl)

y <- ygg
lf_gg <- function(p) {
  P <- p[3]; s <- p[4]; xb <- drop(X %*% p[1:2]); u <- exp(xb) * y
  log(s) + P * xb + (P - 1) * log(y) - u^s - lgamma(P / s)
}
r <- fit_ml(lf_gg, c(-0.5, 0.8, 2, 1.5), function(p) p[3] > 0 && p[4] > 0)
put_fit("gengamma", r$b, bhhh_se(lf_gg, r$b), r$logl)

y <- ygb
lf_gb2 <- function(p) {
  a <- p[3]; pp <- p[4]; qq <- p[5]; xb <- drop(X %*% p[1:2])
  # f(y) = a y^(ap-1) / (beta^(ap) B(p,q) (1 + (y/beta)^a)^(p+q)), beta = exp(-xb)
  log(a) + (a * pp - 1) * log(y) + a * pp * xb - lbeta(pp, qq) - (pp + qq) * log1p((exp(xb) * y)^a)
}
ok_gb2 <- function(p) p[3] > 0 && p[4] > 0 && p[5] > 0 && p[5] > 1 / p[3]
r <- fit_ml(lf_gb2, c(-0.5, 0.8, 3, 2, 1.5), ok_gb2)
put_fit("gb2", r$b, bhhh_se(lf_gb2, r$b), r$logl)
# Fisk: p = q = 1; free parameters b, a.
lf_fisk <- function(p) lf_gb2(c(p[1:3], 1, 1))
r <- fit_ml(lf_fisk, c(-0.5, 0.8, 2), function(p) p[3] > 1)
put_fit("fisk", c(r$b, 1, 1), c(bhhh_se(lf_fisk, r$b), 0, 0), r$logl)
# SM, Dagum and Beta2 (Lomax drifts to its exponential limit on this sample): the listed ancillary parameters (a, p, q = 3, 4, 5) fixed at 1.
for (form in list(list("sm", 4), list("dagum", 5), list("beta2", 3))) {
  fixed <- form[[2]]; free <- setdiff(1:5, fixed)
  full <- function(q) { p <- rep(1, 5); p[free] <- q; p }
  lf_r <- function(q) lf_gb2(full(q))
  r <- fit_ml(lf_r, c(-0.5, 0.8, 3, 2, 1.5)[free], function(q) ok_gb2(full(q)))
  se <- rep(0, 5); se[free] <- bhhh_se(lf_r, r$b)
  put_fit(form[[1]], full(r$b), se, r$logl)
}

# ---- quine: the geometric model ----
y <- quine$days; X <- cbind(1, quine$male, quine$age1, quine$age2, quine$age3)
gm <- glm(days ~ male + age1 + age2 + age3, data = quine, family = negative.binomial(1), control = gtight)
b <- coef(gm); lam <- exp(drop(X %*% b)); pr <- lam / (1 + lam)
lf_geo <- function(p) { l <- exp(drop(X %*% p)); dnbinom(y, size = 1, mu = l, log = TRUE) }
ybar <- mean(y)
put_fit("geometric", b, hess_se(crossprod(X * ((1 + y) * pr * (1 - pr)), X)), sum(lf_geo(b)),
        length(y) * (ybar * log(ybar) - (1 + ybar) * log(1 + ybar)))

# ---- snails: binomial, zero-inflated binomial, beta and power ----
y <- snails$deaths; n <- snails$ntr; X <- cbind(1, snails$exposure, snails$temp, snails$relhum)
bn <- glm(cbind(deaths, ntr - deaths) ~ exposure + temp + relhum, data = snails, family = binomial, control = gtight)
b <- coef(bn); pr <- fitted(bn)
ph <- sum(y) / sum(n)
put_fit("binomial", b, hess_se(crossprod(X * (n * pr * (1 - pr)), X)), as.numeric(logLik(bn)),
        sum(dbinom(y, n, ph, log = TRUE)))
y <- snails$frac; X <- cbind(1, snails$temp)
lf_beta <- function(p) dbeta(y, exp(drop(X %*% p[1:2])), exp(drop(X %*% p[3:4])), log = TRUE)
r <- fit_ml(lf_beta, c(0, 0, 1, 0))
put_fit("beta", r$b, bhhh_se(lf_beta, r$b), r$logl)
# The power density rises in y: its sample is 1 - frac (mean above one half).
y <- 1 - snails$frac
lf_pow <- function(p) dbeta(y, 1 + exp(drop(X %*% p)), 1, log = TRUE)
r <- fit_ml(lf_pow, c(0, 0))
lam <- exp(drop(X %*% r$b))
H <- crossprod(X * -(lam / (1 + lam)^2 + lam * log(y)), X)
put_fit("power", r$b, hess_se(H), r$logl)

# ---- CPS1985: log-normal (least squares of ln wage) and the exponential conditional mean ----
y <- cps$wage; X <- cbind(1, cps$educ, cps$exper); N <- length(y); K <- 3
l <- lm(log(wage) ~ educ + exper, data = cps)
s2 <- sum(resid(l)^2) / (N - K); s <- sqrt(s2); sy2 <- var(log(y))
c2 <- 2.8378770664093453
put("lognormal.b", c(coef(l), s))
put("lognormal.se", c(sqrt(diag(vcov(l))), sqrt(2 * s2^2 / N)))
put("lognormal.logl", -0.5 * N * (log(s2 * (N - 1) / N) + c2))
put("lognormal.l0", -0.5 * N * (log(sy2 * (N - 1) / N) + c2))
r_ <- sum(resid(l)^2) / N; v <- mean(y^2) - mean(y)^2
put("lognormal.scalars", c(r_, 1 - r_ / v, N * r_, sqrt(r_)))
nl <- nls(wage ~ exp(a + b1 * educ + b2 * exper), data = cps,
          start = list(a = coef(l)[1], b1 = coef(l)[2], b2 = coef(l)[3]),
          control = nls.control(maxiter = 200))
# nls's estimates polished by Gauss-Newton steps to machine precision.
b <- coef(nl)
for (i in 1:50) {
  lam <- exp(drop(X %*% b)); Jm <- X * lam
  b <- b + drop(solve(crossprod(Jm), crossprod(Jm, y - lam)))
}
 lam <- exp(drop(X %*% b)); e <- y - lam; s2 <- sum(e^2) / N
H <- crossprod(X * (lam * (lam - e)), X)
put("ecm.b", c(b, 0)); put("ecm.se", c(sqrt(diag(s2 * solve(H))), 0))
put("ecm.logl", -0.5 * N * (log(s2) + c2)); put("ecm.l0", -0.5 * N * (log(v) + c2))

# ---- lung: the censored inverse Gaussian duration model of the log duration ----
d <- read.csv("lung.csv")
t <- d$time; dd <- d$died; X <- cbind(1, d$age, d$sex)
lf_igs <- function(p) {
  th <- exp(drop(X %*% p[1:3])); s <- p[4]; m <- s / th
  ifelse(dd > 0.5, dinvgauss(t, mean = m, shape = s^2, log = TRUE),
         log(pmax(pinvgauss(t, mean = m, shape = s^2, lower.tail = FALSE), 1e-10)))
}
r <- fit_ml(lf_igs, c(-4.5, 0, 0, 11.7), function(p) p[4] > 0, ps = c(1, 0.01, 1, 10))
sc <- scores(lf_igs, r$b); Vb <- solve(crossprod(sc))
put_fit("igsurv", r$b, sqrt(diag(Vb)), r$logl)
# ;Keep= and ;Res= of the first observation: the expected duration s/theta and the integrated
# hazard -ln S(t).
th1 <- exp(sum(X[1, ] * r$b[1:3]))
put("igsurv.keep1", c(r$b[4] / th1,
                     -log(pinvgauss(t[1], mean = r$b[4] / th1, shape = r$b[4]^2, lower.tail = FALSE))))
# ;Hfn=sex: s_i = s exp(delta sex); parameters (b, s, delta), BHHH errors.
lf_igsh <- function(p) {
  th <- exp(drop(X %*% p[1:3])); s <- p[4] * exp(p[5] * d$sex); m <- s / th
  ifelse(dd > 0.5, dinvgauss(t, mean = m, shape = s^2, log = TRUE),
         log(pmax(pinvgauss(t, mean = m, shape = s^2, lower.tail = FALSE), 1e-10)))
}
rh <- fit_ml(lf_igsh, c(r$b, 0), function(p) p[4] > 0, ps = c(1, 0.01, 1, 10, 1))
put("igsurv_hfn.logl", rh$logl)
put("igsurv_hfn.b", rh$b)
# The reported accelerated-failure-time form: gamma = -b, constant -b0 + ln s, sigma = 1/s,
# by the delta method.
sv <- r$b[4]
gam <- c(-r$b[1] + log(sv), -r$b[2], -r$b[3], 1 / sv)
Jd <- rbind(c(-1, 0, 0, 1 / sv), c(0, -1, 0, 0), c(0, 0, -1, 0), c(0, 0, 0, -1 / sv^2))
Vg <- Jd %*% Vb %*% t(Jd)
put("igsurv.reported", gam); put("igsurv.reported_se", sqrt(diag(Vg)))
# Percentiles at the means: S(t) = 0.25, 0.5, 0.75, 0.95.
xm <- colMeans(X); thm <- exp(sum(xm * r$b[1:3])); mm <- sv / thm
pct <- sapply(c(0.25, 0.5, 0.75, 0.95),
              function(p) qinvgauss(p, mean = mm, shape = sv^2, lower.tail = FALSE))
put("igsurv.percentiles", pct)
# The density there: a band of survival 0.01 wide spans about 0.01 / f of duration.
put("igsurv.percentile_density", dinvgauss(pct, mean = mm, shape = sv^2))
close(out)
