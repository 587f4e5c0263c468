# Reference values for PARTIALS and SIMULATE after a linear regression and with a user
# function on mtcars, for the transition matrix of three group dummies, and for the stored-model
# functions at fixed points. Writes partials_r_reference.txt ("key v1 v2 ...").
# Run: Rscript make_partials_r_oracle.R   (from this folder)
mt <- read.csv("../numerics/mtcars.csv", row.names = 1)
out <- character(0)
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

# REGRESS;Lhs=mpg;Rhs=one,wt,hp: the effect of wt, the average fitted value, the scenario grid.
fit <- lm(mpg ~ wt + hp, data = mt)
b <- coef(fit); V <- vcov(fit)
put("ols_wt", c(b[["wt"]], sqrt(V["wt", "wt"])))
xbar <- c(1, mean(mt$wt), mean(mt$hp))
put("ols_mean_fit", c(sum(xbar * b), sqrt(drop(t(xbar) %*% V %*% xbar))))
grid <- seq(50, 300, by = 50)
vals <- ses <- numeric(0)
for (h in grid) {
  g <- c(1, mean(mt$wt), h)
  vals <- c(vals, sum(g * b)); ses <- c(ses, sqrt(drop(t(g) %*% V %*% g)))
}
put("ols_grid_hp", grid); put("ols_grid_value", vals); put("ols_grid_se", ses)

# Poisson regression of carb on wt and the cylinder groups (4 the base), its function
# exp(b1 + b2 wt + b3 c6 + b4 c8) and the transition matrix over (C4, C6, C8).
mt$c4 <- as.numeric(mt$cyl == 4); mt$c6 <- as.numeric(mt$cyl == 6); mt$c8 <- as.numeric(mt$cyl == 8)
pf <- glm(carb ~ wt + c6 + c8, family = poisson, data = mt)
pb <- coef(pf); pV <- vcov(pf)
put("pois_b", pb); put("pois_v", pV)
X <- cbind(1, mt$wt)
Fh <- list(); Gh <- list()
for (h in 1:3) {
  d <- c(h == 2, h == 3) * 1
  f <- exp(X %*% pb[1:2] + sum(d * pb[3:4]))
  Fh[[h]] <- mean(f)
  Gh[[h]] <- c(mean(f), mean(f * mt$wt), mean(f) * d)
}
share <- c(mean(mt$c4), mean(mt$c6), mean(mt$c8))
for (g in 1:3) {
  e <- s <- numeric(0)
  other <- 0; og <- rep(0, 4)
  for (h in 1:3) {
    gr <- Gh[[h]] - Gh[[g]]
    e <- c(e, Fh[[h]] - Fh[[g]]); s <- c(s, sqrt(max(0, drop(t(gr) %*% pV %*% gr))))
    if (h != g) {
      w <- share[h] / (1 - share[g])
      other <- other + w * (Fh[[h]] - Fh[[g]]); og <- og + w * gr
    }
  }
  put(sprintf("trans_row%d_effect", g), c(e, other))
  put(sprintf("trans_row%d_se", g), c(s, sqrt(drop(t(og) %*% pV %*% og))))
}
put("trans_share", share)

