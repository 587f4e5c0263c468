# Reference values for the fixed-effects truncated-normal stochastic frontier: a seeded
# production frontier panel (30 groups x 20 periods) whose inefficiency is normal with mean
# -0.3 + 0.5 w truncated at zero (sigma_u = 0.6, sigma_v = 0.25). The fixed-effects model is the
# frontier with one dummy per group, fitted here by maximum likelihood; the standard errors are
# the inverse of numDeriv's Hessian over all parameters (the dummies included). Then the same
# with the group effects in the mean of u instead of the frontier (;Model=T,
# truncated_mean_frontier_panel.csv). The pooled truncated-normal frontier supplies the start
# values in the engine only.
# Run: Rscript make_fixed_effects_truncated_frontier_oracle.R (writes the csv and the reference).
library(numDeriv)
out <- character()
put <- function(name, v) out <<- c(out, sprintf("%s %.12g", name, v))

set.seed(7)
G <- 30; Tn <- 20
id <- rep(1:G, each = Tn)
x1 <- rnorm(G * Tn) + 0.5 * rep(rnorm(G), each = Tn)
x2 <- runif(G * Tn, 0, 2)
w <- runif(G * Tn, 0, 2)
mu <- -0.3 + 0.5 * w
u <- numeric(G * Tn)
for (i in seq_along(u)) repeat { u[i] <- rnorm(1, mu[i], 0.6); if (u[i] > 0) break }
lq <- rep(rnorm(G, 1, 0.3), each = Tn) + 0.6 * x1 + 0.3 * x2 + 0.25 * rnorm(G * Tn) - u
d <- data.frame(id = id, lq = round(lq, 8), x1 = round(x1, 8), x2 = round(x2, 8),
                w = round(w, 8))
write.csv(d, "truncated_frontier_panel.csv", row.names = FALSE, quote = FALSE)

X <- cbind(d$x1, d$x2, model.matrix(~ factor(d$id) - 1))
W <- cbind(1, d$w)
k <- ncol(X)
# Parameters (beta, alpha_i, sigma, lambda, delta): the density of eps = y - x'b - a(i) = v - u.
ll_at <- function(p) {
  b <- p[1:k]; s <- p[k + 1]; l <- p[k + 2]; dl <- p[(k + 3):(k + 4)]
  if (s <= 0 || l <= 0) return(-1e10)
  e <- d$lq - drop(X %*% b)
  m <- drop(W %*% dl)
  su <- s * l / sqrt(1 + l^2)
  sum(-log(s) + dnorm((e + m) / s, log = TRUE) + pnorm(m / (s * l) - e * l / s, log.p = TRUE) -
        pnorm(m / su, log.p = TRUE))
}
gr_at <- function(p) {
  b <- p[1:k]; s <- p[k + 1]; l <- p[k + 2]; dl <- p[(k + 3):length(p)]
  e <- d$lq - drop(X %*% b)
  m <- drop(W %*% dl)
  S <- sqrt(1 + l^2)
  a <- (e + m) / s; cc <- m / (s * l) - e * l / s; dd <- m * S / (s * l)
  Mc <- exp(dnorm(cc, log = TRUE) - pnorm(cc, log.p = TRUE))
  Md <- exp(dnorm(dd, log = TRUE) - pnorm(dd, log.p = TRUE))
  le <- -a / s - Mc * l / s
  lm <- -a / s + Mc / (s * l) - Md * S / (s * l)
  ls <- (-1 + a^2 - Mc * cc + Md * dd) / s
  ll <- Mc * (-m / (s * l^2) - e / s) + Md * (m / s) / (S * l^2)
  c(-drop(t(X) %*% le), sum(ls), sum(ll), drop(t(W) %*% lm))
}
ols <- lm.fit(X, d$lq)
p0 <- c(ols$coefficients + 0.5, 0.6, 1.5, 0.2, 0.3)
o <- optim(p0, ll_at, gr_at, method = "BFGS",
           control = list(fnscale = -1, reltol = 1e-14, maxit = 5000))
