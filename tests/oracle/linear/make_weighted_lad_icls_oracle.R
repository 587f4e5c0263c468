# Reference values for weighted least absolute deviations and weighted inequality-restricted
# least squares (REGRESS;Alg=LAD;Wts= and REGRESS;Cls:...;Wts=): quantreg::rq with weights on
# quantreg's engel data (weights income/1000), and quadprog::solve.QP on mtcars with the
# weighted cross-products X'WX, X'Wy (weights cyl) and the constraint qsec <= 0.3 (active).
# Debian: r-base-core r-cran-quantreg r-cran-quadprog. Run from the source root:
#   Rscript tests/oracle/linear/make_weighted_lad_icls_oracle.R
library(quantreg)
library(quadprog)
out <- "tests/oracle/linear/weighted_lad_icls_reference.txt"
lines <- c("# written by make_weighted_lad_icls_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

data(engel)
w <- engel$income / 1000
w <- w * length(w) / sum(w)  # the weights as the engine scales them: mean 1
f <- rq(foodexp ~ income, tau = 0.5, data = engel, weights = w)
put("wlad_engel_b", coef(f))
put("wlad_engel_sumabs", sum(w * abs(resid(f))))
put("wlad_engel_ssr", sum(w * resid(f)^2))

X <- cbind(1, mtcars$wt, mtcars$hp, mtcars$qsec)
y <- mtcars$mpg
wc <- mtcars$cyl * nrow(mtcars) / sum(mtcars$cyl)  # scaled to mean 1, as the engine does
D <- crossprod(X, wc * X); d <- crossprod(X, wc * y)
s <- solve.QP(D, d, cbind(c(0, 0, 0, -1)), -0.3)
put("wicls_mtcars_b", s$solution)
put("wicls_mtcars_ssr", sum(wc * (y - X %*% s$solution)^2))
ssr_u <- sum(wc * resid(lm(y ~ X - 1, weights = wc))^2)
ssr <- sum(wc * (y - X %*% s$solution)^2)
N <- nrow(X); K <- ncol(X)
F <- (ssr - ssr_u) / (ssr_u / (N - K))
put("wicls_mtcars_F", c(F, pf(F, 1, N - K, lower.tail = FALSE)))
writeLines(lines, out)
