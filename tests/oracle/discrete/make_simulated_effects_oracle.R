# Reference values for the elasticities and partial effects of the simulated logit forms on the
# travel-mode data (210 situations, each its own individual; Halton;Pts=50), at fixed
# parameters (the test runs each model with ;Start= them and ;Maxit=0):
#   S  the scaled logit (SMNL): every coefficient times sigma_ir = exp(tau w_ir - tau^2/2);
#   G  the generalized mixed logit (GMXL;Fcn=gcost(n)): gcost's coefficient is
#      sigma_ir b + (gamma + (1 - gamma) sigma_ir) s v_ir, the other coefficients b;
#   C  the same with the centred scale (;Cen): w_ir = the centring draw r for everyone and
#      tau^2/2 replaced by ln mean_r exp(tau w_r);
#   W  the willingness-to-pay space (;Fcn=gcost(*n),wait(n)): sigma' = (a + b wd_ir) sigma_ir
#      scales gcost's mean (no draw of its own) and wait's mean and draw; gamma 0;
#   E  error components (;Ecm=(air),(train,bus)): sE_m e_irm added to the utilities of the
#      component's members (the layout holds gcost as a constant random parameter, its spread
#      0, whose draw dimension comes first);
#   R  error components with gcost's coefficient normal;
#   A  the mixed logit with gcost's coefficient normal following AR(1) over a panel of two
#      situations a person (;Pds=2;AR1): person i's draw r in period t is the radical inverse
#      in base 2 of (i - 1) 2R + (r - 1) 2 + t + 10; u_1 = s v_1 / sqrt(1 - rho^2),
#      u_2 = rho u_1 + s v_2, the coefficient b + u_t; each period's simulated P averages its
#      logit over the person's paths;
#   N  the nonlinear utilities (NLRP): U_air = aa + bg gcost^lam + bw wait, likewise train (at)
#      and bus (ab), U_car = bg gcost^lam (no wait), bg normal (spread 0.1, the default start);
#      its effects: gcost(*) and wait[*] (air, train and bus only), gcost(*) at the means,
#      and the arc elasticities of two scenarios.
# Draw r of individual i in dimension d is the radical inverse of (i - 1) R + r + 10 in the
# d-th prime, turned normal by qnorm: the random parameters first, then the error components,
# then the scale and the willingness-to-pay draw; the scaled logit's scale always base 5; the
# centring draws are qnorm of radical(r + 10) in the scale's base.
# The simulated P_ij averages the logit over the draws; the effects are central differences
# of ln P_ij in gcost of alternative J: elasticity times gcost_J, partial effect times P_ij;
# mean, standard deviation, minimum and maximum over the situations. ;Means (S and E): the
# attribute means on the first individual's draws.
# Run from this folder: Rscript make_simulated_effects_oracle.R (writes
# simulated_effects_reference.txt).
options(digits = 17)
source("halton_points.R")
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
gcost <- sapply(1:4, function(a) tm$gcost[idx(a)])
wait <- sapply(1:4, function(a) tm$wait[idx(a)])
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
R <- 50
D <- function(base) {
  matrix(qnorm(radical(outer(1:R, (0:(n - 1)) * R, "+") + 10, base)), n, R, byrow = TRUE)
}
D2 <- D(2); D3 <- D(3); D5 <- D(5); D7 <- D(7)
asc <- function(th, m) matrix(c(th[3], th[4], th[5], 0), m, 4, byrow = TRUE)
# Each form: its parameters and the utilities of draw r for the individuals `rows`.
forms <- list(
  S = list(th = c(-0.016, -0.095, 5.6, 3.9, 3.2, log(0.8)), U = function(th, G, W, r, rows) {
    tau <- exp(th[6])
    sig <- exp(tau * D5[rows, r] - tau^2 / 2)
    sig * (th[1] * G + th[2] * W + asc(th, length(rows)))
  }),
  G = list(th = c(-0.02, -0.09, 5.5, 4.0, 3.3, 0.015, log(0.6), 0.3),
           U = function(th, G, W, r, rows) {
    tau <- exp(th[7]); gam <- th[8]
    sig <- exp(tau * D3[rows, r] - tau^2 / 2)
    bg <- sig * th[1] + (gam + (1 - gam) * sig) * th[6] * D2[rows, r]
    bg * G + th[2] * W + asc(th, length(rows))
  }),
  C = list(th = c(-0.02, -0.09, 5.5, 4.0, 3.3, 0.015, log(0.6), 0.3),
           U = function(th, G, W, r, rows) {
    tau <- exp(th[7]); gam <- th[8]
    centre <- qnorm(radical(1:R + 10, 3))
    sig <- exp(tau * centre[r] - log(mean(exp(tau * centre))))
    bg <- sig * th[1] + (gam + (1 - gam) * sig) * th[6] * D2[rows, r]
    bg * G + th[2] * W + asc(th, length(rows))
  }),
  W = list(th = c(-0.02, -0.09, 5.5, 4.0, 3.3, 0, 0.03, log(0.6), 0, 1.2, 0.3),
           U = function(th, G, W, r, rows) {
    tau <- exp(th[8]); gam <- th[9]
    sp <- (th[10] + th[11] * D7[rows, r]) * exp(tau * D5[rows, r] - tau^2 / 2)
    g <- gam + (1 - gam) * sp
    (sp * th[1]) * G + (sp * th[2] + g * th[7] * D3[rows, r]) * W + asc(th, length(rows))
  }),
  E = list(th = c(-0.015, -0.09, 5.5, 4.0, 3.3, 0, 1.2, 0.8), U = function(th, G, W, r, rows) {
    e1 <- th[7] * D3[rows, r]; e2 <- th[8] * D5[rows, r]
    th[1] * G + th[2] * W + asc(th, length(rows)) + cbind(e1, e2, e2, 0)
  }),
  R = list(th = c(-0.02, -0.09, 5.5, 4.0, 3.3, 0.015, 1.2, 0.8),
           U = function(th, G, W, r, rows) {
    e1 <- th[7] * D3[rows, r]; e2 <- th[8] * D5[rows, r]
    (th[1] + th[6] * D2[rows, r]) * G + th[2] * W + asc(th, length(rows)) +
      cbind(e1, e2, e2, 0)
  }))
