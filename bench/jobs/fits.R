# R's side of the likelihood jobs of bench/run_all.sh, base R only (the packages that fit these
# models are not needed): each fit is timed alone on the data in memory, the best of REPEATS
# runs, and printed as "r_KEY seconds"; the estimates go to the error stream.
#   r_bvprobit  the bivariate probit by its hand-coded likelihood and gradient (the
#               distribution function vectorised, Drezner-Wesolowsky as Genz gives it), BFGS
#               from the two single-equation probits, with the Hessian at the optimum;
#   r_fepoisson the fixed-effects Poisson by its conditional likelihood (group sums through
#               rowsum), BFGS with the gradient, and the Hessian;
#   r_reprobit  the random-effects probit by 20-point Gauss-Hermite quadrature, BFGS with the
#               gradient from the pooled probit, and the Hessian;
#   r_arma      arima(order = c(2, 0, 1)) by its default method;
#   r_kernel    density() of the kernel data (Epanechnikov, 1,000 points);
#   r_heckman   the sample-selection model by full maximum likelihood (hand-coded likelihood and
#               gradient in ln sigma and atanh rho), BFGS from the probit and the selected rows'
#               least squares, with the Hessian;
#   r_frontier  the half-normal stochastic frontier by its hand-coded likelihood and gradient
#               (in ln sigma_u, ln sigma_v), BFGS from least squares, with the Hessian;
#   r_nested    the nested logit of the three-level tree (form RU1, free branch and limb IV
#               parameters) by its hand-coded likelihood and gradient, BFGS from zero
#               coefficients and every IV parameter at 1, with the Hessian;
#   r_mixed     the mixed logit with three normal coefficients by its simulated likelihood and
#               gradient over 200 Halton draws per person (bases 2, 3, 5 of index
#               (i - 1) R + r + 10, vectorised over the draws), BFGS from zero means and
#               spreads of 0.1, with the Hessian.
# Usage: Rscript fits.R DIR [REPEATS]
args <- commandArgs(TRUE)
dir <- args[1]
repeats <- if (length(args) > 1) as.integer(args[2]) else 1L
best <- function(name, expr) {
  e <- substitute(expr)
  env <- parent.frame()
  t <- sapply(seq_len(repeats), function(i) system.time(fit <<- eval(e, env))[["elapsed"]])
  cat(sprintf("%s %.4f\n", name, min(t)))
  v <- if (is.list(fit) && !is.null(fit$par)) fit$par else coef(fit)
  message(name, ": ", paste(sprintf("%.6g", v), collapse = " "),
          if (is.list(fit) && !is.null(fit$value)) sprintf("  -logL %.6f", fit$value) else "")
}

# ---- the bivariate probit
gl <- list(
  list(x = c(0.9324695142031522, 0.6612093864662647, 0.2386191860831970),
       w = c(0.1713244923791705, 0.3607615730481384, 0.4679139345726904)),
  list(x = c(0.9815606342467191, 0.9041172563704750, 0.7699026741943050, 0.5873179542866171,
             0.3678314989981802, 0.1252334085114692),
       w = c(0.04717533638651177, 0.1069393259953183, 0.1600783285433464, 0.2031674267230659,
             0.2334925365383547, 0.2491470458134029)),
  list(x = c(0.9931285991850949, 0.9639719272779138, 0.9122344282513259, 0.8391169718222188,
             0.7463319064601508, 0.6360536807265150, 0.5108670019508271, 0.3737060887154196,
             0.2277858511416451, 0.07652652113349733),
       w = c(0.01761400713915212, 0.04060142980038694, 0.06267204833410906, 0.08327674157670475,
             0.1019301198172404, 0.1181945319615184, 0.1316886384491766, 0.1420961093183821,
             0.1491729864726037, 0.1527533871307259)))
