# Reference values of the latent-class truncated-normal stochastic frontier
# (FRONTIER;Model=T;LCM;Pds=5), written to frontier_truncated_latent_class_reference.txt (read
# by tests/engine/mixed/random_parameters_frontier_test.cpp), on
# tests/scripts/frontier_truncated_panel.csv (made by make_frontier_truncated_panel_oracle.R).
# A class's period in its two standard deviations with the mean of u: coefficients on the
# data's scale, tail (mu, sv, su), mu the mean of u over sigma lambda; with e = S (y - x'b),
# sigma = sqrt(sv^2 + su^2), theta = 1/sigma, lambda = su/sv,
# z3 = lambda mu + theta e, z2 = mu - lambda theta e, z1 = sqrt(1 + lambda^2) mu (each held
# above -7): ln f = ln theta + ln phi(z3) + ln Phi(z2) - ln Phi(z1), the density of v - S u
# with u ~ N+(mu sigma lambda, su^2) (checked by integrating it over y). The classes mix with
# the logit probabilities of one constant per class (class 2's at zero); the log likelihood is
# written at a fixed vector for a production and a cost frontier.
# Run from this folder: Rscript make_frontier_truncated_latent_class_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_truncated_latent_class_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

d <- read.csv("../../scripts/frontier_truncated_panel.csv")
N <- 100; T <- 5; id <- rep(1:N, each = T)
X <- cbind(1, d$x1, d$x2); y <- d$y

classlf <- function(q, yv, xb, S) {
  mu <- q[1]; sv <- q[2]; su <- q[3]
  sg <- sqrt(sv^2 + su^2); th <- 1 / sg; la <- su / sv
  e <- S * (yv - xb)
  z3 <- pmax(la * mu + th * e, -7); z2 <- pmax(mu - la * th * e, -7)
  z1 <- max(sqrt(1 + la^2) * mu, -7)
  log(th) + dnorm(z3, log = TRUE) + pnorm(z2, log.p = TRUE) - pnorm(z1, log.p = TRUE)
}
# The density of one period integrates to one (a positive and a negative mean of u).
for (q in list(c(0.4, 0.3, 0.5), c(-0.3, 0.25, 0.6))) {
  tot <- integrate(function(v) exp(classlf(q, v, 0, 1)), -Inf, Inf, rel.tol = 1e-12)$value
  stopifnot(abs(tot - 1) < 1e-8)
}
loglik <- function(p, S = 1) {
  l <- sapply(0:1, function(j) {
    q <- p[6 * j + 1:6]
    as.vector(tapply(classlf(q[4:6], y, as.vector(X %*% q[1:3]), S), id, sum))
  })
  pi1 <- plogis(p[13])
  m <- pmax(l[, 1], l[, 2])
  sum(m + log(pi1 * exp(l[, 1] - m) + (1 - pi1) * exp(l[, 2] - m)))
}
at <- c(1.2, 0.48, -0.31, 0.5, 0.28, 0.5, 1.0, 0.5, -0.25, 0.2, 0.3, 0.4, 0.3)
put("lcm.at", at)
put("lcm.logl.at", loglik(at))
put("lcm.cost.logl.at", loglik(at, S = -1))
writeLines(out, "frontier_truncated_latent_class_reference.txt")
