# Reference values for the extended tobit (TOBIT;Hurdle and ;Model=IHS, criterion 49) on AER's
# Affairs (tests/engine/limited/tobit_forms_test.cpp). Run from this folder:
# Rscript make_extended_tobit_oracle.R. Each log likelihood is maximised by optim (BFGS) and
# polished by Newton steps on numDeriv's gradient; standard errors from the inverse outer
# product of the observations' scores (numDeriv::jacobian of the per-observation ln L).
suppressMessages({library(numDeriv); library(pbivnorm)})
d <- read.csv("affairs.csv", row.names = 1)
X <- model.matrix(~ age + yrsmarr + religion + occup + rating, d)
V <- model.matrix(~ religion + rating, d)
Z <- as.matrix(d[, c("age", "yrsmarr")])
out <- file("extended_tobit_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
K <- ncol(X)
# ln L per observation: b, sigma, [d], [a], [rho], [theta].
lnl <- function(p, y, nh, hurdle, corr, ihs) {
  b <- p[1:K]; s <- p[K + 1]; at <- K + 1
  t <- if (nh > 0) drop(Z %*% p[at + 1:nh]) else 0; at <- at + nh
  si <- s * exp(t); xb <- drop(X %*% b); a <- xb / si
  q <- 0; rho <- 0
  if (hurdle) { q <- drop(V %*% p[at + 1:ncol(V)]); at <- at + ncol(V)
                if (corr) { rho <- p[at + 1]; at <- at + 1 } }
  th <- if (ihs) p[at + 1] else 0
  yt <- if (ihs && abs(th) > 1e-6) asinh(th * y) / th else y
  J <- if (ihs && abs(th) > 1e-6) log(1 + th^2 * y^2) else 0
  r <- (yt - xb) / si
  unc <- -log(si) - r^2 / 2 - 0.5 * log(2 * pi) - J / 2
  if (!hurdle) return(ifelse(y <= 0, pnorm(-a, log.p = TRUE), unc))
  P <- if (corr) pbivnorm(q, a, rho) else pnorm(q) * pnorm(a)
  part <- if (corr) pnorm((q + rho * r) / sqrt(1 - rho^2), log.p = TRUE) else pnorm(q, log.p = TRUE)
  ifelse(y <= 0, log(1 - P), part + unc)
}
one <- function(key, y, start, nh = 0, hurdle = FALSE, corr = FALSE, ihs = FALSE) {
  f <- function(p) {
    if (p[K + 1] <= 0 || (corr && abs(p[length(p)]) >= 0.999)) return(1e10)
    -sum(lnl(p, y, nh, hurdle, corr, ihs))
  }
  g <- function(p) grad(f, p)
  o <- optim(start, f, g, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
  p <- o$par
  for (i in 1:6) p <- p - solve(hessian(f, p), g(p))
  S <- jacobian(function(q) lnl(q, y, nh, hurdle, corr, ihs), p)
  put(paste0(key, ".b"), p)
  put(paste0(key, ".se"), sqrt(diag(solve(crossprod(S)))))
  put(paste0(key, ".logl"), -f(p))
  put(paste0(key, ".grad"), g(p))
  invisible(list(p = p, V = solve(crossprod(S))))
}
y <- d$affairs
ols <- lm(y ~ X - 1); b0 <- coef(ols); s0 <- summary(ols)$sigma
a0 <- coef(glm(I(y > 0) ~ V - 1, family = binomial(link = "probit")))
one("hurdle", y, c(b0, s0, a0), hurdle = TRUE)
fhet <- one("hurdlehet", y, c(b0, s0, 0, 0, a0), nh = 2, hurdle = TRUE)
fcor <- one("hurdlecor", y, c(b0, s0, a0, 1e-4), hurdle = TRUE, corr = TRUE)
y2 <- y^2
ols2 <- lm(y2 ~ X - 1)
fihs <- one("ihs", y2, c(coef(ols2), summary(ols2)$sigma, 0.01), ihs = TRUE)

# The predictions and average partial effects at the estimates (TOBIT;...;Keep;Res;Marginal):
# P = Phi2(z'g, x'b/s_i; rho) (Phi(x'b/s_i) without a hurdle), E[y] by the 15-point rule over
# 14 steps up to ymax + (x'b + 8 s_i - T(ymax))/T'(ymax), the multipliers of the three tables
# averaged over the sample and the delta-method errors with the multipliers held fixed.
wq <- c(0.2905619972, 1.539912853, 0.3033266023, 1.466074838, 1.146540574, 0.5808175934,
        0.976434777, 1.392661532)
wq <- c(wq, rev(wq[1:7]))
moments <- function(p, x, z, v, y, ymax, nh, hurdle, corr, ihs) {
  b <- p[1:K]; s <- p[K + 1]; at <- K + 1
  wd <- if (nh > 0) sum(z * p[at + 1:nh]) else 0; at <- at + nh
  si <- s * exp(min(max(wd, -10), 10)); xb <- sum(x * b)
  zg <- 0; rho <- 0
  if (hurdle) { zg <- sum(v * p[at + 1:ncol(V)]); at <- at + ncol(V)
                if (corr) { rho <- min(max(p[at + 1], -0.999), 0.999); at <- at + 1 } }
  r <- 1 / sqrt(1 - rho^2)
  a <- min(max(xb / si, -8), 8); zc <- min(max(zg, -8), 8)
  if (hurdle) {
    P <- if (rho == 0) pnorm(zc) * pnorm(a) else pbivnorm(zc, a, rho)
    Pz <- dnorm(zc) * pnorm((a - rho * zc) * r); Pa <- dnorm(a) * pnorm((zc - rho * a) * r)
  } else { P <- pnorm(a); Pz <- 0; Pa <- dnorm(a) }
  th <- if (ihs) p[length(p)] else 0
  tr <- abs(th) > 1e-5
  Tf <- function(u) if (tr) asinh(th * u) / th else u
  Jf <- function(u) if (tr) 1 / sqrt(1 + th^2 * u^2) else 1
  D <- if (tr) max(Jf(ymax), 1e-7) else 1
  W <- max(0, ymax + (xb + 8 * si - Tf(ymax)) / D); h <- W / 14
  u <- (0:14) * h; e <- (Tf(u) - xb) / si; f <- dnorm(e) / si
  q <- (rho * e + zg) * r
  Pq <- if (hurdle) pnorm(q) else 1; pq <- if (hurdle) dnorm(q) else 0
  cm <- wq * f * u * Jf(u)
  list(P = P, Pz = Pz, Pa = Pa, si = si, xb = xb, r = r, rr = rho * r,
       E = h * sum(cm * Pq), IB = -h * sum(cm * e * Pq), IC = h * sum(cm * pq),
       ey = (Tf(y) - xb) / si)
}
hurdle_tables <- function(key, fit, y, nh = 0, hurdle = FALSE, corr = FALSE, ihs = FALSE) {
  p <- fit$p; Vc <- fit$V; N <- length(y); ymax <- max(0, y)
  Zm <- if (nh > 0) Z else matrix(0, N, 0); Vm <- if (hurdle) V else matrix(0, N, 0)
  m3 <- matrix(0, 3, 3); sP <- 0; sE <- 0; sEP <- 0; np <- 0; E <- numeric(N)
  for (i in 1:N) {
    m <- moments(p, X[i, ], Zm[i, ], Vm[i, ], y[i], ymax, nh, hurdle, corr, ihs)
    E[i] <- m$E; sP <- sP + m$P; sE <- sE + m$E
    dP <- c(m$Pa / m$si, m$Pz, -(m$Pa / m$si) * m$xb)
    u <- m$rr * m$IC + m$IB
    dE <- c(-u / m$si, m$r * m$IC, -(u * m$ey + m$E))
    m3[1, ] <- m3[1, ] + dP / N; m3[2, ] <- m3[2, ] + dE / N
    if (m$P > 1e-8) { sEP <- sEP + m$E / m$P; np <- np + 1
                      m3[3, ] <- m3[3, ] + (dE - (m$E / m$P) * dP) / m$P }
  }
  m3[3, ] <- m3[3, ] / np
  put(paste0(key, ".ey"), E[1:20])
  put(paste0(key, ".res"), (y - E)[1:20])
  put(paste0(key, ".avg"), c(sP / N, sE / N, sEP / np, sE / sP))
  mm <- moments(p, colMeans(X), if (nh > 0) colMeans(Z) else numeric(0),
                if (hurdle) colMeans(V) else numeric(0), mean(y), ymax, nh, hurdle, corr, ihs)
  put(paste0(key, ".atmeans"), c(mm$P, mm$E, mm$E / mm$P))
  vars <- unique(c(colnames(X), if (nh > 0) colnames(Z), if (hurdle) colnames(V)))
  vars <- vars[vars != "(Intercept)"]
  for (t in 1:3) {
    rows <- NULL
    for (nm in vars) {
      g <- numeric(length(p)); eff <- c(0, 0, 0)
      kx <- match(nm, colnames(X))
      if (!is.na(kx)) { eff[1] <- p[kx] * m3[t, 1]; g[kx] <- m3[t, 1] }
      if (hurdle) { kv <- match(nm, colnames(V))
        if (!is.na(kv)) { eff[2] <- p[K + 1 + nh + kv] * m3[t, 2]; g[K + 1 + nh + kv] <- m3[t, 2] } }
      if (nh > 0) { kz <- match(nm, colnames(Z))
        if (!is.na(kz)) { eff[3] <- p[K + 1 + kz] * m3[t, 3]; g[K + 1 + kz] <- m3[t, 3] } }
      rows <- c(rows, eff, sum(eff), sqrt(abs(drop(t(g) %*% Vc %*% g))))
    }
    put(paste0(key, ".ape", t), rows)
  }
}
hurdle_tables("hurdlehet", fhet, y, nh = 2, hurdle = TRUE)
hurdle_tables("hurdlecor", fcor, y, hurdle = TRUE, corr = TRUE)
hurdle_tables("ihs", fihs, y2, ihs = TRUE)
close(out)

# The file opens with the line saying how it was made.
local({f <- "extended_tobit_reference.txt"; h <- c("# made by tests/oracle/limited/make_extended_tobit_oracle.R with R 4.2.2 (packages numDeriv, pbivnorm)", "# Reference values for the extended tobit (TOBIT;Hurdle and ;Model=IHS, criterion 49) on AER's"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