# P(X > h, Y > k) for vectors h, k and one correlation r.
bvnu <- function(h, k, r) {
  ar <- abs(r)
  g <- if (ar < 0.3) gl[[1]] else if (ar < 0.75) gl[[2]] else gl[[3]]
  x <- c(-g$x, g$x); w <- c(g$w, g$w)
  if (ar < 0.925) {
    hs <- (h * h + k * k) / 2; asr <- asin(r); hk <- h * k; s <- 0
    for (i in seq_along(x)) {
      sn <- sin(asr * (x[i] + 1) / 2)
      s <- s + w[i] * exp((sn * hk - hs) / (1 - sn * sn))
    }
    return(s * asr / (4 * pi) + pnorm(-h) * pnorm(-k))
  }
  if (r < 0) k <- -k
  hk <- h * k; as <- (1 - r) * (1 + r); a <- sqrt(as); bs <- (h - k)^2
  cc <- (4 - hk) / 8; d <- (12 - hk) / 16
  bvn <- a * exp(-(bs / as + hk) / 2) * (1 - cc * (bs - as) * (1 - d * bs / 5) / 3 + cc * d * as * as / 5)
  b <- sqrt(bs)
  bvn <- bvn - ifelse(hk > -160, exp(-hk / 2) * sqrt(2 * pi) * pnorm(-b / a) * b *
                        (1 - cc * bs * (1 - d * bs / 5) / 3), 0)
  a <- a / 2
  for (i in seq_along(x)) {
    xs <- (a * (x[i] + 1))^2; rs <- sqrt(1 - xs)
    bvn <- bvn + a * w[i] * (exp(-bs / (2 * xs) - hk / (1 + rs)) / rs -
                               exp(-(bs / xs + hk) / 2) * (1 + cc * xs * (1 + d * xs)))
  }
  bvn <- -bvn / (2 * pi)
  if (r > 0) bvn + pnorm(-pmax(h, k)) else -bvn + pmax(0, pnorm(-h) - pnorm(-k))
}
bvprobit <- function(y1, y2, X) {
  K <- ncol(X); q1 <- 2 * y1 - 1; q2 <- 2 * y2 - 1
  parts <- function(p) {
    rho <- tanh(p[2 * K + 1]); rs <- q1 * q2 * rho
    w1 <- q1 * drop(X %*% p[1:K]); w2 <- q2 * drop(X %*% p[K + 1:K])
    pos <- q1 * q2 > 0
    P <- numeric(length(w1))
    P[pos] <- bvnu(-w1[pos], -w2[pos], rho)
    P[!pos] <- bvnu(-w1[!pos], -w2[!pos], -rho)
    P <- pmax(P, 1e-300)
    list(P = P, w1 = w1, w2 = w2, rs = rs, rho = rho)
  }
  f <- function(p) { s <- parts(p); -sum(log(s$P)) }
  gr <- function(p) {
    s <- parts(p); r2 <- sqrt(1 - s$rho^2)
    g1 <- dnorm(s$w1) * pnorm((s$w2 - s$rs * s$w1) / r2) / s$P
    g2 <- dnorm(s$w2) * pnorm((s$w1 - s$rs * s$w2) / r2) / s$P
    f2 <- exp(-(s$w1^2 - 2 * s$rs * s$w1 * s$w2 + s$w2^2) / (2 * r2^2)) / (2 * pi * r2) / s$P
    -c(colSums(q1 * g1 * X), colSums(q2 * g2 * X), sum(q1 * q2 * f2) * (1 - s$rho^2))
  }
  start <- c(glm.fit(X, y1, family = binomial("probit"))$coefficients,
             glm.fit(X, y2, family = binomial("probit"))$coefficients, 0)
  optim(start, f, gr, method = "BFGS", hessian = TRUE, control = list(maxit = 500, reltol = 1e-12))
}
d <- read.csv(file.path(dir, "bvp.csv"))
X <- cbind(1, d$z1, d$z2, d$z3)
best("r_bvprobit", bvprobit(d$y1, d$y2, X))

