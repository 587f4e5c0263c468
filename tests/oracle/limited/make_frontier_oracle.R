# Reference values of the cross-section stochastic frontiers (FRONTIER), written by this script
# into frontier_reference.txt with the fixtures ricefarms.csv and electricity.csv.
# Each likelihood is written out here and maximised by maxLik (BFGS, then Newton-Raphson to a
# tight gradient); standard errors are the inverse Hessian (half normal, exponential) or the
# inverse outer product of the observations' scores (the other forms), both by numDeriv.
# Run: Rscript tests/oracle/limited/make_frontier_oracle.R (from the repository root).
suppressMessages({library(plm); library(AER); library(maxLik); library(numDeriv)})
out_dir <- "tests/oracle/limited"
data("RiceFarms", package = "plm")
rice <- data.frame(lq = log(RiceFarms$goutput), lsize = log(RiceFarms$size),
                   llabor = log(RiceFarms$totlabor), lseed = log(RiceFarms$seed),
                   lurea = log(RiceFarms$urea))
rice[] <- lapply(rice, signif, 8)  # the fixture as written is the data
rice$w <- 1 + (seq_len(nrow(rice)) %% 3) / 2
write.csv(rice, file.path(out_dir, "ricefarms.csv"))
data("Electricity1970", package = "AER")
el <- data.frame(lc = log(Electricity1970$cost), lq = log(Electricity1970$output))
el$lq2 <- el$lq^2 / 2
el[] <- lapply(el, signif, 8)
write.csv(el, file.path(out_dir, "electricity.csv"))
file.copy(file.path(out_dir, "ricefarms.csv"), "examples/data/ricefarms.csv", overwrite = TRUE)

lines <- character()
ref_file <- file.path(out_dir, "frontier_reference.txt")
unlink(ref_file)
put <- function(key, v) cat(paste(key, paste(sprintf("%.12g", v), collapse = " ")), "\n", file = ref_file, append = TRUE, sep = "")

X <- cbind(1, rice$lsize, rice$llabor, rice$lseed, rice$lurea)
y <- rice$lq
K <- ncol(X)
lnPhi <- function(a) pnorm(a, log.p = TRUE)

# Per-observation log likelihoods in the reported parameterisation.
hn <- function(p, S = 1, y. = y, X. = X) {
  k <- ncol(X.); e <- y. - X. %*% p[1:k]; lam <- p[k + 1]; sig <- p[k + 2]
  as.vector(log(2) - log(sig) + dnorm(e / sig, log = TRUE) + lnPhi(-lam * S * e / sig))
}
tn <- function(p, Z, S = 1) {
  r <- ncol(Z); e <- S * (y - X %*% p[1:K]); mu <- Z %*% p[K + 1:r]
  lam <- p[K + r + 1]; sig <- p[K + r + 2]; su <- lam * sig / sqrt(1 + lam^2)
  as.vector(-log(sig) + dnorm((e + mu) / sig, log = TRUE) + lnPhi(mu / (sig * lam) - e * lam / sig) -
              lnPhi(mu / su))
}
ex <- function(p, S = 1) {
  e <- S * (y - X %*% p[1:K]); th <- p[K + 1]; sv <- p[K + 2]
  as.vector(log(th) + lnPhi(-(th * sv + e / sv)) + e * th + 0.5 * (th * sv)^2)
}
hhn <- function(p, hu, S = 1) {
  e <- y - X %*% p[1:K]; pv <- exp(p[K + 1]); pu <- exp(cbind(1, hu) %*% p[K + 1 + 1:(ncol(hu) + 1)])
  s2 <- pu + pv; lam <- sqrt(pu / pv)
  as.vector(lnPhi(-lam * S * e / sqrt(s2)) - 0.5 * (log(s2) + e^2 / s2) - 0.5 * log(2 * pi) + log(2))
}
htn <- function(p, hu, S = 1) {
  e <- S * (y - X %*% p[1:K]); mu <- p[K + 1]; su <- exp(p[K + 2] + hu %*% p[K + 4]); sv <- exp(p[K + 3])
  lam <- su / sv; s <- sqrt(su^2 + sv^2)
  as.vector(-log(s) + lnPhi(mu / (s * lam) - lam * e / s) - lnPhi(sqrt(1 + lam^2) * mu / (s * lam)) -
              0.5 * ((e + mu) / s)^2 - 0.5 * log(2 * pi))
}
# (A mean list is the listed variables, then ONE.)
# The scaling form: mu_i = mu0 exp(d z), su = exp(ln su0), sv = exp(ln sv); fitted in the logs,
# reported (with the delta method) in levels.
sc <- function(p, z, S = 1) {
  e <- S * (y - X %*% p[1:K]); mu <- p[K + 1] * exp(z * p[K + 2]); su <- exp(p[K + 3]); sv <- exp(p[K + 4])
  lam <- su / sv; s <- sqrt(sv^2 + su^2)
  as.vector(lnPhi((mu / lam - lam * e) / s) - lnPhi(mu / su) - log(s) - 0.5 * ((e + mu) / s)^2 -
              0.5 * log(2 * pi))
}

