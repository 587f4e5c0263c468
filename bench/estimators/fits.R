# R's side of the estimators in bench/run_all.sh: reads FILE (written by make_data.R) with
# data.table's fread, then times each fit alone on the data in memory, the best of REPEATS
# runs: glm.fit's probit, logit and Poisson, MASS::glm.nb, MASS::polr's ordered probit (with
# its Hessian, as the engine reports standard errors), AER::tobit, survival::survreg's Weibull
# model and nls of b1 + b2 exp(b3 u). Prints one "name seconds" line per fit and the
# estimates on the error stream.
# Usage: Rscript fits.R FILE THREADS [REPEATS]
args <- commandArgs(TRUE)
suppressMessages({
  library(data.table); library(MASS); library(AER); library(survival)
})
setDTthreads(as.integer(args[2]))
repeats <- if (length(args) > 2) as.integer(args[3]) else 1L
d <- fread(args[1])
X <- as.matrix(d[, .(x1, x2, x3, x4, x5)])
X1 <- cbind(1, X)
yb <- d$yb; yc <- d$yc; yo <- factor(d$yo, ordered = TRUE); yt <- d$yt
dur <- d$dur; ev <- d$ev; u <- d$u; yn <- d$yn
best <- function(name, expr) {
  e <- substitute(expr)
  env <- parent.frame()
  t <- sapply(seq_len(repeats), function(i) system.time(fit <<- eval(e, env))[["elapsed"]])
  cat(sprintf("%s %.4f\n", name, min(t)))
  message(name, ": ", paste(sprintf("%.5g", coef(fit)), collapse = " "))
}
best("r_probit", glm.fit(X1, yb, family = binomial("probit")))
best("r_logit", glm.fit(X1, yb, family = binomial()))
best("r_poisson", glm.fit(X1, yc, family = poisson()))
best("r_negbin", glm.nb(yc ~ X))
best("r_ordered", polr(yo ~ X, method = "probit", Hess = TRUE))
best("r_tobit", tobit(yt ~ X, left = 0))
best("r_weibull", survreg(Surv(dur, ev) ~ X, dist = "weibull"))
best("r_nlsq", nls(yn ~ b1 + b2 * exp(b3 * u), start = list(b1 = 0.5, b2 = 1.5, b3 = 0.5)))
