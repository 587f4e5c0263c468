# Reference values for the latent class logit of the choice model. Simulates a panel (seed 104:
# 500 persons x 8 situations x 3 alternatives, attributes x1..x3, one membership characteristic
# inc) from known classes and writes latent_class.csv, then the latent class log likelihood
#   ln L = sum_i ln sum_c pi_ic prod_t P_c(chosen_it),  pi_ic = exp(z_i'th_c) / sum_d exp(z_i'th_d)
# with z = (1, inc) and the last class's th at 0, maximised by optim (BFGS, analytic gradient),
# standard errors from numDeriv's Hessian, and the posteriors, entropy and class averages.
# Parameter order: the class blocks (3 coefficients each), then th_1 .. th_{C-1} (2 each).
# Run from this folder: Rscript make_latent_class_oracle.R (writes latent_class_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
set.seed(104)
N <- 500; Tn <- 8; J <- 3; K <- 3
inc <- round(runif(N, 0, 2), 3)
beta_true <- rbind(c(-1.0, 0.6, 1.2), c(-0.2, 1.5, -0.6), c(-2.0, 0.0, 0.4))
th_true <- rbind(c(0.3, 0.6), c(-0.2, 0.5), c(0, 0))
cls <- sapply(1:N, function(i) {
  u <- exp(th_true %*% c(1, inc[i])); sample(1:3, 1, prob = u / sum(u))
})
rows <- N * Tn * J
X <- matrix(round(rnorm(rows * K), 3), ncol = K)
id <- rep(1:N, each = Tn * J)
sit <- rep(1:(N * Tn), each = J)
choice <- numeric(rows)
for (s in 1:(N * Tn)) {
  r <- (s - 1) * J + 1:J
  v <- X[r, ] %*% beta_true[cls[id[r[1]]], ]
  p <- exp(v) / sum(exp(v))
  choice[r[sample(1:J, 1, prob = p)]] <- 1
}
d <- data.frame(id = id, choice = choice, x1 = X[, 1], x2 = X[, 2], x3 = X[, 3],
                inc = inc[id])
write.csv(d, "latent_class.csv", row.names = FALSE, quote = FALSE)

Z <- cbind(1, inc)
Y <- matrix(choice, nrow = J)
# Per person and class: ln L_ic, and d ln L_ic / d beta_c (N x K).
class_terms <- function(b) {
  V <- matrix(X %*% b, nrow = J)
  P <- exp(V) / rep(colSums(exp(V)), each = J)
  lp <- colSums(V * Y) - log(colSums(exp(V)))
  ll <- as.vector(tapply(lp, rep(1:N, each = Tn), sum))
  q <- as.vector(Y - P)
  g <- apply(X * q, 2, function(col) as.vector(tapply(col, id, sum)))
  list(ll = ll, g = g)
}
unpack <- function(theta, C) {
  B <- matrix(theta[1:(C * K)], nrow = C, byrow = TRUE)
  TH <- rbind(matrix(theta[C * K + 1:(2 * (C - 1))], nrow = C - 1, byrow = TRUE), c(0, 0))
  list(B = B, TH = TH)
}
pieces <- function(theta, C) {
  p <- unpack(theta, C)
  U <- Z %*% t(p$TH)
  PI <- exp(U) / rowSums(exp(U))
  terms <- lapply(1:C, function(c) class_terms(p$B[c, ]))
  LL <- sapply(terms, function(t) t$ll)
  top <- apply(LL, 1, max)
  JN <- PI * exp(LL - top)
  S <- rowSums(JN)
  list(PI = PI, W = JN / S, logl = sum(log(S) + top), terms = terms)
}
total <- function(theta, C) pieces(theta, C)$logl
gradient <- function(theta, C) {
  q <- pieces(theta, C)
  gb <- unlist(lapply(1:C, function(c) colSums(q$W[, c] * q$terms[[c]]$g)))
  gt <- unlist(lapply(1:(C - 1), function(c) colSums((q$W[, c] - q$PI[, c]) * Z)))
  c(gb, gt)
}
out <- file("latent_class_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
fit_case <- function(tag, C, start) {
  th0 <- start
  put(paste0(tag, ".theta"), th0)
  put(paste0(tag, ".logl.at"), total(th0, C))
  put(paste0(tag, ".grad.at"), gradient(th0, C))
  fit <- optim(start, function(th) -total(th, C), function(th) -gradient(th, C),
               method = "BFGS", control = list(reltol = 1e-15, maxit = 2000))
  b <- fit$par
  put(paste0(tag, ".estimates"), b)
  put(paste0(tag, ".logl"), -fit$value)
  H <- hessian(function(th) total(th, C), b)
  put(paste0(tag, ".se"), sqrt(diag(solve(-H))))
  q <- pieces(b, C)
  put(paste0(tag, ".avgclasp"), colMeans(q$PI))
  w <- q$W
  put(paste0(tag, ".classp_i.first"), as.vector(t(w[1:5, ])))
  put(paste0(tag, ".class_i.first"), apply(w[1:5, ], 1, which.max))
  put(paste0(tag, ".classp_i.sum"), colSums(w))
  put(paste0(tag, ".class_i.count"), tabulate(apply(w, 1, which.max), C))
  ent <- -sum(ifelse(w > 0, w * log(w), 0))
  put(paste0(tag, ".entropy"), ent / (N * log(C)))
  # The class probabilities when the class model holds constants only are reported as
  # p_c = exp(th_c) / sum exp(th); this case has inc, so only the averages are kept.
}
fit_case("C2", 2, c(beta_true[1, ], beta_true[2, ], 0.2, 0.5))
fit_case("C3", 3, c(as.vector(t(beta_true)), as.vector(t(th_true[1:2, ]))))

# Constants only in the class model (two classes): the class probabilities and their
# delta-method standard errors.
Z1 <- matrix(1, N, 1)
pieces1 <- function(theta) {
  B <- rbind(theta[1:3], theta[4:6])
  U <- cbind(theta[7], 0)
  LL <- sapply(1:2, function(c) class_terms(B[c, ])$ll)
  p <- exp(U) / sum(exp(U))
  top <- apply(LL, 1, max)
  sum(log(colSums(t(exp(LL - top)) * as.vector(p))) + top)
}
fit1 <- optim(c(beta_true[1, ], beta_true[2, ], 0.3), function(th) -pieces1(th),
              method = "BFGS", control = list(reltol = 1e-15, maxit = 2000))
H1 <- hessian(pieces1, fit1$par)
V1 <- solve(-H1)
put("K.estimates", fit1$par)
put("K.logl", -fit1$value)
put("K.se", sqrt(diag(V1)))
p1 <- exp(fit1$par[7]) / (1 + exp(fit1$par[7]))
put("K.prbcls", c(p1, 1 - p1))
put("K.prbcls.se", rep(p1 * (1 - p1) * sqrt(V1[7, 7]), 2))

# The multinomial logit of the pooled sample (one class of probability near 1).
mnl <- optim(c(-0.5, 0.5, 0.3), function(b) -sum(class_terms(b)$ll), method = "BFGS",
             control = list(reltol = 1e-15))
put("M.estimates", mnl$par)
put("M.logl", -mnl$value)
close(out)
