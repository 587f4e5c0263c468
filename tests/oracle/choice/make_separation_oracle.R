# Reference values of the separation warnings of PROBIT, LOGIT and ORDERED: for each small
# data set, the coefficients whose maximum likelihood estimate is infinite, found by linear
# programming (lpSolve) over the directions along which the log likelihood never falls (a
# "key NAME NAME" line, "none" when every estimate is finite); for a data set whose
# estimates are finite although glm reports fitted probabilities of 0 or 1, glm's estimates.
# Run: Rscript make_separation_oracle.R > separation_reference.txt
suppressMessages(library(lpSolve))

# The coefficients k for which some direction d with A d >= 0, |d| <= 1, has d_k != 0: along
# such a direction the likelihood rises without bound, so those estimates diverge.
infinite <- function(A) {
  p <- ncol(A)
  hit <- logical(p)
  for (k in seq_len(p)) {
    for (dir in c("max", "min")) {
      # d = u - 1 with 0 <= u <= 2 (lpSolve's variables are non-negative).
      cons <- rbind(A, diag(p))
      rhs <- c(A %*% rep(1, p), rep(2, p))
      sol <- lp(dir, replace(numeric(p), k, 1), cons, c(rep(">=", nrow(A)), rep("<=", p)), rhs)
      if (sol$status == 0 && abs(sol$solution[k] - 1) > 1e-7) hit[k] <- TRUE
    }
  }
  hit
}

# Binary outcome y on the columns of X (the constant included): rows (2y - 1) x.
binary_cone <- function(X, y) X * (2 * y - 1)

# Multinomial logit of J outcomes 0..J-1, outcome 0 the base: d holds J-1 blocks of ncol(X);
# an observation of outcome k needs (d_k - d_m)'x >= 0 for every other m.
multinomial_cone <- function(X, y, J) {
  p <- ncol(X)
  rows <- list()
  for (i in seq_along(y)) for (m in 0:(J - 1)) {
    if (m == y[i]) next
    r <- numeric(p * (J - 1))
    if (y[i] > 0) r[(y[i] - 1) * p + 1:p] <- X[i, ]
    if (m > 0) r[(m - 1) * p + 1:p] <- r[(m - 1) * p + 1:p] - X[i, ]
    rows[[length(rows) + 1]] <- r
  }
  do.call(rbind, rows)
}

# Ordered model with thresholds t_0..t_{J-2} and slopes b (no constant): an observation of
# outcome k needs t_k - x'b >= 0 (k < J-1) and x'b - t_{k-1} >= 0 (k > 0), and the thresholds
# keep their order. Columns: the slopes, then the thresholds.
ordered_cone <- function(X, y, J) {
  p <- ncol(X)
  rows <- list()
  for (i in seq_along(y)) {
    k <- y[i]
    if (k < J - 1) { r <- c(-X[i, ], numeric(J - 1)); r[p + k + 1] <- 1; rows[[length(rows) + 1]] <- r }
    if (k > 0) { r <- c(X[i, ], numeric(J - 1)); r[p + k] <- -1; rows[[length(rows) + 1]] <- r }
  }
  for (j in seq_len(J - 2)) { r <- numeric(p + J - 1); r[p + j + 1] <- 1; r[p + j] <- -1; rows[[length(rows) + 1]] <- r }
  do.call(rbind, rows)
}

# Whether glm warns of fitted probabilities numerically 0 or 1.
glm_extreme <- function(f, link, data) {
  flag <- 0
  withCallingHandlers(glm(f, family = binomial(link), data = data, control = glm.control(maxit = 100)),
    warning = function(w) {
      if (grepl("numerically 0 or 1", conditionMessage(w))) flag <<- 1
      invokeRestart("muffleWarning")
    })
  flag
}

out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
named <- function(key, names, hit) cat(key, if (any(hit)) names[hit] else "none", "\n")

bin <- data.frame(
  x  = c(-2.0, -1.5, -1.1, -0.7, -0.3, -0.1, 0.2, 0.4, 0.9, 1.3, 1.6, 2.2),
  xq = c(-2.0, -1.5, -1.1, -0.7, -0.3, 0.0, 0.0, 0.4, 0.9, 1.3, 1.6, 2.2),
  d  = c(0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0),
  x1 = c(-2.0, 1.0, -1.0, 0.5, -0.3, -0.2, 2.0, -1.5, 0.2, 1.0, -0.5, 0.8),
  x2 = c(1.0, -2.0, 0.5, -1.0, -0.4, -0.9, -1.5, 2.0, 0.6, 0.3, 1.2, -0.5),
  z  = c(0.5, -1.2, 0.3, 1.1, -0.4, 0.8, -0.9, 0.2, -0.5, 1.4, 0.0, -0.3),
  y  = c(0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1))
