# Reference values of the frontiers' start (FRONTIER from its default start values), written by
# this script into frontier_start_reference.txt with the fixtures
#   electricity1955.csv   AER's Electricity1955, all 159 rows (Nerlove's 145 firms and 14
#                         holding companies): lc = ln(cost/fuel), lq = ln(output),
#                         lpl = ln(labor/fuel), lpk = ln(capital/fuel);
#   electricity1970p.csv  AER's Electricity1970 (158 firms) with the same columns and
#                         lq2 = lq^2/2;
#   rice_period3.csv      plm's RiceFarms, each farm's third row (171 farms): lq = ln goutput,
#                         lsize, llabor (totlabor), lseed, lurea.
# Both electricity cost functions (S = -1) have residuals skewed as far as the half normal can
# go: the maximum of each form is found here from several starts, by optim's BFGS on the
# likelihood written out below and then Newton steps on numDeriv's derivatives, the best kept.
# The truncated-normal form has no maximum on either set: its likelihood rises towards the
# exponential form's maximum as mu goes to -infinity (kept as trunc.sup, with trunc.path). The
# Rayleigh form's supremum on Electricity1955 lies at sigma(v) -> 0 (rayleigh.sup), above its
# maximum inside (rayleigh.b, rayleigh.logl). On the rice farms the
# truncated-normal frontier has 17 farms with mu*/sigma* above 6; E[u|e] = mu* + s* phi(a)/Phi(a)
# is taken from the logs of the density and the distribution function, exact in both tails.
# Run: Rscript tests/oracle/limited/make_frontier_start_oracle.R (from the repository root).
suppressMessages({library(AER); library(plm); library(numDeriv)})
out_dir <- "tests/oracle/limited"
ref_file <- file.path(out_dir, "frontier_start_reference.txt")
writeLines(sprintf("# made by %s with %s (AER %s, plm %s, numDeriv %s): %s",
                   "tests/oracle/limited/make_frontier_start_oracle.R", R.version.string,
                   packageVersion("AER"), packageVersion("plm"), packageVersion("numDeriv"),
                   "Electricity1955, Electricity1970, RiceFarms"), ref_file)
put <- function(key, v) cat(paste(key, paste(sprintf("%.12g", v), collapse = " ")), "\n",
                            file = ref_file, append = TRUE, sep = "")

data("Electricity1955", package = "AER")
d <- Electricity1955
e55 <- data.frame(lc = log(d$cost / d$fuel), lq = log(d$output), lpl = log(d$labor / d$fuel),
                  lpk = log(d$capital / d$fuel))
e55[] <- lapply(e55, signif, 8)  # the fixture as written is the data
write.csv(e55, file.path(out_dir, "electricity1955.csv"))
data("Electricity1970", package = "AER")
d <- Electricity1970
e70 <- data.frame(lc = log(d$cost / d$fuel), lq = log(d$output))
e70$lq2 <- e70$lq^2 / 2
e70$lpl <- log(d$labor / d$fuel); e70$lpk <- log(d$capital / d$fuel)
e70[] <- lapply(e70, signif, 8)
write.csv(e70, file.path(out_dir, "electricity1970p.csv"))
data("RiceFarms", package = "plm")
r3 <- RiceFarms[seq(3, nrow(RiceFarms), by = 6), ]
rice <- data.frame(lq = log(r3$goutput), lsize = log(r3$size), llabor = log(r3$totlabor),
                   lseed = log(r3$seed), lurea = log(r3$urea))
rice[] <- lapply(rice, signif, 8)
write.csv(rice, file.path(out_dir, "rice_period3.csv"))

