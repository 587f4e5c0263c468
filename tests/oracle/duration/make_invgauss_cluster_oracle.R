# Reference values for SURVIVAL;Model=InverseGauss with ;Cluster=4 (tests/engine/estimation/
# option_forms_test.cpp) on lung.csv: the censored inverse Gaussian model of the duration t
# (theta = exp(b'x), s the shape root, mean s/theta, shape s^2) fitted by optim as in
# make_loglinear_oracle.R (the density and survivor function written out here). Covariance of
# (b, s): the inverse of the sum of the observations' score outer products (V), corrected as
# V M V with M the scores summed in 57 clusters of 4 consecutive rows, times the small-sample
# factor G/(G - 1) (N - 1)/(N - K); then by the delta method to the reported
# accelerated-failure-time parameters (-b, the constant -b0 + ln s, sigma = 1/s).
# Run from this folder: Rscript make_invgauss_cluster_oracle.R
d <- read.csv("lung.csv")
t <- d$time; dd <- d$died; X <- cbind(1, d$age, d$sex); N <- length(t)
lf <- function(p) {
  th <- exp(drop(X %*% p[1:3])); s <- p[4]; m <- s / th; lam <- s^2
  logf <- 0.5 * log(lam / (2 * pi * t^3)) - lam * (t - m)^2 / (2 * m^2 * t)
  r <- sqrt(lam / t)
  S <- pnorm(r * (t / m - 1), lower.tail = FALSE) -
    exp(2 * lam / m + pnorm(-r * (t / m + 1), log.p = TRUE))
  ifelse(dd > 0.5, logf, log(pmax(S, 1e-10)))
}
f <- function(p) if (p[4] <= 0) 1e10 else -sum(lf(p))
o <- optim(c(-4.5, 0, 0, 11.7), f, method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000, parscale = c(1, 0.01, 1, 10)))
for (i in 1:4) {
  o <- optim(o$par, f, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
  o <- optim(o$par, f, method = "BFGS",
             control = list(reltol = 1e-15, maxit = 10000, parscale = c(1, 0.01, 1, 10)))
}
b <- o$par
scores <- sapply(seq_along(b), function(j) {
  h <- 1e-6 * max(1, abs(b[j])); e <- numeric(length(b)); e[j] <- h
  (lf(b + e) - lf(b - e)) / (2 * h)
})
V <- solve(crossprod(scores))
G <- N / 4; K <- length(b)
M <- crossprod(rowsum(scores, rep(seq_len(G), each = 4))) * G / (G - 1) * (N - 1) / (N - K)
Vc <- V %*% M %*% V
J <- diag(c(-1, -1, -1, -1 / b[4]^2))
J[1, 4] <- 1 / b[4]
Vr <- J %*% Vc %*% t(J)
out <- file("invgauss_cluster_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_invgauss_cluster_oracle.R with %s (data lung.csv)",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
put("igcl.b", b)
put("igcl.reported", c(-b[1] + log(b[4]), -b[2], -b[3], 1 / b[4]))
put("igcl.reported_se", sqrt(diag(Vr)))
put("igcl.plain_se", sqrt(diag(J %*% V %*% t(J))))
close(out)
