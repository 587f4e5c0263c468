# Reference values for the fixed-effects Poisson truncated at zero.
# A seeded synthetic panel of 40 groups of 5 positive counts on x1 and x2 (zero-truncated
# Poisson draws around group effects); the truncated likelihood with one dummy per group,
# sum(y log lambda - lgamma(y + 1) - lambda - log(1 - exp(-lambda))), maximised by optim (BFGS
# with the analytic gradient) from the glm(poisson) fit, then polished by Newton steps; the
# standard errors are the slope block of the inverse of the analytic Hessian.
# Writes ztp_panel.csv and fixed_effects_truncated_reference.txt (name value lines).
# Run: Rscript make_fixed_effects_truncated_oracle.R (from this folder).
set.seed(20261216)
G <- 40
Tn <- 5
id <- rep(1:G, each = Tn)
a <- rep(rnorm(G, 0.2, 0.8), each = Tn)
x1 <- rnorm(G * Tn)
x2 <- runif(G * Tn) + 0.3 * rep(rnorm(G), each = Tn)
lam <- exp(a + 0.4 * x1 - 0.7 * x2)
# Zero-truncated draws by inversion of the truncated distribution.
u <- runif(G * Tn)
y <- qpois(ppois(0, lam) + u * (1 - ppois(0, lam)), lam)
y[y < 1] <- 1
p <- data.frame(id = id, y = y, x1 = x1, x2 = x2)
write.csv(p, "ztp_panel.csv", row.names = FALSE, quote = FALSE)

# A group whose counts are all 1 has its effect at minus infinity and adds nothing to the
# likelihood or the slopes: it is left out, as the estimator skips it.
keep <- id %in% which(tapply(y, id, max) > 1)
G1 <- length(unique(id[keep]))
id <- id[keep]; y <- y[keep]; x1 <- x1[keep]; x2 <- x2[keep]
X <- cbind(x1, x2, model.matrix(~ factor(id) - 1))
loglik <- function(b) {
  l <- exp(drop(X %*% b))
  sum(y * log(l) - lgamma(y + 1) - l - log(-expm1(-l)))
}
grad <- function(b) {
  l <- exp(drop(X %*% b))
  r <- 1 / expm1(l)
  drop(t(X) %*% (y - l - l * r))
}
hess <- function(b) {
  l <- exp(drop(X %*% b))
  r <- 1 / expm1(l)
  w <- -l - l * r + l^2 * r * (1 + r)
  t(X) %*% (X * w)
}
start <- coef(glm(y ~ x1 + x2 + factor(id) - 1, family = poisson))
fit <- optim(start, loglik, grad, method = "BFGS",
             control = list(fnscale = -1, maxit = 5000, reltol = 1e-15))
b <- fit$par
for (i in 1:20) b <- b - solve(hess(b), grad(b))
V <- solve(-hess(b))
lines <- character(0)
emit <- function(tag, v) lines <<- c(lines, sprintf("%s %.12e", tag, v))
emit("ztp_estimable", G1)
emit("ztp_optim_convergence", fit$convergence)
emit("ztp_max_abs_gradient", max(abs(grad(b))))
emit("ztp_b_x1", b[1])
emit("ztp_b_x2", b[2])
emit("ztp_se_x1", sqrt(V[1, 1]))
emit("ztp_se_x2", sqrt(V[2, 2]))
emit("ztp_logl", loglik(b))
# Row 1's kept values (group 1 is estimable): lambda and the truncated probability of its count.
l1 <- exp(sum(X[1, ] * b))
emit("ztp_keep_1", l1)
emit("ztp_prob_1", dpois(y[1], l1) / (1 - exp(-l1)))
writeLines(lines, "fixed_effects_truncated_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_truncated_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_truncated_oracle.R with R 4.2.2 (base R)", "# Reference values for the fixed-effects Poisson truncated at zero."); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
