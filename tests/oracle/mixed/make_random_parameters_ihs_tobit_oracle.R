# Reference values of the two-class inverse hyperbolic sine random-effects tobit (TOBIT;
# Model=IHS;LCM), written to random_parameters_ihs_tobit_reference.txt (read by
# tests/engine/mixed/random_parameters_ihs_tobit_test.cpp), with a seeded panel written to
# ihs_tobit_panel.csv: 60 individuals x 4 periods, two classes of a random-effects tobit whose
# positive outcomes are sinh(tau u)/tau of a normal u; one period has a missing x1.
# Class c: m = x'beta_c + sigma_c v, s = exp(x2'gamma_c); y = 0 has Phi(-m/s), y > 0 the density
# phi((asinh(tau y)/tau - m)/s) / (s sqrt((tau y)^2 + 1)). v takes R Halton draws per class,
# index (i-1)R + r + 10, base 11 (class 1) and 13 (class 2). Class probabilities are logit in
# theta_1 (theta_2 = 0). F = -sum ln L_i and its central-difference gradient are transcribed at a
# given vector (scale list one, x2), and the maximum by optim (BFGS) with R = 20 and the scale
# list ONE, as TOBIT;Lhs=y;Rhs=one,x1;Model=IHS;LCM;Pts=20;Pds=4 fits it.
# Run from this folder: Rscript make_random_parameters_ihs_tobit_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_ihs_tobit_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}

set.seed(11811)
N <- 60; T <- 4
id <- rep(1:N, each = T)
x1 <- round(rnorm(N * T), 4); x2 <- round(runif(N * T), 4)
cls <- rep(rbinom(N, 1, 0.4), each = T)
v <- rep(rnorm(N, sd = 0.5), each = T)
m <- ifelse(cls == 1, 0.8 + 0.6 * x1, -0.2 + 1.0 * x1) + v
s <- exp(ifelse(cls == 1, -0.2 + 0.4 * x2, 0.1))
u <- m + s * rnorm(N * T); tau <- 0.5
y <- round(ifelse(u > 0, sinh(tau * u) / tau, 0), 4)
x1m <- x1; x1m[7] <- NA
write.csv(data.frame(id, y, x1 = x1m, x2), "ihs_tobit_panel.csv", row.names = FALSE,
          quote = FALSE, na = "-999")
ok <- !is.na(x1m)

KX <- 2; K2 <- 2; NCP <- 1; n <- 2 * (KX + K2 + 2) + 2 * NCP
scale_x2 <- TRUE
draws <- function(R) {
  lapply(1:N, function(i) {
    k <- (i - 1) * R + (1:R) + 10
    rbind(qnorm(sapply(k, radical_inverse, base = 11)), qnorm(sapply(k, radical_inverse, base = 13)))
  })
}
loglik_i <- function(b, i, V, R) {
  rows <- which(id == i & ok)
  X <- cbind(1, x1m[rows]); X2 <- if (scale_x2) cbind(1, x2[rows]) else matrix(1, length(rows), 1); yy <- y[rows]
  blk <- KX + K2 + 2
  a <- pmin(pmax(c(b[2 * blk + 1], b[2 * blk + 2]), -15), 15)
  pr <- exp(a) / sum(exp(a))
  L <- c(0, 0)
  for (cc in 1:2) {
    p <- b[(cc - 1) * blk + 1:blk]
    beta <- p[1:KX]; gam <- p[KX + 1:K2]; sg <- p[KX + K2 + 1]; ta <- p[KX + K2 + 2]
    h <- pmin(pmax(drop(X2 %*% gam), -15), 15); sd <- exp(h)
    for (r in 1:R) {
      mm <- drop(X %*% beta) + sg * V[cc, r]
      if (abs(ta) > 1e-6) { uu <- asinh(ta * yy) / ta; J <- 1 / sqrt((ta * yy)^2 + 1) }
      else { uu <- yy; J <- 1 }
      e <- pmin(pmax((uu - mm) / sd, -10), 10)
      lp <- ifelse(yy > 0, -e^2 / 2 - 0.5 * log(2 * pi) + log(J) - h,
                   log(pmax(pnorm(-mm / sd), 1e-300)))
      L[cc] <- L[cc] + exp(min(max(sum(lp), -20), 20)) / R
    }
  }
  Li <- sum(pr * L)
  c(log(max(Li, 1e-300)), 1 - pr[2] * L[2] / Li)
}
criterion <- function(b, R, V) -sum(sapply(1:N, function(i) loglik_i(b, i, V[[i]], R)[1]))
gradient <- function(b, R, V) {
  g <- numeric(n)
  for (i in 1:N) for (k in 1:n) {
    h <- max(1e-4 * abs(b[k]), 1e-6)
    lo <- b; lo[k] <- b[k] - h; hi <- b; hi[k] <- b[k] + h
    g[k] <- g[k] - (loglik_i(hi, i, V[[i]], R)[1] / (2 * h) - loglik_i(lo, i, V[[i]], R)[1] / (2 * h))
  }
  g
}

# A given vector at R = 5: F, g, the individuals' ln L_i and posteriors.
b_given <- c(0.7, 0.5, -0.1, 0.3, 0.4, 0.45,  -0.1, 0.9, 0.05, 0.0, 0.3, 0.0,  -0.3, 0)
V5 <- draws(5)
put("given_b", b_given)
put("given_F", criterion(b_given, 5, V5))
put("given_g", gradient(b_given, 5, V5))
li <- sapply(1:N, function(i) loglik_i(b_given, i, V5[[i]], 5))
put("given_logl", li[1, ])
put("given_posterior", li[2, ])

# The maximum at R = 20 with the scale list ONE (theta_2 fixed at zero).
scale_x2 <- FALSE; K2 <- 1; n <- 2 * (KX + K2 + 2) + 2 * NCP
V20 <- draws(20)
free <- 1:(n - 1)
f <- function(p) criterion(c(p, 0), 20, V20)
gr <- function(p) gradient(c(p, 0), 20, V20)[free]
fit <- optim(b_given[-c(4, 10)][free], f, gr, method = "BFGS", control = list(maxit = 500, reltol = 1e-14))
put("fit_b", c(fit$par, 0))
put("fit_logl", -fit$value)
put("fit_convergence", fit$convergence)
writeLines(out, "random_parameters_ihs_tobit_reference.txt")

# The maximum at R = 20 with the scale list one, x2 (;Hfn=x2), from a start near it.
scale_x2 <- TRUE; K2 <- 2; n <- 2 * (KX + K2 + 2) + 2 * NCP
free <- 1:(n - 1)
f <- function(p) criterion(c(p, 0), 20, V20)
gr <- function(p) gradient(c(p, 0), 20, V20)[free]
start <- c(1.26, 1.08, 0.02, 0.0, 0.22, 0.2, -0.33, 0.7, -0.45, 0.8, 0.26, 0.68, -0.68)
fit <- optim(start, f, gr, method = "BFGS", control = list(maxit = 500, reltol = 1e-14))
put("hfn_b", c(fit$par, 0))
put("hfn_logl", -fit$value)
writeLines(out, "random_parameters_ihs_tobit_reference.txt")
