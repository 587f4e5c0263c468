# Reference values of the panel count models (POISSON and NEGBIN with ;Pds= and ;Fixed,
# ;Random or ;Pts=) and of FRAC, the panel fractional probit. Reads the fixtures epil.csv and
# cbpp.csv of tests/oracle/duration (MASS epil sorted by subject; lme4 cbpp with the herds'
# group sizes), writes the seeded two-class panel pcount_points.csv and
# panel_count_reference.txt next to this script.
#
#   Rscript tests/oracle/count/make_panel_count_oracle.R
#
# Likelihoods are written here from their textbook forms; fits by optim polished by Newton steps
# on numerical derivatives (numDeriv); the fixed-effects Poisson by glm with subject dummies,
# the normal-effect Poisson checked against lme4::glmer, the support points by flexmix.
suppressPackageStartupMessages({
  library(MASS)
  library(lme4)
  library(statmod)
  library(numDeriv)
  library(flexmix)
})
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- file.path(here, "panel_count_reference.txt")
lines <- sprintf("# made by tests/oracle/count/make_panel_count_oracle.R with %s (MASS %s, lme4 %s, statmod %s, numDeriv %s, flexmix %s)",
                 R.version.string, packageVersion("MASS"), packageVersion("lme4"),
                 packageVersion("statmod"), packageVersion("numDeriv"), packageVersion("flexmix"))
put <- function(key, v) lines <<- c(lines, paste(key, paste(formatC(v, digits = 12, format = "g"), collapse = " ")))

ep <- read.csv(file.path(here, "..", "duration", "epil.csv"))
groups_of <- function(id) split(seq_along(id), factor(id, levels = unique(id)))
ge <- groups_of(ep$subject)
y <- ep$y
X3 <- cbind(1, ep$v4, ep$v4trt)
X2 <- X3[, 2:3]

polish <- function(fn, p, steps = 6) {
  o <- optim(p, fn, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
  p <- o$par
  for (i in seq_len(steps)) p <- p - solve(hessian(fn, p), grad(fn, p))
  p
}
# The search over ln of the positive parameters pos, then Newton's steps in the parameters.
polish_pos <- function(fn, p, pos, steps = 6) {
  tr <- function(q) { q[pos] <- exp(q[pos]); q }
  q <- p; q[pos] <- log(p[pos])
  o <- optim(q, function(q) fn(tr(q)), method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
  p <- tr(o$par)
  for (i in seq_len(steps)) p <- p - solve(hessian(fn, p), grad(fn, p))
  p
}
# BHHH covariance from the groups' scores.
bhhh <- function(f, p) {
  J <- jacobian(f, p)
  J <- J[!is.na(f(p)), , drop = FALSE]
  solve(t(J) %*% J)
}
crit <- function(f) function(p) { l <- f(p); -sum(l[!is.na(l)]) }
# reported parameter j as alpha = 1/p_j (delta method)
recip <- function(p, V, j) {
  G <- diag(length(p)); G[j, j] <- -1 / p[j]^2
  list(p = replace(p, j, 1 / p[j]), V = G %*% V %*% t(G))
}
sigma <- function(p, V, j) {
  G <- diag(length(p)); G[j, j] <- 1 / sqrt(2)
  list(p = replace(p, j, abs(p[j]) / sqrt(2)), V = G %*% V %*% t(G))
}
report <- function(key, p, V, logl) {
  put(paste0(key, ".b"), p)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), logl)
}

# ---- fixed effects, Poisson: glm with subject dummies (subject 58 has no count)
fe <- glm(y ~ 0 + factor(subject) + v4 + v4trt, poisson, data = ep,
          control = glm.control(epsilon = 1e-15, maxit = 100))
ll_A <- function(b) sapply(ge, function(r) {
  lam <- exp(X2[r, , drop = FALSE] %*% b); if (sum(y[r]) == 0) return(NA)
  dmultinom(y[r], prob = lam / sum(lam), log = TRUE)
})
bA <- coef(fe)[c("v4", "v4trt")]
report("fe_pois", bA, vcov(fe)[c("v4", "v4trt"), c("v4", "v4trt")], -crit(ll_A)(bA))
alpha <- sapply(ge, function(r) { Y <- sum(y[r]); if (Y == 0) -1e20 else log(Y / sum(exp(X2[r, ] %*% bA))) })
put("fe_pois.alphafe", alpha)

