# Reference values for the latent class logit with random parameters (LCRP) on latent_class.csv
# (made by make_latent_class_oracle.R): two classes, x1's coefficient normal in each class
# (mean b1_c, spread s_c), x2 and x3 fixed, class model ONE and inc (class 2 at 0).
# The simulated class likelihood uses the estimator's Halton points: person i, draw r takes
# index (i - 1) R + r + 10 in base 2 (our own radical inverse) and its standard normal quantile;
# the same points serve every class. R = 25.
# Parameters: b1_1 b2_1 b3_1 s_1 b1_2 b2_2 b3_2 s_2 th_one th_inc.
# Run from this folder: Rscript make_latent_class_rp_oracle.R (writes
# latent_class_rp_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
d <- read.csv("latent_class.csv")
J <- 3; Tn <- 8; R <- 25
X <- as.matrix(d[, c("x1", "x2", "x3")])
N <- max(d$id)
Y <- matrix(d$choice, nrow = J)
inc <- d$inc[seq(1, nrow(d), by = J * Tn)]
radical_inverse <- function(n, base) {
  h <- 0; f <- 1 / base
  while (n > 0) { h <- h + f * (n %% base); n <- n %/% base; f <- f / base }
  h
}
W <- t(sapply(1:N, function(i) qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, base = 2))))
person <- rep(1:N, each = Tn)
# ln of the class's simulated likelihood per person: (1/R) sum_r prod_t P_t(b1 + s v_ir).
class_ll <- function(b, s) {
  Lr <- sapply(1:R, function(r) {
    v <- rep(W[, r], each = Tn * J)
    V <- matrix(X[, 1] * (b[1] + s * v) + X[, 2] * b[2] + X[, 3] * b[3], nrow = J)
    lp <- colSums(V * Y) - log(colSums(exp(V)))
    exp(as.vector(tapply(lp, person, sum)))
  })
  log(rowMeans(Lr))
}
loglik <- function(th) {
  LL <- cbind(class_ll(th[1:3], th[4]), class_ll(th[5:7], th[8]))
  a <- th[9] + th[10] * inc
  lp <- cbind(a, 0) - log1p(exp(a))
  M <- LL + lp
  top <- apply(M, 1, max)
  sum(log(rowSums(exp(M - top))) + top)
}
out <- file("latent_class_rp_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
at <- c(-1.2, 0.35, 0.9, 0.5, -0.15, 1.5, -0.6, 0.3, 0.7, 0.35)
put("theta", at)
put("logl.at", loglik(at))
fit <- optim(at, function(th) -loglik(th), function(th) -grad(loglik, th), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 3000))
put("estimates", fit$par)
put("logl", -fit$value)
H <- hessian(loglik, fit$par)
put("se", sqrt(diag(solve(-H))))
close(out)

# Tied spreads (;Fcn=x1(n,0.5)): x1's spread in each class is 0.5 times its mean, b1 (1 + 0.5 v).
# Parameters: b1_1 b2_1 b3_1 b1_2 b2_2 b3_2 th_one th_inc.
loglik_tied <- function(th) loglik(c(th[1:3], 0.5 * th[1], th[4:6], 0.5 * th[4], th[7:8]))
out <- file("latent_class_rp_reference.txt", "a")
at <- c(-1.2, 0.35, 0.9, -0.15, 1.5, -0.6, 0.7, 0.35)
put("tied.theta", at)
put("tied.logl.at", loglik_tied(at))
fit <- optim(at, function(th) -loglik_tied(th), function(th) -grad(loglik_tied, th),
             method = "BFGS", control = list(reltol = 1e-15, maxit = 3000))
put("tied.estimates", fit$par)
put("tied.logl", -fit$value)
put("tied.se", sqrt(diag(solve(-hessian(loglik_tied, fit$par)))))
close(out)
