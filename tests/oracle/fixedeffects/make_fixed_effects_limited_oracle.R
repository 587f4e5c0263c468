# Reference values for the fixed-effects tobit, truncated, linear and half-normal frontier
# models, each fitted with one dummy per group.
# - Tobit: psid_union.csv (the PSID wage panel, 595 men x 7 years) with weeks top-coded at 50,
#   AER::tobit(weeks50 ~ lwage + union + married + factor(id), left = -Inf, right = 50). A man
#   with all seven years at 50 has his dummy at +infinity and adds nothing to the likelihood:
#   he is left out, as the estimator skips him. Partial effects at the means (;Marginal): the
#   index at the regressor means over every row with the mean of the estimated effects,
#   dE/dx = Phi(u) b, u = (zbar - 50)(-1)/sigma, standard errors by the delta method over
#   (b, sigma) with central differences (the mean effect held fixed).
# - Truncated regression: a seeded synthetic panel of 60 groups of 5 rows truncated from below
#   at 0 (truncated_panel.csv); the truncated likelihood with dummies maximised by optim (BFGS,
#   analytic gradient), polished by Newton steps on optimHess of that gradient. Partial effects
#   at the means: (1 - lambda(lambda + u)) b, u = zbar/sigma, lambda = phi(u)/Phi(u).
# - Linear: Grunfeld (../panel/grunfeld.csv), lm with factor(firm), and with capital's slope
#   firm-specific, lm(inv ~ value + factor(firm) + factor(firm):capital); the fitted values of
#   both for ;Keep (rows 1 and 200).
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
# Partial effects at the means with the mean effect.
pe_at <- function(theta, xbar, abar, c, delta, tobit) {
  k <- length(theta) - 1; b <- theta[1:k]; s <- theta[k + 1]
  zbar <- abar + sum(b * xbar); u <- (zbar - c) * delta / s
  lam <- exp(dnorm(u, log = TRUE) - pnorm(u, log.p = TRUE))
  S <- if (tobit) pnorm(u) else 1 - lam * (lam + u)
  S * b
}
pe_jacobian <- function(theta, ...) {
  J <- matrix(0, length(theta) - 1, length(theta))
  for (j in seq_along(theta)) {
    h <- 1e-6 * max(1, abs(theta[j])); up <- theta; dn <- theta
    up[j] <- up[j] + h; dn[j] <- dn[j] - h
    J[, j] <- (pe_at(up, ...) - pe_at(dn, ...)) / (2 * h)
  }
  J
}
xs <- c("lwage", "union", "married")
alpha_t <- bt["(Intercept)"] + c(0, bt[grep("^factor\\(id\\)", names(bt))])
theta_t <- c(bt[xs], ft$scale)
Vt_ls <- vcov(ft)[c(xs, "Log(scale)"), c(xs, "Log(scale)")]
Jl <- diag(c(1, 1, 1, ft$scale))
Vt_bs <- Jl %*% Vt_ls %*% t(Jl)
xbar_t <- colMeans(p[, xs])
pe_t <- pe_at(theta_t, xbar_t, mean(alpha_t), 50, -1, TRUE)
Jt <- pe_jacobian(theta_t, xbar_t, mean(alpha_t), 50, -1, TRUE)
se_pe_t <- sqrt(diag(Jt %*% Vt_bs %*% t(Jt)))
for (j in 1:3) {
  put(paste0("tobit_pe_", xs[j]), pe_t[j])
  put(paste0("tobit_pe_se_", xs[j]), se_pe_t[j])
}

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
theta_r <- c(pt[1:2], s)
Jr <- diag(c(1, 1, s))
ix <- c(1, 2, length(pt))
Vr_bs <- Jr %*% Vt[ix, ix] %*% t(Jr)
xbar_r <- c(mean(x1), mean(x2))
abar_r <- mean(pt[3:(length(pt) - 1)])
pe_r <- pe_at(theta_r, xbar_r, abar_r, 0, 1, FALSE)
Jr2 <- pe_jacobian(theta_r, xbar_r, abar_r, 0, 1, FALSE)
se_pe_r <- sqrt(diag(Jr2 %*% Vr_bs %*% t(Jr2)))
for (j in 1:2) {
  put(paste0("trunc_pe_x", j), pe_r[j])
  put(paste0("trunc_pe_se_x", j), se_pe_r[j])
}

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
put("linear_fit_1", fitted(fl)[1]); put("linear_fit_200", fitted(fl)[200])
fi <- lm(inv ~ value + factor(firm) + factor(firm):capital, data = g)
put("inter_b_value", coef(fi)["value"])
put("inter_se_value", sqrt(vcov(fi)["value", "value"]))
put("inter_ssr", sum(resid(fi)^2))
put("inter_fit_1", fitted(fi)[1]); put("inter_fit_200", fitted(fi)[200])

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

