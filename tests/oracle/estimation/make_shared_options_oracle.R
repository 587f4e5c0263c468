# Reference values for the start values and restrictions (;Start=, ;Rst=, ;Cml:) that the
# optimiser-estimated families share (tests/engine/shared_optimizer_options_test.cpp). Each
# restricted model is refitted in R with the restriction substituted into the model: a fixed
# coefficient becomes an offset, two equal coefficients one regressor on the sum, and
# b(occup) + b(rating) = -2 the regressor occup - rating with the offset -2 rating.
# Data: AER's Affairs (tests/oracle/limited/affairs.csv) and TravelMode
# (tests/oracle/discrete/travelmode.csv). Run from this folder:
#   Rscript make_shared_options_oracle.R
suppressMessages({library(AER); library(survival); library(MASS)})
d <- read.csv("../limited/affairs.csv")
tm <- read.csv("../discrete/travelmode.csv")
out <- file("shared_options_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "AER",
                 packageDescription("AER")$Version, "MASS", packageDescription("MASS")$Version),
           out)

# TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating: coefficients in that order and
# sigma; the standard errors of (b, sigma), 0 for a fixed parameter.
tobit_put <- function(key, fit, expand) {
  k <- length(coef(fit))
  s <- fit$scale
  fixed_scale <- length(fit$var) == k * k
  V <- vcov(fit)
  if (!fixed_scale) {
    J <- diag(k + 1); J[k + 1, k + 1] <- s
    V <- J %*% V %*% t(J)
  } else {
    V <- rbind(cbind(V, 0), 0)
  }
  r <- expand(c(coef(fit), s), V)
  put(paste0(key, ".b"), r$b)
  put(paste0(key, ".se"), sqrt(pmax(diag(r$V), 0)))
  put(paste0(key, ".logl"), as.numeric(logLik(fit)))
}
# Maps the fitted parameters to the engine's seven by the matrix A and the constant c:
# engine = A fitted + c.
by_map <- function(A, c) function(b, V) list(b = drop(A %*% b + c), V = A %*% V %*% t(A))

# religion fixed at -1.5.
fit <- tobit(affairs ~ age + yrsmarr + occup + rating + offset(-1.5 * religion), data = d)
A <- matrix(0, 7, 6); A[1, 1] <- 1; A[2, 2] <- 1; A[3, 3] <- 1; A[5, 4] <- 1; A[6, 5] <- 1
A[7, 6] <- 1
tobit_put("tobit.fixed", fit, by_map(A, c(0, 0, 0, -1.5, 0, 0, 0)))
# age and yrsmarr equal.
fit <- tobit(affairs ~ I(age + yrsmarr) + religion + occup + rating, data = d)
A <- matrix(0, 7, 6); A[1, 1] <- 1; A[2, 2] <- 1; A[3, 2] <- 1
for (j in 4:7) A[j, j - 1] <- 1
tobit_put("tobit.equal", fit, by_map(A, rep(0, 7)))
# b(occup) + b(rating) = -2.
fit <- tobit(affairs ~ age + yrsmarr + religion + I(occup - rating) + offset(-2 * rating),
             data = d)
A <- matrix(0, 7, 6); for (j in 1:5) A[j, j] <- 1; A[6, 5] <- -1; A[7, 6] <- 1
tobit_put("tobit.cml", fit, by_map(A, c(0, 0, 0, 0, 0, -2, 0)))
# sigma fixed at 9.
fit <- tobit(affairs ~ age + yrsmarr + religion + occup + rating, data = d, scale = 9)
tobit_put("tobit.sigma", fit, function(b, V) list(b = b, V = V))

# POISSON;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating;Cml:b(4)=-.4,b(5)+b(6)=-.5.
fit <- glm(affairs ~ age + yrsmarr + I(occup - rating) + offset(-0.4 * religion - 0.5 * rating),
           family = poisson, data = d)
A <- matrix(0, 6, 4); A[1, 1] <- 1; A[2, 2] <- 1; A[3, 3] <- 1; A[5, 4] <- 1; A[6, 4] <- -1
b <- drop(A %*% coef(fit) + c(0, 0, 0, -0.4, 0, -0.5))
# The inverse Hessian at the estimates (glm's vcov keeps the weights of its last iteration).
Z <- model.matrix(fit)
V <- A %*% solve(crossprod(Z * fitted(fit), Z)) %*% t(A)
put("poisson.b", b)
put("poisson.se", sqrt(pmax(diag(V), 0)))
put("poisson.logl", as.numeric(logLik(fit)))

# NEGBIN;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating with alpha = 1/theta fixed at 4
# and age fixed at 0: the slopes by glm with theta known, the log-likelihood of the NB2.
theta <- 1 / 4
fit <- glm(affairs ~ yrsmarr + religion + occup + rating, data = d,
           family = negative.binomial(theta), control = glm.control(maxit = 100))
mu <- fitted(fit)
A <- matrix(0, 6, 5); A[1, 1] <- 1; for (j in 3:6) A[j, j - 1] <- 1
b <- drop(A %*% coef(fit))
# The count models' covariance is the inverse of the summed outer products of the scores
# (here of the free slopes, theta fixed).
X <- model.matrix(fit)
S <- X * ((d$affairs - mu) * theta / (theta + mu))
V <- A %*% solve(crossprod(S)) %*% t(A)
put("negbin.b", c(b, 4))
put("negbin.se", c(sqrt(pmax(diag(V), 0)), 0))
put("negbin.logl", sum(dnbinom(d$affairs, size = theta, mu = mu, log = TRUE)))

# VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait with gcost fixed at -0.01:
# coefficients gcost, wait, A_AIR, A_TRAIN, A_BUS.
tm$alt <- c("air", "train", "bus", "car")[tm$altnum]
for (m in c("air", "train", "bus")) tm[[paste0("asc_", m)]] <- as.integer(tm$alt == m)
fit <- clogit(choice ~ wait + asc_air + asc_train + asc_bus + offset(-0.01 * gcost) + strata(id),
              data = tm)
put("voskar.b", c(-0.01, coef(fit)))
put("voskar.se", c(0, sqrt(diag(vcov(fit)))))
put("voskar.logl", fit$loglik[2])
close(out)
