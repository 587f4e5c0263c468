# Reference values for the fixed-effects count and survival models.
# Counts: MASS::epil, seizure counts of 59 patients in 4 periods, on V4 (the fourth period)
# and V4 x treatment, with patient dummies (glm(poisson), MASS::glm.nb).
# Survival: a seeded synthetic panel of 60 groups of 5 censored log durations on x1 and x2,
# with group dummies (survival::survreg with each distribution).
# Writes epil.csv, survival_panel.csv and fixed_effects_count_reference.txt (name value lines).
# Run: Rscript make_fixed_effects_count_oracle.R (from this folder).
suppressMessages(library(MASS))
suppressMessages(library(survival))
data(epil)
e <- data.frame(subject = epil$subject, y = epil$y, v4 = epil$V4,
                v4trt = epil$V4 * as.integer(epil$trt == "progabide"))
write.csv(e, "epil.csv", row.names = FALSE, quote = FALSE)
lines <- character(0)
emit <- function(tag, v) lines <<- c(lines, sprintf("%s %.12e", tag, v))
# Every patient has a positive count, so every group is estimable.
emit("epil_estimable", sum(tapply(e$y, e$subject, sum) > 0))
fp <- glm(y ~ v4 + v4trt + factor(subject) - 1, family = poisson, data = e,
          control = glm.control(epsilon = 1e-14, maxit = 100))
for (v in c("v4", "v4trt")) {
  emit(sprintf("poisson_b_%s", v), coef(fp)[v])
  emit(sprintf("poisson_se_%s", v), sqrt(vcov(fp)[v, v]))
}
emit("poisson_logl", as.numeric(logLik(fp)))
# Partial effects at the means: E = dE/dz = m, the average over the estimable patients of their
# mean fitted count; effects m b with covariance J V J', J = m (I + b xbar'), xbar over all rows.
pos <- e$subject %in% as.integer(names(which(tapply(e$y, e$subject, sum) > 0)))
mbar <- mean(tapply(fitted(fp)[pos], e$subject[pos], mean))
bs <- coef(fp)[c("v4", "v4trt")]
xbar <- colMeans(e[, c("v4", "v4trt")])
J <- mbar * (diag(2) + bs %*% t(xbar))
VJ <- J %*% vcov(fp)[c("v4", "v4trt"), c("v4", "v4trt")] %*% t(J)
emit("poisson_pe_E", mbar)
for (k in 1:2) {
  emit(sprintf("poisson_pe_%s", names(bs)[k]), mbar * bs[k])
  emit(sprintf("poisson_pe_se_%s", names(bs)[k]), sqrt(VJ[k, k]))
}
fn <- glm.nb(y ~ v4 + v4trt + factor(subject), data = e,
             control = glm.control(epsilon = 1e-11, maxit = 100))
for (v in c("v4", "v4trt")) emit(sprintf("negbin_b_%s", v), coef(fn)[v])
emit("negbin_theta", fn$theta)
emit("negbin_alpha", 1 / fn$theta)
emit("negbin_logl", as.numeric(logLik(fn)))

set.seed(20261215)
G <- 60
Tn <- 5
id <- rep(1:G, each = Tn)
a <- rep(rnorm(G, 1, 0.7), each = Tn)
x1 <- rnorm(G * Tn)
x2 <- runif(G * Tn) + 0.3 * rep(rnorm(G), each = Tn)
eps <- log(rexp(G * Tn))            # standard minimum extreme value
logt <- a + 0.5 * x1 - 0.8 * x2 + 0.6 * eps
logc <- log(rexp(G * Tn, 0.08))     # censoring times
d <- as.integer(logt <= logc)
d[seq(1, G * Tn, by = Tn)] <- 1L    # every group has a failure
lt <- ifelse(d == 1, logt, pmin(logt, logc))
s <- data.frame(id = id, logt = lt, d = d, x1 = x1, x2 = x2)
write.csv(s, "survival_panel.csv", row.names = FALSE, quote = FALSE)
for (dist in c("weibull", "exponential", "lognormal", "loglogistic")) {
  f <- survreg(Surv(exp(logt), d) ~ x1 + x2 + factor(id), data = s, dist = dist,
               control = survreg.control(rel.tolerance = 1e-13, maxiter = 200))
  for (v in c("x1", "x2")) {
    emit(sprintf("%s_b_%s", dist, v), coef(f)[v])
    emit(sprintf("%s_se_%s", dist, v), sqrt(vcov(f)[v, v]))
  }
  if (dist != "exponential") {
    emit(sprintf("%s_sigma", dist), f$scale)
    # vcov holds log(scale): the delta method gives the standard error of sigma.
    emit(sprintf("%s_se_sigma", dist), f$scale * sqrt(vcov(f)["Log(scale)", "Log(scale)"]))
  }
  # survreg's log-likelihood is that of the durations: add the log durations of the failures
  # to get that of the log durations.
  emit(sprintf("%s_logl", dist), f$loglik[2] + sum(s$logt[s$d == 1]))
  # The prediction E[log t] of rows 1, 2 and 7: the linear predictor plus sigma times the
  # error's mean (digamma(1) for the extreme-value error of the Weibull and exponential).
  shift <- if (dist %in% c("weibull", "exponential")) f$scale * digamma(1) else 0
  lp <- predict(f, type = "lp")
  for (r in c(1, 2, 7)) emit(sprintf("%s_keep_%d", dist, r), lp[r] + shift)
}
emit("survival_failures", sum(s$d))

