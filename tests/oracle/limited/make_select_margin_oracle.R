# Reference values of SELECT;Margin: the partial effects of E[y] = x'b + c lambda(alpha'w) after
# the two-step estimator (direct b_k; indirect c d lambda/d w at the first step's means; their
# sum for a variable in both parts) with delta-method standard errors from the two-step
# covariance of (b, c) plus the first step's covariance (numDeriv's Jacobian in alpha).
# After SELECT;MLE the same effects take c = sigma rho, the covariance of (beta, sigma rho) from
# the likelihood's (select.b and select.V of select_ml_reference.txt, make_select_ml_oracle.R)
# and the probit's own block of it.
# Reads psid1976.csv and bankwages_wage.csv (make_two_step_oracle.R writes them).
# Writes select_margin_reference.txt.  Run: Rscript make_select_margin_oracle.R
suppressMessages(library(numDeriv))
suppressMessages(library(nnet))
D <- read.csv("psid1976.csv")
n <- nrow(D)
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))
W <- cbind(1, D$age, D$educ, D$kids5, D$faminc)
pr <- glm(part ~ age + educ + kids5 + faminc, family = binomial("probit"), data = D,
          control = glm.control(epsilon = 1e-14, maxit = 100))
a <- drop(W %*% coef(pr))
q <- 2 * D$part - 1
l <- q * dnorm(q * a) / pnorm(q * a)
Vp <- solve(crossprod(W * (l * (l + a)), W))
lg <- glm(part ~ age + educ + kids5 + faminc, family = binomial("logit"), data = D,
          control = glm.control(epsilon = 1e-14, maxit = 100))
Vl <- vcov(lg)

# The two-step estimator (as in make_two_step_oracle.R): b, c and their corrected covariance.
twostep <- function(y, X, sel, z, g, Va, Wm, lam_of) {
  lam <- lam_of(g, z); dl <- lam$l * (lam$l + lam$a)
  Xs <- cbind(X, lam$l)[sel, , drop = FALSE]; ys <- y[sel]
  b <- solve(crossprod(Xs), crossprod(Xs, ys))
  e2 <- sum((ys - Xs %*% b)^2) / sum(sel)
  cl <- b[length(b)]; s2 <- e2 + cl^2 * mean(dl[sel]); r2 <- min(cl^2 / s2, 1)
  Q <- crossprod(Xs * (dl * lam$f)[sel], Wm[sel, ])
  XXi <- solve(crossprod(Xs))
  V <- XXi %*% (s2 * (crossprod(Xs) - r2 * crossprod(Xs * dl[sel], Xs)) + cl^2 * Q %*% Va %*% t(Q)) %*% XXi
  list(b = drop(b), V = V, xbar = colMeans(X[sel, , drop = FALSE]))
}
probit_lam <- function(g, z) { a <- drop(W %*% g)
  list(l = ifelse(z == 1, dnorm(a) / pnorm(a), -dnorm(a) / (1 - pnorm(a))), a = a, f = 1) }
logit_lam <- function(g, z) { P <- plogis(drop(W %*% g)); a <- qnorm(P)
  list(l = ifelse(z == 1, dnorm(a) / pnorm(a), -dnorm(a) / (1 - pnorm(a))), a = a,
       f = P * (1 - P) / dnorm(a)) }
mills <- function(v, zero) if (zero) -dnorm(v) / (1 - pnorm(v)) else dnorm(v) / pnorm(v)
# d lambda / d w at the means wbar: m'(v) dv/dw with m' = -m (m + v).
slopes_binary <- function(g, wbar, zero, logit) {
  a <- min(max(sum(g * wbar), -7), 7); f <- 1
  if (logit) { P <- plogis(a); as <- qnorm(P); f <- P * (1 - P) / dnorm(as); a <- as }
  m <- mills(a, zero); -m * (m + a) * f * g
}
# The effects: rows direct (regressor positions kd), indirect (selection positions li), total
# (pairs kt, lt); the covariance J_b V J_b' + J_a Va J_a'.
effects <- function(ts, slopes, g, Va, kd, li, kt, lt) {
  K <- length(ts$b) - 1; c <- ts$b[K + 1]
  f <- function(theta, alpha) { D <- slopes(alpha); b <- theta[1:K]; c <- theta[K + 1]
    c(b[kd], c * D[li], b[kt] + c * D[lt]) }
  e <- f(ts$b, g)
  Jb <- jacobian(function(t) f(t, g), ts$b)
  Ja <- jacobian(function(al) f(ts$b, al), g)
  V <- Jb %*% ts$V %*% t(Jb) + Ja %*% Va %*% t(Ja)
  list(e = e, se = sqrt(diag(V)))
}
puteff <- function(key, r) { put(paste0(key, ".effects"), r$e); put(paste0(key, ".se"), r$se) }
X <- cbind(1, D$educ, D$exper)
wbar <- colMeans(W)
# Regressors (one, educ, exper); selection variables (one, age, educ, kids5, faminc).
ts <- twostep(D$lwage, X, D$part == 1, D$part, coef(pr), Vp, W, probit_lam)
puteff("probit", effects(ts, function(al) slopes_binary(al, wbar, FALSE, FALSE), coef(pr), Vp,
                         2:3, 2:5, 2, 3))
