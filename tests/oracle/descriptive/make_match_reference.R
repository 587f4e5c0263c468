# Reference values of MATCH (propensity score matching) on lalonde (R package Matching):
# the logit scores of glm, the partition of the score range and the balance tests recomputed by
# the documented rules, and the ATT by nearest-neighbour, caliper and kernel matching, with
# Matching::Match as a second check of the nearest-neighbour estimate.
# Writes lalonde.csv and match_reference.txt beside this script.
suppressMessages(library(Matching))
data(lalonde)
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
d <- lalonde[, c("treat", "age", "educ", "black", "hisp", "married", "re74", "re75", "re78")]
# A spread-out variable that leaves no two scores equal when it joins the index.
d$u <- round((seq_len(nrow(d)) * 0.6180339887) %% 1, 6)
write.csv(d, file.path(here, "lalonde.csv"), row.names = FALSE)

out <- file(file.path(here, "match_reference.txt"), "w")
put <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n", file = out)

# Converged to the last digits: the narrow kernels magnify small score differences.
tight <- glm.control(epsilon = 1e-14, maxit = 100)
fit <- glm(treat ~ age + educ + black + hisp + married + re74 + re75, family = binomial, data = d, control = tight)
p <- as.vector(fitted(fit))
put("coef", coef(fit))
put("score.first5", p[1:5])
put("score.moments", c(mean(p), sqrt(mean(p^2) - mean(p)^2)))
t <- d$treat
y <- d$re78

# Partition of [lo, hi] (no ;Common: all scores) into blocks with equal mean scores.
block_of <- function(p, B) {
  nb <- length(B) - 1
  j <- findInterval(p, B, rightmost.closed = FALSE)
  j[j < 1 | j > nb] <- nb
  j
}
test_blocks <- function(p, t, B) {
  nb <- length(B) - 1
  j <- block_of(p, B)
  res <- data.frame(F = rep(0, nb), P = rep(1, nb), fails = FALSE)
  for (b in 1:nb) {
    pt <- p[j == b & t == 1]; pc <- p[j == b & t == 0]
    nt <- length(pt); nc <- length(pc)
    if (nt < 2 || nc < 2) next
    vt <- mean(pt^2) - mean(pt)^2; vc <- mean(pc^2) - mean(pc)^2
    if (vt <= 0 || vc <= 0) next
    wt <- vt / nt; wc <- vc / nc
    F <- (mean(pt) - mean(pc))^2 / (wt + wc)
    df <- floor((wt + wc)^2 / (wt^2 / (nt - 1) + wc^2 / (nc - 1)) + 0.5)
    P <- if (F >= 0.001) pf(F, 1, df, lower.tail = FALSE) else 1
    res[b, ] <- list(F, P, P < 0.01)
  }
  res
}
partition <- function(p, t, lo, hi) {
  iterations <- 0
  for (attempt in 1:2) {
    nb <- 5
    B <- lo + (0:nb) * (hi - lo) / nb
    repeat {
      iterations <- iterations + 1
      r <- test_blocks(p, t, B)
      if (!any(r$fails)) return(list(B = B, iterations = iterations, tests = r))
      if (nb == 15) break
      f <- which(r$fails)[1]
      nb <- nb + 1
      if (attempt == 1) B <- append(B, (B[f] + B[f + 1]) / 2, after = f)
      else B <- lo + (0:nb) * (hi - lo) / nb
    }
  }
  list(B = B, iterations = iterations, tests = test_blocks(p, t, B))
}
part <- partition(p, t, min(p), max(p))
put("partition.iterations", part$iterations)
put("partition.bounds", part$B)
put("partition.F", part$tests$F)
put("partition.P", part$tests$P)

# Balance of every index variable by block.
j <- block_of(p, part$B)
for (v in c("age", "educ", "black", "hisp", "married", "re74", "re75")) {
  Fs <- c(); Ps <- c()
  for (b in seq_len(length(part$B) - 1)) {
    xt <- d[[v]][j == b & t == 1]; xc <- d[[v]][j == b & t == 0]
    nt <- length(xt); nc <- length(xc)
    F <- 0; P <- 1
    if (nt >= 2 && nc >= 2) {
      vt <- mean(xt^2) - mean(xt)^2; vc <- mean(xc^2) - mean(xc)^2
      if (vt <= 0) vt <- 1e-6
      if (vc <= 0) vc <- 1e-6
      wt <- vt / nt; wc <- vc / nc
      F <- (mean(xt) - mean(xc))^2 / (wt + wc)
      df <- floor((wt + wc)^2 / (wt^2 / (nt - 1) + wc^2 / (nc - 1)) + 1.1)
      if (F > 0.01) P <- pf(F, 1, df, lower.tail = FALSE)
    }
    Fs <- c(Fs, F); Ps <- c(Ps, P)
  }
  put(paste0("balance.F.", v), Fs)
  put(paste0("balance.P.", v), Ps)
}

