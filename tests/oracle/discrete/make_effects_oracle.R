# Reference values for the elasticities and partial effects after a choice model (VOSKAR
# ;Effects:) on travelmode.csv (alternatives air, train, bus, car). The tests run each model
# with ;Start= these parameters and ;Maxit=0, so the effects are taken at exactly them.
# - Conditional logit (Rhs=one,gcost,wait; theta = survival::clogit's estimates of
#   make_voskar_oracle.R): elasticity of P_j in gcost of J, (d(j,J) - P_J) b x_J, and the
#   partial effect P_j (d(j,J) - P_J) b; mean, standard deviation (over the situations, divided
#   by n), minimum and maximum per (J, j); at the means of the attributes (;Means) and weighted
#   by P_j (;Pwt); the delta-method standard error of the average own elasticity.
# - An ;Rh2 characteristic (Rhs=gcost,wait;Rh2=one,income): the summary (b_j - bbar) P_j and
#   (b_j - bbar) income with b_car = 0.
# - Nested logit, tree fly(air),ground(train,bus,car) in form RU1 (nested_reference.txt's f0
#   estimates): totals by central differences of the nested probabilities in gcost of J, and the
#   branch and choice parts from the closed forms.
# - HEV (the fixed parameters of make_hev_gnl_oracle.R, 20-point Gauss-Laguerre rule): totals
#   by central differences of the probabilities.
# - Mixed logit (RPLO, gcost normal, 50 Halton draws): totals by central differences of the
#   simulated probabilities on the same draws; at the means (one situation: the attribute means
#   on the first individual's draws); in panels of two situations (;Pds=2: each situation's
#   probabilities average the logit over its individual's draws).
# - Multinomial probit (MNPR at the conditional logit's theta, standard deviations 1 and
#   correlations 0): P_j = int phi(t) prod_k!=j Phi(V_j - V_k + t) dt by a 60-point
#   Gauss-Hermite rule; effects by central differences, on the sample and at the means. The
#   engine simulates (GHK, 100 Halton points), so the test allows the simulation's error.
# Run from this folder: Rscript make_effects_oracle.R (writes effects_reference.txt).
suppressMessages({
  library(statmod)
  library(numDeriv)
})
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
gcost <- sapply(1:4, function(a) tm$gcost[idx(a)])
wait <- sapply(1:4, function(a) tm$wait[idx(a)])
income <- tm$income[idx(1)]
out <- file("effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "statmod",
                 packageDescription("statmod")$Version, "numDeriv",
                 packageDescription("numDeriv")$Version), out)
stats <- function(key, E, w = NULL) {
  # E: n x 4 effects on P_1..P_4.
  if (is.null(w)) w <- matrix(1, nrow(E), ncol(E))
  m <- colSums(w * E) / colSums(w)
  put(paste0(key, ".mean"), m)
  put(paste0(key, ".sd"), sqrt(pmax(0, colSums(w * E^2) / colSums(w) - m^2)))
  put(paste0(key, ".min"), apply(E, 2, min))
  put(paste0(key, ".max"), apply(E, 2, max))
}

# ---------------------------------------------------------------- conditional logit
mnl <- c(-0.01578374520719306, -0.097090522952980568, 5.7763588750150063, 3.9230012362731039,
         3.2107347114919236)
