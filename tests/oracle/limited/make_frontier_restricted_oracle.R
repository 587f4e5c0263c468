# Reference values of FRONTIER under ;Rst= and ;Cml:, written by this script into
# frontier_restricted_reference.txt. The restrictions are stated on the parameters as
# reported (the truncated model's mean mu and sigma); each restricted likelihood is written out
# over its free parameters, maximised by maxLik (BFGS, then Newton-Raphson) and finished by
# Newton steps on Richardson derivatives. Standard errors: the inverse Hessian over the free
# parameters (half normal) or the inverse outer product of the free parameters' scores
# (truncated), carried to all parameters (a fixed one has none).
# Run: Rscript tests/oracle/limited/make_frontier_restricted_oracle.R (from the repository root).
suppressMessages({library(maxLik); library(numDeriv)})
out_dir <- "tests/oracle/limited"
rice <- read.csv(file.path(out_dir, "ricefarms.csv"))
ref_file <- file.path(out_dir, "frontier_restricted_reference.txt")
unlink(ref_file)
put <- function(key, v) cat(paste(key, paste(sprintf("%.12g", v), collapse = " ")), "\n", file = ref_file, append = TRUE, sep = "")

X <- cbind(1, rice$lsize, rice$llabor, rice$lseed, rice$lurea)
y <- rice$lq
K <- ncol(X)
lnPhi <- function(a) pnorm(a, log.p = TRUE)
hn <- function(p) {
  e <- y - X %*% p[1:K]; lam <- p[K + 1]; sig <- p[K + 2]
  if (sig <= 0) return(rep(NA, length(y)))
  as.vector(log(2) - log(sig) + dnorm(e / sig, log = TRUE) + lnPhi(-lam * e / sig))
}
tn <- function(p) {
  e <- y - X %*% p[1:K]; mu <- p[K + 1]; lam <- p[K + 2]; sig <- p[K + 3]
  if (sig <= 0 || lam <= 0) return(rep(NA, length(y)))
  su <- lam * sig / sqrt(1 + lam^2)
  as.vector(-log(sig) + dnorm((e + mu) / sig, log = TRUE) + lnPhi(mu / (sig * lam) - e * lam / sig) -
              lnPhi(mu / su))
}

# All parameters p = A theta + a0 from the free theta.
fit <- function(f, A, a0, start, hessian_se) {
  full <- function(t) as.vector(A %*% t + a0)
  obs <- function(t) f(full(t))
  ll <- function(t) { v <- sum(obs(t)); if (is.finite(v)) v else NA }
  m <- maxLik(ll, start = start, method = "BFGS", control = list(reltol = 1e-14, iterlim = 20000))
  m <- maxLik(ll, start = coef(m), method = "NR", control = list(tol = 1e-14, gradtol = 1e-10, iterlim = 200))
  t <- coef(m)
  for (it in 1:50) {
    g <- numDeriv::grad(ll, t); H <- numDeriv::hessian(ll, t)
    step <- -solve(H, g)
    s <- 1
    while (s > 1e-4 && !(ll(t + s * step) >= ll(t) - 1e-12 * abs(ll(t)))) s <- s / 2
    if (s <= 1e-4) break
    t <- t + s * step
    if (max(abs(step) / (1 + abs(t))) < 1e-11) break
  }
  V <- if (hessian_se) solve(-numDeriv::hessian(ll, t)) else solve(crossprod(numDeriv::jacobian(obs, t)))
  list(b = full(t), se = sqrt(pmax(diag(A %*% V %*% t(A)), 0)), logl = ll(t))
}

b0 <- coef(lm(y ~ X - 1)); s0 <- summary(lm(y ~ X - 1))$sigma

# Half normal, ;Rst=b0,0.45,b2,b3,b3,lm,sg: lsize's coefficient fixed at 0.45, lseed and lurea
# sharing one. Free: b0, b2, b3, lambda, sigma.
A <- matrix(0, 7, 5); A[1, 1] <- 1; A[3, 2] <- 1; A[4, 3] <- 1; A[5, 3] <- 1; A[6, 4] <- 1; A[7, 5] <- 1
a0 <- c(0, 0.45, 0, 0, 0, 0, 0)
cat("rsthalf\n"); r <- fit(hn, A, a0, c(b0[1], b0[3], b0[4], 1, s0), TRUE)
put("rsthalf.b", r$b); put("rsthalf.se", r$se); put("rsthalf.logl", r$logl)

# Truncated normal with a constant mean, ;Rst=b0,b1,b2,b3,b4,m0,lm,0.4: sigma fixed at 0.4.
A <- matrix(0, 8, 7); for (j in 1:7) A[j, j] <- 1
a0 <- c(rep(0, 7), 0.4)
cat("rsttrunc\n"); r <- fit(tn, A, a0, c(b0, 0.2, 1), FALSE)
put("rsttrunc.b", r$b); put("rsttrunc.se", r$se); put("rsttrunc.logl", r$logl)

# Truncated normal, ;Cml: b(2)+b(3)+b(4)+b(5)=1 (constant returns to scale): b(5) follows from
# the others. Free: b1..b4, mu, lambda, sigma.
A <- matrix(0, 8, 7); for (j in 1:4) A[j, j] <- 1; A[5, 2:4] <- -1; A[6, 5] <- 1; A[7, 6] <- 1; A[8, 7] <- 1
a0 <- c(0, 0, 0, 0, 1, 0, 0, 0)
cat("cmltrunc\n"); r <- fit(tn, A, a0, c(b0[1:4], 0.2, 1, s0), FALSE)
put("cmltrunc.b", r$b); put("cmltrunc.se", r$se); put("cmltrunc.logl", r$logl)

# The file opens with the line saying how it was made.
local({f <- "frontier_restricted_reference.txt"; h <- c("# made by tests/oracle/limited/make_frontier_restricted_oracle.R with R 4.2.2 (packages maxLik, numDeriv)", "# Reference values of FRONTIER under ;Rst= and ;Cml:, written by this script into"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
