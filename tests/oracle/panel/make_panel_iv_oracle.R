# Reference values of the panel instrumental-variable estimators (2SLS;Panel and REFGLS) on
# plm's Crime (90 counties x 7 years, balanced) and EmplUK (unbalanced, in logs).
#   within, fd, between: plm(y ~ x - 1 | z - 1, model = ...) and its vcov; the within effects
#     from fixef(); ;Robust from vcovHC(method = "arellano", type = "HC0").
#   random: 2SLS without a constant on rows y - theta(i) ybar(i) (and so for x and z) with
#     s2e the within IV residual variance, s2u = s2(pooled IV) - s2e (when that is not
#     positive: max(0, e'e(pooled)/n - e'e(within)/n)), theta(i) = 1 - sqrt(s2e/(s2e + T(i) s2u)),
#     s2 = e'e/(n - K) and V = s2 M^-1 with M = X'Z (Z'Z)^-1 Z'X.
#   unrestricted (REFGLS): Omega = sum over groups of e(i) e(i)' / N from the pooled IV
#     residuals, each group's rows premultiplied by Omega^(-1/2) (symmetric root), 2SLS, V = M^-1.
#   lpctmin (time invariant) in both lists: within and fd equal the fits without it.
# Writes crime.csv, empluk_iv.csv (the data) and panel_iv_reference.txt ("key v1 v2 ..." lines,
# matrices by rows). Run: Rscript make_panel_iv_oracle.R (from this folder).
suppressMessages({ library(plm); library(sandwich) })
data("Crime", package = "plm")
data("EmplUK", package = "plm")
crime <- Crime[, c("county", "year", "lcrmrte", "lprbarr", "lpolpc", "lprbconv", "lavgsen",
                   "ldensity", "ltaxpc", "lmix", "lpctmin")]
write.csv(crime, "crime.csv", row.names = TRUE)
emp <- data.frame(firm = EmplUK$firm, year = EmplUK$year, lemp = log(EmplUK$emp),
                  lwage = log(EmplUK$wage), lcapital = log(EmplUK$capital),
                  loutput = log(EmplUK$output), trend2 = (EmplUK$year - 1975)^2)
write.csv(emp, "empluk_iv.csv", row.names = TRUE)

out <- c(sprintf("# R %s.%s plm %s sandwich %s", R.version$major, R.version$minor,
                 packageVersion("plm"), packageVersion("sandwich")))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
full <- function(V) as.vector(t(V))

iv <- function(X, Z, y) {
  W <- solve(crossprod(Z))
  XZ <- crossprod(X, Z)
  M <- XZ %*% W %*% t(XZ)
  b <- solve(M, XZ %*% W %*% crossprod(Z, y))
  list(b = as.vector(b), Minv = solve(M), e = as.vector(y - X %*% b))
}

one <- function(tag, d, id, y, xs, zs) {
  f <- as.formula(paste(y, "~", paste(xs, collapse = " + "), "- 1 |",
                        paste(zs, collapse = " + "), "- 1"))
  pd <- pdata.frame(d, index = c(id, "year"))
  w <- plm(f, data = pd, model = "within")
  put(paste0(tag, ".within.b"), coef(w))
  put(paste0(tag, ".within.v"), full(vcov(w)))
  put(paste0(tag, ".within.robust"), full(vcovHC(w, method = "arellano", type = "HC0")))
  put(paste0(tag, ".within.effects"), as.vector(fixef(w)))
  fd <- plm(f, data = pd, model = "fd")
  put(paste0(tag, ".fd.b"), coef(fd))
  put(paste0(tag, ".fd.v"), full(vcov(fd)))
  put(paste0(tag, ".fd.robust"), full(vcovHC(fd, method = "arellano", type = "HC0")))
  bt <- plm(f, data = pd, model = "between")
  put(paste0(tag, ".between.b"), coef(bt))
  put(paste0(tag, ".between.v"), full(vcov(bt)))

  # Random effects by the quasi-demeaning of the pooled and within IV variances.
  g <- d[[id]]
  X <- as.matrix(d[, xs]); Z <- as.matrix(d[, zs]); Y <- d[[y]]
  n <- nrow(d); K <- length(xs); N <- length(unique(g))
  p <- iv(X, Z, Y)
  s2iv <- sum(p$e^2) / (n - K)
  gm <- function(v) ave(v, g)
  dm <- function(M) apply(M, 2, function(c) c - gm(c))
  fe <- iv(dm(X), dm(Z), Y - gm(Y))
  s2fe <- sum(fe$e^2) / (n - N - K)
  s2u <- s2iv - s2fe
  if (s2u <= 0) s2u <- max(0, sum(p$e^2) / n - sum(fe$e^2) / n)
  Ti <- ave(rep(1, n), g, FUN = sum)
  th <- 1 - sqrt(s2fe / (s2fe + Ti * s2u))
  qd <- function(M) apply(M, 2, function(c) c - th * gm(c))
  re <- iv(qd(X), qd(Z), Y - th * gm(Y))
  s2re <- sum(re$e^2) / (n - K)
  put(paste0(tag, ".random.b"), re$b)
  put(paste0(tag, ".random.v"), full(s2re * re$Minv))
  put(paste0(tag, ".random.s2"), c(s2fe, s2u, s2re, s2iv))
  put(paste0(tag, ".within.s2"), s2fe)

  # The unrestricted covariance (balanced panels only).
  T <- max(Ti)
  if (all(Ti == T)) {
    E <- matrix(p$e, nrow = T)  # column i: group i's residuals (rows stored by group)
    Om <- E %*% t(E) / N
    ev <- eigen(Om, symmetric = TRUE)
    R <- ev$vectors %*% diag(1 / sqrt(ev$values)) %*% t(ev$vectors)
    tr <- function(M) {
      M <- as.matrix(M)
      do.call(rbind, lapply(split(seq_len(n), g), function(r) R %*% M[r, , drop = FALSE]))
    }
    u <- iv(tr(X), tr(Z), as.vector(tr(Y)))
    put(paste0(tag, ".refgls.b"), u$b)
    put(paste0(tag, ".refgls.v"), full(u$Minv))
    put(paste0(tag, ".refgls.sigma"), full(Om))
  }
}
one("crime", crime, "county", "lcrmrte", c("lprbarr", "lpolpc", "lprbconv", "lavgsen", "ldensity"),
    c("ltaxpc", "lmix", "lprbconv", "lavgsen", "ldensity"))
one("empluk", emp, "firm", "lemp", c("lwage", "lcapital"), c("lcapital", "loutput", "trend2"))

# lpctmin, constant within every county, in both lists.
pd <- pdata.frame(crime, index = c("county", "year"))
f2 <- lcrmrte ~ lprbarr + lpolpc + lprbconv + lavgsen + ldensity + lpctmin - 1 |
  ltaxpc + lmix + lprbconv + lavgsen + ldensity + lpctmin - 1
put("crime.invariant.within.b", coef(plm(f2, data = pd, model = "within")))
put("crime.invariant.fd.b", coef(plm(f2, data = pd, model = "fd")))
writeLines(out, "panel_iv_reference.txt")
