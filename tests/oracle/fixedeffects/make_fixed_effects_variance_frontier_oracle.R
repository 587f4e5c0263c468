# Reference values for the fixed-effects frontier whose group effects enter the variance of the
# inefficiency: a seeded production frontier panel (30 groups x 20 periods) with ln sigma_u^2 =
# a(i) + 0.8 w, a(i) drawn around -1, and sigma_v = 0.25. The model is fitted here by maximum
# likelihood with one constant per group in ln sigma_u^2; the standard errors are the inverse of
# numDeriv's Hessian over all parameters. The pooled heteroscedastic frontier supplies the start
# values in the engine only.
# Run: Rscript make_fixed_effects_variance_frontier_oracle.R (writes the csv and the reference).
library(numDeriv)
out <- character()
put <- function(name, v) out <<- c(out, sprintf("%s %.12g", name, v))

set.seed(11)
G <- 30; Tn <- 20
id <- rep(1:G, each = Tn)
x1 <- rnorm(G * Tn)
x2 <- runif(G * Tn, 0, 2)
w <- runif(G * Tn, 0, 2)
a <- rep(rnorm(G, -1, 0.5), each = Tn)
su <- sqrt(exp(a + 0.8 * w))
lq <- 1 + 0.6 * x1 + 0.3 * x2 + 0.25 * rnorm(G * Tn) - abs(su * rnorm(G * Tn))
d <- data.frame(id = id, lq = round(lq, 8), x1 = round(x1, 8), x2 = round(x2, 8),
                w = round(w, 8))
write.csv(d, "variance_frontier_panel.csv", row.names = FALSE, quote = FALSE)

X <- cbind(1, d$x1, d$x2)
D <- model.matrix(~ factor(d$id) - 1)
# Parameters (beta, alpha_i, delta_w, ln sigma_v^2).
ll_at <- function(p) {
  b <- p[1:3]; al <- p[4:(3 + G)]; dw <- p[4 + G]; kv <- p[5 + G]
  e <- d$lq - drop(X %*% b)
  su2 <- exp(drop(D %*% al) + dw * d$w); sv2 <- exp(kv)
  s <- sqrt(su2 + sv2); l <- sqrt(su2 / sv2)
  sum(log(2) - log(s) + dnorm(e / s, log = TRUE) + pnorm(-l * e / s, log.p = TRUE))
}
gr_at <- function(p) grad(ll_at, p)
ols <- lm.fit(X, d$lq)
p0 <- c(ols$coefficients + c(0.5, 0, 0), rep(-1, G), 0.5, log(0.1))
o <- optim(p0, ll_at, gr_at, method = "BFGS",
           control = list(fnscale = -1, reltol = 1e-14, maxit = 5000))
p <- o$par
for (it in 1:20) {
  H <- hessian(ll_at, p)
  step <- solve(H, gr_at(p))
  p <- p - step
  if (max(abs(step)) < 1e-11) break
}
V <- solve(-hessian(ll_at, p))
se <- sqrt(diag(V))
keys <- c("one", "x1", "x2")
for (j in 1:3) { put(paste0("vlf_b_", keys[j]), p[j]); put(paste0("vlf_se_", keys[j]), se[j]) }
put("vlf_delta_w", p[4 + G]); put("vlf_se_delta_w", se[4 + G])
put("vlf_lnsv2", p[5 + G]); put("vlf_se_lnsv2", se[5 + G])
put("vlf_alpha_1", p[4])
put("vlf_logl", ll_at(p))
# The first row's E[u | eps] (Jondrow et al. with that row's variances).
su2 <- exp(p[4] + p[4 + G] * d$w[1]); sv2 <- exp(p[5 + G])
e1 <- d$lq[1] - sum(X[1, ] * p[1:3])
ms <- -e1 * su2 / (su2 + sv2); ss <- sqrt(su2 * sv2 / (su2 + sv2))
put("vlf_u_1", ms + ss * dnorm(ms / ss) / pnorm(ms / ss))
writeLines(out, "fixed_effects_variance_frontier_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_variance_frontier_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_variance_frontier_oracle.R with R 4.2.2 (packages numDeriv)", "# Reference values for the fixed-effects frontier whose group effects enter the variance of the"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
