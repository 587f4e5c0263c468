# Reference values of SELECT;MLE: the selection likelihood maximised with the probit
# coefficients free, on PSID1976 (psid1976.csv, written by make_two_step_oracle.R) and on a
# seeded design (select_ml.csv) for selection on z = 0, the treatment-effects, the
# censored-outcome and the two-regime (switching) forms.
# Per observation, with q = 2z - 1, a = gamma'w, e = (y - x'b)/sigma:
#   not selected: ln Phi(-a);  selected: ln Phi(q (a + rho e)/sqrt(1 - rho^2)) - e^2/2 - ln sigma
#   - ln sqrt(2 pi); censored (y <= 0): ln Phi2(-x'b/sigma, q a; -q rho).
# optim (BFGS) then Newton steps on numDeriv's derivatives; the covariance is the inverse of the
# sum of the observations' outer products of their gradients (numDeriv's jacobian), in
# (gamma, beta, sigma, rho).  Writes select_ml.csv and select_ml_reference.txt.
# Run: Rscript make_select_ml_oracle.R
suppressMessages({library(numDeriv); library(pbivnorm)})
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))
Phi2 <- function(x, y, r) pbivnorm(x, y, rep_len(r, length(x)))

# ll_i for one regime set: W, X, y, z, sel (observations carrying the outcome), censored.
make_ll <- function(W, X, y, z, sel, censored = FALSE, X0 = NULL) {
  nW <- ncol(W); K <- ncol(X); K0 <- if (is.null(X0)) 0 else ncol(X0)
  function(t) {
    g <- t[1:nW]; a <- drop(W %*% g); q <- 2 * z - 1
    if (K0 == 0) {
      b <- t[nW + 1:K]; s <- t[nW + K + 1]; r <- t[nW + K + 2]
      xb <- drop(X %*% b); sv <- rep(s, length(y)); rv <- rep(r, length(y))
    } else {
      b1 <- t[nW + 1:K]; b0 <- t[nW + K + 1:K0]; s0 <- t[nW + K + K0 + 1]
      r0 <- t[nW + K + K0 + 2]; s1 <- t[nW + K + K0 + 3]; r1 <- t[nW + K + K0 + 4]
      xb <- ifelse(z == 1, drop(X %*% b1), drop(X0 %*% b0))
      sv <- ifelse(z == 1, s1, s0); rv <- ifelse(z == 1, r1, r0)
    }
    e <- (y - xb) / sv
    ll <- pnorm(-a, log.p = TRUE)
    uncens <- pnorm(q * (a + rv * e) / sqrt(1 - rv^2), log.p = TRUE) - e^2 / 2 - log(sv) -
      0.5 * log(2 * pi)
    cens <- if (censored) log(Phi2(-xb / sv, q * a, -q * rv)) else uncens
    ifelse(sel, ifelse(censored & y <= 0, cens, uncens), ll)
  }
}
# The search runs over ln sigma and atanh(rho) (positions ls, lr); the covariance at the
# estimates is taken in sigma and rho themselves.
fit <- function(lli, start, ls, lr) {
  rep_of <- function(p) { p[ls] <- exp(p[ls]); p[lr] <- tanh(p[lr]); p }
  f <- function(p) -sum(lli(rep_of(p)))
  p0 <- start; p0[ls] <- log(p0[ls]); p0[lr] <- atanh(p0[lr])
  o <- optim(p0, f, function(p) grad(f, p), method = "BFGS",
             control = list(reltol = 1e-16, maxit = 5000))
  p <- o$par
  for (it in 1:4) p <- p - solve(hessian(f, p), grad(f, p))
  th <- rep_of(p)
  J <- jacobian(lli, th)
  list(th = th, V = solve(crossprod(J)), logl = sum(lli(th)), grad = max(abs(grad(f, p))), J = J)
}
putfit <- function(key, r) { stopifnot(r$grad < 1e-6); put(paste0(key, ".b"), r$th); put(paste0(key, ".V"), r$V)
  put(paste0(key, ".logl"), r$logl) }

D <- read.csv("psid1976.csv")
W <- cbind(1, D$age, D$educ, D$kids5, D$faminc)
X <- cbind(1, D$educ, D$exper)
pr <- glm(part ~ age + educ + kids5 + faminc, family = binomial("probit"), data = D)
g0 <- coef(pr)
# Selection on part = 1 (lwage).
r <- fit(make_ll(W, X, D$lwage, D$part, D$part == 1),
         c(g0, coef(lm(lwage ~ educ + exper, D[D$part == 1, ])), 0.7, 0.1), 9, 10)
