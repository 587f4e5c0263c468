# Reference values of the random-effects regression by maximum likelihood with exponential
# heteroscedasticity, on plm's EmplUK data (emplUK.csv): emp on wage, capital and a constant,
# v(i,t) = e(i,t) + u(i), Var[e(i,t)] = s2e exp(2 g'z(i)), Var[u(i)] = s2u exp(2 d'w(i)),
# z(i) and w(i) the values on the group's last usable row. The log-likelihood is written out
# by hand (the usual one-way random-effects density group by group) and maximised with nlminb
# and then optim (BFGS), then polished by Newton steps; the covariance is the inverse of the sum over
# the groups of the outer products of the group scores in (b, 1/s2e, s2u/s2e, g, d), the
# scores from numDeriv. Without heteroscedasticity ("plain") the covariance is the inverse of
# the numerical Hessian, with its cluster-robust sandwich as well.
# Writes empluk_hf.csv (the data with lcap = log(capital) and lcapm = lcap
# missing (-999) on the second row of firm 1) and panel_mle_het_reference.txt.
# Run: Rscript make_panel_mle_het_oracle.R (from this folder).
suppressMessages(library(numDeriv))
out <- c(sprintf("# R %s.%s numDeriv %s ; %s", R.version$major, R.version$minor,
                 packageVersion("numDeriv"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
d <- read.csv("emplUK.csv")
d$lcap <- log(d$capital)
d$lcapm <- d$lcap
d$lcapm[2] <- -999
write.csv(d[, c("firm", "year", "emp", "wage", "capital", "lcap", "lcapm")],
          "empluk_hf.csv", row.names = TRUE)

# Per group log-likelihoods at p = (b (constant last), theta1 = 1/s2e, rho = s2u/s2e, g, d).
group_logl <- function(p, y, X, grp, Z, W) {
  K <- ncol(X); H1 <- ncol(Z); H2 <- ncol(W)
  b <- p[1:K]; th <- p[K + 1]; rho <- p[K + 2]
  g <- if (H1 > 0) p[K + 2 + seq_len(H1)] else numeric(0)
  dl <- if (H2 > 0) p[K + 2 + H1 + seq_len(H2)] else numeric(0)
  e <- as.vector(y - X %*% b)
  sapply(split(seq_along(y), grp), function(r) {
    last <- r[length(r)]
    h1 <- if (H1 > 0) exp(sum(g * Z[last, ])) else 1
    h2 <- if (H2 > 0) exp(sum(dl * W[last, ])) else 1
    t1 <- th / h1^2; rh <- rho * (h2 / h1)^2
    T <- length(r); S1 <- sum(e[r]); S2 <- sum(e[r]^2)
    D <- 1 + T * rh; q <- rh / D
    -0.5 * (log(D) + t1 * (S2 - q * S1^2) + T * (log(2 * pi) - log(t1)))
  })
}

run <- function(tag, zvars, wvars) {
  ok <- rep(TRUE, nrow(d))
  for (v in c(zvars, wvars)) ok <- ok & d[[v]] != -999
  dd <- d[ok, ]
  y <- dd$emp
  X <- cbind(dd$wage, dd$capital, 1)
  Z <- as.matrix(dd[, zvars, drop = FALSE])
  W <- as.matrix(dd[, wvars, drop = FALSE])
  H1 <- length(zvars); H2 <- length(wvars)
  # Start: least squares, pooled variances split in half.
  ols <- lm(emp ~ wage + capital, data = dd)
  s2 <- sum(residuals(ols)^2) / nrow(dd)
  # Free parameters: b, log theta1, log rho, g, d.
  to_p <- function(q) c(q[1:3], exp(q[4]), exp(q[5]), q[-(1:5)])
  nll <- function(q) -sum(group_logl(to_p(q), y, X, dd$firm, Z, W))
  q0 <- c(coef(ols)[c(2, 3, 1)], log(2 / s2), 0, rep(0, H1 + H2))
  f1 <- nlminb(q0, nll, control = list(eval.max = 5000, iter.max = 5000, rel.tol = 1e-15))
  f2 <- optim(f1$par, nll, method = "BFGS",
              control = list(reltol = 1e-16, maxit = 10000, parscale = pmax(abs(f1$par), 1e-2)))
  q <- if (f2$value <= f1$objective) f2$par else f1$par
  p <- to_p(q)
  # Polished by Newton steps on numerical derivatives in (b, theta1, rho, g, d).
  nllp <- function(pp) -sum(group_logl(pp, y, X, dd$firm, Z, W))
  for (it in 1:4) p <- p - as.vector(solve(hessian(nllp, p), grad(nllp, p)))
  J <- jacobian(function(pp) group_logl(pp, y, X, dd$firm, Z, W), p)
  V <- solve(crossprod(J))
  if (H1 + H2 == 0) {
    # Without heteroscedasticity the covariance is the inverse Hessian; the cluster-robust
    # form is H^-1 (sum of outer products of the group scores) H^-1.
    Hi <- solve(hessian(nllp, p))
    put(paste0(tag, ".robust_se"), sqrt(diag(Hi %*% crossprod(J) %*% Hi)))
    V <- Hi
  }
  grad <- colSums(J)
  put(paste0(tag, ".b"), p)
  put(paste0(tag, ".se"), sqrt(diag(V)))
  put(paste0(tag, ".logl"), sum(group_logl(p, y, X, dd$firm, Z, W)))
  put(paste0(tag, ".components"), c(1 / p[4], p[5] / p[4]))
  put(paste0(tag, ".grad"), grad)
}
run("plain", character(0), character(0))
run("hf1", "lcap", character(0))
run("hf2", character(0), "lcap")
run("both", "lcap", "lcap")
run("miss", "lcapm", character(0))
writeLines(out, "panel_mle_het_reference.txt")
