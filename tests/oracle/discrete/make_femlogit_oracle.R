# Reference values for FEMLOGIT and the conditional fixed-effects, sequential and
# semiparametric logit criteria. Simulated panels (fixed seed, person effects correlated with
# x): a binary panel (500 persons x 5 periods), a two-alternative panel (500 x 5) and a
# three-alternative panel (500 x 6), each one row per alternative and period. References:
# survival::clogit(method = "exact") for every conditional likelihood, the minimum-distance
# combination coded here, the conditional probabilities and fixed effects of criterion 52 by
# enumeration, per-stage glm(binomial) fits for the sequential logit, and the kernel
# likelihood of the semiparametric model with its numDeriv gradient.
# Run from this folder: Rscript make_femlogit_oracle.R
# (writes fem_binary.csv, fem_two.csv, fem_three.csv, fem_small.csv, fem_small_plain.csv,
# fem_ordered.csv, fem_kernel.csv and femlogit_reference.txt; examples/data/fempanel.csv, the example of docs/commands.md, is a
# copy of fem_small_plain.csv).
suppressMessages({library(survival); library(numDeriv)})
options(digits = 17)
set.seed(20261214)

out <- file("femlogit_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "survival",
                 packageDescription("survival")$Version, "numDeriv",
                 packageDescription("numDeriv")$Version), out)
rlogis_ev <- function(n) -log(-log(runif(n)))  # type I extreme value

# ---- binary panel: 500 persons x 5 periods ----
N <- 500; Tn <- 5
id <- rep(1:N, each = Tn); t <- rep(1:Tn, N)
x1 <- round(rnorm(N * Tn), 4); x2 <- round(rnorm(N * Tn) + 0.5 * (t > 3), 4)
alpha <- 0.8 * ave(x1, id) + rnorm(N)[id]
y <- as.integer(alpha + 1.0 * x1 - 0.5 * x2 + rlogis(N * Tn) > 0)
bin <- data.frame(id, t, y, x1, x2)
write.csv(bin, "fem_binary.csv", row.names = TRUE)
f <- clogit(y ~ x1 + x2 + strata(id), data = bin, method = "exact")
put("binary.b", coef(f)); put("binary.se", sqrt(diag(vcov(f))))
put("binary.logl", f$loglik[2]); put("binary.logl0", f$loglik[1])
S <- ave(y, id, FUN = sum)
put("binary.never", sum(tapply(y, id, sum) == 0))
put("binary.always", sum(tapply(y, id, sum) == Tn))

# Criterion 52 at fixed b: each person's conditional probability of the observed sequence,
# by enumerating the subsets, and the fixed effect ln(pbar/(1 - pbar)) - ln(mean exp(x'b)).
bfix <- c(0.8, -0.3)
prob <- numeric(N); fe <- numeric(N)
for (i in 1:N) {
  r <- which(id == i); xb <- bfix[1] * x1[r] + bfix[2] * x2[r]; s <- sum(y[r])
  if (s == 0 || s == Tn) { prob[i] <- 1; fe[i] <- if (s == 0) -1e20 else 1e20; next }
  subsets <- combn(Tn, s)
  den <- sum(apply(subsets, 2, function(c) exp(sum(xb[c]))))
  prob[i] <- exp(sum(xb[y[r] == 1])) / den
  pbar <- s / Tn
  fe[i] <- log(pbar / (1 - pbar)) - log(mean(exp(xb)))
}
put("c52.b", bfix); put("c52.prob", prob); put("c52.alpha", fe)
put("c52.alphamean", mean(fe[abs(fe) < 1e19]))
put("c52.logl", sum(log(prob)))

# ---- two alternatives: 500 persons x 5 periods x 2 rows ----
N <- 500; Tn <- 5; J <- 2
grid <- expand.grid(alt = 1:J, t = 1:Tn, id = 1:N)[, c("id", "t", "alt")]
n <- nrow(grid)
grid$x1 <- round(rnorm(n), 4); grid$x2 <- round(rnorm(n), 4)
a1 <- rnorm(N) + 0.5 * tapply(grid$x1[grid$alt == 1], grid$id[grid$alt == 1], mean)
u <- with(grid, 0.9 * x1 - 0.6 * x2 + ifelse(alt == 1, a1[id], 0)) + rlogis_ev(n)
grid$y <- as.integer(ave(u, grid$id, grid$t, FUN = function(v) v == max(v)))
write.csv(grid[, c("id", "t", "alt", "y", "x1", "x2")], "fem_two.csv", row.names = TRUE)
one <- grid[grid$alt == 1, ]; two <- grid[grid$alt == 2, ]
d <- data.frame(id = one$id, y = one$y, d1 = one$x1 - two$x1, d2 = one$x2 - two$x2)
f <- clogit(y ~ d1 + d2 + strata(id), data = d, method = "exact")
put("two.b", coef(f)); put("two.se", sqrt(diag(vcov(f))))
put("two.logl", f$loglik[2]); put("two.logl0", f$loglik[1])

