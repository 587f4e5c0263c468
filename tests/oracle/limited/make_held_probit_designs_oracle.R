# Reference values of the selection forms that hold the probit fixed (SELECT;MLE;Hfn= and the
# Hausman and Wise attrition model) under restrictions, a cluster design and ;All. The
# likelihoods are those of make_select_het_oracle.R and make_attrition_oracle.R, written here
# over the reported parameters (beta, delta, sigma, rho) and (beta, sigma, rho12, rho23); with
# every observation carrying an outcome (;All) an observation's selection term is
# Phi(q (a s + r eta e)), q = 2z - 1.
#   <key>.b, <key>.V: the estimates (optim, then Newton steps over the free parameters) and the
#     inverse of the outer products of numDeriv's per-observation gradients over the free
#     parameters (a fixed one's row and column zero), corrected for the estimated probit
#     (Murphy-Topel: V + V (C Va C' - R Va C' - C Va R') V, C = G'D, R = G'S, D the derivatives
#     of ln L_i in alpha, S the probit's scores, Va the inverse of its observed information).
#   <key>.cluster.V: clusters cid = (row - 1) mod 7; each observation's score corrected for the
#     probit, u = g - C Va s, in sandwich::vcovCL (HC1) with the bread the uncorrected V.
# Writes held_probit_designs_reference.txt.
# Run: Rscript make_held_probit_designs_oracle.R
suppressMessages({library(numDeriv); library(sandwich)})
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))
estfun.fixedscores <- function(x, ...) x$J
bread.fixedscores <- function(x, ...) x$V * nrow(x$J)

# A probit's estimates and the inverse of its observed information.
probit <- function(z, W) {
  pr <- glm(z ~ 0 + W, family = binomial("probit"), control = glm.control(epsilon = 1e-14,
                                                                          maxit = 100))
  al <- unname(coef(pr)); q <- 2 * z - 1
  llp <- function(a) sum(pnorm(q * drop(W %*% a), log.p = TRUE))
  list(alpha = al, Va = solve(-hessian(llp, al)))
}

# The fit of lli(p, alpha) (reported p) over the free positions, from internal start values:
# to_rep maps the search's unconstrained parameters to the reported ones.
fit_held <- function(key, lli, start, free, to_rep, W, z, pb, cluster = FALSE) {
  f <- function(u) -sum(lli(to_rep(u), pb$alpha))
  o <- optim(start, f, function(u) grad(f, u), method = "BFGS",
             control = list(reltol = 1e-16, maxit = 5000))
  p <- to_rep(o$par)
  fr <- function(pf) { q <- p; q[free] <- pf; -sum(lli(q, pb$alpha)) }
  for (it in 1:6) p[free] <- p[free] - solve(hessian(fr, p[free]), grad(fr, p[free]))
  stopifnot(max(abs(grad(fr, p[free]))) < 1e-6)
  G <- jacobian(function(q) lli(q, pb$alpha), p)
  n <- length(p)
  V <- matrix(0, n, n)
  V[free, free] <- solve(crossprod(G[, free, drop = FALSE]))
  Dd <- jacobian(function(al) lli(p, al), pb$alpha)
  q <- 2 * z - 1; a <- drop(W %*% pb$alpha)
  S <- q * exp(dnorm(q * a, log = TRUE) - pnorm(q * a, log.p = TRUE)) * W
  C <- crossprod(G, Dd); R <- crossprod(G, S); Va <- pb$Va
  put(paste0(key, ".b"), p)
  put(paste0(key, ".logl"), sum(lli(p, pb$alpha)))
  if (cluster) {
    U <- G - S %*% Va %*% t(C)
    obj <- structure(list(J = U, V = V), class = "fixedscores")
    put(paste0(key, ".cluster.V"),
        vcovCL(obj, cluster = (seq_len(nrow(G)) - 1) %% 7, type = "HC1", cadjust = TRUE))
  } else {
    put(paste0(key, ".V"), V + V %*% (C %*% Va %*% t(C) - R %*% Va %*% t(C) -
                                        C %*% Va %*% t(R)) %*% V)
  }
  cat(key, "logL", sum(lli(p, pb$alpha)), "\n")
}

