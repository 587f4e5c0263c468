# Reference values for the fixed-effects tobit, truncated, linear and half-normal frontier
# models, each fitted with one dummy per group.
# - Tobit: psid_union.csv (the PSID wage panel, 595 men x 7 years) with weeks top-coded at 50,
#   AER::tobit(weeks50 ~ lwage + union + married + factor(id), left = -Inf, right = 50). A man
#   with all seven years at 50 has his dummy at +infinity and adds nothing to the likelihood:
#   he is left out, as the estimator skips him.
# - Truncated regression: a seeded synthetic panel of 60 groups of 5 rows truncated from below
#   at 0 (truncated_panel.csv); the truncated likelihood with dummies maximised by optim (BFGS,
#   analytic gradient), polished by Newton steps on optimHess of that gradient.
# - Linear: Grunfeld (../panel/grunfeld.csv), lm with factor(firm), and with capital's slope
#   firm-specific, lm(inv ~ value + factor(firm) + factor(firm):capital).
# - Half-normal frontier: a seeded production frontier panel of 171 groups x 6 periods
#   (frontier_panel.csv; sigma_v = 0.3, sigma_u = 0.5); the pooled frontier (ML) and the frontier with 171 group
#   dummies, both maximised by optim (BFGS, analytic gradient) and polished by Newton steps.
#   (On plm's RiceFarms the pooled least-squares residuals have the wrong skewness or the
#   dummies drive lambda to infinity, whatever inputs are used.)
# Writes the csv fixtures and fixed_effects_limited_reference.txt (name value lines).
# Run: Rscript make_fixed_effects_limited_oracle.R (from this folder).
suppressMessages(library(AER))
out <- c()
put <- function(name, v) out <<- c(out, sprintf("%s %.12g", name, v))

## Tobit
p <- read.csv("psid_union.csv")
p$weeks50 <- pmin(p$weeks, 50)
write.csv(p[, c("id", "weeks50", "lwage", "union", "married")], "psid_weeks.csv",
          row.names = FALSE, quote = FALSE)
top <- tapply(p$weeks50, p$id, function(v) all(v >= 50))
q <- p[!(p$id %in% as.integer(names(top)[top])), ]
ft <- tobit(weeks50 ~ lwage + union + married + factor(id), left = -Inf, right = 50, data = q,
            control = survreg.control(rel.tolerance = 1e-13, maxiter = 200))
bt <- coef(ft)
st <- sqrt(diag(vcov(ft)))
for (v in c("lwage", "union", "married")) {
  put(paste0("tobit_b_", v), bt[v])
  put(paste0("tobit_se_", v), st[v])
}
put("tobit_sigma", ft$scale)
# The standard error of sigma from that of log(sigma).
put("tobit_se_sigma", ft$scale * sqrt(vcov(ft)["Log(scale)", "Log(scale)"]))
put("tobit_logl", as.numeric(logLik(ft)))
put("tobit_skipped", sum(top))

## Truncated regression
set.seed(20261215)
G <- 60; Tn <- 5
id <- rep(1:G, each = Tn)
a <- rep(rnorm(G, 0.5, 1), each = Tn)
x1 <- rnorm(G * Tn) + 0.3 * rep(rnorm(G), each = Tn)
x2 <- runif(G * Tn)
m <- a + 0.8 * x1 - 1.2 * x2
y <- numeric(G * Tn)
for (i in seq_along(y)) repeat { y[i] <- m[i] + 1.3 * rnorm(1); if (y[i] > 0) break }
write.csv(data.frame(id = id, y = y, x1 = x1, x2 = x2), "truncated_panel.csv",
          row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2, model.matrix(~ factor(id) - 1))
# Parameters (beta, alpha_i, log sigma).
ll <- function(p) {
  s <- exp(p[length(p)]); mu <- drop(X %*% p[-length(p)])
  sum(dnorm(y, mu, s, log = TRUE) - pnorm(mu / s, log.p = TRUE))
}
gr <- function(p) {
  s <- exp(p[length(p)]); mu <- drop(X %*% p[-length(p)])
  e <- (y - mu) / s; u <- mu / s
  mills <- exp(dnorm(u, log = TRUE) - pnorm(u, log.p = TRUE))
  gb <- drop(t(X) %*% (e / s - mills / s))
  gs <- sum(-1 + e^2 + mills * u)
  c(gb, gs)
}
newton <- function(p, f, g) {
  for (it in 1:50) {
    H <- optimHess(p, f, g)
    step <- tryCatch(solve(H, g(p)), error = function(e) NULL)
    if (is.null(step)) break  # flat: the BFGS optimum stands
    p <- p - step
    if (max(abs(step)) < 1e-12) break
  }
  p
}
p0 <- c(coef(lm(y ~ x1 + x2 + factor(id) - 1)), log(sd(y)))
o <- optim(p0, ll, gr, method = "BFGS", control = list(fnscale = -1, reltol = 1e-15, maxit = 10000))
pt <- newton(o$par, ll, gr)
Vt <- solve(-optimHess(pt, ll, gr))
s <- exp(pt[length(pt)])
put("trunc_b_x1", pt[1]); put("trunc_b_x2", pt[2])
put("trunc_se_x1", sqrt(Vt[1, 1])); put("trunc_se_x2", sqrt(Vt[2, 2]))
put("trunc_sigma", s); put("trunc_se_sigma", s * sqrt(Vt[length(pt), length(pt)]))
put("trunc_logl", ll(pt))
put("trunc_alpha_1", pt[3])

