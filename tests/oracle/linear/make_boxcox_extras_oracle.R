# Reference values for BOXCOX's partial effects, predictions and Wald test
# (tests/engine/linear/boxcox_test.cpp) on R's trees data, form 3 with lambda fixed at 0.5
# (BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=0.5;Model=3;Fixed): least squares of the
# transformed data; the prediction of y is the inverse transform (1 + theta f)^(1/theta) of
# the fitted value f; the slopes at the means are numDeriv's derivatives of that prediction
# with respect to girth and height; the Wald statistic of b(girth) = b(height) uses the
# least-squares covariance s2 (X'X)^-1 with s2 = SSE/n. Debian: r-base-core r-cran-numderiv.
# Run from the source root:  Rscript tests/oracle/linear/make_boxcox_extras_oracle.R
library(numDeriv)
out <- "tests/oracle/linear/boxcox_extras_reference.txt"
lines <- c("# written by make_boxcox_extras_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
bc <- function(u, l) if (abs(l) < 1e-6) log(u) else (u^l - 1) / l
y <- trees$Volume; n <- length(y); l <- 0.5
X <- cbind(bc(trees$Girth, l), bc(trees$Height, l), 1)
f <- lm.fit(X, bc(y, l))
b <- coef(f); s2 <- mean(f$residuals^2)
yhat <- (1 + l * as.vector(X %*% b))^(1 / l)
put("fixed3_yhat", yhat)
put("fixed3_residual", y - yhat)
pred <- function(x) (1 + l * (b[1] * bc(x[1], l) + b[2] * bc(x[2], l) + b[3]))^(1 / l)
m <- c(mean(trees$Girth), mean(trees$Height))
put("fixed3_means", m)
put("fixed3_slopes", grad(pred, m))
put("fixed3_elasticities", grad(pred, m) * m / pred(m))
V <- s2 * solve(crossprod(X))
r <- c(1, -1, 0)
put("fixed3_wald", (sum(r * b))^2 / as.numeric(t(r) %*% V %*% r))
writeLines(lines, out)