lnPhi <- function(a) pnorm(a, log.p = TRUE)
# ln L of each form in the layout FRONTIER reports: e = y - Xb, S = +1 production, -1 cost.
hn <- function(p, y, X, S) {
  k <- ncol(X); e <- y - X %*% p[1:k]; lam <- p[k + 1]; sig <- p[k + 2]
  if (lam <= 0 || sig <= 0) return(NA)
  sum(log(2) - log(sig) + dnorm(e / sig, log = TRUE) + lnPhi(-lam * S * e / sig))
}
tn <- function(p, y, X, S) {  # b, mu, lambda, sigma
  k <- ncol(X); e <- S * (y - X %*% p[1:k]); mu <- p[k + 1]; lam <- p[k + 2]; sig <- p[k + 3]
  if (lam <= 0 || sig <= 0) return(NA)
  su <- lam * sig / sqrt(1 + lam^2)
  sum(-log(sig) + dnorm((e + mu) / sig, log = TRUE) + lnPhi(mu / (sig * lam) - e * lam / sig) -
        lnPhi(mu / su))
}
ex <- function(p, y, X, S) {  # b, theta, sigma(v)
  k <- ncol(X); e <- S * (y - X %*% p[1:k]); th <- p[k + 1]; sv <- p[k + 2]
  if (th <= 0 || sv <= 0) return(NA)
  sum(log(th) + lnPhi(-(th * sv + e / sv)) + e * th + 0.5 * (th * sv)^2)
}
hhn <- function(p, y, X, S, w) {  # b, ln sv^2, ln su^2 = c0 + c1 w
  k <- ncol(X); e <- y - X %*% p[1:k]; pv <- exp(p[k + 1]); pu <- exp(p[k + 2] + w * p[k + 3])
  s2 <- pu + pv; lam <- sqrt(pu / pv)
  sum(lnPhi(-lam * S * e / sqrt(s2)) - 0.5 * (log(s2) + e^2 / s2) - 0.5 * log(2 * pi) + log(2))
}
htn <- function(p, y, X, S, w) {  # b, mu, ln su0, ln sv0, gamma(u): su = exp(ln su0 + gamma w)
  k <- ncol(X); e <- S * (y - X %*% p[1:k]); mu <- p[k + 1]
  su <- exp(p[k + 2] + w * p[k + 4]); sv <- exp(p[k + 3]); lam <- su / sv; s <- sqrt(su^2 + sv^2)
  sum(-log(s) + lnPhi(mu / (s * lam) - lam * e / s) - lnPhi(sqrt(1 + lam^2) * mu / (s * lam)) -
        0.5 * ((e + mu) / s)^2 - 0.5 * log(2 * pi))
}
# ln(phi(z) + z Phi(z)) for the Rayleigh form, for z below -5 from the continued fraction of
# Mills' ratio (phi(z) + z Phi(z) = phi(z) c/(t + c), t = -z, c = 1/(t + 2/(t + 3/(t + ...))))
# free of the cancellation of the two terms.
lnPsi <- function(z) {
  out <- log(dnorm(z) + z * pnorm(z))
  far <- z < -5
  if (any(far)) {
    t <- -z[far]; v <- t
    for (k in 60:2) v <- t + k / v
    c <- 1 / v
    out[far] <- dnorm(z[far], log = TRUE) + log(c) - log(t + c)
  }
  out
}
ray <- function(p, y, X, S) {  # b, ln sv, ln su
  k <- ncol(X); e <- as.vector(y - X %*% p[1:k]); sv2 <- exp(2 * p[k + 1]); su2 <- exp(2 * p[k + 2])
  s2 <- su2 * sv2 / (su2 + sv2); s <- sqrt(s2); a <- -S * su2 * e / (su2 + sv2); z <- a / s
  # (z^2/2 - e^2/(2 sv2) = -e^2/(2 (su2 + sv2)), written so.)
  sum(log(s) + lnPsi(z) - 0.5 * log(sv2) - log(su2) + 0.5 * log(s2) - 0.5 * e^2 / (su2 + sv2))
}