fit <- function(f, start, hessian_se, w = NULL, gr = NULL) {
  ll <- if (is.null(w)) function(p) sum(f(p)) else function(p) sum(w * f(p))
  m <- maxLik(ll, start = start, method = "BFGS", control = list(reltol = 1e-14, iterlim = 20000))
  m <- maxLik(ll, start = coef(m), method = "NR", control = list(tol = 1e-14, gradtol = 1e-10, iterlim = 200))
  b <- coef(m)
  # Newton steps on Richardson-extrapolated derivatives finish the search (the flat directions
  # of these likelihoods need a gradient far below maxLik's numerical one).
  for (it in 1:50) {
    g <- if (is.null(gr)) numDeriv::grad(ll, b) else gr(b)
    H <- if (is.null(gr)) numDeriv::hessian(ll, b) else numDeriv::jacobian(gr, b)
    step <- -solve(H, g)
    t <- 1
    while (t > 1e-4 && !(ll(b + t * step) >= ll(b) - 1e-12 * abs(ll(b)))) t <- t / 2
    if (t <= 1e-4) break
    b <- b + t * step
    if (max(abs(step) / (1 + abs(b))) < 1e-11) break
  }
  if (hessian_se) {
    H <- if (is.null(gr)) numDeriv::hessian(ll, b) else numDeriv::jacobian(gr, b)
    V <- solve(-H)
  } else {
    G <- numDeriv::jacobian(f, b)
    V <- solve(crossprod(G))
  }
  list(b = b, se = sqrt(diag(V)), logl = ll(b))
}

ols <- lm(y ~ X - 1)
e <- residuals(ols); N <- length(e)
s2 <- sum(e^2) / N; m3 <- sum(e^3) / N
put("rice.ols_logl", -N / 2 * (1 + log(2 * pi * s2)))
put("rice.lm", N * m3^2 / (6 * s2^3))
b0 <- coef(ols); s0 <- sqrt(s2)

r <- fit(hn, c(b0, 1, s0), TRUE)
put("half.b", r$b); put("half.se", r$se); put("half.logl", r$logl)
# JLMS and the 95% efficiency bounds at the estimates.
bh <- r$b; lam <- bh[K + 1]; sig <- bh[K + 2]
sv2 <- sig^2 / (1 + lam^2); su2 <- lam^2 * sv2
res <- as.vector(y - X %*% bh[1:K])
ms <- -res * su2 / sig^2; ss <- sqrt(sv2 * su2 / sig^2)
a <- ms / ss
eu <- ms + ss * exp(dnorm(a, log = TRUE) - pnorm(a, log.p = TRUE))
P <- pnorm(ms / ss)
lo <- ms + ss * qnorm(1 - P * (1 + 0.95) / 2); hi <- ms + ss * qnorm(1 - P * (1 - 0.95) / 2)
put("half.eu_first5", eu[1:5]); put("half.eff_first5", exp(-eu[1:5]))
put("half.lower_first5", exp(-hi[1:5])); put("half.upper_first5", exp(-lo[1:5]))
put("half.eu_mean", mean(eu))

# Clustered on groups of six farms: the sandwich H^-1 (sum_g s_g s_g') H^-1 with the small
# sample factor G/(G-1) (N-1)/(N-k).
Gs <- numDeriv::jacobian(hn, bh); Hh <- numDeriv::hessian(function(p) sum(hn(p)), bh)
S <- rowsum(Gs, ((seq_len(N) - 1) %/% 6) + 1); ng <- nrow(S); Bh <- solve(-Hh)
put("half.cluster_se", sqrt(diag(Bh %*% crossprod(S) %*% Bh) * ng / (ng - 1) * (N - 1) / (N - length(bh))))

r <- fit(function(p) hn(p), c(b0, 1, s0), TRUE, w = rice$w / mean(rice$w))
put("weighted.b", r$b); put("weighted.se", r$se)

