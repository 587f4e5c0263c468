# Reference values for the unconditional fixed-effects binary models: the PSID 1976-82 panel
# (AER::PSID7682), union on log wage, weeks, smsa and married, 595 groups of 7 years (south
# is left out: it varies in one estimable group only, where it separates union).
# Writes psid_union.csv (the data the tests read) and fixed_effects_reference.txt:
# name value lines. Run: Rscript make_fixed_effects_oracle.R (from this folder).
suppressMessages(library(AER))
suppressMessages(library(sandwich))
data("PSID7682")
d <- PSID7682
d$id <- as.integer(d$id)
d$yr <- as.integer(d$year)
d <- d[order(d$id, d$yr), ]
out <- data.frame(id = d$id, year = d$yr, union = as.integer(d$union == "yes"),
                  lwage = log(d$wage), weeks = d$weeks, south = as.integer(d$south == "yes"),
                  smsa = as.integer(d$smsa == "yes"), married = as.integer(d$married == "yes"))
write.csv(out, "psid_union.csv", row.names = FALSE, quote = FALSE)
s <- tapply(out$union, out$id, sum)
est <- names(s)[s > 0 & s < 7]
e <- out[out$id %in% as.integer(est), ]
lines <- c(sprintf("estimable_groups %d", length(est)))
xs <- c("lwage", "weeks", "smsa", "married")
emit <- function(tag, v) lines <<- c(lines, sprintf("%s %.12e", tag, v))
for (link in c("probit", "logit", "cloglog")) {
  f <- glm(union ~ lwage + weeks + smsa + married + factor(id) - 1,
           family = binomial(link), data = e, control = glm.control(epsilon = 1e-14, maxit = 100))
  X <- model.matrix(f)
  eta <- f$linear.predictors
  y <- e$union
  # Observed Hessian of the log likelihood by link.
  if (link == "probit") {
    q <- 2 * y - 1
    w <- q * eta
    lam <- dnorm(w) / pnorm(w)
    d2 <- -lam * (lam + w)
  } else if (link == "logit") {
    p <- plogis(eta)
    d2 <- -p * (1 - p)
  } else {
    ee <- exp(eta)
    F0 <- exp(-ee)
    r <- F0 / (1 - F0)
    d2 <- (y * r * (1 - (1 + r) * ee) - (1 - y)) * ee
  }
  H <- crossprod(X, X * d2)
  V <- solve(-H)
  for (k in seq_along(xs)) {
    emit(sprintf("%s_b_%s", link, xs[k]), coef(f)[xs[k]])
    emit(sprintf("%s_se_%s", link, xs[k]), sqrt(V[xs[k], xs[k]]))
  }
  emit(sprintf("%s_logl", link), as.numeric(logLik(f)))
  a <- coef(f)[grep("factor", names(coef(f)))]
  emit(sprintf("%s_alpha_first", link), a[1])
  if (link == "logit") {
    # The sandwich's bread is the expected information, which equals the observed one for the
    # logit link only.
    vc <- vcovCL(f, cluster = ~id, type = "HC0")
    for (k in seq_along(xs)) emit(sprintf("logit_clse_%s", xs[k]), sqrt(vc[xs[k], xs[k]]))
  }
}
# Period effects: factor(id) + factor(year), logit.
f <- glm(union ~ lwage + weeks + smsa + married + factor(id) + factor(year) - 1,
         family = binomial("logit"), data = e, control = glm.control(epsilon = 1e-14, maxit = 100))
for (k in seq_along(xs)) emit(sprintf("logit_time_b_%s", xs[k]), coef(f)[xs[k]])
writeLines(lines, "fixed_effects_reference.txt")

# The gompit, P(union) = exp(-exp(-z)), is the complementary log-log of 1 - union at -z.
f <- glm(I(1 - union) ~ lwage + weeks + smsa + married + factor(id) - 1,
         family = binomial("cloglog"), data = e, control = glm.control(epsilon = 1e-14, maxit = 100))
for (v in xs) emit(sprintf("gompit_b_%s", v), -coef(f)[v])

# A fractional response fr = 0.8 union + 0.1 smsa: quasibinomial logit with group dummies on
# the groups whose response changes by more than 0.1 from one row to the next.
out$fr <- 0.8 * out$union + 0.1 * out$smsa
moves <- tapply(out$fr, out$id, function(v) any(abs(diff(v)) > 0.1))
fe <- out[out$id %in% as.integer(names(moves)[moves]), ]
f <- glm(fr ~ lwage + weeks + married + factor(id) - 1, family = quasibinomial("logit"),
         data = fe, control = glm.control(epsilon = 1e-14, maxit = 100))
for (v in c("lwage", "weeks", "married")) emit(sprintf("fractional_b_%s", v), coef(f)[v])

# Partial effects of the probit at the means of all rows with the mean of the estimated effects.
f <- glm(union ~ lwage + weeks + smsa + married + factor(id) - 1, family = binomial("probit"),
         data = e, control = glm.control(epsilon = 1e-14, maxit = 100))
