# Simulated rankings and best/worst responses over 4 alternatives (ranks.csv, one row per
# alternative, 300 choice situations) and the conditional logits that fit them, by
# survival::clogit on the exploded strata:
# - ranks: utilities 1.0 x1 - 0.5 x2 + constants 0.5, 0.2, -0.3 (alternatives 1-3) plus Gumbel
#   errors; the alternatives are ranked by utility, and in every third situation only the
#   best two are ranked, the other two tied at rank 3. Stage r (r = 1 .. largest rank - 1)
#   chooses the alternative ranked r among those ranked r or lower.
# - best/worst (bw = 1 best, 2 worst, 0 else), from the same utilities: simultaneous (best
#   among all with x, worst among all with -x), best then worst (the worst stage without the
#   best alternative) and worst then best (the best stage without the worst).
# Run from this folder: Rscript make_ranks_oracle.R (writes ranks.csv and ranks_reference.txt).
suppressMessages(library(survival))
options(digits = 17)
set.seed(20261215)
S <- 300; J <- 4
d <- data.frame(id = rep(1:S, each = J), alt = rep(1:J, S))
d$x1 <- round(rnorm(S * J), 3)
d$x2 <- round(runif(S * J, 0, 3), 3)
asc <- c(0.5, 0.2, -0.3, 0)
u <- 1.0 * d$x1 - 0.5 * d$x2 + asc[d$alt] - log(-log(runif(S * J)))
d$rank <- 0; d$bw <- 0
for (i in 1:S) {
  r <- which(d$id == i)
  o <- order(-u[r])
  rk <- integer(J); rk[o] <- 1:J
  if (i %% 3 == 0) rk[rk > 2] <- 3
  d$rank[r] <- rk
  d$bw[r[o[1]]] <- 1; d$bw[r[o[J]]] <- 2
}
d$a1 <- as.numeric(d$alt == 1); d$a2 <- as.numeric(d$alt == 2); d$a3 <- as.numeric(d$alt == 3)
write.csv(d[, c("id", "alt", "rank", "bw", "x1", "x2")], "ranks.csv")

cols <- c("x1", "x2", "a1", "a2", "a3")
fit <- function(rows) {
  m <- do.call(rbind, rows)
  f <- clogit(event ~ x1 + x2 + a1 + a2 + a3 + strata(stratum), data = m,
              control = coxph.control(eps = 1e-12, toler.chol = 1e-15, iter.max = 100))
  list(b = unname(coef(f)), logl = f$loglik[2])
}
stage <- function(i, members, chosen, sign, tag) {
  r <- d[d$id == i, ][members, ]
  out <- r[, c(cols)]
  out[, cols] <- sign * out[, cols]
  out$event <- as.numeric(members == chosen)
  out$stratum <- paste(i, tag)
  out
}
rank_rows <- list()
for (i in 1:S) {
  rk <- d$rank[d$id == i]
  for (s in 1:(max(rk) - 1)) {
    members <- which(rk >= s)
    rank_rows[[length(rank_rows) + 1]] <- stage(i, members, which(rk == s), 1, s)
  }
}
bw_rows <- function(order) {
  rows <- list()
  for (i in 1:S) {
    bw <- d$bw[d$id == i]; best <- which(bw == 1); worst <- which(bw >= 2)
    all <- 1:J
    bset <- if (order == "wb") setdiff(all, worst) else all
    wset <- if (order == "bw") setdiff(all, best) else all
    rows[[length(rows) + 1]] <- stage(i, bset, best, 1, "b")
    rows[[length(rows) + 1]] <- stage(i, wset, worst, -1, "w")
  }
  rows
}
out <- file("ranks_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "survival",
                 packageDescription("survival")$Version), out)
r <- fit(rank_rows); put("ranks.b", r$b); put("ranks.logl", r$logl)
for (o in c("sim", "bw", "wb")) {
  r <- fit(bw_rows(o)); put(paste0(o, ".b"), r$b); put(paste0(o, ".logl"), r$logl)
}
close(out)
