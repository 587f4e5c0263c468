# The two-class panel logit on the outcomes YL and YG of
# tests/engine/estimation/separation_warnings_test.cpp (12 groups of 4 periods), maximised by
# optim (BFGS) from 60 random starts. YL: every start reaches ln L -28.5068 with the classes
# (1.80, 2.53) and (-1.33, -1.46), an interior maximum. YG: the only finite maximum is the point
# where the two classes coincide (ln L -29.46476); every better point has a class whose
# coefficients run off to infinity.
# Run: Rscript make_two_class_logit_panel_oracle.R (prints the ordered optima; nothing is stored).
Fr <- function(v) v - floor(v)
z <- id <- yl <- yg <- c()
for (g in 0:11) for (t in 0:3) {
  r <- g * 4 + t; zz <- sin(1.3 * r + 0.5)
  z <- c(z, zz); id <- c(id, g)
  index <- if (g %% 2 == 0) 1.5 + 2 * zz else -1.5 - 2 * zz
  yl <- c(yl, as.numeric(Fr(0.754 * r + 0.1) < plogis(index)))
  yg <- c(yg, if (t == 0) 1 else if (t == 1) 0 else as.numeric(Fr(0.754 * r) + 0.3 * zz > 0.6))
}
optima <- function(y) {
  nll <- function(p) {
    q <- 2 * y - 1
    l1 <- plogis(q * (p[1] + p[2] * z), log.p = TRUE)
    l2 <- plogis(q * (p[3] + p[4] * z), log.p = TRUE)
    -sum(log(plogis(p[5]) * exp(tapply(l1, id, sum)) + plogis(-p[5]) * exp(tapply(l2, id, sum))))
  }
  set.seed(1)
  res <- t(sapply(1:60, function(k) {
    o <- optim(c(rnorm(4, 0, 1.5), rnorm(1)), nll, method = "BFGS",
               control = list(reltol = 1e-14, maxit = 3000))
    c(-o$value, o$par)
  }))
  res[order(-res[, 1]), ]
}
print(round(optima(yl)[c(1:3, 30, 60), ], 4))
print(round(optima(yg)[c(1:3, 30, 60), ], 4))
