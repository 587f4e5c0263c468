# Reference values for the zero-inflated generalized Poisson P form (tests/engine/count/count_keep_test.cpp):
# art on fem, mar, kid5, phd, ment of bioChemists, a logistic point mass at zero on (one, ment),
# the count part ln P(y) = q idx + (y - 1) ln A - y ln B - ln y! - A / B with A = lambda^q +
# alpha y, B = lambda^(q - 1) + alpha and q = 2 - P (mean lambda). Fitted by optim and Newton
# steps; standard errors from the inverse outer product of the per-observation scores; the
# average effect of MENT (in both equations) on E[y] = (1 - F) lambda by central differences.
# Run from this folder: Rscript make_zigpp_oracle.R
bio <- read.csv("biochem.csv")[, -1]
out <- file("zigpp_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
X <- model.matrix(~ fem + mar + kid5 + phd + ment, bio); y <- bio$art; k <- ncol(X)
Z <- cbind(1, bio$ment)
ll_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k])); g <- p[k + 1:2]; al <- p[k + 3]; q <- 2 - p[k + 4]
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
p <- optim(c(pstart, 0, 0, 0, 2), nll, method = "BFGS",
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
put("zigpp.b", p)
put("zigpp.se", sqrt(diag(solve(crossprod(S)))))
put("zigpp.logl", -nll(p))
put("zigpp.grad", max(abs(colSums(S))))
lam <- exp(drop(X %*% p[1:k])); w <- plogis(drop(Z %*% p[k + 1:2]))
put("zigpp.fit", ((1 - w) * lam)[1:6])
put("zigpp.prob", exp(ll_obs(p))[1:6])
# The average effect of MENT, in both equations, on E[y] = (1 - F(z'g)) lambda.
emean <- function(d) {
  X1 <- X; X1[, "ment"] <- X1[, "ment"] + d; Z1 <- Z; Z1[, 2] <- Z1[, 2] + d
  mean((1 - plogis(drop(Z1 %*% p[k + 1:2]))) * exp(drop(X1 %*% p[1:k])))
}
put("zigpp.mean", emean(0))
put("zigpp.ment", (emean(1e-5) - emean(-1e-5)) / 2e-5)
close(out)
