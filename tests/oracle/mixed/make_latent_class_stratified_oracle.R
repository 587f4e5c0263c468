# Reference values of the latent-class form of the negative binomial for an on-site
# (endogenously stratified) sample and of its average partial effects, written to
# latent_class_stratified_reference.txt (read by tests/engine/mixed/latent_class_test.cpp).
# The data (latent_class_stratified.csv): 300 visitors observed in 4 periods, each drawn from
# one of two classes (probabilities 0.4, 0.6) with its own NB2 mean lambda = exp(b'x) and
# dispersion alpha; a visit count of the on-site sample is the size-biased NB2 count,
# y = 1 + NB(size = 1/alpha + 1, mean = lambda (1 + alpha)), whose density is
#   ln f = ln y + y ln a + (y - 1) ln l - (y + 1/a) ln(1 + a l)
#          + lgamma(y + 1/a) - lgamma(1/a) - lgamma(y + 1)
# and whose mean is m = 1 + (1 + alpha) lambda.
# The model is fitted here by maximum likelihood over the mixture (class 2's probability
# parameter fixed at zero), V the inverse of numDeriv's Hessian of -ln L. b is laid out as the
# engine's: class 1 (one, x1, d1, alpha), class 2, then the two class-probability parameters.
# The effects: the class blocks averaged with the prior probabilities pi (held fixed),
# bbar = sum_c pi_c b_c, and the average effects on m(i) over the sample's periods at bbar: x1 a
# derivative, d1 (0/1) the change of m(i) as d1 goes from 0 to 1 (the constant has no row).
# Standard errors J V J' with numDeriv's Jacobian of the effects by every parameter of b.
# Run from this folder: Rscript make_latent_class_stratified_oracle.R
suppressMessages(library(numDeriv))
set.seed(20261216)
N <- 300; T <- 4
cls <- ifelse(runif(N) < 0.4, 1, 2)
beta <- rbind(c(0.2, 0.6, -0.5), c(1.4, -0.3, 0.4))
alpha <- c(0.4, 0.8)
d <- data.frame(id = rep(1:N, each = T), x1 = round(rnorm(N * T), 6),
                d1 = rbinom(N * T, 1, 0.45))
c_row <- cls[d$id]
lam <- exp(beta[c_row, 1] + beta[c_row, 2] * d$x1 + beta[c_row, 3] * d$d1)
a <- alpha[c_row]
d$y <- 1 + rnbinom(N * T, size = 1 / a + 1, mu = lam * (1 + a))
write.csv(d[, c("id", "y", "x1", "d1")], "latent_class_stratified.csv", quote = FALSE,
          row.names = FALSE)
d <- read.csv("latent_class_stratified.csv")
X <- cbind(1, d$x1, d$d1)
y <- d$y
KX <- 3; KC <- KX + 1

lnf <- function(bc) {
  l <- exp(drop(X %*% bc[1:KX])); a <- bc[KC]
  log(y) + y * log(a) + (y - 1) * log(l) - (y + 1 / a) * log(1 + a * l) +
    lgamma(y + 1 / a) - lgamma(1 / a) - lgamma(y + 1)
}
# p: the 9 free parameters (class 1, class 2, class 1's probability parameter).
full <- function(p) c(p, 0)
loglik <- function(th) {
  L1 <- tapply(lnf(th[1:KC]), d$id, sum)
  L2 <- tapply(lnf(th[KC + 1:KC]), d$id, sum)
  c1 <- th[2 * KC + 1]
  lp1 <- c1 - log1p(exp(c1)); lp2 <- -log1p(exp(c1))
  m <- pmax(lp1 + L1, lp2 + L2)
  sum(m + log(exp(lp1 + L1 - m) + exp(lp2 + L2 - m)))
}
nll <- function(p) {
  if (p[KC] <= 0 || p[2 * KC] <= 0) return(1e10)
  -loglik(full(p))
}
start <- c(0.1, 0.5, -0.4, 0.5, 1.3, -0.2, 0.3, 0.5, 0)
p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 20000))$par
for (it in 1:10) p <- p - drop(solve(hessian(nll, p), grad(nll, p)))
Vf <- solve(hessian(nll, p))
th <- full(p)
K <- length(th)
V <- matrix(0, K, K); V[1:9, 1:9] <- Vf
pi1 <- exp(th[9]) / (1 + exp(th[9])); pi_c <- c(pi1, 1 - pi1)

m_of <- function(bb, Xm) (1 + bb[KC]) * exp(drop(Xm %*% bb[1:KX])) + 1
effects <- function(t) {
  bb <- pi_c[1] * t[1:KC] + pi_c[2] * t[KC + 1:KC]
  X1 <- X; X1[, 3] <- 1; X0 <- X; X0[, 3] <- 0
  c(0, mean(bb[2] * (1 + bb[KC]) * exp(drop(X %*% bb[1:KX]))),
    mean(m_of(bb, X1) - m_of(bb, X0)))
}
J <- jacobian(effects, th)

out <- c(sprintf("# made by tests/oracle/mixed/make_latent_class_stratified_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
put("nbe.b", th)
put("nbe.se", sqrt(diag(V))[1:9])
put("nbe.logl", loglik(th))
put("nbe.V", V)
put("nbe.pi", pi_c)
# The rows of the table: x1, d1 (the constant has none).
put("nbe.ape", effects(th)[-1])
put("nbe.apese", sqrt(diag(J %*% V %*% t(J)))[-1])
put("nbe.means", colMeans(X))
writeLines(out, "latent_class_stratified_reference.txt")
