# Reference values for the heteroscedastic extreme value (HLOG) and generalized nested logit
# (GVOSKAR) tests on travelmode.csv (alternatives air, train, bus, car; utilities gcost, wait and
# the constants of air, train and bus).
#
# HEV: P(i) = integral over u > 0 of exp(-u) prod_{j != i} exp(-exp(-s_j (V_i - V_j -
# ln(u)/s_i))), on the 20-point Gauss-Laguerre rule of statmod::gauss.quad (exponents held
# within +-100 as the engine holds them), checked once against integrate(); the scale of car
# is held at 1. GNL: nests fly(air,train) and ground(train,bus,car), the reference allocation
# of each alternative its first nest, P_j = sum_m (a_jm e^V_j)^t_m / S_m * S_m^(1/t_m) /
# sum_n S_n^(1/t_n). Both are maximised with optim (BFGS, reltol 1e-14) on numDeriv's
# gradient and polished by Newton steps; the standard errors are those of the outer products
# of the individuals' scores at the estimates (BHHH), as the engine forms them for these
# forms. Run from this folder: Rscript make_hev_gnl_oracle.R (writes hev_gnl_reference.txt).
suppressMessages({
  library(statmod)
  library(numDeriv)
})
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
X <- lapply(1:4, function(a) {
  r <- idx(a)
  cbind(tm$gcost[r], tm$wait[r], as.numeric(a == 1), as.numeric(a == 2), as.numeric(a == 3))
})
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
income <- tm$income[idx(1)]
chosen <- apply(Y, 1, which.max)
mnl <- c(-0.01578374520719306, -0.097090522952980568, 5.7763588750150063, 3.9230012362731039,
         3.2107347114919236)
out <- file("hev_gnl_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "statmod",
                 packageDescription("statmod")$Version, "numDeriv",
                 packageDescription("numDeriv")$Version), out)
clamp <- function(x, b = 100) pmax(pmin(x, b), -b)
gl <- gauss.quad(20, kind = "laguerre")

# ---------------------------------------------------------------- HEV
hev_p <- function(V, s, i, rule = gl) {
  tot <- 0
  for (q in seq_along(rule$nodes)) {
    L <- log(rule$nodes[q]) / s[i]
    N <- clamp(s * (V[i] - V - L))
    A <- clamp(sum(-exp(-N[-i])))
    tot <- tot + rule$weights[q] * exp(A)
  }
  tot
}
# The same over every individual at once: V is n x 4, the probability of the chosen one.
hev_chosen <- function(V, s) {
  Vi <- V[cbind(1:n, chosen)]
  si <- s[chosen]
  tot <- numeric(n)
  for (q in seq_along(gl$nodes)) {
    L <- log(gl$nodes[q]) / si
    A <- numeric(n)
    for (j in 1:4) {
      N <- clamp(s[j] * (Vi - V[, j] - L))
      A <- A + ifelse(chosen == j, 0, -exp(-N))
    }
    tot <- tot + gl$weights[q] * exp(clamp(A))
  }
  tot
}
hev_rows <- function(theta) {
  b <- theta[1:5]
  s <- c(theta[6:8], 1)
  U <- sapply(1:4, function(a) X[[a]] %*% b)
  log(hev_chosen(U, s))
}
# The probabilities at fixed values, and one of them by integrate().
hv <- c(-0.02, -0.09, 5.5, 4.0, 3.3, 0.8, 1.3, 0.9)
put("hev.fixed.theta", hv)
put("hev.fixed.logl", sum(hev_rows(hv)))
V1 <- c(0.4, -0.3, 0.1, 0)
s1 <- c(0.8, 1.3, 0.9, 1)
put("hev.kernel.V", V1)
put("hev.kernel.s", s1)
put("hev.kernel.p", sapply(1:4, function(i) hev_p(V1, s1, i)))
exact <- integrate(function(w) sapply(w, function(u) {
  prod(exp(-exp(-s1[-1] * (V1[1] - V1[-1] - log(u) / s1[1])))) * exp(-u)
}), 0, Inf, rel.tol = 1e-12)$value
put("hev.kernel.integrate1", exact)
# The 20-point rule with all scales 1 against the logit probabilities.
put("hev.kernel.logit", exp(V1) / sum(exp(V1)))
put("hev.kernel.unit", sapply(1:4, function(i) hev_p(V1, rep(1, 4), i)))
fit <- function(rows, start) {
  f <- function(p) -sum(rows(p))
  o <- optim(start, f, gr = function(p) grad(f, p), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 5000))
  p <- o$par
  for (i in 1:4) p <- p - solve(hessian(f, p), grad(f, p))
  S <- jacobian(rows, p)
  list(b = p, logl = -f(p), se = sqrt(diag(solve(crossprod(S)))))
}
r <- fit(hev_rows, c(mnl, 1, 1, 1))
put("hev.b", c(r$b, 1)); put("hev.se", c(r$se, 0)); put("hev.logl", r$logl)
put("hev.sd", 1.2825498 / c(r$b[6:8], 1))
put("hev.sdse", c(1.2825498 / r$b[6:8]^2 * r$se[6:8], 0))

