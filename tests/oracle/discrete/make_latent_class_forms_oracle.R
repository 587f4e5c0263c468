# Reference values for the other latent class forms of the choice model, on latent_class.csv
# (made by make_latent_class_oracle.R), class model ONE only, maximised by optim (BFGS):
#  S: scaled classes (SLCL) with the coefficients common to the two classes (;FIX=x1,x2,x3):
#     class c's coefficients b exp(s_c), s_2 = 0; parameters b, th_1, s_1.
#  R: random regret classes (LCRR), two classes, every attribute through regret:
#     V_i = -sum_k [sum_j ln(1 + exp(b_k (x_jk - x_ik))) - ln 2]; parameters b_1, b_2, th_1.
#  E: endogenous attribute classes (;Pts=102): four classes of one coefficient vector b whose
#     first two entries are kept or set to 0 by the patterns 11, 10, 01, 00; parameters b,
#     th_1..th_3 (th_4 = 0).
# Run from this folder: Rscript make_latent_class_forms_oracle.R (writes
# latent_class_forms_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
d <- read.csv("latent_class.csv")
J <- 3; Tn <- 8; K <- 3
X <- as.matrix(d[, c("x1", "x2", "x3")])
N <- max(d$id)
Y <- matrix(d$choice, nrow = J)
person <- rep(1:N, each = Tn)
# ln L_ic of utilities V (rows x 1, J rows per situation).
person_ll <- function(V) {
  Vm <- matrix(V, nrow = J)
  lp <- colSums(Vm * Y) - log(colSums(exp(Vm)))
  as.vector(tapply(lp, person, sum))
}
logit_V <- function(b) as.vector(X %*% b)
regret_V <- function(b) {
  V <- numeric(nrow(X))
  for (s in 1:(nrow(X) / J)) {
    r <- (s - 1) * J + 1:J
    for (i in 1:J) {
      reg <- 0
      for (k in 1:K) reg <- reg + sum(log1p(exp(b[k] * (X[r, k] - X[r[i], k])))) - log(2)
      V[r[i]] <- -reg
    }
  }
  V
}
mixture <- function(LL, th) {
  p <- exp(th) / sum(exp(th))
  top <- apply(LL, 1, max)
  sum(log(as.vector(exp(LL - top) %*% p)) + top)
}
out <- file("latent_class_forms_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
# The scaled form's maximum is flat along b against s: its search takes numDeriv's gradient.
report <- function(tag, f, start, exact = FALSE) {
  gr <- if (exact) function(th) -grad(f, th) else NULL
  fit <- optim(start, function(th) -f(th), gr, method = "BFGS",
               control = list(reltol = 1e-15, maxit = 3000))
  put(paste0(tag, ".estimates"), fit$par)
  put(paste0(tag, ".logl"), -fit$value)
  H <- hessian(f, fit$par)
  put(paste0(tag, ".se"), sqrt(diag(solve(-H))))
}
scaled <- function(th) {
  b <- th[1:3]
  LL <- cbind(person_ll(logit_V(b * exp(th[5]))), person_ll(logit_V(b)))
  mixture(LL, c(th[4], 0))
}
report("S", scaled, c(-0.7, 0.5, 0.4, 0.3, 0.3), exact = TRUE)
regret <- function(th) {
  LL <- cbind(person_ll(regret_V(th[1:3])), person_ll(regret_V(th[4:6])))
  mixture(LL, c(th[7], 0))
}
report("R", regret, c(-1.0, 0.3, 0.8, -0.1, 1.5, -0.6, 1.0))
patterns <- rbind(c(1, 1), c(1, 0), c(0, 1), c(0, 0))
endogenous <- function(th) {
  b <- th[1:3]
  LL <- sapply(1:4, function(c) person_ll(logit_V(b * c(patterns[c, ], 1))))
  mixture(LL, c(th[4:6], 0))
}
report("E", endogenous, c(-0.7, 0.5, 0.4, 0.5, 0.2, 0.1))
close(out)