## Exponential frontier
set.seed(20261221)
G <- 100; Tn <- 6
eid <- rep(1:G, each = Tn)
x1 <- rnorm(G * Tn) + 0.5 * rep(rnorm(G), each = Tn)
x2 <- runif(G * Tn, 0, 2)
lq <- rep(rnorm(G, 1, 0.3), each = Tn) + 0.6 * x1 + 0.3 * x2 + 0.25 * rnorm(G * Tn) -
  rexp(G * Tn, 1 / 0.4)
ef <- data.frame(id = eid, lq = round(lq, 8), x1 = round(x1, 8), x2 = round(x2, 8))
write.csv(ef, "exp_frontier_panel.csv", row.names = FALSE, quote = FALSE)
ye <- ef$lq
XE <- cbind(ef$x1, ef$x2, model.matrix(~ factor(ef$id) - 1))
ke <- ncol(XE)
# Parameters (beta, alpha_i, log sigma_v, log theta): u exponential with mean 1/theta.
lle <- function(p) {
  sv <- exp(p[ke + 1]); th <- exp(p[ke + 2])
  e <- ye - drop(XE %*% p[1:ke])
  sum(log(th) + th * e + th^2 * sv^2 / 2 + pnorm(-e / sv - th * sv, log.p = TRUE))
}
gre <- function(p) {
  sv <- exp(p[ke + 1]); th <- exp(p[ke + 2])
  e <- ye - drop(XE %*% p[1:ke])
  a <- -e / sv - th * sv
  M <- exp(dnorm(a, log = TRUE) - pnorm(a, log.p = TRUE))
  c(drop(t(XE) %*% (-(th - M / sv))), sum(th^2 * sv^2 + M * (e / sv - th * sv)),
    sum(1 + th * e + th^2 * sv^2 - M * th * sv))
}
# Start: least squares with the dummies moved up by the mean of u (1/theta = 0.4).
ols <- lm.fit(XE, ye)
pe0 <- c(ols$coefficients + c(0, 0, rep(0.4, G)), log(0.3), log(2.5))
# Bounded in log sigma_v and log theta: far out theta e + theta^2 sigma_v^2/2 and ln Phi cancel
# to rounding error, which an unbounded search climbs.
lo <- c(rep(-Inf, ke), -5, -5); hi <- c(rep(Inf, ke), 3, 3)
oe <- optim(pe0, lle, gre, method = "L-BFGS-B", lower = lo, upper = hi,
            control = list(fnscale = -1, factr = 1, pgtol = 0, maxit = 20000))
pe <- newton(oe$par, lle, gre)
Ve <- solve(-optimHess(pe, lle, gre))
put("expfr_b_x1", pe[1]); put("expfr_b_x2", pe[2])
put("expfr_se_x1", sqrt(Ve[1, 1])); put("expfr_se_x2", sqrt(Ve[2, 2]))
put("expfr_sigmav", exp(pe[ke + 1])); put("expfr_se_sigmav", exp(pe[ke + 1]) * sqrt(Ve[ke + 1, ke + 1]))
put("expfr_theta", exp(pe[ke + 2])); put("expfr_se_theta", exp(pe[ke + 2]) * sqrt(Ve[ke + 2, ke + 2]))
put("expfr_logl", lle(pe))
put("expfr_alpha_1", pe[3])
# E[u|e] of the first row: u | e is N(mu, sigma_v^2) truncated at 0, mu = -e - theta sigma_v^2.
e1 <- ye[1] - sum(XE[1, ] * pe[1:ke]); sv <- exp(pe[ke + 1]); th <- exp(pe[ke + 2])
mu1 <- -e1 - th * sv^2
put("expfr_u_1", mu1 + sv * dnorm(mu1 / sv) / pnorm(mu1 / sv))
writeLines(out, "fixed_effects_limited_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_limited_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_limited_oracle.R with R 4.2.2 (packages AER)", "# Reference values for the fixed-effects tobit, truncated, linear and half-normal frontier"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
