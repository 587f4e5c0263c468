# Reference values for the effects of attributes that no utility cell holds alone, on
# travelmode.csv.
# Sum of terms: the logit U(air) = aa + bg gcost + bw wait, U(train) = at + bg (gcost + wait),
# U(bus) = ab + bg gcost + bw wait, U(car) = bg gcost + bw wait, fitted here (optim, then Newton
# steps on numDeriv's gradient and Hessian); the effects of wait of each alternative J.
# Covariance heterogeneity: the nested logit of the tree fly(air),ground(train,bus,car) with
# branch IV tau(b) exp(s z(b)), z(b) the income of the branch's row, at the point
# (b_gcost, b_wait, A_air, A_train, A_bus, tau_fly, tau_ground, s) of make_forms_oracle.R; the
# effects of z of J's branch.
# Each effect is a Richardson-extrapolated central difference of ln P(a) in the one value:
# elasticity d ln P(a)/d x times x, partial effect dP(a)/dx; mean, standard deviation
# (sqrt(mean T^2 - mean^2)), minimum and maximum over the 210 situations.
# Run from this folder: Rscript make_indirect_effects_oracle.R (writes
# indirect_effects_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
gc <- sapply(1:4, function(a) tm$gcost[idx(a)])
wt <- sapply(1:4, function(a) tm$wait[idx(a)])
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
income <- tm$income[idx(1)]
lse <- function(m) { mx <- apply(m, 1, max); mx + log(rowSums(exp(m - mx))) }
out <- file("indirect_effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "numDeriv",
                 packageDescription("numDeriv")$Version), out)

# d ln P / d x of every alternative (n x 4) for lp(x) the n x 4 log probabilities at x.
dlog <- function(lp, x) {
  d <- function(h) (lp(x + h) - lp(x - h)) / (2 * h)
  h <- 1e-4 * pmax(1, abs(x))
  (4 * d(h / 2) - d(h)) / 3
}
stats <- function(key, T) {
  m <- colMeans(T)
  put(paste0(key, ".mean"), m)
  put(paste0(key, ".sd"), sqrt(pmax(0, colMeans(T^2) - m^2)))
  put(paste0(key, ".min"), apply(T, 2, min))
  put(paste0(key, ".max"), apply(T, 2, max))
}
effects <- function(key, lp, x) {
  D <- dlog(lp, x)
  P <- exp(lp(x))
  stats(paste0(key, ".e"), D * x)
  stats(paste0(key, ".d"), D * P)
}

# The sum of terms. theta = (aa, bg, bw, at, ab), the engine's order.
terms_lp <- function(th, W = wt) {
  u <- cbind(th[1] + th[2] * gc[, 1] + th[3] * W[, 1],
             th[4] + th[2] * (gc[, 2] + W[, 2]),
             th[5] + th[2] * gc[, 3] + th[3] * W[, 3],
             th[2] * gc[, 4] + th[3] * W[, 4])
  u - lse(u)
}
f <- function(th) -sum(Y * terms_lp(th))
o <- optim(c(5, -0.01, -0.1, 4, 3), f, gr = function(p) grad(f, p), method = "BFGS",
           control = list(reltol = 1e-14, maxit = 5000))
th <- o$par
for (i in 1:4) th <- th - solve(hessian(f, th), grad(f, th))
put("terms.b", th); put("terms.logl", -f(th))
for (J in 1:4) {
  lp <- function(x) { W <- wt; W[, J] <- x; terms_lp(th, W) }
  effects(paste0("terms.wait", J), lp, wt[, J])
}

# Covariance heterogeneity at the point; z(b) the branch's value of income.
pt <- c(-0.02, -0.09, 5.5, 4.1, 3.3, 0.7, 1.2, 0.004)
cov_lp <- function(zf, zg) {
  u <- pt[1] * gc + pt[2] * wt + matrix(c(pt[3], pt[4], pt[5], 0), n, 4, byrow = TRUE)
  ivf <- u[, 1]
  ivg <- lse(u[, 2:4])
  Tb <- cbind(pt[6] * exp(pt[8] * zf) * ivf, pt[7] * exp(pt[8] * zg) * ivg)
  iv0 <- lse(Tb)
  branch <- c(1, 2, 2, 2)
  iv <- cbind(ivf, ivg)
  sapply(1:4, function(a) u[, a] - iv[, branch[a]] + Tb[, branch[a]] - iv0)
}
effects("cov.fly", function(x) cov_lp(x, income), income)
effects("cov.ground", function(x) cov_lp(income, x), income)
close(out)
