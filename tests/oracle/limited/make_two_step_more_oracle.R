# Reference values of ;2Step (the Murphy-Topel covariance) for a negative binomial (NB2) and a
# three-outcome multinomial logit second step, after a held probit of participation on
# PSID1976 (psid1976.csv, written by make_two_step_oracle.R): V2 + V2 (C V1 C' - C V1 R' -
# R V1 C') V2 with C = sum g2 dz c w', R = sum g2 u w' (g2 the second step's scores, dz the
# derivative of its ln L with respect to the generated regressor, c and u the probit's).
# Writes two_step_more_reference.txt.  Run: Rscript make_two_step_more_oracle.R
suppressMessages({library(MASS); library(numDeriv)})
D <- read.csv("psid1976.csv")
n <- nrow(D)
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))
W <- cbind(1, D$age, D$educ, D$kids5, D$faminc)
pr <- glm(part ~ age + educ + kids5 + faminc, family = binomial("probit"), data = D,
          control = glm.control(epsilon = 1e-14, maxit = 100))
a <- drop(W %*% coef(pr))
q <- 2 * D$part - 1
lq <- q * dnorm(q * a) / pnorm(q * a)
V1 <- solve(crossprod(W * (lq * (lq + a)), W))
cc <- dnorm(a); u <- lq
mt <- function(V2, g2, dz) {
  C <- crossprod(g2 * (dz * cc), W); R <- crossprod(g2 * u, W)
  V2 + V2 %*% (C %*% V1 %*% t(C) - C %*% V1 %*% t(R) - R %*% V1 %*% t(C)) %*% V2
}
X2 <- cbind(1, D$educ, D$pprob)

# NEGBIN (NB2) of kids618 in (b, alpha): V2 the inverse of the outer products of the
# observations' scores (numDeriv's jacobian), the negative binomial's own covariance.
nb <- glm.nb(kids618 ~ educ + pprob, data = D, control = glm.control(epsilon = 1e-14, maxit = 200))
ll_i <- function(t) { mu <- exp(drop(X2 %*% t[1:3])); k <- 1 / t[4]
  lgamma(D$kids618 + k) - lgamma(k) - lgamma(D$kids618 + 1) + k * log(k / (k + mu)) +
    D$kids618 * log(mu / (k + mu)) }
th <- c(coef(nb), 1 / nb$theta)
# One Newton polish on the log likelihood in (b, alpha).
for (it in 1:3) th <- th - solve(hessian(function(t) sum(ll_i(t)), th), grad(function(t) sum(ll_i(t)), th))
G2 <- jacobian(ll_i, th)
V2 <- solve(crossprod(G2))
mu <- exp(drop(X2 %*% th[1:3]))
dz <- (D$kids618 - mu) / (1 + th[4] * mu) * th[3]
put("negbin.b", th)
put("negbin.V", mt(V2, G2, dz))

# Multinomial logit of k3 = min(kids618, 2) on (one, educ, pprob): Newton to convergence,
# V2 the inverse information; blocks by outcome 1, 2.
k3 <- pmin(D$kids618, 2)
Y <- cbind(k3 == 1, k3 == 2) * 1
K <- 3
probs <- function(b) { E <- exp(X2 %*% matrix(b, K)); E / (1 + rowSums(E)) }
b <- rep(0, 2 * K)
for (it in 1:50) {
  P <- probs(b)
  g <- as.vector(crossprod(X2, Y - P))
  H <- matrix(0, 2 * K, 2 * K)
  for (j in 1:2) for (l in 1:2) {
    w <- P[, j] * ((j == l) - P[, l])
    H[(j - 1) * K + 1:K, (l - 1) * K + 1:K] <- -crossprod(X2 * w, X2)
  }
  b <- b - solve(H, g)
}
P <- probs(b)
V2 <- solve(-H)
G2 <- cbind(X2 * (Y[, 1] - P[, 1]), X2 * (Y[, 2] - P[, 2]))
dz <- (Y[, 1] - P[, 1]) * b[3] + (Y[, 2] - P[, 2]) * b[6]
put("mlogit.b", b)
put("mlogit.V", mt(V2, G2, dz))
writeLines(out, "two_step_more_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "two_step_more_reference.txt"; h <- c("# made by tests/oracle/limited/make_two_step_more_oracle.R with R 4.2.2 (packages MASS, numDeriv)", "# Reference values of ;2Step (the Murphy-Topel covariance) for a negative binomial (NB2) and a"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