r <- fit(function(p) tn(p, matrix(1, N, 1)), c(b0, 0.1, 1, s0), FALSE)
put("trunc.b", r$b); put("trunc.se", r$se); put("trunc.logl", r$logl)
r <- fit(function(p) tn(p, cbind(rice$lsize, 1)), c(b0, 0, 0.1, 1, s0), FALSE)
put("truncmean.b", r$b); put("truncmean.se", r$se); put("truncmean.logl", r$logl)
th0 <- (abs(m3) / 2)^(-1 / 3); sv0 <- sqrt(max(s2 - 1 / th0^2, 1e-4))
# The exponential form's gradient, analytic: its theta is so weakly determined that only an
# exact gradient pins it.
exg <- function(p) {
  e <- drop(y - X %*% p[1:K]); th <- p[K + 1]; sv <- p[K + 2]; A <- -(th * sv + e / sv)
  m <- exp(dnorm(A, log = TRUE) - pnorm(A, log.p = TRUE))
  c(colSums(X * (m / sv - th)), sum(1 / th - m * sv + e + th * sv^2), sum(-m * (th - e / sv^2) + th^2 * sv))
}
r <- fit(ex, c(b0 + c(1 / th0, 0, 0, 0, 0), th0, sv0), TRUE, gr = exg)
put("expo.b", r$b); put("expo.se", r$se); put("expo.logl", r$logl)
r <- fit(function(p) hhn(p, cbind(rice$lsize)), c(b0, log(s2 / 2), log(s2 / 2), 0), FALSE)
put("het.b", r$b); put("het.se", r$se); put("het.logl", r$logl)
r <- fit(function(p) htn(p, cbind(rice$lsize)), c(b0, 0.1, log(s0 / 2), log(s0 / 2), 0), FALSE)
put("hettrunc.b", r$b); put("hettrunc.se", r$se); put("hettrunc.logl", r$logl)
r <- fit(function(p) sc(p, rice$llabor), c(b0, 0.1, 0, log(s0 / 2), log(s0 / 2)), FALSE)
lv <- c(K + 3, K + 4)
r$se[lv] <- r$se[lv] * exp(r$b[lv]); r$b[lv] <- exp(r$b[lv])
put("scaling.b", r$b); put("scaling.se", r$se); put("scaling.logl", r$logl)

# Electricity1970: the cost function's OLS moments, COLS.
Xe <- cbind(1, el$lq, el$lq2)
ole <- lm(el$lc ~ Xe - 1); ee <- residuals(ole); Ne <- length(ee)
s2e <- sum(ee^2) / Ne; m3e <- sum(ee^3) / Ne
put("elec.m3", m3e); put("elec.skew", m3e / s2e^1.5); put("elec.chi", Ne * (m3e / s2e^1.5)^2 / 6)
put("elec.cols_b", coef(ole) + c(min(ee), 0, 0))
u <- ee - min(ee)
put("elec.costeff", c(mean(exp(-u)), sqrt(max(0, mean(exp(-u)^2) - mean(exp(-u))^2)), min(exp(-u)), max(exp(-u))))

# E[u|e] and the efficiency bounds by formula: residual e, S, sv2, su2, mu, level, then E[u|e],
# the lower and upper bounds of u (Horrace and Schmidt) and the exponential form's E[u|e] with
# theta = 1/sqrt(su2). E[u|e] = mu* + s* phi(a)/Phi(a), the ratio from the logs of the density
# and the distribution function, exact in both tails (case 5 lies far above a = 6).
jl <- function(e, S, sv2, su2, mu, cl) {
  s2 <- sv2 + su2; ms <- (mu * sv2 - S * e * su2) / s2; ss <- sqrt(sv2 * su2 / s2)
  a <- ms / ss; eu <- ms + ss * exp(dnorm(a, log = TRUE) - pnorm(a, log.p = TRUE))
  P <- pnorm(ms / ss)
  th <- 1 / sqrt(su2); A <- -(S * e + sv2 * th) / sqrt(sv2)
  c(e, S, sv2, su2, mu, cl, eu, ms + ss * qnorm(1 - P * (1 + cl) / 2), ms + ss * qnorm(1 - P * (1 - cl) / 2),
    sqrt(sv2) * (A + exp(dnorm(A, log = TRUE) - pnorm(A, log.p = TRUE))))
}
put("jlms.1", jl(-0.4, 1, 0.1, 0.05, 0, 0.95)); put("jlms.2", jl(0.3, 1, 0.02, 0.2, 0, 0.90))
put("jlms.3", jl(0.3, -1, 0.02, 0.2, 0, 0.99)); put("jlms.4", jl(-0.1, 1, 0.05, 0.05, 0.2, 0.95))
put("jlms.5", jl(2.5, -1, 0.01, 0.3, -0.1, 0.95))

# Kodde-Palm: the rule 0.5 P(chi2(d-1) > c) + 0.5 P(chi2(d) > c) = alpha.
kp <- function(d, alpha) uniroot(function(c) 0.5 * (if (d > 1) pchisq(c, d - 1, lower.tail = FALSE) else 0) +
                                   0.5 * pchisq(c, d, lower.tail = FALSE) - alpha, c(1e-6, 500), tol = 1e-12)$root
put("kp5", sapply(1:41, kp, alpha = 0.05)); put("kp1", sapply(1:41, kp, alpha = 0.01))

# The file opens with the line saying how it was made.
local({f <- "frontier_reference.txt"; h <- c("# made by tests/oracle/limited/make_frontier_oracle.R with R 4.2.2 (packages AER, maxLik, numDeriv, plm)", "# Reference values of the cross-section stochastic frontiers (FRONTIER), written by this script"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
