# Reference values of the random-effects PROBIT and ORDERED forms (;Pds=), computed from the
# Gauss-Hermite quadrature likelihood written out here with statmod's nodes, and checked
# against ordinal::clmm with the same number of standard Hermite nodes.
# Run: Rscript make_probit_panel_oracle.R > probit_panel_reference.txt
# Data: AER PSID7682 (595 individuals x 7 years; union on one, log wage, experience, south)
# and ordinal wine (rating 1-5 coded 0-4, 9 judges x 8 bottles; one, temp warm, contact yes).
# The model: a_it = x_it'b + theta v, v with density exp(-v^2)/sqrt(pi), so the effect's
# standard deviation is |theta|/sqrt(2); Rho = theta^2/(theta^2 + 2). The standard errors
# are the inverse of the sum of the groups' outer products of their score vectors.
suppressMessages({ library(AER); library(ordinal); library(statmod); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_probit_panel_oracle.R with", R.version.string, "\n")
nq <- 20
gq <- gauss.quad(nq, "hermite")

# The probability of each row at the index a.
row_p <- function(link, a, y, tau = NULL) {
  q <- 2 * y - 1
  if (link == "probit") return(pnorm(pmax(q * a, -7.9)))
  if (link == "cloglog") {
    e <- pmin(exp(pmax(pmin(a, 100), -100)), 100); S <- exp(-e)
    return(pmax(y - S * q, 1e-100))
  }
  if (link == "ordered") {
    up <- c(tau, Inf)[y + 1]; lo <- c(-Inf, tau)[y + 1]
    return(pmax(pnorm(up - a) - pnorm(lo - a), 1e-100))
  }
  stop("link")
}
# ln L_i of every group at par = (beta, [mu], theta).
group_ll <- function(par, X, y, grp, link, J = 0) {
  K <- ncol(X); n <- length(par); theta <- par[n]
  tau <- if (link == "ordered") c(0, if (J > 2) par[(K + 1):(K + J - 2)]) else NULL
  a0 <- drop(X %*% par[1:K])
  lk <- sapply(seq_len(nq), function(k)
    rowsum(log(row_p(link, a0 + theta * gq$nodes[k], y, tau)), grp, reorder = FALSE))
  log(drop(exp(lk) %*% gq$weights) / sqrt(pi))
}
fit_re <- function(start, X, y, grp, link, J = 0) {
  f <- function(p) -sum(group_ll(p, X, y, grp, link, J))
  o <- optim(start, f, method = "BFGS", control = list(maxit = 1000, reltol = 1e-15))
  p <- o$par
  for (it in 1:8) p <- p - solve(hessian(f, p), grad(f, p))
  S <- jacobian(function(q) group_ll(q, X, y, grp, link, J), p)
  list(b = p, logl = -f(p), V = solve(crossprod(S)), g = grad(f, p))
}

# ---- PSID7682 ----
data("PSID7682")
d <- PSID7682
y <- as.numeric(d$union == "yes")
X <- cbind(1, log(d$wage), d$experience, as.numeric(d$south == "yes"))
grp <- as.integer(d$id)
out("data.union", y)
out("data.lwage", X[, 2])
out("data.exper", X[, 3])
out("data.south", X[, 4])

# The criterion at a fixed vector: F and its gradient, probit and complementary log-log.
p0 <- c(-1.2, 0.1, -0.01, 0.3, 1.4)
for (link in c("probit", "cloglog")) {
  f <- function(p) -sum(group_ll(p, X, y, grp, link))
  out(paste0("at.", link, ".b"), p0)
  out(paste0("at.", link, ".F"), f(p0))
  out(paste0("at.", link, ".g"), grad(f, p0))
}

# The pooled probit and the LM statistic for random effects.
pooled <- glm(y ~ X - 1, family = binomial("probit"), control = glm.control(epsilon = 1e-14))
bp <- coef(pooled)
z <- drop(X %*% bp); q <- 2 * y - 1
lam <- q * dnorm(q * z) / pnorm(q * z)
dd <- -(lam + z) * lam
S1 <- rowsum(lam, grp, reorder = FALSE); S2 <- rowsum(dd, grp, reorder = FALSE)
gi <- cbind(rowsum(lam * X, grp, reorder = FALSE), (S1^2 + S2) / 2)
G <- colSums(gi)
lm <- drop(t(G) %*% solve(crossprod(gi), G))
out("pooled.b", bp)
out("pooled.logl", logLik(pooled)[1])
out("lm.stat", lm)
out("lm.p", pchisq(lm, 1, lower.tail = FALSE))

# The random-effects probit.
r <- fit_re(c(bp, 1), X, y, grp, "probit")
th <- r$b[5]
J <- diag(5); J[5, 5] <- 4 * th / (th^2 + 2)^2
Vr <- J %*% r$V %*% J
out("re.theta", r$b)
out("re.b", c(r$b[1:4], th^2 / (th^2 + 2)))
out("re.varb", t(Vr))
out("re.logl", r$logl)
out("re.maxgrad", max(abs(r$g)))
lr <- -2 * (logLik(pooled)[1] - r$logl)
out("re.lr", lr)
out("re.wald", (th^2 / (th^2 + 2))^2 / Vr[5, 5])
# ordinal::clmm with the same number of standard Hermite nodes: intercept = -threshold.
dc <- data.frame(u = factor(y), lw = X[, 2], ex = X[, 3], so = X[, 4], id = factor(grp))
m <- clmm(u ~ lw + ex + so + (1 | id), data = dc, link = "probit", nAGQ = -nq)
s <- m$ST[[1]][1, 1]
out("clmm.b", c(-m$alpha, m$beta, s^2 / (1 + s^2)))
out("clmm.logl", logLik(m)[1])

# The random-effects complementary log-log.
pc <- glm(y ~ X - 1, family = binomial("cloglog"), control = glm.control(epsilon = 1e-14))
rc <- fit_re(c(coef(pc), 1), X, y, grp, "cloglog")
thc <- rc$b[5]
out("cre.b", c(rc$b[1:4], thc^2 / (thc^2 + 2)))
out("cre.logl", rc$logl)
out("cre.pooled.logl", logLik(pc)[1])

# ---- wine: the random-effects ordered probit, judges as groups ----
yw <- as.integer(wine$rating) - 1
Xw <- cbind(1, as.numeric(wine$temp == "warm"), as.numeric(wine$contact == "yes"))
gw <- as.integer(wine$judge)
out("wine.rating", yw)
out("wine.warm", Xw[, 2])
out("wine.contact", Xw[, 3])
out("wine.judge", gw)
pw0 <- c(-1.4, 1.5, 0.9, 0.9, 2.0, 3.0, 0.8)
fw <- function(p) -sum(group_ll(p, Xw, yw, gw, "ordered", 5))
out("at.wine.b", pw0)
out("at.wine.F", fw(pw0))
out("at.wine.g", grad(fw, pw0))
rw <- fit_re(pw0, Xw, yw, gw, "ordered", 5)
sw <- abs(rw$b[7]) / sqrt(2)
Jw <- diag(7); Jw[7, 7] <- sign(rw$b[7]) / sqrt(2)
out("wre.b", c(rw$b[1:6], sw))
out("wre.varb", t(Jw %*% rw$V %*% Jw))
out("wre.logl", rw$logl)
out("wre.rho", sw^2 / (1 + sw^2))
out("wre.varrho", (2 * sw / (1 + sw^2)^2)^2 * (Jw %*% rw$V %*% Jw)[7, 7])
mw <- clmm(rating ~ temp + contact + (1 | judge), data = wine, link = "probit", nAGQ = -nq)
a <- mw$alpha
out("wclmm.b", c(-a[1], mw$beta, a[2:4] - a[1], mw$ST[[1]][1, 1]))
out("wclmm.logl", logLik(mw)[1])

# ---- a generated panel: 300 groups x 5, Rho = 0.39 ----
set.seed(87)
G <- 300; Tg <- 5
gg <- rep(seq_len(G), each = Tg)
x1 <- round(rnorm(G * Tg), 4); x2 <- as.numeric(runif(G * Tg) < 0.4)
yg <- as.numeric(0.3 + 0.6 * x1 - 0.5 * x2 + rep(rnorm(G, 0, 0.8), each = Tg) + rnorm(G * Tg) > 0)
Xg <- cbind(1, x1, x2)
out("gen.y", yg); out("gen.x1", x1); out("gen.x2", x2)
pg <- glm(yg ~ Xg - 1, family = binomial("probit"), control = glm.control(epsilon = 1e-14))
rg <- fit_re(c(coef(pg), 1), Xg, yg, gg, "probit")
tg <- rg$b[4]
Jg <- diag(4); Jg[4, 4] <- 4 * tg / (tg^2 + 2)^2
out("gen.b", c(rg$b[1:3], tg^2 / (tg^2 + 2)))
out("gen.varb", t(Jg %*% rg$V %*% Jg))
out("gen.logl", rg$logl)
out("gen.pooled.logl", logLik(pg)[1])
mg <- clmm(factor(yg) ~ x1 + x2 + (1 | g), data = data.frame(yg, x1, x2, g = factor(gg)),
           link = "probit", nAGQ = -nq)
sg <- mg$ST[[1]][1, 1]
out("gen.clmm.b", c(-mg$alpha, mg$beta, sg^2 / (1 + sg^2)))
pgc <- glm(yg ~ Xg - 1, family = binomial("cloglog"), control = glm.control(epsilon = 1e-14))
rgc <- fit_re(c(coef(pgc), 1), Xg, yg, gg, "cloglog")
tgc <- rgc$b[4]
out("gen.comp.b", c(rgc$b[1:3], tgc^2 / (tgc^2 + 2)))
out("gen.comp.logl", rgc$logl)