# ---- the heteroscedastic selection model
het_ll <- function(X, H, y, z, W, every) {
  K <- ncol(X); nH <- ncol(H); n <- K + nH + 2
  function(p, al) {
    sg <- p[K + nH + 1]; rho <- p[n]; r <- rho / sqrt(1 - rho^2); s <- sqrt(1 + r^2)
    a <- drop(W %*% al); q <- 2 * z - 1
    eta <- exp(-drop(H %*% p[K + 1:nH]))
    ee <- eta * (y - drop(X %*% p[1:K])) / sg
    out <- pnorm(q * (a * s + r * ee), log.p = TRUE) - log(sg) + log(eta) - ee^2 / 2 -
      0.5 * log(2 * pi)
    if (every) out else ifelse(z == 1, out, pnorm(-a, log.p = TRUE))
  }
}
het_rep <- function(K, nH, fixed_rho = NULL) function(u) {
  # u: beta/sigma, -delta, ln theta, r (r absent when rho is fixed)
  th <- exp(u[K + nH + 1])
  rho <- if (is.null(fixed_rho)) u[K + nH + 2] / sqrt(1 + u[K + nH + 2]^2) else fixed_rho
  c(u[1:K] / th, -u[K + 1:nH], 1 / th, rho)
}

D <- read.csv("psid1976.csv")
W <- cbind(1, D$age, D$educ, D$kids5, D$faminc)
X <- cbind(1, D$educ, D$exper); H <- cbind(D$educ, D$city)
y <- ifelse(D$part == 1, D$lwage, 0); z <- D$part
pb <- probit(z, W)
lli <- het_ll(X, H, y, z, W, FALSE)
u0 <- c(-0.5, 0.1, 0.02, 0, 0, log(1 / 0.7), 0.1)
# rho fixed at 0.2 (;Rst=b1,b2,b3,d1,d2,sg,0.2).
fit_held("hetrst", lli, u0[1:6], 1:6, het_rep(3, 2, 0.2), W, z, pb)
# unrestricted, clustered on cid.
fit_held("hetcl", lli, u0, 1:7, het_rep(3, 2), W, z, pb, cluster = TRUE)

# ;All on the seeded design: yt on (one, x1, z) for every observation, variance on x1.
S <- read.csv("select_ml.csv", row.names = 1)
Ws <- cbind(1, S$w1, S$w2)
pbs <- probit(S$z, Ws)
lla <- het_ll(cbind(1, S$x1, S$z), cbind(S$x1), S$yt, S$z, Ws, TRUE)
fit_held("hetall", lla, c(1 / 1.2, 0.5 / 1.2, 0.8 / 1.2, 0, log(1 / 1.2), 0.3), 1:6,
         het_rep(3, 1), Ws, S$z, pbs)

# ---- the attrition model
A <- read.csv("attrition.csv")
X1 <- cbind(1, A$xa); X2 <- cbind(1, A$xb); Wa <- cbind(1, A$w1); za <- A$d
pba <- probit(za, Wa)
att_ll <- function(p, al) {
  K <- 2; sg <- p[K + 1]; th <- 1 / sg; bs <- p[1:K] / sg
  r12 <- p[K + 2] / sqrt(1 - p[K + 2]^2); r23 <- p[K + 3] / sqrt(1 - p[K + 3]^2)
  a <- drop(Wa %*% al)
  e1 <- th * A$y1 - drop(X1 %*% bs); e2 <- th * A$y2 - drop(X2 %*% bs)
  s12 <- sqrt(1 + r12^2); s23 <- sqrt(1 + r23^2)
  cc <- r12 * r23 / sqrt(1 + r12^2 + r23^2)
  u <- s12 * e2 - r12 * e1
  base <- log(th) - e1^2 / 2 - 0.5 * log(2 * pi)
  base + ifelse(za == 1, log(th) + log(s12) - u^2 / 2 - 0.5 * log(2 * pi) +
                  pnorm(a * s23 + r23 * e2, log.p = TRUE),
                pnorm(-(a * sqrt(1 + cc^2) + cc * e1), log.p = TRUE))
}
att_rep <- function(fixed23 = NULL) function(u) {
  # u: beta, ln sigma, r12[, r23]
  c(u[1:2], exp(u[3]), u[4] / sqrt(1 + u[4]^2),
    if (is.null(fixed23)) u[5] / sqrt(1 + u[5]^2) else fixed23)
}
# rho23 fixed at 0 (;Rst=b1,b2,sg,r12,0).
fit_held("attrst", att_ll, c(1, 0.5, log(1.2), 0.3), 1:4, att_rep(0), Wa, za, pba)
# unrestricted, clustered on cid.
fit_held("attcl", att_ll, c(1, 0.5, log(1.2), 0.3, 0.3), 1:5, att_rep(), Wa, za, pba,
         cluster = TRUE)
writeLines(out, "held_probit_designs_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "held_probit_designs_reference.txt"; h <- c("# made by tests/oracle/limited/make_held_probit_designs_oracle.R with R 4.2.2 (packages numDeriv, sandwich)", "# Reference values of the selection forms that hold the probit fixed (SELECT;MLE;Hfn= and the"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
