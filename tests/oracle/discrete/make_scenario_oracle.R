# Reference values for the tools after a choice model on travelmode.csv: the conditional logit
# of Rhs=gcost,wait;Rh2=one fitted by its own likelihood (optim, BFGS, then Newton steps),
# then the mean fitted probabilities (the base shares), the shares with gcost of car times 1.1,
# the shares of air, train and bus alone with wait + 10, the percent correctly predicted and the
# two crosstabs of actual against predicted (probabilities rounded, and the first largest
# probability). Run from this folder: Rscript make_scenario_oracle.R (writes
# scenario_reference.txt).
options(digits = 17)
tm <- read.csv("travelmode.csv")
idx <- function(a) seq(a, nrow(tm), by = 4)
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
design <- function(gc_scale = rep(1, 4), wait_add = 0) {
  lapply(1:4, function(a) {
    r <- idx(a)
    cbind(tm$gcost[r] * gc_scale[a], tm$wait[r] + wait_add, as.numeric(a == 1),
          as.numeric(a == 2), as.numeric(a == 3))
  })
}
X <- design()
prob <- function(b, X, alts = 1:4) {
  u <- sapply(X[alts], function(x) x %*% b)
  p <- exp(u - apply(u, 1, max)); p / rowSums(p)
}
f <- function(b) -sum(Y * log(prob(b, X)))
gr <- function(b) {
  p <- prob(b, X)
  -Reduce(`+`, lapply(1:4, function(a) colSums(X[[a]] * (Y[, a] - p[, a]))))
}
b <- optim(rep(0, 5), f, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 1000))$par
for (it in 1:20) {
  p <- prob(b, X)
  xbar <- Reduce(`+`, lapply(1:4, function(a) X[[a]] * p[, a]))
  H <- Reduce(`+`, lapply(1:4, function(a) {
    d <- X[[a]] - xbar; t(d * p[, a]) %*% d
  }))
  b <- b - solve(H, gr(b))
}
P <- prob(b, X)
base <- colMeans(P)
car <- colMeans(prob(b, design(gc_scale = c(1, 1, 1, 1.1))))
sub_base <- colMeans(prob(b, X, 1:3))
sub_wait <- colMeans(prob(b, design(wait_add = 10), 1:3))
pred <- apply(P, 1, which.max)
act <- apply(Y, 1, which.max)
xp <- matrix(0, 5, 5); xf <- matrix(0, 5, 5)
for (i in seq_len(nrow(P))) {
  y <- c(Y[i, ], sum(Y[i, ])); pn <- c(P[i, ] / sum(P[i, ]), 1)
  ind <- c(as.numeric(1:4 == pred[i]), 1)
  xp <- xp + outer(y, pn); xf <- xf + outer(y, ind)
}
out <- c(sprintf("coefficients %s", paste(format(b, digits = 15), collapse = " ")),
         sprintf("base %s", paste(format(100 * base, digits = 15), collapse = " ")),
         sprintf("car_gcost_1.1 %s", paste(format(100 * car, digits = 15), collapse = " ")),
         sprintf("subset_base %s", paste(format(100 * sub_base, digits = 15), collapse = " ")),
         sprintf("subset_wait_plus_10 %s", paste(format(100 * sub_wait, digits = 15), collapse = " ")),
         sprintf("pctright %s", format(100 * mean(pred == act), digits = 15)),
         sprintf("xtab_prb %s", paste(floor(t(xp) + 0.5), collapse = " ")),
         sprintf("xtab_frq %s", paste(t(xf), collapse = " ")),
         sprintf("prob_first_situation %s", paste(format(P[1, ], digits = 15), collapse = " ")))
writeLines(out, "scenario_reference.txt")