## Linear
g <- read.csv("../panel/grunfeld.csv")
fl <- lm(inv ~ value + capital + factor(firm), data = g)
for (v in c("value", "capital")) {
  put(paste0("linear_b_", v), coef(fl)[v])
  put(paste0("linear_se_", v), sqrt(vcov(fl)[v, v]))
}
n <- nrow(g)
put("linear_ssr", sum(resid(fl)^2))
put("linear_logl", -n / 2 * (log(sum(resid(fl)^2) / n) + 1 + log(2 * pi)))
put("linear_alpha_1", coef(fl)["(Intercept)"])
fi <- lm(inv ~ value + factor(firm) + factor(firm):capital, data = g)
put("inter_b_value", coef(fi)["value"])
put("inter_se_value", sqrt(vcov(fi)["value", "value"]))
put("inter_ssr", sum(resid(fi)^2))

## Half-normal frontier
set.seed(20261217)
G <- 171; Tn <- 6
fid <- rep(1:G, each = Tn)
x1 <- rnorm(G * Tn) + 0.5 * rep(rnorm(G), each = Tn)
x2 <- runif(G * Tn, 0, 2)
lq <- rep(rnorm(G, 1, 0.3), each = Tn) + 0.6 * x1 + 0.3 * x2 + 0.3 * rnorm(G * Tn) -
  abs(0.5 * rnorm(G * Tn))
rf <- data.frame(id = fid, lq = round(lq, 8), x1 = round(x1, 8), x2 = round(x2, 8))
write.csv(rf, "frontier_panel.csv", row.names = FALSE, quote = FALSE)
yq <- rf$lq
frontier_fit <- function(X) {
  k <- ncol(X)
  # Parameters (beta, log sigma, log lambda).
  f <- function(p) {
    b <- p[1:k]; s <- exp(p[k + 1]); l <- exp(p[k + 2])
    e <- yq - drop(X %*% b)
    sum(log(2) - log(s) + dnorm(e / s, log = TRUE) + pnorm(-l * e / s, log.p = TRUE))
  }
  g <- function(p) {
    b <- p[1:k]; s <- exp(p[k + 1]); l <- exp(p[k + 2])
    e <- yq - drop(X %*% b)
    u <- -l * e / s
    M <- exp(dnorm(u, log = TRUE) - pnorm(u, log.p = TRUE))
    gb <- drop(t(X) %*% (e / s^2 + M * l / s))
    gs <- sum(-1 + e^2 / s^2 + M * l * e / s)
    gl <- sum(-M * l * e / s)
    c(gb, gs, gl)
  }
  ols <- lm.fit(X, yq)
  p0 <- c(ols$coefficients, log(sqrt(mean(ols$residuals^2)) * 1.2), 0)
  o <- optim(p0, f, g, method = "BFGS", control = list(fnscale = -1, reltol = 1e-15, maxit = 20000))
  p <- newton(o$par, f, g)
  list(p = p, logl = f(p), k = k)
}
X0 <- cbind(1, rf$x1, rf$x2)
pooled <- frontier_fit(X0)
put("pooled_frontier_logl", pooled$logl)
XF <- cbind(rf$x1, rf$x2, model.matrix(~ factor(rf$id) - 1))
fe <- frontier_fit(XF)
k <- fe$k
names2 <- c("x1", "x2")
for (j in 1:2) put(paste0("frontier_b_", names2[j]), fe$p[j])
put("frontier_sigma", exp(fe$p[k + 1]))
put("frontier_lambda", exp(fe$p[k + 2]))
put("frontier_logl", fe$logl)
put("frontier_alpha_1", fe$p[3])
put("pooled_frontier_lambda", exp(pooled$p[pooled$k + 2]))
writeLines(out, "fixed_effects_limited_reference.txt")