putfit("select", r)
# ;Cluster=3: clusters of three rows in order: V M V, M the cross products of the clusters'
# score sums (centred), times G/(G - 1) and (N - 1)/(N - K).
cl <- (seq_len(nrow(D)) - 1) %/% 3
Sg <- rowsum(r$J, cl)
G <- nrow(Sg); N <- nrow(D); K <- length(r$th)
M <- (crossprod(Sg) - outer(colSums(Sg), colSums(Sg)) / G) * G / (G - 1) * (N - 1) / (N - K)
put("select.cluster.V", r$V %*% M %*% r$V)
source("cluster_designs.R")
design_covariances("select", r$J, r$V)
# ---- a seeded design: censored outcome and two regimes
set.seed(113)
n <- 1500
w1 <- rnorm(n); w2 <- rnorm(n); x1 <- rnorm(n)
u <- rnorm(n); e1 <- 0.5 * u + sqrt(0.75) * rnorm(n); e0 <- -0.4 * u + sqrt(0.84) * rnorm(n)
z <- as.numeric(0.2 + 0.8 * w1 - 0.5 * w2 + u > 0)
y1 <- 1 + 0.5 * x1 + 1.2 * e1; y0 <- 0.5 - 0.3 * x1 + 0.8 * e0
S <- data.frame(z = z, w1 = w1, w2 = w2, x1 = x1, ys = ifelse(z == 1, y1, y0),
                yc = ifelse(z == 1, pmax(y1, 0), 0), yt = 1 + 0.5 * x1 + 0.8 * z + 1.2 * e1)
write.csv(format(S, digits = 17, trim = TRUE), "select_ml.csv", quote = FALSE)
S <- read.csv("select_ml.csv", row.names = 1)
Ws <- cbind(1, S$w1, S$w2); Xs <- cbind(1, S$x1)
gs <- coef(glm(z ~ w1 + w2, family = binomial("probit"), data = S))
# Selection on z = 0 (ys is y0 there): estimated on 1 - z and reported for z itself, gamma and
# rho with their signs changed (and their covariances with the rest).
r <- fit(make_ll(Ws, Xs, S$ys, 1 - S$z, S$z == 0), c(-gs, 0.5, -0.3, 0.8, 0.3), 6, 7)
sgn <- c(rep(-1, 3), rep(1, 3), -1)
r$th <- r$th * sgn; r$V <- r$V * outer(sgn, sgn)
putfit("limits", r)
# The treatment-effects form: yt on (one, x1, z), every observation.
tr <- fit(make_ll(Ws, cbind(Xs, S$z), S$yt, S$z, rep(TRUE, n)), c(gs, 1, 0.5, 0.8, 1.2, 0.3), 7, 8)
putfit("treatment", tr)
# PARTIALS;ATE and ;ATET: the average of the observation's effect (the treatment coefficient,
# the sixth parameter) over every observation and over the treated, with its delta-method error.
effect <- function(th) rep(th[6], n)
for (k in c("ate", "atet")) {
  wt <- if (k == "ate") rep(1, n) else S$z
  avg <- function(th) sum(wt * effect(th)) / sum(wt)
  G <- grad(avg, tr$th)
  put(paste0("treatment.", k), c(avg(tr$th), sqrt(drop(t(G) %*% tr$V %*% G))))
}
putfit("censored", fit(make_ll(Ws, Xs, S$yc, S$z, S$z == 1, censored = TRUE),
                       c(gs, 1, 0.5, 1.2, 0.3), 6, 7))
putfit("switching", fit(make_ll(Ws, Xs, S$ys, S$z, rep(TRUE, n), X0 = Xs),
                        c(gs, 1, 0.5, 0.5, -0.3, 0.8, -0.3, 1.2, 0.4), c(8, 10), c(9, 11)))
writeLines(out, "select_ml_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "select_ml_reference.txt"; h <- c("# made by tests/oracle/limited/make_select_ml_oracle.R with R 4.2.2 (packages numDeriv, pbivnorm)", "# Reference values of SELECT;MLE: the selection likelihood maximised with the probit"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
