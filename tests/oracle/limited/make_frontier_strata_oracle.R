# Reference values of the stratified het half normal frontier and the SC scaling form (FRONTIER ;Str= and
# ;Model=SC), written by this script into frontier_strata_reference.txt from the fixture
# ricefarms.csv (make_frontier_oracle.R writes it). The strata are the farms' size classes
# g = 1 + (lsize > -1.72) + (lsize > -0.97). Each likelihood is written out here and maximised
# by maxLik (BFGS, then Newton-Raphson); the standard errors are the inverse outer product of the
# observations' scores by numDeriv, in the parameters the table reports.
# Run: Rscript tests/oracle/limited/make_frontier_strata_oracle.R (from the repository root).
suppressMessages({library(maxLik); library(numDeriv)})
out_dir <- "tests/oracle/limited"
rice <- read.csv(file.path(out_dir, "ricefarms.csv"))
ref_file <- file.path(out_dir, "frontier_strata_reference.txt")
unlink(ref_file)
put <- function(key, v) cat(paste(key, paste(sprintf("%.12g", v), collapse = " ")), "\n", file = ref_file, append = TRUE, sep = "")

X <- cbind(1, rice$lsize, rice$llabor, rice$lseed, rice$lurea)
y <- rice$lq
K <- ncol(X); N <- length(y)
lnPhi <- function(a) pnorm(a, log.p = TRUE)
g <- 1 + (rice$lsize > -1.72) + (rice$lsize > -0.97)
D <- cbind(g == 1, g == 2) * 1
put("strata.counts", table(g))

fit <- function(f, start) {
  ll <- function(p) sum(f(p))
  m <- maxLik(ll, start = start, method = "BFGS", control = list(reltol = 1e-14, iterlim = 20000))
  m <- maxLik(ll, start = coef(m), method = "NR", control = list(tol = 1e-14, gradtol = 1e-10, iterlim = 200))
  b <- coef(m)
  for (it in 1:50) {
    gr <- numDeriv::grad(ll, b); H <- numDeriv::hessian(ll, b)
    step <- -solve(H, gr)
    t <- 1
    while (t > 1e-4 && !(ll(b + t * step) >= ll(b) - 1e-12 * abs(ll(b)))) t <- t / 2
    if (t <= 1e-4) break
    b <- b + t * step
    if (max(abs(step) / (1 + abs(b))) < 1e-11) break
  }
  G <- numDeriv::jacobian(f, b)
  list(b = b, V = solve(crossprod(G)), logl = ll(b))
}

b0 <- coef(lm(y ~ X - 1))
# (The truncated model's mean shifts are its mean list with the stratum dummies; on these data
# its lambda runs to zero, so the test compares the two forms in the engine instead.)

# Heteroscedastic half normal with ln su^2 shifted by stratum: ln su_i^2 = c0 + c1 lsize + a_g.
hhn <- function(p) {
  e <- y - X %*% p[1:K]; pv <- exp(p[K + 1]); pu <- exp(cbind(1, rice$lsize, D) %*% p[K + 1 + 1:4])
  s2 <- pu + pv; lam <- sqrt(pu / pv)
  as.vector(lnPhi(-lam * e / sqrt(s2)) - 0.5 * (log(s2) + e^2 / s2) - 0.5 * log(2 * pi) + log(2))
}
r <- fit(hhn, c(b0, log(0.1), log(0.1), 0, 0, 0))
put("strhet.b", r$b); put("strhet.se", sqrt(diag(r$V))); put("strhet.logl", r$logl)

# The SC form: one scale function h = exp(d llabor) for the mean and sigma(u):
# mu_i = mu0 h, su_i = su0 h, sv constant; fitted in ln su0 and ln sv, reported in levels with
# d repeated under the list of u.
z <- rice$llabor
scf <- function(p) {
  e <- y - X %*% p[1:K]; h <- exp(z * p[K + 2]); mu <- p[K + 1] * h
  su <- exp(p[K + 3]) * h; sv <- exp(p[K + 4]); lam <- su / sv; s <- sqrt(sv^2 + su^2)
  as.vector(lnPhi((mu / lam - lam * e) / s) - lnPhi(mu / su) - log(s) - 0.5 * ((e + mu) / s)^2 -
              0.5 * log(2 * pi))
}
r <- fit(scf, c(b0, 0.0001, 0, log(0.3), log(0.3)))
b <- r$b; J <- diag(length(b)); J[K + 3, K + 3] <- exp(b[K + 3]); J[K + 4, K + 4] <- exp(b[K + 4])
se <- sqrt(diag(J %*% r$V %*% t(J)))
rep_b <- c(b[1:(K + 2)], exp(b[K + 3]), b[K + 2], exp(b[K + 4]))
rep_se <- c(se[1:(K + 2)], se[K + 3], se[K + 2], se[K + 4])
put("sc.b", rep_b); put("sc.se", rep_se); put("sc.logl", r$logl)

