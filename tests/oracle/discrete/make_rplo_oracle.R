# Reference values for the mixed logit (random parameters and error components) of the choice
# model. The simulator here is written from the model's definition, independently of the
# engine: draw r of individual i in dimension k is the radical inverse of (i - 1) R + r + 10 in
# the k-th base of the engine's table (2, 3, 5, 7, 11, ...), turned into a normal by qnorm, a
# uniform on [-1, 1] by 2u - 1, a triangular by sqrt(2u) - 1 / 1 - sqrt(2(1 - u)); with AR(1)
# every period has its own draw number, index (i - 1) R T + (r - 1) T + t + 10. The simulated
# likelihood of an individual is (1/R) sum_r prod_t P_rt.
#
# Data: rplo_panel.csv, 400 persons x 6 situations x 3 alternatives (a, b, c) with attributes
# x1..x5, the person's z (heterogeneity in the means) and h (heteroscedasticity), the choice
# and a best/worst mark (1 best, 2 worst). travelmode.csv (already here) for ;ECM and REML.
# Run from this folder: Rscript make_rplo_oracle.R (writes rplo_panel.csv and
# rplo_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
set.seed(20261216)
primes <- c(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73,
            79, 83, 89, 93, 97)
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) {
    h <- h + (rest %% base) * f
    rest <- rest %/% base; f <- f / base
  }
  h
}
tri <- function(u) ifelse(u <= 0.5, sqrt(2 * u) - 1, 1 - sqrt(2 * (1 - u)))
value_of <- function(code, u) {
  switch(code, N = qnorm(u), C = qnorm(u), L = qnorm(u), U = 2 * u - 1, T = tri(u))
}

# ------------------------------------------------------------------ the data
N <- 400; Tn <- 6; J <- 3
rows <- expand.grid(alt = 1:J, period = 1:Tn, id = 1:N)[, c("id", "period", "alt")]
nr <- nrow(rows)
rows$x1 <- round(runif(nr, 0, 2), 3)
rows$x2 <- round(runif(nr, 0, 1), 3)
rows$x3 <- round(runif(nr, -1, 1), 3)
rows$x4 <- round(runif(nr, 0, 2), 3)
rows$x5 <- round(runif(nr, 0, 1), 3)
zp <- rbinom(N, 1, 0.5); hp <- round(runif(N), 3)
rows$z <- zp[rows$id]; rows$h <- hp[rows$id]
b1 <- rnorm(N, -1 + 0.3 * zp, 0.6 * exp(0.2 * hp))
b2 <- exp(rnorm(N, 0.2, 0.4))
b3 <- 0.5 + 0.8 * (2 * runif(N) - 1)
b4 <- 1 + 0.7 * tri(runif(N))
U <- b1[rows$id] * rows$x1 + b2[rows$id] * rows$x2 + b3[rows$id] * rows$x3 +
  b4[rows$id] * rows$x4 + 0.5 * rows$x5 - log(-log(runif(nr)))
sit <- (rows$id - 1) * Tn + rows$period
best <- ave(U, sit, FUN = function(u) as.integer(u == max(u)))
worst <- ave(U, sit, FUN = function(u) as.integer(u == min(u)))
rows$choice <- best
rows$bw <- best + 2 * worst
write.csv(rows, "rplo_panel.csv", row.names = FALSE)

