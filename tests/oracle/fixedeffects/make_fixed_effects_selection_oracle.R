# Reference values for the fixed-effects selection model and the selected bivariate probit
# (two steps), each step fitted with one dummy per group.
# - Data: a seeded panel of 80 groups x 6 periods (selection_panel.csv): a selection indicator
#   d on w1 and x1 with group effects, an outcome y on x1 and x2 (0 where d = 0) whose error
#   is correlated 0.5 with the selection error, and a binary outcome yb on x1 and x2 whose error
#   is correlated 0.4 with it.
# - First step: glm probit of d on w1, x1 and factor(id), over the groups whose d varies; the
#   other groups' index is put at +40 (all selected) or -40 (none), where Phi is 1 or 0.
# - Selection, second step: over the selected rows, ln L = ln theta + ln phi(theta y - z) +
#   ln Phi(h S + r e), z = g'x + a_i, S = sqrt(1 + r^2), e = theta y - z, maximised by optim
#   (BFGS, analytic gradient) and polished by Newton steps; (beta, sigma, rho) = (g/theta,
#   1/theta, r/S) with standard errors by the delta method (the probit taken as known); the
#   first selected row's Phi(h) and E[y | selected].
# - Bivariate probit, second step: ln Phi2(q1 z, q2 h, q1 q2 rho) over every row of the groups
#   whose yb varies, rho = tanh(c/2); Phi2 by 96-point Gauss-Legendre quadrature of
#   phi(t) Phi((b - rho t)/sqrt(1 - rho^2)) over (-12, a).
# Writes selection_panel.csv and fixed_effects_selection_reference.txt (name value lines).
# Run: Rscript make_fixed_effects_selection_oracle.R (from this folder).
out <- c()
put <- function(name, v) out <<- c(out, sprintf("%s %.12g", name, v))
newton <- function(p, f, g) {
  for (it in 1:50) {
    H <- optimHess(p, f, g)
    step <- tryCatch(solve(H, g(p)), error = function(e) NULL)
    if (is.null(step)) break
    p <- p - step
    if (max(abs(step)) < 1e-12) break
  }
  p
}

set.seed(20261219)
G <- 80; Tn <- 6
id <- rep(1:G, each = Tn)
w1 <- rnorm(G * Tn)
x1 <- rnorm(G * Tn) + 0.4 * rep(rnorm(G), each = Tn)
x2 <- runif(G * Tn, 0, 2)
ci <- rep(rnorm(G, 0.3, 0.8), each = Tn)
ai <- rep(rnorm(G, 1, 1), each = Tn)
u <- rnorm(G * Tn)
e <- 0.5 * u + sqrt(1 - 0.25) * rnorm(G * Tn)
eb <- 0.4 * u + sqrt(1 - 0.16) * rnorm(G * Tn)
d <- as.numeric(ci + 0.8 * w1 + 0.5 * x1 + u > 0)
y <- ifelse(d == 1, ai + 1.0 * x1 - 0.5 * x2 + 1.2 * e, 0)
yb <- as.numeric(0.5 * ai - 0.5 + 0.7 * x1 - 0.6 * x2 + eb > 0)
sp <- data.frame(id = id, y = round(y, 8), yb = yb, d = d, w1 = round(w1, 8), x1 = round(x1, 8),
                 x2 = round(x2, 8))
write.csv(sp, "selection_panel.csv", row.names = FALSE, quote = FALSE)
y <- sp$y; w1 <- sp$w1; x1 <- sp$x1; x2 <- sp$x2; yb <- sp$yb

## First step
dsum <- tapply(d, id, sum)
varies <- as.integer(names(dsum)[dsum > 0 & dsum < Tn])
inf <- !(id %in% varies)
f1 <- glm(d ~ w1 + x1 + factor(id) - 1, family = binomial(link = "probit"),
          subset = !inf, control = glm.control(epsilon = 1e-14, maxit = 100))
put("first_b_w1", coef(f1)["w1"]); put("first_b_x1", coef(f1)["x1"])
h <- ifelse(dsum[as.character(id)] == Tn, 40, -40)
h[!inf] <- predict(f1, newdata = data.frame(w1 = w1, x1 = x1, id = id)[!inf, ])
h <- pmax(pmin(h, 40), -40)

