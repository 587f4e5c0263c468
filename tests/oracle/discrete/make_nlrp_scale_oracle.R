# Reference values for the nonlinear-utility mixed logit whose utilities carry a scale, written
# from the model's definition. For person i, draw r, situation t and alternative j
#   U = s_ir (b1_ir x1^lambda + b3 x3 + b5 x5 [+ sE e_ir for alternatives a and b]),
#   b1_ir = b1 + s1 v_ir,  s_ir = exp(d h_i) exp(tau (w_ir - tau / 2)),
# v the normal of the radical inverse of (i - 1) R + r + 10 in the base of its draw dimension,
# w = qnorm(0.025 + 0.95 u) (a normal truncated at +-1.96) of the dimension after the random
# parameters and the error components, e the component's normal. The dimensions take the
# primes 2, 3, 5, ... in order. tau is exp of its parameter ("TauScale"). The simulated
# likelihood of a person is (1/R) sum_r prod_t P_rt.
# Forms (parameters in the engine's order):
#   A  ;Fcn=b1(n);Hfn=h;Smn         b1 b3 b5 lambda s1 d log(tau)   (v base 2, w base 3)
#   B  ;Fcn=b1(n);Hfn=h             b1 b3 b5 lambda s1 d            (no tau: s = exp(d h))
#   C  ;Smn (no random parameter)   b1 b3 b5 lambda log(tau)        (w base 2)
#   D  ;Fcn=b1(n);Ecm=(a,b);Smn     b1 b3 b5 lambda s1 log(tau) sE  (v 2, e 3, w 5)
#   F  ;Fcn=b1(s);Smn               b1 b3 b5 lambda s1 log(tau) c   (skew normal: b1_ir =
#      b1 + s1 v_ir + c |z_ir|, v base 2, w base 3, z the skew draw after the scale, base 5)
# Data: nlrp_panel.csv with a choice "sch" drawn from form A at known parameters (seed 103,
# pseudo-random draws), written here as nlrp_scale_panel.csv; 400 persons x 6 situations x 3
# alternatives, h constant within a person.
# Also: the sample mean and standard deviation of the persons' scale (each person's mean of s
# and of s^2 weighted by its draws' likelihoods, then averaged over persons) at A's parameters,
# A's maximum likelihood estimates (optim, BFGS) and the logit at each person's conditional
# means there. Form E (AR(1) random parameter) and its individual willingness to pay: below.
# Run from this folder: Rscript make_nlrp_scale_oracle.R (writes nlrp_scale_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
source("halton_points.R")
J <- 3; R <- 100; Tn <- 6
d <- read.csv("nlrp_panel.csv")
nsit <- nrow(d) / J
unit <- d$id[seq(1, nrow(d), by = J)]
row_unit <- rep(unit, each = J)
nunit <- max(unit)
hv <- d$h[seq(1, nrow(d), by = J * Tn)]

# The choices of form A at known parameters.
set.seed(103)
tb <- c(-0.8, 0.5, 0.6, 0.7, 0.5, 0.4, 0.8)
b1i <- tb[1] + tb[5] * rnorm(nunit)
si <- exp(tb[6] * hv) * exp(tb[7] * (qnorm(0.025 + 0.95 * runif(nunit)) - tb[7] / 2))
V <- si[row_unit] * (b1i[row_unit] * d$x1^tb[4] + tb[2] * d$x3 + tb[3] * d$x5)
U <- matrix(V - log(-log(runif(length(V)))), nrow = J)
d$sch <- as.vector(apply(U, 2, function(u) as.numeric(u == max(u))))
write.csv(d, "nlrp_scale_panel.csv", row.names = FALSE)
Y <- matrix(d$sch, nrow = J)

halton <- function(base) sapply(1:R, function(r) radical((1:nunit - 1) * R + r + 10, base))
normal <- function(base) qnorm(halton(base))
trunc <- function(base) qnorm(0.025 + 0.95 * halton(base))
H2 <- normal(2); H3 <- normal(3); H5 <- normal(5)
W2 <- trunc(2); W3 <- trunc(3); W5 <- trunc(5)
member <- as.numeric(d$alt <= 2)

# Per person and draw: ln prod_t P_rt (persons x R). b1 and s are persons x R.
draw_logl <- function(b1, b3, b5, lam, s, ec = 0) {
  f <- (d$x1^lam) * b1[row_unit, ] + d$x3 * b3 + d$x5 * b5 + member * ec
  Va <- array(s[row_unit, ] * f, c(J, nsit, R))
  lp <- colSums(Va * as.vector(Y)) - log(colSums(exp(Va)))
  rowsum(lp, unit)
}
scale_of <- function(dd, tau, w) exp(dd * hv) * exp(tau * (w - tau / 2))
ones <- matrix(1, nunit, R)
A5 <- abs(qnorm(halton(5)))
forms <- list(
  A = function(th) draw_logl(th[1] + th[5] * H2, th[2], th[3], th[4],
                             scale_of(th[6], exp(th[7]), W3)),
  B = function(th) draw_logl(th[1] + th[5] * H2, th[2], th[3], th[4],
                             scale_of(th[6], 0, W3)),
  C = function(th) draw_logl(th[1] * ones, th[2], th[3], th[4], scale_of(0, exp(th[5]), W2)),
  D = function(th) draw_logl(th[1] + th[5] * H2, th[2], th[3], th[4],
                             scale_of(0, exp(th[6]), W5), th[7] * H3[row_unit, ]),
  F = function(th) draw_logl(th[1] + th[5] * H2 + th[7] * A5, th[2], th[3], th[4],
                             scale_of(0, exp(th[6]), W3)))