put("mnl.theta", mnl)
mnl_p <- function(b, G = gcost, W = wait) {
  U <- b[1] * G + b[2] * W + cbind(b[3], b[4], b[5], 0)[rep(1, nrow(G)), , drop = FALSE]
  E <- exp(U - apply(U, 1, max))
  E / rowSums(E)
}
P <- mnl_p(mnl)
for (J in 1:4) {
  D <- sweep(-P[, J] * matrix(1, n, 4), 2, as.numeric(1:4 == J), "+") * mnl[1]
  stats(paste0("mnl.e", J), D * gcost[, J])
  stats(paste0("mnl.d", J), D * P)
  stats(paste0("mnl.pwt.e", J), D * gcost[, J], P)
}
# At the means: one situation with the mean attributes.
Gm <- matrix(colMeans(gcost), 1); Wm <- matrix(colMeans(wait), 1)
Pm <- mnl_p(mnl, Gm, Wm)
for (J in 1:4) {
  D <- (as.numeric(1:4 == J) - Pm[1, J]) * mnl[1]
  put(paste0("mnl.means.e", J), D * Gm[1, J])
  put(paste0("mnl.means.d", J), D * Pm[1, ])
}
# The delta-method standard error of the average own elasticity of car.
V <- matrix(scan(text = sub("^base.varb ", "", grep("^base.varb", readLines("voskar_reference.txt"),
                                                  value = TRUE)), quiet = TRUE), 5, 5)
own <- function(b) mean((1 - mnl_p(b)[, 4]) * b[1] * gcost[, 4])
g <- grad(own, mnl)
put("mnl.own4.delta_se", sqrt(drop(t(g) %*% V %*% g)))

# ---------------------------------------------------------------- ;Rh2 characteristic
rh2 <- c(-0.011, -0.095, 5.87, -0.0054, 5.55, -0.0566, 4.13, -0.0286)
put("rh2.theta", rh2)
U <- rh2[1] * gcost + rh2[2] * wait +
  cbind(rh2[3] + rh2[4] * income, rh2[5] + rh2[6] * income, rh2[7] + rh2[8] * income, 0)
P <- exp(U) / rowSums(exp(U))
bj <- matrix(c(rh2[4], rh2[6], rh2[8], 0), n, 4, byrow = TRUE)
bbar <- rowSums(bj * P)
stats("rh2.d", (bj - bbar) * P)
stats("rh2.e", (bj - bbar) * income)

# ---------------------------------------------------------------- nested logit (RU1)
f0 <- c(-0.030889917453176194, -0.11342349652185744, 7.0762686830307819, 5.0827524944216238,
        4.1190448283692653, 0.61520950789117157, 0.42072608999620237)
put("nested.theta", f0)
lse <- function(m) { mx <- apply(m, 1, max); mx + log(rowSums(exp(m - mx))) }
nested_p <- function(th, G = gcost) {
  b <- th[1:5]
  u <- b[1] * G + b[2] * wait + cbind(b[3], b[4], b[5], 0)[rep(1, n), ]
  ivf <- u[, 1]; ivg <- lse(u[, 2:4])
  Tb <- cbind(th[6] * ivf, th[7] * ivg)
  iv0 <- lse(Tb)
  pb <- exp(Tb - iv0)
  cond <- cbind(1, exp(u[, 2:4] - ivg))
  cbind(pb[, 1], pb[, 2] * cond[, 2:4])
}
P <- nested_p(f0)
branch <- c(1, 2, 2, 2)
PB <- cbind(P[, 1], rowSums(P[, 2:4]))
for (J in 1:4) {
  h <- 1e-5 * pmax(1, abs(gcost[, J]))
  Gu <- gcost; Gu[, J] <- Gu[, J] + h
  Gd <- gcost; Gd[, J] <- Gd[, J] - h
  dlnP <- (log(nested_p(f0, Gu)) - log(nested_p(f0, Gd))) / (2 * h)
  stats(paste0("nested.e", J), dlnP * gcost[, J])
  stats(paste0("nested.d", J), dlnP * P)
  # The closed forms: choice part (b=B)[(j=J) - P(J|B)] c x, branch part
  # [(b=B) - P(B)] P(J|B) t(B) c x.
  B <- branch[J]
  PJB <- P[, J] / PB[, B]
  choice <- sapply(1:4, function(j) (branch[j] == B) * ((j == J) - PJB)) * f0[1] * gcost[, J]
  br <- sapply(1:4, function(j) ((branch[j] == B) - PB[, B]) * PJB * f0[5 + B]) * f0[1] * gcost[, J]
  put(paste0("nested.e", J, ".choice"), colMeans(choice))
  put(paste0("nested.e", J, ".branch"), colMeans(br))
}

