# Reference values of ORDERED joined to a held probit: the ordered probit with sample
# selection, the zero-inflated ordered probit and the selection model with individual dummies.
# Run: Rscript make_ordered_selection_oracle.R > ordered_selection_reference.txt
#
# Each model is fitted here by maximising its own log likelihood (pbivnorm for Phi2): optim's
# BFGS from the independent fits, then Newton steps on numDeriv's gradient and Hessian until
# the gradient is below 1e-9. The covariance the tests compare with is the inverse of the outer
# products of the observations' scores (numDeriv's Jacobian of the log likelihoods), as ORDERED
# forms it for these models.
#
# Selection: P(y = j, d = 1) = Phi2(mu(j) - x'b, z'g; r) - Phi2(mu(j-1) - x'b, z'g; r), with
# mu(-1) = -Inf, mu(0) = 0, the highest outcome's upper term Phi(z'g); an unselected row adds
# ln Phi(-z'g). The reported Corr(u,e) is -r. Zero inflation: the same terms with r = -rho
# (rho reported as it is) over every row, and outcome 0 adds Phi(-z'g).
#
# Data. PSID1976 (AER): participation on one, age, education, youngkids, oldkids and family
# income in $10,000 (fincome/1e4); the participants' wage terciles 0-2 on one, education,
# experience. Affairs (AER): affairs 0, 1, 2, 3, 7, 12 coded 0-5; the probit of affairs > 0
# on one, age, gender (male 1), children (yes 1), education; the ordered equation on one,
# yearsmarried, religiousness, rating; ;HO1=occupation puts occupation in the thresholds.
# The fixed-effects fixture: 30 individuals x 10 periods generated below (seed 8801).
suppressMessages({ library(AER); library(MASS); library(pbivnorm); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat(sprintf("# made by tests/oracle/choice/make_ordered_selection_oracle.R with %s (AER %s, MASS %s, pbivnorm %s, numDeriv %s)\n",
            R.version.string, packageVersion("AER"), packageVersion("MASS"),
            packageVersion("pbivnorm"), packageVersion("numDeriv")))

Phi2 <- function(a, z, r) pbivnorm(a, z, rep(r, length(a)))
# Maximises ll (a sum) from p0: BFGS, then Newton steps.
fitll <- function(lli, p0, rho_last = FALSE) {
  f <- function(p) -sum(lli(p))
  fo <- function(p) if (rho_last && abs(p[length(p)]) >= 0.999) 1e10 else f(p)
  o <- optim(p0, fo, method = "BFGS", control = list(maxit = 5000, reltol = 1e-15))
  p <- o$par
  for (it in 1:50) {
    g <- grad(f, p)
    if (max(abs(g)) < 1e-9) break
    H <- hessian(f, p)
    p <- p - solve(H, g)
  }
  p
}
bhhh <- function(lli, p) solve(crossprod(jacobian(lli, p)))

# ---------------------------------------------------------------- PSID1976, selection
data(PSID1976)
d <- PSID1976
lfp <- as.numeric(d$participation == "yes")
inc <- d$fincome / 1e4
W <- cbind(1, d$age, d$education, d$youngkids, d$oldkids, inc)
wq <- quantile(d$wage[lfp == 1], c(1 / 3, 2 / 3))
wcat <- ifelse(lfp == 1, as.numeric(cut(d$wage, c(-Inf, wq, Inf))) - 1, 0)
X <- cbind(1, d$education, d$experience)
out("psid.lfp", lfp)
out("psid.age", d$age)
out("psid.educ", d$education)
out("psid.kids5", d$youngkids)
out("psid.kids618", d$oldkids)
out("psid.finc", inc)
out("psid.exper", d$experience)
out("psid.wcat", wcat)
K <- 3; J <- 3; Ks <- 6
sel_lli <- function(p, rfix = NULL) {
  b <- p[1:K]; mu <- c(0, p[K + 1]); g <- p[(K + J - 1):(K + J - 2 + Ks)]
  r <- if (is.null(rfix)) -p[K + J - 2 + Ks + 1] else rfix
  xb <- drop(X %*% b); z <- drop(W %*% g)
  ll <- numeric(length(z))
  s <- lfp == 1
  ll[!s] <- pnorm(-z[!s], log.p = TRUE)
  y <- wcat[s]; a <- xb[s]; zz <- z[s]
  up <- ifelse(y == J - 1, pnorm(zz), Phi2(pmin(mu[pmin(y, J - 2) + 1] - a, 40), zz, r))
  lo <- ifelse(y == 0, 0, Phi2(mu[pmax(y, 1)] - a, zz, r))
  ll[s] <- log(pmax(up - lo, 1e-300))
  ll
}
pr <- glm(lfp ~ W - 1, family = binomial(link = "probit"))
op <- polr(factor(wcat[lfp == 1]) ~ X[lfp == 1, -1], method = "probit")
st <- c(-op$zeta[1], op$coefficients, op$zeta[2] - op$zeta[1], coef(pr), 0)
p <- fitll(sel_lli, st, TRUE)
out("sel.b", p)
out("sel.logl", sum(sel_lli(p)))
V <- bhhh(sel_lli, p)
out("sel.varb", V)
# rho fixed at 0: the probit plus polr on the selected rows.
out("sel0.logl", as.numeric(logLik(pr)) + as.numeric(logLik(op)))
p0 <- fitll(function(q) sel_lli(c(q, 0)), st[-length(st)])
out("sel0.b", c(p0, 0))
# The effects on P(y = j, d = 1) at the means of the selected rows: ordered variables
# (one, educ, exper) through x'b, selection variables (one, age, educ, kids5, kids618, finc)
# through z'g, and educ's full effect through both.
xbar <- colMeans(X[lfp == 1, ]); wbar <- colMeans(W[lfp == 1, ])
pj <- function(p, x, w, j) {
  b <- p[1:K]; mu <- c(-Inf, 0, p[K + 1], Inf); g <- p[(K + J - 1):(K + J - 2 + Ks)]
  r <- -p[length(p)]
  xb <- sum(x * b); z <- sum(w * g)
  up <- if (j == J - 1) pnorm(z) else Phi2(mu[j + 2] - xb, z, r)
  lo <- if (j == 0) 0 else Phi2(mu[j + 1] - xb, z, r)
  up - lo
}
eff <- function(p, j) {
  dx <- grad(function(x) pj(p, x, wbar, j), xbar)
  dw <- grad(function(w) pj(p, xbar, w, j), wbar)
  dx[1] <- 0; dw[1] <- 0
  c(dx, dw, dx[2] + dw[3])
}
for (j in 0:(J - 1)) {
  e <- eff(p, j)
  G <- jacobian(function(q) eff(q, j), p)
  out(sprintf("sel.me%d", j), e)
  out(sprintf("sel.mese%d", j), sqrt(pmax(diag(G %*% V %*% t(G)), 0)))
}
# At rho = 0 the joint probability is a product: the effects of outcome 1.
pz <- p; pz[length(pz)] <- 0
out("sel.me1.rho0", eff(pz, 1))
out("sel.me1.rho0.product",
    c(0, -p[2] * (dnorm(p[4] - sum(xbar * p[1:3])) - dnorm(-sum(xbar * p[1:3]))) *
           pnorm(sum(wbar * p[5:10])), 0))
# Listed probabilities of the first three participants (rows) and their sum Phi(z'g).
rows <- which(lfp == 1)[1:3]
for (i in seq_along(rows)) {
  k <- rows[i]
  out(sprintf("sel.list%d", i), c(k, sapply(0:2, function(j) pj(p, X[k, ], W[k, ], j)),
                                  pnorm(sum(W[k, ] * p[5:10]))))
}
# PARTIALS: the average over all rows of the derivative of P(y = 1, d = 1) in educ (in both
# indices), with its delta-method standard error.
ape <- function(q) {
  mean(sapply(seq_len(nrow(X)), function(i)
    grad(function(s) { x <- X[i, ]; w <- W[i, ]; x[2] <- x[2] + s; w[3] <- w[3] + s
                       pj(q, x, w, 1) }, 0)))
}
a <- ape(p)
Ga <- grad(ape, p)
out("sel.partials", c(a, sqrt(sum(Ga * (V %*% Ga)))))

# ---------------------------------------------------------------- Affairs, zero inflation
data(Affairs)
A <- Affairs
ya <- match(A$affairs, c(0, 1, 2, 3, 7, 12)) - 1
da <- as.numeric(A$affairs > 0)
male <- as.numeric(A$gender == "male"); kids <- as.numeric(A$children == "yes")
Wa <- cbind(1, A$age, A$yearsmarried, A$religiousness, male)
Xa <- cbind(1, A$rating, A$education, kids)
occ <- A$occupation
out("aff.y", ya)
out("aff.d", da)
out("aff.age", A$age)
out("aff.male", male)
out("aff.kids", kids)
out("aff.educ", A$education)
out("aff.ym", A$yearsmarried)
out("aff.relig", A$religiousness)
out("aff.rating", A$rating)
out("aff.occ", occ)
Ka <- 4; Ja <- 6; Ksa <- 5
# hopit: 0 none, 1 mu(j) = exp(t(j) + d occ).
zi_lli <- function(p, hopit = 0, rho_free = TRUE) {
  b <- p[1:Ka]; t <- p[(Ka + 1):(Ka + Ja - 2)]
  g <- p[(Ka + Ja - 1):(Ka + Ja - 2 + Ksa)]
  dd <- if (hopit == 1) p[Ka + Ja - 2 + Ksa + 1] else 0
  rho <- if (rho_free) p[length(p)] else 0
  r <- -rho
  xb <- drop(Xa %*% b); z <- drop(Wa %*% g)
  n <- length(xb)
  mu <- if (hopit == 1) exp(outer(occ * dd, t, "+")) else matrix(t, n, Ja - 2, byrow = TRUE)
  cut <- cbind(-Inf, 0, mu, Inf)
  ub <- cut[cbind(1:n, ya + 2)]; lb <- cut[cbind(1:n, ya + 1)]
  up <- ifelse(ya == Ja - 1, pnorm(z), Phi2(pmin(ub - xb, 40), z, r))
  lo <- ifelse(ya == 0, 0, Phi2(pmax(lb - xb, -40), z, r))
  P <- up - lo + ifelse(ya == 0, pnorm(-z), 0)
  log(pmax(P, 1e-300))
}
opa <- polr(factor(ya) ~ Xa[, -1], method = "probit")
pra <- glm(da ~ Wa - 1, family = binomial(link = "probit"))
sta <- c(-opa$zeta[1], opa$coefficients, opa$zeta[-1] - opa$zeta[1], coef(pra))
# Without ;Correlated (rho 0), then with it.
q0 <- fitll(function(q) zi_lli(c(q, 0), 0, FALSE), sta)
out("zi.b", c(q0, 0))
out("zi.logl", sum(zi_lli(c(q0, 0), 0, FALSE)))
q1 <- fitll(function(q) zi_lli(q, 0, TRUE), c(q0, 0), TRUE)
out("zic.b", q1)
out("zic.logl", sum(zi_lli(q1, 0, TRUE)))
# The y = 0 term at the correlated estimates for the first row with y = 0.
k0 <- which(ya == 0)[1]
out("zic.row0", c(k0, zi_lli(q1, 0, TRUE)[k0],
                  log(1 - pnorm(sum(Wa[k0, ] * q1[9:13])) +
                      Phi2(-sum(Xa[k0, ] * q1[1:4]), sum(Wa[k0, ] * q1[9:13]), -q1[14]))))
# ;HO1=occupation (rho 0): t(j) = ln mu(j) of the fit above to start.
sth <- c(q0[1:Ka], log(q0[(Ka + 1):(Ka + Ja - 2)]), q0[(Ka + Ja - 1):(Ka + Ja - 2 + Ksa)], 0)
qh <- fitll(function(q) zi_lli(c(q, 0), 1, FALSE), sth)
out("zih.b", c(qh, 0))
out("zih.logl", sum(zi_lli(c(qh, 0), 1, FALSE)))
# PARTIALS after ZIOP (rho free): the average over all rows of the derivative in
# rating of the ordered regime's probability of outcome 1, Phi2(mu1 - xb, z; -rho) -
# Phi2(-xb, z; -rho).
Vz <- bhhh(function(q) zi_lli(q, 0, TRUE), q1)
zape <- function(q) {
  xb <- drop(Xa %*% q[1:4]); z <- drop(Wa %*% q[9:13]); r <- -q[14]
  h <- 1e-5
  f <- function(s) Phi2(q[5] - xb - q[2] * s, z, r) - Phi2(-xb - q[2] * s, z, r)
  mean((f(h) - f(-h)) / (2 * h))
}
za <- zape(q1)
Gz <- grad(zape, q1)
out("zic.partials", c(za, sqrt(sum(Gz * (Vz %*% Gz)))))

# ---------------------------------------------------------------- fixed effects
# 30 individuals x 10 periods. The seed is the first from 8801 up whose data let every
# individual be both selected and not, and show two outcomes when selected.
M <- 30; Tn <- 10
for (seed in 8801:9800) {
  set.seed(seed)
  id <- rep(1:M, each = Tn)
  as_ <- rep(rnorm(M, 0, 0.5), each = Tn); ay <- rep(rnorm(M, 0, 0.5), each = Tn)
  x <- rnorm(M * Tn); z <- rnorm(M * Tn)
  ds <- as.numeric(0.3 + 0.8 * z + as_ + rnorm(M * Tn) > 0)
  ys <- 0.5 + 0.9 * x + ay + rnorm(M * Tn)
  yf <- ifelse(ds == 1, ifelse(ys < 0, 0, ifelse(ys < 1.2, 1, 2)), 0)
  ok <- all(tapply(ds, id, function(v) length(unique(v)) == 2)) &&
        all(sapply(1:M, function(i) length(unique(yf[id == i & ds == 1])) >= 2)) &&
        all(table(yf[ds == 1]) > 10)
  if (ok) break
}
out("fe.seed", seed)
out("fe.id", id)
out("fe.x", x)
out("fe.z", z)
out("fe.d", ds)
out("fe.y", yf)
fid <- factor(id)
prf <- glm(ds ~ z + fid, family = binomial(link = "probit"))
opf <- polr(factor(yf[ds == 1]) ~ x[ds == 1] + fid[ds == 1], method = "probit")
out("fe0.logl", as.numeric(logLik(prf)) + as.numeric(logLik(opf)))
# The joint estimates at rho = 0 in ORDERED's order: beta (one, x), alpha_y(2..M), mu(1),
# gamma (one, z), alpha_s(2..M); polr's intercept is -zeta(1), its dummies its coefficients.
cp <- coef(prf)
co <- c(-opf$zeta[1], opf$coefficients[1], opf$coefficients[-1], opf$zeta[2] - opf$zeta[1])
q <- c(co, cp[1:2], cp[-(1:2)])
fe_lli <- function(q) {
  by <- q[1:2]; ay <- c(0, q[3:(M + 1)]); mu1 <- q[M + 2]
  g <- q[(M + 3):(M + 4)]; as_ <- c(0, q[(M + 5):(2 * M + 3)])
  xb <- by[1] + by[2] * x + ay[id]; zz <- g[1] + g[2] * z + as_[id]
  cut <- c(-Inf, 0, mu1, Inf)
  ll <- ifelse(ds == 1, pnorm(zz, log.p = TRUE), pnorm(-zz, log.p = TRUE))
  s <- ds == 1
  ll[s] <- ll[s] + log(pnorm(cut[yf[s] + 2] - xb[s]) - pnorm(cut[yf[s] + 1] - xb[s]))
  ll
}
# polr's BFGS stops short of the optimum: Newton steps on the joint likelihood finish it.
q <- fitll(fe_lli, q)
out("fe0.logl.joint", sum(fe_lli(q)))
V <- bhhh(fe_lli, q)
# The average constants b_const + sum(dummies)/M with their standard errors.
wo <- c(1, 0, rep(1 / M, M - 1), rep(0, 1 + 2 + M - 1))
ws <- c(rep(0, 2 + M - 1 + 1), 1, 0, rep(1 / M, M - 1))
out("fe0.ord.const", c(sum(wo * q), sqrt(drop(t(wo) %*% V %*% wo))))
out("fe0.sel.const", c(sum(ws * q), sqrt(drop(t(ws) %*% V %*% ws))))
out("fe0.ord.x", q[2])
out("fe0.mu", q[M + 2])
out("fe0.sel.z", q[M + 4])
