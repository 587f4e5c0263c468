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
  if (link == "probit") {
    vc <- vcovCL(f, cluster = ~id, type = "HC0")
    for (k in seq_along(xs)) emit(sprintf("probit_clse_%s", xs[k]), sqrt(vc[xs[k], xs[k]]))
  }
}
# Period effects: factor(id) + factor(year), logit.
f <- glm(union ~ lwage + weeks + smsa + married + factor(id) + factor(year) - 1,
         family = binomial("logit"), data = e, control = glm.control(epsilon = 1e-14, maxit = 100))
for (k in seq_along(xs)) emit(sprintf("logit_time_b_%s", xs[k]), coef(f)[xs[k]])
writeLines(lines, "fixed_effects_reference.txt")