# ---------------------------------------------------------------- HEV
gl <- gauss.quad(20, kind = "laguerre")
clamp <- function(x, b = 100) pmax(pmin(x, b), -b)
hev_p <- function(V, s, i) {
  tot <- 0
  for (q in seq_along(gl$nodes)) {
    L <- log(gl$nodes[q]) / s[i]
    N <- clamp(s * (V[i] - V - L))
    tot <- tot + gl$weights[q] * exp(clamp(sum(-exp(-N[-i]))))
  }
  tot
}
hv <- c(-0.02, -0.09, 5.5, 4.0, 3.3, 0.8, 1.3, 0.9)
put("hev.theta", hv)
hev_all <- function(G) {
  V <- hv[1] * G + hv[2] * wait + cbind(hv[3], hv[4], hv[5], 0)[rep(1, n), ]
  s <- c(hv[6:8], 1)
  t(sapply(1:n, function(r) sapply(1:4, function(i) hev_p(V[r, ], s, i))))
}
P <- hev_all(gcost)
for (J in 1:4) {
  h <- 1e-5 * pmax(1, abs(gcost[, J]))
  Gu <- gcost; Gu[, J] <- Gu[, J] + h
  Gd <- gcost; Gd[, J] <- Gd[, J] - h
  dP <- (hev_all(Gu) - hev_all(Gd)) / (2 * h)
  stats(paste0("hev.e", J), dP / P * gcost[, J])
  stats(paste0("hev.d", J), dP)
}

# ---------------------------------------------------------------- mixed logit
# RPLO;Fcn=gcost(n);Halton;Pts=50: draw r of individual i is qnorm of the radical inverse in
# base 2 of (i - 1) R + r + 10 (make_rplo_oracle.R); the simulated P_ij averages the logit over
# the draws; the effects are central differences of ln P_ij in gcost of J.
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) {
    h <- h + (rest %% base) * f
    rest <- rest %/% base; f <- f / base
  }
  h
}
R <- 50
mx <- c(-0.02, -0.09, 5.5, 4.0, 3.3, 0.015)
put("mixed.theta", mx)
v <- matrix(qnorm(radical(outer(1:R, (0:(n - 1)) * R, "+") + 10, 2)), n, R, byrow = TRUE)
mixed_p <- function(G) {
  P <- matrix(0, n, 4)
  for (r in 1:R) {
    bg <- mx[1] + mx[6] * v[, r]
    U <- bg * G + mx[2] * wait + cbind(mx[3], mx[4], mx[5], 0)[rep(1, n), ]
    E <- exp(U - apply(U, 1, max))
    P <- P + E / rowSums(E) / R
  }
  P
}
P <- mixed_p(gcost)
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
put("mixed.logl", sum(log(rowSums(P * Y))))
for (J in 1:4) {
  h <- 1e-5 * pmax(1, abs(gcost[, J]))
  Gu <- gcost; Gu[, J] <- Gu[, J] + h
  Gd <- gcost; Gd[, J] <- Gd[, J] - h
  dlnP <- (log(mixed_p(Gu)) - log(mixed_p(Gd))) / (2 * h)
  stats(paste0("mixed.e", J), dlnP * gcost[, J])
  stats(paste0("mixed.d", J), dlnP * P)
}
# ;Means: the attribute means on the first individual's draws.
mixed_p1 <- function(G, W, vr) {
  P <- numeric(4)
  for (r in seq_along(vr)) {
    U <- (mx[1] + mx[6] * vr[r]) * G + mx[2] * W + c(mx[3], mx[4], mx[5], 0)
    E <- exp(U - max(U))
    P <- P + E / sum(E) / length(vr)
  }
  P
}
gm <- colMeans(gcost); wm <- colMeans(wait)
P1 <- mixed_p1(gm, wm, v[1, ])
for (J in 1:4) {
  h <- 1e-5 * max(1, abs(gm[J]))
  Gu <- gm; Gu[J] <- Gu[J] + h
  Gd <- gm; Gd[J] <- Gd[J] - h
  dlnP <- (log(mixed_p1(Gu, wm, v[1, ])) - log(mixed_p1(Gd, wm, v[1, ]))) / (2 * h)
  put(paste0("mixed.means.e", J), dlnP * gm[J])
  put(paste0("mixed.means.d", J), dlnP * P1)
}
# ;Pds=2: individual i holds situations 2i - 1 and 2i and draws (i - 1) R + r + 10.
np <- n / 2
vp <- matrix(qnorm(radical(outer(1:R, (0:(np - 1)) * R, "+") + 10, 2)), np, R, byrow = TRUE)
vs <- vp[rep(1:np, each = 2), ]
mixed_pp <- function(G, draws = vs) {
  P <- matrix(0, n, 4)
  for (r in 1:R) {
    bg <- mx[1] + mx[6] * draws[, r]
    U <- bg * G + mx[2] * wait + cbind(mx[3], mx[4], mx[5], 0)[rep(1, n), ]
    E <- exp(U - apply(U, 1, max))
    P <- P + E / rowSums(E) / R
  }
  P
}
Lr <- matrix(0, np, R)
for (r in 1:R) {
  bg <- mx[1] + mx[6] * vs[, r]
  U <- bg * gcost + mx[2] * wait + cbind(mx[3], mx[4], mx[5], 0)[rep(1, n), ]
  E <- exp(U - apply(U, 1, max))
  pc <- rowSums(E / rowSums(E) * Y)
  Lr[, r] <- pc[seq(1, n, 2)] * pc[seq(2, n, 2)]
}
put("mixed.pds.logl", sum(log(rowMeans(Lr))))
P <- mixed_pp(gcost)
for (J in 1:4) {
  h <- 1e-5 * pmax(1, abs(gcost[, J]))
  Gu <- gcost; Gu[, J] <- Gu[, J] + h
  Gd <- gcost; Gd[, J] <- Gd[, J] - h
  dlnP <- (log(mixed_pp(Gu)) - log(mixed_pp(Gd))) / (2 * h)
  stats(paste0("mixed.pds.e", J), dlnP * gcost[, J])
  stats(paste0("mixed.pds.d", J), dlnP * P)
}

