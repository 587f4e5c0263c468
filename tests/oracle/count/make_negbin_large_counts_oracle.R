# Reference values for the negative binomial with large counts (tests/engine/count/count_test.cpp):
#  - nblarge.*: ln L of NB2 at fixed parameters for counts up to 3e9, from dnbinom, and its
#    derivatives in the mean index and in theta, from the closed forms;
#  - nbwide.*: MASS::glm.nb on negbin_wide.csv (written here), whose counts reach about 800,000.
# Run from the repository root: Rscript tests/oracle/count/make_negbin_large_counts_oracle.R
suppressMessages(library(MASS))
out <- "tests/oracle/count/negbin_large_counts_reference.txt"
w <- function(name, v) cat(name, formatC(v, digits = 12, format = "g"), "\n", file = out, append = TRUE)
cat("", file = out)
cat(sprintf("# R %s, MASS %s\n", getRversion(), packageVersion("MASS")), file = out, append = TRUE)

# Fixed parameters: b0 + b1 x is the log mean, theta the NB2 shape.
x <- c(-1.5, -0.4, 0.0, 0.3, 0.8, 1.1, 1.6, 2.0)
y <- c(0, 3, 250, 12345, 987654321, 1e9, 3e9, 2e6)
b0 <- 17.5; b1 <- 1.4; theta <- 2500
mu <- exp(b0 + b1 * x)
ll <- dnbinom(y, size = theta, mu = mu, log = TRUE)
r <- theta / (theta + mu)
didx <- theta * (y - mu) / (mu + theta)
dtheta <- log(r) - (y - mu) / (mu + theta) + digamma(theta + y) - digamma(theta)
w("nblarge.x", x)
w("nblarge.y", y)
w("nblarge.b", c(b0, b1, theta))
w("nblarge.logl", sum(ll))
w("nblarge.grad", c(-sum(didx), -sum(didx * x), -sum(dtheta)))

set.seed(70)
n <- 60
d <- data.frame(x = round(runif(n, 0, 2), 3))
d$y <- rnbinom(n, size = 2, mu = exp(9.5 + 1.5 * d$x))
write.csv(d, "tests/oracle/count/negbin_wide.csv", quote = FALSE)  # row names first
m <- glm.nb(y ~ x, data = d, control = glm.control(epsilon = 1e-12, maxit = 100))
w("nbwide.b", c(coef(m), 1 / m$theta))
w("nbwide.logl", as.numeric(logLik(m)))
w("nbwide.max", max(d$y))
