# Reference values of FRONTIER;Select on a simulated design (frontier_selection.csv): the
# probit d = 1[0.3 + 0.8 w + e > 0] fitted by glm and held; the frontier y = 1 + 0.5 x + v - u,
# u = |N(0, 0.4^2)|, sd(v) = 0.25, corr(v, e) = 0.5, observed when d = 1. The closed-form
# likelihood of the selected rows, ln L = ln 2 - ln s + ln phi(eps/s) + ln P with P the
# bivariate normal probability of (X1 > 0, X2 > 0) (means a + rho sv eps/s^2 and
# -su^2 eps/s^2, variances ((1 - rho^2) sv^2 + su^2)/s^2 and su^2 sv^2/s^2, covariance
# rho sv su^2/s^2), is maximised over b, -ln su, ln sv, rho by maxLik; its covariance is the
# inverse outer product V2 corrected for the probit (V1) by Murphy and Topel:
# V2 + V2 (C V1 C' - C V1 R' - R V1 C') V2, C = sum s_i (d ln L_i/d gamma)', R = sum s_i q_i',
# q_i the probit's score; then sigma(u), sigma(v) by the delta method. Writes
# frontier_selection_reference.txt.
# Run: Rscript tests/oracle/limited/make_frontier_selection_oracle.R (from the repository root).
suppressMessages({library(maxLik); library(numDeriv); library(mvtnorm)})
out_dir <- "tests/oracle/limited"
ref_file <- file.path(out_dir, "frontier_selection_reference.txt")
unlink(ref_file)
put <- function(key, v) cat(paste(key, paste(sprintf("%.12g", v), collapse = " ")), "\n", file = ref_file, append = TRUE, sep = "")

set.seed(7115)
n <- 1000
w <- rnorm(n); x <- rnorm(n)
e <- rnorm(n); v <- 0.25 * (0.5 * e + sqrt(1 - 0.25) * rnorm(n))
d <- as.numeric(0.3 + 0.8 * w + e > 0)
y <- 1 + 0.5 * x + v - abs(rnorm(n, 0, 0.4))
dat <- data.frame(y = y, x = x, w = w, d = d)
dat[] <- lapply(dat, signif, 10)
write.csv(dat, file.path(out_dir, "frontier_selection.csv"))
pr <- glm(d ~ w, family = binomial(link = "probit"), data = dat)
g <- coef(pr); V1 <- vcov(pr)
put("sel.probit", g)
W <- cbind(1, dat$w); X <- cbind(1, dat$x); sel <- dat$d == 1

P2 <- function(m1, m2, v11, v22, v12)
  pmvnorm(lower = c(0, 0), upper = c(Inf, Inf), mean = c(m1, m2),
          sigma = matrix(c(v11, v12, v12, v22), 2), algorithm = TVPACK(abseps = 1e-14))[1]
unit <- function(p, gam, i) {
  eps <- dat$y[i] - sum(X[i, ] * p[1:2]); su <- exp(-p[3]); sv <- exp(p[4]); rho <- p[5]
  if (abs(rho) >= 1) return(-1e10)
  a <- sum(W[i, ] * gam); s2 <- su^2 + sv^2; s <- sqrt(s2)
  P <- P2(a + rho * sv * eps / s2, -su^2 * eps / s2, ((1 - rho^2) * sv^2 + su^2) / s2,
          su^2 * sv^2 / s2, rho * sv * su^2 / s2)
  log(2) - log(s) + dnorm(eps / s, log = TRUE) + log(P)
}
idx <- which(sel)
lnl <- function(p, gam = g) sapply(idx, function(i) unit(p, gam, i))
ll <- function(p) sum(lnl(p))
ols <- lm(y ~ x, data = dat[sel, ])
start <- c(coef(ols) + c(0.3, 0), -log(0.3), log(0.25), 0)
m <- maxLik(ll, start = start, method = "BFGS", control = list(reltol = 1e-14, iterlim = 5000))
b <- coef(m)
for (it in 1:30) {
  gr <- numDeriv::grad(ll, b); H <- numDeriv::hessian(ll, b)
  step <- -solve(H, gr); b <- b + step
  if (max(abs(step)) < 1e-11) break
}
put("sel.logl", ll(b))
S <- numDeriv::jacobian(lnl, b)
V2 <- solve(crossprod(S))
Cg <- numDeriv::jacobian(function(gam) lnl(b, gam), g)
a <- as.vector(W %*% g); q <- (2 * dat$d - 1) * dnorm(a) / pnorm((2 * dat$d - 1) * a) * W
C <- t(S) %*% Cg; R <- t(S) %*% q[idx, ]
V <- V2 + V2 %*% (C %*% V1 %*% t(C) - C %*% V1 %*% t(R) - R %*% V1 %*% t(C)) %*% V2
J <- diag(c(1, 1, -exp(-b[3]), exp(b[4]), 1))
put("sel.b", c(b[1:2], exp(-b[3]), exp(b[4]), b[5]))
put("sel.se", sqrt(diag(J %*% V %*% t(J))))
put("sel.se_uncorrected", sqrt(diag(J %*% V2 %*% t(J))))

# The file opens with the line saying how it was made.
local({f <- "frontier_selection_reference.txt"; h <- c("# made by tests/oracle/limited/make_frontier_selection_oracle.R with R 4.2.2 (packages maxLik, mvtnorm, numDeriv)", "# Reference values of FRONTIER;Select on a simulated design (frontier_selection.csv): the"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