# ---- fixed effects, negative binomial: the conditional likelihood (with a constant)
ll_B <- function(b) sapply(ge, function(r) {
  lam <- as.vector(exp(X3[r, , drop = FALSE] %*% b)); L <- sum(lam); Y <- sum(y[r])
  lgamma(L) + lgamma(Y + 1) - lgamma(Y + L) + sum(lgamma(y[r] + lam) - lgamma(lam) - lgamma(y[r] + 1))
})
pB <- polish(crit(ll_B), c(0.3, -0.1, -0.1))
report("fe_nb", pB, bhhh(ll_B, pB), -crit(ll_B)(pB))

# ---- random effects, gamma effect: closed form; theta reported as alpha = 1/theta
ll_C <- function(p) sapply(ge, function(r) {
  b <- p[1:3]; th <- p[4]
  a <- as.vector(X3[r, , drop = FALSE] %*% b); lam <- exp(a); L <- sum(lam); Y <- sum(y[r])
  lgamma(th + Y) - lgamma(th) + th * log(th / (th + L)) + Y * log(1 / (th + L)) +
    sum(y[r] * a - lgamma(y[r] + 1))
})
pC <- polish_pos(crit(ll_C), c(1.5, -0.1, -0.1, 1.0), 4)
rc <- recip(pC, bhhh(ll_C, pC), 4)
report("re_gamma", rc$p, rc$V, -crit(ll_C)(pC))
# its partial effects at the means: v4 and v4trt take only 0 and 1, so each effect is the
# difference of exp(xbar'b) at 1 and at 0 (the constant has none)
xbar <- colMeans(X3)
eff <- numeric(2); Ge <- matrix(0, 2, 4)
for (k in 2:3) {
  x1 <- xbar; x1[k] <- 1; x0 <- xbar; x0[k] <- 0
  l1 <- exp(sum(x1 * rc$p[1:3])); l0 <- exp(sum(x0 * rc$p[1:3]))
  eff[k - 1] <- l1 - l0
  Ge[k - 1, 1:3] <- l1 * x1 - l0 * x0
}
put("re_gamma.effects", eff)
put("re_gamma.effects_se", sqrt(diag(Ge %*% rc$V %*% t(Ge))))

# ---- random effects, normal effect: 64-point Gauss-Hermite; sigma = |theta|/sqrt(2)
gh <- gauss.quad(64, "hermite")
quad <- function(dens) {
  lp <- sapply(gh$nodes, function(z) sum(dens(z)))
  m <- max(lp); m + log(sum(gh$weights / sqrt(pi) * exp(lp - m)))
}
ll_D <- function(p) sapply(ge, function(r) {
  xb <- as.vector(X3[r, , drop = FALSE] %*% p[1:3])
  quad(function(z) dpois(y[r], exp(xb + p[4] * z), log = TRUE))
})
# The 64-point (fixed, not adaptive) likelihood has several maxima here; the engine's fit of
# the unrestricted model starts at the adaptive maximum and its reference (epil.plain64) is
# made by make_panel_count_large_oracle.R. pD, the maximum at ln L = -696.788 next to glmer's
# adaptive 25-point estimates, is where the restricted fit below starts.
gm <- glmer(y ~ v4 + v4trt + (1 | subject), data = ep, family = poisson, nAGQ = 25)
put("re_normal.glmer", c(fixef(gm), sqrt(VarCorr(gm)$subject[1])))
o <- optim(c(1.65414, -0.08217, -0.15460, 0.81939 * sqrt(2)), crit(ll_D), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000))
pD <- o$par

# ---- restricted fits (;Rst= values and ;Cml: as the table reports them): alpha fixed at 1
# (theta = 1), sigma fixed at 0.3 (theta = 0.3 sqrt 2; at 0.6 and 0.9 the fixed 64-point
# likelihood has maxima on either side of a valley in the constant), and the fixed-effects Poisson with
# b(v4) = b(v4trt) (one regressor v4 + v4trt in glm)
restricted <- function(key, ll, fix, start) {
  f <- function(q) ll(c(q, fix))
  q <- polish(crit(f), start)
  V <- bhhh(f, q)
  put(paste0(key, ".b"), q)
  put(paste0(key, ".se"), sqrt(diag(V)))
  put(paste0(key, ".logl"), -crit(f)(q))
}
restricted("re_gamma_alpha1", ll_C, 1.0, pC[1:3])
restricted("re_normal_sigma", ll_D, 0.3 * sqrt(2), pD[1:3])
fe_tied <- glm(y ~ 0 + factor(subject) + I(v4 + v4trt), poisson, data = ep,
               control = glm.control(epsilon = 1e-15, maxit = 100))
