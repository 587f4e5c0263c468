# Reference values for the dynamic panel IV/GMM estimator (REGRESS;Panel;DPD).
#
# The data: the balanced part of plm's EmplUK (the 138 firms observed in every year 1977-1982,
# T = 6), written to dpd_empluk.csv with a time-invariant firm variable fsize (the firm's mean
# of log capital). plm's pgmm differences the data, so it is no oracle for this estimator: the
# script builds, group by group, the transform H (deviations from the group mean for the first
# n - 1 equations, the group mean for the last), the instrument matrix Z of the requested
# pattern and last row, and the moment sums Z'H Omega H'Z, Z'HX, Z'Hy directly, then the one-
# and two-step estimates, their covariances and the Sargan statistics.
#
# Run from the repository root: Rscript tests/oracle/panel/make_dynamic_panel_oracle.R
# (R 4.x, plm for the data set). Writes tests/oracle/panel/dpd_empluk.csv and
# tests/oracle/panel/dynamic_panel_reference.txt.

suppressMessages(library(plm))
data("EmplUK", package = "plm")
d <- EmplUK[EmplUK$year >= 1977 & EmplUK$year <= 1982, ]
full <- tapply(d$year, d$firm, function(y) length(unique(y)) == 6)
d <- d[d$firm %in% as.numeric(names(full)[full]), ]
d <- d[order(d$firm, d$year), ]
fs <- tapply(log(d$capital), d$firm, mean)
d$fsize <- as.numeric(fs[as.character(d$firm)])
out <- data.frame(firm = d$firm, year = d$year, emp = d$emp, wage = d$wage,
                  capital = d$capital, fsize = d$fsize)
write.csv(out, "tests/oracle/panel/dpd_empluk.csv")

# One estimation. x1, x2, f1, f2: column names; pattern 2 ("0"), 1 ("1"), 0 ("A"), -1 ("P");
# am: the Amemiya-MaCurdy last row; skip: firms left out of the moments (they still count in
# NG); comps: c(s2u, s2e) for a given second-step Omega; wts: row weights (scaled to average
# one over the rows; a firm whose weight sum is at most 1 leaves the moments, and the last-row
# group means divide by the weight sum less one).
dpd <- function(data, y, x1, x2 = character(), f1 = character(), f2 = character(),
                pattern = 1, am = FALSE, skip = integer(), comps = NULL,
                wts = rep(1, nrow(data))) {
  wts <- wts * nrow(data) / sum(wts)
  wsum <- tapply(wts, data$firm, sum)
  skip <- union(skip, as.numeric(names(wsum)[wsum <= 1]))
  firms <- unique(data$firm)
  NG <- length(firms)
  kx1 <- length(x1); kx <- kx1 + length(x2); kf1 <- length(f1)
  L <- kx + kf1 + length(f2) + 1
  T <- 6; P <- T - 1; n <- P
  blk <- switch(as.character(pattern), "2" = kx + kf1, "1" = 2 * kx + kf1,
                "0" = n * kx + kf1, "-1" = NA)
  mlast <- if (am) n * kx1 + kf1 else kx1 + kf1
  M <- if (pattern == -1) kx * (n * (n + 1) / 2 - 1) + (n - 1) * kf1 + mlast else
    (P - 1) * blk + mlast
  H <- matrix(0, P, P)
  for (e in 1:(n - 1)) { H[e, ] <- -1 / n; H[e, e] <- 1 - 1 / n }
  H[n, ] <- 1 / n
  group <- function(i) {
    g <- data[data$firm == i, ]
    yy <- g[[y]]
    R <- cbind(as.matrix(g[, c(x1, x2, f1, f2), drop = FALSE]), c(0, yy[-T]))
    X <- R[2:T, , drop = FALSE]
    xs <- as.matrix(g[2:T, c(x1, x2), drop = FALSE])  # x_s, s = 1..n
    fv <- if (kf1 > 0) as.numeric(g[T, f1]) else numeric()
    last <- if (am) c(t(xs[, seq_len(kx1), drop = FALSE]), fv) else
      c(colSums(xs[, seq_len(kx1), drop = FALSE]) / (wsum[as.character(i)] - 1), fv)
    Z <- matrix(0, P, M)
    col <- 1
    for (s in 1:(n - 1)) {
      v <- switch(as.character(pattern), "2" = c(xs[s, ], fv), "1" = c(xs[s, ], xs[s + 1, ], fv),
                  "0" = c(t(xs), fv), "-1" = c(t(xs[1:(s + 1), ]), fv))
      start <- if (pattern == -1) col else (s - 1) * blk + 1
      Z[s, start:(start + length(v) - 1)] <- v
      col <- start + length(v)
    }
    start <- if (pattern == -1) col else (P - 1) * blk + 1
    Z[n, start:(start + mlast - 1)] <- last
    list(X = X, y = yy[2:T], Z = Z)
  }
  groups <- lapply(firms, group)
  use <- !(firms %in% skip)
  step <- function(Omega) {
    ZZ <- matrix(0, M, M); ZX <- matrix(0, M, L); Zy <- rep(0, M)
    for (k in which(use)) {
      g <- groups[[k]]
      ZZ <- ZZ + t(g$Z) %*% H %*% Omega %*% t(H) %*% g$Z
      ZX <- ZX + t(g$Z) %*% H %*% g$X
      Zy <- Zy + t(g$Z) %*% H %*% g$y
    }
    W <- solve(ZZ)
    V0 <- solve(t(ZX) %*% W %*% ZX)
    b <- as.numeric(V0 %*% t(ZX) %*% W %*% Zy)
    q <- Zy - ZX %*% b
    S <- as.numeric(t(q) %*% W %*% q)
    ee <- 0; cnt <- 0; O2 <- matrix(0, P, P)
    for (k in which(use)) {
      g <- groups[[k]]
      e <- as.numeric(g$y - g$X %*% b)
      ee <- ee + sum(e^2); cnt <- cnt + length(e)
      O2 <- O2 + e %*% t(e)
    }
    list(b = b, V0 = V0, S = S, s2 = ee / cnt, O2 = O2 / NG)
  }
  one <- step(diag(P))
  Omega <- if (is.null(comps)) one$O2 else comps[2] * diag(P) + comps[1] * matrix(1, P, P)
  two <- step(Omega)
  list(M = M, df = M - L, b1 = one$b, se1 = sqrt(diag(one$s2 * one$V0)), S1 = one$S,
       b2 = two$b, se2 = sqrt(diag(two$V0)), S2 = two$S,
       p2 = if (M - L > 0) pchisq(two$S, M - L, lower.tail = FALSE) else 1)
}