out <- file("rplo_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)

# ------------------------------------------------------------------ the simulator
# The model: codes (random parameters first, in order), nb, X (rows x nb, the betas' attributes in
# the engine's order), unit of each situation, T periods per unit, rpl z and hfn h per unit,
# corr (0/1), free pairs, ar1, ec membership (J x ne).
setup <- function(d, X, codes, unit, periods, R = 100, z = NULL, h = NULL, corr = FALSE,
                  ar1 = FALSE, member = NULL, mark = NULL, he = NULL) {
  nunit <- max(unit)
  ne <- if (is.null(member)) 0 else ncol(member)
  D <- length(codes) + ne
  Tmax <- max(periods)
  list(X = X, codes = codes, nb = ncol(X), nr = length(codes), unit = unit, R = R,
       nunit = nunit, z = z, h = h, corr = corr, ar1 = ar1, member = member, ne = ne, D = D,
       Tmax = Tmax, J = nrow(X) / length(unit), mark = mark, d = d, he = he)
}
uniforms <- function(s, r, t = 1) {
  i <- 1:s$nunit
  idx <- if (s$ar1) (i - 1) * s$R * s$Tmax + (r - 1) * s$Tmax + t + 10 else (i - 1) * s$R + r + 10
  sapply(1:s$D, function(k) radical(idx, primes[k]))
}
# theta -> named blocks.
blocks <- function(s, theta) {
  nb <- s$nb; nr <- s$nr; t <- if (is.null(s$z)) 0 else ncol(s$z)
  nh <- if (is.null(s$h)) 0 else ncol(s$h)
  p <- 0; take <- function(n) { v <- theta[p + seq_len(n)]; p <<- p + n; v }
  b <- take(nb); D <- matrix(take(nr * t), nr, t, byrow = TRUE); sp <- take(nr)
  C <- if (s$corr) take(nr * (nr - 1) / 2) else numeric(0)
  rho <- if (s$ar1) take(nr) else numeric(0)
  dh <- matrix(take(nr * nh), nr, nh, byrow = TRUE)
  ec <- take(s$ne)
  nhe <- if (is.null(s$he)) 0 else ncol(s$he)
  eh <- matrix(take(s$ne * nhe), s$ne, nhe, byrow = TRUE)
  list(b = b, D = D, s = sp, C = C, rho = rho, dh = dh, ec = ec, eh = eh, nhe = nhe, t = t,
       nh = nh)
}
# beta (nunit x nb) of draw values v (nunit x D); AR(1) state kept in st.
coefficients <- function(s, p, v, period = 1, st = NULL) {
  beta <- matrix(p$b, s$nunit, s$nb, byrow = TRUE)
  for (k in seq_len(s$nr)) {
    code <- s$codes[k]
    base <- p$b[k]
    if (p$t > 0) base <- base + s$z %*% p$D[k, ]
    if (code == "C") { beta[, k] <- base; next }
    hk <- if (p$nh > 0) exp(s$h %*% p$dh[k, ]) else 1
    e <- p$s[k] * hk * v[, k]
    if (s$corr && k > 1)
      for (l in 1:(k - 1)) e <- e + p$C[(k - 1) * (k - 2) / 2 + l] * v[, l]
    if (s$ar1) {
      q <- 1 / sqrt(1 - p$rho[k]^2)
      st[[k]] <- if (period == 1) e * q else p$rho[k] * st[[k]] + e
      e <- st[[k]]
    }
    y <- base + e
    beta[, k] <- if (code == "L") exp(pmin(pmax(y, -20), 20)) else y
  }
  list(beta = beta, st = st)
}
# ln P of each situation's response given beta per situation (rows of X by situation).
# With ;HF2 (he per row) component m's scale is ec_m exp(he eh_m).
situation_logp <- function(s, p, beta_rows, E_rows, he_rows = NULL) {
  V <- rowSums(s$X * beta_rows)
  scale <- matrix(p$ec, nrow(E_rows), s$ne, byrow = TRUE)
  if (p$nhe > 0) scale <- scale * exp(he_rows %*% t(p$eh))
  if (s$ne > 0) V <- V + rowSums((E_rows * scale) *
                                 s$member[rep(1:s$J, length(V) / s$J), , drop = FALSE])
  Vm <- matrix(V, nrow = s$J)
  if (!is.null(s$mark)) {
    M <- matrix(s$mark, nrow = s$J)
    lse <- function(W) log(colSums(exp(W)))
    return(colSums(Vm * (M == 1)) - lse(Vm) + colSums(-Vm * (M >= 2)) - lse(-Vm))
  }
  Y <- matrix(s$d$choice, nrow = s$J)
  colSums(Vm * Y) - log(colSums(exp(Vm)))
}
unit_logl <- function(s, theta, moments = FALSE) {
  p <- blocks(s, theta)
  nsit <- length(s$unit)
  row_sit <- rep(1:nsit, each = s$J)
  period <- ave(s$unit, s$unit, FUN = seq_along)
  Lsum <- numeric(s$nunit); m1 <- m2 <- matrix(0, s$nunit, s$nr)
  for (r in 1:s$R) {
    lnr <- numeric(s$nunit)
    st <- vector("list", s$nr)
    if (!s$ar1) {
      u <- uniforms(s, r)
      v <- sapply(1:s$D, function(k) value_of(c(s$codes, rep("N", s$ne))[k], u[, k]))
      v <- matrix(v, s$nunit, s$D)
      cf <- coefficients(s, p, v)
      beta_rows <- cf$beta[s$unit[row_sit], , drop = FALSE]
      E_rows <- v[s$unit[row_sit], s$nr + seq_len(s$ne), drop = FALSE]
      he_rows <- if (p$nhe > 0) s$he[s$unit[row_sit], , drop = FALSE] else NULL
      lp <- situation_logp(s, p, beta_rows, E_rows, he_rows)
      lnr <- as.vector(tapply(lp, s$unit, sum))
      beta <- cf$beta
    } else {
      for (t in 1:s$Tmax) {
        u <- uniforms(s, r, t)
        v <- matrix(sapply(1:s$D, function(k) value_of(s$codes[k], u[, k])), s$nunit, s$D)
        cf <- coefficients(s, p, v, t, st); st <- cf$st
        sel <- which(period == t)
        rs <- which(row_sit %in% sel)
        beta_rows <- cf$beta[s$unit[row_sit[rs]], , drop = FALSE]
        ss <- s; ss$X <- s$X[rs, , drop = FALSE]; ss$d <- list(choice = s$d$choice[rs])
        lp <- situation_logp(ss, p, beta_rows, matrix(0, length(rs), 0))
        lnr[s$unit[sel]] <- lnr[s$unit[sel]] + lp
      }
      beta <- cf$beta
    }
    Pr <- exp(lnr)
    Lsum <- Lsum + Pr
    if (moments) { m1 <- m1 + Pr * beta[, 1:s$nr]; m2 <- m2 + Pr * beta[, 1:s$nr]^2 }
  }
  ll <- log(Lsum / s$R)
  if (!moments) return(ll)
  mu <- m1 / Lsum
  list(ll = ll, mean = mu, sd = sqrt(abs(m2 / Lsum - mu^2)))
}
total <- function(s) function(theta) sum(unit_logl(s, theta))
# The analytic gradient of each individual's ln L for the plain forms (random N, U, T, L
# parameters first, then nonrandom ones; no heterogeneity, correlation or components):
# d ln P_rt / d beta_k = sum_j (y_j - P_j) x_jk, through beta = b + s v (times beta for L).
unit_grad <- function(s, theta) {
  p <- blocks(s, theta)
  nsit <- length(s$unit); row_sit <- rep(1:nsit, each = s$J)
  Y <- s$d$choice
  num <- matrix(0, s$nunit, length(theta)); Lsum <- numeric(s$nunit)
  for (r in 1:s$R) {
    u <- uniforms(s, r)
    v <- matrix(sapply(1:s$D, function(k) value_of(s$codes[k], u[, k])), s$nunit, s$D)
    beta <- coefficients(s, p, v)$beta
    V <- rowSums(s$X * beta[s$unit[row_sit], , drop = FALSE])
    E <- exp(matrix(V, nrow = s$J))
    P <- E / matrix(colSums(E), s$J, nsit, byrow = TRUE)
    lp <- colSums(log(P) * matrix(Y, nrow = s$J))
    lnr <- as.vector(tapply(lp, s$unit, sum))
    q <- Y - as.vector(P)
    d <- rowsum(q * s$X, s$unit[row_sit])
    G <- matrix(0, s$nunit, length(theta))
    for (k in 1:s$nb) {
      f <- if (k <= s$nr && s$codes[k] == "L") beta[, k] else 1
      G[, k] <- d[, k] * f
      if (k <= s$nr) G[, s$nb + k] <- d[, k] * f * v[, k]
    }
    Pr <- exp(lnr)
    Lsum <- Lsum + Pr
    num <- num + Pr * G
  }
  num / Lsum
}

d <- rows
X5 <- as.matrix(d[, c("x1", "x2", "x3", "x4", "x5")])
sit_unit <- (d$id[seq(1, nr, by = J)])
sit_number <- seq_len(nr / J)
zmat <- matrix(zp, ncol = 1); hmat <- matrix(hp, ncol = 1)

# A: N, L, U, T, C with ;RPL=z, ;HFN=h and the pair (x2, x1) correlated; panel of 6.
sA <- setup(d, X5, c("N", "L", "U", "T", "C"), sit_unit, Tn, z = zmat, h = hmat, corr = TRUE)
thA <- c(-0.9, 0.15, 0.45, 1.05, 0.55,   # means
         0.25, -0.1, 0.05, 0.1, -0.2,   # heterogeneity in the means (x1:z .. x5:z)
         0.55, 0.35, 0.7, 0.6, 0,       # spreads (x5's held at 0)
         0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0, # Cholesky terms, only (x2, x1) free
         0.15, -0.2, 0.1, 0.3, 0)       # heteroscedasticity (x5's held at 0)
put("A.theta", thA)
put("A.logl", total(sA)(thA))
put("A.grad", grad(total(sA), thA, method.args = list(d = 0.01, r = 6)))
mA <- unit_logl(sA, thA, moments = TRUE)
put("A.beta_i.first", as.vector(t(mA$mean[1:3, ])))
put("A.sdbeta_i.first", as.vector(t(mA$sd[1:3, ])))

# The same specification on the cross-section (every situation its own individual).
sX <- setup(d, X5, c("N", "L", "U", "T", "C"), sit_number, 1, z = zmat[sit_unit, , drop = FALSE],
            h = hmat[sit_unit, , drop = FALSE], corr = TRUE)
put("X.logl", total(sX)(thA))
put("X.grad", grad(total(sX), thA, method.args = list(d = 0.01, r = 6)))

# AR(1): x1 normal and x3 uniform with autocorrelated draws over the 6 periods.
X13 <- as.matrix(d[, c("x1", "x3", "x5")])
sR <- setup(d, X13, c("N", "U"), sit_unit, Tn, ar1 = TRUE)
thR <- c(-0.8, 0.4, 0.5, 0.6, 0.7, 0.5, -0.3)
put("R.theta", thR)
put("R.logl", total(sR)(thR))
put("R.grad", grad(total(sR), thR, method.args = list(d = 0.01, r = 6)))

# B: N, U, T and a nonrandom x5, fitted: optim's estimates and numDeriv's Hessian.
X1345 <- as.matrix(d[, c("x1", "x3", "x4", "x5")])
sB <- setup(d, X1345, c("N", "U", "T"), sit_unit, Tn)
fB <- total(sB)
st <- c(-1, 0.5, 1, 0.5, 0.5, 0.5, 0.5)
fit <- optim(st, function(th) -fB(th), function(th) -colSums(unit_grad(sB, th)),
             method = "BFGS", control = list(reltol = 1e-16, maxit = 1000))
put("B.gradient.at.estimates", colSums(unit_grad(sB, fit$par)))
thB <- fit$par
HB <- hessian(fB, thB)
put("B.estimates", thB)
put("B.logl", fB(thB))
put("B.se", sqrt(diag(solve(-HB))))

# C: x1 normal, x2 lognormal, x5 nonrandom: outer products of the individuals' scores.
X125 <- as.matrix(d[, c("x1", "x2", "x5")])
sC <- setup(d, X125, c("N", "L"), sit_unit, Tn)
fC <- total(sC)
fit <- optim(c(-1, 0.2, 0.5, 0.5, 0.3), function(th) -fC(th),
             function(th) -colSums(unit_grad(sC, th)), method = "BFGS",
             control = list(reltol = 1e-16, maxit = 1000))
thC <- fit$par
G <- unit_grad(sC, thC)
put("C.estimates", thC)
put("C.logl", fC(thC))
put("C.se", sqrt(diag(solve(crossprod(G)))))

# Best/worst responses (simultaneous) with x1 normal and x3 fixed, panel.
X13b <- as.matrix(d[, c("x1", "x3")])
sW <- setup(d, X13b, c("N"), sit_unit, Tn, mark = d$bw)
thW <- c(-0.8, 0.4, 0.6)
put("W.theta", thW)
put("W.logl", total(sW)(thW))

# ;ECM=(air),(train,bus,car) and REML on the travel-mode data, 100 Halton draws.
tm <- read.csv("travelmode.csv")
tm$alt <- rep(1:4, nrow(tm) / 4)
one <- function(a) as.numeric(tm$alt == a)
Xe <- cbind(gcost = tm$gcost, wait = tm$wait, a_air = one(1), a_train = one(2), a_bus = one(3))
tunit <- rep(1:(nrow(tm) / 4), each = 1)
member <- cbind(c(1, 0, 0, 0), c(0, 1, 1, 1))
sE <- setup(tm, Xe, c("C"), tunit, 1, member = member)
thE <- c(-0.015, -0.09, 5.5, 4.0, 3.3, 0, 1.2, 0.8)
put("E.theta", thE)
put("E.logl", total(sE)(thE))
put("E.grad", grad(total(sE), thE, method.args = list(d = 0.01, r = 6)))
# The components' heteroscedasticity in income (;Hf2=income): scale_m = sE_m exp(e_m income).
sH <- setup(tm, Xe, c("C"), tunit, 1, member = member,
            he = matrix(tm$income[seq(1, nrow(tm), by = 4)], ncol = 1))
thH <- c(thE, -0.01, 0.015)
put("H.theta", thH)
put("H.logl", total(sH)(thH))
put("H.grad", grad(total(sH), thH, method.args = list(d = 0.01, r = 6)))
# REML: random constants of air, train, bus (normal), in that order first.
Xr <- Xe[, c("a_air", "a_train", "a_bus", "gcost", "wait")]
sM <- setup(tm, Xr, c("N", "N", "N"), tunit, 1)
thM <- c(5.2, 3.9, 3.2, -0.016, -0.095, 0.8, 0.6, 0.5)
put("M.theta", thM)
put("M.logl", total(sM)(thM))

# A triangular spread tied to its mean at 0.5 (x4(t,0.5)): the spread is 0.5 times the mean.
sT <- setup(d, as.matrix(d[, c("x4", "x1", "x5")]), c("T", "N"), sit_unit, Tn)
thT <- c(1.1, -0.8, 0.5, 0.55, 0.6)
put("T.theta", c(1.1, -0.8, 0.5, 1.1, 0.6))
put("T.logl", total(sT)(thT))

# One draw's coefficient for each code at u = 0.3 (z = qnorm(0.3)), b = 0.4, s = 0.7.
u <- 0.3; z <- qnorm(u); b <- 0.4; s <- 0.7
put("codes.N", b + s * z)
put("codes.L", exp(b + s * z))
put("codes.U", b + s * (2 * u - 1))
put("codes.T", b + s * tri(u))
put("codes.W", b + s * 2 * abs(log(u))^0.7071067811865475)
put("codes.R", exp(b + s * 2 * abs(log(u))^0.7071067811865475))
put("codes.X", max(b + s * z, 0))
put("codes.M", min(b + s * z, 0))
put("codes.V", exp(b + s * tri(u)))
put("codes.P", b + s * (-log(u) - 1))
put("codes.Q", b * (-log(u)))
put("codes.Z", b + s * qnorm(0.95 * u + 0.025))
put("codes.I", b + s * (-log(-log(u))))
put("codes.J", plogis(b + s * z))
put("codes.L1", exp(b + s * z) + exp(b))
put("codes.L0", b + s * (exp(z) - exp(0.5)))
close(out)
