# Reference values for the latent class linear regression (REGRESS;Lcm... code 59).
#
# flexmix's NPreg (yn on x, 200 observations, two classes) is written to npreg.csv with a
# row number. Two classes with constant class probabilities (and with class probabilities
# depending on yb) are fitted by flexmix's EM from 20 random starts (the best log-likelihood
# kept). flexmix's M step divides the residual sum of squares by n - rank, so its solution is
# polished to the exact maximum of the same likelihood by optim (BFGS from flexmix's
# estimates); flexmix's own log-likelihood is written beside it. One class is the normal
# linear regression by maximum likelihood (lm, with sigma^2 = e'e / n).
#
# Run from the repository root: Rscript tests/oracle/linear/make_latent_class_oracle.R
# (R 4.x, flexmix). Writes tests/oracle/linear/npreg.csv and
# tests/oracle/linear/latent_class_reference.txt.

suppressMessages(library(flexmix))
data("NPreg", package = "flexmix")
write.csv(data.frame(x = NPreg$x, yn = NPreg$yn, yb = NPreg$yb),
          "tests/oracle/linear/npreg.csv")

set.seed(20261213)
best <- stepFlexmix(yn ~ x, data = NPreg, k = 2, nrep = 20, verbose = FALSE,
                    control = list(tolerance = 1e-12, iter.max = 5000))
p <- parameters(best)  # rows: coef.(Intercept), coef.x, sigma; one column per component
prior <- prior(best)

fit1 <- lm(yn ~ x, data = NPreg)
n <- nrow(NPreg)
sigma1 <- sqrt(sum(residuals(fit1)^2) / n)

# Two classes with class probabilities depending on yb (multinomial logit, class 1 the base).
set.seed(20261213)
conc <- stepFlexmix(yn ~ x, data = NPreg, k = 2, nrep = 20, verbose = FALSE,
                    concomitant = FLXPmultinom(~ yb),
                    control = list(tolerance = 1e-12, iter.max = 5000))

# The exact maximum from flexmix's solution: p = (b1, 1/sigma1, b2, 1/sigma2, logit of class 2
# on the class-probability variables z).
y <- NPreg$yn
X <- cbind(1, NPreg$x)
polish <- function(fit, Z) {
  q <- parameters(fit)
  g0 <- if (ncol(Z) == 1) log(prior(fit)[2] / prior(fit)[1]) else
    parameters(fit, which = "concomitant")[, 2]
  nll <- function(p) {
    if (p[3] <= 0 || p[6] <= 0) return(1e10)
    a <- as.numeric(Z %*% p[7:(6 + ncol(Z))])
    f1 <- p[3] * dnorm(p[3] * (y - X %*% p[1:2]))
    f2 <- p[6] * dnorm(p[6] * (y - X %*% p[4:5]))
    -sum(log((f1 + exp(a) * f2) / (1 + exp(a))))
  }
  o <- optim(c(q[1:2, 1], 1 / q[3, 1], q[1:2, 2], 1 / q[3, 2], g0), nll, method = "BFGS",
             control = list(maxit = 10000, reltol = 1e-15))
  o
}
two <- polish(best, matrix(1, n, 1))
cc <- polish(conc, cbind(1, NPreg$yb))

ref <- file("tests/oracle/linear/latent_class_reference.txt", "w")
cat("# latent class regression of yn on x (flexmix NPreg)\n",
    "# written by make_latent_class_oracle.R (", R.version.string, ", flexmix ",
    as.character(packageVersion("flexmix")), ")\n", sep = "", file = ref)
put <- function(key, v) cat(key, sprintf("%.15g", v), "\n", file = ref)
put("two.flexmix_logl", as.numeric(logLik(best)))
put("two.logl", -two$value)
# The classes ordered by their slope on x: (constant, slope, 1/sigma, prior) each.
pr2 <- 1 / (1 + exp(-two$par[7]))
cl <- list(c(two$par[1:3], 1 - pr2), c(two$par[4:6], pr2))
o <- order(c(two$par[2], two$par[5]))
for (j in 1:2) put(paste0("two.class", j), cl[[o[j]]])
put("one.logl", as.numeric(logLik(fit1)))
put("one.b", c(coef(fit1), 1 / sigma1))
put("conc.flexmix_logl", as.numeric(logLik(conc)))
put("conc.logl", -cc$value)
# The ordered form of the class probabilities (three classes, z = ONE, yb) at given values:
# pi_j = Phi(upper_j - g'z) - Phi(lower_j - g'z), bounds (-100, 0), (0, mu2), (mu2, 100).
pv <- c(30, 0.5, 0.1, 0, 5, 0.3, 15, 2, 0.15, 0.2, -0.5, 0.8)
gz <- pv[10] + pv[11] * NPreg$yb
bounds <- list(c(-100, 0), c(0, pv[12]), c(pv[12], 100))
lik <- 0
for (j in 1:3) {
  b <- pv[(3 * j - 2):(3 * j - 1)]; th <- pv[3 * j]
  pj <- pnorm(bounds[[j]][2] - gz) - pnorm(bounds[[j]][1] - gz)
  lik <- lik + pj * th * dnorm(th * (y - X %*% b))
}
put("ordered.start", pv)
put("ordered.logl", sum(log(lik)))
close(ref)