# ---- the panel: fixed-effects Poisson and random-effects probit
p <- read.csv(file.path(dir, "panel.csv"))
fepoisson <- function(y, X, g) {
  Y <- rowsum(y, g)[, 1]
  f <- function(b) {
    xb <- drop(X %*% b)
    -(sum(y * xb) - sum(Y * log(rowsum(exp(xb), g)[, 1])))
  }
  gr <- function(b) {
    e <- exp(drop(X %*% b))
    -(colSums(y * X) - colSums(Y * rowsum(e * X, g) / rowsum(e, g)[, 1]))
  }
  optim(rep(0, ncol(X)), f, gr, method = "BFGS", hessian = TRUE,
        control = list(maxit = 500, reltol = 1e-12))
}
best("r_fepoisson", fepoisson(p$yc, cbind(p$x1, p$x2), p$id))
reprobit <- function(y, X, g, Q = 20) {
  J <- matrix(0, Q, Q)
  for (i in 1:(Q - 1)) J[i, i + 1] <- J[i + 1, i] <- sqrt(i / 2)
  e <- eigen(J, symmetric = TRUE)
  z <- e$values; w <- e$vectors[1, ]^2  # the Hermite weights over sqrt(pi)
  q <- 2 * y - 1; K <- ncol(X)
  terms <- function(p) {
    xb <- drop(X %*% p[1:K]); s <- p[K + 1]
    a <- lapply(z, function(zj) q * (xb + s * sqrt(2) * zj))
    lp <- sapply(a, function(aj) rowsum(pnorm(aj, log.p = TRUE), g)[, 1])
    m <- do.call(pmax, as.data.frame(lp))
    u <- exp(lp - m) * rep(w, each = nrow(lp))
    list(a = a, m = m, u = u, L = rowSums(u))
  }
  f <- function(p) { t <- terms(p); -sum(t$m + log(t$L)) }
  gr <- function(p) {
    t <- terms(p); post <- t$u / t$L; gb <- 0; gs <- 0
    for (j in seq_along(z)) {
      lam <- q * exp(dnorm(t$a[[j]], log = TRUE) - pnorm(t$a[[j]], log.p = TRUE)) * post[g, j]
      gb <- gb + colSums(lam * X); gs <- gs + sum(lam) * sqrt(2) * z[j]
    }
    -c(gb, gs)
  }
  start <- c(glm.fit(X, y, family = binomial("probit"))$coefficients, 0.5)
  optim(start, f, gr, method = "BFGS", hessian = TRUE, control = list(maxit = 500, reltol = 1e-12))
}
best("r_reprobit", reprobit(p$yb, cbind(1, p$x1, p$x2), p$id))

# ---- ARMA(2,1) and the kernel density
y <- read.csv(file.path(dir, "arma.csv"))$y
best("r_arma", arima(y, order = c(2, 0, 1)))
k <- read.csv(file.path(dir, "kernel.csv"))$k
best("r_kernel", { dk <- density(k, kernel = "epanechnikov", n = 1000); list(par = dk$bw) })

# ---- the sample-selection model by maximum likelihood
h <- read.csv(file.path(dir, "heckman.csv"))
heckman <- function(s, y, X, Z) {
  K <- ncol(X); L <- ncol(Z); one <- s > 0
  mills <- function(a) exp(dnorm(a, log = TRUE) - pnorm(a, log.p = TRUE))
  parts <- function(p) {
    b <- p[1:K]; g <- p[K + 1:L]; sg <- exp(p[K + L + 1]); rho <- tanh(p[K + L + 2])
    r <- sqrt(1 - rho^2); zg <- drop(Z %*% g); e <- (y - drop(X %*% b)) / sg
    list(zg = zg, e = e, sg = sg, rho = rho, r = r, A = (zg + rho * e) / r)
  }
  f <- function(p) {
    q <- parts(p)
    -(sum(pnorm(-q$zg[!one], log.p = TRUE)) +
        sum(pnorm(q$A[one], log.p = TRUE) - log(q$sg) + dnorm(q$e[one], log = TRUE)))
  }
  gr <- function(p) {
    q <- parts(p); l0 <- mills(-q$zg[!one]); l1 <- mills(q$A[one]); e <- q$e[one]
    X1 <- X[one, , drop = FALSE]; zg <- q$zg[one]
    gb <- colSums((e / q$sg - l1 * q$rho / (q$sg * q$r)) * X1)
    gg <- colSums(l1 / q$r * Z[one, , drop = FALSE]) - colSums(l0 * Z[!one, , drop = FALSE])
    gs <- sum(-1 + e^2 - l1 * q$rho * e / q$r)
    gt <- sum(l1 * (e + q$rho * zg) / q$r)
    -c(gb, gg, gs, gt)
  }
  ls <- lm.fit(X[one, , drop = FALSE], y[one])
  start <- c(ls$coefficients, glm.fit(Z, s, family = binomial("probit"))$coefficients,
             log(sqrt(mean(ls$residuals^2))), 0)
  optim(start, f, gr, method = "BFGS", hessian = TRUE, control = list(maxit = 500, reltol = 1e-12))
}
best("r_heckman", heckman(h$sel, h$y, cbind(1, h$z1), cbind(1, h$z1, h$z2)))

