# Reference values of the random-parameters forms of the zero-inflated and hurdle counts
# (POISSON or NEGBIN with ;ZIP or ;Hurdle and ;RPM), written to
# random_parameters_count_reference.txt (read by
# tests/engine/mixed/random_parameters_count_test.cpp) with the bioChemists data of
# tests/oracle/count/biochem_plain.csv (R package pscl).
# As in make_random_parameters_limited_oracle.R, the simulated likelihood is transcribed with the
# same Halton draws (index (i-1)*R + r + 10 in base 2 for the one random parameter), maximised
# by optim (BFGS, analytic gradient), its covariance the inverse of the sum of the outer
# products of the individuals' scores. The random parameter is the count equation's constant;
# the regime equation is logistic: q the probability of the zero regime (zero inflation) or of
# a positive count (hurdle). pscl's zeroinfl and hurdle give the base models' log-likelihoods.
# Run from this folder: Rscript make_random_parameters_count_oracle.R
suppressMessages(library(pscl))
out <- c(sprintf("# made by tests/oracle/mixed/make_random_parameters_count_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

radical_inverse <- function(index, base) {
  h <- 0; f <- 1 / base; i <- index
  while (i > 0) { h <- h + (i %% base) * f; i <- i %/% base; f <- f / base }
  h
}
halton_normals <- function(N, R) {
  W <- matrix(0, N, R)
  for (i in 1:N) W[i, ] <- qnorm(sapply((i - 1) * R + (1:R) + 10, radical_inverse, base = 2))
  W
}

# The count probability at the index a (N x R): ln P, d/da, d/dtheta.
count_log <- function(y, a, th, nb) {
  lam <- exp(a)
  if (!nb) return(list(f = y * a - lgamma(y + 1) - lam, d = y - lam, t = 0 * a))
  tl <- th + lam
  list(f = lgamma(th + y) - lgamma(th) - lgamma(y + 1) + th * log(th / tl) + y * (a - log(tl)),
       d = th * (y - lam) / tl,
       t = digamma(th + y) - digamma(th) + log(th / tl) + (lam - y) / tl)
}
# ln f, d/da, d/ds (s the regime index) and d/dtheta of one period.
zip_period <- function(y, a, s, th, nb) {
  c <- count_log(y, a, th, nb); q <- plogis(s); Pc <- exp(c$f)
  P0 <- q + (1 - q) * Pc; sh <- (1 - q) * Pc / P0
  pos <- y > 0.5
  list(f = ifelse(pos, plogis(-s, log.p = TRUE) + c$f, log(P0)),
       d = ifelse(pos, c$d, sh * c$d),
       s = ifelse(pos, -q, q * (1 - q) * (1 - Pc) / P0),
       t = ifelse(pos, c$t, sh * c$t))
}
hurdle_period <- function(y, a, s, th, nb) {
  c <- count_log(y, a, th, nb); q <- plogis(s); lam <- exp(a)
  if (nb) { r <- th / (th + lam); P0 <- r^th } else P0 <- exp(-lam)
  odds <- P0 / (1 - P0)
  da <- if (nb) c$d - th * lam / (th + lam) * odds else c$d - lam * odds
  dt <- if (nb) c$t + (log(r) + 1 - r) * odds else 0 * a
  pos <- y > 0.5
  list(f = ifelse(pos, plogis(s, log.p = TRUE) + c$f - log(1 - P0), plogis(-s, log.p = TRUE)),
       d = ifelse(pos, da, 0), s = ifelse(pos, 1 - q, -q), t = ifelse(pos, dt, 0))
}

# A cross section: every observation is an individual with one period. p = (b (the random
# constant last), sigma, gamma, theta for the negative binomial).
indiv <- function(m, p) {
  KX <- ncol(m$X); K2 <- ncol(m$Zr)
  b <- p[1:KX]; sg <- p[KX + 1]; g <- p[KX + 1 + 1:K2]; th <- if (m$nb) p[KX + K2 + 2] else 0
  A <- as.vector(m$X %*% b) + sg * m$W
  A <- pmin(pmax(A, -20), 20)
  # The regime index is bounded to [-700, 700] as the base models bound it.
  s <- as.vector(m$Zr %*% g); inside <- abs(s) <= 700; s <- pmin(pmax(s, -700), 700)
  Y <- matrix(m$y, nrow(A), ncol(A)); S <- matrix(s, nrow(A), ncol(A))
  d <- m$period(Y, A, S, th, m$nb)
  F <- exp(d$f); Lbar <- rowMeans(F)
  e <- function(M) rowMeans(F * M) / Lbar
  scores <- cbind(e(d$d) * m$X, e(d$d * m$W), e(d$s) * inside * m$Zr)
  if (m$nb) scores <- cbind(scores, e(d$t))
  list(lnL = log(Lbar), S = scores)
}
fit <- function(m, start, key) {
  o <- optim(start, function(p) -sum(indiv(m, p)$lnL), function(p) -colSums(indiv(m, p)$S),
             method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  if (o$convergence != 0) stop(paste(key, "did not converge"))
  # Polished by BHHH steps (halved while they do not improve) until the gradient vanishes.
  p <- o$par; cur <- indiv(m, p)
  for (it in 1:200) {
    g <- colSums(cur$S)
    if (max(abs(g)) < 1e-9) break
    step <- solve(crossprod(cur$S), g); lam <- 1
    repeat {
      nxt <- indiv(m, p + lam * step)
      if (sum(nxt$lnL) >= sum(cur$lnL) || lam < 1e-6) break
      lam <- lam / 2
    }
    p <- p + lam * step; cur <- nxt
  }
  list(par = p, V = solve(crossprod(cur$S)), logl = sum(cur$lnL), grad = colSums(cur$S))
}
report <- function(key, r, KX) {
  b <- r$par; b[KX + 1] <- abs(b[KX + 1])
  put(paste0(key, ".b"), b)
  put(paste0(key, ".se"), sqrt(diag(r$V)))
  put(paste0(key, ".logl"), r$logl)
}

bio <- read.csv("../count/biochem_plain.csv")
y <- bio$art
X <- cbind(bio$fem, bio$mar, bio$kid5, bio$phd, bio$ment, 1)
N <- nrow(bio); R <- 200
W <- halton_normals(N, R)
p0 <- glm(art ~ fem + mar + kid5 + phd + ment, family = poisson, data = bio)
bp <- coef(p0)[c(2:6, 1)]

# ---- POISSON;ZIP;Rh2=one,kid5,ment;RPM;FCN=one(N) ----
Zz <- cbind(1, bio$kid5, bio$ment)
zb <- zeroinfl(art ~ fem + mar + kid5 + phd + ment | kid5 + ment, data = bio, dist = "poisson")
put("zip.base.logl", as.numeric(logLik(zb)))
mz <- list(y = y, X = X, Zr = Zz, W = W, nb = FALSE, period = zip_period)
rz <- fit(mz, c(bp, 0.1, 0, 0, 0), "zip")
report("zip", rz, 6)
put("zip.gradient", rz$grad)

# ---- POISSON;Hurdle then POISSON;Hurdle;RPM;FCN=one(N) (the hurdle list is the count list) ----
hb <- hurdle(art ~ fem + mar + kid5 + phd + ment, data = bio, dist = "poisson",
             zero.dist = "binomial")
put("hurdle.base.logl", as.numeric(logLik(hb)))
Zh <- cbind(1, bio$fem, bio$mar, bio$kid5, bio$phd, bio$ment)
mh <- list(y = y, X = X, Zr = Zh, W = W, nb = FALSE, period = hurdle_period)
rh <- fit(mh, c(bp, 0.1, coef(hb, model = "zero")), "hurdle")
report("hurdle", rh, 6)
put("hurdle.gradient", rh$grad)

# ---- the negative binomial forms' base log-likelihoods ----
put("zinb.base.logl", as.numeric(logLik(
  zeroinfl(art ~ fem + mar + kid5 + phd + ment | kid5 + ment, data = bio, dist = "negbin"))))
put("hnb.base.logl", as.numeric(logLik(
  hurdle(art ~ fem + mar + kid5 + phd + ment, data = bio, dist = "negbin",
         zero.dist = "binomial"))))

writeLines(out, "random_parameters_count_reference.txt")
