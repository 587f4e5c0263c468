# Reference fitted values and residuals of the one-way random-effects model on plm's Grunfeld
# data (grunfeld.csv): the fit is x'b at the random-effects coefficients (the group effect is
# not part of it) and the residual y - x'b.
#   fgls: FGLS on the data quasi-demeaned with the method-1 components (Var[e] the LSDV s2,
#         Var[u] the pooled s2 minus it), as in make_panel_random_oracle.R;
#   mle:  nlme's lme(inv ~ value + capital, random = ~1 | firm, method = "ML"), fitted at
#         level 0 (the population fit x'b).
# Writes panel_random_fit_reference.txt ("key v1 v2 ..." lines, rows in file order).
# Run: Rscript make_panel_random_fit_oracle.R (from this folder).
suppressMessages(library(plm))
suppressMessages(library(nlme))
out <- c(sprintf("# R %s.%s plm %s nlme %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), packageVersion("nlme"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
d <- read.csv("grunfeld.csv")
n <- nrow(d); K <- 2; N <- length(unique(d$firm))
f <- inv ~ value + capital
s2e <- sum(residuals(lm(inv ~ value + capital + factor(firm), data = d))^2) / (n - N - K)
s2u <- sum(residuals(lm(f, data = d))^2) / (n - K - 1) - s2e
Ti <- ave(rep(1, n), d$firm, FUN = sum)
th <- 1 - sqrt(s2e / (Ti * s2u + s2e))
qd <- function(v) v - th * ave(v, d$firm)
Xs <- cbind(qd(d$value), qd(d$capital), 1 - th)
b <- as.vector(solve(crossprod(Xs), crossprod(Xs, qd(d$inv))))
fit <- as.vector(cbind(d$value, d$capital, 1) %*% b)
put("fgls.b", b)
put("fgls.fit", fit)
put("fgls.res", d$inv - fit)
m <- lme(f, random = ~1 | firm, data = d, method = "ML",
         control = lmeControl(opt = "optim", reltol = 1e-14, msMaxIter = 1000))
mfit <- as.vector(fitted(m, level = 0))
stopifnot(max(abs(mfit - model.matrix(f, d) %*% fixef(m))) < 1e-8)
put("mle.fit", mfit)
put("mle.res", d$inv - mfit)
writeLines(out, "panel_random_fit_reference.txt")
