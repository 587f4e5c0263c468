# Reference values of the panel instrumental-variable estimators with a constant (2SLS;Panel
# with ONE in both lists) on plm's Cigar (46 states x 30 years, balanced): per-capita cigarette
# sales on the real price and real income, the price instrumented by the real minimum price in
# neighbouring states and the adult population:
#   lc ~ one + lp + ly | one + ly + lpn + lpop16
# (lc = log(sales), lp = log(price/cpi), ly = log(ndi/cpi), lpn = log(pimin/cpi),
#  lpop16 = log(pop16)).
#   pooled: plm(model = "pooling") with its intercept: its residual variance e'e/(n - K), which
#     enters the random-effects variance of u.
#   between: plm(model = "between") with its intercept, coefficients and vcov.
#   within, fd: plm(model = "within"/"fd"), the constant dropped (fd without plm's intercept,
#     which would be a trend in the levels).
#   random: the generalized 2SLS on quasi-demeaned rows, the constant column transformed to
#     1 - theta(i) like the others, with s2e the within IV residual variance (plm within,
#     e'e/(n - N - K1), K1 the regressors other than the constant), s2u = s2(pooled IV) - s2e,
#     theta(i) = 1 - sqrt(s2e/(s2e + T(i) s2u)); fitted by AER::ivreg on the transformed rows
#     (no intercept of its own), V = its vcov (s2 = e'e/(n - K)).
#   g2sls: plm(model = "random", inst.method = "bvk") (Balestra-Varadharajan-Krishnakumar's
#     G2SLS with Swamy-Arora variance components): the same estimator with plm's own variance
#     components, close to "random" but not equal to it.
#   random.noconstant: the same random-effects fit without the constant (through the origin).
#   refgls: the unrestricted-covariance fit with the constant, by a direct computation (no
#     package fits it): Omega = sum of e(i) e(i)'/N over the pooled IV residuals, each state's
#     rows premultiplied by Omega^(-1/2) (symmetric root), 2SLS, V = M^-1.
# Writes cigar.csv (the data) and panel_iv_constant_reference.txt ("key v1 v2 ..." lines,
# matrices by rows). Run: Rscript make_panel_iv_constant_oracle.R (from this folder).
suppressMessages({ library(plm); library(AER) })
data("Cigar", package = "plm")
cig <- data.frame(state = Cigar$state, year = Cigar$year, lc = log(Cigar$sales),
                  lp = log(Cigar$price / Cigar$cpi), ly = log(Cigar$ndi / Cigar$cpi),
                  lpn = log(Cigar$pimin / Cigar$cpi), lpop16 = log(Cigar$pop16))
write.csv(cig, "cigar.csv", row.names = TRUE)

out <- c(sprintf("# R %s.%s plm %s AER %s; data plm::Cigar; script make_panel_iv_constant_oracle.R",
                 R.version$major, R.version$minor, packageVersion("plm"), packageVersion("AER")))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
full <- function(V) as.vector(t(V))

pd <- pdata.frame(cig, index = c("state", "year"))
f <- lc ~ lp + ly | ly + lpn + lpop16
n <- nrow(cig); N <- length(unique(cig$state))

pool <- plm(f, data = pd, model = "pooling")
s2pool <- sum(residuals(pool)^2) / (n - 3)
put("pooled.s2", s2pool)

bt <- plm(f, data = pd, model = "between")
put("between.b", coef(bt))
put("between.v", full(vcov(bt)))

w <- plm(f, data = pd, model = "within")
s2e <- sum(residuals(w)^2) / (n - N - 2)
put("within.b", coef(w))
put("within.v", full(vcov(w)))
put("within.effects", as.vector(fixef(w)))
fd <- plm(lc ~ lp + ly - 1 | ly + lpn + lpop16 - 1, data = pd, model = "fd")
put("fd.b", coef(fd))
put("fd.v", full(vcov(fd)))

# Random effects: quasi-demeaning by the pooled and within variances, then ivreg.
s2u <- s2pool - s2e
stopifnot(s2u > 0)
Ti <- ave(rep(1, n), cig$state, FUN = sum)
th <- 1 - sqrt(s2e / (s2e + Ti * s2u))
qd <- function(v) v - th * ave(v, cig$state)
q <- data.frame(c = qd(rep(1, n)), lc = qd(cig$lc), lp = qd(cig$lp), ly = qd(cig$ly),
                lpn = qd(cig$lpn), lpop16 = qd(cig$lpop16))
re <- ivreg(lc ~ c + lp + ly - 1 | c + ly + lpn + lpop16 - 1, data = q)
put("random.b", coef(re))
put("random.v", full(vcov(re)))
put("random.s2", c(s2e, s2u, sum(residuals(re)^2) / (n - 3)))

# Without the constant: the fit through the origin (pooled and within without intercepts).
pool0 <- ivreg(lc ~ lp + ly - 1 | ly + lpn + lpop16 - 1, data = cig)
s2u0 <- sum(residuals(pool0)^2) / (n - 2) - s2e
th0 <- 1 - sqrt(s2e / (s2e + Ti * s2u0))
qd0 <- function(v) v - th0 * ave(v, cig$state)
q0 <- data.frame(lc = qd0(cig$lc), lp = qd0(cig$lp), ly = qd0(cig$ly), lpn = qd0(cig$lpn),
                 lpop16 = qd0(cig$lpop16))
re0 <- ivreg(lc ~ lp + ly - 1 | ly + lpn + lpop16 - 1, data = q0)
put("random.noconstant.b", coef(re0))

# The unrestricted covariance (REFGLS) with the constant: Omega from the pooled IV residuals
# (each state's 30 years), every state's rows premultiplied by Omega^(-1/2), 2SLS, V = M^-1.
iv <- function(X, Z, y) {
  W <- solve(crossprod(Z))
  XZ <- crossprod(X, Z)
  M <- XZ %*% W %*% t(XZ)
  list(b = as.vector(solve(M, XZ %*% W %*% crossprod(Z, y))), Minv = solve(M))
}
T <- 30
stopifnot(all(Ti == T), all(diff(cig$state) >= 0))
E <- matrix(residuals(pool), nrow = T)
Om <- E %*% t(E) / N
ev <- eigen(Om, symmetric = TRUE)
R <- ev$vectors %*% diag(1 / sqrt(ev$values)) %*% t(ev$vectors)
tr <- function(M) do.call(rbind, lapply(split(seq_len(n), cig$state),
                                        function(r) R %*% as.matrix(M)[r, , drop = FALSE]))
X <- cbind(1, cig$lp, cig$ly); Zi <- cbind(1, cig$ly, cig$lpn, cig$lpop16)
u <- iv(tr(X), tr(Zi), as.vector(tr(cig$lc)))
put("refgls.b", u$b)
put("refgls.v", full(u$Minv))

g2 <- plm(f, data = pd, model = "random", inst.method = "bvk")
put("g2sls.b", coef(g2))
writeLines(out, "panel_iv_constant_reference.txt")
