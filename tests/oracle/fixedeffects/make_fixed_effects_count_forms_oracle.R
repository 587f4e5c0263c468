# Reference values for the fixed-effects count forms with limits, zero inflation and on-site
# sampling, and for the binomial regression: seeded synthetic panels of 40 groups of 5 on x1
# and x2 (count_forms_panel.csv). Each likelihood is written here from R's own dpois, ppois,
# dnbinom and plogis with one dummy per group, maximised by optim (BFGS, analytic gradient),
# then polished by Newton steps on the Hessian formed by central differences of the gradient;
# the standard errors are the slope block of its inverse. The binomial is glm(cbind(y, N - y))
# with factor(id). Groups whose effect has no finite maximum are left out, as the estimator
# skips them. Writes count_forms_panel.csv and fixed_effects_count_forms_reference.txt.
# Run: Rscript make_fixed_effects_count_forms_oracle.R (from this folder).
set.seed(20261217)
G <- 40
Tn <- 5
id <- rep(1:G, each = Tn)
a <- rep(rnorm(G, 0.6, 0.6), each = Tn)
x1 <- rnorm(G * Tn)
x2 <- runif(G * Tn) + 0.3 * rep(rnorm(G), each = Tn)
w <- rnorm(G * Tn)
lam <- exp(a + 0.4 * x1 - 0.7 * x2)
yc <- pmin(rpois(G * Tn, lam), 4)                       # censored at 4
u <- runif(G * Tn)
yl <- qpois(ppois(1, lam) + u * (1 - ppois(1, lam)), lam)  # truncated: kept y >= 2
yl[yl < 2] <- 2
yu <- qpois(u * ppois(5, lam), lam)                     # truncated: kept y <= 5
F <- plogis(-1 + 0.8 * w)
yz <- ifelse(runif(G * Tn) < F, 0, rpois(G * Tn, lam))  # zero inflated
yn <- ifelse(runif(G * Tn) < F, 0, rnbinom(G * Tn, size = 2, mu = lam))
ys <- 1 + rnbinom(G * Tn, size = 1.5, mu = lam)         # on-site counts, all >= 1
N <- sample(3:8, G * Tn, replace = TRUE)
yb <- rbinom(G * Tn, N, plogis(a - 0.6 + 0.5 * x1 - 0.4 * x2))
p <- data.frame(id = id, x1 = x1, x2 = x2, w = w, yc = yc, yl = yl, yu = yu, yz = yz, yn = yn,
                ys = ys, ntr = N, yb = yb)
write.csv(p, "count_forms_panel.csv", row.names = FALSE, quote = FALSE)

lines <- character(0)
emit <- function(tag, v) lines <<- c(lines, sprintf("%s %.12e", tag, v))

# Maximise loglik(b) (gradient grad) from start; polish by Newton steps with the Hessian of
# central differences of grad; emit slopes (the first two), standard errors and LOGL.
fit <- function(tag, loglik, grad, start, extra = NULL) {
  f <- optim(start, loglik, grad, method = "BFGS",
             control = list(fnscale = -1, maxit = 10000, reltol = 1e-15))
  b <- f$par
  hess <- function(b) {
    h <- 1e-5
    H <- sapply(seq_along(b), function(j) {
      e <- rep(0, length(b)); e[j] <- h
      (grad(b + e) - grad(b - e)) / (2 * h)
    })
    (H + t(H)) / 2
  }
  for (i in 1:30) b <- b - solve(hess(b), grad(b))
  V <- solve(-hess(b))
  emit(sprintf("%s_max_abs_gradient", tag), max(abs(grad(b))))
  for (k in 1:2) {
    emit(sprintf("%s_b_x%d", tag, k), b[k])
    emit(sprintf("%s_se_x%d", tag, k), sqrt(V[k, k]))
  }
  for (k in extra) {
    emit(sprintf("%s_b_%d", tag, k), b[k])
    emit(sprintf("%s_se_%d", tag, k), sqrt(V[k, k]))
  }
  emit(sprintf("%s_logl", tag), loglik(b))
  b
}
design <- function(keep) cbind(x1[keep], x2[keep], model.matrix(~ factor(id[keep]) - 1))
pois_start <- function(y, keep) coef(glm(y[keep] ~ x1[keep] + x2[keep] + factor(id[keep]) - 1,
                                         family = poisson))

