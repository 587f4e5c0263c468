# Reference values for NLSQ, nonlinear instrumental variables and MAXIMIZE, from base R,
# sandwich and numDeriv. Each line: a key, then its values (data lines hold the columns the
# tests load).
#   Rscript make_nlsq_oracle.R > nlsq_reference.txt
suppressMessages({library(sandwich); library(numDeriv)})
out <- function(key, v) cat(key, sprintf("%.17g", v), "\n")
cat(sprintf("# %s, sandwich %s, numDeriv %s\n", R.version.string,
            as.character(packageVersion("sandwich")), as.character(packageVersion("numDeriv"))))

# Puromycin, treated: Michaelis-Menten by nls.
p <- subset(Puromycin, state == "treated")
out("data.conc", p$conc)
out("data.rate", p$rate)
fit <- nls(rate ~ vm * conc / (k + conc), data = p, start = list(vm = 200, k = 0.1))
# Polished by Gauss-Newton steps with the exact derivatives, then refitted from there so that
# nls's own covariance is taken at the polished estimates.
b <- coef(fit)
for (it in 1:20) {
  J <- cbind(p$conc / (b[2] + p$conc), -b[1] * p$conc / (b[2] + p$conc)^2)
  b <- b + as.vector(solve(crossprod(J), crossprod(J, p$rate - b[1] * p$conc / (b[2] + p$conc))))
}
fit <- nls(rate ~ vm * conc / (k + conc), data = p, start = list(vm = b[[1]], k = b[[2]]))
b <- coef(fit)
out("puromycin.b", b)
out("puromycin.se", sqrt(diag(vcov(fit))))
sse <- sum(resid(fit)^2)
out("puromycin.sse", sse)
N <- nrow(p); K <- 2
# ;DFC: s^2 = SSE/(N-K) (nls's own covariance); without it s^2 = SSE/N.
out("puromycin.varb_nodfc", as.vector(vcov(fit) * (N - K) / N))
# HC0 sandwich from nls's gradient: (G'G)^-1 G' diag(e^2) G (G'G)^-1.
G <- fit$m$gradient()
e <- resid(fit)
bread <- solve(crossprod(G))
meat <- crossprod(G * e)
out("puromycin.hc0", as.vector(bread %*% meat %*% bread))
# LM statistic at the start values (200, 0.1): g'(G'G)^-1 g with g = -G'e, in units of the
# half sum of squares criterion (as the gradient of 0.5 SSE).
f0 <- function(b) b[1] * p$conc / (b[2] + p$conc)
b0 <- c(200, 0.1)
G0 <- jacobian(f0, b0)
e0 <- p$rate - f0(b0)
g0 <- -crossprod(G0, e0)
out("puromycin.lm0", as.numeric(t(g0) %*% solve(crossprod(G0)) %*% g0))
out("puromycin.sse0", sum(e0^2))
# The first Gauss-Newton step from the start values, with the exact derivatives: the test of
# the hand-over to BFGS makes the function not computable along it.
J0 <- cbind(p$conc / (b0[2] + p$conc), -b0[1] * p$conc / (b0[2] + p$conc)^2)
out("puromycin.gn_step0", as.vector(solve(crossprod(J0), crossprod(J0, e0))))

# Nonlinear IV: the same mean function with instruments ONE, conc, conc^2; the criterion
# 0.5 h' (Z'Z)^-1 h with h = Z'e, minimised by optim to a tight tolerance and polished by
# Gauss-Newton steps.
Z <- cbind(1, p$conc, p$conc^2)
A <- solve(crossprod(Z))
crit <- function(b) { h <- crossprod(Z, p$rate - f0(b)); 0.5 * as.numeric(t(h) %*% A %*% h) }
bi <- optim(b, crit, method = "BFGS", control = list(reltol = 1e-16, maxit = 1000))$par
for (it in 1:50) {
  D <- -crossprod(Z, jacobian(f0, bi))
  h <- crossprod(Z, p$rate - f0(bi))
  bi <- bi - as.vector(solve(t(D) %*% A %*% D, t(D) %*% A %*% h))
}
out("nliv.b", bi)
D <- crossprod(Z, jacobian(f0, bi))
ei <- p$rate - f0(bi)
s2 <- sum(ei^2) / N
out("nliv.varb", as.vector(s2 * solve(t(D) %*% A %*% D)))
out("nliv.criterion", crit(bi))
out("nliv.sse", sum(ei^2))

# MAXIMIZE of the probit log-likelihood of am on wt (mtcars).
out("data.wt", mtcars$wt)
out("data.am", mtcars$am)
g <- glm(am ~ wt, data = mtcars, family = binomial(link = "probit"))
out("probit.b", coef(g))
out("probit.logl", as.numeric(logLik(g)))
ll <- function(b) { q <- pnorm(b[1] + b[2] * mtcars$wt); sum(mtcars$am * log(q) + (1 - mtcars$am) * log(1 - q)) }
bp <- coef(g)
out("probit.newton_varb", as.vector(solve(-hessian(ll, bp))))
llobs <- function(b) { q <- pnorm(b[1] + b[2] * mtcars$wt); mtcars$am * log(q) + (1 - mtcars$am) * log(1 - q) }
S <- jacobian(llobs, bp)
out("probit.opg_varb", as.vector(solve(crossprod(S))))

# A panel function: groups of three rows, the log of each group's sum of exp(a x) minimised.
xp <- c(-1, 0.5, 1, 2, -0.5, 0.3)
fp <- function(a) log(sum(exp(a * xp[1:3]))) + log(sum(exp(a * xp[4:6])))
out("panel.x", xp)
out("panel.a", optimize(fp, c(-5, 5), tol = 1e-12)$minimum)
