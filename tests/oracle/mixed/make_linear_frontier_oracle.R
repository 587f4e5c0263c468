# Reference values of the logistic-half-normal and Student-t-half-normal stochastic frontiers
# (FRONTIER;Model=L and ;Model=S, the linear model's frontier forms of the random-parameters
# driver), written to linear_frontier_reference.txt (read by
# tests/engine/mixed/random_parameters_frontier_test.cpp), with the data of the script test
# (tests/scripts/linear_frontier.csv). The sample is a seeded cross section with known
# parameters: y = 1 + 0.5 x1 - 0.3 x2 + v - u, u half normal with sigma(u) = 0.6 and v logistic
# with scale 0.25 (the Student-t fit uses the same data).
# The simulated likelihood is transcribed with the same Halton draws: the constant of
# observation i in draw r is b0 + sigma(u) w, w = -S |qnorm(h)| with h the Halton value of index
# (i-1)*R + r + 10 in base 2 (S = +1 for a production frontier, -1 for a cost frontier). It is
# maximised by optim (BFGS, analytic gradient) in (b, ln sigma(u), sigma(v) [, nu]); the
# covariance is the inverse of the sum of the outer products of the observations' gradients,
# carried to sigma(u) by the delta method. nu is half the degrees of freedom.
# Run from this folder: Rscript make_linear_frontier_oracle.R
suppressMessages(library(numDeriv))
out <- c(sprintf("# made by tests/oracle/mixed/make_linear_frontier_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
half_normal_draws <- function(N, R, S) {
  W <- matrix(0, N, R)
  for (i in 1:N) W[i, ] <- -S * abs(qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, 2)))
  W
}

# ln f of the residual e and its derivatives by e (de), by sigma (ds) and by nu (dn).
logistic_term <- function(e, s, nu) {
  z <- pmin(pmax(e / s, -35), 35); P <- plogis(z)
  list(f = plogis(z, log.p = TRUE) + plogis(-z, log.p = TRUE) - log(s), de = (1 - 2 * P) / s,
       ds = (1 - 2 * P) * (-z / s) - 1 / s, dn = 0 * e)
}
student_term <- function(e, s, nu) {
  q <- 1 + e^2 / (2 * nu * s^2)
  list(f = lgamma(nu + 0.5) - lgamma(nu) - 0.5 * log(2 * pi * nu) - log(s) - (nu + 0.5) * log(q),
       de = -(nu + 0.5) * (e / (nu * s^2)) / q,
       ds = -1 / s + (nu + 0.5) * (e^2 / (nu * s^3)) / q,
       dn = digamma(nu + 0.5) - digamma(nu) - 0.5 / nu - log(q) +
         (nu + 0.5) * (e^2 / (2 * nu^2 * s^2)) / q)
}

# p = (b (one last), ln su, sv [, nu]); per observation ln L_i and its gradient.
indiv <- function(m, p) {
  KX <- ncol(m$X); b <- p[1:KX]; su <- exp(p[KX + 1]); sv <- p[KX + 2]
  nu <- if (m$student) p[KX + 3] else 0
  term <- if (m$student) student_term else logistic_term
  xb <- as.vector(m$X %*% b)
  E <- m$y - xb - su * m$W           # N x R residuals
  d <- term(E, sv, nu)
  Lr <- exp(d$f); Lbar <- rowMeans(Lr)
  # d ln f / d a = -de; the constant's draw enters as su w.
  wgt <- Lr / (m$R * Lbar)
  ga <- rowSums(wgt * (-d$de))
  G <- cbind(m$X * ga, rowSums(wgt * (-d$de) * m$W) * su, rowSums(wgt * d$ds))
  if (m$student) G <- cbind(G, rowSums(wgt * d$dn))
  list(lnL = log(Lbar), S = G)
}
fit <- function(m, start) {
  o <- optim(start, function(p) -sum(indiv(m, p)$lnL), function(p) -colSums(indiv(m, p)$S),
             method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  if (o$convergence != 0) stop("did not converge")
  S <- indiv(m, o$par)$S
  V <- solve(crossprod(S))
  K <- length(o$par); KX <- ncol(m$X)
  G <- diag(K); G[KX + 1, KX + 1] <- exp(o$par[KX + 1])
  b <- o$par; b[KX + 1] <- exp(b[KX + 1])
  list(par = o$par, b = b, V = G %*% V %*% t(G), logl = -o$value,
       grad = max(abs(colSums(S))))
}

set.seed(125)
N <- 400
x1 <- round(rnorm(N), 4); x2 <- round(runif(N, 0, 2), 4)
u <- abs(rnorm(N, sd = 0.6)); v <- rlogis(N, scale = 0.25)
y <- round(1 + 0.5 * x1 - 0.3 * x2 + v - u, 4)
# The cost frontier's outcome: c = 1 + 0.5 x1 - 0.3 x2 + v + u.
c <- round(1 + 0.5 * x1 - 0.3 * x2 + v + u, 4)
write.csv(data.frame(y = y, c = c, x1 = x1, x2 = x2), "../../scripts/linear_frontier.csv",
          row.names = FALSE, quote = FALSE)
X <- cbind(x1, x2, 1)
R <- 100
l0 <- lm(y ~ x1 + x2)
put("ols.b", coef(l0)[c(2, 3, 1)])
put("ols.m3", sum(residuals(l0)^3))
put("cost.m3", sum(residuals(lm(c ~ x1 + x2))^3))
# The scalars the command file sets before the runs.
su0 <- 0.5; sv0 <- 0.3; df0 <- 10
cases <- list(list(key = "logistic", student = FALSE, y = y, S = 1),
              list(key = "student", student = TRUE, y = y, S = 1),
              list(key = "logistic.cost", student = FALSE, y = c, S = -1))
for (cs in cases) {
  m <- list(y = cs$y, X = X, R = R, W = half_normal_draws(N, R, cs$S), student = cs$student)
  ols <- lm(cs$y ~ x1 + x2)
  start <- c(coef(ols)[c(2, 3, 1)], log(su0), sv0)
  if (cs$student) start <- c(start, df0 / 2)
  put(paste0(cs$key, ".start.logl"), sum(indiv(m, start)$lnL))
  r <- fit(m, start)
  K <- length(r$b)
  put(paste0(cs$key, ".b"), r$b)
  put(paste0(cs$key, ".se"), sqrt(diag(r$V)))
  put(paste0(cs$key, ".logl"), r$logl)
  put(paste0(cs$key, ".grad"), r$grad)
  # The logl at a fixed vector (the criterion check).
  p <- c(0.5, -0.3, 1.1, log(0.4), 0.3)
  if (cs$student) p <- c(p, 3)
  put(paste0(cs$key, ".at"), p)
  put(paste0(cs$key, ".logl.at"), sum(indiv(m, p)$lnL))
}
writeLines(out, "linear_frontier_reference.txt")
