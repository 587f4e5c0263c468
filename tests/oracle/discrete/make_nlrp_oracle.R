# Reference values for the nonlinear-utility mixed logit of the choice model, written from the
# model's definition. The utility of alternative j for person i, draw r and situation t is
#   U = b1_ir x1^lambda + b3_ir x3 + b5 x5,  b1_ir = b1 + s1 v1_ir,  b3_ir = b3 + s3 v3_ir,
# v the normal of the radical inverse of (i - 1) R + r + 10 in base 2 (v1) and 3 (v3), as the
# engine's Halton draws; b5 is 0 for a person whose ign holds -888 (;888:(ign,b5)). The
# simulated likelihood of a person is (1/R) sum_r prod_t P_rt. Parameters in the engine's
# order: b1, b3 (random first), b5, lambda, s1, s3.
# Individual willingness to pay for ;WTP=x1/x5 (the chosen alternative): per situation the mean
# over the draws of -dU/dx1 / dU/dx5 = -b1_ir lambda x1^(lambda - 1) / b5, then the mean over the
# person's situations (absolute value); SDWTP the same mean of the draws' standard deviations.
# Data: rplo_panel.csv (made by make_rplo_oracle.R), 400 persons x 6 situations x 3
# alternatives, with ign = -888 for every fourth person (written here: nlrp_panel.csv).
# Run from this folder: Rscript make_nlrp_oracle.R (writes nlrp_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
source("halton_points.R")
J <- 3; R <- 100; Tn <- 6
d <- read.csv("rplo_panel.csv")
d$ign <- ifelse(d$id %% 4 == 0, -888, 0)
write.csv(d, "nlrp_panel.csv", row.names = FALSE)
nsit <- nrow(d) / J
unit <- d$id[seq(1, nrow(d), by = J)]
row_unit <- rep(unit, each = J)
nunit <- max(unit)
draws <- function(base) sapply(1:R, function(r) qnorm(radical((1:nunit - 1) * R + r + 10, base)))
V1 <- draws(2); V3 <- draws(3)
Y <- matrix(d$choice, nrow = J)
ignored <- d$ign[seq(1, nrow(d), by = J * Tn)] == -888

# th: b1, b3, b5, lambda, s1, s3; absent: whether ;888 applies.
unit_logl <- function(th, absent = FALSE) {
  b1 <- th[1] + th[5] * V1; b3 <- th[2] + th[6] * V3
  b5 <- rep(th[3], nunit)
  if (absent) b5[ignored] <- 0
  V <- (d$x1^th[4]) * b1[row_unit, ] + d$x3 * b3[row_unit, ] + d$x5 * b5[row_unit]
  Va <- array(V, c(J, nsit, R))
  lse <- log(colSums(exp(Va)))
  lp <- colSums(Va * as.vector(Y)) - lse
  log(rowSums(exp(rowsum(lp, unit))) / R)
}
out <- file("nlrp_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
th <- c(-0.7, 0.4, 0.5, 0.8, 0.6, 0.4)
put("N.theta", th)
for (key in c("N", "E")) {
  total <- function(x) sum(unit_logl(x, key == "E"))
  put(paste0(key, ".logl"), total(th))
  put(paste0(key, ".grad"), grad(total, th, method.args = list(d = 0.01, r = 6)))
}
total <- function(x) sum(unit_logl(x))
fit <- optim(th, function(x) -total(x), function(x) -grad(total, x, method.args = list(r = 2)),
             method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))
put("N.estimates", fit$par)
put("N.logl.max", -fit$value)
H <- hessian(total, fit$par)
put("N.se", sqrt(diag(solve(-H))))
# WTP at th, chosen alternative's x1 in each situation.
chosen_x1 <- d$x1[d$choice == 1]
b1 <- th[1] + th[5] * V1
w <- -(b1[unit, ] * th[4] * chosen_x1^(th[4] - 1)) / th[3]
m <- rowMeans(w); s <- sqrt(pmax(0, rowMeans(w^2) - m^2))
put("W.mean", abs(as.vector(tapply(m, unit, mean))))
put("W.sd", as.vector(tapply(s, unit, mean)))
# ;Prob at the estimates: the logit at each person's conditional means of b1 and b3 (weights
# the simulated likelihood of each draw over the person's situations), first 60 rows.
e <- fit$par
b1 <- e[1] + e[5] * V1; b3 <- e[2] + e[6] * V3
V <- (d$x1^e[4]) * b1[row_unit, ] + d$x3 * b3[row_unit, ] + d$x5 * e[3]
Va <- array(V, c(J, nsit, R))
lp <- colSums(Va * as.vector(Y)) - log(colSums(exp(Va)))
L <- exp(rowsum(lp, unit))
m1 <- rowSums(L * b1) / rowSums(L); m3 <- rowSums(L * b3) / rowSums(L)
U <- matrix((d$x1^e[4]) * m1[row_unit] + d$x3 * m3[row_unit] + d$x5 * e[3], nrow = J)
P <- exp(U) / rep(colSums(exp(U)), each = J)
put("P.cond", as.vector(P)[1:60])
put("U.cond", as.vector(U)[1:60])
# ;Simulation;Scenario:x1(a)=[*]1.5 / x5(b)=[+]0.5 at th: the shares are the means over the
# situations of each situation's simulated probabilities (the mean over the person's draws).
shares <- function(x1, x5) {
  b1 <- th[1] + th[5] * V1; b3 <- th[2] + th[6] * V3
  V <- (x1^th[4]) * b1[row_unit, ] + d$x3 * b3[row_unit, ] + x5 * th[3]
  Va <- array(V, c(J, nsit, R))
  P <- exp(Va) / rep(colSums(exp(Va)), each = J)
  rowMeans(apply(P, c(1, 2), mean))
}
alt <- rep(1:J, nsit)
put("S.base", shares(d$x1, d$x5))
put("S.scenario", shares(ifelse(alt == 1, 1.5 * d$x1, d$x1), ifelse(alt == 2, d$x5 + 0.5, d$x5)))
close(out)
