# Reference values for the Gompertz hazard lambda exp(gamma t) with a falling hazard
# (gamma < 0): SURVIVAL;Model=Gompertz without regressors (the two-parameter fit) and
# ;Model=ProportionalHazard with ;Rhs=one (hazard exp(a) exp(sigma t)); used by
# tests/engine/duration/survival_more_test.cpp.
# Data: veteran.csv is survival::veteran (the Veterans' Administration lung cancer trial;
# time, status, trt, karno, age), written here; gompertz_cure.csv is simulated here from a
# Gompertz hazard with lambda = 0.51, gamma = -1 (a share exp(-0.51) = 0.60 never fails) and
# uniform censoring on (0, 6), set.seed(170).
# The likelihood sum d (gamma t + ln lambda) - lambda (e^(gamma t) - 1)/gamma is written out
# here (gamma on the whole line) and maximised by optim; the covariance is the inverse of the
# sum of the observations' score outer products; the median and the percentiles solve
# S(t) = p (none, written -1, when the survival stays above p); the median's error is the
# delta method (0 without a median).
# Run from this folder: Rscript make_gompertz_falling_oracle.R
library(survival)
v <- survival::veteran
write.csv(v[, c("time", "status", "trt", "karno", "age")], "veteran.csv",
          quote = FALSE)
set.seed(170)
n <- 400; lam <- 0.51; gam <- -1
u <- runif(n)
cured <- u <= exp(lam / gam)
tf <- rep(Inf, n)
tf[!cured] <- log1p(-gam * log(u[!cured]) / lam) / gam
cens <- runif(n, 0, 6)
sim <- data.frame(time = round(pmin(tf, cens), 4), status = as.integer(tf <= cens))
write.csv(sim, "gompertz_cure.csv", quote = FALSE)

out <- file("gompertz_falling_reference.txt", "w")
writeLines(sprintf(paste("# made by tests/oracle/duration/make_gompertz_falling_oracle.R with %s",
                         "from survival::veteran (veteran.csv) and gompertz_cure.csv"),
                   R.version.string), out)
put <- function(key, v) {
  v[!is.finite(v)] <- -1
  writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
}
I <- function(g, t) if (g == 0) t else expm1(g * t) / g
J <- function(g, t) if (g == 0) t^2 / 2 else (g * t * exp(g * t) - expm1(g * t)) / g^2
loglik <- function(p, t, s) sum(s * (p[2] * t + log(p[1])) - p[1] * I(p[2], t))
scores <- function(p, t, s) cbind(s / p[1] - I(p[2], t), s * t - p[1] * J(p[2], t))
ptime <- function(l, g, p) {
  x <- -g * log(p) / l
  ifelse(x <= -1, Inf, if (g == 0) -log(p) / l else log1p(x) / g)
}
fit <- function(key, t, s) {
  # ln lambda for the search; gamma free.
  f <- function(q) -loglik(c(exp(q[1]), q[2]), t, s)
  o <- optim(c(log(sum(s) / sum(t)), 0), f, method = "BFGS",
             control = list(reltol = 1e-15, maxit = 1000, parscale = c(1, 1 / mean(t))))
  o <- optim(o$par, f, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 5000))
  o <- optim(o$par, f, method = "BFGS",
             control = list(reltol = 1e-15, maxit = 1000, parscale = c(1, 1 / mean(t))))
  p <- c(exp(o$par[1]), o$par[2])
  V <- solve(crossprod(scores(p, t, s)))
  l <- p[1]; g <- p[2]
  med <- ptime(l, g, 0.5)
  se <- 0
  if (is.finite(med)) {
    grad <- c(-log(2) / (l^2 * (1 + g * log(2) / l)),
              (log1p(g * log(2) / l) * (-1 / g^2) + (log(2) / l) / (g * (1 + g * log(2) / l))))
    se <- sqrt(drop(t(grad) %*% V %*% grad))
  }
  put(paste0(key, ".b"), p)
  put(paste0(key, ".varb"), V)
  put(paste0(key, ".logl"), loglik(p, t, s))
  put(paste0(key, ".median"), c(med, se))
  put(paste0(key, ".pct"), sapply(c(0.25, 0.5, 0.75, 0.95), function(q) ptime(l, g, q)))
  put(paste0(key, ".never"), if (g < 0) exp(l / g) else 0)
  list(p = p, V = V)
}
vf <- fit("veteran", v$time, v$status)
cf <- fit("cure", sim$time, sim$status)

# The proportional-hazards form on the veteran durations in hundreds of days: hazard
# exp(a) exp(sigma t), the reported constant -a; the covariance of (-a, sigma) from the
# score outer products; the median's error by the delta method in (a, sigma).
t <- v$time / 100; s <- v$status
p <- c(vf$p[1] * 100, vf$p[2] * 100)
f <- function(q) -loglik(c(exp(q[1]), q[2]), t, s)
o <- optim(c(log(p[1]), p[2]), f, method = "BFGS", control = list(reltol = 1e-15, maxit = 1000))
a <- o$par[1]; sg <- o$par[2]; l <- exp(a)
S <- scores(c(l, sg), t, s)
S[, 1] <- S[, 1] * l  # d/da = lambda d/dlambda
Va <- solve(crossprod(S))
put("ph.b", c(-a, sg))
put("ph.se", sqrt(diag(Va)))
put("ph.logl", -o$value)
med <- ptime(l, sg, 0.5)
ga <- -log(2) / (l * (1 + sg * log(2) / l))
gs <- log1p(sg * log(2) / l) * (-1 / sg^2) + (log(2) / l) / (sg * (1 + sg * log(2) / l))
put("ph.median", c(med, sqrt(drop(t(c(ga, gs)) %*% Va %*% c(ga, gs)))))
put("ph.pct", sapply(c(0.25, 0.5, 0.75, 0.95), function(q) ptime(l, sg, q)))
close(out)
