# Reference values for the predictions after the latent class logit and the random regret
# mixed logit, written from the models' definitions at fixed parameters (the commands take
# them with ;Start=...;Maxit=0, so that their estimates are these values exactly).
#
# Latent class (latent_class.csv of make_latent_class_oracle.R: 500 persons x 8 situations x
# 3 alternatives): a situation is predicted by its class mixture
#   P(j) = sum_c w_c P_c(j),  w_c = pi_c P_c(chosen) / sum_d pi_d P_d(chosen)
# (pi_c the person's prior class probabilities; when the chosen alternative is outside the
# simulated choice set, w_c = pi_c). The utilities and inclusive values kept by ;Utility and
# ;Ivb are those at the person's posterior coefficients bhat = sum_c W_ic b_c (W the
# posteriors of the whole panel): V_j = x_j'bhat (regret classes: the regret utilities at
# bhat), IV = ln sum_j exp(V_j).
#  L: LCLO;Lcm=inc;Pts=2 (class 2's class model at 0). Parameters b_1, b_2, th_1.
#  R: LCRR;Pts=2, every attribute through regret, class model ONE. Parameters b_1, b_2, th_1.
#  P: LCRP;Lcm=inc;Pts=2;Fcn=x1(n);Halton;Draws=25 (see below). Parameters per class b_c, s_c,
#     then th_1.
# For both: ;Prob, ;Utility and ;Ivb of the first 16 situations and their sums weighted by x1
# over all rows; the shares (percent) of the data, of x1 of a times 1.1, and of ;Simulation=a,b;
# PCTRIGHT; XTAB_PRB (rounded) and XTAB_FRQ.
#
# Random regret mixed logit (rplo_panel.csv; RPRR;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Pds=6;Halton;
# Pts=100 as in make_rprr_oracle.R): each person's conditional means of b1 and b3 (the
# likelihood-weighted means over the person's draws) and the regret probabilities at them.
# Run from this folder: Rscript make_latent_class_predictions_oracle.R (writes
# latent_class_predictions_reference.txt).
options(digits = 17)
out <- file("latent_class_predictions_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "\n", file = out)

d <- read.csv("latent_class.csv")
J <- 3; Tn <- 8; K <- 3
X0 <- as.matrix(d[, c("x1", "x2", "x3")])
N <- max(d$id); S <- nrow(d) / J
Y <- matrix(d$choice, nrow = J)  # J x S
person <- rep(1:N, each = Tn)
inc <- d$inc[seq(1, nrow(d), by = J * Tn)]
softplus <- function(t) ifelse(t > 0, t + log1p(exp(-t)), log1p(exp(t)))

# Utilities (J x S) of coefficients b (one vector or a row per situation) on attributes X.
logit_V <- function(X, b, avail = NULL) {
  B <- if (is.matrix(b)) b[rep(1:S, each = J), ] else matrix(b, nrow(X), K, byrow = TRUE)
  matrix(rowSums(X * B), nrow = J)
}
# The regret of an alternative sums over the other available alternatives only.
regret_V <- function(X, b, avail = matrix(1, J, S)) {
  B <- if (is.matrix(b)) b else matrix(b, S, K, byrow = TRUE)
  V <- matrix(0, J, S)
  for (k in 1:K) {
    xk <- matrix(X[, k], nrow = J)
    for (j in 1:J) for (i in 1:J) if (i != j)
      V[j, ] <- V[j, ] - avail[i, ] * softplus(B[, k] * (xk[i, ] - xk[j, ]))
  }
  V
}
# Probabilities (J x S) over the available alternatives (avail: J x S of 0/1).
probs <- function(V, avail = matrix(1, J, S)) {
  E <- exp(V - rep(apply(V, 2, max), each = J)) * avail
  E / rep(colSums(E), each = J)
}

# A form m: m$P(X, c, avail) class c's probabilities (J x S), m$LL(c) the persons' ln L of
# class c, m$bhat(W) the persons' posterior coefficients (N x K) given the posteriors W,
# m$V(X, b) the utilities (J x S) at the situations' coefficient rows b.
predictions <- function(tag, m, PI) {
  C <- ncol(PI)
  LL <- sapply(1:C, m$LL)
  JN <- PI * exp(LL - apply(LL, 1, max))
  W <- JN / rowSums(JN)
  mixture <- function(X, avail = matrix(1, J, S)) {
    P <- lapply(1:C, function(c) m$P(X, c, avail))
    chosen <- colSums(Y * avail) > 0
    w <- sapply(1:C, function(c) PI[person, c] * colSums(P[[c]] * Y))
    w <- w / rowSums(w)
    w[!chosen, ] <- PI[person[!chosen], ]
    Reduce(`+`, lapply(1:C, function(c) P[[c]] * rep(w[, c], each = J)))
  }
  prob <- mixture(X0)
  V <- m$V(X0, m$bhat(W)[person, ])
  top <- apply(V, 2, max)
  iv <- top + log(colSums(exp(V - rep(top, each = J))))
  IV <- matrix(iv, J, S, byrow = TRUE)
  first <- 1:(16 * J)
  for (q in list(list("prob", prob), list("utility", V), list("ivb", IV))) {
    put(paste0(tag, ".", q[[1]], ".first"), as.vector(q[[2]])[first])
    put(paste0(tag, ".", q[[1]], ".sum_x1"), sum(as.vector(q[[2]]) * X0[, 1]))
  }
  put(paste0(tag, ".base"), 100 * rowMeans(prob))
  X1 <- X0
  X1[seq(1, nrow(X1), by = J), 1] <- 1.1 * X1[seq(1, nrow(X1), by = J), 1]
  put(paste0(tag, ".a_x1_1.1"), 100 * rowMeans(mixture(X1)))
  ab <- mixture(X0, matrix(c(1, 1, 0), J, S))
  put(paste0(tag, ".sim_ab"), 100 * rowMeans(ab)[1:2] / sum(rowMeans(ab)[1:2]))
  predicted <- apply(prob, 2, which.max)
  actual <- apply(Y, 2, which.max)
  put(paste0(tag, ".pctright"), 100 * mean(predicted == actual))
  xp <- matrix(0, J + 1, J + 1); xf <- xp
  for (s in 1:S) {
    y <- c(Y[, s], sum(Y[, s]))
    pn <- c(prob[, s] / sum(prob[, s]), 1)
    ind <- c(as.numeric(1:J == predicted[s]), 1)
    xp <- xp + outer(y, pn); xf <- xf + outer(y, ind)
  }
  put(paste0(tag, ".xtab_prb"), as.vector(t(floor(xp + 0.5))))
  put(paste0(tag, ".xtab_frq"), as.vector(t(xf)))
}
# The classes of fixed coefficients B (a row per class) and utilities u.
fixed_classes <- function(u, B) list(
  P = function(X, c, avail) probs(u(X, B[c, ], avail), avail),
  LL = function(c) as.vector(tapply(log(colSums(probs(u(X0, B[c, ])) * Y)), person, sum)),
  bhat = function(W) W %*% B,
  V = u)

# L: two logit classes, class model (ONE, inc).
thL <- c(-1.1038, 0.3475, 0.8502, -0.1135, 1.5364, -0.6160, 0.6921, 0.3711)
put("L.theta", thL)
uL <- cbind(thL[7] + thL[8] * inc, 0)
predictions("L", fixed_classes(logit_V, rbind(thL[1:3], thL[4:6])), exp(uL) / rowSums(exp(uL)))

# R: two regret classes, class model ONE.
thR <- c(-0.7585, 0.2270, 0.5653, -0.0736, 1.1131, -0.3979, 1.0393)
put("R.theta", thR)
piR <- c(exp(thR[7]), 1) / (1 + exp(thR[7]))
predictions("R", fixed_classes(regret_V, rbind(thR[1:3], thR[4:6])),
            matrix(piR, N, 2, byrow = TRUE))

# P: two random parameter classes (LCRP;Fcn=x1(n);Halton;Draws=25 as in
# make_latent_class_rp_oracle.R): x1's coefficient b1_c + s_c v, v the standard normal of the
# Halton point (i - 1) R + r + 10 in base 2 of person i. A class's probabilities are its
# simulated ones (the mean over the person's draws); its coefficient in bhat is the person's
# conditional mean of b1_c + s_c v (weighted by the class's likelihood of each draw).
radical <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) {
    h <- h + (rest %% base) * f
    rest <- rest %/% base; f <- f / base
  }
  h
}
RP <- 25
thP <- c(-1.2, 0.35, 0.9, 0.5, -0.15, 1.5, -0.6, 0.3, 0.7, 0.35)
put("P.theta", thP)
draws <- sapply(1:RP, function(r) qnorm(radical((1:N - 1) * RP + r + 10, 2)))
blockP <- function(c) thP[(c - 1) * 4 + 1:4]
draw_coefficients <- function(c, r) {
  b <- blockP(c)
  cbind(b[1] + b[4] * draws[person, r], b[2], b[3])
}
class_draw_L <- function(c) sapply(1:RP, function(r) {
  P <- probs(logit_V(X0, draw_coefficients(c, r)))
  exp(as.vector(tapply(log(colSums(P * Y)), person, sum)))
})
random_classes <- list(
  P = function(X, c, avail)
    Reduce(`+`, lapply(1:RP, function(r) probs(logit_V(X, draw_coefficients(c, r)), avail))) / RP,
  LL = function(c) log(rowMeans(class_draw_L(c))),
  bhat = function(W) Reduce(`+`, lapply(1:2, function(c) {
    Lr <- class_draw_L(c)
    b <- blockP(c)
    mean1 <- rowSums(Lr * (b[1] + b[4] * draws)) / rowSums(Lr)
    W[, c] * cbind(mean1, b[2], b[3])
  })),
  V = logit_V)
