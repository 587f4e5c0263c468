# Reference values for the elasticities and partial effects of the random regret form of the
# multinomial logit (RRLO;Rhs=gcost,wait;Rh2=one on travelmode.csv, at the estimates of
# make_regret_oracle.R; the test runs the model with ;Start= them and ;Maxit=0).
# V_j = A_j - sum over the other modes i and k of ln(1 + exp(b_k (x_ik - x_jk))). The effects
# of gcost of alternative J are central differences of ln P_j in that cell (not the closed form
# the engine uses): elasticity d ln P_j/d x_J times x_J, partial effect times P_j; mean,
# standard deviation, minimum and maximum over the 210 situations, weighted by P_j for ;Pwt,
# and at the means of the attributes.
# The random regret mixed logit (RPRR, the same model with gcost's coefficient normal, spread
# 0.004, Halton;Pts=50): draw r of individual i is qnorm of the radical inverse in base 2 of
# (i - 1) R + r + 10 (as make_effects_oracle.R); the simulated P_ij averages the regret logit
# over the draws; the effects are central differences of ln P_ij in gcost of J.
# Run from this folder: Rscript make_regret_effects_oracle.R (writes regret_effects_reference.txt).
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
gcost <- sapply(1:4, function(a) tm$gcost[idx(a)])
wait <- sapply(1:4, function(a) tm$wait[idx(a)])
ref <- readLines("regret_reference.txt")
b <- as.numeric(strsplit(sub("^rrm.b ", "", grep("^rrm.b ", ref, value = TRUE)), " ")[[1]])
rrm_p <- function(G, W, bg = rep(b[1], nrow(G))) {
  X <- list(G, W); asc <- c(b[3:5], 0); bk <- list(bg, b[2])
  V <- sapply(1:4, function(j) {
    R <- 0
    for (i in setdiff(1:4, j)) for (k in 1:2) {
      t <- bk[[k]] * (X[[k]][, i] - X[[k]][, j])
      R <- R + ifelse(t > 0, t + log1p(exp(-t)), log1p(exp(t)))
    }
    asc[j] - R
  })
  V <- matrix(V, ncol = 4)
  E <- exp(V - apply(V, 1, max))
  E / rowSums(E)
}
dlnp <- function(G, W, J, p = rrm_p) {
  h <- 1e-5 * pmax(1, abs(G[, J]))
  Gu <- G; Gu[, J] <- G[, J] + h
  Gd <- G; Gd[, J] <- G[, J] - h
  (log(p(Gu, W)) - log(p(Gd, W))) / (2 * h)
}
out <- file("regret_effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
stats <- function(key, E, w = NULL) {
  if (is.null(w)) w <- matrix(1, nrow(E), ncol(E))
  m <- colSums(w * E) / colSums(w)
  put(paste0(key, ".mean"), m)
  put(paste0(key, ".sd"), sqrt(pmax(0, colSums(w * E^2) / colSums(w) - m^2)))
  put(paste0(key, ".min"), apply(E, 2, min))
  put(paste0(key, ".max"), apply(E, 2, max))
}
put("rrm.theta", b)
P <- rrm_p(gcost, wait)
for (J in 1:4) {
  D <- dlnp(gcost, wait, J)
  stats(paste0("rrm.e", J), D * gcost[, J])
  stats(paste0("rrm.d", J), D * P)
  stats(paste0("rrm.pwt.e", J), D * gcost[, J], P)
}
Gm <- matrix(colMeans(gcost), 1); Wm <- matrix(colMeans(wait), 1)
Pm <- rrm_p(Gm, Wm)
for (J in 1:4) {
  D <- dlnp(Gm, Wm, J)
  put(paste0("rrm.means.e", J), D * Gm[1, J])
  put(paste0("rrm.means.d", J), D * Pm)
}
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) {
    h <- h + (rest %% base) * f
    rest <- rest %/% base; f <- f / base
  }
  h
}
R <- 50
sd <- 0.004
put("rprr.theta", c(b, sd))
v <- matrix(qnorm(radical(outer(1:R, (0:(n - 1)) * R, "+") + 10, 2)), n, R, byrow = TRUE)
rprr_p <- function(G, W) {
  P <- matrix(0, nrow(G), 4)
  for (r in 1:R) P <- P + rrm_p(G, W, b[1] + sd * v[, r]) / R
  P
}
P <- rprr_p(gcost, wait)
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
put("rprr.logl", sum(log(rowSums(P * Y))))
for (J in 1:4) {
  D <- dlnp(gcost, wait, J, rprr_p)
  stats(paste0("rprr.e", J), D * gcost[, J])
  stats(paste0("rprr.d", J), D * P)
}
close(out)
