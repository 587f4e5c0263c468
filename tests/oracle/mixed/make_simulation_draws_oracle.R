# Reference values of the random-parameters draws and of the normal-gamma frontier's
# simulated term, written to simulation_draws_reference.txt (read by
# tests/engine/mixed/simulation_draws_test.cpp). Base R only: the radical inverse is our own.
# Run from this folder: Rscript make_simulation_draws_oracle.R
radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
out <- c(sprintf("# made by tests/oracle/mixed/make_simulation_draws_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

# Individual 2 with R = 50 draws of 3 random parameters: indices (2-1)*50*3 + r + 10.
R <- 50; nrp <- 3; i <- 2
idx <- (i - 1) * R * nrp + (1:R) + 10
put("halton.index", range(idx))
for (b in c(2, 3, 5)) {
  u <- sapply(idx, radical_inverse, base = b)
  put(sprintf("halton.base%d", b), u)
  put(sprintf("normal.base%d", b), qnorm(u))
}

# Deviates at fixed uniforms and normals.
u <- c(0.03, 0.37, 0.5, 0.83, 0.999)
z <- c(-1.3, 0.2, 1.7)
tri <- ifelse(u <= 0.5, sqrt(2 * u) - 1, 1 - sqrt(2 * (1 - u)))
put("u", u)
put("z", z)
put("dev.uniform", 2 * u - 1)
put("dev.triangular", tri)
put("dev.tied_triangular", tri + 1)
put("dev.logistic", log(u / (1 - u)) * 0.5513289)
put("dev.rayleigh.cost", sqrt(-2 * log(u)))  # sign -1
put("dev.rayleigh.production", -sqrt(-2 * log(u)))
put("dev.onesided.production", -abs(z))
put("dev.onesided.cost", abs(z))
put("dev.centred_lognormal", exp(z) - 1.648721)
e <- exp(0.7 * z - 0.2)
put("dev.logistic_normal", e / (e + 1.5))

# The simulated term of observation n = 3 with R = 100 Halton uniforms in base 2 at indices
# (n-1)*R + 10 + r, at eps = 0.4, P = 1.7, theta = 1.3, sigmaV = 0.6, production (s = 1).
term <- function(eps, P, theta, sv, s, u) {
  mu <- -(s * eps + sv^2 * theta)
  z <- min(max(-mu / sv, -7.9), 7.9)
  Pz <- pnorm(z); pz <- dnorm(z)
  p <- Pz + (1 - Pz) * u
  q <- qnorm(p); pq <- pmax(dnorm(q), 1.12e-14)
  v <- pmax(sv * q + mu, 1e-8)
  c(h = log(mean(v^(P - 1))), ratio = mean(v^P) / mean(v^(P - 1)))
}
n <- 3; RF <- 100
uu <- sapply((n - 1) * RF + 10 + (1:RF), radical_inverse, base = 2)
put("term.production", term(0.4, 1.7, 1.3, 0.6, 1, uu))
put("term.cost", term(0.4, 1.7, 1.3, 0.6, -1, uu))
writeLines(out, "simulation_draws_reference.txt")
