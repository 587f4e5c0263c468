# Reference values for the choice model forms on travelmode.csv: the covariance heterogeneity
# model of the tree fly(air),ground(train,bus,car) (branch IV tau(b) exp(delta income), default
# form) and the Box-Cox logit with gcost transformed, (x^l - 1)/l. Each likelihood is written
# out here and maximised with optim (BFGS, reltol 1e-14), then polished by Newton steps on
# numDeriv's gradient and Hessian. Run from this folder: Rscript make_forms_oracle.R (writes
# forms_reference.txt).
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
asc <- function(b) matrix(c(b[3], b[4], b[5], 0), n, 4, byrow = TRUE)

polish <- function(f, start) {
  o <- optim(start, f, gr = function(p) grad(f, p), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 5000))
  p <- o$par
  for (i in 1:4) p <- p - solve(hessian(f, p), grad(f, p))
  list(b = p, logl = -f(p), se = sqrt(diag(solve(hessian(f, p)))))
}
out <- file("forms_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "numDeriv",
                 packageDescription("numDeriv")$Version), out)
mnl <- c(-0.01578374520719306, -0.097090522952980568, 5.7763588750150063, 3.9230012362731039,
         3.2107347114919236)

# Covariance heterogeneity: theta = (b_gcost, b_wait, A_air, A_train, A_bus, tau_fly,
# tau_ground, s_income); both branches scaled by exp(s income).
cov_rows <- function(th) {
  b <- th[1:5]
  u <- b[1] * gc + b[2] * wt + asc(b)
  w <- exp(th[8] * income)
  ivf <- u[, 1]
  ivg <- lse(u[, 2:4])
  Tb <- cbind(th[6] * w * ivf, th[7] * w * ivg)
  iv0 <- lse(Tb)
  iv <- cbind(ivf, ivg)
  branch <- c(1, 2, 2, 2)
  lp <- sapply(1:4, function(a) u[, a] - iv[, branch[a]] + Tb[, branch[a]] - iv0)
  rowSums(Y * lp)
}
fc <- function(p) -sum(cov_rows(p))
r <- polish(fc, c(mnl, 1, 1, 0))
put("cov.b", r$b); put("cov.se", sqrt(diag(solve(hessian(fc, r$b))))); put("cov.logl", r$logl)
# A point away from the estimates for the derivative checks: the log likelihood, its gradient
# and Hessian there.
pt <- c(-0.02, -0.09, 5.5, 4.1, 3.3, 0.7, 1.2, 0.004)
put("cov.point", pt); put("cov.point_logl", -fc(pt))

# Box-Cox on gcost: theta = (b_gcost, b_wait, A_air, A_train, A_bus, bc_gcost).
bc <- function(x, l) if (abs(l) < 1e-6) log(x) else (x^l - 1) / l
box_rows <- function(th) {
  b <- th[1:5]
  u <- b[1] * bc(gc, th[6]) + b[2] * wt + asc(b)
  rowSums(Y * (u - lse(u)))
}
fb <- function(p) -sum(box_rows(p))
r <- polish(fb, c(mnl, 1))
put("box.b", r$b); put("box.logl", r$logl)
# The outer products of the situations' scores (the second derivatives the form uses).
S <- jacobian(box_rows, r$b)
put("box.opg_se", sqrt(diag(solve(crossprod(S)))))

# Box-Cox above the alternatives: the nested model of the tree fly(air),ground(train,bus,car)
# with income transformed in the fly branch's utility; theta = (b_gcost, b_wait, A_air,
# A_train, A_bus, b_income, tau_fly, tau_ground, lambda); T(b) = tau(b) IV(b) + A(b).
nbox_rows <- function(th) {
  b <- th[1:5]
  u <- b[1] * gc + b[2] * wt + asc(b)
  ivf <- u[, 1]
  ivg <- lse(u[, 2:4])
  Tb <- cbind(th[7] * ivf + th[6] * bc(income, th[9]), th[8] * ivg)
  iv0 <- lse(Tb)
  iv <- cbind(ivf, ivg)
  branch <- c(1, 2, 2, 2)
  lp <- sapply(1:4, function(a) u[, a] - iv[, branch[a]] + Tb[, branch[a]] - iv0)
  rowSums(Y * lp)
}
fn <- function(p) -sum(nbox_rows(p))
r <- polish(fn, c(mnl, -0.0154, 1, 1, 1))
put("nbox.b", r$b); put("nbox.logl", r$logl)
S <- jacobian(nbox_rows, r$b)
put("nbox.opg_se", sqrt(diag(solve(crossprod(S)))))
close(out)