uP <- cbind(thP[9] + thP[10] * inc, 0)
predictions("P", random_classes, exp(uP) / rowSums(exp(uP)))

# Q: the random regret mixed logit at each person's conditional means.
rp <- read.csv("rplo_panel.csv")
XQ <- as.matrix(rp[, c("x1", "x3", "x5")])
SQ <- nrow(rp) / J
YQ <- matrix(rp$choice, nrow = J)
unitQ <- rp$id[seq(1, nrow(rp), by = J)]
NQ <- max(unitQ); R <- 100
regret_Q <- function(B) {
  V <- matrix(0, J, SQ)
  for (k in 1:3) {
    xk <- matrix(XQ[, k], nrow = J)
    for (j in 1:J) for (i in 1:J) if (i != j)
      V[j, ] <- V[j, ] - softplus(B[, k] * (xk[i, ] - xk[j, ]))
  }
  V
}
thQ <- c(-0.9, 0.4, 0.6, 0.5, 0.7)
put("Q.theta", thQ)
L <- M1 <- M3 <- numeric(NQ)
for (r in 1:R) {
  idx <- (1:NQ - 1) * R + r + 10
  b1 <- thQ[1] + thQ[4] * qnorm(radical(idx, 2))
  b3 <- thQ[2] + thQ[5] * (2 * radical(idx, 3) - 1)
  V <- regret_Q(cbind(b1[unitQ], b3[unitQ], thQ[3]))
  lp <- log(colSums(probs(V[, 1:SQ], matrix(1, J, SQ)) * YQ))
  Lr <- exp(as.vector(tapply(lp, unitQ, sum)))
  L <- L + Lr; M1 <- M1 + Lr * b1; M3 <- M3 + Lr * b3
}
VQ <- regret_Q(cbind((M1 / L)[unitQ], (M3 / L)[unitQ], thQ[3]))
PQ <- exp(VQ) / rep(colSums(exp(VQ)), each = J)
put("Q.prob.first", as.vector(PQ)[1:(5 * 6 * J)])
put("Q.prob.sum_x1", sum(as.vector(PQ) * XQ[, 1]))
close(out)