X <- model.matrix(f)
q <- 2 * e$union - 1
w <- q * f$linear.predictors
lam <- dnorm(w) / pnorm(w)
V <- solve(-crossprod(X, X * (-lam * (lam + w))))[xs, xs]
b <- coef(f)[xs]
abar <- mean(coef(f)[grep("factor", names(coef(f)))])
xbar <- colMeans(out[, xs])
zbar <- sum(b * xbar) + abar
S <- dnorm(zbar)
emit("pe_E", pnorm(zbar))
emit("pe_S", S)
Jm <- S * diag(length(xs)) + (-zbar * S) * outer(b, xbar)
VJ <- Jm %*% V %*% t(Jm)
for (k in seq_along(xs)) {
  emit(sprintf("pe_%s", xs[k]), S * b[k])
  emit(sprintf("pe_se_%s", xs[k]), sqrt(VJ[k, k]))
}
# smsa and married are 0/1: their effects are the changes of Prob[y=1] from 0 to 1 at the
# means of the other regressors, with the Jacobian rows of those differences.
Jd <- Jm
for (k in which(xs %in% c("smsa", "married"))) {
  m1 <- xbar
  m1[k] <- 1
  t1 <- sum(b * m1) + abar
  t0 <- t1 - b[k]
  emit(sprintf("pe_dummy_%s", xs[k]), pnorm(t1) - pnorm(t0))
  Jd[k, ] <- (dnorm(t1) - dnorm(t0)) * m1
  Jd[k, k] <- Jd[k, k] + dnorm(t0)
}
VD <- Jd %*% V %*% t(Jd)
for (k in which(xs %in% c("smsa", "married")))
  emit(sprintf("pe_dummy_se_%s", xs[k]), sqrt(VD[k, k]))

# The ordered probit on ordinal::wine, judges as groups (outcomes 0..4 = rating - 1).
suppressMessages(library(MASS))
data("wine", package = "ordinal")
wn <- wine[order(wine$judge), ]
wd <- data.frame(judge = as.integer(wn$judge), rating = as.integer(wn$rating) - 1,
                 warm = as.integer(wn$temp == "warm"), contact = as.integer(wn$contact == "yes"))
write.csv(wd, "wine_judges.csv", row.names = FALSE, quote = FALSE)
po <- polr(factor(rating) ~ warm + contact + factor(judge), data = wd, method = "probit",
           Hess = TRUE, control = list(reltol = 1e-14, maxit = 1000))
emit("ordered_b_warm", coef(po)["warm"])
emit("ordered_b_contact", coef(po)["contact"])
z <- po$zeta
for (j in 2:length(z)) emit(sprintf("ordered_mu_%d", j - 1), z[j] - z[1])
emit("ordered_logl", as.numeric(logLik(po)))

# Grouped data: log wage of the first 120 individuals cut into 4 cells at 6.2, 6.6 and 7.0,
# on experience, weeks and union, with group dummies.
suppressMessages(library(survival))
g <- PSID7682[as.integer(PSID7682$id) <= 120, ]
g <- g[order(as.integer(g$id), as.integer(g$year)), ]
cuts <- c(-Inf, 6.2, 6.6, 7.0, Inf)
cell <- findInterval(log(g$wage), cuts[2:4]) + 1
gd <- data.frame(id = as.integer(g$id), cell = cell, exper = g$experience, weeks = g$weeks,
                 union = as.integer(g$union == "yes"))
write.csv(gd, "psid_wage_cells.csv", row.names = FALSE, quote = FALSE)
ok <- tapply(gd$cell, gd$id, function(v) length(unique(v)) > 1)
ge <- gd[gd$id %in% as.integer(names(ok)[ok]), ]
lo <- cuts[ge$cell]
hi <- cuts[ge$cell + 1]
lo[is.infinite(lo)] <- NA
hi[is.infinite(hi)] <- NA
sr <- survreg(Surv(lo, hi, type = "interval2") ~ exper + weeks + union + factor(id) - 1,
              data = ge, dist = "gaussian", control = survreg.control(rel.tolerance = 1e-13,
                                                                       maxiter = 200))
lines <- c(lines, sprintf("grouped_estimable_groups %d", sum(ok)))
for (v in c("exper", "weeks", "union")) emit(sprintf("grouped_b_%s", v), coef(sr)[v])
emit("grouped_sigma", sr$scale)
emit("grouped_logl", sr$loglik[2])
writeLines(lines, "fixed_effects_reference.txt")

# Kept variables of the logit: the fitted Prob[y=1] of every row of group 2 (the first estimable
# group), its joint probability (the probability of its observed sequence), and the fitted
# probabilities of group 1 (all 0, inestimable) with the mean of the estimated effects.
f <- glm(union ~ lwage + weeks + smsa + married + factor(id) - 1, family = binomial("logit"),
         data = e, control = glm.control(epsilon = 1e-14, maxit = 100))
p2 <- fitted(f)[e$id == 2]
y2 <- e$union[e$id == 2]
lines <- c(lines, paste("keep_logit_p_group2", paste(sprintf("%.12e", p2), collapse = " ")))
emit("keep_logit_joint_group2", exp(sum(dbinom(y2, 1, p2, log = TRUE))))
abar <- mean(coef(f)[grep("factor", names(coef(f)))])
emit("keep_logit_alpha_mean", abar)
x1 <- as.matrix(out[out$id == 1, xs])
p1 <- plogis(abar + x1 %*% coef(f)[xs])
lines <- c(lines, paste("keep_logit_p_group1", paste(sprintf("%.12e", p1), collapse = " ")))
writeLines(lines, "fixed_effects_reference.txt")
# Under SKIP a row with a missing value drops that row only: the logit on log wage and weeks
# without row 9 (the second year of group 2, an estimable group).
e9 <- out[out$id %in% as.integer(est), ]
e9 <- e9[!(e9$id == 2 & e9$year == 2), ]
f9 <- glm(union ~ lwage + weeks + factor(id) - 1, family = binomial("logit"), data = e9,
          control = glm.control(epsilon = 1e-14, maxit = 100))
for (v in c("lwage", "weeks")) emit(sprintf("skip_logit_b_%s", v), coef(f9)[v])
writeLines(lines, "fixed_effects_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_oracle.R with R 4.2.2 (packages AER, MASS, sandwich, survival)", "# Reference values for the unconditional fixed-effects binary models: the PSID 1976-82 panel"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