# Matching on the scores sorted ascending (ties kept in data order).
o <- order(p)
ps <- p[o]; ts <- t[o]; ys <- y[o]
m <- length(ps)
att <- function(method, radius = 0, h = 0.06, kernel = "epan") {
  diffs <- c()
  for (i in which(ts == 1)) {
    y0 <- NA
    if (method == "nn") {
      below <- rev(which(ts[seq_len(i - 1)] == 0))[1]
      above <- i + which(ts[(i + 1):m] == 0)[1]
      if (i == m) above <- NA
      c <- below
      if (is.na(below) || (!is.na(above) && ps[above] - ps[i] < ps[i] - ps[below])) c <- above
      if (!is.na(c)) y0 <- ys[c]
    } else if (method == "caliper") {
      taken <- c()
      k <- i - 1
      while (k >= 1) { if (ts[k] == 0) { if (abs(ps[k] - ps[i]) > radius) break; taken <- c(taken, k) }; k <- k - 1 }
      k <- i + 1
      while (k <= m) { if (ts[k] == 0) { if (abs(ps[k] - ps[i]) > radius) break; taken <- c(taken, k) }; k <- k + 1 }
      if (length(taken) > 0) y0 <- mean(ys[taken])
    } else {
      z <- (ps[i] - ps[ts == 0]) / h
      w <- switch(kernel,
                  epan = ifelse(z^2 <= 5, 0.75 * (1 - 0.2 * z^2) / sqrt(5), 0),
                  logistic = dlogis(z), normal = dnorm(z))
      if (sum(w) >= 1e-10) y0 <- sum(w * ys[ts == 0]) / sum(w)
    }
    if (!is.na(y0)) diffs <- c(diffs, ys[i] - y0)  # unmatched treated are left out
  }
  c(mean(diffs), length(diffs))
}
put("att.nn", att("nn"))
tr <- p[t == 1]
r5 <- (max(tr) - min(tr)) * 0.05
put("caliper.radius5", r5)
put("att.caliper5", att("caliper", r5))
put("att.caliper.001", att("caliper", 0.001))
put("att.kernel", att("kernel"))
put("att.kernel.logistic.02", att("kernel", h = 0.02, kernel = "logistic"))
put("att.kernel.normal.narrow", att("kernel", h = 0.001, kernel = "normal"))
# Treated observations whose nearest control is tied (Match would break those ties at random).
tied <- 0
for (i in which(t == 1)) {
  dist <- abs(p[t == 0] - p[i])
  if (sum(abs(dist - min(dist)) < 1e-12) > 1) tied <- tied + 1
}
put("match.tied_treated", tied)
# With u in the index no two scores tie: Match agrees with the rule exactly.
pu <- as.vector(fitted(glm(treat ~ age + educ + black + hisp + married + re74 + re75 + u,
                           family = binomial, data = d, control = tight)))
put("u.distinct_scores", length(unique(pu)))
ou <- order(pu)
ps <- pu[ou]; ts <- t[ou]; ys <- y[ou]
put("u.att.nn", att("nn"))
# (distance.tolerance = 0: Match otherwise takes distances within 1e-5 as ties.)
put("u.match.att", Match(Y = y, Tr = t, X = pu, estimand = "ATT", M = 1, ties = FALSE,
                         distance.tolerance = 0)$est)

# PSID 1976 (AER, tests/oracle/limited/psid1976.csv): participation on educ and exper, where the
# first attempt splits blocks until the means agree.
w <- read.csv(file.path(here, "..", "limited", "psid1976.csv"))
pw <- as.vector(fitted(glm(part ~ educ + exper, family = binomial, data = w, control = tight)))
pp <- partition(pw, w$part, min(pw), max(pw))
put("psid.iterations", pp$iterations)
put("psid.bounds", pp$B)
put("psid.F", pp$tests$F)
put("psid.P", pp$tests$P)
# The first iteration's tests (five equal blocks).
put("psid.first.F", test_blocks(pw, w$part, min(pw) + (0:5) * (max(pw) - min(pw)) / 5)$F)

# ;Common: controls below the lowest treated score are not used.
put("common.used", sum(p >= min(tr) & p <= max(tr)))
put("common.controls_below", sum(t == 0 & p < min(tr)))
close(out)

# The file opens with the line saying how it was made.
local({f <- "match_reference.txt"; h <- c("# made by tests/oracle/descriptive/make_match_reference.R with R 4.2.2 (packages Matching)", "# Reference values of MATCH (propensity score matching) on lalonde (R package Matching):"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
