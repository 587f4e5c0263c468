# Reference values for the covariance options and willingness to pay of the latent class logit
# on latent_class.csv (made by make_latent_class_oracle.R): two classes, class model ONE and inc,
# panels of 8 situations. At optim's estimates (BFGS, analytic gradient):
#   V      the inverse of minus numDeriv's Hessian of the log likelihood,
#   robust V G V, G the sum over persons of their score outer products,
#   cluster V M V over clusters of 4 consecutive persons (;Cluster=32 situations):
#          M = G/(G-1) (sum_g s_g s_g' - T T'/G), s_g the clusters' score sums, T their total,
#   wtp    per person |bhat_2 / bhat_1|, bhat = sum_c w_c b_c (the posterior-weighted
#          coefficients of x2 and x1), and the posterior deviation of the class ratios
#          -b_c2 / b_c1.
# Parameter order: b1_1 b2_1 b3_1 b1_2 b2_2 b3_2 th_1 (ONE) th_1 (inc).
# Run from this folder: Rscript make_latent_class_options_oracle.R (writes
# latent_class_options_reference.txt).
suppressMessages(library(numDeriv))
options(digits = 17)
d <- read.csv("latent_class.csv")
J <- 3; Tn <- 8; K <- 3; C <- 2
X <- as.matrix(d[, c("x1", "x2", "x3")])
N <- max(d$id)
id <- d$id
Y <- matrix(d$choice, nrow = J)
Z <- cbind(1, d$inc[seq(1, nrow(d), by = J * Tn)])
class_terms <- function(b) {
  V <- matrix(X %*% b, nrow = J)
  P <- exp(V) / rep(colSums(exp(V)), each = J)
  lp <- colSums(V * Y) - log(colSums(exp(V)))
  ll <- as.vector(tapply(lp, rep(1:N, each = Tn), sum))
  q <- as.vector(Y - P)
  g <- apply(X * q, 2, function(col) as.vector(tapply(col, id, sum)))
  list(ll = ll, g = g)
}
pieces <- function(theta) {
  B <- rbind(theta[1:3], theta[4:6])
  U <- cbind(Z %*% theta[7:8], 0)
  PI <- exp(U) / rowSums(exp(U))
  terms <- lapply(1:C, function(c) class_terms(B[c, ]))
  LL <- sapply(terms, function(t) t$ll)
  top <- apply(LL, 1, max)
  JN <- PI * exp(LL - top)
  S <- rowSums(JN)
  list(B = B, PI = PI, W = JN / S, logl = sum(log(S) + top), terms = terms)
}
total <- function(theta) pieces(theta)$logl
# Per person (rows) the score of ln L_i.
scores <- function(theta) {
  q <- pieces(theta)
  cbind(q$W[, 1] * q$terms[[1]]$g, q$W[, 2] * q$terms[[2]]$g, (q$W[, 1] - q$PI[, 1]) * Z)
}
gradient <- function(theta) colSums(scores(theta))
fit <- optim(c(-1.0, 0.6, 1.2, -0.2, 1.5, -0.6, 0.2, 0.5), function(th) -total(th),
             function(th) -gradient(th), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 2000))
b <- fit$par
V <- solve(-hessian(total, b))
S <- scores(b)
robust <- V %*% crossprod(S) %*% V
cl <- (1:N - 1) %/% 4
sg <- rowsum(S, cl)
G <- nrow(sg)
Tt <- colSums(sg)
M <- G / (G - 1) * (crossprod(sg) - outer(Tt, Tt) / G)
clustered <- V %*% M %*% V
q <- pieces(b)
bhat <- q$W %*% q$B
ratio <- -q$B[, 2] / q$B[, 1]
m1 <- as.vector(q$W %*% ratio)
m2 <- as.vector(q$W %*% ratio^2)
out <- file("latent_class_options_reference.txt", "w")
put <- function(key, v) cat(key, format(v, digits = 17), "\n", file = out)
cat("#", R.version.string, "numDeriv", as.character(packageVersion("numDeriv")), "\n", file = out)
put("estimates", b)
put("logl", -fit$value)
put("se", sqrt(diag(V)))
put("robust.se", sqrt(diag(robust)))
put("cluster.se", sqrt(diag(clustered)))
put("wtp.first", abs(bhat[1:10, 2] / bhat[1:10, 1]))
put("sdwtp.first", sqrt(pmax(m2 - m1^2, 0))[1:10])
put("wtp.sum", sum(abs(bhat[, 2] / bhat[, 1])))
close(out)