sim_p <- function(f, G, W, rows = 1:n) {
  P <- matrix(0, length(rows), 4)
  for (r in 1:R) {
    U <- f$U(f$th, G, W, r, rows)
    E <- exp(U - apply(U, 1, max))
    P <- P + E / rowSums(E) / R
  }
  P
}
dlnp <- function(f, G, W, J, rows = 1:n) {
  h <- 1e-5 * pmax(1, abs(G[, J]))
  Gu <- G; Gu[, J] <- G[, J] + h
  Gd <- G; Gd[, J] <- G[, J] - h
  (log(sim_p(f, Gu, W, rows)) - log(sim_p(f, Gd, W, rows))) / (2 * h)
}
out <- file("simulated_effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
stats <- function(key, E) {
  m <- colMeans(E)
  put(paste0(key, ".mean"), m)
  put(paste0(key, ".sd"), sqrt(pmax(0, colMeans(E^2) - m^2)))
  put(paste0(key, ".min"), apply(E, 2, min))
  put(paste0(key, ".max"), apply(E, 2, max))
}
for (key in names(forms)) {
  f <- forms[[key]]
  put(paste0(key, ".theta"), f$th)
  P <- sim_p(f, gcost, wait)
  put(paste0(key, ".logl"), sum(log(rowSums(P * Y))))
  for (J in 1:4) {
    Dl <- dlnp(f, gcost, wait, J)
    stats(paste0(key, ".e", J), Dl * gcost[, J])
    stats(paste0(key, ".d", J), Dl * P)
  }
}
for (key in c("S", "E")) {
  f <- forms[[key]]
  Gm <- matrix(colMeans(gcost), 1); Wm <- matrix(colMeans(wait), 1)
  Pm <- sim_p(f, Gm, Wm, 1)
  for (J in 1:4) {
    Dl <- dlnp(f, Gm, Wm, J, 1)
    put(paste0(key, ".means.e", J), Dl * Gm[1, J])
    put(paste0(key, ".means.d", J), Dl * Pm)
  }
}
# AR(1) coefficients over two periods a person.
thA <- c(-0.02, -0.09, 5.5, 4.0, 3.3, 0.015, 0.5)
np <- n / 2
person <- rep(1:np, each = 2)
period <- rep(1:2, np)
VA <- lapply(1:2, function(t) {
  sapply(1:R, function(r) qnorm(radical((0:(np - 1)) * 2 * R + (r - 1) * 2 + t + 10, 2)))
})
uA <- lapply(1:R, function(r) {
  u1 <- thA[6] * VA[[1]][, r] / sqrt(1 - thA[7]^2)
  cbind(u1, thA[7] * u1 + thA[6] * VA[[2]][, r])
})
arP <- function(f, G, W, r, rows) {
  bg <- thA[1] + uA[[r]][cbind(person[rows], period[rows])]
  U <- bg * G + thA[2] * W + asc(thA, length(rows))
  E <- exp(U - apply(U, 1, max))
  E / rowSums(E)
}
ar <- list(th = thA, U = function(th, G, W, r, rows) log(arP(NULL, G, W, r, rows)))
put("A.theta", thA)
Lr <- sapply(1:R, function(r) {
  pc <- rowSums(arP(NULL, gcost, wait, r, 1:n) * Y)
  pc[seq(1, n, 2)] * pc[seq(2, n, 2)]
})
put("A.logl", sum(log(rowMeans(Lr))))
P <- sim_p(ar, gcost, wait)
for (J in 1:4) {
  Dl <- dlnp(ar, gcost, wait, J)
  stats(paste0("A.e", J), Dl * gcost[, J])
  stats(paste0("A.d", J), Dl * P)
}

# The nonlinear utilities: parameters aa, at, ab, bg, bw, lam (the labels) and bg's spread.
thN <- c(5.5, 4, 3.3, -0.05, -0.09, 0.8, 0.1)
nl <- list(th = thN, U = function(th, G, W, r, rows) {
  bg <- th[4] + th[7] * D2[rows, r]
  common <- bg * G^th[6]
  common + th[5] * cbind(W[, 1:3, drop = FALSE], 0) +
    matrix(c(th[1], th[2], th[3], 0), length(rows), 4, byrow = TRUE)
})
put("N.theta", thN)
P <- sim_p(nl, gcost, wait)
put("N.logl", sum(log(rowSums(P * Y))))
for (J in 1:4) {
  Dl <- dlnp(nl, gcost, wait, J)
  stats(paste0("N.e", J), Dl * gcost[, J])
}
# wait of alternative J moved (the attribute is the second argument of the simulator).
for (J in 1:3) {
  h <- 1e-5 * pmax(1, abs(wait[, J]))
  Wu <- wait; Wu[, J] <- wait[, J] + h
  Wd <- wait; Wd[, J] <- wait[, J] - h
  Dl <- (log(sim_p(nl, gcost, Wu)) - log(sim_p(nl, gcost, Wd))) / (2 * h)
  stats(paste0("N.d", J), Dl * P)
}
# ;Means: every variable's mean in the rows of each alternative, the first individual's draws.
Gm <- matrix(colMeans(gcost), 1); Wm <- matrix(colMeans(wait), 1)
Pm <- sim_p(nl, Gm, Wm, 1)
for (J in 1:4) put(paste0("N.means.e", J), dlnp(nl, Gm, Wm, J, 1) * Gm[1, J])
# Arc elasticities of ;Scenario:gcost(car)=[*]1.1 (averaged over the situations) and, with
# ;Pwt, of gcost(car)=[*]1.1/wait(train)=[+]5 (each situation weighted by its base P_j):
# dP xm / (Pm dx) per changed cell, terms with a zero dP, Pm, xm or dx left out.
arc <- function(P0, P1, x0, x1, w) {
  dP <- P1 - P0; Pm <- (P0 + P1) / 2; dx <- x1 - x0; xm <- (x0 + x1) / 2
  term <- dP * xm / (Pm * dx)
  term[dP == 0 | Pm == 0 | dx == 0 | xm == 0] <- 0
  colSums(w * term) / colSums(w)
}
G1 <- gcost; G1[, 4] <- gcost[, 4] * 1.1
W1 <- wait; W1[, 2] <- wait[, 2] + 5
P0 <- sim_p(nl, gcost, wait)
put("N.arc.gcost", arc(P0, sim_p(nl, G1, wait), gcost[, 4], G1[, 4], matrix(1, n, 4)))
P1 <- sim_p(nl, G1, W1)
put("N.arc.pwt.gcost", arc(P0, P1, gcost[, 4], G1[, 4], P0))
put("N.arc.pwt.wait", arc(P0, P1, wait[, 2], W1[, 2], P0))
close(out)