## Selection, second step
sel <- d == 1
ys <- y[sel]; hs <- h[sel]; ids <- factor(id[sel])
X <- cbind(x1[sel], x2[sel], model.matrix(~ ids - 1))
k <- ncol(X)
# Parameters (g, alpha_i, log theta, r).
ll <- function(p) {
  th <- exp(p[k + 1]); r <- p[k + 2]; S <- sqrt(1 + r^2)
  ee <- th * ys - drop(X %*% p[1:k])
  sum(log(th) + dnorm(ee, log = TRUE) + pnorm(hs * S + r * ee, log.p = TRUE))
}
gr <- function(p) {
  th <- exp(p[k + 1]); r <- p[k + 2]; S <- sqrt(1 + r^2)
  ee <- th * ys - drop(X %*% p[1:k])
  A <- hs * S + r * ee
  M <- exp(dnorm(A, log = TRUE) - pnorm(A, log.p = TRUE))
  gz <- ee - M * r
  c(drop(t(X) %*% gz), sum(1 - th * ys * gz), sum(M * (hs * r / S + ee)))
}
p0 <- c(coef(lm(ys ~ X - 1)), 0, 0)
p0[is.na(p0)] <- 0
o <- optim(p0, ll, gr, method = "BFGS", control = list(fnscale = -1, reltol = 1e-15, maxit = 20000))
p <- newton(o$par, ll, gr)
V <- solve(-optimHess(p, ll, gr))
th <- exp(p[k + 1]); r <- p[k + 2]
# Reported (beta1, beta2, sigma, rho) and their Jacobian in (g1, g2, log theta, r).
idx <- c(1, 2, k + 1, k + 2)
J <- matrix(0, 4, 4)
J[1, 1] <- 1 / th; J[1, 3] <- -p[1] / th
J[2, 2] <- 1 / th; J[2, 3] <- -p[2] / th
J[3, 3] <- -1 / th
J[4, 4] <- (1 + r^2)^(-1.5)
Vr <- J %*% V[idx, idx] %*% t(J)
rep_b <- c(p[1] / th, p[2] / th, 1 / th, r / sqrt(1 + r^2))
nm <- c("x1", "x2", "sigma", "rho")
for (j in 1:4) {
  put(paste0("sel_b_", nm[j]), rep_b[j])
  put(paste0("sel_se_", nm[j]), sqrt(Vr[j, j]))
}
put("sel_logl", ll(p))
# The fitted values of the first selected row: Prob = Phi(h), E[y|selected] = x'beta + alpha_i +
# sigma rho phi(h)/Phi(h) (alpha_i the row's dummy over theta).
first <- which(sel)[1]
z1 <- sum(X[1, 1:k] * p[1:k]) / th
put("sel_row_first", first)
put("sel_prob_first", pnorm(hs[1]))
put("sel_keep_first", z1 + (1 / th) * (r / sqrt(1 + r^2)) * dnorm(hs[1]) / pnorm(hs[1]))

## Bivariate probit, second step
gl <- local({
  # 96-point Gauss-Legendre nodes and weights on (-1, 1) (Golub-Welsch).
  n <- 96; i <- 1:(n - 1); b <- i / sqrt(4 * i^2 - 1)
  Jm <- matrix(0, n, n); Jm[cbind(i, i + 1)] <- b; Jm[cbind(i + 1, i)] <- b
  ev <- eigen(Jm, symmetric = TRUE)
  list(x = ev$values, w = 2 * ev$vectors[1, ]^2)
})
pbiv <- function(a, b, rho) {
  lo <- -12; a <- pmax(a, lo + 1e-12)
  half <- (a - lo) / 2; mid <- (a + lo) / 2
  s <- sqrt(1 - rho^2)
  tot <- 0
  for (j in seq_along(gl$x)) {
    t <- mid + half * gl$x[j]
    tot <- tot + gl$w[j] * dnorm(t) * pnorm((b - rho * t) / s)
  }
  tot * half
}
bsum <- tapply(yb, id, sum)
bvar <- as.integer(names(bsum)[bsum > 0 & bsum < Tn])
use <- id %in% bvar
q1 <- 2 * yb[use] - 1; q2 <- 2 * d[use] - 1; w2 <- q2 * h[use]
XB <- cbind(x1[use], x2[use], model.matrix(~ factor(id[use]) - 1))
kb <- ncol(XB)
llb <- function(p) {
  rho <- tanh(p[kb + 1] / 2)
  z <- drop(XB %*% p[1:kb])
  sum(log(pmax(pbiv(q1 * z, w2, q1 * q2 * rho), 1e-300)))
}
grb <- function(p) {
  rho <- tanh(p[kb + 1] / 2); z <- drop(XB %*% p[1:kb])
  w1b <- q1 * z; rs <- q1 * q2 * rho; s <- sqrt(1 - rs^2)
  F <- pmax(pbiv(w1b, w2, rs), 1e-300)
  g1 <- dnorm(w1b) * pnorm((w2 - rs * w1b) / s)
  f2 <- exp(-(w1b^2 - 2 * rs * w1b * w2 + w2^2) / (2 * s^2)) / (2 * pi * s)
  c(drop(t(XB) %*% (q1 * g1 / F)), sum(q1 * q2 * f2 / F) * (1 - rho^2) / 2)
}
pb0 <- c(coef(glm(yb[use] ~ XB - 1, family = binomial(link = "probit"))), 0)
ob <- optim(pb0, llb, grb, method = "BFGS", control = list(fnscale = -1, reltol = 1e-15, maxit = 20000))
pb <- newton(ob$par, llb, grb)
Vb <- solve(-optimHess(pb, llb, grb))
cb <- pb[kb + 1]
put("biv_b_x1", pb[1]); put("biv_b_x2", pb[2])
put("biv_se_x1", sqrt(Vb[1, 1])); put("biv_se_x2", sqrt(Vb[2, 2]))
put("biv_rho", tanh(cb / 2))
put("biv_se_rho", (1 - tanh(cb / 2)^2) / 2 * sqrt(Vb[kb + 1, kb + 1]))
put("biv_logl", llb(pb))
writeLines(out, "fixed_effects_selection_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "fixed_effects_selection_reference.txt"; h <- c("# made by tests/oracle/fixedeffects/make_fixed_effects_selection_oracle.R with R 4.2.2 (base R)", "# Reference values for the fixed-effects selection model and the selected bivariate probit"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