p <- o$par
for (it in 1:20) {
  H <- jacobian(gr_at, p)
  step <- solve(H, gr_at(p))
  p <- p - step
  if (max(abs(step)) < 1e-11) break
}
H <- jacobian(gr_at, p)
V <- solve(-(H + t(H)) / 2)
se <- sqrt(diag(V))
names <- c("x1", "x2")
for (j in 1:2) { put(paste0("tnf_b_", names[j]), p[j]); put(paste0("tnf_se_", names[j]), se[j]) }
put("tnf_sigma", p[k + 1]); put("tnf_se_sigma", se[k + 1])
put("tnf_lambda", p[k + 2]); put("tnf_se_lambda", se[k + 2])
put("tnf_delta_one", p[k + 3]); put("tnf_se_delta_one", se[k + 3])
put("tnf_delta_w", p[k + 4]); put("tnf_se_delta_w", se[k + 4])
put("tnf_alpha_1", p[3])
put("tnf_logl", ll_at(p))
# The first row's E[u | eps] (the truncated normal of u given eps).
s <- p[k + 1]; l <- p[k + 2]
su2 <- (s * l)^2 / (1 + l^2); sv2 <- s^2 / (1 + l^2)
e1 <- d$lq[1] - sum(X[1, ] * p[1:k]); m1 <- sum(W[1, ] * p[(k + 3):(k + 4)])
ms <- (-e1 * su2 + m1 * sv2) / s^2; ss <- sqrt(su2 * sv2) / s
put("tnf_u_1", ms + ss * dnorm(ms / ss) / pnorm(ms / ss))

## The effects in the mean of u (;Model=T): u normal with mean m(i) + 0.5 w truncated at zero,
## m(i) drawn around 0; the frontier keeps its constant. Parameters (beta with the constant,
## m_i, sigma, lambda, delta_w).
set.seed(12)
x1 <- rnorm(G * Tn)
x2 <- runif(G * Tn, 0, 2)
w <- runif(G * Tn, 0, 2)
mu <- rep(rnorm(G, 0, 0.4), each = Tn) + 0.5 * w
u <- numeric(G * Tn)
for (i in seq_along(u)) repeat { u[i] <- rnorm(1, mu[i], 0.6); if (u[i] > 0) break }
lq <- 1 + 0.6 * x1 + 0.3 * x2 + 0.25 * rnorm(G * Tn) - u
d <- data.frame(id = id, lq = round(lq, 8), x1 = round(x1, 8), x2 = round(x2, 8),
                w = round(w, 8))
write.csv(d, "truncated_mean_frontier_panel.csv", row.names = FALSE, quote = FALSE)
X <- cbind(1, d$x1, d$x2)
W <- cbind(model.matrix(~ factor(d$id) - 1), d$w)
k <- ncol(X)
p0 <- c(coef(lm.fit(X, d$lq)) + c(0.5, 0, 0), 0.6, 1.5, rep(0.2, G), 0.3)
# ll_at and gr_at above read (beta, sigma, lambda, delta) with delta's columns in W: the mean's
# coefficients are here the group constants and w's.
ll_at <- function(p) {
  b <- p[1:k]; s <- p[k + 1]; l <- p[k + 2]; dl <- p[(k + 3):length(p)]
  if (s <= 0 || l <= 0) return(-1e10)
  e <- d$lq - drop(X %*% b)
  m <- drop(W %*% dl)
  su <- s * l / sqrt(1 + l^2)
  sum(-log(s) + dnorm((e + m) / s, log = TRUE) + pnorm(m / (s * l) - e * l / s, log.p = TRUE) -
        pnorm(m / su, log.p = TRUE))
}
gr_at <- function(p) grad(ll_at, p)
o <- optim(p0, ll_at, gr_at, method = "BFGS",
           control = list(fnscale = -1, reltol = 1e-14, maxit = 5000))
p <- o$par
for (it in 1:20) {
  H <- hessian(ll_at, p)
  step <- solve(H, gr_at(p))
  p <- p - step
  if (max(abs(step)) < 1e-11) break
}
V <- solve(-hessian(ll_at, p))
se <- sqrt(diag(V))
n <- length(p)
keys <- c("one", "x1", "x2")
for (j in 1:3) { put(paste0("tnm_b_", keys[j]), p[j]); put(paste0("tnm_se_", keys[j]), se[j]) }
put("tnm_sigma", p[k + 1]); put("tnm_se_sigma", se[k + 1])
put("tnm_lambda", p[k + 2]); put("tnm_se_lambda", se[k + 2])
put("tnm_delta_w", p[n]); put("tnm_se_delta_w", se[n])
put("tnm_alpha_1", p[k + 3])
put("tnm_logl", ll_at(p))
writeLines(out, "fixed_effects_truncated_frontier_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_truncated_frontier_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_truncated_frontier_oracle.R with R 4.2.2 (packages numDeriv)", "# Reference values for the fixed-effects truncated-normal stochastic frontier: a seeded"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
