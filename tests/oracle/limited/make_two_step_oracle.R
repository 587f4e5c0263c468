# Reference values of the two-step estimators on AER's PSID1976 (Mroz's labour supply data):
# Heckman's two-step selection model written out (probit by glm, the inverse Mills ratio,
# least squares, the corrected covariance by its formula) and the Murphy-Topel covariance of
# second steps with a regressor generated from a held first step, from analytic scores.
# Writes psid1976.csv and two_step_reference.txt.  Run: Rscript make_two_step_oracle.R
suppressMessages(library(AER))
suppressMessages(library(numDeriv))
data("PSID1976")
d <- PSID1976
D <- data.frame(part = as.numeric(d$participation == "yes"), age = d$age, educ = d$education,
                kids5 = d$youngkids, kids618 = d$oldkids, exper = d$experience,
                faminc = d$fincome / 10000, city = as.numeric(d$city == "yes"),
                hours = d$hours)
D$lwage <- ifelse(D$part == 1, log(d$wage), 0)
n <- nrow(D)
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))

# ---- first steps
W <- cbind(1, D$age, D$educ, D$kids5, D$faminc)
pr <- glm(part ~ age + educ + kids5 + faminc, family = binomial("probit"), data = D,
          control = glm.control(epsilon = 1e-14, maxit = 100))
a <- drop(W %*% coef(pr))
# The probit's covariance: inverse of the negative Hessian.
Hp <- function(g) { a <- drop(W %*% g); q <- 2 * D$part - 1; l <- q * dnorm(q * a) / pnorm(q * a)
  crossprod(W * (l * (l + a)), W) }
Vp <- solve(Hp(coef(pr)))
lg <- glm(part ~ age + educ + kids5 + faminc, family = binomial("logit"), data = D,
          control = glm.control(epsilon = 1e-14, maxit = 100))
Vl <- vcov(lg)
Wc <- cbind(1, D$age, D$educ, D$faminc)
po <- glm(kids618 ~ age + educ + faminc, family = poisson, data = D,
          control = glm.control(epsilon = 1e-14, maxit = 100))
Vc <- vcov(po)
ls1 <- lm(educ ~ age + faminc, data = D)
Wr <- cbind(1, D$age, D$faminc)
s2r <- sum(resid(ls1)^2) / (n - 3)
Vr <- vcov(ls1)
D$pprob <- pnorm(a)
D$plogit <- plogis(drop(W %*% coef(lg)))
D$pcount <- exp(drop(Wc %*% coef(po)))
D$pfit <- drop(Wr %*% coef(ls1))
write.csv(D, "psid1976.csv", quote = FALSE)
put("probit.b", coef(pr))

# ---- Heckman's two-step (selected: part = 1)
sel <- D$part == 1
lam <- dnorm(a) / pnorm(a)
dl <- lam * (lam + a)
X <- cbind(1, D$educ, D$exper, lam)[sel, ]
y <- D$lwage[sel]
b <- solve(crossprod(X), crossprod(X, y))
e2 <- sum((y - X %*% b)^2) / sum(sel)
cl <- b[4]
s2 <- e2 + cl^2 * mean(dl[sel])
r2 <- cl^2 / s2
Q <- crossprod(X * dl[sel], W[sel, ])
XXi <- solve(crossprod(X))
M <- s2 * (crossprod(X) - r2 * crossprod(X * dl[sel], X)) + cl^2 * Q %*% Vp %*% t(Q)
V <- XXi %*% M %*% XXi
put("heckman.b", b); put("heckman.sigma", sqrt(s2)); put("heckman.rho", sign(cl) * sqrt(r2))
put("heckman.V", V)

# The same estimator in general: the observations used (sel), the indicator z, the control
# variable cc, the moment regressors Xm (the replacement list, or X itself), and a logit held
# equation entering through a* = qnorm(plogis(a)) (Lee), whose Q carries d a*/d a.
twostep <- function(y, X, Xm, sel, z, cc, g, Va, logit = FALSE) {
  a <- drop(W %*% g); f <- 1
  if (logit) { P <- plogis(a); as <- qnorm(P); f <- P * (1 - P) / dnorm(as); a <- as }
  m <- ifelse(z == 1, dnorm(a) / pnorm(a), -dnorm(a) / (1 - pnorm(a)))
  lam <- m * cc; dl <- lam * (lam + a)
  Xs <- cbind(Xm, lam)[sel, , drop = FALSE]; ys <- y[sel]
  b <- solve(crossprod(Xs), crossprod(Xs, ys))
  e2 <- sum((ys - cbind(X, lam)[sel, ] %*% b)^2) / sum(sel)
  cl <- b[length(b)]; s2 <- e2 + cl^2 * mean(dl[sel]); r2 <- min(cl^2 / s2, 1)
  Q <- crossprod(Xs * (dl * f)[sel], W[sel, ])
  XXi <- solve(crossprod(Xs))
  V <- XXi %*% (s2 * (crossprod(Xs) - r2 * crossprod(Xs * dl[sel], Xs)) + cl^2 * Q %*% Va %*% t(Q)) %*% XXi
  list(b = drop(b), V = V, sigma = sqrt(s2), rho = sign(cl) * sqrt(r2))
}
putts <- function(key, r) { put(paste0(key, ".b"), r$b); put(paste0(key, ".V"), r$V)
  put(paste0(key, ".sr"), c(r$sigma, r$rho)) }
