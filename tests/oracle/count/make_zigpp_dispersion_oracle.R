# Reference values for the zero-inflated generalized Poisson P form with a dispersion function
# (;Hfn=fem; tests/engine/count/count_zigpp_test.cpp): art on fem, mar, kid5, phd, ment of
# bioChemists, a logistic point mass at zero on (one, ment), the count part
# ln P(y) = q idx + (y - 1) ln A - y ln B - ln y! - A / B with A = lambda^q + alpha_i y,
# B = lambda^(q - 1) + alpha_i, alpha_i = d1 + d2 fem and q = 2 - P. Fitted by optim and
# Newton steps; standard errors from the inverse outer product of the per-observation scores.
# The same count part without the point mass at zero, with its effects at the means
# (lambda-bar b, delta method with G = lambda-bar (I + b xbar')).
# Run from this folder: Rscript make_zigpp_dispersion_oracle.R
bio <- read.csv("biochem.csv")[, -1]
out <- file("zigpp_dispersion_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
X <- model.matrix(~ fem + mar + kid5 + phd + ment, bio); y <- bio$art; k <- ncol(X)
Z <- cbind(1, bio$ment)
W <- cbind(1, bio$fem)
ll_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); g <- p[k + 1:2]; al <- drop(W %*% p[k + 3:4])
  q <- 2 - p[k + 5]
  A <- lam^q + al * y; B <- lam^(q - 1) + al
  lp <- q * log(lam) + (y - 1) * log(A) - y * log(B) - lgamma(y + 1) - A / B
  w <- plogis(drop(Z %*% g))
  ifelse(y == 0, log(w + (1 - w) * exp(lp)), log(1 - w) + lp)
}
nll <- function(p) {
  v <- -sum(ll_obs(p))
  if (is.finite(v)) v else 1e10
}
numgrad <- function(p, f, h = 1e-6) {
  sapply(seq_along(p), function(j) {
    e <- rep(0, length(p)); e[j] <- h * max(1, abs(p[j]))
    (f(p + e) - f(p - e)) / (2 * e[j])
  })
}
pstart <- coef(glm(art ~ fem + mar + kid5 + phd + ment, family = poisson, data = bio))
p <- optim(c(pstart, 0, 0, 0, 0, 2), nll, method = "BFGS",
           control = list(reltol = 1e-16, maxit = 20000))$par
for (it in 1:10) {
  H <- optimHess(p, nll)
  step <- tryCatch(drop(solve(H, numgrad(p, nll))), error = function(e) NULL)
  if (is.null(step) || nll(p - step) > nll(p)) break
  p <- p - step
}
S <- sapply(seq_along(p), function(j) {
  e <- rep(0, length(p)); e[j] <- 1e-6 * max(1, abs(p[j]))
  (ll_obs(p + e) - ll_obs(p - e)) / (2 * e[j])
})
put("zigpph.b", p)
put("zigpph.se", sqrt(diag(solve(crossprod(S)))))
put("zigpph.logl", -nll(p))
put("zigpph.grad", max(abs(colSums(S))))

gp_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); al <- drop(W %*% p[k + 1:2]); q <- 2 - p[k + 3]
  A <- lam^q + al * y; B <- lam^(q - 1) + al
  q * log(lam) + (y - 1) * log(A) - y * log(B) - lgamma(y + 1) - A / B
}
gnll <- function(p) {
  v <- -sum(gp_obs(p))
  if (is.finite(v)) v else 1e10
}
p <- optim(c(pstart, 0, 0, 2), gnll, method = "BFGS",
           control = list(reltol = 1e-16, maxit = 20000))$par
for (it in 1:10) {
  H <- optimHess(p, gnll)
  step <- tryCatch(drop(solve(H, numgrad(p, gnll))), error = function(e) NULL)
  if (is.null(step) || gnll(p - step) > gnll(p)) break
  p <- p - step
}
S <- sapply(seq_along(p), function(j) {
  e <- rep(0, length(p)); e[j] <- 1e-6 * max(1, abs(p[j]))
  (gp_obs(p + e) - gp_obs(p - e)) / (2 * e[j])
})
V <- solve(crossprod(S))
put("gpph.b", p)
put("gpph.logl", -gnll(p))
put("gpph.grad", max(abs(colSums(S))))
xm <- colMeans(X); lm <- exp(sum(xm * p[1:k]))
G <- cbind(lm * (diag(k) + outer(p[1:k], xm)), matrix(0, k, length(p) - k))
put("gpph.pe", (lm * p[1:k])[-1])
put("gpph.pese", sqrt(diag(G %*% V %*% t(G)))[-1])
close(out)