cat("# binary data: y on one and x (complete), xq (quasi-complete, tied at 0), d and z (d = 1\n")
cat("# only where y = 1), x1 and x2 (x1 + x2 > 0 exactly where y = 1), z (no separation)\n")
for (v in names(bin)) out(paste0("bin.", v), bin[[v]])
models <- list(complete = c("x"), quasi = c("xq"), dummy = c("d", "z"), pair = c("x1", "x2"),
               ordinary = c("z"))
for (m in names(models)) {
  X <- cbind(ONE = 1, as.matrix(bin[models[[m]]]))
  named(paste0("bin.", m, ".infinite"), toupper(colnames(X)), infinite(binary_cone(X, bin$y)))
}
# Without a constant the border between the outcomes is fixed at 0: x changes sign there and
# separates; x + 5 is positive everywhere and does not.
cat("# binary data without a constant: y on x, and on x + 5\n")
named("bin.nocon.infinite", "X", infinite(binary_cone(cbind(bin$x), bin$y)))
named("bin.shifted.infinite", "XS", infinite(binary_cone(cbind(bin$x + 5), bin$y)))

# An ordinary data set with one far observation that the fit predicts with certainty: the
# estimates are finite, and glm reports fitted probabilities of 0 or 1 (logit, probit).
far <- data.frame(z = c(-1.5, -0.8, -0.3, 0.2, 0.6, 1.0, -0.5, 0.1, 0.4, 0.9, 1.3, 1.8, 35),
                  y = c(0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1))
out("far.z", far$z)
out("far.y", far$y)
X <- cbind(ONE = 1, Z = far$z)
named("far.infinite", colnames(X), infinite(binary_cone(X, far$y)))
out("far.glm_extreme", c(glm_extreme(y ~ z, "logit", far), glm_extreme(y ~ z, "probit", far)))
# Standard errors from the observed Hessian (for the logit link it equals glm's).
observed_se <- function(X, y, b, link) {
  xb <- drop(X %*% b)
  if (link == "logit") {
    p <- plogis(xb)
    w <- p * (1 - p)
  } else {
    q <- 2 * y - 1
    lam <- q * dnorm(q * xb) / pnorm(q * xb)
    w <- lam * (lam + xb)
  }
  sqrt(diag(solve(crossprod(X * w, X))))
}
for (link in c("logit", "probit")) {
  fit <- suppressWarnings(glm(y ~ z, family = binomial(link), data = far,
             control = glm.control(epsilon = 1e-14, maxit = 100)))
  out(paste0("far.", link, ".b"), coef(fit))
  out(paste0("far.", link, ".se"), observed_se(cbind(1, far$z), far$y, coef(fit), link))
}

ord <- data.frame(
  y = c(0, 0, 1, 0, 1, 1, 1, 2, 2, 1, 2, 0, 2, 1, 0),
  x = c(0.5, -1.2, 0.3, 1.1, -0.4, 0.8, -0.9, 0.2, -0.5, 1.4, 0.0, -0.3, 0.7, -0.1, -0.8),
  d = c(0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0))
cat("# ordered data: y in 0..2 on one, d (1 only where y = 2) and x; on one and x alone\n")
for (v in names(ord)) out(paste0("ord.", v), ord[[v]])
X <- cbind(D = ord$d, X = ord$x)
named("ord.dummy.infinite", colnames(X), infinite(ordered_cone(X, ord$y, 3))[1:2])
X <- cbind(X = ord$x)
named("ord.ordinary.infinite", colnames(X), infinite(ordered_cone(X, ord$y, 3))[1])

mnl <- data.frame(
  y = c(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 0, 2, 1, 0),
  v = c(0.3, 1.0, 1.0, -0.5, 0.1, 1.5, 1.0, -0.2, 2.0, 0.4, 0.6, -1.0, 1.2, 0.2, 0.9),
  w = c(1.1, 1.0, 0.4, 0.8, -1.2, 0.5, -0.6, 0.9, 0.1, -0.2, 1.3, 0.7, -0.8, 0.3, -0.4))
cat("# multinomial data: y in 0..2 on one, v (v >= 1 where y = 2, v <= 1 elsewhere, three rows at
# 1) and w; on one and w\n")
for (v in names(mnl)) out(paste0("mnl.", v), mnl[[v]])
X <- cbind(ONE = 1, V = mnl$v, W = mnl$w)
hit <- matrix(infinite(multinomial_cone(X, mnl$y, 3)), nrow = 3)
named("mnl.separated.infinite", colnames(X), apply(hit, 1, any))
X <- cbind(ONE = 1, W = mnl$w)
hit <- matrix(infinite(multinomial_cone(X, mnl$y, 3)), nrow = 2)
named("mnl.ordinary.infinite", colnames(X), apply(hit, 1, any))
