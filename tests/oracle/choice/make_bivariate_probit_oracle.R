# Reference values of BIVARIATE PROBIT, TCOR, the probit with an endogenous treatment and
# INCIDENTAL.
# Run: Rscript make_bivariate_probit_oracle.R > bivariate_probit_reference.txt
# Data: VGAM coalminers (breathlessness y1 and wheeze y2 by age, agec = (age - 42)/5, as
# counts of the four cells); a fixed random subset of 2,000 rows of AER HealthInsurance
# (health, insurance; age/10, female, married, degree = a bachelor's degree or higher); AER
# PSID1976 participants (log wage on one, education, experience, experience^2; selection on
# one, age, youngkids, education) leave INCIDENTAL's selection index unidentified; simulated
# rows stand in for them (see below).
# The bivariate probit fits are VGAM's vglm(binom2.rho), polycor's polychor(ML = TRUE) and,
# for the forms neither covers, maximisations of the likelihoods written out here (pbivnorm
# for the bivariate normal probabilities). Standard errors: the inverse of the weighted
# outer products of the observations' scores (numDeriv's jacobian of the per-observation log
# likelihoods) with rho itself as the last parameter; for a choice-based sample the sandwich
# H^-1 B H^-1 with H numDeriv's Hessian of the log likelihood.
suppressMessages({
  library(VGAM); library(AER); library(pbivnorm); library(polycor); library(numDeriv)
})
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_bivariate_probit_oracle.R with", R.version.string, "\n")

phi2 <- function(x, y, r) exp(-(x^2 - 2 * r * x * y + y^2) / (2 * (1 - r^2))) /
  (2 * pi * sqrt(1 - r^2))
# ln P of the general form's cells.
cell_ll <- function(a1, a2, rho, y1, y2) {
  q1 <- 2 * y1 - 1; q2 <- 2 * y2 - 1
  log(pbivnorm(q1 * a1, q2 * a2, q1 * q2 * rho))
}
# Per-row log likelihoods of the forms at par = (b1, b2, [g1, g2], rho).
row_ll <- function(par, d, form = "general") {
  K1 <- ncol(d$X1); K2 <- ncol(d$X2); H1 <- if (is.null(d$Z1)) 0 else ncol(d$Z1)
  n <- length(par); rho <- par[n]
  a1 <- drop(d$X1 %*% par[1:K1]); a2 <- drop(d$X2 %*% par[K1 + 1:K2])
  if (H1 > 0) a1 <- a1 / exp(drop(d$Z1 %*% par[K1 + K2 + 1:H1]))
  if (form == "general") return(cell_ll(a1, a2, rho, d$y1, d$y2))
  if (form == "selection") {
    ll <- log(pnorm(-a2))
    s <- d$y2 == 1
    ll[s] <- cell_ll(a1[s], a2[s], rho, d$y1[s], 1)
    return(ll)
  }
  if (form == "partial") {
    P <- pbivnorm(a1, a2, rho)
    return(ifelse(d$y1 != 1, log(1 - pnorm(a1)),
                  ifelse(d$y2 == 1, log(P), log(pmax(pnorm(a1) - P, 1e-10)))))
  }
  stop("form")
}
fit_ml <- function(start, d, form = "general") {
  n <- length(start)
  # rho = tanh(t/2) while searching.
  to <- function(p) c(p[-n], tanh(p[n] / 2))
  f <- function(p) -sum(d$w * row_ll(to(p), d, form))
  p <- start; p[n] <- 2 * atanh(start[n])
  o <- optim(p, f, method = "BFGS", control = list(maxit = 2000, reltol = 1e-15))
  p <- o$par
  for (it in 1:6) p <- p - solve(hessian(f, p), grad(f, p))
  b <- to(p)
  S <- jacobian(function(q) row_ll(q, d, form), b)
  B <- crossprod(S * sqrt(d$w))
  list(b = b, logl = sum(d$w * row_ll(b, d, form)), V = solve(B), B = B,
       H = hessian(function(q) sum(d$w * row_ll(q, d, form)), b))
}
put_fit <- function(key, fit) {
  out(paste0(key, ".b"), fit$b)
  out(paste0(key, ".logl"), fit$logl)
  out(paste0(key, ".varb"), t(fit$V))
}

