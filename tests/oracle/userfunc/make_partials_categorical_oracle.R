# Reference values for PARTIALS and SIMULATE with a categorical variable (#cyl in the model's
# list) after a Poisson regression on mtcars: the average function with every car set to each
# cylinder class, its difference from the base class (4 cylinders), and the average observed
# function minus the base; delta-method standard errors from a central-difference gradient.
# Model 1: carb ~ wt + factor(cyl); model 2 adds the classes times hp (#cyl*hp).
# Writes partials_categorical_reference.txt ("key v1 v2 ...").
# Run: Rscript make_partials_categorical_oracle.R   (from this folder)
mt <- read.csv("../numerics/mtcars.csv", row.names = 1)
out <- character(0)
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

design <- function(k, interact) {
  d6 <- if (is.null(k)) mt$cyl == 6 else rep(k == 6, nrow(mt))
  d8 <- if (is.null(k)) mt$cyl == 8 else rep(k == 8, nrow(mt))
  X <- cbind(1, mt$wt, d6, d8)
  if (interact) X <- cbind(X, d6 * mt$hp, d8 * mt$hp)
  X
}
avg <- function(b, k, interact) mean(exp(design(k, interact) %*% b))
gradient <- function(f, b) {
  sapply(seq_along(b), function(i) {
    h <- max(abs(b[i]) * 1e-4, 1e-6)
    up <- b; up[i] <- up[i] + h; dn <- b; dn[i] <- dn[i] - h
    (f(up) - f(dn)) / (2 * h)
  })
}
with_se <- function(f, b, V) {
  g <- gradient(f, b)
  c(f(b), sqrt(max(0, drop(t(g) %*% V %*% g))))
}

# glm's covariance comes from the weights of its last iteration: converge fully.
tight <- glm.control(epsilon = 1e-14, maxit = 100)
for (interact in c(FALSE, TRUE)) {
  tag <- if (interact) "int" else "main"
  fit <- if (interact) {
    glm(carb ~ wt + factor(cyl) + I((cyl == 6) * hp) + I((cyl == 8) * hp),
        family = poisson, data = mt, control = tight)
  } else {
    glm(carb ~ wt + factor(cyl), family = poisson, data = mt, control = tight)
  }
  b <- unname(coef(fit)); V <- unname(vcov(fit))
  put(paste0(tag, "_b"), b)
  # PARTIALS;Effects:#cyl: the observed function minus the base, then classes 6, 8 and the base.
  pe <- list(function(bb) avg(bb, NULL, interact) - avg(bb, 4, interact))
  for (k in c(6, 8, 4)) pe[[length(pe) + 1]] <- local({
    kk <- k
    function(bb) avg(bb, kk, interact) - avg(bb, 4, interact)
  })
  r <- sapply(pe, with_se, b = b, V = V)
  put(paste0(tag, "_pe"), r[1, ]); put(paste0(tag, "_pe_se"), r[2, ])
  # SIMULATE;Scenario:#cyl: the observed function, then classes 6, 8 and the base.
  sim <- list(function(bb) avg(bb, NULL, interact))
  for (k in c(6, 8, 4)) sim[[length(sim) + 1]] <- local({
    kk <- k
    function(bb) avg(bb, kk, interact)
  })
  r <- sapply(sim, with_se, b = b, V = V)
  put(paste0(tag, "_sim"), r[1, ]); put(paste0(tag, "_sim_se"), r[2, ])
}
# The effect of an interacting variable, which enters only through the classes' products:
# PARTIALS;Effects:hp after model 2 (averaged, and at the means, where the product columns
# keep their shares of hp's mean), and the first difference of the binary am after
# carb ~ wt + factor(cyl) + (cyl == 6) am + (cyl == 8) am (#cyl*am), and that model's average
# function with am set to 1 for every car.
fit <- glm(carb ~ wt + factor(cyl) + I((cyl == 6) * hp) + I((cyl == 8) * hp),
           family = poisson, data = mt, control = tight)
b <- unname(coef(fit)); V <- unname(vcov(fit))
d6 <- mt$cyl == 6; d8 <- mt$cyl == 8
ape_hp <- function(bb) {
  X <- cbind(1, mt$wt, d6, d8, d6 * mt$hp, d8 * mt$hp)
  mean(exp(X %*% bb) * (bb[5] * d6 + bb[6] * d8))
}
mean_hp <- function(bb) {
  xbar <- c(1, mean(mt$wt), mean(d6), mean(d8), mean(d6 * mt$hp), mean(d8 * mt$hp))
  exp(sum(xbar * bb)) * (bb[5] * xbar[5] + bb[6] * xbar[6]) / mean(mt$hp)
}
put("int_hp", c(with_se(ape_hp, b, V), with_se(mean_hp, b, V)))
fit <- glm(carb ~ wt + factor(cyl) + I((cyl == 6) * am) + I((cyl == 8) * am),
           family = poisson, data = mt, control = tight)
b <- unname(coef(fit)); V <- unname(vcov(fit))
ape_am <- function(bb) {
  F <- function(a) exp(cbind(1, mt$wt, d6, d8, d6 * a, d8 * a) %*% bb)
  mean(F(1) - F(0))
}
put("am_b", b)
put("am_ape", with_se(ape_am, b, V))
# SIMULATE;Set:am=1: the average function with every car's am set to 1.
put("am_set1", with_se(function(bb) mean(exp(cbind(1, mt$wt, d6, d8, d6, d8) %*% bb)), b, V))
put("counts", c(sum(mt$cyl == 4), sum(mt$cyl == 6), sum(mt$cyl == 8)))
writeLines(out, "partials_categorical_reference.txt")