# Battese-Coelli 1995 with the mean of u on (bimas, ONE), bimas = 1 for the farms in the BIMAS
# programme; parameters b, delta, gamma = su^2/sigma^2, sigma^2 = su^2 + sv^2. The fixture
# ricefarms_bimas.csv is ricefarms.csv with that column.
suppressMessages(library(plm))
data("RiceFarms", package = "plm")
rice$bimas <- as.numeric(RiceFarms$bimas == "yes")
write.csv(rice[, c("lq", "lsize", "llabor", "lseed", "lurea", "bimas")],
          file.path(out_dir, "ricefarms_bimas.csv"))
bc <- function(p, Z) {
  r <- ncol(Z); e <- as.vector(y - X %*% p[1:K]); mu <- as.vector(Z %*% p[K + 1:r])
  gam <- p[K + r + 1]; s2 <- p[K + r + 2]
  ss <- sqrt((1 - gam) * gam * s2); d <- mu / sqrt(gam * s2); ds <- ((1 - gam) * mu - gam * e) / ss
  -0.5 * log(s2) - 0.5 * (mu + e)^2 / s2 - lnPhi(d) + lnPhi(ds) - 0.5 * log(2 * pi)
}
r <- fit(function(p) bc(p, cbind(rice$bimas, 1)), c(b0, 0, 0.1, 0.5, 0.3))
put("bc95.b", r$b); put("bc95.se", sqrt(diag(r$V))); put("bc95.logl", r$logl)

# The normal-Rayleigh frontier, u with density (u/su^2) exp(-u^2/(2 su^2)); parameters b,
# ln sv, ln su and, with ;Het;Hfu=lsize, gu: su_i = exp(ln su + gu lsize). The density as
# written integrates to one (checked here by quadrature at one point).
ray <- function(e, sv2, su2, S = 1) {
  s2 <- su2 * sv2 / (su2 + sv2); s <- sqrt(s2); a <- -S * su2 * e / (su2 + sv2); z <- a / s
  log(s * dnorm(z) + a * pnorm(z)) - 0.5 * log(sv2) - log(su2) + 0.5 * log(s2) - 0.5 * e^2 / sv2 + 0.5 * z^2
}
stopifnot(abs(integrate(function(e) exp(ray(e, 0.3, 0.5)), -Inf, Inf)$value - 1) < 1e-8)
rl <- function(p, hu = NULL) {
  e <- as.vector(y - X %*% p[1:K]); lsu <- p[K + 2] + if (is.null(hu)) 0 else hu * p[K + 3]
  ray(e, exp(2 * p[K + 1]), exp(2 * lsu))
}
ratio <- function(e, su2, sv2, S = 1) {
  a <- -(su2 / (su2 + sv2)) * e * S; s <- sqrt(su2 * sv2 / (sv2 + su2)); z <- a / s
  (pnorm(z) * (s^2 + a^2) + dnorm(z) * s * a) / (dnorm(z) * s + pnorm(z) * a)
}
r <- fit(rl, c(b0, log(0.3), log(0.3)))
put("ray.b", r$b); put("ray.se", sqrt(diag(r$V))); put("ray.logl", r$logl)
b <- r$b; e <- as.vector(y - X %*% b[1:K])
put("ray.eu_first5", ratio(e, exp(2 * b[K + 2]), exp(2 * b[K + 1]))[1:5])
put("ray.logl_first5", rl(b)[1:5])
r <- fit(function(p) rl(p, rice$lsize), c(b0, log(0.3), log(0.3), 0))
put("rayhet.b", r$b); put("rayhet.se", sqrt(diag(r$V))); put("rayhet.logl", r$logl)
b <- r$b; e <- as.vector(y - X %*% b[1:K])
put("rayhet.eu_first5", ratio(e, exp(2 * (b[K + 2] + rice$lsize * b[K + 3])), exp(2 * b[K + 1]))[1:5])

# The file opens with the line saying how it was made.
local({f <- "frontier_strata_reference.txt"; h <- c("# made by tests/oracle/limited/make_frontier_strata_oracle.R with R 4.2.2 (packages maxLik, numDeriv, plm)", "# Reference values of the stratified het half normal frontier and the SC scaling form (FRONTIER ;Str= and"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
