# Reference values of ORDERED's reports (tests/engine/choice/ordered_reports_test.cpp): the
# model with cut points (;Ren), the Brant test (;Brant), the hazards at the means (;Hazard),
# the effects of the heteroscedastic model and the thresholds at the means of the model with
# threshold covariates (;HO1= with ;Marginal effects).
# Run: Rscript make_ordered_reports_oracle.R > ordered_reports_reference.txt
# ORDERED has a constant and mu_0 = 0: constant = -theta_1, mu_j = theta_(j+1) - theta_1 for
# clm's P(y <= j) = F(theta_j - x'beta).
cat(c("# made by tests/oracle/choice/make_ordered_reports_oracle.R with R 4.2.2 (packages MASS, numDeriv, ordinal)", "# Reference values of ORDERED's reports (tests/engine/choice/ordered_reports_test.cpp): the"), sep = "\n")  # the file opens with the lines saying how it was made
suppressMessages({ library(MASS); library(ordinal); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
ctl <- clm.control(gradTol = 1e-13, maxIter = 500)
cdf <- list(probit = pnorm, logit = plogis)
pdf <- list(probit = dnorm, logit = dlogis)

# ---- ;Ren on MASS housing (one row per respondent, sat 0-2): the slopes, then the cut
# points, are clm's beta and theta, with clm's covariance reordered.
h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
hy <- as.integer(h$Sat) - 1
HX <- cbind(inflm = as.numeric(h$Infl == "Medium"), inflh = as.numeric(h$Infl == "High"),
            apart = as.numeric(h$Type == "Apartment"), atrium = as.numeric(h$Type == "Atrium"),
            terrace = as.numeric(h$Type == "Terrace"), conth = as.numeric(h$Cont == "High"))
hd <- data.frame(HX, sat = factor(hy, ordered = TRUE))
hf <- sat ~ inflm + inflh + apart + atrium + terrace + conth
for (link in names(cdf)) {
  fit <- clm(hf, data = hd, link = link, control = ctl)
  J1 <- length(fit$alpha); K <- length(fit$beta)
  ord <- c(J1 + seq_len(K), seq_len(J1))
  out(paste0("ren.", link, ".c"), c(fit$beta, fit$alpha))
  out(paste0("ren.", link, ".v"), vcov(fit)[ord, ord])
}

# ---- ;Het effects on housing with the scale on conth (clm(scale = ~conth)): at the means,
# the effect of each regressor through the index and of conth through the scale, each the
# numerical derivative of Prob[y = j] with respect to that entry alone. Rows: one, inflm,
# ..., conth (index), conth (scale); columns: outcomes 0-2.
for (link in names(cdf)) {
  F <- cdf[[link]]
  fit <- clm(hf, scale = ~conth, data = hd, link = link, control = ctl)
  th <- fit$alpha; be <- fit$beta; ze <- fit$zeta
  xm <- colMeans(HX); zm <- mean(HX[, "conth"])
  prob <- function(x, z, j) {
    s <- exp(ze * z); a <- sum(be * x)
    up <- if (j < 2) F((th[j + 1] - a) / s) else 1
    lo <- if (j > 0) F((th[j] - a) / s) else 0
    up - lo
  }
  E <- matrix(0, 1 + length(be) + 1, 3)
  for (j in 0:2) {
    for (k in seq_along(be))
      E[1 + k, j + 1] <- grad(function(v) { x <- xm; x[k] <- v; prob(x, zm, j) }, xm[k])
    E[2 + length(be), j + 1] <- grad(function(v) prob(xm, v, j), zm)
  }
  out(paste0("het.", link, ".b"), c(-th[1], be, ze, th[2] - th[1]))
  out(paste0("het.", link, ".effects"), E)
}

# ---- ;Hazard on ordinal's wine (rating 0-4 on one, warm, yes and judge 1-9), at the means.
data(wine)
wy <- as.integer(wine$rating) - 1
WX <- cbind(warm = as.numeric(wine$temp == "warm"), yes = as.numeric(wine$contact == "yes"),
            judge = as.numeric(wine$judge))
wd <- data.frame(WX, r = factor(wy, ordered = TRUE))
out("data.rating", wy)
for (k in colnames(WX)) out(paste0("data.", k), WX[, k])
for (link in names(cdf)) {
  F <- cdf[[link]]
  fit <- clm(r ~ warm + yes + judge, data = wd, link = link, control = ctl)
  th <- fit$alpha; be <- fit$beta
  b <- c(-th[1], be); mu <- th - th[1]
  J <- length(th) + 1
  # h(k) = Prob(y = k) / ((c(k+1) - c(k)) Prob(y >= k)), h(J-1) = h(J-2).
  a <- sum(c(1, colMeans(WX)) * b)
  Pc <- c(F(mu - a), 1)  # P(y <= k), k = 0..J-1
  P <- diff(c(0, Pc))
  haz <- function(cc) {
    hk <- sapply(0:(J - 2), function(k) P[k + 1] / ((cc[k + 2] - cc[k + 1]) * (1 - c(0, Pc)[k + 1])))
    c(hk, hk[J - 1])
  }
  out(paste0("hazard.", link), haz(0:(J - 1)))
  out(paste0("hazard.", link, ".ends"), haz(c(0, 1, 3, 4, 8)))
}

# ---- ;Brant on generated data (y 0-3 on one, x and z; 1,500 rows, the data of the
# threshold-covariate model below): the binary fits of y >= j (glm, the constant last), the
# weights of their joint covariance from the ordered model's own index z_j = b'x - mu(j-1),
# the joint Wald test of equal slopes and each slope's own test.
brant <- function(yv, Xv, link) {
  d <- data.frame(Xv, r = factor(yv, ordered = TRUE))
  fit <- clm(as.formula(paste("r ~", paste(colnames(Xv), collapse = "+"))), data = d,
             link = link, control = ctl)
  th <- fit$alpha; be <- fit$beta
  b <- c(-th[1], be); mu <- th - th[1]
  J <- length(th) + 1
  Xl <- cbind(Xv, one = 1)
  K <- ncol(Xl)
  beta <- sapply(1:(J - 1), function(j)
    coef(glm((yv >= j) ~ Xv, family = binomial(link = link),
             control = glm.control(epsilon = 1e-14, maxit = 100))))
  beta <- rbind(beta[-1, , drop = FALSE], beta[1, ])
  xb <- drop(cbind(1, Xv) %*% b)
  wts <- function(j, m) {
    zj <- xb - mu[j]; zm <- xb - mu[m]
    if (link == "probit") {
      lam <- function(z, d) { q <- 2 * d - 1; q * dnorm(z) / pnorm(q * z) }
      lj <- lam(zj, yv >= j); lm <- lam(zm, yv >= m)
      list(jj = lj^2, mm = lm^2, jm = lj * lm)
    } else {
      Fj <- plogis(zj); Fm <- plogis(zm)
      list(jj = Fj * (1 - Fj), mm = Fm * (1 - Fm), jm = (1 - Fj) * Fm)
    }
  }
  M <- function(w) crossprod(Xl * w, Xl)
  n1 <- K - 1
  Vs <- matrix(0, (J - 1) * n1, (J - 1) * n1)
  for (j in 1:(J - 1)) for (m in j:(J - 1)) {
    w <- wts(j, m)
    Vjm <- if (j == m) solve(M(w$jj)) else solve(M(w$jj)) %*% M(w$jm) %*% solve(M(w$mm))
    rj <- (j - 1) * n1 + 1:n1; rm <- (m - 1) * n1 + 1:n1
    Vs[rj, rm] <- Vjm[1:n1, 1:n1]
    Vs[rm, rj] <- t(Vjm[1:n1, 1:n1])
  }
  bs <- as.vector(beta[1:n1, ])
  D <- matrix(0, (J - 2) * n1, (J - 1) * n1)
  for (m in 2:(J - 1)) for (k in 1:n1) {
    D[(m - 2) * n1 + k, k] <- 1
    D[(m - 2) * n1 + k, (m - 1) * n1 + k] <- -1
  }
  Db <- D %*% bs
  chi <- drop(t(Db) %*% solve(D %*% Vs %*% t(D), Db))
  df <- (J - 2) * n1
  out(paste0("brant.", link, ".chi"), c(chi, df, pchisq(chi, df, lower.tail = FALSE)))
  each <- sapply(1:n1, function(k) {
    rows <- seq(k, nrow(D), by = n1)
    Dk <- D[rows, , drop = FALSE]
    c2 <- drop(t(Dk %*% bs) %*% solve(Dk %*% Vs %*% t(Dk), Dk %*% bs))
    c(c2, pchisq(c2, J - 2, lower.tail = FALSE))
  })
  out(paste0("brant.", link, ".each"), each)
  out(paste0("brant.", link, ".beta"), beta)
}

# ---- ;HO1= with ;Marginal effects: the data and likelihood of make_ordered_hopit_oracle.R
# (form 1, mu(j) = exp(t(j) + d z)), refitted here; the thresholds at the mean of z, the
# covariance of (b, mu at the means) by the delta method from the inverse of the summed outer
# products of the scores, and the effects of x on Prob[y = j] at the means with standard errors
# from the Jacobian with respect to (b, t, d) (numDeriv).
set.seed(11)
n <- 1500
x <- round(rnorm(n), 4)
z <- round(runif(n, -1, 1), 4)
a <- 0.3 + 0.8 * x + rnorm(n)
y <- ifelse(a <= 0, 0, ifelse(a <= exp(-0.2 + 0.4 * z), 1, ifelse(a <= exp(0.5 + 0.1 * z), 2, 3)))
X <- cbind(1, x)
llo <- function(p) {
  m1 <- exp(p[3] + p[5] * z); m2 <- exp(p[4] + p[5] * z)
  xb <- drop(X %*% p[1:2])
  up <- cbind(-xb, m1 - xb, m2 - xb, Inf)
  lo <- cbind(-Inf, -xb, m1 - xb, m2 - xb)
  i <- cbind(seq_len(n), y + 1)
  log(pmax(pnorm(up[i]) - pnorm(lo[i]), 1e-6))
}
fn <- function(p) -sum(llo(p))
p <- optim(c(0, 0, log(0.8), log(1.6), 0), fn, method = "BFGS",
           control = list(reltol = 1e-15, maxit = 5000))$par
for (pass in 1:5) p <- p - solve(hessian(fn, p), grad(fn, p))
S <- jacobian(llo, p)
V <- solve(crossprod(S))
zbar <- mean(z); xbar <- mean(x)
mubar <- function(p) exp(p[3:4] + p[5] * zbar)
G <- jacobian(function(q) c(q[1:2], mubar(q)), p)
out("ho1.mu", mubar(p))
out("ho1.v", G %*% V %*% t(G))
eff <- function(q) {
  mu <- c(0, mubar(q)); a <- q[1] + q[2] * xbar
  fl <- c(0, dnorm(mu - a)); fu <- c(dnorm(mu - a), 0)
  (fl - fu) * q[2]
}
out("ho1.effects", eff(p))
out("ho1.se", sqrt(diag(jacobian(eff, p) %*% V %*% t(jacobian(eff, p)))))
out("data.y", y); out("data.x", x); out("data.z", z)
for (link in names(cdf)) brant(y, cbind(x = x, z = z), link)