X <- cbind(1, D$educ, D$exper)
one <- rep(1, n)
putts("select.limits", twostep(D$faminc, X, X, D$part == 0, D$part, one, coef(pr), Vp))
putts("select.all", twostep(D$faminc, X, X, rep(TRUE, n), D$part, one, coef(pr), Vp))
putts("select.control", twostep(D$lwage, X, X, D$part == 1, D$part, D$city, coef(pr), Vp))
putts("select.replace", twostep(D$lwage, X, cbind(1, D$educ, D$age), D$part == 1, D$part, one,
                                coef(pr), Vp))
putts("select.logit", twostep(D$lwage, X, X, D$part == 1, D$part, one, coef(lg), Vl, TRUE))
# The treatment-effects regression: the probit of part on (one, age, educ, kids5, faminc),
# every observation used, part the last regressor.
Xt <- cbind(1, D$educ, D$part)
putts("treatment", twostep(D$faminc, Xt, Xt, rep(TRUE, n), D$part, one, coef(pr), Vp))

# ---- Murphy-Topel second steps.  g2: score of ln L2; dz: d ln L2 / d (generated variable).
mt <- function(V2, g2, dz, held, W1, V1, c, u) {
  C <- crossprod(g2 * (dz * c), W1); R <- crossprod(g2 * u, W1)
  V2 + V2 %*% (C %*% V1 %*% t(C) - C %*% V1 %*% t(R) - R %*% V1 %*% t(C)) %*% V2
}
firsts <- list(
  probit = list(z = D$pprob, W = W, V = Vp, c = dnorm(a),
                u = (2 * D$part - 1) * dnorm(a) / pnorm((2 * D$part - 1) * a)),
  logit = list(z = D$plogit, W = W, V = Vl, c = D$plogit * (1 - D$plogit),
               u = D$part - D$plogit),
  count = list(z = D$pcount, W = Wc, V = Vc, c = D$pcount, u = D$kids618 - D$pcount),
  reg = list(z = D$pfit, W = Wr, V = Vr, c = 1, u = (D$educ - D$pfit) / s2r))