thetas <- list(A = c(-0.7, 0.4, 0.5, 0.8, 0.6, 0.3, log(0.5)),
               B = c(-0.7, 0.4, 0.5, 0.8, 0.6, 0.3),
               C = c(-0.7, 0.4, 0.5, 0.8, log(0.5)),
               D = c(-0.7, 0.4, 0.5, 0.8, 0.6, log(0.5), 0.7),
               F = c(-0.7, 0.4, 0.5, 0.8, 0.6, log(0.5), 0.4))
unit_logl <- function(lr) log(rowMeans(exp(lr)))

out <- file("nlrp_scale_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
for (key in names(forms)) {
  total <- function(x) sum(unit_logl(forms[[key]](x)))
  th <- thetas[[key]]
  put(paste0(key, ".theta"), th)
  put(paste0(key, ".logl"), total(th))
  put(paste0(key, ".grad"), grad(total, th, method.args = list(d = 0.01, r = 6)))
}
# The persons' scale at A's parameters.
th <- thetas$A
L <- exp(forms$A(th))
s <- scale_of(th[6], exp(th[7]), W3)
m1 <- rowSums(L * s) / rowSums(L); m2 <- rowSums(L * s^2) / rowSums(L)
put("A.sigma", c(mean(m1), sqrt(max(0, mean(m2) - mean(m1)^2))))
# A's fit.
total <- function(x) sum(unit_logl(forms$A(x)))
fit <- optim(th, function(x) -total(x), function(x) -grad(total, x, method.args = list(r = 2)),
             method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
put("A.estimates", fit$par)
put("A.logl.max", -fit$value)
# ;Prob and ;Utility at A's estimates: the logit at each person's conditional means of b1 and
# of the scale (weights the simulated likelihood of each draw over the person's situations),
# first 60 rows.
e <- fit$par
L <- exp(forms$A(e))
b1 <- e[1] + e[5] * H2; s <- scale_of(e[6], exp(e[7]), W3)
m1 <- rowSums(L * b1) / rowSums(L); ms <- rowSums(L * s) / rowSums(L)
U <- matrix(ms[row_unit] * ((d$x1^e[4]) * m1[row_unit] + d$x3 * e[2] + d$x5 * e[3]), nrow = J)
P <- exp(U) / rep(colSums(exp(U)), each = J)
put("P.cond", as.vector(P)[1:60])
put("U.cond", as.vector(U)[1:60])
# Form E, ;Fcn=b1(n);Ar1 (no scale): b1_irt = b1 + u_irt, u_ir1 = s1 v_ir1 / sqrt(1 - rho^2),
# u_irt = rho u_ir(t-1) + s1 v_irt, v_irt the normal of the radical inverse of
# (i - 1) R Tn + (r - 1) Tn + t + 10 in base 2. Parameters b1 b3 b5 lambda s1 rho. Also the
# individual willingness to pay for x1 against x5 (the chosen alternative): per situation the
# mean over the draws of -b1_irt lambda x1^(lambda - 1) / b5, then the mean over the person's
# situations (absolute value), and likewise the draws' standard deviation.
period <- d$period[seq(1, nrow(d), by = J)]
VA <- array(0, c(nunit, R, Tn))
for (t in 1:Tn) VA[, , t] <- qnorm(outer(1:nunit, 1:R, function(i, r)
  radical((i - 1) * R * Tn + (r - 1) * Tn + t + 10, 2)))
ar_b1 <- function(th) {
  q <- 1 / sqrt(1 - th[6]^2)
  u <- array(0, c(nunit, R, Tn))
  u[, , 1] <- th[5] * VA[, , 1] * q
  for (t in 2:Tn) u[, , t] <- th[6] * u[, , t - 1] + th[5] * VA[, , t]
  th[1] + u
}
formE <- function(th) {
  b1 <- ar_b1(th)
  b1s <- t(sapply(seq_len(nsit), function(k) b1[unit[k], , period[k]]))
  f <- (d$x1^th[4]) * b1s[rep(seq_len(nsit), each = J), ] + d$x3 * th[2] + d$x5 * th[3]
  Va <- array(f, c(J, nsit, R))
  lp <- colSums(Va * as.vector(Y)) - log(colSums(exp(Va)))
  rowsum(lp, unit)
}
thE <- c(-0.7, 0.4, 0.5, 0.8, 0.6, 0.3)
totalE <- function(x) sum(unit_logl(formE(x)))
put("E.theta", thE)
put("E.logl", totalE(thE))
put("E.grad", grad(totalE, thE, method.args = list(d = 0.01, r = 6)))
b1 <- ar_b1(thE)
b1s <- t(sapply(seq_len(nsit), function(k) b1[unit[k], , period[k]]))
chosen_x1 <- d$x1[d$sch == 1]
w <- -(b1s * thE[4] * chosen_x1^(thE[4] - 1)) / thE[3]
m <- rowMeans(w); sdv <- sqrt(pmax(0, rowMeans(w^2) - m^2))
put("E.wtp.mean", abs(as.vector(tapply(m, unit, mean))))
put("E.wtp.sd", as.vector(tapply(sdv, unit, mean)))
close(out)