# ---- the half-normal stochastic frontier
fr <- read.csv(file.path(dir, "frontier.csv"))
frontier <- function(y, X) {
  K <- ncol(X)
  parts <- function(p) {
    su <- exp(p[K + 1]); sv <- exp(p[K + 2]); s2 <- su^2 + sv^2; s <- sqrt(s2)
    e <- y - drop(X %*% p[1:K])
    list(su = su, sv = sv, s2 = s2, s = s, e = e, c = -e * su / (sv * s))
  }
  f <- function(p) {
    q <- parts(p)
    -sum(log(2) - log(q$s) + dnorm(q$e / q$s, log = TRUE) + pnorm(q$c, log.p = TRUE))
  }
  gr <- function(p) {
    q <- parts(p); m <- exp(dnorm(q$c, log = TRUE) - pnorm(q$c, log.p = TRUE))
    gb <- colSums((q$e / q$s2 + m * q$su / (q$sv * q$s)) * X)
    ga <- sum(-q$su^2 / q$s2 + q$e^2 * q$su^2 / q$s2^2 + m * q$c * q$sv^2 / q$s2)
    gv <- sum(-q$sv^2 / q$s2 + q$e^2 * q$sv^2 / q$s2^2 - m * q$c * (1 + q$sv^2 / q$s2))
    -c(gb, ga, gv)
  }
  ls <- lm.fit(X, y)
  sd <- sqrt(mean(ls$residuals^2))
  optim(c(ls$coefficients, log(sd), log(sd)), f, gr, method = "BFGS", hessian = TRUE,
        control = list(maxit = 500, reltol = 1e-12))
}
best("r_frontier", frontier(fr$y, cbind(1, fr$x1, fr$x2)))

# ---- the nested logit of a three-level tree
nd <- read.csv(file.path(dir, "nested.csv"))
nested <- function(choice, X, J) {
  S <- nrow(X) / J; K <- ncol(X)
  Xa <- lapply(1:J, function(j) X[seq(j, nrow(X), by = J), , drop = FALSE])
  y <- max.col(matrix(choice, ncol = J, byrow = TRUE), ties.method = "first")
  branch <- c(1, 1, 2, 3, 3, 4); limb <- c(1, 1, 2, 2)
  lse <- function(m) {
    mx <- m[, 1]
    for (j in seq_len(ncol(m))[-1]) mx <- pmax(mx, m[, j])
    mx + log(rowSums(exp(m - mx)))
  }
  i <- seq_len(S); yb <- branch[y]; yl <- limb[yb]
  parts <- function(p) {
    b <- p[1:K]; tau <- p[K + 1:4]; sig <- p[K + 5:6]
    U <- sapply(1:J, function(j) drop(Xa[[j]] %*% b))
    ivb <- cbind(lse(U[, 1:2, drop = FALSE]), U[, 3], lse(U[, 4:5, drop = FALSE]), U[, 6])
    Tb <- sweep(ivb, 2, tau, "*")
    ivl <- cbind(lse(Tb[, 1:2]), lse(Tb[, 3:4]))
    Tl <- sweep(ivl, 2, sig, "*")
    iv0 <- lse(Tl)
    list(b = b, tau = tau, sig = sig, U = U, ivb = ivb, Tb = Tb, ivl = ivl, Tl = Tl, iv0 = iv0)
  }
  f <- function(p) {
    q <- parts(p)
    -sum(q$U[cbind(i, y)] - q$ivb[cbind(i, yb)] + q$Tb[cbind(i, yb)] - q$ivl[cbind(i, yl)] +
         q$Tl[cbind(i, yl)] - q$iv0)
  }
  gr <- function(p) {
    q <- parts(p)
    Pj <- exp(q$U - q$ivb[, branch])                  # P(j | its branch)
    Pb <- exp(q$Tb - q$ivl[, limb])                   # P(b | its limb)
    Pl <- exp(q$Tl - q$iv0)                           # P(l)
    xb <- lapply(1:4, function(c) {                   # d ivb_c / d beta
      js <- which(branch == c)
      Reduce(`+`, lapply(js, function(j) Pj[, j] * Xa[[j]]))
    })
    xl <- lapply(1:2, function(l) {                   # d ivl_l / d beta
      bs <- which(limb == l)
      Reduce(`+`, lapply(bs, function(c) Pb[, c] * q$tau[c] * xb[[c]]))
    })
    x0 <- Pl[, 1] * q$sig[1] * xl[[1]] + Pl[, 2] * q$sig[2] * xl[[2]]
    xy <- matrix(0, S, K); xby <- xy; xly <- xy
    for (j in 1:J) xy[y == j, ] <- Xa[[j]][y == j, ]
    for (c in 1:4) xby[yb == c, ] <- xb[[c]][yb == c, ]
    for (l in 1:2) xly[yl == l, ] <- xl[[l]][yl == l, ]
    gb <- colSums(xy - (1 - q$tau[yb]) * xby - (1 - q$sig[yl]) * xly - x0)
    gt <- sapply(1:4, function(c) {
      lc <- limb[c]
      sum(q$ivb[, c] * ((yb == c) - Pb[, c] * (yl == lc) * (1 - q$sig[lc]) -
                        Pl[, lc] * q$sig[lc] * Pb[, c]))
    })
    gs <- sapply(1:2, function(m) sum(q$ivl[, m] * ((yl == m) - Pl[, m])))
    -c(gb, gt, gs)
  }
  optim(c(rep(0, K), rep(1, 6)), f, gr, method = "BFGS", hessian = TRUE,
        control = list(maxit = 1000, reltol = 1e-12))
}
best("r_nested", nested(nd$choice, as.matrix(nd[, paste0("x", 1:8)]), 6))