ct <- coef(fe_tied)[["I(v4 + v4trt)"]]
put("fe_pois_tied.b", c(ct, ct))
put("fe_pois_tied.se", rep(sqrt(vcov(fe_tied)["I(v4 + v4trt)", "I(v4 + v4trt)"]), 2))
put("fe_pois_tied.logl", -crit(ll_A)(c(ct, ct)))

# ---- the normal kind against glmer's adaptive rule on a seeded panel of moderate counts
# (200 groups of 5; effect sd 0.5), where the fixed 64-point rule is exact enough: on epil's
# large counts that rule's likelihood has several maxima and settles apart from glmer.
set.seed(20261215)
gn <- data.frame(id = rep(1:200, each = 5), x = round(rnorm(1000), 6))
gn$y <- rpois(1000, exp(0.5 + 0.3 * gn$x + rep(rnorm(200, 0, 0.5), each = 5)))
write.csv(gn, file.path(here, "pcount_normal.csv"), row.names = FALSE)
gmn <- glmer(y ~ x + (1 | id), data = gn, family = poisson, nAGQ = 25,
             control = glmerControl(optimizer = "bobyqa", optCtrl = list(maxfun = 1e5)))
put("normal_glmer.b", c(fixef(gmn), sqrt(VarCorr(gmn)$id[1])))
put("normal_glmer.logl", as.numeric(logLik(gmn)))

# ---- random effects negative binomial: normal effect (r reported as alpha = 1/r, theta as
# sigma) and the beta form (a, b)
ll_E <- function(p) sapply(ge, function(r) {
  xb <- as.vector(X3[r, , drop = FALSE] %*% p[1:3])
  quad(function(z) dnbinom(y[r], size = p[4], mu = exp(xb + p[5] * z), log = TRUE))
})
pE <- polish_pos(crit(ll_E), c(1.66, -0.01, -0.21, 7.4, 1.3), 4)
re <- recip(pE, bhhh(ll_E, pE), 4); re <- sigma(re$p, re$V, 5)
report("re_nb_normal", re$p, re$V, -crit(ll_E)(pE))
ll_F <- function(p) sapply(ge, function(r) {
  lam <- as.vector(exp(X3[r, , drop = FALSE] %*% p[1:3])); L <- sum(lam); Y <- sum(y[r])
  lbeta(p[4] + L, p[5] + Y) - lbeta(p[4], p[5]) + sum(lgamma(y[r] + lam) - lgamma(lam) - lgamma(y[r] + 1))
})
pF <- polish_pos(crit(ll_F), c(1.97, 0.0, -0.17, 3.1, 2.4), 4:5)
report("re_nb_beta", pF, bhhh(ll_F, pF), -crit(ll_F)(pF))

# ---- support points: a seeded two-class panel, class-specific constant and slope on z,
# a common slope on x; flexmix with the common part fixed, best of 20 starts
set.seed(128)
G <- 150; TT <- 5
sp <- data.frame(id = rep(1:G, each = TT), x = rnorm(G * TT), z = runif(G * TT))
cls <- rep(sample(1:2, G, replace = TRUE, prob = c(0.4, 0.6)), each = TT)
eta <- ifelse(cls == 1, 0.3 + 1.2 * sp$z, 1.6 - 0.5 * sp$z) + 0.4 * sp$x
sp$y <- pmin(rpois(G * TT, exp(eta)), 30)
write.csv(sp, file.path(here, "pcount_points.csv"), row.names = FALSE)
put("points.ymax", max(sp$y))
best <- NULL
for (s in 1:20) {
  set.seed(1000 + s)
  m <- flexmix(y ~ z | id, data = sp, k = 2,
               model = FLXMRglmfix(fixed = ~ x, family = "poisson"),
               control = list(tolerance = 1e-12, iter.max = 5000))
  if (length(m@size) == 2 && (is.null(best) || logLik(m) > logLik(best))) best <- m
}
put("points.logl", as.numeric(logLik(best)))
# The same likelihood maximised directly (beta_x, then c_1, c_2 as (constant, z), then q_1; q_2 = 0).
ll_P <- function(p) sapply(groups_of(sp$id), function(r) {
  l1 <- sum(dpois(sp$y[r], exp(p[2] + p[3] * sp$z[r] + p[1] * sp$x[r]), log = TRUE))
  l2 <- sum(dpois(sp$y[r], exp(p[4] + p[5] * sp$z[r] + p[1] * sp$x[r]), log = TRUE))
  pr <- plogis(p[6])
  log(pr * exp(l1) + (1 - pr) * exp(l2))
})
cf <- parameters(best)
p0 <- c(cf["coef.x", 1], cf["coef.(Intercept)", 1], cf["coef.z", 1], cf["coef.(Intercept)", 2],
        cf["coef.z", 2], qlogis(prior(best)[1]))
