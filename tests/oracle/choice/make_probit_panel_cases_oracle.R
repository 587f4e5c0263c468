# Reference values of two further random-effects PROBIT cases (;Pds=), from the Gauss-Hermite
# quadrature likelihood written out here with statmod's nodes, checked against
# ordinal::clmm.
# Run: Rscript make_probit_panel_cases_oracle.R > probit_panel_cases_reference.txt
#
# The likelihood: a_it = x_it'b + theta v, v with density exp(-v^2)/sqrt(pi) at the n nodes
# of gauss.quad(n, "hermite") (u = sqrt(2) v is the standard normal effect); Rho =
# theta^2/(theta^2 + 2). The standard errors are the inverse of the groups' outer products.
#
# clmm(nAGQ = -n) integrates with another n-point rule: u at the plain Hermite nodes x_k with
# weights w_k exp(x_k^2) dnorm(x_k). The two rules agree only where n points resolve the
# integrand. For PSID7682 (Rho near 0.97: nearly every worker is always or never a member)
# they do not, and every fixed rule's likelihood has several local maxima, so the maximum a
# search reaches depends on its start and its path: at 20 points LogL -979.89 from theta = 1,
# -995.41 from clmm's adaptive estimates, -997.03 from theta = 0.01 in R's BFGS and -995.63
# in the engine's; at 64 points -955.06 (R) and -948.33 (engine) from theta = 0.01; at 96
# points -944.26 from theta = 1 and -943.92 from theta = 0.01 in both. clmm's own 20-point
# rule reaches -962.72; with 64 or more points its weights underflow and it stops. Adaptive
# quadrature (clmm nAGQ = 25) gives LogL -946.56, Rho 0.9702. The PSID case is therefore the
# 96-point rule from the engine's default start (the pooled estimates, theta = 0.01),
# against R's maximisation from the same start; clmm's adaptive fit is stored for
# comparison only.
#
# cbpp (lme4): each herd-period row expanded to one row per animal (y = 1 for the
# incidence count, 0 for the rest), regressors one and the period dummies, each herd a group
# whose size the variable HSIZE gives on every row of the herd (;Pds=hsize), 20 points.
suppressMessages({ library(AER); library(ordinal); library(statmod); library(numDeriv)
                   library(lme4) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_probit_panel_cases_oracle.R with", R.version.string, "\n")

# Each group's ln L_i and its gradient (rows: groups) at par = (beta, theta), probit link,
# the index q a floored at -7.9 as in the criterion.
group_terms <- function(par, X, y, grp, gq) {
  K <- ncol(X); th <- par[K + 1]; q <- 2 * y - 1
  a0 <- drop(X %*% par[1:K])
  L <- 0; G <- 0
  for (k in seq_along(gq$nodes)) {
    v <- gq$nodes[k]; z <- q * (a0 + th * v)
    zc <- pmax(z, -7.9)
    lk <- exp(rowsum(pnorm(zc, log.p = TRUE), grp, reorder = FALSE))  # L_k per group
    lam <- ifelse(z < -7.9, 0, q * exp(dnorm(zc, log = TRUE) - pnorm(zc, log.p = TRUE)))
    dk <- rowsum(lam * cbind(X, v), grp, reorder = FALSE)  # d ln L_k
    wk <- gq$weights[k] / sqrt(pi)
    L <- L + wk * drop(lk)
    G <- G + wk * drop(lk) * dk
  }
  list(ll = log(L), score = G / L)
}
fit_re <- function(start, X, y, grp, gq) {
  f <- function(p) -sum(group_terms(p, X, y, grp, gq)$ll)
  g <- function(p) -colSums(group_terms(p, X, y, grp, gq)$score)
  o <- optim(start, f, g, method = "BFGS", control = list(maxit = 5000, reltol = 1e-15))
  p <- o$par
  for (it in 1:10) p <- p - solve(jacobian(g, p), g(p))
  S <- group_terms(p, X, y, grp, gq)$score
  list(b = p, logl = -f(p), V = solve(crossprod(S)), g = g(p))
}
report <- function(key, r) {
  K <- length(r$b) - 1; th <- r$b[K + 1]
  J <- diag(K + 1); J[K + 1, K + 1] <- 4 * th / (th^2 + 2)^2
  out(paste0(key, ".b"), c(r$b[1:K], th^2 / (th^2 + 2)))
  out(paste0(key, ".varb"), t(J %*% r$V %*% J))
  out(paste0(key, ".logl"), r$logl)
  out(paste0(key, ".maxgrad"), max(abs(r$g)))
}
clmm_report <- function(key, m) {
  s <- m$ST[[1]][1, 1]
  out(paste0(key, ".clmm.b"), c(-m$alpha, m$beta, s^2 / (1 + s^2)))
  out(paste0(key, ".clmm.logl"), logLik(m)[1])
}

# ---- PSID7682, 96 points (the data are in probit_panel_reference.txt) ----
data("PSID7682")
d <- PSID7682
y <- as.numeric(d$union == "yes")
X <- cbind(1, log(d$wage), d$experience, as.numeric(d$south == "yes"))
grp <- as.integer(d$id)
pooled <- glm(y ~ X - 1, family = binomial("probit"), control = glm.control(epsilon = 1e-14))
r <- fit_re(c(coef(pooled), 0.01), X, y, grp, gauss.quad(96, "hermite"))
report("psid96", r)
dc <- data.frame(u = factor(y), lw = X[, 2], ex = X[, 3], so = X[, 4], id = factor(grp))
clmm_report("psid.adaptive", clmm(u ~ lw + ex + so + (1 | id), data = dc, link = "probit",
                                   nAGQ = 25))
gq20 <- gauss.quad(20, "hermite")

# ---- cbpp, one row per animal ----
data("cbpp", package = "lme4")
rows <- rep(seq_len(nrow(cbpp)), cbpp$size)
yc <- unlist(lapply(seq_len(nrow(cbpp)), function(i)
  rep(c(1, 0), c(cbpp$incidence[i], cbpp$size[i] - cbpp$incidence[i]))))
per <- as.integer(cbpp$period[rows])
herd <- as.integer(cbpp$herd[rows])
o <- order(herd, seq_along(herd))
yc <- yc[o]; per <- per[o]; herd <- herd[o]
hsize <- as.numeric(table(herd)[as.character(herd)])
Xc <- cbind(1, per == 2, per == 3, per == 4) * 1
out("cbpp.y", yc); out("cbpp.period", per); out("cbpp.hsize", hsize)
pc <- glm(yc ~ Xc - 1, family = binomial("probit"), control = glm.control(epsilon = 1e-14))
out("cbpp.pooled.logl", logLik(pc)[1])
rc <- fit_re(c(coef(pc), 1), Xc, yc, herd, gq20)
report("cbpp", rc)
dcb <- data.frame(y = factor(yc), p = factor(per), h = factor(herd))
clmm_report("cbpp", clmm(y ~ p + (1 | h), data = dcb, link = "probit", nAGQ = -20))