# Stored-model functions at one point: x = (1, 0.5, -1.2), b = (0.3, 0.8, 0.25, ...).
x <- c(1, 0.5, -1.2); bb <- c(0.3, 0.8, 0.25); xb <- sum(x * bb); lam <- exp(xb)
put("fn_1", xb); put("fn_2", lam); put("fn_3", pnorm(xb)); put("fn_5", plogis(xb))
put("fn_10", plogis(xb)^1.7)
L <- 0; U <- 3; s <- 1.3; a <- (L - xb) / s; c <- (U - xb) / s
put("fn_15", pnorm(a) * L + (1 - pnorm(c)) * U + (pnorm(c) - pnorm(a)) * xb + s * (dnorm(a) - dnorm(c)))
put("fn_16", xb + s * (dnorm(a) - dnorm(c)) / (pnorm(c) - pnorm(a)))
put("fn_17", lam / (1 - exp(-lam)))
put("fn_18", lam / (1 - (1 + 0.6 * lam)^(-1 / 0.6)))
put("fn_31", pnorm(xb / exp(0.35 * 0.7)))
put("fn_32", 1 - exp(-lam)); put("fn_33", exp(-1 / lam))
P <- 1.5; Q <- 0.8; R3 <- 2.5
put("fn_181", 1 / lam); put("fn_182", P / lam)
zb <- sum(x * c(P, Q, R3)); put("fn_183", exp(xb) / (exp(xb) + exp(zb)))
put("fn_184", lam); put("fn_185", gamma((1 + P) / P) / lam); put("fn_186", 1.2333206 / sqrt(lam))
put("fn_187", P / lam)
put("fn_189", exp(lgamma((1 + P) / Q) - lgamma(P / Q)) / lam)
tt <- 1 / P; put("fn_190", exp(lgamma(Q + tt) + lgamma(R3 - tt) - lgamma(Q) - lgamma(R3)) / lam)
put("fn_191", (lam + 1) / (lam + 2)); put("fn_192", lam * exp(P^2 / 2))
# The hazards at the log duration x5 = 1.1 (t = e^1.1; the Gompertz model at t = 1.1 itself),
# sigma = 0.8 (p = 1/sigma), theta = 1.5 (generalized gamma) or 0.6 (gamma heterogeneity).
tdur <- exp(1.1); p <- 1 / 0.8; lt <- lam * tdur
put("fn_271", p * lam * lt^(p - 1) / (1 + lt^p)); put("fn_272", p * lam * lt^(p - 1))
z <- p * log(lt); put("fn_273", p / tdur * dnorm(z) / pnorm(-z)); put("fn_274", lam)
put("fn_275", p * exp(lam * 1.1)); put("fn_275_ph", lam * exp(0.8 * 1.1))
u <- lt^p
put("fn_276", p * exp(1.5 * log(u) - u - lgamma(1.5)) / (tdur * (1 - pgamma(u, 1.5))))
put("fn_278", p * lam * lt^(p - 1) * (1 + 0.6 * u)^(-1 / 0.6 * 0.6))
put("fn_280", lam * (1 + 0.6 * lt)^(-1 / 0.6 * 0.6))
# A log duration of 7.5: the hazard at t = e^7.5.
lt75 <- lam * exp(7.5); put("fn_272_long", p * lam * lt75^(p - 1))
# The Weibull hazard with the split population (q = 0.5 x4, x4 = 0.7) and variance
# heterogeneity (sigma = 0.8 exp(0.4 x6), x6 = 1): P f / (1 - P + P S), P = Phi(-q) or the
# logistic 1 / (1 + e^q).
ps <- 1 / (0.8 * exp(0.4 * 1.0)); q <- 0.5 * 0.7
h0 <- ps * lam * lt^(ps - 1); S0 <- exp(-lt^ps)
for (form in c("normal", "logit")) {
  P <- if (form == "normal") pnorm(-q) else 1 / (1 + exp(q))
  put(paste0("fn_272_split_", form), P * h0 * S0 / (1 - P + P * S0))
}
# Two-part counts at the same point: the regime index over (x4, x5) = (0.7, 1.1) with
# coefficients (0.5, -0.4), or over (x5, x6) = (1.1, 1.0) after a dispersion parameter.
zg1 <- 0.5 * 0.7 - 0.4 * 1.1; zg2 <- 0.5 * 1.1 - 0.4 * 1.0; a <- 0.6
p0nb <- (1 + a * lam)^(-1 / a)
put("fn_22_logit_poisson", plogis(zg1) * lam / (1 - exp(-lam)))
put("fn_22_probit_negbin", pnorm(zg1) * lam / (1 - p0nb))
put("fn_22_cloglog_poisson", (1 - exp(-exp(zg1))) * lam / (1 - exp(-lam)))
put("fn_23_logit_poisson", (1 - plogis(zg1)) * lam)
put("fn_23_normal_negbin", (1 - pnorm(zg2)) * lam)
# A Poisson mean with the exposure x4 = 0.7.
put("fn_2_exposure", exp(xb + log(0.7)))
# Difference in differences of a logit over three dummies (x4, x5, x6) with b = (0.4, -0.7, 0.2).
base <- xb; bd <- c(0.4, -0.7, 0.2)
pd <- sapply(1:4, function(k) plogis(base + if (k <= 3) bd[k] else 0))
put("fn_did_logit", (pd[1] - pd[2]) - (pd[3] - pd[4]))
writeLines(c("# written by make_partials_r_oracle.R", out), "partials_r_reference.txt")
# DISPLAY of two parameters 0.5 and -1.2 with variances 0.04 and 0.09: z and two-sided P.
z <- c(0.5 / 0.2, -1.2 / 0.3)
writeLines(c(sprintf("display_z %.15g %.15g", z[1], z[2]),
             sprintf("display_p %.15g %.15g", 2 * pnorm(-abs(z[1])), 2 * pnorm(-abs(z[2])))),
           con <- file("partials_r_reference.txt", open = "a"))
close(con)
# The Wald test of a + b = 0 for those two parameters with covariance 0.01 between them.
w <- (0.5 - 1.2)^2 / (0.04 + 0.09 + 2 * 0.01)
cat(sprintf("display_wald %.15g %.15g\n", w, pchisq(w, 1, lower.tail = FALSE)),
    file = "partials_r_reference.txt", append = TRUE)