ref <- file("tests/oracle/panel/dynamic_panel_reference.txt", "w")
cat("# dynamic panel IV/GMM on the balanced part of EmplUK (1977-1982, 138 firms)\n",
    "# written by make_dynamic_panel_oracle.R (", R.version.string, ", plm ",
    as.character(packageVersion("plm")), ")\n", sep = "", file = ref)
put <- function(tag, r) {
  for (f in c("M", "df", "b1", "se1", "S1", "b2", "se2", "S2", "p2"))
    cat(paste0(tag, ".", f), sprintf("%.15g", r[[f]]), "\n", file = ref)
}
default <- dpd(out, "emp", c("wage", "capital"))
put("default", default)
# The fitted values b2'r_t of the first firm's rows 2..6 (r_t = wage, capital, lagged emp).
f1 <- out[out$firm == out$firm[1], ]
cat("default.fit1", sprintf("%.15g", cbind(f1$wage, f1$capital, c(0, f1$emp[-6]))[2:6, ] %*%
    default$b2), "\n", file = ref)
put("pattern2", dpd(out, "emp", "wage", "capital", pattern = 2))
put("patternA", dpd(out, "emp", c("wage", "capital"), f1 = "fsize", pattern = 0, am = TRUE))
put("patternP", dpd(out, "emp", "wage", "capital", f1 = "fsize", pattern = -1))
put("given", dpd(out, "emp", c("wage", "capital"), comps = c(0.5, 2.0)))
# Firm 3 (the third group) loses three rows to missing values and leaves the moments.
put("skipped", dpd(out, "emp", c("wage", "capital"), skip = unique(out$firm)[3]))
# The same firm with weights of 0.001 on its rows instead (weight sum below 1); the other
# rows weigh 1.
w <- ifelse(out$firm == unique(out$firm)[3], 0.001, 1)
put("weighted", dpd(out, "emp", c("wage", "capital"), wts = w))
close(ref)
