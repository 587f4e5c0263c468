# Reference values of the latent-class forms (;LCM), written to lcm_reference.txt (read by
# tests/engine/mixed/latent_class_test.cpp), with the data sets it writes beside the script
# tests: tests/scripts/latent_class_npreg.csv (flexmix's NPreg), latent_class_panel.csv (a
# seeded panel of 500 individuals by 5 periods whose class depends on z) and
# latent_class_limited.csv (seeded censored and ordered outcomes of two classes).
#  - NPreg: flexmix (best of 20 starts) of the Poisson yp and the logit yb on x with two
#    classes (the logit's likelihood has no interior maximum there: its values are kept for the
#    record only; the logit classes are checked on the panel's yl instead), its optimum polished by nlminb on the mixture log-likelihood written here (EM
#    creeps); the log-likelihood, the class coefficients (by class) and the prior.
#  - Panel: flexmix(y ~ x | id, k = 2, concomitant = FLXPmultinom(~ z)) the same way; the
#    posteriors of the individuals, the normalised entropy, the prior at the mean of z, and
#    the standard errors from the inverse of numDeriv's Hessian of the mixture log-likelihood
#    written here in the estimator's parameterisation (class 2's class-probability row zero).
#  - Tobit and ordered probit mixtures of two classes: the mixture log-likelihood written here,
#    maximised by optim (BFGS) from the true values, then by Newton's method.
#  - Zero-inflated and hurdle Poisson mixtures of two classes (latent_class_counts.csv) the
#    same way, with the standard errors of the class blocks from numDeriv's Hessian.
#  - Exponential, gamma and binomial loglinear mixtures of two classes
#    (latent_class_loglinear.csv) the same way.
# Each class's parameters are written in the order of increasing constant (the test orders the
# estimator's classes the same way).
# Run from this folder: Rscript make_lcm_oracle.R
suppressMessages({library(flexmix); library(numDeriv)})
out <- c(sprintf("# made by tests/oracle/mixed/make_lcm_oracle.R with %s", R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
scripts <- "../../scripts"
ctl <- list(tolerance = 1e-9, iter.max = 3000, minprior = 0)
# Newton's method (nlminb with numDeriv's gradient and Hessian) to the optimum.
polish <- function(f, start) {
  o <- nlminb(start, function(p) -f(p), gradient = function(p) -grad(f, p),
              hessian = function(p) -hessian(f, p),
              control = list(rel.tol = 1e-15, x.tol = 1e-13, iter.max = 200, eval.max = 400))
  o$par
}

best_flexmix <- function(...) {
  set.seed(20261215)
  fits <- lapply(1:20, function(r) flexmix(..., control = ctl))
  fits[[which.max(sapply(fits, logLik))]]
}
by_constant <- function(P) P[, order(P[1, ]), drop = FALSE]

# ---- NPreg
data("NPreg")
npreg <- data.frame(x = NPreg$x, yn = NPreg$yn, yp = NPreg$yp, yb = NPreg$yb)
write.csv(npreg, file.path(scripts, "latent_class_npreg.csv"), row.names = FALSE, quote = FALSE)
x1 <- cbind(1, npreg$x)
two_class <- function(dens) function(p) {
  pi1 <- plogis(p[5])
  sum(log(pi1 * dens(x1 %*% p[1:2]) + (1 - pi1) * dens(x1 %*% p[3:4])))
}
npreg_fit <- function(fit, f, key) {
  P <- parameters(fit); o <- order(P[1, ])
  pr <- prior(fit)[o]
  p <- polish(f, c(P[, o[1]], P[, o[2]], qlogis(pr[1])))
  put(paste0(key, ".flexmix_logl"), logLik(fit))
  put(paste0(key, ".logl"), f(p))
  put(paste0(key, ".b"), p[1:4])
  put(paste0(key, ".prior"), c(plogis(p[5]), 1 - plogis(p[5])))
}
fp <- best_flexmix(yp ~ x, data = npreg, k = 2, model = FLXMRglm(family = "poisson"))
npreg_fit(fp, two_class(function(a) dpois(npreg$yp, exp(a))), "npreg.poisson")
fb <- best_flexmix(cbind(yb, 1 - yb) ~ x, data = npreg, k = 2,
                   model = FLXMRglm(family = "binomial"))
npreg_fit(fb, two_class(function(a) dbinom(npreg$yb, 1, plogis(a))), "npreg.logit")

# ---- the seeded panel
set.seed(118)
N <- 500; Tn <- 5
id <- rep(1:N, each = Tn)
z <- rep(rnorm(N), each = Tn)
x <- rnorm(N * Tn)
pc1 <- plogis(0.3 + 1.2 * z)
cls <- rep(ifelse(runif(N) < pc1, 1, 2), each = Tn)
eta <- ifelse(cls == 1, 0.5 + 0.8 * x, 1.5 - 0.4 * x)
y <- rpois(N * Tn, exp(eta))
# A binary outcome of two logit classes over the same panel (NPreg's binary yb has no interior
# maximum of the two-class logit mixture: flexmix stops with coefficients in the hundreds).
yl <- rbinom(N * Tn, 1, plogis(ifelse(cls == 1, -1 + 1.5 * x, 1 - 0.5 * x)))
panel <- data.frame(id = id, x = x, z = z, y = y, yl = yl)
write.csv(panel, file.path(scripts, "latent_class_panel.csv"), row.names = FALSE, quote = FALSE)
fz <- best_flexmix(y ~ x | id, data = panel, k = 2, model = FLXMRglm(family = "poisson"),
                   concomitant = FLXPmultinom(~ z))
P <- parameters(fz); o <- order(P[1, ])
G <- parameters(fz, which = "concomitant")        # columns: components, comp.1 = 0
gam <- G[, o[1]] - G[, o[2]]                        # class 1 (smaller constant) against class 2
# The mixture log-likelihood in the estimator's parameterisation:
# (b1_one, b1_x, b2_one, b2_x, g_one, g_z), class 2's class-probability row zero.
X <- cbind(1, panel$x); Zi <- cbind(1, z[!duplicated(id)])
loglik_panel <- function(p) {
  l1 <- rowsum(dpois(panel$y, exp(X %*% p[1:2]), log = TRUE), id)
  l2 <- rowsum(dpois(panel$y, exp(X %*% p[3:4]), log = TRUE), id)
  pi1 <- plogis(Zi %*% p[5:6])
  sum(log(pi1 * exp(l1) + (1 - pi1) * exp(l2)))
}
est <- polish(loglik_panel, c(P[, o[1]], P[, o[2]], gam))
put("panel.flexmix_logl", logLik(fz))
put("panel.logl", loglik_panel(est))
put("panel.b", est[1:4])
put("panel.gamma", est[5:6])
l1 <- rowsum(dpois(panel$y, exp(X %*% est[1:2]), log = TRUE), id)
l2 <- rowsum(dpois(panel$y, exp(X %*% est[3:4]), log = TRUE), id)
pi1 <- as.vector(plogis(Zi %*% est[5:6]))
w1 <- as.vector(pi1 * exp(l1)); w2 <- as.vector((1 - pi1) * exp(l2))
post <- cbind(w1, w2) / (w1 + w2)
put("panel.posterior", as.vector(t(post)))          # by individual
put("panel.class", ifelse(post[, 2] > post[, 1], 2, 1))
put("panel.entropy", -sum(post * log(pmax(post, 1e-300))) / (N * log(2)))
zbar <- mean(panel$z)
p1 <- plogis(est[5] + est[6] * zbar)
put("panel.prior_at_means", c(p1, 1 - p1))
H <- hessian(loglik_panel, est)
put("panel.se", sqrt(diag(solve(-H))))

# The logit classes (constant class probabilities): flexmix, then the polish.
fl <- best_flexmix(cbind(yl, 1 - yl) ~ x | id, data = panel, k = 2,
                   model = FLXMRglm(family = "binomial"))
loglik_logit <- function(p) {
  l1 <- rowsum(dbinom(panel$yl, 1, plogis(X %*% p[1:2]), log = TRUE), id)
  l2 <- rowsum(dbinom(panel$yl, 1, plogis(X %*% p[3:4]), log = TRUE), id)
  pi1 <- plogis(p[5])
  sum(log(pi1 * exp(l1) + (1 - pi1) * exp(l2)))
}
P <- parameters(fl); o <- order(P[1, ])
pl <- polish(loglik_logit, c(P[, o[1]], P[, o[2]], qlogis(prior(fl)[o[1]])))
put("panel.logit.flexmix_logl", logLik(fl))
put("panel.logit.logl", loglik_logit(pl))
put("panel.logit.b", pl[1:4])
put("panel.logit.prior", c(plogis(pl[5]), 1 - plogis(pl[5])))

# ---- Tobit and ordered probit mixtures
set.seed(1118)
n <- 800
xl <- rnorm(n)
cl <- ifelse(runif(n) < 0.4, 1, 2)
ys <- ifelse(cl == 1, -0.5 + 1.0 * xl + rnorm(n), 1.5 + 0.5 * xl + 0.5 * rnorm(n))
ytob <- pmax(ys, 0)
yo <- ifelse(cl == 1, -1 + 1.5 * xl, 0.5 - 0.5 * xl) + rnorm(n)
cut1 <- ifelse(cl == 1, 0, 0); cut2 <- ifelse(cl == 1, 1, 2)
yord <- ifelse(yo < cut1, 0, ifelse(yo < cut2, 1, 2))
write.csv(data.frame(x = xl, ytob = ytob, yord = yord), file.path(scripts, "latent_class_limited.csv"),
          row.names = FALSE, quote = FALSE)
XL <- cbind(1, xl)
fit_mixture <- function(f, start) {
  o1 <- optim(start, f, method = "BFGS", control = list(fnscale = -1, reltol = 1e-15, maxit = 5000))
  polish(f, o1$par)
}
# Tobit: (b1, sigma1, b2, sigma2, t), pi1 = plogis(t)
loglik_tobit <- function(p) {
  if (p[3] <= 0 || p[6] <= 0) return(-1e10)
  f <- function(b, s) ifelse(ytob <= 0, pnorm(-(XL %*% b) / s), dnorm((ytob - XL %*% b) / s) / s)
  pi1 <- plogis(p[7])
  sum(log(pi1 * f(p[1:2], p[3]) + (1 - pi1) * f(p[4:5], p[6])))
}
pt <- fit_mixture(loglik_tobit, c(-0.5, 1, 1, 1.5, 0.5, 0.5, qlogis(0.4)))
put("tobit.logl", loglik_tobit(pt))
put("tobit.b", c(pt[1:6], plogis(pt[7]), 1 - plogis(pt[7])))
# Ordered probit, three outcomes: (b1, mu1, b2, mu2, t), thresholds 0 and mu
loglik_ordered <- function(p) {
  if (p[3] <= 0 || p[6] <= 0) return(-1e10)
  f <- function(b, mu) {
    a <- XL %*% b
    ifelse(yord == 0, pnorm(-a), ifelse(yord == 1, pnorm(mu - a) - pnorm(-a), 1 - pnorm(mu - a)))
  }
  pi1 <- plogis(p[7])
  sum(log(pi1 * f(p[1:2], p[3]) + (1 - pi1) * f(p[4:5], p[6])))
}
po <- fit_mixture(loglik_ordered, c(-1, 1.5, 1, 0.5, -0.5, 2, qlogis(0.4)))
put("ordered.logl", loglik_ordered(po))
put("ordered.b", c(po[1:6], plogis(po[7]), 1 - plogis(po[7])))

# ---- zero-inflated and hurdle Poisson mixtures (a seeded cross section of two classes)
# Block of a class: (b_one, b_x, g_one, g_w), then t with pi1 = plogis(t); the regime
# probability q = plogis(g_one + g_w w) is the zero regime's (zero inflation) or a positive
# count's (hurdle). Fitted by optim from the true values, then Newton's method; the standard
# errors of the class blocks from the inverse of numDeriv's Hessian.
set.seed(2118)
n <- 1200
xc <- rnorm(n); wc <- rnorm(n)
cc <- ifelse(runif(n) < 0.4, 1, 2)
lam <- exp(ifelse(cc == 1, 0.3 + 0.6 * xc, 1.5 - 0.4 * xc))
qz <- plogis(ifelse(cc == 1, -0.5 + 1.0 * wc, -2 + 0.5 * wc))
yz <- ifelse(runif(n) < qz, 0, rpois(n, lam))
qh <- plogis(ifelse(cc == 1, 0.5 + 1.0 * wc, 2 - 0.5 * wc))
ztp <- function(l) { y <- rpois(length(l), l); while (any(y == 0)) { k <- y == 0; y[k] <- rpois(sum(k), l[k]) }; y }
yh <- ifelse(runif(n) < qh, ztp(lam), 0)
write.csv(data.frame(x = xc, w = wc, yz = yz, yh = yh),
          file.path(scripts, "latent_class_counts.csv"), row.names = FALSE, quote = FALSE)
XC <- cbind(1, xc); WC <- cbind(1, wc)
zip_density <- function(b, g) {
  l <- exp(XC %*% b); q <- plogis(WC %*% g)
  ifelse(yz == 0, q + (1 - q) * exp(-l), (1 - q) * dpois(yz, l))
}
hurdle_density <- function(b, g) {
  l <- exp(XC %*% b); q <- plogis(WC %*% g)
  ifelse(yh == 0, 1 - q, q * dpois(yh, l) / (1 - exp(-l)))
}
regime_mixture <- function(dens) function(p) {
  pi1 <- plogis(p[9])
  sum(log(pi1 * dens(p[1:2], p[3:4]) + (1 - pi1) * dens(p[5:6], p[7:8])))
}
for (m in list(list("zip", zip_density, c(0.3, 0.6, -0.5, 1, 1.5, -0.4, -2, 0.5, qlogis(0.4))),
               list("hurdle", hurdle_density, c(0.3, 0.6, 0.5, 1, 1.5, -0.4, 2, -0.5, qlogis(0.4))))) {
  f <- regime_mixture(m[[2]])
  p <- fit_mixture(f, m[[3]])
  put(paste0(m[[1]], ".logl"), f(p))
  put(paste0(m[[1]], ".b"), c(p[1:8], plogis(p[9]), 1 - plogis(p[9])))
  put(paste0(m[[1]], ".se"), sqrt(diag(solve(-hessian(f, p))))[1:8])
}

# ---- loglinear mixtures (latent_class_loglinear.csv): exponential (rate e^a), gamma (shape k,
# scale e^a) and binomial of 10 trials, two classes each; blocks (b_one, b_x[, k]), then t.
set.seed(3118)
n <- 800; xg <- rnorm(n)
cg <- ifelse(runif(n) < 0.4, 1, 2)
ag <- ifelse(cg == 1, 0.5 + 0.8 * xg, -1 + 0.3 * xg)
yexp <- rexp(n, exp(ag))
ygam <- rgamma(n, shape = ifelse(cg == 1, 2, 4), scale = exp(ag))
ybin <- rbinom(n, 10, plogis(ag))
ypow <- runif(n)^(1 / (1 + exp(0.2 * ag)))  # power-model outcomes in (0, 1), one class checks
write.csv(data.frame(x = xg, yexp = yexp, ygam = ygam, ybin = ybin, ypow = ypow),
          file.path(scripts, "latent_class_loglinear.csv"), row.names = FALSE, quote = FALSE)
XG <- cbind(1, xg)
loglinear_mixture <- function(dens, k) function(p) {
  m <- length(p) %/% 2
  if (k > 0 && (p[m] <= 0 || p[2 * m] <= 0)) return(-1e10)
  pi1 <- plogis(p[2 * m + 1])
  sum(log(pi1 * dens(p[1:m]) + (1 - pi1) * dens(p[(m + 1):(2 * m)])))
}
for (m in list(list("exponential", function(b) dexp(yexp, exp(XG %*% b)), 0,
                    c(0.5, 0.8, -1, 0.3, qlogis(0.4))),
               list("gamma", function(b) dgamma(ygam, shape = b[3], scale = exp(XG %*% b[1:2])), 1,
                    c(0.5, 0.8, 2, -1, 0.3, 4, qlogis(0.4))),
               list("binomial", function(b) dbinom(ybin, 10, plogis(XG %*% b)), 0,
                    c(0.5, 0.8, -1, 0.3, qlogis(0.4))))) {
  f <- loglinear_mixture(m[[2]], m[[3]])
  p <- fit_mixture(f, m[[4]])
  K <- length(p) - 1; h <- K %/% 2
  if (p[1] > p[h + 1]) p <- c(p[(h + 1):K], p[1:h], -p[K + 1])  # increasing constant
  put(paste0(m[[1]], ".logl"), f(p))
  put(paste0(m[[1]], ".b"), c(p[1:K], plogis(p[K + 1]), 1 - plogis(p[K + 1])))
}

writeLines(out, "lcm_reference.txt")
