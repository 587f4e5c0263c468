# Reference values of the efficiency pass of the time-varying stochastic frontier with random
# parameters (FRONTIER;Model=B;RPM;...;Eff=;Techeff=;Keep=;List), written to
# frontier_time_varying_efficiency_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_results_test.cpp), on
# tests/scripts/frontier_panel.csv (100 individuals, 5 periods).
# At a fixed vector, each individual's conditional mean of its random coefficient is
# sum_r beta_ir L_ir / sum_r L_ir over the same 50 Halton draws as the estimation (base 2,
# index (i-1) R + r + 10), L_ir the individual's time-varying term at draw r. At those means,
# with e_t = S (y_t - x_t'b_i), h_t = exp(eta (T - t)) or exp(nu z_t), su^2 = gamma sigma^2,
# sv^2 = (1 - gamma) sigma^2 and mu = omega'w (w at the last period; 0 without the mean list),
# E[u_t|e] = h_t E[U|e] with U | e ~ N+(mu*, s*^2),
# mu* = (mu sv^2 - su^2 sum h e)/(sv^2 + su^2 sum h^2), s*^2 = su^2 sv^2/(sv^2 + su^2 sum h^2).
# Each E[U|e] is checked against the integral of U over its conditional density
# phi((U - mu)/su) prod_t phi((e_t + h_t U)/sv), U > 0.
# Cases (the vectors as the estimation holds them):
#   tv:    random constant, (b_x1, b_x2, m, s, gamma, sigma^2, eta);
#   lists: random x1, decay list x2, mean list (x1, one),
#          (b_one, b_x2, m_x1, s_x1, omega_x1, omega_one, gamma, sigma^2, nu).
# Run from this folder: Rscript make_frontier_time_varying_efficiency_oracle.R
out <- c(sprintf("# made by tests/oracle/mixed/make_frontier_time_varying_efficiency_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
d <- read.csv("../../scripts/frontier_panel.csv")
N <- 100; T <- 5; R <- 50
y <- d$y
W <- matrix(0, N, R)
for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2))
# ln L of one individual for each column of E (the e_t, already signed).
term <- function(E, h, mu, g, s2) {
  A <- sum(h^2); B <- colSums(h * E); C <- colSums(E^2)
  D <- 1 + g * (A - 1); ss <- sqrt(D * (1 - g) * s2 * g)
  r <- mu / sqrt(g * s2); z <- (mu * (1 - g) - g * B) / ss
  -0.5 * (T * (log(2 * pi) + log(s2)) + (T - 1) * log(1 - g) + log(D) + C / ((1 - g) * s2) +
          r^2 - z^2) - pnorm(r, log.p = TRUE) + pnorm(z, log.p = TRUE)
}
# E[U|e] in closed form, checked by integration.
mean_u <- function(e, h, mu, g, s2) {
  su2 <- g * s2; sv2 <- (1 - g) * s2
  den <- sv2 + su2 * sum(h^2)
  m <- (mu * sv2 - su2 * sum(h * e)) / den; s <- sqrt(su2 * sv2 / den)
  closed <- m + s * dnorm(m / s) / pnorm(m / s)
  k <- function(U) sapply(U, function(u)
    exp(dnorm(u, mu, sqrt(su2), log = TRUE) + sum(dnorm(e + h * u, 0, sqrt(sv2), log = TRUE)) + 50))
  top <- m + 12 * s
  num <- integrate(function(U) U * k(U), 0, top, rel.tol = 1e-12)$value
  den <- integrate(k, 0, top, rel.tol = 1e-12)$value
  if (abs(num / den - closed) > 1e-9 * max(1, closed)) stop("closed form and integral differ")
  closed
}
# One case: coefficient matrix by individual and draw (coef(i) gives the fixed part's index
# rows and the random variable), the tail and the lists.
run <- function(key, p, S, fixed, random_x, random_at, h_of, mu_of, g, s2) {
  u <- numeric(N * T); fr <- numeric(N * T); means <- numeric(N)
  for (i in 1:N) {
    rows <- (i - 1) * T + 1:T
    base <- fixed(rows)
    bir <- p[random_at] + p[random_at + 1] * W[i, ]
    E <- S * (matrix(y[rows] - base, T, R) - outer(random_x(rows), bir))
    l <- term(E, h_of(i), mu_of(i), g, s2)
    w <- exp(l - max(l))
    means[i] <- sum(w * bir) / sum(w)
    fr[rows] <- base + random_x(rows) * means[i]
    e <- S * (y[rows] - fr[rows])
    u[rows] <- h_of(i) * mean_u(e, h_of(i), mu_of(i), g, s2)
  }
  put(paste0(key, ".u"), u)
  if (S > 0) put(paste0(key, ".frontier"), fr)
  if (S > 0) put(paste0(key, ".mean"), means)
}
at <- c(0.5, -0.3, 0.8, 0.2, 0.4, 0.3, 0.02)
put("tv.at", at)
for (S in c(1, -1))
  run(if (S > 0) "tv" else "tv.cost", at, S,
      function(rows) at[1] * d$x1[rows] + at[2] * d$x2[rows], function(rows) rep(1, length(rows)),
      3, function(i) exp(at[7] * (T - 1:T)), function(i) 0, at[5], at[6])
atl <- c(1.0, -0.3, 0.5, 0.1, 0.05, 0.2, 0.5, 0.3, 0.1)
put("lists.at", atl)
Zt <- matrix(d$x2, T); Wm <- cbind(d$x1, 1)[seq(T, N * T, by = T), ]
for (S in c(1, -1))
  run(if (S > 0) "lists" else "lists.cost", atl, S,
      function(rows) atl[1] + atl[2] * d$x2[rows], function(rows) d$x1[rows],
      3, function(i) exp(atl[9] * Zt[, i]), function(i) sum(Wm[i, ] * atl[5:6]), atl[7], atl[8])
writeLines(out, "frontier_time_varying_efficiency_reference.txt")
