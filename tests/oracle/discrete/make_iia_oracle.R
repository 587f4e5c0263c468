# Reference values for the Hausman test of IIA on the conditional logit of
# Rhs=gcost,wait;Rh2=one on travelmode.csv: the fit on all four modes, the fit without air
# (situations that chose air dropped, air's constant out), and the statistic
# q = d' (V_r - V_u)^-1 d over the four coefficients both fits estimate, with its chi-squared
# upper tail. Each likelihood is written out with its analytic gradient and Hessian, maximised
# by optim (BFGS, reltol 1e-14) then Newton steps. Run from this folder:
# Rscript make_iia_oracle.R (writes iia_reference.txt).
options(digits = 17)
tm <- read.csv("travelmode.csv")
idx <- function(a) seq(a, nrow(tm), by = 4)
fit <- function(alts, keep, cols) {
  Y <- sapply(alts, function(a) tm$choice[idx(a)])[keep, , drop = FALSE]
  X <- lapply(alts, function(a) {
    r <- idx(a)[keep]
    cbind(tm$gcost[r], tm$wait[r], as.numeric(a == 1), as.numeric(a == 2),
          as.numeric(a == 3))[, cols, drop = FALSE]
  })
  J <- length(alts)
  prob <- function(b) {
    u <- sapply(X, function(x) x %*% b)
    p <- exp(u - apply(u, 1, max)); p / rowSums(p)
  }
  f <- function(b) {
    u <- sapply(X, function(x) x %*% b)
    m <- apply(u, 1, max)
    -sum(rowSums(Y * u) - (m + log(rowSums(exp(u - m)))))
  }
  gr <- function(b) {
    p <- prob(b)
    -Reduce(`+`, lapply(1:J, function(a) colSums(X[[a]] * (Y[, a] - p[, a]))))
  }
  hs <- function(b) {
    p <- prob(b)
    xb <- Reduce(`+`, lapply(1:J, function(a) X[[a]] * p[, a]))
    Reduce(`+`, lapply(1:J, function(a) { d <- X[[a]] - xb; crossprod(d * p[, a], d) }))
  }
  o <- optim(rep(0, length(cols)), f, gr, method = "BFGS",
             control = list(reltol = 1e-14, maxit = 1000))
  b <- o$par
  for (i in 1:5) b <- b - solve(hs(b), gr(b))
  list(b = b, V = solve(hs(b)), logl = -f(b))
}
n <- length(idx(1))
full <- fit(1:4, rep(TRUE, n), 1:5)
chose_air <- tm$choice[idx(1)] == 1
rest <- fit(2:4, !chose_air, c(1, 2, 4, 5))
common <- c(1, 2, 4, 5)
d <- rest$b - full$b[common]
D <- rest$V - full$V[common, common]
q <- drop(t(d) %*% solve(D, d))
out <- file("iia_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
put("full.b", full$b); put("full.logl", full$logl)
put("air.b", c(rest$b[1:2], 0, rest$b[3:4])); put("air.logl", rest$logl)
put("air.used", sum(!chose_air))
put("air.q", q); put("air.p", pchisq(q, 4, lower.tail = FALSE))
close(out)
