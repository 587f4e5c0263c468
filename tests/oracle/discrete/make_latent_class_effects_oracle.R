# Reference values for the elasticities after the latent class logits (;Effects:x1(*)) and for
# the predictions of the regret form of the multinomial logit (RRLO ;Prob, ;Utility, ;Ivb).
#
# Latent class (latent_class.csv, the fixed parameters L, R and P of
# make_latent_class_predictions_oracle.R, taken with ;Start=...;Maxit=0): a situation's
# probability is its class mixture P(j) = sum_c w_c P_c(j) with the class weights of the
# predictions, w_c = pi_c P_c(chosen) / sum_d pi_d P_d(chosen), held fixed while the attribute
# moves. The elasticity of P(j) in x1 of alternative J is
#   x1_J sum_c w_c dP_c(j)/dx1_J / P(j),
# dP_c(j)/dx = P_c(j) (dV_j - sum_i P_c(i) dV_i), in closed form: a logit class dV_i/dx1_J =
# b_c1 (i = J); a regret class (every attribute through regret) dV_J/dx1_J = b sum_{o != J}
# logistic(b (x_o - x_J)) and dV_i/dx1_J = -b logistic(b (x_J - x_i)) for i != J. Per J the
# mean and standard deviation (divided by n) over the 4,000 situations; at the means below.
#
# RRLO on travelmode.csv at regret_reference.txt's estimates (gcost and wait through regret,
# the constants of air, train and bus linear): the regret utilities, the logit probabilities and
# the inclusive value ln sum exp(V) of every row.
# Run from this folder: Rscript make_latent_class_effects_oracle.R (writes
# latent_class_effects_reference.txt).
options(digits = 17)
out <- file("latent_class_effects_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)

d <- read.csv("latent_class.csv")
J <- 3; Tn <- 8; K <- 3
X0 <- as.matrix(d[, c("x1", "x2", "x3")])
N <- max(d$id); S <- nrow(d) / J
Y <- matrix(d$choice, nrow = J)
person <- rep(1:N, each = Tn)
inc <- d$inc[seq(1, nrow(d), by = J * Tn)]
softplus <- function(t) ifelse(t > 0, t + log1p(exp(-t)), log1p(exp(t)))
logistic <- function(t) 1 / (1 + exp(-t))
xk <- function(k) matrix(X0[, k], nrow = J)  # J x S

logit_V <- function(b) matrix(X0 %*% b, nrow = J)
regret_V <- function(b) {
  V <- matrix(0, J, S)
  for (k in 1:K) for (j in 1:J) for (i in 1:J) if (i != j)
    V[j, ] <- V[j, ] - softplus(b[k] * (xk(k)[i, ] - xk(k)[j, ]))
  V
}
probs <- function(V) {
  E <- exp(V - rep(apply(V, 2, max), each = J))
  E / rep(colSums(E), each = J)
}
# dV (J x S) of every alternative in x1 of alternative A.
logit_dV <- function(b, A) {
  D <- matrix(0, J, S); D[A, ] <- b[1]; D
}
regret_dV <- function(b, A) {
  x <- xk(1); D <- matrix(0, J, S)
  for (i in 1:J) if (i != A) {
    D[A, ] <- D[A, ] + b[1] * logistic(b[1] * (x[i, ] - x[A, ]))
    D[i, ] <- -b[1] * logistic(b[1] * (x[A, ] - x[i, ]))
  }
  D
}
effects <- function(tag, V, dV, B, PI) {
  C <- nrow(B)
  P <- lapply(1:C, function(c) probs(V(B[c, ])))
  w <- sapply(1:C, function(c) PI[person, c] * colSums(P[[c]] * Y))
  w <- w / rowSums(w)
  mix <- Reduce(`+`, lapply(1:C, function(c) P[[c]] * rep(w[, c], each = J)))
  for (A in 1:J) {
    dP <- Reduce(`+`, lapply(1:C, function(c) {
      D <- dV(B[c, ], A)
      Pc <- P[[c]]
      rep(w[, c], each = J) * Pc * (D - rep(colSums(Pc * D), each = J))
    }))
    E <- t(dP / mix * rep(xk(1)[A, ], each = J))  # S x J
    m <- colMeans(E)
    put(paste0(tag, ".e", A, ".mean"), m)
    put(paste0(tag, ".e", A, ".sd"), sqrt(pmax(0, colMeans(E^2) - m^2)))
  }
}
thL <- c(-1.1038, 0.3475, 0.8502, -0.1135, 1.5364, -0.6160, 0.6921, 0.3711)
uL <- cbind(thL[7] + thL[8] * inc, 0)
effects("L", logit_V, logit_dV, rbind(thL[1:3], thL[4:6]), exp(uL) / rowSums(exp(uL)))
thR <- c(-0.7585, 0.2270, 0.5653, -0.0736, 1.1131, -0.3979, 1.0393)
piR <- c(exp(thR[7]), 1) / (1 + exp(thR[7]))
effects("R", regret_V, regret_dV, rbind(thR[1:3], thR[4:6]), matrix(piR, N, 2, byrow = TRUE))

# P: two random parameter classes (LCRP;Lcm=inc;Fcn=x1(n);Halton;Draws=25 as in
# make_latent_class_predictions_oracle.R): a class's probabilities are the means over the
# person's draws, so dP_c(j)/dx1_J = mean_r P_cr(j) ((j = J) - P_cr(J)) b_cr1, b_cr1 = b1_c +
# s_c v_r.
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
draws <- sapply(1:RP, function(r) qnorm(radical((1:N - 1) * RP + r + 10, 2)))
uP <- cbind(thP[9] + thP[10] * inc, 0)
PIP <- exp(uP) / rowSums(exp(uP))
Pcr <- lapply(1:2, function(c) lapply(1:RP, function(r) {
  b <- thP[(c - 1) * 4 + 1:4]
  b1 <- b[1] + b[4] * draws[person, r]
  list(P = probs(matrix(rowSums(X0 * cbind(rep(b1, each = J), b[2], b[3])), nrow = J)),
       b1 = b1)
}))
PcP <- lapply(1:2, function(c) Reduce(`+`, lapply(Pcr[[c]], `[[`, "P")) / RP)
wP <- sapply(1:2, function(c) PIP[person, c] * colSums(PcP[[c]] * Y))
wP <- wP / rowSums(wP)
mixP <- Reduce(`+`, lapply(1:2, function(c) PcP[[c]] * rep(wP[, c], each = J)))
for (A in 1:J) {
  dP <- Reduce(`+`, lapply(1:2, function(c) rep(wP[, c], each = J) *
    Reduce(`+`, lapply(Pcr[[c]], function(q) {
      q$P * (outer(1:J == A, rep(1, S)) - rep(q$P[A, ], each = J)) * rep(q$b1, each = J)
    })) / RP))
  E <- t(dP / mixP * rep(xk(1)[A, ], each = J))
  m <- colMeans(E)
  put(paste0("P.e", A, ".mean"), m)
  put(paste0("P.e", A, ".sd"), sqrt(pmax(0, colMeans(E^2) - m^2)))
}

# ;Means (L and P): one situation of every attribute's mean per alternative over the
# situations, the class model at the mean of inc over the persons; no choice is observed there,
# so the weights are the prior class probabilities; the random parameter classes average over
# the first person's draws. Elasticity of P(j) in x1 of A: x1_A sum_c pi_c dP_c(j)/dx1_A / P(j).
Xm <- sapply(1:K, function(k) rowMeans(xk(k)))  # J x K
incm <- mean(inc)
means_effects <- function(tag, classes, pi) {
  P <- Reduce(`+`, lapply(seq_along(classes), function(c) pi[c] * classes[[c]]$P))
  for (A in 1:J) {
    dP <- Reduce(`+`, lapply(seq_along(classes), function(c) pi[c] * classes[[c]]$dP(A)))
    put(paste0(tag, ".means.e", A), Xm[A, 1] * dP / P)
  }
}
logit_class <- function(b) {
  E <- exp(Xm %*% b); p <- as.vector(E / sum(E))
  list(P = p, dP = function(A) p * ((1:J == A) - p[A]) * b[1])
}
uLm <- c(thL[7] + thL[8] * incm, 0)
means_effects("L", list(logit_class(thL[1:3]), logit_class(thL[4:6])), exp(uLm) / sum(exp(uLm)))
rp_class <- function(b) {
  cls <- lapply(1:RP, function(r) logit_class(c(b[1] + b[4] * draws[1, r], b[2], b[3])))
  list(P = Reduce(`+`, lapply(cls, `[[`, "P")) / RP,
       dP = function(A) Reduce(`+`, lapply(cls, function(q) q$dP(A))) / RP)
}
uPm <- c(thP[9] + thP[10] * incm, 0)
means_effects("P", list(rp_class(thP[1:4]), rp_class(thP[5:8])), exp(uPm) / sum(exp(uPm)))

# RRLO predictions.
tm <- read.csv("travelmode.csv")
b <- as.numeric(strsplit(grep("^rrm.b ", readLines("regret_reference.txt"), value = TRUE),
                         " ")[[1]][-1])
put("T.theta", b)
n <- nrow(tm) / 4
G <- matrix(tm$gcost, nrow = 4); W <- matrix(tm$wait, nrow = 4)
V <- matrix(c(b[3:5], 0), 4, n)
for (j in 1:4) for (i in 1:4) if (i != j)
  V[j, ] <- V[j, ] - softplus(b[1] * (G[i, ] - G[j, ])) - softplus(b[2] * (W[i, ] - W[j, ]))
P <- probs <- exp(V) / rep(colSums(exp(V)), each = 4)
iv <- log(colSums(exp(V)))
put("T.prob", as.vector(P))
put("T.utility", as.vector(V))
put("T.ivb", rep(iv, each = 4))
close(out)
