# Reference values for the heteroscedastic tobit, the restricted tobit, the tobit's kept
# predictions and the lognormal regression (tests/engine/limited/tobit_forms_test.cpp and
# tests/scripts/tobit_forms.tbk). Run from this folder: Rscript make_tobit_forms_oracle.R
# Each likelihood is maximised by optim (BFGS with its analytic gradient, tight tolerance);
# standard errors come from the inverse of the outer product of the observations' scores.
suppressMessages({library(AER); library(numDeriv)})
d <- read.csv("affairs.csv", row.names = 1)
out <- file("tobit_forms_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
fit <- function(nll, grad, start) {
  o <- optim(start, nll, grad, method = "BFGS",
             control = list(reltol = 1e-16, maxit = 100000))
  # Newton steps on the analytic gradient polish the optimum.
  p <- o$par
  for (i in 1:5) p <- p - solve(jacobian(grad, p), grad(p))
  list(par = p)
}

# ---- TOBIT;Het;Rh2=age,yrsmarr: s_i = sigma exp(z'g), censored from below at 0.
X <- model.matrix(~ age + yrsmarr + religion + occup + rating, d)
Z <- as.matrix(d[, c("age", "yrsmarr")])
y <- d$affairs
K <- ncol(X); nz <- ncol(Z); np <- K + nz + 1
het_terms <- function(p) {
  b <- p[1:K]; g <- p[K + 1:nz]; s <- p[np]
  xb <- drop(X %*% b); t <- pmin(pmax(drop(Z %*% g), -15), 15); si <- s * exp(t)
  cens <- y <= 0
  k <- (xb - 0) / si
  ll <- ifelse(cens, pnorm(-k, log.p = TRUE), dnorm(y, xb, si, log = TRUE))
  e <- (y - xb) / si
  lam <- dnorm(-k) / pnorm(-k)
  dxb <- ifelse(cens, -lam / si, e / si)
  h <- ifelse(cens, lam * k, e^2 - 1)
  S <- cbind(dxb * X, h * Z, h / s)
  list(ll = ll, S = S)
}
o <- fit(function(p) -sum(het_terms(p)$ll), function(p) -colSums(het_terms(p)$S),
         c(coef(lm(y ~ X - 1)), 0, 0, summary(lm(y ~ X - 1))$sigma))
ph <- o$par
S <- het_terms(ph)$S
Vh <- solve(crossprod(S))
put("het.b", ph)
put("het.se", sqrt(diag(Vh)))
put("het.logl", sum(het_terms(ph)$ll))
put("het.grad", colSums(S))
# The fit measures with each observation's own scale.
xb <- drop(X %*% ph[1:K]); si <- ph[np] * exp(drop(Z %*% ph[K + 1:nz]))
E <- pnorm(xb / si) * xb + si * dnorm(xb / si)
put("het.anova", sum((E - mean(E))^2) / sum((y - mean(y))^2))
put("het.decomp", sum((E - mean(y))^2) / (sum((y - E)^2) + sum((E - mean(y))^2)))
# Marginal effects at the means: combined (the regressors, each of the variance list among
# them), through the mean and through the scale; the delta method with Vh.
xm <- colMeans(X); zm <- colMeans(Z)
effects <- function(p) {
  b <- p[1:K]; g <- p[K + 1:nz]; s <- p[np] * exp(sum(zm * g))
  m <- sum(xm * b); P <- pnorm(m / s)
  mean_part <- P * b
  var_part <- s * dnorm(m / s) * g
  combined <- mean_part
  combined[match(colnames(Z), colnames(X))] <- combined[match(colnames(Z), colnames(X))] + var_part
  c(combined, mean_part, var_part)
}
me <- effects(ph)
J <- jacobian(effects, ph)
put("het.me", me)
put("het.me.se", sqrt(diag(J %*% Vh %*% t(J))))
s_bar <- ph[np] * exp(sum(zm * ph[K + 1:nz])); m_bar <- sum(xm * ph[1:K])
put("het.me.scale", pnorm(m_bar / s_bar))
put("het.me.cmean", m_bar + s_bar * dnorm(m_bar / s_bar) / pnorm(m_bar / s_bar))

# ---- TOBIT;Rst= fixing the slope of age at -0.03: AER::tobit with the term as an offset.
fr <- tobit(affairs ~ yrsmarr + religion + occup + rating + offset(-0.03 * age), data = d)
k <- length(coef(fr)); s <- fr$scale
Jr <- diag(k + 1); Jr[k + 1, k + 1] <- s
Vr <- Jr %*% vcov(fr) %*% t(Jr)
cf <- coef(fr)
put("rst.b", c(cf[1], -0.03, cf[-1], s))
put("rst.se", c(sqrt(diag(Vr))[1], 0, sqrt(diag(Vr))[-1]))
put("rst.logl", as.numeric(logLik(fr)))

# ---- ;Keep and ;Res of the plain tobit: E[y] = Phi(xb/s) xb + s phi(xb/s) and y - E[y].
fb <- tobit(affairs ~ age + yrsmarr + religion + occup + rating, data = d)
xb <- drop(X %*% coef(fb)); s <- fb$scale
E <- pnorm(xb / s) * xb + s * dnorm(xb / s)
put("keep.fit", E)
put("keep.res", y - E)
close(out)

# ---- LOGNORMAL on CPS1985: E[y] = m = x'b, ln y ~ N(ln m - v/2, v); c = sqrt(e^v - 1).
data("CPS1985", package = "AER")
cps <- CPS1985[, c("wage", "education", "experience")]
names(cps) <- c("wage", "educ", "exper")
write.csv(cps, "cps1985_wage.csv", quote = FALSE)
Xl <- model.matrix(~ educ + exper, cps); yl <- cps$wage; Kl <- ncol(Xl)
logn_terms <- function(p, U) {
  b <- p[1:Kl]; v <- p[Kl + 1]; sd <- sqrt(v)
  m <- drop(Xl %*% b)
  if (v <= 0 || any(m <= 0)) return(NULL)
  cens <- yl >= U
  r <- log(yl) + v / 2 - log(m)
  z <- (log(U) + v / 2 - log(m)) / sd
  ll <- ifelse(cens, pnorm(-z, log.p = TRUE), -0.5 * log(v) - 0.5 * log(2 * pi) - r^2 / (2 * v))
  mills <- dnorm(z) / pnorm(-z)
  S <- ifelse(cens, mills / (m * sd), r / (m * v)) * Xl
  sv <- ifelse(cens, -mills * (0.5 / sd - z / (2 * v)), -(1 + r - r^2 / v) / (2 * v))
  list(ll = ll, S = cbind(S, sv))
}
one_logn <- function(key, U) {
  nll <- function(p) { t <- logn_terms(p, U); if (is.null(t)) 1e10 else -sum(t$ll) }
  gr <- function(p) { t <- logn_terms(p, U); if (is.null(t)) rep(0, Kl + 1) else -colSums(t$S) }
  b0 <- coef(lm(wage ~ educ + exper, cps))
  o <- fit(nll, gr, c(b0[1] + 3, b0[-1], 0.3))
  p <- o$par
  t <- logn_terms(p, U)
  V <- solve(crossprod(t$S))
  cv <- sqrt(exp(p[Kl + 1]) - 1)
  slope <- (cv^2 + 1) / (2 * cv)
  out <- file("tobit_forms_reference.txt", "a")
  put(paste0(key, ".b"), c(p[1:Kl], cv))
  put(paste0(key, ".se"), c(sqrt(diag(V))[1:Kl], sqrt(V[Kl + 1, Kl + 1]) * slope))
  put(paste0(key, ".logl"), sum(t$ll))
  put(paste0(key, ".grad"), colSums(t$S))
  put(paste0(key, ".nonlimits"), sum(yl < U))
  close(out)
}
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
one_logn("logn", 1e10)
one_logn("logn20", 20)

# ---- The joint tobit on PSID1976: hours censored at 0 on nonwife income (in thousands), which
# is fitted jointly with its own equation on the husband's age and education.
data("PSID1976", package = "AER")
ps <- with(PSID1976, data.frame(hours = hours, nwifeinc = (fincome - hours * wage) / 1000,
                                educ = education, exper = experience, age = age,
                                kids5 = youngkids, hage = hage, heduc = heducation))
write.csv(ps, "psid1976_joint.csv", quote = FALSE)
Xj <- model.matrix(~ nwifeinc + educ + exper + age + kids5, ps)
Zj <- model.matrix(~ hage + heduc, ps)
yj <- ps$hours; y2 <- ps$nwifeinc
Kj <- ncol(Xj); nzj <- ncol(Zj); npj <- Kj + nzj + 2; Nj <- nrow(ps)
joint_terms <- function(p) {
  b <- p[1:Kj]; pi <- p[Kj + 1:nzj]; rho <- p[npj - 1]; s <- p[npj]
  v <- drop(y2 - Zj %*% pi); sv2 <- sum(v^2) / Nj
  xb <- drop(Xj %*% b); cens <- yj <= 0
  e <- yj - xb - rho * v; zeta <- (-xb - rho * v) / s
  lam <- dnorm(zeta) / pnorm(zeta)
  ll <- ifelse(cens, pnorm(zeta, log.p = TRUE), -log(s) - 0.5 * (e / s)^2) - 0.5 * log(sv2)
  dF <- ifelse(cens, lam / s, -(e / s) / s)
  ds <- ifelse(cens, lam * zeta / s, (1 - (e / s)^2) / s)
  S <- cbind(-dF * Xj, (rho * dF + v / sv2) * Zj, -v * dF, -ds)
  list(ll = ll, S = S, sv2 = sv2)
}
b0 <- coef(lm(yj ~ Xj - 1)); p0 <- coef(lm(y2 ~ Zj - 1))
o <- fit(function(p) -sum(joint_terms(p)$ll), function(p) -colSums(joint_terms(p)$S),
         c(b0, p0, 0, summary(lm(yj ~ Xj - 1))$sigma))
pj <- o$par
t <- joint_terms(pj)
Vj <- solve(crossprod(t$S))
ratio <- pj[npj - 1]; s <- pj[npj]; c12 <- ratio * t$sv2
s11 <- abs(c12 * ratio) + s^2
out <- file("tobit_forms_reference.txt", "a")
put("joint.est", pj)
put("joint.se", sqrt(diag(Vj)))
put("joint.logl", sum(t$ll))
put("joint.grad", colSums(t$S))
put("joint.var", c(s11, t$sv2, c12 / sqrt(s11 * t$sv2)))
close(out)

# ---- The random-effects tobit on PSID7682: weeks worked, censored from above at 50, 595
# individuals over 7 years; each individual's likelihood integrated over u by the 10-point
# Gauss-Hermite rule of statmod (nodes z_k, weights w_k for exp(-z^2)):
# L_i = sum_k w_k prod_t f(y_it | x_it'b + sqrt(2) sigma_u z_k), ln L = sum ln(L_i / sqrt(pi)).
data("PSID7682", package = "AER")
pw <- with(PSID7682, data.frame(weeks = weeks, exper = experience, educ = education,
                                union = as.numeric(union == "yes")))
write.csv(pw, "psid7682_weeks.csv", quote = FALSE)
gq <- statmod::gauss.quad(10, "hermite")
one_re <- function(key, pw) {
  Xr <- model.matrix(~ exper + educ + union, pw); yr <- pw$weeks; Kr <- ncol(Xr)
  grp <- rep(seq_len(nrow(pw) / 7), each = 7)
  re_terms <- function(p) {
    b <- p[1:Kr]; sv <- p[Kr + 1]; su <- p[Kr + 2]
    xb <- drop(Xr %*% b); cens <- yr >= 50
    Li <- 0; G <- 0
    for (k in seq_along(gq$nodes)) {
      node <- sqrt(2) * gq$nodes[k]
      a <- xb + node * su
      q <- (a - 50) / sv; lam <- dnorm(q) / pnorm(q); z <- (yr - a) / sv
      ll <- ifelse(cens, pnorm(q, log.p = TRUE), dnorm(z, log = TRUE) - log(sv))
      da <- ifelse(cens, lam / sv, z / sv)
      ds <- ifelse(cens, -lam * q / sv, (z^2 - 1) / sv)
      P <- exp(rowsum(ll, grp))
      gk <- cbind(rowsum(da * Xr, grp), rowsum(ds, grp), rowsum(da, grp) * node)
      Li <- Li + gq$weights[k] * drop(P)
      G <- G + gq$weights[k] * drop(P) * gk
    }
    list(ll = log(Li / sqrt(pi)), S = G / Li)
  }
  pooled <- tobit(weeks ~ exper + educ + union, left = -Inf, right = 50, data = pw)
  o <- fit(function(p) -sum(re_terms(p)$ll), function(p) -colSums(re_terms(p)$S),
           c(coef(pooled), pooled$scale, 0.1 * pooled$scale))
  pr <- o$par
  t <- re_terms(pr)
  out <- file("tobit_forms_reference.txt", "a")
  put(paste0(key, ".b"), pr)
  put(paste0(key, ".se"), sqrt(diag(solve(crossprod(t$S)))))
  put(paste0(key, ".logl"), sum(t$ll))
  put(paste0(key, ".grad"), colSums(t$S))
  put(paste0(key, ".pooled"), c(coef(pooled), pooled$scale, as.numeric(logLik(pooled))))
  close(out)
}
one_re("re", pw)
# The first 142 individuals (994 rows), for the unit test's data area.
one_re("re142", pw[1:994, ])

# The file opens with the line saying how it was made.
local({f <- "tobit_forms_reference.txt"; h <- c("# made by tests/oracle/limited/make_tobit_forms_oracle.R with R 4.2.2 (packages AER, numDeriv)", "# Reference values for the heteroscedastic tobit, the restricted tobit, the tobit's kept"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
