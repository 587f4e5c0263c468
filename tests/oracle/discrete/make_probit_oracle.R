# Reference values for the multinomial probit form of the choice model. Two simulated data
# sets, one row per alternative (id, period, alt, choice, x):
#  - probit3.csv: 400 individuals choosing among three alternatives a, b, c with utilities
#    -0.8 x + (0.5, -0.3, 0) and normal disturbances with deviations (1.3, 1, 1) and
#    correlation 0.4 between a and b;
#  - probit_panel.csv: 120 individuals observed T = 4 times, the same period covariance with
#    deviations (1.2, 1, 1) and correlation 0.3, plus time-invariant random effects with
#    deviations (0.8, 0.5, 0).
# The likelihoods are evaluated exactly (mvtnorm::pmvnorm: Miwa for the two differences of a
# situation, GenzBretz with a tight tolerance for the eight of an individual's panel) at fixed
# parameters. Run from this folder: Rscript make_probit_oracle.R (writes the two csv files and
# probit_reference.txt).
suppressMessages(library(mvtnorm))
options(digits = 17)
set.seed(20261215)
J <- 3
sigma_of <- function(s, r21) {
  R <- diag(J); R[1, 2] <- R[2, 1] <- r21
  outer(s, s) * R
}
# E: rows chosen minus each other alternative.
diff_matrix <- function(chosen, J) {
  others <- setdiff(1:J, chosen)
  E <- matrix(0, length(others), J)
  for (i in seq_along(others)) { E[i, chosen] <- 1; E[i, others[i]] <- -1 }
  E
}

# Cross-section.
n <- 400
beta <- -0.8; asc <- c(0.5, -0.3, 0)
s_cs <- c(1.3, 1, 1); r_cs <- 0.4
S <- sigma_of(s_cs, r_cs)
x <- matrix(round(runif(n * J, 0, 3), 2), n, J)
e <- rmvnorm(n, sigma = S)
U <- beta * x + matrix(asc, n, J, byrow = TRUE) + e
y <- max.col(U)
rows <- data.frame(id = rep(1:n, each = J), period = 1, alt = rep(1:J, n),
                   choice = as.integer(as.vector(t(outer(y, 1:J, "==")))),
                   x = as.vector(t(x)))
write.csv(rows, "probit3.csv", row.names = FALSE)
loglik_cs <- function(b, s, r21) {
  S <- sigma_of(s, r21)
  V <- b[1] * x + matrix(c(b[2], b[3], 0), n, J, byrow = TRUE)
  total <- 0
  for (i in 1:n) {
    E <- diff_matrix(y[i], J)
    total <- total + log(pmvnorm(upper = as.vector(E %*% V[i, ]), sigma = E %*% S %*% t(E),
                                 algorithm = Miwa(steps = 512)))
  }
  total
}
cs_b <- c(-0.7, 0.4, -0.2); cs_s <- c(1.2, 1, 1); cs_r <- 0.35
cs_logl <- loglik_cs(cs_b, cs_s, cs_r)

# Panel with random effects.
m <- 120; T <- 4
s_p <- c(1.2, 1, 1); r_p <- 0.3; c_re <- c(0.8, 0.5, 0)
Sp <- sigma_of(s_p, r_p)
SR <- diag(c_re^2)
xp <- array(round(runif(m * T * J, 0, 3), 2), c(m, T, J))
yp <- matrix(0L, m, T)
for (i in 1:m) {
  effect <- rnorm(J) * c_re
  for (t in 1:T) {
    u <- beta * xp[i, t, ] + asc + effect + as.vector(rmvnorm(1, sigma = Sp))
    yp[i, t] <- which.max(u)
  }
}
prow <- data.frame(id = rep(1:m, each = T * J), period = rep(rep(1:T, each = J), m),
                   alt = rep(1:J, m * T), choice = 0L, x = 0)
k <- 0
for (i in 1:m) for (t in 1:T) for (a in 1:J) {
  k <- k + 1
  prow$choice[k] <- as.integer(yp[i, t] == a)
  prow$x[k] <- xp[i, t, a]
}
write.csv(prow, "probit_panel.csv", row.names = FALSE)
loglik_panel <- function(b, s, r21, ce) {
  S <- sigma_of(s, r21); SR <- diag(ce^2)
  # The covariance of an individual's T x J utilities: S within a period, SR in every block.
  big <- kronecker(diag(T), S) + kronecker(matrix(1, T, T), SR)
  total <- 0
  for (i in 1:m) {
    E <- matrix(0, 0, T * J); mu <- c()
    for (t in 1:T) {
      V <- b[1] * xp[i, t, ] + c(b[2], b[3], 0)
      Et <- diff_matrix(yp[i, t], J)
      block <- matrix(0, nrow(Et), T * J); block[, (t - 1) * J + 1:J] <- Et
      E <- rbind(E, block); mu <- c(mu, as.vector(Et %*% V))
    }
    p <- pmvnorm(upper = mu, sigma = E %*% big %*% t(E),
                 algorithm = GenzBretz(maxpts = 2e6, abseps = 1e-9, releps = 0))
    total <- total + log(p)
  }
  total
}
set.seed(1)
p_b <- c(-0.75, 0.45, -0.25); p_s <- c(1.1, 1, 1); p_r <- 0.25; p_c <- c(0.7, 0.6, 0)
p_logl <- loglik_panel(p_b, p_s, p_r, p_c)

out <- file("probit_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "mvtnorm",
                 packageDescription("mvtnorm")$Version), out)
put("cs.theta", c(cs_b, cs_s, cs_r, 0, 0))
put("cs.logl", cs_logl)
put("panel.theta", c(p_b, p_s, p_r, 0, 0, p_c, 0, 0, 0))
put("panel.logl", p_logl)
close(out)