# ---- the mixed logit, three normal coefficients, 200 Halton draws per person
halton <- function(index, base) {
  h <- numeric(length(index)); f <- 1 / base; rest <- index
  while (any(rest > 0)) { h <- h + (rest %% base) * f; rest <- rest %/% base; f <- f / base }
  h
}
mixed_logit <- function(choice, X, J, Tn, R) {
  K <- ncol(X); N <- nrow(X); P <- N / (J * Tn)
  sit <- (seq_len(N) - 1) %/% J + 1
  person <- (sit - 1) %/% Tn + 1
  chosen <- which(choice == 1)
  primes <- c(2, 3, 5, 7, 11, 13)
  D <- lapply(1:K, function(k) {
    matrix(qnorm(halton(rep((seq_len(P) - 1) * R, each = R) + rep(1:R, P) + 10, primes[k])),
           P, R, byrow = TRUE)
  })
  Dr <- lapply(D, function(d) d[person, , drop = FALSE])       # N x R
  Dc <- lapply(D, function(d) d[person[chosen], , drop = FALSE])  # situations x R
  pc <- person[chosen]
  parts <- function(p) {
    b <- p[1:K]; s <- p[K + 1:K]
    V <- matrix(drop(X %*% b), N, R)
    for (k in 1:K) V <- V + (X[, k] * s[k]) * Dr[[k]]
    mx <- rowsum(V, sit, reorder = FALSE) / J                 # a shift within the situation
    E <- exp(V - mx[sit, , drop = FALSE])
    Ssum <- rowsum(E, sit, reorder = FALSE)
    lp <- rowsum(V[chosen, , drop = FALSE] - mx - log(Ssum), pc, reorder = FALSE)  # P x R
    Pr <- exp(lp)
    list(E = E, Ssum = Ssum, Pr = Pr, L = rowMeans(Pr))
  }
  f <- function(p) -sum(log(parts(p)$L))
  gr <- function(p) {
    q <- parts(p)
    Pm <- q$E / q$Ssum[sit, , drop = FALSE]
    W <- q$Pr / (R * q$L)                                       # P x R
    g <- numeric(2 * K)
    for (k in 1:K) {
      dk <- rowsum(X[chosen, k] - rowsum(X[, k] * Pm, sit, reorder = FALSE), pc,
                   reorder = FALSE)                              # P x R
      g[k] <- sum(W * dk)
      g[K + k] <- sum(W * dk * D[[k]])
    }
    -g
  }
  optim(c(rep(0, K), rep(0.1, K)), f, gr, method = "BFGS", hessian = TRUE,
        control = list(maxit = 1000, reltol = 1e-12))
}
md <- read.csv(file.path(dir, "mixed.csv"))
best("r_mixed", mixed_logit(md$choice, as.matrix(md[, c("x1", "x2", "x3")]), 3, 5, 200))