for (f in names(firsts)) {
  F1 <- firsts[[f]]
  X2 <- cbind(1, D$educ, F1$z)
  # probit of city
  m <- glm(D$city ~ X2 - 1, family = binomial("probit"), control = glm.control(epsilon = 1e-14))
  xb <- drop(X2 %*% coef(m)); q <- 2 * D$city - 1; l <- q * dnorm(q * xb) / pnorm(q * xb)
  V2 <- solve(crossprod(X2 * (l * (l + xb)), X2))
  put(paste0(f, ".probit.b"), coef(m))
  put(paste0(f, ".probit.V"), mt(V2, X2 * l, l * coef(m)[3], f, F1$W, F1$V, F1$c, F1$u))
  # logit of city
  m <- glm(D$city ~ X2 - 1, family = binomial("logit"), control = glm.control(epsilon = 1e-14))
  p <- plogis(drop(X2 %*% coef(m)))
  V2 <- solve(crossprod(X2 * (p * (1 - p)), X2))
  put(paste0(f, ".logit.b"), coef(m))
  put(paste0(f, ".logit.V"), mt(V2, X2 * (D$city - p), (D$city - p) * coef(m)[3], f, F1$W, F1$V,
                                F1$c, F1$u))
  # Poisson of kids618
  m <- glm(D$kids618 ~ X2 - 1, family = poisson, control = glm.control(epsilon = 1e-14))
  mu <- exp(drop(X2 %*% coef(m)))
  V2 <- solve(crossprod(X2 * mu, X2))
  put(paste0(f, ".poisson.b"), coef(m))
  put(paste0(f, ".poisson.V"), mt(V2, X2 * (D$kids618 - mu), (D$kids618 - mu) * coef(m)[3], f,
                                  F1$W, F1$V, F1$c, F1$u))
  # regression of hours
  m <- lm(D$hours ~ X2 - 1)
  e <- resid(m); s2 <- sum(e^2) / (n - 3)
  V2 <- s2 * solve(crossprod(X2))
  put(paste0(f, ".regress.b"), coef(m))
  put(paste0(f, ".regress.V"), mt(V2, X2 * e / s2, e * coef(m)[3] / s2, f, F1$W, F1$V, F1$c, F1$u))
  # tobit of hours (censored at 0), in (b, sigma); V2 the inverse of minus numDeriv's Hessian
  m <- tobit(D$hours ~ X2 - 1)
  th <- c(coef(m), m$scale)
  ll <- function(t) { xb <- drop(X2 %*% t[1:3]); s <- t[4]
    sum(ifelse(D$hours <= 0, pnorm(-xb / s, log.p = TRUE), dnorm((D$hours - xb) / s, log = TRUE) - log(s))) }
  V2 <- solve(-hessian(ll, th))
  xb <- drop(X2 %*% th[1:3]); s <- th[4]; cen <- D$hours <= 0
  z <- -xb / s; lz <- dnorm(z) / pnorm(z); e <- (D$hours - xb) / s
  dxb <- ifelse(cen, -lz / s, e / s); ds <- ifelse(cen, -lz * z / s, (e^2 - 1) / s)
  put(paste0(f, ".tobit.b"), th)
  put(paste0(f, ".tobit.V"), mt(V2, cbind(X2 * dxb, ds), dxb * th[3], f, F1$W, F1$V, F1$c, F1$u))
}
# ---- SELECT after a held three-outcome logit of job on (one, educ, minority) (AER BankWages;
# nnet::multinom): the female indicator of the admin workers (job 1) on (one, minority), a
# linear probability, by Lee's two-step with J* = qnorm(P_1), lambda = dnorm(J*)/P_1.
suppressMessages(library(nnet))
data("BankWages")
bw <- BankWages
B <- data.frame(job = as.numeric(bw$job) - 1, educ = bw$education,
                minority = as.numeric(bw$minority == "yes"),
                female = as.numeric(bw$gender == "female"))
write.csv(B, "bankwages_wage.csv", quote = FALSE)
ml <- multinom(factor(job) ~ educ + minority, data = B, trace = FALSE, reltol = 1e-14,
               maxit = 1000)
Wb <- cbind(1, B$educ, B$minority)
G <- rbind(0, coef(ml))  # blocks by outcome, outcome 0 first
Vm <- matrix(0, 9, 9); Vm[4:9, 4:9] <- vcov(ml)
E <- exp(Wb %*% t(G)); P <- E / rowSums(E)
s <- 1; sel <- B$job == s; Ps <- P[, s + 1]
js <- qnorm(Ps); lam <- dnorm(js) / Ps; dl <- lam * (lam + js)
Xs <- cbind(1, B$minority, lam)[sel, ]; ys <- B$female[sel]
b <- solve(crossprod(Xs), crossprod(Xs, ys))
e2 <- sum((ys - Xs %*% b)^2) / sum(sel); cl <- b[3]
s2 <- e2 + cl^2 * mean(dl[sel]); r2 <- min(cl^2 / s2, 1)
D1 <- matrix(0, nrow(B), 9)  # d J*/d alpha: (1[j = s] - P_j) P_s w / phi(J*), blocks j = 0..2
for (j in 0:2) D1[, (3 * j + 1):(3 * j + 3)] <- ((j == s) - P[, j + 1]) * Ps / dnorm(js) * Wb
Q <- crossprod(Xs * dl[sel], D1[sel, ])
XXi <- solve(crossprod(Xs))
V <- XXi %*% (s2 * (crossprod(Xs) - r2 * crossprod(Xs * dl[sel], Xs)) + cl^2 * Q %*% Vm %*% t(Q)) %*% XXi
put("mlogit.b", b); put("mlogit.V", V); put("mlogit.sr", c(sqrt(s2), sign(cl) * sqrt(r2)))
writeLines(out, "two_step_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "two_step_reference.txt"; h <- c("# made by tests/oracle/limited/make_two_step_oracle.R with R 4.2.2 (packages AER, nnet, numDeriv)", "# Reference values of the two-step estimators on AER's PSID1976 (Mroz's labour supply data):"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
