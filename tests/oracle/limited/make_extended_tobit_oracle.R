# Reference values for the extended tobit (TOBIT;Hurdle and ;Model=IHS, criterion 49) on AER's
# Affairs (tests/engine/limited/tobit_forms_test.cpp). Run from this folder:
# Rscript make_extended_tobit_oracle.R. Each log likelihood is maximised by optim (BFGS) and
# polished by Newton steps on numDeriv's gradient; standard errors from the inverse outer
# product of the observations' scores (numDeriv::jacobian of the per-observation ln L).
suppressMessages({library(numDeriv); library(pbivnorm)})
d <- read.csv("affairs.csv", row.names = 1)
X <- model.matrix(~ age + yrsmarr + religion + occup + rating, d)
V <- model.matrix(~ religion + rating, d)
Z <- as.matrix(d[, c("age", "yrsmarr")])
out <- file("extended_tobit_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
K <- ncol(X)
# ln L per observation: b, sigma, [d], [a], [rho], [theta].
lnl <- function(p, y, nh, hurdle, corr, ihs) {
  b <- p[1:K]; s <- p[K + 1]; at <- K + 1
  t <- if (nh > 0) drop(Z %*% p[at + 1:nh]) else 0; at <- at + nh
  si <- s * exp(t); xb <- drop(X %*% b); a <- xb / si
  q <- 0; rho <- 0
  if (hurdle) { q <- drop(V %*% p[at + 1:ncol(V)]); at <- at + ncol(V)
                if (corr) { rho <- p[at + 1]; at <- at + 1 } }
  th <- if (ihs) p[at + 1] else 0
  yt <- if (ihs && abs(th) > 1e-6) asinh(th * y) / th else y
  J <- if (ihs && abs(th) > 1e-6) log(1 + th^2 * y^2) else 0
  r <- (yt - xb) / si
  unc <- -log(si) - r^2 / 2 - 0.5 * log(2 * pi) - J / 2
  if (!hurdle) return(ifelse(y <= 0, pnorm(-a, log.p = TRUE), unc))
  P <- if (corr) pbivnorm(q, a, rho) else pnorm(q) * pnorm(a)
  part <- if (corr) pnorm((q + rho * r) / sqrt(1 - rho^2), log.p = TRUE) else pnorm(q, log.p = TRUE)
  ifelse(y <= 0, log(1 - P), part + unc)
}
one <- function(key, y, start, nh = 0, hurdle = FALSE, corr = FALSE, ihs = FALSE) {
  f <- function(p) {
    if (p[K + 1] <= 0 || (corr && abs(p[length(p)]) >= 0.999)) return(1e10)
    -sum(lnl(p, y, nh, hurdle, corr, ihs))
  }
  g <- function(p) grad(f, p)
  o <- optim(start, f, g, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
  p <- o$par
  for (i in 1:6) p <- p - solve(hessian(f, p), g(p))
  S <- jacobian(function(q) lnl(q, y, nh, hurdle, corr, ihs), p)
  put(paste0(key, ".b"), p)
  put(paste0(key, ".se"), sqrt(diag(solve(crossprod(S)))))
  put(paste0(key, ".logl"), -f(p))
  put(paste0(key, ".grad"), g(p))
}
y <- d$affairs
ols <- lm(y ~ X - 1); b0 <- coef(ols); s0 <- summary(ols)$sigma
a0 <- coef(glm(I(y > 0) ~ V - 1, family = binomial(link = "probit")))
one("hurdle", y, c(b0, s0, a0), hurdle = TRUE)
one("hurdlehet", y, c(b0, s0, 0, 0, a0), nh = 2, hurdle = TRUE)
one("hurdlecor", y, c(b0, s0, a0, 1e-4), hurdle = TRUE, corr = TRUE)
y2 <- y^2
ols2 <- lm(y2 ~ X - 1)
one("ihs", y2, c(coef(ols2), summary(ols2)$sigma, 0.01), ihs = TRUE)
close(out)
