# Reference values for the start values and restrictions (;Start=, ;Rst=, ;Cml:) that the
# optimiser-estimated families share (tests/engine/estimation/shared_optimizer_options_test.cpp). Each
# restricted model is refitted in R with the restriction substituted into the model: a fixed
# coefficient becomes an offset, two equal coefficients one regressor on the sum, and
# b(occup) + b(rating) = -2 the regressor occup - rating with the offset -2 rating.
# Data: AER's Affairs (tests/oracle/limited/affairs.csv), TravelMode
# (tests/oracle/discrete/travelmode.csv) and Grunfeld's panel (tests/oracle/panel/grunfeld.csv).
# Run from this folder:
#   Rscript make_shared_options_oracle.R
suppressMessages({library(AER); library(survival); library(MASS)})
d <- read.csv("../limited/affairs.csv")
tm <- read.csv("../discrete/travelmode.csv")
out <- file("shared_options_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "AER",
                 packageDescription("AER")$Version, "MASS", packageDescription("MASS")$Version,
                 "nlme", packageDescription("nlme")$Version, "numDeriv",
                 packageDescription("numDeriv")$Version),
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

# BOXCOX;Lhs=age;Rhs=yrsmarr,religion,one;Lambda=1;MLE (only age transformed): the parameters
# YRSMARR, RELIGION, Constant, LAMBDA, S2. For each lambda the restricted slopes and s2 are
# least squares of the transformed age (lm, the restriction substituted); lambda maximises
# the profile log-likelihood with the Jacobian (lambda - 1) sum ln age. The covariance is the
# inverse of the negative Hessian (numDeriv) of the full log-likelihood over the free
# parameters, carried to the five by the map.
bc <- function(y, l) if (abs(l) < 1e-6) log(y) else (y^l - 1) / l
X <- cbind(d$yrsmarr, d$religion, 1)
boxcox_ll <- function(p) {
  if (p[5] <= 0) return(-1e300)
  sum(dnorm(bc(d$age, p[4]), drop(X %*% p[1:3]), sqrt(p[5]), log = TRUE)) +
    (p[4] - 1) * sum(log(d$age))
}
# fit(l): lm of the restricted model at lambda l; full(theta): the five from the free ones.
boxcox_put <- function(key, fit, full, free_of, lambda_fixed = NULL) {
  profile <- function(l) boxcox_ll(free_to_five(l))
  free_to_five <- function(l) {
    m <- fit(l)
    full(c(free_of(m, l), mean(residuals(m)^2)))
  }
  l <- if (is.null(lambda_fixed)) {
    optimize(profile, c(-3, 3), maximum = TRUE, tol = 1e-12)$maximum
  } else lambda_fixed
  theta <- c(free_of(fit(l), l), mean(residuals(fit(l))^2))
  H <- numDeriv::hessian(function(t) boxcox_ll(full(t)), theta)
  A <- numDeriv::jacobian(full, theta)
  V <- A %*% solve(-H) %*% t(A)
  put(paste0(key, ".b"), full(theta))
  put(paste0(key, ".se"), sqrt(pmax(diag(V), 0)))
  put(paste0(key, ".logl"), boxcox_ll(full(theta)))
}
# lambda fixed at 0.5: ;Rst=b1,b2,b0,0.5,s2.
boxcox_put("boxcox.lambda",
           function(l) lm(bc(d$age, l) ~ yrsmarr + religion, data = d),
           function(t) c(t[1], t[2], t[3], 0.5, t[4]),
           function(m, l) coef(m)[c(2, 3, 1)], lambda_fixed = 0.5)
# YRSMARR fixed at 0.01, lambda free: ;Rst=0.01,b2,b0,l,s2.
boxcox_put("boxcox.fixed",
           function(l) lm(bc(d$age, l) ~ religion + offset(0.01 * yrsmarr), data = d),
           function(t) c(0.01, t[1], t[2], t[3], t[4]),
           function(m, l) c(coef(m)[c(2, 1)], l))
# b(1) + b(2) = 0: ;Cml:b(1)+b(2)=0.
boxcox_put("boxcox.cml",
           function(l) lm(bc(d$age, l) ~ I(yrsmarr - religion), data = d),
           function(t) c(t[1], -t[1], t[2], t[3], t[4]),
           function(m, l) c(coef(m)[c(2, 1)], l))

# REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE on Grunfeld's panel: the
# parameters VALUE, CAPITAL, Constant, 1/s2e, s2u/s2e. Coefficient restrictions by nlme's
# lme(method = "ML") with the restriction substituted; s2u/s2e fixed at 2 by gls with the
# compound-symmetric correlation 2/3 held fixed. The covariance is the inverse of the negative
# Hessian (numDeriv) over the free parameters of the groups' multivariate normal
# log-likelihood.
suppressMessages(library(nlme))
g <- read.csv("../panel/grunfeld.csv")
Xg <- cbind(g$value, g$capital, 1)
re_ll <- function(p) {
  s2e <- 1 / p[4]; s2u <- s2e * p[5]
  if (!(s2e > 0) || !(s2u >= 0)) return(-1e300)
  e <- g$inv - drop(Xg %*% p[1:3])
  sum(sapply(split(e, g$firm), function(ei) {
    S <- diag(s2e, length(ei)) + s2u
    -0.5 * (length(ei) * log(2 * pi) + determinant(S)$modulus + sum(ei * solve(S, ei)))
  }))
}
re_put <- function(key, theta, full, logl) {
  H <- numDeriv::hessian(function(t) re_ll(full(t)), theta)
  A <- numDeriv::jacobian(full, theta)
  V <- A %*% solve(-H) %*% t(A)
  put(paste0(key, ".b"), full(theta))
  put(paste0(key, ".se"), sqrt(pmax(diag(V), 0)))
  put(paste0(key, ".logl"), logl)
}
lme_ml <- function(f) lme(f, random = ~1 | firm, data = g, method = "ML",
                          control = lmeControl(opt = "optim", reltol = 1e-14, msMaxIter = 1000))
components <- function(m) c(1 / m$sigma^2, as.numeric(getVarCov(m)) / m$sigma^2)
# VALUE fixed at 0.1: ;Rst=0.1,bc,b0,t,r.
m <- lme_ml(I(inv - 0.1 * value) ~ capital)
re_put("re.fixed", c(fixef(m)[c(2, 1)], components(m)), function(t) c(0.1, t),
       as.numeric(logLik(m)))
# b(1) + b(2) = 0.4: ;Cml:b(1)+b(2)=.4.
m <- lme_ml(I(inv - 0.4 * capital) ~ I(value - capital))
re_put("re.cml", c(fixef(m)[c(2, 1)], components(m)),
       function(t) c(t[1], 0.4 - t[1], t[2], t[3], t[4]), as.numeric(logLik(m)))
# s2u/s2e fixed at 2: ;Rst=bv,bc,b0,t,2.
m <- gls(inv ~ value + capital, data = g, method = "ML",
         correlation = corCompSymm(value = 2 / 3, form = ~1 | firm, fixed = TRUE))
re_put("re.ratio", c(coef(m)[c(2, 3, 1)], 1 / (m$sigma^2 / 3)), function(t) c(t, 2),
       as.numeric(logLik(m)))
close(out)