ts <- twostep(D$faminc, X, D$part == 0, D$part, coef(pr), Vp, W, probit_lam)
puteff("limits", effects(ts, function(al) slopes_binary(al, wbar, TRUE, FALSE), coef(pr), Vp,
                         2:3, 2:5, 2, 3))
ts <- twostep(D$lwage, X, D$part == 1, D$part, coef(lg), Vl, W, logit_lam)
puteff("logit", effects(ts, function(al) slopes_binary(al, wbar, FALSE, TRUE), coef(lg), Vl,
                        2:3, 2:5, 2, 3))

# After a three-outcome logit (BankWages): female on (one, minority) over job = 1.
B <- read.csv("bankwages_wage.csv")
ml <- multinom(factor(job) ~ educ + minority, data = B, trace = FALSE, reltol = 1e-14,
               maxit = 1000)
Wb <- cbind(1, B$educ, B$minority)
G <- rbind(0, coef(ml))
Vm <- matrix(0, 9, 9); Vm[4:9, 4:9] <- vcov(ml)
s <- 1
mlogit_lam <- function(g, z) { E <- exp(Wb %*% t(matrix(g, 3, byrow = TRUE)))
  P <- E / rowSums(E); Ps <- P[, s + 1]; js <- qnorm(Ps)
  list(l = dnorm(js) / Ps, a = js, f = 1, P = P) }
# Q of the multinomial form: delta times d J*/d alpha, blocks by outcome.
sel <- B$job == s
lm0 <- mlogit_lam(as.vector(t(G)), NULL)
Ps <- lm0$P[, s + 1]; dl <- lm0$l * (lm0$l + lm0$a)
Xs <- cbind(1, B$minority, lm0$l)[sel, ]; ys <- B$female[sel]
b <- solve(crossprod(Xs), crossprod(Xs, ys))
e2 <- sum((ys - Xs %*% b)^2) / sum(sel); cl <- b[3]
s2 <- e2 + cl^2 * mean(dl[sel]); r2 <- min(cl^2 / s2, 1)
D1 <- matrix(0, nrow(B), 9)
for (j in 0:2) D1[, (3 * j + 1):(3 * j + 3)] <- ((j == s) - lm0$P[, j + 1]) * Ps / dnorm(lm0$a) * Wb
Q <- crossprod(Xs * dl[sel], D1[sel, ])
XXi <- solve(crossprod(Xs))
Vb <- XXi %*% (s2 * (crossprod(Xs) - r2 * crossprod(Xs * dl[sel], Xs)) + cl^2 * Q %*% Vm %*% t(Q)) %*% XXi
ts <- list(b = drop(b), V = Vb)
wbarb <- colMeans(Wb)
slopes_ml <- function(al) { Wm <- matrix(wbarb, 1); E <- exp(Wm %*% t(matrix(al, 3, byrow = TRUE)))
  P <- drop(E / sum(E)); Ps <- P[s + 1]; js <- qnorm(Ps); m <- dnorm(js) / Ps
  dP <- Ps * (matrix(al, 3, byrow = TRUE)[s + 1, ] - colSums(P * matrix(al, 3, byrow = TRUE)))
  -m * (m + js) * dP / dnorm(js) }
puteff("mlogit", effects(ts, slopes_ml, as.vector(t(G)), Vm, 2, 2:3, 2, 3))

# ---- after SELECT;MLE on PSID1976: (gamma, beta, sigma, rho) of the likelihood.
ref <- strsplit(grep("^#", readLines("select_ml_reference.txt"), invert = TRUE, value = TRUE), " ")
val <- function(key) as.numeric(ref[[which(sapply(ref, `[`, 1) == key)]][-1])
th <- val("select.b"); Vml <- matrix(val("select.V"), 10)
J <- cbind(diag(3), 0, 0); J <- rbind(J, c(0, 0, 0, th[10], th[9]))
ts <- list(b = c(th[6:8], th[9] * th[10]), V = J %*% Vml[6:10, 6:10] %*% t(J))
puteff("ml", effects(ts, function(al) slopes_binary(al, wbar, FALSE, FALSE), th[1:5],
                     Vml[1:5, 1:5], 2:3, 2:5, 2, 3))
writeLines(out, "select_margin_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "select_margin_reference.txt"; h <- c("# made by tests/oracle/limited/make_select_margin_oracle.R with R 4.2.2 (packages nnet, numDeriv)", "# Reference values of SELECT;Margin: the partial effects of E[y] = x'b + c lambda(alpha'w) after"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