# The best maximum over the starts: BFGS (on numDeriv's gradient after a first pass on its own
# differences, which leave the flat directions short of the maximum), then Newton steps
# (halved while ln L falls), twice. Only the maxima that keep(b) accepts compete.
best <- function(ll, starts, keep = function(b) TRUE) {
  f <- function(p) { v <- tryCatch(ll(p), warning = function(w) NA, error = function(e) NA)
                     if (is.na(v) || !is.finite(v)) -1e100 else v }
  gr <- function(p) { g <- tryCatch(numDeriv::grad(f, p), error = function(e) NULL)
                      if (is.null(g) || any(!is.finite(g))) rep(0, length(p)) else -g }
  top <- NULL
  for (s in starts) {
    p <- optim(s, function(q) -f(q), method = "BFGS", control = list(maxit = 50000, reltol = 1e-15))$par
    for (round in 1:2) {
      p <- optim(p, function(q) -f(q), gr, method = "BFGS",
                 control = list(maxit = 10000, reltol = 1e-16))$par
      for (it in 1:60) {
        g <- numDeriv::grad(f, p); H <- numDeriv::hessian(f, p)
        st <- tryCatch(-solve(H, g), error = function(e) NULL)
        if (is.null(st) || any(!is.finite(st))) break
        t <- 1
        while (t > 1e-8 && !(f(p + t * st) >= f(p))) t <- t / 2
        if (t <= 1e-8) break
        p <- p + t * st
        if (max(abs(st) / (1 + abs(p))) < 1e-12) break
      }
    }
    if (keep(p) && (is.null(top) || f(p) > top$logl)) top <- list(b = p, logl = f(p))
  }
  top
}

fit_all <- function(tag, y, X, S, w) {
  o <- lm(y ~ X - 1); b0 <- coef(o); s2 <- mean(residuals(o)^2)
  shift <- function(d) { b <- b0; b[1] <- b[1] + S * d; b }
  lams <- c(0.5, 1, 2, 5)
  r <- best(function(p) hn(p, y, X, S),
            lapply(lams, function(l) { su2 <- 1.5 * s2 * l^2 / (1 + l^2)
                                       c(shift(0.8 * sqrt(su2)), l, sqrt(1.3 * s2)) }))
  put(paste0(tag, ".half.b"), r$b); put(paste0(tag, ".half.logl"), r$logl)
  r <- best(function(p) ex(p, y, X, S),
            lapply(c(2, 5, 10, 20), function(t) c(shift(1 / t), t, sqrt(max(s2 - 1 / t^2, s2 / 10)))))
  put(paste0(tag, ".expo.b"), r$b); put(paste0(tag, ".expo.logl"), r$logl)
  put(paste0(tag, ".trunc.sup"), r$logl)
  # u ~ N+(mu, su^2) with su^2 = -mu/theta tends to the exponential with mean 1/theta as mu goes
  # to -infinity: the truncated form's ln L at mu = -1, -10, -100 there, rising to the sup.
  k <- ncol(X); th <- r$b[k + 1]; sv <- r$b[k + 2]
  path <- sapply(c(-1, -10, -100), function(mu) {
    su <- sqrt(-mu / th); tn(c(r$b[1:k], mu, su / sv, sqrt(su^2 + sv^2)), y, X, S) })
  put(paste0(tag, ".trunc.path"), path)
  q <- list(c(0.2, 0.8, 0), c(0.5, 0.5, 0), c(0.1, 1.5, 0.1), c(0.3, 1, -0.1))
  r <- best(function(p) hhn(p, y, X, S, w),
            lapply(q, function(v) c(shift(0.8 * sqrt(s2 * v[2])), log(s2 * v[1]),
                                    log(s2 * v[2]) - v[3] * mean(w), v[3])))
  put(paste0(tag, ".het.b"), r$b); put(paste0(tag, ".het.logl"), r$logl)
  q <- list(c(0.2, 0.8, 0, 0), c(0.5, 0.5, 0.1, 0), c(0.1, 1.5, -0.1, 0.1), c(0.3, 1, 0.2, -0.1))
  r <- best(function(p) htn(p, y, X, S, w),
            lapply(q, function(v) c(shift(0.8 * sqrt(s2 * v[2])), v[3],
                                    0.5 * log(s2 * v[2]) - v[4] * mean(w), 0.5 * log(s2 * v[1]), v[4])))
  put(paste0(tag, ".hettrunc.b"), r$b); put(paste0(tag, ".hettrunc.logl"), r$logl)
  # The Rayleigh form's maximum inside, sigma(v) above 0.01 sigma(e); and its supremum over all
  # starts, which on Electricity1955 lies on the edge sigma(v) -> 0: the deterministic Rayleigh
  # frontier, every residual of the same sign.
  rs <- lapply(lams, function(l) c(shift(0.2), log(sqrt(s2 / (1 + l^2))),
                                   log(l * sqrt(s2 / (1 + l^2)))))
  r <- best(function(p) ray(p, y, X, S), rs, function(b) b[ncol(X) + 1] > log(0.01 * sqrt(s2)))
  put(paste0(tag, ".rayleigh.b"), r$b); put(paste0(tag, ".rayleigh.logl"), r$logl)
  r <- best(function(p) ray(p, y, X, S), rs)
  put(paste0(tag, ".rayleigh.sup"), c(r$logl, r$b[ncol(X) + 1]))
}
fit_all("e55", e55$lc, cbind(1, e55$lq, e55$lpl, e55$lpk), -1, e55$lq)
fit_all("e70", e70$lc, cbind(1, e70$lq, e70$lq2, e70$lpl, e70$lpk), -1, e70$lq)