# ---------------------------------------------------------------- multinomial probit
gh <- gauss.quad.prob(60, "normal")
probit_p <- function(G, W) {
  U <- mnl[1] * G + mnl[2] * W + cbind(mnl[3], mnl[4], mnl[5], 0)[rep(1, nrow(G)), , drop = FALSE]
  P <- matrix(0, nrow(G), 4)
  for (q in seq_along(gh$nodes))
    for (j in 1:4) {
      f <- rep(gh$weights[q], nrow(G))
      for (k in setdiff(1:4, j)) f <- f * pnorm(U[, j] - U[, k] + gh$nodes[q])
      P[, j] <- P[, j] + f
    }
  P
}
P <- probit_p(gcost, wait)
gm1 <- matrix(gm, 1); wm1 <- matrix(wm, 1)
Pm <- probit_p(gm1, wm1)
for (J in 1:4) {
  h <- 1e-5 * pmax(1, abs(gcost[, J]))
  Gu <- gcost; Gu[, J] <- Gu[, J] + h
  Gd <- gcost; Gd[, J] <- Gd[, J] - h
  dlnP <- (log(probit_p(Gu, wait)) - log(probit_p(Gd, wait))) / (2 * h)
  stats(paste0("probit.e", J), dlnP * gcost[, J])
  stats(paste0("probit.d", J), dlnP * P)
  hm <- 1e-5 * max(1, abs(gm[J]))
  Gu <- gm1; Gu[, J] <- Gu[, J] + hm
  Gd <- gm1; Gd[, J] <- Gd[, J] - hm
  dlnP <- (log(probit_p(Gu, wm1)) - log(probit_p(Gd, wm1))) / (2 * hm)
  put(paste0("probit.means.e", J), dlnP * gm[J])
}
close(out)