# ---- coalminers ----
data(coalminers)
cm <- coalminers
cm$agec <- (cm$age - 42) / 5
out("coal.agec", cm$agec)
out("coal.n00", cm$nBnW); out("coal.n01", cm$nBW); out("coal.n10", cm$BnW); out("coal.n11", cm$BW)
vf <- vglm(cbind(nBnW, nBW, BnW, BW) ~ agec, binom2.rho, data = cm,
           control = vglm.control(epsilon = 1e-13, maxit = 200))
cf <- coef(vf)
b <- c(cf["(Intercept):1"], cf["agec:1"], cf["(Intercept):2"], cf["agec:2"],
       rhobitlink(cf["(Intercept):3"], inverse = TRUE))
# The same sample as 0/1 rows weighted by the cell counts.
cells <- expand.grid(row = 1:9, y2 = 0:1, y1 = 0:1)
cells$n <- with(cells, ifelse(y1 == 0, ifelse(y2 == 0, cm$nBnW[row], cm$nBW[row]),
                              ifelse(y2 == 0, cm$BnW[row], cm$BW[row])))
dc <- list(X1 = cbind(1, cm$agec[cells$row]), X2 = cbind(1, cm$agec[cells$row]),
           y1 = cells$y1, y2 = cells$y2, w = cells$n)
S <- jacobian(function(q) row_ll(q, dc), b)
ll <- sum(dc$w * row_ll(b, dc))
out("coal.b", b)
out("coal.logl", ll)
# vglms log likelihood adds the multinomial constants of the counts.
out("coal.vglm_logl", logLik(vf))
out("coal.varb", solve(crossprod(S * sqrt(dc$w))))
own <- fit_ml(b, dc)
out("coal.own_b", own$b)

# ---- HealthInsurance ----
data(HealthInsurance)
set.seed(20261214)
hi <- HealthInsurance[sort(sample(nrow(HealthInsurance), 2000)), ]
d0 <- data.frame(health = as.numeric(hi$health == "yes"),
                 insurance = as.numeric(hi$insurance == "yes"),
                 age = hi$age / 10, female = as.numeric(hi$gender == "female"),
                 married = as.numeric(hi$married == "yes"),
                 degree = as.numeric(hi$education %in% c("bachelor", "master", "phd")))
for (v in names(d0)) out(paste0("hi.", v), d0[[v]])
one <- rep(1, nrow(d0))
Xa <- with(d0, cbind(one, age, female, married, degree))
w1 <- rep(1, nrow(d0))
start_of <- function(K) c(rep(0, K), 0)

# General: both equations on one, age, female, married, degree.
dg <- list(X1 = Xa, X2 = Xa, y1 = d0$health, y2 = d0$insurance, w = w1)
g <- fit_ml(start_of(10), dg)
put_fit("hi.general", g)
# Choice-based sampling: the sandwich H^-1 B H^-1 at the same estimates.
Hi <- solve(g$H)
out("hi.choice.varb", t(Hi %*% g$B %*% Hi))

# Recursive (and the treatment form): insurance on one, age, married, degree first; health on
# one, age, female, insurance.
dr <- list(X1 = with(d0, cbind(one, age, married, degree)),
           X2 = with(d0, cbind(one, age, female, insurance)),
           y1 = d0$insurance, y2 = d0$health, w = w1)
put_fit("hi.recursive", fit_ml(start_of(8), dr))

# Selection: insurance seen only where health = 1; both on one, age, female, degree.
Xs <- with(d0, cbind(one, age, female, degree))
ds <- list(X1 = Xs, X2 = Xs, y1 = d0$insurance, y2 = d0$health, w = w1)
put_fit("hi.selection", fit_ml(start_of(8), ds, "selection"))