# Censored at 4: y >= 4 contributes Pr[Y >= 4]. A group of all zeros or all censored counts is
# skipped.
keep <- id %in% which(tapply(yc, id, sum) > 0 & tapply(yc < 4, id, any))
X <- design(keep); y <- yc[keep]; cen <- y >= 4
emit("censored_estimable", length(unique(id[keep])))
ll <- function(b) {
  l <- exp(drop(X %*% b))
  sum(ifelse(cen, ppois(3, l, lower.tail = FALSE, log.p = TRUE), dpois(y, l, log = TRUE)))
}
gr <- function(b) {
  l <- exp(drop(X %*% b))
  d <- ifelse(cen, 4 * dpois(4, l) / ppois(3, l, lower.tail = FALSE), y - l)
  drop(t(X) %*% d)
}
invisible(fit("censored", ll, gr, pois_start(yc, keep)))

# Truncated from below at 1 (kept y >= 2): divided by Pr[Y >= 2]. A group of all 2s is skipped.
keep <- id %in% which(tapply(yl, id, max) > 2)
X <- design(keep); y <- yl[keep]
emit("lower_estimable", length(unique(id[keep])))
ll <- function(b) {
  l <- exp(drop(X %*% b))
  sum(dpois(y, l, log = TRUE) - ppois(1, l, lower.tail = FALSE, log.p = TRUE))
}
gr <- function(b) {
  l <- exp(drop(X %*% b))
  drop(t(X) %*% (y - l - 2 * dpois(2, l) / ppois(1, l, lower.tail = FALSE)))
}
b <- fit("lower", ll, gr, pois_start(yl, keep))
# Row 1's kept mean E[Y | Y >= 2] and probability (group 1 kept).
l1 <- exp(sum(X[1, ] * b))
emit("lower_keep_1", l1 * ppois(0, l1, lower.tail = FALSE) / ppois(1, l1, lower.tail = FALSE))
emit("lower_prob_1", dpois(y[1], l1) / ppois(1, l1, lower.tail = FALSE))

# Truncated from above (;Upper;Limit=6, kept y <= 5): divided by Pr[Y <= 5]. A group of all
# zeros or all 5s is skipped.
keep <- id %in% which(tapply(yu, id, sum) > 0 & tapply(yu < 5, id, any))
X <- design(keep); y <- yu[keep]
emit("upper_estimable", length(unique(id[keep])))
ll <- function(b) {
  l <- exp(drop(X %*% b))
  sum(dpois(y, l, log = TRUE) - ppois(5, l, log.p = TRUE))
}
gr <- function(b) {
  l <- exp(drop(X %*% b))
  drop(t(X) %*% (y - l + 6 * dpois(6, l) / ppois(5, l)))
}
invisible(fit("upper", ll, gr, pois_start(yu, keep)))

# Zero inflation: the pooled models first (logistic splitting on one and w), then the
# fixed-effects count part with the inflation coefficients held at the pooled values.
Z <- cbind(1, w)
X0 <- cbind(1, x1, x2)
zip_ll <- function(y, nb) function(par) {
  k <- ncol(X0)
  l <- exp(drop(X0 %*% par[1:k]))
  Fz <- plogis(drop(Z %*% par[k + 1:2]))
  p <- if (nb) dnbinom(y, size = 1 / par[k + 3], mu = l) else dpois(y, l)
  sum(log(p * (1 - Fz) + Fz * (y == 0)))
}
pooled <- function(tag, y, nb) {
  start <- c(coef(glm(y ~ x1 + x2, family = poisson)), -1, 0.5, if (nb) 0.5)
  f <- optim(start, zip_ll(y, nb), method = "BFGS",
             control = list(fnscale = -1, maxit = 10000, reltol = 1e-15))
  f <- optim(f$par, zip_ll(y, nb), method = "Nelder-Mead",
             control = list(fnscale = -1, maxit = 20000, reltol = 1e-15))
  emit(sprintf("%s_pooled_logl", tag), f$value)
  emit(sprintf("%s_pooled_tau_1", tag), f$par[4])
  emit(sprintf("%s_pooled_tau_2", tag), f$par[5])
  if (nb) emit(sprintf("%s_pooled_alpha", tag), f$par[6])
  f$par
}
fe_zip <- function(tag, y, nb, tau) {
  keep <- id %in% which(tapply(y, id, sum) > 0)
  X <- design(keep); yk <- y[keep]
  Fz <- plogis(drop(Z[keep, ] %*% tau))
  ll <- function(b) {
    k <- ncol(X)
    l <- exp(drop(X %*% b[1:k]))
    p <- if (nb) dnbinom(yk, size = b[k + 1], mu = l) else dpois(yk, l)
    sum(log(p * (1 - Fz) + Fz * (yk == 0)))
  }
  # The gradient: the count part's derivatives in the index (and theta) weighted by the
  # posterior probability s of the count regime.
  gr <- function(b) {
    k <- ncol(X)
    l <- exp(drop(X %*% b[1:k]))
    if (nb) {
      th <- b[k + 1]
      p <- dnbinom(yk, size = th, mu = l)
      g1 <- th * (yk - l) / (th + l)
      gt <- digamma(yk + th) - digamma(th) + log(th / (th + l)) + (l - yk) / (th + l)
    } else {
      p <- dpois(yk, l)
      g1 <- yk - l
    }
    s <- p * (1 - Fz) / (p * (1 - Fz) + Fz * (yk == 0))
    c(drop(t(X) %*% (s * g1)), if (nb) sum(s * gt))
  }
  start <- c(pois_start(y, keep), if (nb) 2)
  fit(tag, ll, gr, start, extra = if (nb) ncol(X) + 1)
}
tz <- pooled("zip", yz, FALSE)
invisible(fe_zip("zip", yz, FALSE, tz[4:5]))
tn <- pooled("zinb", yn, TRUE)
invisible(fe_zip("zinb", yn, TRUE, tn[4:5]))