# ---- three alternatives: 500 persons x 6 periods x 3 rows, base 3 ----
N <- 500; Tn <- 6; J <- 3
grid <- expand.grid(alt = 1:J, t = 1:Tn, id = 1:N)[, c("id", "t", "alt")]
n <- nrow(grid)
grid$x1 <- round(rnorm(n), 4); grid$x2 <- round(rnorm(n), 4)
# z is the same in every row of a choice set: it must be dropped.
grid$z <- round(rnorm(N * Tn), 4)[(grid$id - 1) * Tn + grid$t]
ai <- cbind(rnorm(N) + 0.4 * tapply(grid$x1, grid$id, mean), rnorm(N), 0)
u <- with(grid, 0.7 * x1 - 0.4 * x2 + ai[cbind(id, alt)]) + rlogis_ev(n)
grid$y <- as.integer(ave(u, grid$id, grid$t, FUN = function(v) v == max(v)))
write.csv(grid[, c("id", "t", "alt", "y", "x1", "x2", "z")], "fem_three.csv", row.names = TRUE)
base <- grid[grid$alt == 3, ]
bs <- list(); Vs <- list(); ll <- 0; ll0 <- 0
for (h in 1:2) {
  g <- grid[grid$alt == h, ]
  d <- data.frame(id = g$id, y = g$y, d1 = g$x1 - base$x1, d2 = g$x2 - base$x2)
  f <- clogit(y ~ d1 + d2 + strata(id), data = d, method = "exact")
  bs[[h]] <- coef(f); Vs[[h]] <- vcov(f)
  ll <- ll + f$loglik[2]; ll0 <- ll0 + f$loglik[1]
  put(sprintf("three.run%d.b", h), coef(f)); put(sprintf("three.run%d.se", h), sqrt(diag(vcov(f))))
  put(sprintf("three.run%d.logl", h), f$loglik[2])
}
W <- lapply(Vs, solve)
V <- solve(W[[1]] + W[[2]]); b <- V %*% (W[[1]] %*% bs[[1]] + W[[2]] %*% bs[[2]])
put("three.b", b); put("three.V", t(V)); put("three.se", sqrt(diag(V)))
put("three.logl", ll); put("three.logl0", ll0)
cnt <- tapply(grid$y, list(grid$id, grid$alt), sum)
# The first 50 persons, for the derivative check and the script test (READ wants no row labels).
small <- grid[grid$id <= 50, c("id", "t", "alt", "y", "x1", "x2", "z")]
write.csv(small, "fem_small.csv", row.names = TRUE)
write.csv(small, "fem_small_plain.csv", row.names = FALSE)
sb <- small[small$alt == 3, ]; bs2 <- list(); W2 <- list(); lls <- 0
for (h in 1:2) {
  g <- small[small$alt == h, ]
  d <- data.frame(id = g$id, y = g$y, d1 = g$x1 - sb$x1, d2 = g$x2 - sb$x2)
  f <- clogit(y ~ d1 + d2 + strata(id), data = d, method = "exact")
  bs2[[h]] <- coef(f); W2[[h]] <- solve(vcov(f)); lls <- lls + f$loglik[2]
}
Vsm <- solve(W2[[1]] + W2[[2]]); bsm <- Vsm %*% (W2[[1]] %*% bs2[[1]] + W2[[2]] %*% bs2[[2]])
put("small.b", bsm); put("small.se", sqrt(diag(Vsm))); put("small.logl", lls)
put("three.never", colSums(cnt == 0)); put("three.always", colSums(cnt == Tn))
put("three.total", colSums(cnt)); put("three.pct", 100 * colSums(cnt) / sum(cnt))

# ---- sequential logit: 1000 observations, outcomes 0..2, K = 3 (one, x1, x2) ----
M <- 1000
x1 <- round(rnorm(M), 4); x2 <- round(runif(M), 4)
c1 <- plogis(0.3 + 0.8 * x1 - 0.5 * x2); c2 <- plogis(-0.2 + 0.4 * x1 + 0.9 * x2)
yo <- ifelse(runif(M) > c1, 0L, ifelse(runif(M) > c2, 1L, 2L))
write.csv(data.frame(y = yo, x1, x2), "fem_ordered.csv", row.names = TRUE)
s1 <- glm(I(yo >= 1) ~ x1 + x2, family = binomial)
s2 <- glm(I(yo >= 2) ~ x1 + x2, family = binomial, subset = yo >= 1)
put("seq.b", c(coef(s1), coef(s2)))
put("seq.se", c(sqrt(diag(vcov(s1))), sqrt(diag(vcov(s2)))))
put("seq.logl", as.numeric(logLik(s1) + logLik(s2)))

# ---- semiparametric kernel likelihood: 300 observations, K = 2, h = 0.5 ----
M <- 300
k1 <- round(rnorm(M), 4); k2 <- round(rnorm(M), 4)
yk <- as.integer(1.0 * k1 - 0.5 * k2 + rlogis(M) > 0)
write.csv(data.frame(y = yk, x1 = k1, x2 = k2), "fem_kernel.csv", row.names = TRUE)
X <- cbind(k1, k2); h <- 0.5; bk <- c(1.0, -0.5)
kernel_p <- function(b, cdf) {
  v <- as.vector(X %*% b)
  Kmat <- cdf(outer(v, v, "-") / h)
  as.vector(Kmat %*% yk) / rowSums(Kmat)
}
kernel_ll <- function(b, cdf) { P <- kernel_p(b, cdf); sum(yk * log(P) + (1 - yk) * log(1 - P)) }
for (k in list(list("logistic", plogis), list("normal", pnorm))) {
  put(sprintf("kernel.%s.logl", k[[1]]), kernel_ll(bk, k[[2]]))
  put(sprintf("kernel.%s.grad", k[[1]]),
      grad(function(b) kernel_ll(b, k[[2]]), bk, method.args = list(r = 6)))
  put(sprintf("kernel.%s.meanp", k[[1]]), mean(kernel_p(bk, k[[2]])))
}
put("kernel.b", bk); put("kernel.logistic.p", kernel_p(bk, plogis))
close(out)