# The rice farms' truncated-normal frontier (production) and E[u|e] of every farm.
Xr <- cbind(1, rice$lsize, rice$llabor, rice$lseed, rice$lurea); yr <- rice$lq
o <- lm(yr ~ Xr - 1); b0 <- coef(o); s2 <- mean(residuals(o)^2)
starts <- list()
for (mu0 in c(-0.5, 0, 0.5, 1)) for (l0 in c(0.5, 1, 3))
  starts[[length(starts) + 1]] <- c(b0 + c(0.2, 0, 0, 0, 0), mu0, l0, 1.2 * sqrt(s2))
r <- best(function(p) tn(p, yr, Xr, 1), starts)
put("rice3.trunc.b", r$b); put("rice3.trunc.logl", r$logl)
K <- ncol(Xr); lam <- r$b[K + 2]; sig <- r$b[K + 3]; mu <- r$b[K + 1]
sv2 <- sig^2 / (1 + lam^2); su2 <- lam^2 * sv2
e <- as.vector(yr - Xr %*% r$b[1:K])
ms <- (mu * sv2 - e * su2) / sig^2; ss <- sqrt(sv2 * su2) / sig; a <- ms / ss
eu <- ms + ss * exp(dnorm(a, log = TRUE) - pnorm(a, log.p = TRUE))
put("rice3.trunc.above6", sum(a > 6))
put("rice3.trunc.sstar", ss)
put("rice3.trunc.eu", eu)

# E[u|e] far in the tails: e, S, sv2, su2, mu, then E[u|e] of the truncated normal and of the
# exponential form with theta = 1/sqrt(su2).
tail_case <- function(e, S, sv2, su2, mu) {
  s2 <- sv2 + su2; ms <- (mu * sv2 - S * e * su2) / s2; ss <- sqrt(sv2 * su2 / s2); a <- ms / ss
  th <- 1 / sqrt(su2); sv <- sqrt(sv2); A <- -(S * e + sv2 * th) / sv
  c(e, S, sv2, su2, mu, ms + ss * exp(dnorm(a, log = TRUE) - pnorm(a, log.p = TRUE)),
    sv * (A + exp(dnorm(A, log = TRUE) - pnorm(A, log.p = TRUE))))
}
put("tail.1", tail_case(3, 1, 0.01, 0.3, 0))      # a = -29.5, A = -30.2
put("tail.2", tail_case(0.9, 1, 0.01, 0.3, 0))    # a = -8.9, A = -9.2
put("tail.3", tail_case(-2.5, 1, 0.01, 0.3, 0.1)) # a = 24.6, A = 24.8
put("tail.4", tail_case(2.5, -1, 0.02, 0.2, 0))   # a = 16.9, A = 17.4
put("tail.5", tail_case(-20, -1, 0.5, 0.5, -3))   # a = -23, A = -29.3