pP <- polish(crit(ll_P), p0)
put("points.b", pP)
put("points.direct_logl", -crit(ll_P)(pP))
put("points.se", sqrt(diag(bhhh(ll_P, pP))))

# ---- FRAC on cbpp: y = incidence / size; size and the fourth period vary within herds (herd
# sizes 1-4); the regressors ONE, size, period4 and the herd means of size and period4
cb <- read.csv(file.path(here, "..", "duration", "cbpp.csv"))
cb$frac <- cb$incidence / cb$size
gcb <- groups_of(cb$herd)
tv <- as.matrix(cb[, c("size", "period4")])
gm_tv <- apply(tv, 2, function(v) ave(v, cb$herd))
Xf <- cbind(1, tv, gm_tv)
# start values: the Bernoulli quasi-likelihood probit
q <- glm(cb$frac ~ 0 + Xf, family = quasibinomial(link = "probit"),
         control = glm.control(epsilon = 1e-15, maxit = 100))
b0 <- as.vector(coef(q))
put("frac.start", b0)
p0 <- pnorm(Xf %*% b0); r0 <- (cb$frac - p0) / sqrt(p0 * (1 - p0))
S <- 0; pairs <- 0
for (g in gcb) {
  m <- length(g); if (m < 2) next
  e <- r0[g]; S <- S + sum(outer(e, e)) - sum(e^2); pairs <- pairs + m * (m - 1)
}
rho <- S / pairs
put("frac.rho", rho)
sd0 <- sqrt(p0 * (1 - p0))
Winv <- lapply(gcb, function(g) {
  m <- length(g); R <- matrix(rho, m, m); diag(R) <- 1
  solve(diag(sd0[g], m) %*% R %*% diag(sd0[g], m))
})
Fq <- function(b) {
  r <- cb$frac - pnorm(Xf %*% b)
  sum(mapply(function(g, W) t(r[g]) %*% W %*% r[g], gcb, Winv))
}
bf <- polish(Fq, b0)
put("frac.b", bf)
put("frac.F", Fq(bf))
D <- -as.vector(dnorm(Xf %*% bf)) * Xf
r <- cb$frac - pnorm(Xf %*% bf)
H <- Reduce(`+`, mapply(function(g, W) t(D[g, , drop = FALSE]) %*% W %*% D[g, , drop = FALSE], gcb, Winv, SIMPLIFY = FALSE))
Mt <- Reduce(`+`, mapply(function(g, W) { u <- t(D[g, , drop = FALSE]) %*% W %*% r[g]; u %*% t(u) }, gcb, Winv, SIMPLIFY = FALSE))
Vs <- solve(H) %*% Mt %*% solve(H)
put("frac.se", sqrt(diag(Vs)))
# average partial effects of the listed regressors: size by the derivative, period4 as P|1 - P|0
K <- 3
ape <- numeric(K); Gj <- matrix(0, K, ncol(Xf))
xb <- as.vector(Xf %*% bf)
ape[2] <- mean(dnorm(xb)) * bf[2]
Gj[2, ] <- colMeans(dnorm(xb) * (outer(rep(1, nrow(Xf)), diag(ncol(Xf))[2, ]) - bf[2] * xb * Xf))
X1 <- Xf; X1[, 3] <- 1; X0 <- Xf; X0[, 3] <- 0
a1 <- as.vector(X1 %*% bf); a0 <- as.vector(X0 %*% bf)
ape[3] <- mean(pnorm(a1) - pnorm(a0))
Gj[3, ] <- colMeans(dnorm(a1) * X1 - dnorm(a0) * X0)
put("frac.ape", ape[2:K])
put("frac.ape_se", sqrt(diag(Gj %*% Vs %*% t(Gj)))[2:K])
put("frac.mean_ey", mean(pnorm(Xf %*% bf)))

writeLines(lines, out)
