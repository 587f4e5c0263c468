# Reference values for TOBIT (tests/engine/limited/tobit_test.cpp): AER::tobit on AER's Affairs.
# Run from this folder: Rscript make_tobit_oracle.R
suppressMessages(library(AER))
data("Affairs", package = "AER")
d <- Affairs[, c("affairs", "age", "yearsmarried", "religiousness", "occupation", "rating")]
# Names of at most eight characters, as the engine keeps them.
names(d) <- c("affairs", "age", "yrsmarr", "religion", "occup", "rating")
write.csv(d, "affairs.csv", quote = FALSE)
write.csv(d, "affairs_plain.csv", row.names = FALSE, quote = FALSE)  # for READ in scripts
out <- file("tobit_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
f <- affairs ~ age + yrsmarr + religion + occup + rating
one <- function(key, fit, nonlimits) {
  k <- length(coef(fit))
  s <- fit$scale
  V <- vcov(fit)  # coefficients and log(sigma)
  J <- diag(k + 1); J[k + 1, k + 1] <- s  # d sigma / d log sigma
  Vs <- J %*% V %*% t(J)
  put(paste0(key, ".b"), c(coef(fit), s))
  put(paste0(key, ".se"), sqrt(diag(Vs)))
  put(paste0(key, ".logl"), as.numeric(logLik(fit)))
  put(paste0(key, ".nonlimits"), nonlimits)
}
one("base", tobit(f, data = d), sum(d$affairs > 0))
one("both", tobit(f, left = 0, right = 4, data = d), sum(d$affairs > 0 & d$affairs < 4))
one("upper", tobit(f, left = -Inf, right = 5, data = d), sum(d$affairs < 5))
close(out)

# The LM specification test of the tobit, recomputed from its formulas at the estimates.
lm_test <- function(fit, cl, delta) {
  X <- model.matrix(f, d); y <- d$affairs
  b <- coef(fit); s <- fit$scale
  xb <- drop(X %*% b)
  e <- (y - xb) / s; z <- delta * (xb - cl) / s
  P <- pnorm(z); ph <- dnorm(z); lam <- delta * ph / P
  di <- as.numeric(delta * (y - cl) > 0)
  sv <- colSums((lam - e) * di * X)
  M1 <- crossprod(X * (delta * lam * ph / (1 - P)), X)
  M2 <- crossprod(X * ((1 - lam * (lam + z)) * P), X)
  r <- colSums(P * (lam + z) * s * X)
  q <- sum((((lam + z) * z + 2) * P * s^2)^2)
  drop(t(sv) %*% (solve(M1) + solve(M2 - outer(r, r) / q)) %*% sv)
}
out <- file("tobit_reference.txt", "a")
put("base.lm", lm_test(tobit(f, data = d), 0, 1))
put("upper.lm", lm_test(tobit(f, left = -Inf, right = 5, data = d), 5, -1))
close(out)

# TRUNCATION: the normal regression truncated from below at zero, fitted by optim on the
# positive affairs; standard errors from optimHess, with sigma itself as the parameter.
pos <- d[d$affairs > 0, ]
Xp <- model.matrix(f, pos); yp <- pos$affairs
nll <- function(p) {
  b <- p[1:6]; s <- p[7]
  if (s <= 0) return(1e10)
  xb <- drop(Xp %*% b)
  -sum(dnorm(yp, xb, s, log = TRUE) - pnorm(xb / s, log.p = TRUE))
}
start <- c(coef(lm(f, data = pos)), summary(lm(f, data = pos))$sigma)
o <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-14, maxit = 10000))
o <- optim(o$par, nll, method = "Nelder-Mead", control = list(reltol = 1e-16, maxit = 20000))
o <- optim(o$par, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 10000))
Hs <- optimHess(o$par, nll)
out <- file("tobit_reference.txt", "a")
put("trunc.b", o$par)
put("trunc.se", sqrt(diag(solve(Hs))))
put("trunc.logl", -o$value)
put("trunc.nonlimits", nrow(pos))
close(out)