# Partial observability (the two outcomes of HealthInsurance leave rho at the boundary):
# 1,500 simulated rows, y1 = 1[0.3 + 0.8 x1 + u1 > 0], y2 = 1[-0.2 + 0.4 x1 + 0.7 x2 + u2 > 0]
# seen only where y1 = 1, corr(u1, u2) = 0.5.
set.seed(90)
np <- 1500
x1 <- round(rnorm(np), 4); x2 <- round(rnorm(np), 4)
u1 <- rnorm(np); u2 <- 0.5 * u1 + sqrt(0.75) * rnorm(np)
py1 <- as.numeric(0.3 + 0.8 * x1 + u1 > 0)
py2 <- as.numeric(-0.2 + 0.4 * x1 + 0.7 * x2 + u2 > 0) * py1
out("po.y1", py1); out("po.y2", py2); out("po.x1", x1); out("po.x2", x2)
dp <- list(X1 = cbind(1, x1), X2 = cbind(1, x1, x2), y1 = py1, y2 = py2, w = rep(1, np))
put_fit("po.partial", fit_ml(c(0.3, 0.8, -0.2, 0.4, 0.7, 0.3), dp, "partial"))

# Heteroscedastic: ;Hf1=female (the variance of e1 is exp(g female)).
dh <- dg; dh$Z1 <- cbind(d0$female)
put_fit("hi.het", fit_ml(start_of(11), dh))

# TCOR;Lhs=health,insurance: polychor's ML fit; alpha = -threshold.
# polychor stops at its optimiser's tolerance (rho within about 2e-5); the maximum is polished
# from there with the likelihood written out here, and polychor's values are kept beside it.
pc <- polychor(d0$health, d0$insurance, ML = TRUE, std.err = TRUE)
dt <- list(X1 = cbind(one), X2 = cbind(one), y1 = d0$health, y2 = d0$insurance, w = w1)
out("hi.tcor.polychor", c(-pc$row.cuts, -pc$col.cuts, pc$rho))
tb <- fit_ml(c(-pc$row.cuts, -pc$col.cuts, pc$rho), dt)$b
S <- jacobian(function(q) row_ll(q, dt), tb)
out("hi.tcor.b", tb)
out("hi.tcor.logl", sum(row_ll(tb, dt)))
out("hi.tcor.varb", solve(crossprod(S)))

# ---- INCIDENTAL ----
# On AER's PSID1976 participants the selection index runs off to infinity (the likelihood of
# the selected rows alone barely identifies it), so the reference is 4,000 simulated rows:
# z = -0.3 + 0.5 x1 + 1.2 x2 + u, y = 1 + 0.5 x1 + e seen where z > 0, sigma = 1,
# corr(e, u) = 0.6; the 1,694 selected rows are the sample.
set.seed(22)
N <- 4000
x1 <- round(rnorm(N), 4); x2 <- round(rnorm(N), 4)
u <- rnorm(N); e <- 0.6 * u + 0.8 * rnorm(N)
sel <- -0.3 + 1.2 * x2 + 0.5 * x1 + u > 0
y <- round(1 + 0.5 * x1 + e, 4)[sel]
X <- cbind(1, x1[sel]); Zs <- cbind(1, x1[sel], x2[sel])
out("inc.y", y); out("inc.x1", x1[sel]); out("inc.x2", x2[sel])
# The first 800 of these rows for the derivative check of the criterion
# (tests/engine/criterion_derivatives_test.cpp).
write.csv(data.frame(y = y, x1 = x1[sel], x2 = x2[sel])[1:800, ], "incidental_simulated.csv")
inc_ll <- function(par) {
  K1 <- ncol(X); K2 <- ncol(Zs); n <- length(par)
  s <- par[n - 1]; r <- par[n]
  e <- y - drop(X %*% par[1:K1]); z <- drop(Zs %*% par[K1 + 1:K2])
  dd <- (z + r / s * e) / sqrt(1 - r^2)
  -log(s) - 0.5 * log(2 * pi) - e^2 / (2 * s^2) + pnorm(dd, log.p = TRUE) - pnorm(z, log.p = TRUE)
}
fi <- function(p) -sum(inc_ll(p))
o <- optim(c(1, 0.4, 0, 0.5, 1, 1, 0.3), fi, method = "BFGS",
           control = list(maxit = 5000, reltol = 1e-15))
p <- o$par
for (it in 1:8) p <- p - solve(hessian(fi, p), grad(fi, p))
S <- jacobian(inc_ll, p)
out("inc.b", p)
out("inc.logl", sum(inc_ll(p)))
out("inc.varb", solve(crossprod(S)))
