# Reference values of PROBIT;Marginal effects: the partial effects of the regressors on
# Prob(y = 1) and their delta-method standard errors.
# Run: Rscript make_probit_effects_oracle.R > probit_effects_reference.txt
# Data: AER SwissLabor (participation and foreign as 0/1) and the partial-observability data
# of make_probit_links_oracle.R (read back from probit_links_reference.txt).
# Every model is fitted here by maximising its log likelihood (optim, then Newton steps); the
# covariance is the inverse of the observed Hessian, numDeriv's Jacobian of the analytic
# gradient (for partial observability, of the outer products of the scores, as the model's own
# estimator forms it).
# Effects are not taken from formulas: a continuous regressor's effect is numDeriv's
# derivative of the probability with respect to the variable (through every list it is in),
# a 0/1 regressor's the difference of the probabilities at 1 and 0; the standard errors come
# from numDeriv's Jacobian of the effects with respect to the parameters.
suppressMessages({ library(AER); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
y <- as.numeric(d$participation == "yes")
D <- data.frame(one = 1, income = d$income, age = d$age, educ = d$education,
                youngk = d$youngkids, oldk = d$oldkids, foreign = as.numeric(d$foreign == "yes"))
X <- as.matrix(D)
cdf <- list(probit = pnorm, comp = function(a) -expm1(-exp(a)), gomp = function(a) exp(-exp(-a)))
pdf <- list(probit = dnorm, comp = function(a) exp(a - exp(a)), gomp = function(a) exp(-a - exp(-a)))

# gr: the analytic gradient (NULL: numDeriv's).
fit_ml <- function(ll, th, gr = NULL) {
  if (is.null(gr)) gr <- function(t) grad(ll, t)
  o <- optim(th, function(t) -ll(t), function(t) -gr(t), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 10000))
  th <- o$par
  for (pass in 1:8) {
    H <- jacobian(gr, th)
    th <- th - solve((H + t(H)) / 2, gr(th))
  }
  H <- jacobian(gr, th)
  list(b = th, H = (H + t(H)) / 2, grad = gr(th))
}
# The derivative of the log likelihood with respect to each observation's index a.
dl <- function(P, f) y * f / P - (1 - y) * f / (1 - P)
# eff(th): the effects at the point v (a named vector of the distinct variables) or averaged
# over the rows of a matrix; prob(th, v) the probability at one row.
effects_at <- function(prob, th, v, dummies) {
  sapply(names(v), function(k) {
    if (k %in% dummies) {
      v1 <- v; v1[k] <- 1; v0 <- v; v0[k] <- 0
      prob(th, v1) - prob(th, v0)
    } else {
      grad(function(h) { w <- v; w[k] <- w[k] + h; prob(th, w) }, 0)
    }
  })
}
report <- function(key, eff, th, V) {
  e <- eff(th)
  J <- jacobian(eff, th)
  out(paste0(key, ".effects"), e)
  out(paste0(key, ".se"), sqrt(diag(J %*% V %*% t(J))))
}

# The plain models: probit (average partial effects, and effects at the means of the groups of
# youngk), complementary log-log and Gompertz at the means; foreign is the 0/1 regressor.
vars <- colnames(X)[-1]
for (link in c("probit", "comp", "gomp")) {
  F <- cdf[[link]]
  ll <- function(b) { P <- F(drop(X %*% b)); sum(y * log(P) + (1 - y) * log(1 - P)) }
  gr <- function(b) { a <- drop(X %*% b); colSums(dl(F(a), pdf[[link]](a)) * X) }
  start <- coef(glm(y ~ X - 1, family = binomial("probit")))
  f <- fit_ml(ll, start, gr)
  V <- solve(-f$H)
  prob <- function(th, v) F(sum(th * c(1, v[vars])))
  if (link == "probit") {
    out("plain.b", f$b)
    ape <- function(th) {
      rowMeans(sapply(seq_len(nrow(X)), function(i)
        effects_at(prob, th, X[i, -1], "foreign")))
    }
    report("plain.ape", ape, f$b, V)
    for (g in 0:2) {
      rows <- d$youngkids == g
      m <- colMeans(X[rows, -1, drop = FALSE])
      report(paste0("plain.group", g), function(th) effects_at(prob, th, m, "foreign"), f$b, V)
    }
    m <- colMeans(X[, -1])
    report("plain.means", function(th) effects_at(prob, th, m, "foreign"), f$b, V)
  } else {
    out(paste0(link, ".b"), f$b)
    m <- colMeans(X[, -1])
    report(paste0(link, ".means"), function(th) effects_at(prob, th, m, "foreign"), f$b, V)
  }
}

# The heteroscedastic probit with age in both lists: Prob = Phi(x'b / exp(g age)), effects at
# the means (no 0/1 flags), age's effect through both lists.
ll <- function(t) {
  P <- pnorm(drop(X %*% t[1:7]) / exp(t[8] * D$age))
  sum(y * log(P) + (1 - y) * log(1 - P))
}
gr <- function(t) {
  s <- exp(t[8] * D$age); a <- drop(X %*% t[1:7]) / s
  d <- dl(pnorm(a), dnorm(a))
  c(colSums(d * X / s), sum(-d * a * D$age))
}
f <- fit_ml(ll, c(coef(glm(y ~ X - 1, family = binomial("probit"))), 0), gr)
out("het.b", f$b)
prob <- function(th, v) pnorm(sum(th[1:7] * c(1, v[vars])) / exp(th[8] * v["age"]))
m <- colMeans(X[, -1])
report("het.means", function(th) effects_at(prob, th, m, character()), f$b, solve(-f$H))

# Partial observability: Prob = Phi2(z1, z2, rho) with z1 = b1'(1, x1), z2 = b2'(1, x2), and
# the independent form Phi(z1) Phi(z2). The bivariate normal as in make_probit_links_oracle.R.
ref <- readLines("probit_links_reference.txt")
field <- function(key) {
  line <- ref[startsWith(ref, paste0(key, " "))]
  as.numeric(strsplit(trimws(sub(paste0("^", key, " "), "", line)), " +")[[1]])
}
yp <- field("data.po.y"); x1 <- field("data.po.x1"); x2 <- field("data.po.x2")
gl <- local({
  n <- 40; i <- seq_len(n - 1); bb <- i / sqrt(4 * i^2 - 1)
  J <- matrix(0, n, n); J[cbind(i, i + 1)] <- bb; J[cbind(i + 1, i)] <- bb
  e <- eigen(J, symmetric = TRUE)
  list(x = e$values, w = 2 * e$vectors[1, ]^2)
})
bvn <- function(a1, a2, rho) {
  s <- 0
  for (i in seq_along(gl$x)) {
    r <- rho * (gl$x[i] + 1) / 2
    s <- s + gl$w[i] * exp(-(a1^2 - 2 * r * a1 * a2 + a2^2) / (2 * (1 - r^2))) / sqrt(1 - r^2)
  }
  pnorm(a1) * pnorm(a2) + rho / 2 * s / (2 * pi)
}
for (correlated in c(TRUE, FALSE)) {
  P <- function(t, a1, a2) if (correlated) bvn(a1, a2, t[5]) else pnorm(a1) * pnorm(a2)
  ll_i <- function(t) {
    p <- P(t, t[1] + t[2] * x1, t[3] + t[4] * x2)
    yp * log(p) + (1 - yp) * log(1 - p)
  }
  ll <- function(t) sum(ll_i(t))
  key <- if (correlated) "po" else "poind"
  f <- fit_ml(ll, field(paste0(key, ".b")))
  S <- jacobian(ll_i, f$b)
  V <- solve(t(S) %*% S)
  out(paste0(key, ".b"), f$b)
  prob <- function(th, v) P(th, th[1] + th[2] * v["x1"], th[3] + th[4] * v["x2"])
  m <- c(x1 = mean(x1), x2 = mean(x2))
  report(paste0(key, ".means"), function(th) effects_at(prob, th, m, character()), f$b, V)
}