# ---------------------------------------------------------------- GNL
# Memberships: air fly; train fly (reference), ground; bus ground; car ground.
gnl_rows <- function(theta, z = NULL) {
  b <- theta[1:5]
  t <- theta[6:7]
  a <- theta[8]                       # train's constant in ground
  g <- if (is.null(z)) 0 else theta[9]  # and its slope on z
  U <- sapply(1:4, function(j) X[[j]] %*% b)
  E <- exp(U - apply(U, 1, max))
  zz <- if (is.null(z)) rep(0, n) else z
  at <- 1 / (1 + exp(a + g * zz))     # train's allocation to fly
  R1 <- cbind(E[, 1], at * E[, 2])^t[1]                     # fly: air, train
  R2 <- cbind((1 - at) * E[, 2], E[, 3], E[, 4])^t[2]       # ground: train, bus, car
  S1 <- rowSums(R1); S2 <- rowSums(R2)
  G1 <- S1^(1 / t[1]); G2 <- S2^(1 / t[2])
  P <- cbind(R1[, 1] / S1 * G1, R1[, 2] / S1 * G1 + R2[, 1] / S2 * G2,
             R2[, 2] / S2 * G2, R2[, 3] / S2 * G2) / (G1 + G2)
  log(P[cbind(1:n, chosen)])
}
put("gnl.fixed.theta", c(mnl, 0.7, 0.6, 0.3))
put("gnl.fixed.logl", sum(gnl_rows(c(mnl, 0.7, 0.6, 0.3))))
r <- fit(function(p) gnl_rows(p), c(mnl, 1, 1, 0))
put("gnl.b", r$b); put("gnl.se", r$se); put("gnl.logl", r$logl)
ap <- 1 / (1 + exp(r$b[8]))
put("gnl.alloc", c(ap, 1 - ap))
# The allocation's standard error by the delta method: d alpha / d a = -alpha (1 - alpha).
Sg <- jacobian(function(p) gnl_rows(p), r$b)
Vg <- solve(crossprod(Sg))
put("gnl.alloc_se", abs(ap * (1 - ap)) * sqrt(Vg[8, 8]))
# With income as the allocation characteristic: the allocations at its mean and the Wald
# statistic of the constant and the slope.
r <- fit(function(p) gnl_rows(p, income), c(mnl, 1, 1, 0, 0))
put("gnlz.b", r$b); put("gnlz.se", r$se); put("gnlz.logl", r$logl)
Sz <- jacobian(function(p) gnl_rows(p, income), r$b)
Vz <- solve(crossprod(Sz))
zb <- mean(income)
az <- 1 / (1 + exp(r$b[8] + r$b[9] * zb))
d <- c(-az * (1 - az), -az * (1 - az) * zb)
put("gnlz.alloc", c(az, 1 - az))
put("gnlz.alloc_se", sqrt(drop(t(d) %*% Vz[8:9, 8:9] %*% d)))
q <- r$b[8:9]
put("gnlz.wald", drop(t(q) %*% solve(Vz[8:9, 8:9], q)))
close(out)
