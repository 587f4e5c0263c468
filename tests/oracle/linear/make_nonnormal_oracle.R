# Reference values for REGRESS;Model=Student and ;Model=Logistic (tests/engine/
# linear/nonnormal_regression_test.cpp): the linear regression with Student t (scale sigma, 2 nu
# degrees of freedom) or logistic (scale sigma) disturbances fitted by optim (BFGS, tight
# tolerance) on AER's CPS1985, the covariance the inverse of optimHess at the estimates.
# Run from this folder: Rscript make_nonnormal_oracle.R
suppressMessages(library(AER))
data("CPS1985", package = "AER")
d <- data.frame(lwage = log(CPS1985$wage), educ = CPS1985$education,
                exper = CPS1985$experience)
write.csv(d, "cps1985.csv", quote = FALSE)
X <- cbind(1, d$educ, d$exper); y <- d$lwage
ols <- lm(y ~ X - 1)
s0 <- summary(ols)$sigma
out <- file("nonnormal_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
numgrad <- function(f, p) sapply(seq_along(p), function(i) {
  h <- 1e-5 * max(1, abs(p[i])); u <- p; l <- p; u[i] <- u[i] + h; l[i] <- l[i] - h
  (f(u) - f(l)) / (2 * h)
})
fit <- function(key, nll, start, fixed_nu = NULL) {
  gr <- function(p) numgrad(nll, p)
  o <- optim(start, nll, gr, method = "BFGS",
             control = list(reltol = 1e-16, maxit = 100000, parscale = abs(start) + 0.1))
  # Newton steps with optimHess polish the BFGS end point to a vanishing gradient.
  for (it in 1:20) {
    step <- solve(optimHess(o$par, nll, gr), gr(o$par))
    o$par <- o$par - step
    if (max(abs(step)) < 1e-12) break
  }
  o$value <- nll(o$par)
  H <- optimHess(o$par, nll, gr)
  V <- solve(H)
  put(paste0(key, ".theta"), o$par)
  put(paste0(key, ".logl"), -o$value)
  put(paste0(key, ".V"), V)
  message(key, " max |gradient| ", max(abs(numgrad(nll, o$par))))
  o
}
# Student t: theta = (b, sigma, nu), df = 2 nu.
nll_t <- function(p) {
  b <- p[1:3]; s <- p[4]; nu <- p[5]
  if (s <= 0 || nu <= 0) return(1e10)
  e <- drop(y - X %*% b)
  -sum(dt(e / s, 2 * nu, log = TRUE) - log(s))
}
o <- fit("student", nll_t, c(coef(ols), s0, 25))
# Logistic: theta = (b, sigma).
nll_l <- function(p) {
  b <- p[1:3]; s <- p[4]
  if (s <= 0) return(1e10)
  e <- drop(y - X %*% b)
  -sum(dlogis(e / s, log = TRUE) - log(s))
}
o_l <- fit("logistic", nll_l, c(coef(ols), s0))
e <- drop(y - X %*% o_l$par[1:3])
put("logistic.lnf", (dlogis(e / o_l$par[4], log = TRUE) - log(o_l$par[4]))[1:5])
# Student t with nu fixed at 3 (6 degrees of freedom).
nll_f <- function(p) nll_t(c(p, 3))
invisible(fit("fixed", nll_f, c(coef(ols), s0)))
# The normal log-likelihood of least squares (the restricted one of the header).
n <- length(y)
put("normal.logl", -0.5 * n * (log(sum(residuals(ols)^2) / n) + 1 + log(2 * pi)))
close(out)