# The on-site negative binomial (variance lambda + theta lambda^2): Pr[y] times y/lambda.
keep <- id %in% which(tapply(ys, id, max) > 1)
X <- design(keep); y <- ys[keep]
emit("onsite_estimable", length(unique(id[keep])))
ll <- function(b) {
  k <- ncol(X)
  l <- exp(drop(X %*% b[1:k]))
  th <- b[k + 1]
  sum(dnbinom(y, size = 1 / th, mu = l, log = TRUE) + log(y) - log(l))
}
gr <- function(b) {
  k <- ncol(X)
  l <- exp(drop(X %*% b[1:k]))
  th <- b[k + 1]
  a <- 1 / th
  dz <- (y - l) / (1 + th * l) - 1
  da <- digamma(y + a) - digamma(a) + log(a / (a + l)) + (l - y) / (a + l)
  c(drop(t(X) %*% dz), -a^2 * sum(da))
}
bo <- fit("onsite", ll, gr, c(pois_start(ys, keep), 0.5), extra = ncol(X) + 1)
# Its average partial effects on m = (1 + theta) lambda + 1 (the group effects held as offsets)
# with J V J' over the slopes and theta, J from numDeriv, V from the Hessian of the gradient.
k <- ncol(X)
Vo <- solve(-numDeriv::jacobian(gr, bo))
at <- c(1, 2, k + 1)
ape <- function(p) {
  b <- bo; b[at] <- p
  l <- exp(drop(X %*% b[1:k]))
  c(mean((1 + b[k + 1]) * l) * b[1], mean((1 + b[k + 1]) * l) * b[2])
}
Jo <- numDeriv::jacobian(ape, bo[at])
se <- sqrt(diag(Jo %*% Vo[at, at] %*% t(Jo)))
for (j in 1:2) {
  emit(sprintf("onsite_ape_x%d", j), ape(bo[at])[j])
  emit(sprintf("onsite_ape_se_x%d", j), se[j])
}

# The binomial regression with group dummies; a group of all 0 or all N is skipped.
keep <- id %in% which(tapply(yb, id, sum) > 0 & tapply(yb < N, id, any))
fb <- glm(cbind(yb, ntr - yb) ~ x1 + x2 + factor(id) - 1, family = binomial, data = p[keep, ],
          control = glm.control(epsilon = 1e-14, maxit = 100))
emit("binomial_estimable", length(unique(id[keep])))
for (k in 1:2) {
  emit(sprintf("binomial_b_x%d", k), coef(fb)[k])
  emit(sprintf("binomial_se_x%d", k), sqrt(vcov(fb)[k, k]))
}
emit("binomial_logl", as.numeric(logLik(fb)))
# Partial effects at the means: E = Nbar p, S = Nbar p (1 - p), p = Lambda(mean effect +
# b'xbar), Nbar and xbar over every row (the skipped groups' rows too, as the estimator takes
# them).
ig <- grep("factor", names(coef(fb)))
zb <- mean(coef(fb)[ig]) + sum(coef(fb)[1:2] * colMeans(p[, c("x1", "x2")]))
pb <- plogis(zb)
emit("binomial_pe_E", mean(p$ntr) * pb)
for (k in 1:2) emit(sprintf("binomial_pe_x%d", k), mean(p$ntr) * pb * (1 - pb) * coef(fb)[k])
writeLines(lines, "fixed_effects_count_forms_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_count_forms_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_count_forms_oracle.R with R 4.2.2 (base R)", "# Reference values for the fixed-effects count forms with limits, zero inflation and on-site"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