# Loglinear regressions of a positive y with rate lambda = exp(z): a seeded gamma panel of 50
# groups of 4 (loglinear_panel.csv). The exponential and gamma slopes are minus those of
# glm(Gamma(log)) (a mean 1/lambda), the gamma shape the ML shape of that fit; the Weibull
# slopes reported on the scale of log y are minus survreg's, its P 1/scale; a geometric count
# equals glm(negative.binomial(1)).
set.seed(7130)
G <- 50
Tn <- 4
id <- rep(1:G, each = Tn)
a <- rep(rnorm(G, 0, 0.5), each = Tn)
x1 <- rnorm(G * Tn)
x2 <- runif(G * Tn)
lambda <- exp(a + 0.4 * x1 - 0.7 * x2)
y <- rgamma(G * Tn, shape = 2.5, rate = lambda)
cnt <- rnbinom(G * Tn, size = 1, mu = 2 * exp(a + 0.3 * x1))
l <- data.frame(id = id, y = y, cnt = cnt, x1 = x1, x2 = x2)
write.csv(l, "loglinear_panel.csv", row.names = FALSE, quote = FALSE)
fg <- glm(y ~ x1 + x2 + factor(id) - 1, family = Gamma("log"), data = l,
          control = glm.control(epsilon = 1e-14, maxit = 100))
# The exponential model's standard errors from its observed Hessian, X' diag(lambda y) X.
X <- model.matrix(fg)
se1 <- sqrt(diag(solve(crossprod(X, X * (l$y / fitted(fg))))))
names(se1) <- colnames(X)
for (v in c("x1", "x2")) {
  emit(sprintf("expreg_b_%s", v), -coef(fg)[v])
  emit(sprintf("expreg_se_%s", v), se1[v])
  emit(sprintf("gamma_b_%s", v), -coef(fg)[v])
}
emit("gamma_shape", gamma.shape(fg, it.lim = 100, eps.max = 1e-12)$alpha)
# The inverse Gaussian: slopes minus glm(inverse.gaussian(log))'s, P the root of the ML shape
# (1 over the ML dispersion, the mean of (y - mu)^2/(mu^2 y)).
fi <- glm(y ~ x1 + x2 + factor(id) - 1, family = inverse.gaussian("log"), data = l,
          control = glm.control(epsilon = 1e-14, maxit = 200))
for (v in c("x1", "x2")) emit(sprintf("invgauss_b_%s", v), -coef(fi)[v])
mu <- fitted(fi)
emit("invgauss_p", 1 / sqrt(mean((l$y - mu)^2 / (mu^2 * l$y))))
fw <- survreg(Surv(y) ~ x1 + x2 + factor(id), data = l, dist = "weibull",
              control = survreg.control(rel.tolerance = 1e-13, maxiter = 200))
for (v in c("x1", "x2")) emit(sprintf("weibull_reg_b_%s", v), -coef(fw)[v])
emit("weibull_reg_p", 1 / fw$scale)
# Partial effects at the means: central differences in x-bar of the fitted mean E[y] with the
# mean of the group intercepts (exponential and gamma share glm(Gamma)'s means).
xbar <- c(x1 = mean(l$x1), x2 = mean(l$x2))
pe <- function(tag, Efun) {
  for (v in names(xbar)) {
    h <- 1e-5
    up <- xbar; up[v] <- up[v] + h
    dn <- xbar; dn[v] <- dn[v] - h
    emit(sprintf("%s_pe_%s", tag, v), (Efun(up) - Efun(dn)) / (2 * h))
  }
}
ig <- grep("factor", names(coef(fg)))
pe("gamma", function(x) exp(mean(coef(fg)[ig]) + sum(coef(fg)[names(x)] * x)))
ii <- grep("factor", names(coef(fi)))
pe("invgauss", function(x) exp(mean(coef(fi)[ii]) + sum(coef(fi)[names(x)] * x)))
aw <- coef(fw)["(Intercept)"] + c(0, coef(fw)[grep("factor", names(coef(fw)))])
pe("weibull_reg", function(x) gamma(1 + fw$scale) * exp(mean(aw) + sum(coef(fw)[names(x)] * x)))
keep <- l[l$id %in% as.integer(names(which(tapply(l$cnt, l$id, sum) > 0))), ]
fq <- glm(cnt ~ x1 + x2 + factor(id) - 1, family = negative.binomial(1), data = keep,
          control = glm.control(epsilon = 1e-14, maxit = 100))
for (v in c("x1", "x2")) emit(sprintf("geometric_b_%s", v), coef(fq)[v])
writeLines(lines, "fixed_effects_count_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_count_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_count_oracle.R with R 4.2.2 (packages MASS, survival)", "# Reference values for the fixed-effects count and survival models."); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
